# `cmake --install` puts the host's contract into the prefix: the headers of
# include/ (under include/picrec), the shared library with its version and
# soname, a CMake package (find_package(picrec), target picrec::picrec) and a
# pkg-config file (pkg-config picrec).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PICREC_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/picrec)
set(PICREC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/picrec)

target_include_directories(picrec INTERFACE $<INSTALL_INTERFACE:${PICREC_INSTALL_INCLUDEDIR}>)
file(GLOB picrec_public_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/*.h)

install(TARGETS picrec EXPORT picrecTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${picrec_public_headers} ${PICREC_GENERATED_INCLUDE}/picrec_version.h
  DESTINATION ${PICREC_INSTALL_INCLUDEDIR})
install(EXPORT picrecTargets NAMESPACE picrec:: DESTINATION ${PICREC_INSTALL_CMAKEDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/picrecConfig.cmake.in
  ${PROJECT_BINARY_DIR}/picrecConfig.cmake
  INSTALL_DESTINATION ${PICREC_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/picrecConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/picrecConfig.cmake
  ${PROJECT_BINARY_DIR}/picrecConfigVersion.cmake
  DESTINATION ${PICREC_INSTALL_CMAKEDIR})

# The pkg-config file finds the prefix from its own place, so an install
# with `cmake --install --prefix` elsewhere stays usable.
file(RELATIVE_PATH PICREC_PC_TO_PREFIX
  /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" PICREC_PC_TO_PREFIX "${PICREC_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/picrec.pc.in ${PROJECT_BINARY_DIR}/picrec.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/picrec.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
