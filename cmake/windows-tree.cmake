# Drives the Windows tree from the host tree, so that one `cmake --build`
# makes everything. The Windows tree sees the host tools through
# SOLOSETUP_HOST_BIN.
include(ExternalProject)
get_property(tools GLOBAL PROPERTY SOLOSETUP_TOOLS_FOR_WINDOWS)
set(SOLOSETUP_WINDOWS_BINARY_DIR ${CMAKE_BINARY_DIR}/win)
ExternalProject_Add(windows-tree
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${SOLOSETUP_WINDOWS_BINARY_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
    -DSOLOSETUP_WINDOWS=ON
    -DSOLOSETUP_HOST_BIN=${CMAKE_BINARY_DIR}/bin
    -DSOLOSETUP_DECODERS=${SOLOSETUP_DECODERS}
  BUILD_ALWAYS 1
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD 1
  DEPENDS ${tools})
