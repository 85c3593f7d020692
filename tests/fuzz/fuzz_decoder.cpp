// libFuzzer target for the decoder on any input. The first two input bytes
// choose how input and output room are handed over (whole, or pieces of 1
// to 255 bytes, growing from call to call); the rest is the stream. Every
// input is decoded twice, in pieces and in one call, and the two must agree
// byte for byte and status for status.
#include "tests/fuzz/fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static DecoderSlots slots;
    Decoded pieces = decode(slots, data + 2, size - 2, data[0], data[1]);
    Decoded whole = decode(slots, data + 2, size - 2, 0, 0);
    check(pieces.status == whole.status);
    check(pieces.output == whole.output);
    return 0;
}
