# cmake -DLABEL=name -DFILE=path -P print-size.cmake
file(SIZE ${FILE} bytes)
math(EXPR kib "(${bytes} + 1023) / 1024")
message(STATUS "${LABEL}: ${bytes} bytes (${kib} KiB)")
