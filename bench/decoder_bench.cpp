// Decoder speed against libbz2, side by side in one run.
//
// The corpus is made from files on this machine (documentation, libraries,
// programs: text and binaries), read in sorted order up to a fixed size, so
// that runs on one machine compare. It is compressed once by libbz2 at
// level 9 and rewritten into the variant; both are cached in the working
// folder. Each decoder then expands the same stream into 1 MiB output
// windows, as the setup program does, several times; the best round counts.
//
//   decoder_bench [--size MB] [--rounds N] [--cache DIR]
//
// The run also leaves DIR/decoder-corpus.var and DIR/decoder-corpus.adler,
// which the Windows build of the benchmark decodes under Wine.
#include <bzlib.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/decoder_bench_common.h"
#include "packager/bzip2_variant.h"

namespace {

void collectFiles(const std::string& dir, std::vector<std::string>& files, int depth) {
    if (depth > 12) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) collectFiles(path, files, depth + 1);
        else if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (4 << 20)) files.push_back(path);
    }
}

// Alternates between text-like and binary sources so that the corpus holds
// both kinds whatever size is asked for.
std::vector<uint8_t> makeCorpus(size_t size) {
    const char* roots[] = {"/usr/share/doc", "/usr/lib", "/usr/share/man", "/usr/bin",
                           "/usr/share/perl", "/usr/include", "/usr/share", "/usr/libexec"};
    std::vector<std::vector<std::string>> lists;
    for (const char* root : roots) {
        lists.emplace_back();
        collectFiles(root, lists.back(), 0);
    }
    std::vector<uint8_t> corpus;
    corpus.reserve(size);
    std::vector<size_t> next(lists.size(), 0);
    bool any = true;
    while (corpus.size() < size && any) {
        any = false;
        for (size_t i = 0; i < lists.size() && corpus.size() < size; i++) {
            // About 1 MiB from each source in turn.
            size_t target = corpus.size() + (1 << 20);
            while (next[i] < lists[i].size() && corpus.size() < std::min(target, size)) {
                std::vector<uint8_t> data = readFile(lists[i][next[i]++]);
                size_t take = std::min(data.size(), size - corpus.size());
                corpus.insert(corpus.end(), data.begin(), data.begin() + take);
                any = true;
            }
        }
    }
    return corpus;
}

std::vector<uint8_t> compressBzip2(const std::vector<uint8_t>& data) {
    bz_stream z;
    std::memset(&z, 0, sizeof z);
    if (BZ2_bzCompressInit(&z, 9, 0, 0) != BZ_OK) fatal("libbz2 could not start compressing");
    std::vector<uint8_t> packed(data.size() + data.size() / 100 + 1024);
    z.next_in = const_cast<char*>(reinterpret_cast<const char*>(data.data()));
    z.avail_in = static_cast<unsigned>(data.size());
    z.next_out = reinterpret_cast<char*>(packed.data());
    z.avail_out = static_cast<unsigned>(packed.size());
    if (BZ2_bzCompress(&z, BZ_FINISH) != BZ_STREAM_END) fatal("libbz2 failed while compressing");
    packed.resize(packed.size() - z.avail_out);
    BZ2_bzCompressEnd(&z);
    return packed;
}

// libbz2's decoder on the standard stream, into the same 1 MiB windows.
// Returns the seconds taken; the size and Adler-32 of what it produced go to
// `total` and `adler`.
double runLibbz2(const std::vector<uint8_t>& packed, std::vector<uint8_t>& window, size_t& total, uint32_t& adler) {
    auto start = std::chrono::steady_clock::now();
    bz_stream z;
    std::memset(&z, 0, sizeof z);
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) fatal("libbz2 could not start decoding");
    z.next_in = const_cast<char*>(reinterpret_cast<const char*>(packed.data()));
    z.avail_in = static_cast<unsigned>(packed.size());
    total = 0;
    adler = 1;
    int rc;
    do {
        z.next_out = reinterpret_cast<char*>(window.data());
        z.avail_out = static_cast<unsigned>(window.size());
        rc = BZ2_bzDecompress(&z);
        size_t produced = window.size() - z.avail_out;
        adler = adlerOf(adler, window.data(), produced);
        total += produced;
    } while (rc == BZ_OK);
    BZ2_bzDecompressEnd(&z);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != BZ_STREAM_END) fatal("libbz2 rejects the corpus stream");
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = 64;
    int rounds = 3;
    std::string cache = ".";
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) megabytes = std::strtoul(argv[++i], nullptr, 10);
        else if (arg == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (arg == "--cache" && i + 1 < argc) cache = argv[++i];
        else fatal("usage: decoder_bench [--size MB] [--rounds N] [--cache DIR]");
    }
    if (megabytes < 1 || rounds < 1) fatal("size and rounds must be at least 1");

    std::string tag = cache + "/decoder-corpus-" + std::to_string(megabytes);
    std::string bz2Path = tag + ".bz2", varPath = cache + "/decoder-corpus.var",
                adlerPath = cache + "/decoder-corpus.adler";
    std::vector<uint8_t> packed = readFile(bz2Path, true);
    if (packed.empty()) {
        std::printf("making a %zu MB corpus from files on this machine and compressing it (level 9)...\n", megabytes);
        std::fflush(stdout);
        std::vector<uint8_t> corpus = makeCorpus(megabytes << 20);
        if (corpus.size() < (megabytes << 20)) fatal("not enough files on this machine for the corpus");
        packed = compressBzip2(corpus);
        writeFile(bz2Path, packed);
    }
    std::vector<uint8_t> variant;
    std::string error;
    if (!bzip2ToVariant(packed.data(), packed.size(), variant, error)) fatal(("cannot rewrite: " + error).c_str());

    // The reference result: size and Adler-32 of libbz2's output.
    std::vector<uint8_t> window(1 << 20);
    size_t expected = 0;
    uint32_t expectedAdler = 1;
    runLibbz2(packed, window, expected, expectedAdler);
    writeFile(varPath, variant);
    writeReference(adlerPath, expected, expectedAdler);

    std::printf("corpus: %.1f MB, compressed %.1f MB (%zu blocks of up to 900k)\n", expected / 1e6,
                packed.size() / 1e6, (expected + 899999) / 900000);
    double ours = 1e30, theirs = 1e30;
    for (int round = 0; round < rounds; round++) {
        size_t total;
        uint32_t adler;
        theirs = std::min(theirs, runLibbz2(packed, window, total, adler));
        if (total != expected || adler != expectedAdler) fatal("libbz2 decoded the corpus differently");
        ours = std::min(ours, decodeVariant(variant, window, expected, expectedAdler));
    }
    double oursRate = expected / 1e6 / ours, theirsRate = expected / 1e6 / theirs;
    std::printf("libbz2 BZ2_bzDecompress: %7.1f MB/s\n", theirsRate);
    std::printf("solosetup decoder:       %7.1f MB/s\n", oursRate);
    std::printf("ratio (ours / libbz2):   %7.2f\n", oursRate / theirsRate);
    return 0;
}
