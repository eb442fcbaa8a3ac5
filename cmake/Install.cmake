# What `cmake --install` of the Windows build lays out, for applications that build against the library:
#   bin/Nimbra2.dll, lib/libNimbra2.dll.a, include/nimbra2.h and a CMake package in lib/cmake/Nimbra2/ whose
#   imported target Nimbra2::Nimbra2 carries the import library, the DLL and the include folder.
# libtiff.dll is not part of it: a user puts an ordinary one beside Nimbra2.dll for the file devices.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(NB_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Nimbra2)

target_include_directories(Nimbra2 INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS Nimbra2 EXPORT Nimbra2Targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/nimbra2.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT Nimbra2Targets NAMESPACE Nimbra2:: DESTINATION ${NB_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/Nimbra2Config.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/Nimbra2Config.cmake INSTALL_DESTINATION ${NB_PACKAGE_DIR})
# Within one major version the interface only grows. The version file also turns away a 32-bit project.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/Nimbra2ConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Nimbra2Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/Nimbra2ConfigVersion.cmake
        DESTINATION ${NB_PACKAGE_DIR})
