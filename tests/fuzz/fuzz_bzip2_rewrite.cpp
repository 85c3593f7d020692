// libFuzzer target for the rewriter of standard bzip2 files (stream
// from-bzip2), held against libbz2: whatever libbz2 decodes as a first
// stream (within 1 MiB of output), the rewriter must take, and the decoder
// must give the same bytes back from the rewritten stream; whatever the
// rewriter takes, the decoder ends with its end or a data error, never
// anything else.
#include <bzlib.h>

#include <cstring>
#include <string>

#include "packager/bzip2_variant.h"
#include "tests/fuzz/fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DecoderSlots slots;
    static std::vector<uint8_t> expected(outputCap);
    std::vector<uint8_t> variant;
    std::string error;
    bool rewritten = bzip2ToVariant(data, size, variant, error);
    check(rewritten ? error.empty() && !variant.empty() : !error.empty() && variant.empty());

    unsigned int expectedSize = outputCap;
    std::vector<char> input(data, data + size);
    int peer = size ? BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(expected.data()), &expectedSize, input.data(),
                                                 unsigned(size), 0, 0)
                    : BZ_DATA_ERROR;
    if (!rewritten) {
        check(peer != BZ_OK);
        return 0;
    }
    Decoded run = decode(slots, variant.data(), variant.size(), 0, 0);
    check(run.status == DecodeEnd || run.status == DecodeDataError ||
          (run.status == DecodeOk && run.output.size() == outputCap));
    if (peer == BZ_OK) {
        check(run.status == DecodeEnd);
        check(run.output.size() == expectedSize);
        check(expectedSize == 0 || std::memcmp(run.output.data(), expected.data(), expectedSize) == 0);
    }
    return 0;
}
