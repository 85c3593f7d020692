# Host tree: the packager, host tools, tests and benchmarks.
add_compile_options(-Wall -Wextra)
if(SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(FUZZ)
  # The fuzzing tree: every host library carries the fuzzer's coverage and
  # the sanitizers, so that a fault anywhere below a fuzz target stops it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
enable_testing()
find_package(Threads REQUIRED)
# Programs land in one folder, where the Windows tree and the scripts find them.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
