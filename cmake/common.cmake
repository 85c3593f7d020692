# Settings that both trees share.
set(SOLOSETUP_ROOT ${CMAKE_CURRENT_SOURCE_DIR})
include_directories(${SOLOSETUP_ROOT})

# Host tools that the Windows tree runs while it builds (the uninstaller
# template layout, for instance) register themselves here; the Windows tree
# is built after them.
define_property(GLOBAL PROPERTY SOLOSETUP_TOOLS_FOR_WINDOWS
  BRIEF_DOCS "host targets the Windows tree needs"
  FULL_DOCS "host targets the Windows tree needs")
function(solosetup_tool_for_windows target)
  set_property(GLOBAL APPEND PROPERTY SOLOSETUP_TOOLS_FOR_WINDOWS ${target})
endfunction()
