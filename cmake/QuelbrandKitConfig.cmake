# find_package(Quelbrand) from the unpacked release kit, for Windows hosts:
# the imported target Quelbrand::quelbrand, the name the POSIX install
# gives, for the consumer's processor (x86 or x64, by its pointer size),
# with the import library its linker reads (libQuelbrand.dll.a for MinGW,
# Quelbrand.lib for MSVC-style linkers: cl, clang-cl, clang for *-msvc) and
# the DLL itself, to be put beside the host.
#   cmake -DQuelbrand_DIR=KIT/cmake ...   (or KIT on CMAKE_PREFIX_PATH)
get_filename_component(_quelbrand_kit "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT WIN32)
  set(Quelbrand_FOUND FALSE)
  # One string: two would be joined by the list separator ";" in the message.
  set(Quelbrand_NOT_FOUND_MESSAGE "this kit is for Windows hosts; on POSIX, install the library \
with cmake --install, which gives its own package")
  return()
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_quelbrand_arch x64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_quelbrand_arch x86)
else()
  set(Quelbrand_FOUND FALSE)
  set(Quelbrand_NOT_FOUND_MESSAGE "the pointer size is not known: enable C or C++ in project() \
before find_package(Quelbrand)")
  return()
endif()
if(MSVC OR CMAKE_C_SIMULATE_ID STREQUAL "MSVC" OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
  set(_quelbrand_implib Quelbrand.lib)
else()
  set(_quelbrand_implib libQuelbrand.dll.a)
endif()

if(NOT TARGET Quelbrand::quelbrand)
  add_library(Quelbrand::quelbrand SHARED IMPORTED)
  set_target_properties(Quelbrand::quelbrand PROPERTIES
    IMPORTED_LOCATION "${_quelbrand_kit}/${_quelbrand_arch}/Quelbrand.dll"
    IMPORTED_IMPLIB "${_quelbrand_kit}/${_quelbrand_arch}/${_quelbrand_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_quelbrand_kit}/include")
endif()
unset(_quelbrand_kit)
unset(_quelbrand_arch)
unset(_quelbrand_implib)
