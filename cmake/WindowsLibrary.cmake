# The Windows DLL, its import libraries, its tool and its benchmark, for
# 32-bit x86 (the product) or x86-64, whichever the toolchain file names.
enable_language(RC)
include(${CMAKE_CURRENT_LIST_DIR}/ModuleDefinition.cmake)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QUELBRAND_ARCH x64)
  set(LLVM_DLLTOOL_MACHINE i386:x86-64)
else()
  set(QUELBRAND_ARCH x86)
  set(LLVM_DLLTOOL_MACHINE i386)
endif()

# libgcc, libstdc++ and winpthread inside: the DLL imports system DLLs only.
# No link time in the PE header, so that a rebuild gives the same bytes.
set(STATIC_RUNTIME -static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp
    $<$<CONFIG:Release>:-s>)

# No lock around the first pass through a function's static: the exports
# already take the host's threads one at a time, and the runtime's lock for
# it is a semaphore that is never closed, one more handle lost at every load
# of the DLL.
foreach(library quelbrand_core quelbrand_platform)
  target_compile_options(${library} PRIVATE -fno-threadsafe-statics)
endforeach()

quelbrand_module_definitions(${CMAKE_SOURCE_DIR}/Quelbrand.def)
if(QUELBRAND_ARCH STREQUAL x86)
  # Plain export names bound to the stdcall symbols _Name@8.
  set(LINK_DEF ${CMAKE_SOURCE_DIR}/Quelbrand.def)
  set(IMPORT_DEF Quelbrand-decorated.def)
else()
  set(LINK_DEF ${CMAKE_BINARY_DIR}/Quelbrand-plain.def)
  set(IMPORT_DEF Quelbrand-plain.def)
endif()

configure_file(${CMAKE_SOURCE_DIR}/api/version.rc.in ${CMAKE_BINARY_DIR}/version.rc @ONLY)

add_library(Quelbrand SHARED api/exports.cpp api/dll_main.cpp platform/runtime_unload_win32.cpp
            ${CMAKE_BINARY_DIR}/version.rc ${LINK_DEF})
target_compile_options(Quelbrand PRIVATE -fno-threadsafe-statics)
set_target_properties(Quelbrand PROPERTIES PREFIX "" OUTPUT_NAME Quelbrand)
target_link_libraries(Quelbrand PRIVATE quelbrand_core)
target_link_options(Quelbrand PRIVATE ${STATIC_RUNTIME})
if(QUELBRAND_ARCH STREQUAL x86)
  target_link_options(Quelbrand PRIVATE -Wl,--enable-stdcall-fixup)
  # The unwinder's frame registry and the semaphore it makes, so that the
  # DLL can close it at unload (platform/runtime_unload_win32.cpp).
  target_link_options(Quelbrand PRIVATE -Wl,--wrap=__register_frame_info
                      -Wl,--wrap=__deregister_frame_info -Wl,--wrap=_imp__CreateSemaphoreW@16)
endif()

# The linker's own import library names the exports without their @8, which
# a C or C++ host's stdcall declarations cannot link against. dlltool -k
# makes one from the decorated names in its place. It runs in the build
# folder on relative names: dlltool names the archive's members after its
# arguments, and a full path there would carry the builder's folder.
#
# Quelbrand.lib is the same for MSVC-style linkers (link.exe, lld-link).
set(QUELBRAND_LLVM_VERSION 14 CACHE STRING "The LLVM release whose tools make Quelbrand.lib")
find_program(LLVM_DLLTOOL NAMES llvm-dlltool-${QUELBRAND_LLVM_VERSION} REQUIRED)
add_custom_command(TARGET Quelbrand POST_BUILD
  COMMAND ${CMAKE_DLLTOOL} -k -d ${IMPORT_DEF} -D Quelbrand.dll -t Quelbrand -l libQuelbrand.dll.a
  COMMAND ${LLVM_DLLTOOL} -m ${LLVM_DLLTOOL_MACHINE} -k -d ${IMPORT_DEF} -D Quelbrand.dll
          -l Quelbrand.lib
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  BYPRODUCTS ${CMAKE_BINARY_DIR}/Quelbrand.lib
  COMMENT "Import libraries for stdcall hosts")

# The cost of one set, and of sharing the file, run under Wine by `make bench`.
foreach(bench set_bench sharing_bench)
  add_executable(${bench} bench/${bench}.cpp)
  target_link_options(${bench} PRIVATE ${STATIC_RUNTIME} -municode)
  target_compile_options(${bench} PRIVATE -Wno-cast-function-type)
endforeach()

# Load and save beside pugixml under Wine, when `make bench` has fetched
# pugixml's source.
set(QUELBRAND_PUGIXML_SOURCE "" CACHE PATH "Folder of pugixml.cpp for the Wine benchmark")
if(QUELBRAND_PUGIXML_SOURCE)
  add_subdirectory(${CMAKE_SOURCE_DIR}/bench ${CMAKE_BINARY_DIR}/bench)
endif()

add_executable(quelbrand tools/cli/main.cpp tools/cli/arguments.cpp tools/cli/file_report.cpp)
target_link_libraries(quelbrand PRIVATE quelbrand_host quelbrand_core)
target_compile_definitions(quelbrand PRIVATE QUELBRAND_VERSION="${PROJECT_VERSION}")
target_link_options(quelbrand PRIVATE ${STATIC_RUNTIME})
