# Windows tree: small programs without exceptions, RTTI or the C++ library.
# Size is a feature of the shipped programs, hence -Os and section GC.
enable_language(RC)
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "" FORCE)
add_compile_options(
  -Os -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections -fno-stack-protector -fno-ident -mpreferred-stack-boundary=2
  -flto
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions$<SEMICOLON>-fno-rtti$<SEMICOLON>-fno-threadsafe-statics>
  -Wall -Wextra)
# Link-time optimisation takes about a tenth off the setup program.
add_link_options(-static-libgcc -Wl,--gc-sections -s -flto -Os)

# The programs without the C runtime and the libraries they are made of:
# calls push their arguments instead of storing them into a reserved area,
# and no register is kept for a frame pointer; that takes about a seventh off
# the setup program's code. Pushing needs the stack probes off, which is only
# sound while no function has a frame near a page (4 KiB): the programs'
# link refuses any frame above 3 KiB. The test and benchmark programs, with
# the C runtime and large buffers, keep the probes.
set(SOLOSETUP_COMPACT_OPTIONS -mno-stack-arg-probe -mno-accumulate-outgoing-args -fomit-frame-pointer)
foreach(option IN LISTS SOLOSETUP_COMPACT_OPTIONS)
  add_compile_options("$<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,STATIC_LIBRARY;OBJECT_LIBRARY>:${option}>")
endforeach()
# Data is aligned only as the ABI needs, not to 32 bytes for every array and
# text of that size (the decoder's few constant tables are read seldom, so it
# gains nothing from that either). Everything but the decoder is built for
# the least size, with no inlining that grows a frame much; the decoder,
# whose speed the user waits on, keeps -Os (and -O2 for its two hottest
# loops, see decoder/CMakeLists.txt). Measured on the setup program,
# the last three take about 90 bytes off between them: small functions stay
# calls, no value is kept in a register that must be saved around each call,
# and the tree-level merging of like blocks, which makes this code larger, is
# left out.
add_compile_options(-malign-data=abi)
foreach(option -Oz -fconserve-stack
               -fno-inline-small-functions -fno-caller-saves -fno-tree-tail-merge)
  add_compile_options("$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:NAME>,decoder>>:${option}>")
endforeach()

# The Windows programs start without the C runtime: our own entry point, no
# C library, only the system's import libraries, libgcc for the helpers the
# compiler calls (64-bit division, stack probes) and nocrt for the memory
# routines. Linked without a time stamp, so that the same sources give the
# same bytes and the packager's output is reproducible. Both programs say
# that their data may not run (NX); RELOCATABLE ones also keep their base
# relocations and let the system place them anywhere (dynamic base), the
# others are linked for their fixed base without relocations. Subsystem and
# OS version 5.1 let the programs load on Windows XP SP3.
#   solosetup_windows_program(target [RELOCATABLE] ENTRY symbol SOURCES files... LIBS libs...)
function(solosetup_windows_program target)
  cmake_parse_arguments(P "RELOCATABLE" "ENTRY" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} WIN32 ${P_SOURCES})
  if(P_RELOCATABLE)
    set(base -Wl,--dynamicbase,--enable-reloc-section)
  else()
    set(base -Wl,--disable-dynamicbase,--disable-reloc-section)
  endif()
  target_link_options(${target} PRIVATE
    -nostartfiles -nostdlib
    -Wl,-e,_${P_ENTRY}
    -Wl,--subsystem,windows:5.01
    -Wl,--major-os-version,5 -Wl,--minor-os-version,1
    ${base} -Wl,--nxcompat,--no-insert-timestamp)
  # nocrt goes in as objects: the libraries' own calls to it come after any
  # place a static library would take in the link order.
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:nocrt>)
  target_link_libraries(${target} PRIVATE ${P_LIBS} kernel32 gcc)
  # No global constructors: nothing would run them without the C runtime.
  target_compile_options(${target} PRIVATE -fno-use-cxa-atexit ${SOLOSETUP_COMPACT_OPTIONS})
  target_link_options(${target} PRIVATE ${SOLOSETUP_COMPACT_OPTIONS} -Werror=frame-larger-than=3072)
endfunction()

# Prints "<label>: <bytes> bytes" for a file after it is built.
function(solosetup_print_size target label file)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DLABEL=${label} -DFILE=${file}
            -P ${SOLOSETUP_ROOT}/cmake/print-size.cmake
    VERBATIM)
endfunction()
