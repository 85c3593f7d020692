// The Windows build of the decoder benchmark (i686, size-optimised like the
// shipped programs), for an informational figure under Wine. It decodes the
// corpus the host benchmark left behind:
//
//   decoder_bench_win.exe CORPUS.var CORPUS.adler [--rounds N]
#include <cstring>

#include "bench/decoder_bench_common.h"

int main(int argc, char** argv) {
    if (argc < 3) fatal("usage: decoder_bench_win CORPUS.var CORPUS.adler [--rounds N]");
    int rounds = 3;
    if (argc == 5 && std::strcmp(argv[3], "--rounds") == 0) rounds = std::atoi(argv[4]);
    std::vector<uint8_t> variant = readFile(argv[1]);
    size_t expected = 0;
    uint32_t adler = 0;
    if (!readReference(argv[2], expected, adler)) fatal("cannot read the reference size and Adler-32");
    std::vector<uint8_t> window(1 << 20);
    double best = 1e30;
    for (int round = 0; round < rounds; round++) {
        double seconds = decodeVariant(variant, window, expected, adler);
        if (seconds < best) best = seconds;
    }
    std::printf("solosetup decoder (i686 -Os): %7.1f MB/s over %.1f MB\n", expected / 1e6 / best, expected / 1e6);
    return 0;
}
