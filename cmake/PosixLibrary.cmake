# The POSIX build: libquelbrand.so with a versioned SONAME, the tool, and
# what `cmake --install` puts in place for hosts (library, header, CMake
# package, pkg-config file).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(quelbrand SHARED api/exports.cpp api/find_node_export.cpp api/library.cpp)
# libquelbrand.so.1 -> libquelbrand.so.1.0.0; the major number changes only
# when the exports do.
set_target_properties(quelbrand PROPERTIES VERSION ${PROJECT_VERSION}
                                           SOVERSION ${PROJECT_VERSION_MAJOR})
target_link_libraries(quelbrand PRIVATE quelbrand_core)
target_include_directories(quelbrand INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
add_library(Quelbrand::quelbrand ALIAS quelbrand)

add_executable(quelbrand_cli tools/cli/main.cpp tools/cli/arguments.cpp tools/cli/file_report.cpp
                             tools/cli/call_log.cpp tools/cli/library_facts.cpp
                             tools/cli/file_facts.cpp tools/cli/file_verdict.cpp
                             tools/cli/side_file_list.cpp
                             tools/cli/json_report.cpp
                             tools/cli/folder_access.cpp tools/cli/console_text.cpp
                             tools/cli/lock_look.cpp tools/cli/raw_facts.cpp tools/cli/diagnosis.cpp
                             tools/cli/restore.cpp tools/cli/support_commands.cpp)
set_target_properties(quelbrand_cli PROPERTIES OUTPUT_NAME quelbrand)
target_link_libraries(quelbrand_cli PRIVATE quelbrand_host quelbrand_core)
# Installed, the tool lies in bin/ and its library in lib/: it looks there
# when there is none beside it.
file(RELATIVE_PATH BIN_TO_LIB /root/${CMAKE_INSTALL_BINDIR} /root/${CMAKE_INSTALL_LIBDIR})
target_compile_definitions(quelbrand_cli PRIVATE QUELBRAND_VERSION="${PROJECT_VERSION}"
  QUELBRAND_INSTALLED_LIBRARY="${BIN_TO_LIB}/libquelbrand.so.${PROJECT_VERSION_MAJOR}")

install(TARGETS quelbrand EXPORT QuelbrandTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS quelbrand_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/quelbrand.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quelbrand)
install(EXPORT QuelbrandTargets NAMESPACE Quelbrand:: DESTINATION ${PACKAGE_DIR})
configure_package_config_file(cmake/QuelbrandConfig.cmake.in
  ${CMAKE_BINARY_DIR}/QuelbrandConfig.cmake INSTALL_DESTINATION ${PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuelbrandConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuelbrandConfig.cmake
              ${CMAKE_BINARY_DIR}/QuelbrandConfigVersion.cmake DESTINATION ${PACKAGE_DIR})

# The prefix is found from the .pc file's own place, so that an install with
# `cmake --install --prefix` anywhere stays usable.
file(RELATIVE_PATH PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(cmake/quelbrand.pc.in ${CMAKE_BINARY_DIR}/quelbrand.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quelbrand.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
