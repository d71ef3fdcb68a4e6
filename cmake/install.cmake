# What `cmake --install` puts in place, the pkg-config file and CMake package
# that programs build against, and the Debian package CPack makes of it all.
#
#   lib/libtevo_client_saf.so.1.0.0 (soname .so.1, link name .so)
#   lib/libsoftskf.so, bin/softskf-util          the software token
#   lib/tevo_client_saf/companions/libKeyHistory.so   the device history
#   bin/saftool, bin/saf-config-sign
#   include/tevo_client_saf/{saf.h,skf.h}
#   lib/pkgconfig/tevo_client_saf.pc
#   lib/cmake/TevoClientSaf/                      find_package(TevoClientSaf)
#   share/tevo_client_saf/dev/                    the development configuration-signing pair
#   share/man/man1/                               the tools' manual pages (with help2man)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TEVO_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tevo_client_saf)
set(TEVO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TevoClientSaf)
set(TEVO_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/tevo_client_saf)

target_include_directories(tevo_client_saf INTERFACE $<INSTALL_INTERFACE:${TEVO_INSTALL_INCLUDEDIR}>)
install(TARGETS tevo_client_saf EXPORT TevoClientSafTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/include/saf.h ${PROJECT_SOURCE_DIR}/include/skf.h
        DESTINATION ${TEVO_INSTALL_INCLUDEDIR})
install(TARGETS saftool saf-config-sign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS keyhistory_companion LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tevo_client_saf/companions)
# The development pair signs demo and test configurations (saftool init);
# the library built here accepts what it signs.  A deployment builds with
# its own TEVO_CONFIG_SIGNING_CERT and keeps its key elsewhere.
install(FILES ${PROJECT_SOURCE_DIR}/keys/dev/config-signing.cert.pem ${PROJECT_SOURCE_DIR}/keys/dev/config-signing.key.pem
        DESTINATION ${TEVO_INSTALL_DATADIR}/dev)

install(EXPORT TevoClientSafTargets NAMESPACE TevoClientSaf:: DESTINATION ${TEVO_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TevoClientSafConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/TevoClientSafConfig.cmake INSTALL_DESTINATION ${TEVO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/TevoClientSafConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/TevoClientSafConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/TevoClientSafConfigVersion.cmake
        DESTINATION ${TEVO_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from the file's own place, so that the
# tree works wherever it is installed (cmake --install --prefix, the package).
file(RELATIVE_PATH TEVO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tevo_client_saf.pc.in ${PROJECT_BINARY_DIR}/tevo_client_saf.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tevo_client_saf.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

include(${PROJECT_SOURCE_DIR}/cmake/man_pages.cmake)

# cpack -G DEB (in the build tree): one package with the library, headers,
# tools and token.  Its dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME tevo-client-saf)
set(CPACK_PACKAGE_VENDOR "tevo_client_saf developers")
set(CPACK_PACKAGE_CONTACT "tevo_client_saf developers <devel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cryptographic service library over SKF smart-key drivers, with tools and a software token")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
