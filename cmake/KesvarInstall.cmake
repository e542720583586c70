# Installs the library, its header, a CMake package (find_package(Kesvar)) and a pkg-config
# file.
include(CMakePackageConfigHelpers)

install(TARGETS kesvar EXPORT KesvarTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/kesvar.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT KesvarTargets NAMESPACE Kesvar::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kesvar)

configure_package_config_file(cmake/KesvarConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KesvarConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kesvar)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KesvarConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/KesvarConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/KesvarConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kesvar)

# The pkg-config file finds its prefix from where it lies, so the tree can be moved.
file(RELATIVE_PATH KESVAR_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" KESVAR_PC_TO_PREFIX "${KESVAR_PC_TO_PREFIX}")
configure_file(cmake/kesvar.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kesvar.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kesvar.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
