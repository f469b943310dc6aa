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

# A Debian package of the same files (`cpack -G DEB` in the build folder),
# installed under /usr. Only for picrec's own build: a host that adds the
# tree keeps its own packaging.
if(NOT PROJECT_IS_TOP_LEVEL OR WIN32)
  return()
endif()
set(CPACK_PACKAGE_NAME picrec)
set(CPACK_PACKAGE_VENDOR "picrec")
set(CPACK_PACKAGE_CONTACT "picrec maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Local picture and recording catalogue for a video-surveillance host")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0 (>= 3.8.0), libstdc++6, libc6")
if(PICREC_BUILD_TOOLS)
  # The tool's picture libraries.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libjpeg62-turbo, libtiff6, zlib1g")
endif()
set(CPACK_GENERATOR DEB)
include(CPack)
