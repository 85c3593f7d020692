// The Windows build of the decoder benchmark (i686, the decoder built as the
// shipped programs build it), run under Wine by the host benchmark as one more peer.
// It decodes a corpus the host benchmark left behind, checks the result
// once, then times the given number of decodes and prints the seconds of
// each on the wall and of its thread:
//
//   decoder_bench_win.exe CORPUS.var CORPUS.adler [--runs N]
//   decoder_bench_win.exe --streams SET.streams [--runs N]
//
// The second form decodes every stream of a stream set (one for each file
// of a folder) in turn, each from a fresh initDecoder.
#include <windows.h>

#include <cstring>

#include "bench/decoder_bench_common.h"

// Processor time of this thread so far, in seconds.
static double threadSeconds() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        return (static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

int main(int argc, char** argv) {
    if (argc < 3) fatal("usage: decoder_bench_win CORPUS.var CORPUS.adler [--runs N] | --streams SET [--runs N]");
    int runs = 1;
    if (argc == 5 && std::strcmp(argv[3], "--runs") == 0) runs = std::atoi(argv[4]);
    static DecoderSlots slots;
    if (std::strcmp(argv[1], "--streams") == 0) {
        StreamSet set = readStreamSet(argv[2]);
        decodeStreamSet(slots, set, true);
        for (int run = 0; run < runs; run++) {
            double cpuStart = threadSeconds();
            double seconds = decodeStreamSet(slots, set, false);
            double cpu = threadSeconds() - cpuStart;
            std::printf("seconds %.6f cpu %.6f (%.1f MB/s over %u streams)\n", seconds, cpu,
                        set.decodedBytes / 1e6 / seconds, static_cast<unsigned>(set.entries.size()));
        }
        return 0;
    }
    std::vector<uint8_t> variant = readFile(argv[1]);
    size_t expected = 0;
    uint32_t adler = 0;
    if (!readReference(argv[2], expected, adler)) fatal("cannot read the reference size and Adler-32");
    checkVariant(slots, variant, expected, adler);
    for (int run = 0; run < runs; run++) {
        double cpuStart = threadSeconds();
        double seconds = timeVariant(slots, variant, expected);
        double cpu = threadSeconds() - cpuStart;
        std::printf("seconds %.6f cpu %.6f (%.1f MB/s over %.1f MB)\n", seconds, cpu, expected / 1e6 / seconds,
                    expected / 1e6);
    }
    return 0;
}
