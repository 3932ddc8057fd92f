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

# The Windows these need, stated in their PE headers: Vista (6.0), which
# brought functions the DLL imports (GetFileInformationByHandleEx,
# GetFinalPathNameByHandleW, CreateMutexExW). Older Windows then refuses the
# file with a plain message instead of failing on a missing import.
# What the linker took into each shipped file, and from which archive: the
# release kit carries the notices those parts ask for (tools/dist.sh).
function(quelbrand_link_map target)
  target_link_options(${target} PRIVATE -Wl,-Map,${CMAKE_BINARY_DIR}/$<TARGET_FILE_NAME:${target}>.map)
endfunction()

set(WINDOWS_VISTA_HEADERS
    -Wl,--major-os-version,6,--minor-os-version,0,--major-subsystem-version,6,--minor-subsystem-version,0)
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

# The copyright line of the licence, so that Explorer's and the licence's agree.
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE QUELBRAND_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
# version_resource(OUTPUT TYPE INTERNAL-NAME SUFFIX DESCRIPTION): the
# VERSIONINFO resource of one shipped file.
function(version_resource output VERSION_FILE_TYPE VERSION_INTERNAL_NAME VERSION_SUFFIX
         VERSION_DESCRIPTION)
  configure_file(${CMAKE_SOURCE_DIR}/api/version.rc.in ${output} @ONLY)
endfunction()
version_resource(${CMAKE_BINARY_DIR}/version.rc VFT_DLL Quelbrand .dll
                 "Quelbrand time stamps per product group")
version_resource(${CMAKE_BINARY_DIR}/tool_version.rc VFT_APP quelbrand .exe
                 "Quelbrand support tool")

add_library(Quelbrand SHARED api/exports.cpp api/find_node_export.cpp api/library.cpp api/dll_main.cpp
            platform/runtime_unload_win32.cpp ${CMAKE_BINARY_DIR}/version.rc ${LINK_DEF})
target_compile_options(Quelbrand PRIVATE -fno-threadsafe-statics)
set_target_properties(Quelbrand PROPERTIES PREFIX "" OUTPUT_NAME Quelbrand)
target_link_libraries(Quelbrand PRIVATE quelbrand_core)
target_link_options(Quelbrand PRIVATE ${STATIC_RUNTIME} ${WINDOWS_VISTA_HEADERS})
quelbrand_link_map(Quelbrand)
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

# The release kit's CMake package (tools/dist.sh): the package itself finds
# its files from its own place; the version file accepts this major version,
# for either processor, since the package picks the consumer's.
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuelbrandConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)

# The cost of one set, and of sharing the file, run under Wine by `make bench`.
# The cost of loading the DLL, beside a trivial one.
add_library(trivial_dll SHARED bench/trivial_dll.c)
set_target_properties(trivial_dll PROPERTIES PREFIX "" OUTPUT_NAME trivial)
target_link_options(trivial_dll PRIVATE ${STATIC_RUNTIME})
foreach(bench set_bench sharing_bench load_bench)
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

add_executable(quelbrand tools/cli/main.cpp tools/cli/arguments.cpp tools/cli/file_report.cpp
               tools/cli/call_log.cpp tools/cli/library_facts.cpp
               tools/cli/file_facts.cpp tools/cli/file_verdict.cpp
               tools/cli/side_file_list.cpp
               tools/cli/json_report.cpp tools/cli/folder_access.cpp tools/cli/console_text.cpp
               tools/cli/lock_look.cpp tools/cli/raw_facts.cpp tools/cli/diagnosis.cpp
               tools/cli/restore.cpp tools/cli/support_commands.cpp
               ${CMAKE_BINARY_DIR}/tool_version.rc)
# version.dll for the library's version resource, which `path` reads.
target_link_libraries(quelbrand PRIVATE quelbrand_host quelbrand_core version)
target_compile_definitions(quelbrand PRIVATE QUELBRAND_VERSION="${PROJECT_VERSION}")
target_link_options(quelbrand PRIVATE ${STATIC_RUNTIME} ${WINDOWS_VISTA_HEADERS})
quelbrand_link_map(quelbrand)

# `cmake --install` of this build lays out what the release kit holds for
# this processor (tools/dist.sh packs both): the DLL, its import libraries
# and .def, the tool under x86/ or x64/, the header, the CMake package, the
# host declarations, the guide, the changelog and the notices. A prefix so
# filled is a kit to build hosts against.
install(FILES ${CMAKE_BINARY_DIR}/Quelbrand.dll ${CMAKE_BINARY_DIR}/libQuelbrand.dll.a
              ${CMAKE_BINARY_DIR}/Quelbrand.lib ${CMAKE_BINARY_DIR}/quelbrand.exe
        DESTINATION ${QUELBRAND_ARCH})
install(FILES ${CMAKE_BINARY_DIR}/${IMPORT_DEF} DESTINATION ${QUELBRAND_ARCH} RENAME Quelbrand.def)
install(FILES ${CMAKE_SOURCE_DIR}/include/quelbrand.h DESTINATION include)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/QuelbrandKitConfig.cmake DESTINATION cmake
        RENAME QuelbrandConfig.cmake)
install(FILES ${CMAKE_BINARY_DIR}/QuelbrandConfigVersion.cmake DESTINATION cmake)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/hosts/ DESTINATION hosts PATTERN __pycache__ EXCLUDE)
install(FILES ${CMAKE_SOURCE_DIR}/docs/hosts.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md
              ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
install(CODE "execute_process(
  COMMAND ${CMAKE_SOURCE_DIR}/tools/third-party-notices.sh
          ${QUELBRAND_ARCH}/Quelbrand.dll=${CMAKE_BINARY_DIR}/Quelbrand.dll.map
          ${QUELBRAND_ARCH}/quelbrand.exe=${CMAKE_BINARY_DIR}/quelbrand.exe.map
  OUTPUT_FILE \${CMAKE_INSTALL_PREFIX}/THIRD-PARTY-NOTICES.txt COMMAND_ERROR_IS_FATAL ANY)")
