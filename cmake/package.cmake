# `make deb`: a Debian package of what `cmake --install` puts in place,
# below /usr. Its Depends are the shared libraries the tool links
# (libbz2, libdivsufsort, libstdc++, libc), found by dpkg-shlibdeps, so that
# Debian's own security updates reach them. Wine, Xvfb and Python are only
# for `solosetup try`: recommended, not required.
#
# The configuration is written for `cpack --config` rather than through
# include(CPack), which would claim the target name of package/.
set(SOLOSETUP_CPACK_CONFIG ${CMAKE_BINARY_DIR}/CPackDeb.cmake)
file(CONFIGURE OUTPUT ${SOLOSETUP_CPACK_CONFIG} CONTENT [[
set(CPACK_GENERATOR DEB)
set(CPACK_INSTALL_CMAKE_PROJECTS "@CMAKE_BINARY_DIR@;solosetup;ALL;/")
set(CPACK_CMAKE_GENERATOR "@CMAKE_GENERATOR@")
set(CPACK_PACKAGE_NAME solosetup)
set(CPACK_PACKAGE_VERSION @PROJECT_VERSION@)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes small self-contained Windows setup programs")
set(CPACK_PACKAGE_DESCRIPTION "solosetup turns a project file and a folder of files into one small
Windows setup program with a wizard, a silent mode and an uninstaller, and
tries it under Wine without a Windows machine.")
set(CPACK_PACKAGE_CONTACT "solosetup developers <solosetup@localhost>")
set(CPACK_PACKAGE_FILE_NAME solosetup_@PROJECT_VERSION@)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, wine, wine32, wine64, xvfb, fonts-wine")
set(CPACK_OUTPUT_FILE_PREFIX "@CMAKE_BINARY_DIR@")
]] @ONLY)
