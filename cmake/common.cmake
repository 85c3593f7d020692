# Settings that both trees share.
set(SOLOSETUP_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
include_directories(${SOLOSETUP_ROOT})

# Where the package locator lies in a setup program's file: in the slack
# between the PE section table and the first section's data, as the last 12
# bytes of the headers' 1,024. The setup program's build checks that these
# bytes are free. Setup programs of earlier builds keep theirs at 500 (their
# headers were compacted into 512 bytes) or 18,928; the host tools still
# read those. C++ reads the generated header, the tests the JSON file.
set(SOLOSETUP_LOCATOR_OFFSET 1012)
set(SOLOSETUP_EARLIER_LOCATOR_OFFSETS 500 18928)
list(JOIN SOLOSETUP_EARLIER_LOCATOR_OFFSETS ", " SOLOSETUP_EARLIER_LOCATOR_LIST)
configure_file(${SOLOSETUP_ROOT}/package/locator_offset.h.in
  ${CMAKE_BINARY_DIR}/generated/package/locator_offset.h @ONLY)
configure_file(${SOLOSETUP_ROOT}/package/locator_offset.json.in
  ${CMAKE_BINARY_DIR}/generated/locator_offset.json @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)

# Host tools that the Windows tree runs while it builds (the uninstaller
# template layout, for instance) register themselves here; the Windows tree
# is built after them.
define_property(GLOBAL PROPERTY SOLOSETUP_TOOLS_FOR_WINDOWS
  BRIEF_DOCS "host targets the Windows tree needs"
  FULL_DOCS "host targets the Windows tree needs")
function(solosetup_tool_for_windows target)
  set_property(GLOBAL APPEND PROPERTY SOLOSETUP_TOOLS_FOR_WINDOWS ${target})
endfunction()
