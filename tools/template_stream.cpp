// templatestream: the uninstaller template as the setup program carries it.
//   templatestream TEMPLATE.bin OUT.stream
// Compresses the template into one stream of the decoder's variant, in the
// input form the install worker hands to the decoder: six zeros and the
// template's length T (the ten bytes the decoder passes over), then the
// stored body. The stream is decoded again with our own decoder, within T
// bytes of room as the worker does, and refused unless that gives the
// template back exactly.
#include "packager/compress.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

int fail(const char* path, const std::string& message) {
    std::fprintf(stderr, "templatestream: %s: %s\n", path, message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: templatestream TEMPLATE.bin OUT.stream\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return fail(argv[1], "cannot read");
    if (image.empty() || image.size() > 0xFFFFFFFFu) return fail(argv[1], "no template to compress");

    std::vector<uint8_t> input;
    try {
        input = configurationInput(compressStream(image.data(), image.size()), uint32_t(image.size()));
        DecoderMemory memory;
        std::string error = checkStream(memory, input, image.data(), image.size());
        if (!error.empty()) return fail(argv[1], "the compressed template does not decode back: " + error);
    } catch (const std::exception& e) {
        return fail(argv[1], e.what());
    }

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
    out.close();
    if (!out) return fail(argv[2], "cannot write");
    return 0;
}
