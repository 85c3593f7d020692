// libbz2's verdict on the first stream of a .bz2 file: writes what libbz2
// decompresses from it and exits 0 when that stream ends properly (CRC-32
// values included), 1 when libbz2 rejects it or the file ends first.
//   bz2_first_stream IN OUT
#include <bzlib.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bz2_first_stream IN OUT\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    FILE* out = std::fopen(argv[2], "wb");
    if (!in || !out) {
        std::fprintf(stderr, "bz2_first_stream: cannot open %s\n", in ? argv[2] : argv[1]);
        return 2;
    }
    bz_stream z;
    std::memset(&z, 0, sizeof z);
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return 2;
    static char input[1 << 16], output[1 << 18];
    int rc = BZ_OK;
    bool ended = false;
    while (rc == BZ_OK) {
        if (z.avail_in == 0) {
            size_t n = std::fread(input, 1, sizeof input, in);
            if (n == 0) {
                ended = true;
            }
            z.next_in = input;
            z.avail_in = unsigned(n);
        }
        z.next_out = output;
        z.avail_out = sizeof output;
        rc = BZ2_bzDecompress(&z);
        std::fwrite(output, 1, sizeof output - z.avail_out, out);
        // Out of input without the end of the stream: truncated.
        if (rc == BZ_OK && ended && z.avail_out == sizeof output) break;
    }
    BZ2_bzDecompressEnd(&z);
    std::fclose(in);
    return std::fclose(out) == 0 && rc == BZ_STREAM_END ? 0 : 1;
}
