# Windows tree: small programs without exceptions, RTTI or the C++ library.
# Size is a feature of the shipped programs, hence -Os and section GC.
enable_language(RC)
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "" FORCE)
add_compile_options(
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -ffunction-sections -fdata-sections -fno-threadsafe-statics -fno-stack-protector
  -Wall -Wextra)
add_link_options(-static-libgcc -Wl,--gc-sections -s)
