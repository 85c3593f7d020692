# What `cmake --install` puts where: the tool in bin/, the pieces it finds
# from its own place in share/solosetup/ (packager/installed.cpp), the
# documentation and the manual page.
include(GNUInstallDirs)
install(TARGETS solosetup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(SOLOSETUP_BUILD_WINDOWS)
  # The setup program without a package, and the Windows test driver that
  # `solosetup try` runs beside it under Wine.
  install(FILES
    ${SOLOSETUP_WINDOWS_BINARY_DIR}/setup/setup-stub.exe
    ${SOLOSETUP_WINDOWS_BINARY_DIR}/tests/e2e/driver.exe
    DESTINATION ${CMAKE_INSTALL_DATADIR}/solosetup)
endif()
# What `solosetup try` runs: a Python 3 helper, with the stub's driver.
install(FILES packager/solosetup-try.py DESTINATION ${CMAKE_INSTALL_DATADIR}/solosetup)
install(FILES README.md docs/project-file.md docs/wizard.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/screens DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/hello DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES docs/solosetup.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
