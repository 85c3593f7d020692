// Decoder speed against its peers, side by side in one run, on three kinds
// of data:
//   mixed       files of this machine (documentation, manual pages,
//               libraries, programs), read in name order, sources taking turns;
//   log         log-like text made here (server, daemon and application
//               lines with rising time stamps): long runs, high ratios;
//   compressed  files of this machine that are already compressed (.gz, .xz,
//               .bz2, .zst, .png, .jpg, .jar, .zip): nearly no gain, and
//               blocks of many distinct symbols.
// Each corpus is compressed once by libbz2 at level 9 and rewritten into the
// variant; both are cached in the working folder. The peers are
//   libbz2      BZ2_bzDecompress in this process, on the standard stream;
//   ours        our decoder in this process, on the variant stream;
//   lbzip2      `lbzip2 -d -n1` (one decoding thread) on the standard
//               stream's file, its output thrown away;
//   wine        the Windows build of our decoder (i686, as shipped)
//               under Wine, on the variant's file, when --wine names it.
// All decode into 1 MiB output windows. Every peer's output is checked once
// against libbz2's size and Adler-32; the timed runs only decode. Each run
// times every peer once, the order turning from run to run, and the
// figures are medians over the runs with their spread (a shared machine's
// times jitter: the load average is printed before and after). Each run is
// measured twice over: by the clock on the wall, and by the processor time
// the decoder itself used (lbzip2's: all its threads), which a busy machine
// disturbs less because waiting for a core is not counted.
//
// With --folders, each folder named is measured as the packager sees it:
// every file (below 4 MiB) its own stream, compressed by libbz2 at level 9
// (one block each, for files below 900 kB), and each stream decoded from a
// fresh start, libbz2 from BZ2_bzDecompressInit, ours from initDecoder on
// the same two slots, the Windows build likewise (lbzip2 is left out: it
// would pay a program start per file). The figures are MB/s of decoded
// bytes over all the folder's streams, and microseconds per stream. Only
// the 100 MB kinds named by --kinds are measured besides.
//
//   decoder_bench [--size MB] [--runs N] [--cache DIR] [--kinds a,b] [--peers a,b] [--wine EXE]
//                 [--folders DIR,DIR]
#include <bzlib.h>
#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/decoder_bench_common.h"
#include "packager/bzip2_variant.h"

extern char** environ;

namespace {

bool hasSuffix(const std::string& name, const char* suffix) {
    size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

bool isCompressedName(const std::string& name) {
    for (const char* suffix : {".gz", ".xz", ".bz2", ".zst", ".png", ".jpg", ".jar", ".zip", ".whl"})
        if (hasSuffix(name, suffix)) return true;
    return false;
}

void collectFiles(const std::string& dir, std::vector<std::string>& files, int depth, bool compressedOnly) {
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
        if (S_ISDIR(st.st_mode)) collectFiles(path, files, depth + 1, compressedOnly);
        else if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (4 << 20) &&
                 (!compressedOnly || isCompressedName(name)))
            files.push_back(path);
    }
}

// Takes about 1 MiB from each source in turn, so that the corpus holds
// every kind of file whatever size is asked for.
std::vector<uint8_t> gatherFiles(const std::vector<const char*>& roots, size_t size, bool compressedOnly) {
    std::vector<std::vector<std::string>> lists;
    for (const char* root : roots) {
        lists.emplace_back();
        collectFiles(root, lists.back(), 0, compressedOnly);
    }
    std::vector<uint8_t> corpus;
    corpus.reserve(size);
    std::vector<size_t> next(lists.size(), 0);
    bool any = true;
    while (corpus.size() < size && any) {
        any = false;
        for (size_t i = 0; i < lists.size() && corpus.size() < size; i++) {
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

// Log lines of a few services, made from a fixed seed: the same bytes on
// every machine.
std::vector<uint8_t> makeLog(size_t size) {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&x](uint32_t below) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<uint32_t>((x >> 11) % below);
    };
    const char* hosts[] = {"web-01", "web-02", "web-03", "db-01", "cache-02", "worker-07"};
    const char* paths[] = {
        "/",      "/index.html",    "/api/v1/items", "/api/v1/users", "/static/app.js", "/static/style.css",
        "/login", "/api/v1/orders", "/health",       "/favicon.ico"};
    const char* methods[] = {"GET", "GET", "GET", "POST", "GET", "PUT"};
    const int statuses[] = {200, 200, 200, 200, 304, 200, 404, 302, 200, 500};
    const char* agents[] = {"Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0",
                            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)",
                            "curl/7.88.1", "Prometheus/2.45.0", "Go-http-client/1.1"};
    const char* levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "INFO", "ERROR"};
    const char* events[] = {"request finished",
                            "cache miss, loading from store",
                            "connection pool grown",
                            "session renewed",
                            "job queued",
                            "job done",
                            "slow query",
                            "retrying upstream"};
    std::vector<uint8_t> out;
    out.reserve(size + 512);
    uint64_t millis = 1700000000000ull;
    char line[512];
    while (out.size() < size) {
        millis += next(250);
        time_t seconds = static_cast<time_t>(millis / 1000);
        struct tm t;
        gmtime_r(&seconds, &t);
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(millis % 1000));
        const char* host = hosts[next(6)];
        int n;
        switch (next(4)) {
        case 0:
        case 1:
            n = std::snprintf(line, sizeof line,
                              "%s %s nginx[%u]: 10.%u.%u.%u - - \"%s %s?page=%u HTTP/1.1\" %d %u \"-\" \"%s\" 0.%03u\n",
                              stamp, host, 1200 + next(8), next(4), next(256), next(256), methods[next(6)],
                              paths[next(10)], next(20), statuses[next(10)], 200 + next(40000), agents[next(5)],
                              next(900));
            break;
        case 2:
            n = std::snprintf(line, sizeof line, "%s %s app[%u]: %s request_id=%08x user=%u %s in %u ms\n", stamp, host,
                              3000 + next(4), levels[next(7)], static_cast<unsigned>(x), 1000 + next(5000),
                              events[next(8)], next(1500));
            break;
        default:
            if (next(3) == 0)
                n = std::snprintf(line, sizeof line,
                                  "%s %s sshd[%u]: Accepted publickey for deploy from 192.168.%u.%u port %u ssh2\n",
                                  stamp, host, 20000 + next(9000), next(4), next(256), 30000 + next(30000));
            else
                n = std::snprintf(line, sizeof line,
                                  "%s %s systemd[1]: Started Session %u of user deploy.\n%s %s CRON[%u]: "
                                  "(root) CMD (run-parts /etc/cron.hourly)\n",
                                  stamp, host, 100 + next(90000), stamp, host, 40000 + next(9000));
            break;
        }
        out.insert(out.end(), line, line + n);
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> makeCorpus(const std::string& kind, size_t size) {
    if (kind == "mixed")
        return gatherFiles({"/usr/share/doc", "/usr/lib", "/usr/share/man", "/usr/bin", "/usr/share/perl",
                            "/usr/include", "/usr/share", "/usr/libexec"},
                           size, false);
    if (kind == "log") return makeLog(size);
    if (kind == "compressed") return gatherFiles({"/usr/share", "/usr/lib"}, size, true);
    fatal("unknown kind of data: " + kind);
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

// Seconds on the wall and of processor time, of one timed decode.
struct Timing {
    double wall, cpu;
};

double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// libbz2's decoder on the standard stream. With `adler` set, sums the
// output's Adler-32 there and its size into `total`.
Timing runLibbz2(const std::vector<uint8_t>& packed, std::vector<uint8_t>& window, size_t& total, uint32_t* adler) {
    double cpuStart = threadSeconds();
    auto start = std::chrono::steady_clock::now();
    bz_stream z;
    std::memset(&z, 0, sizeof z);
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) fatal("libbz2 could not start decoding");
    z.next_in = const_cast<char*>(reinterpret_cast<const char*>(packed.data()));
    z.avail_in = static_cast<unsigned>(packed.size());
    total = 0;
    int rc;
    do {
        z.next_out = reinterpret_cast<char*>(window.data());
        z.avail_out = static_cast<unsigned>(window.size());
        rc = BZ2_bzDecompress(&z);
        size_t produced = window.size() - z.avail_out;
        if (adler) addAdler(adler, window.data(), produced);
        total += produced;
    } while (rc == BZ_OK);
    BZ2_bzDecompressEnd(&z);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = threadSeconds() - cpuStart;
    if (rc != BZ_STREAM_END) fatal("libbz2 rejects the corpus stream");
    return {seconds, cpu};
}

Timing runOurs(DecoderSlots& slots, const std::vector<uint8_t>& variant, size_t expected) {
    double cpuStart = threadSeconds();
    double seconds = timeVariant(slots, variant, expected);
    return {seconds, threadSeconds() - cpuStart};
}

// Runs a program with its output going to `outputPath`: the seconds from
// start to exit, and the processor time of all its threads.
Timing runProgram(const std::vector<std::string>& args, const std::string& outputPath) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) fatal("cannot start " + args[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fatal(args[0] + " failed");
    double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
    return {seconds, cpu};
}

std::vector<std::string> lbzip2Args(const std::string& bz2Path) { return {"lbzip2", "-d", "-n1", "-c", bz2Path}; }

void checkLbzip2(const std::string& bz2Path, const std::string& scratch, size_t expected, uint32_t expectedAdler) {
    runProgram(lbzip2Args(bz2Path), scratch);
    std::vector<uint8_t> out = readFile(scratch);
    std::remove(scratch.c_str());
    uint32_t adler = 1;
    addAdler(&adler, out.data(), out.size());
    if (out.size() != expected || adler != expectedAdler) fatal("lbzip2 decoded the corpus differently");
}

// The Windows build reports the seconds of its own decode, on the wall and
// of its thread (Wine's start-up is not counted); it checks its output itself.
Timing runWine(const std::vector<std::string>& args, const std::string& scratch) {
    runProgram(args, scratch);
    std::vector<uint8_t> out = readFile(scratch);
    std::string text(out.begin(), out.end());
    size_t at = text.find("seconds "), cpuAt = text.find(" cpu ");
    if (at == std::string::npos || cpuAt == std::string::npos) fatal("the Windows build printed no time: " + text);
    return {std::strtod(text.c_str() + at + 8, nullptr), std::strtod(text.c_str() + cpuAt + 5, nullptr)};
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string spread(const std::vector<double>& values, const char* format) {
    auto [low, high] = std::minmax_element(values.begin(), values.end());
    char lowText[40], highText[40];
    std::snprintf(lowText, sizeof lowText, format, *low);
    std::snprintf(highText, sizeof highText, format, *high);
    return std::string(lowText) + "-" + highText;
}

std::string loadAverage() {
    std::vector<uint8_t> text = readFile("/proc/loadavg", true);
    std::string s(text.begin(), text.end());
    size_t cut = 0;
    for (int fields = 0; fields < 3 && cut != std::string::npos; fields++) cut = s.find(' ', cut + 1);
    return s.substr(0, cut);
}

// MB/s of each peer in each run, by the wall clock ([0]) and by processor
// time ([1]).
typedef std::map<std::string, std::vector<double>> Rates[2];

// A peer's two medians with their spreads, without the end of the line.
void printRates(Rates& rates, const char* peer, const char* label) {
    std::printf("  %-34s", label);
    for (auto& byClock : rates) {
        std::vector<double>& r = byClock[peer];
        std::printf(" %5.1f MB/s %-13s", median(r), ("(" + spread(r, "%.1f") + ")").c_str());
    }
}

// Ratios of two peers' rates measured in the same run, then their median.
void printRatio(Rates& rates, const char* a, const char* b, const char* label, const char* goal) {
    if (!rates[0].count(a) || !rates[0].count(b)) return;
    std::printf("  %-34s", label);
    for (auto& byClock : rates) {
        std::vector<double> r;
        for (size_t i = 0; i < byClock[a].size(); i++) r.push_back(byClock[a][i] / byClock[b][i]);
        std::printf(" %5.2f      %-13s", median(r), ("(" + spread(r, "%.2f") + ")").c_str());
    }
    std::printf("%s\n", goal);
}

// The timed runs: each run times every peer once, the order turning from
// run to run, and notes its MB/s of `megabytes` decoded bytes.
void timeRuns(Rates& rates, const std::string& label, const std::vector<std::string>& peers, int runs, double megabytes,
              const std::function<Timing(const std::string&)>& timeOne) {
    for (int run = 0; run < runs; run++) {
        std::printf("%s run %d (MB/s, wall/processor):", label.c_str(), run + 1);
        for (size_t p = 0; p < peers.size(); p++) {
            const std::string& peer = peers[(p + static_cast<size_t>(run)) % peers.size()];
            Timing t = timeOne(peer);
            rates[0][peer].push_back(megabytes / t.wall);
            rates[1][peer].push_back(megabytes / t.cpu);
            std::printf(" %s %.1f/%.1f", peer.c_str(), megabytes / t.wall, megabytes / t.cpu);
        }
        std::printf("\n");
    }
}

struct Corpus {
    std::string kind, bz2Path, varPath, adlerPath;
    std::vector<uint8_t> packed, variant;
    size_t expected = 0;
    uint32_t adler = 1;
};

Corpus prepare(const std::string& kind, size_t megabytes, const std::string& cache) {
    Corpus c;
    c.kind = kind;
    std::string tag = cache + "/decoder-" + kind + "-" + std::to_string(megabytes);
    c.bz2Path = tag + ".bz2";
    c.varPath = tag + ".var";
    c.adlerPath = tag + ".adler";
    c.packed = readFile(c.bz2Path, true);
    if (c.packed.empty()) {
        std::vector<uint8_t> corpus = makeCorpus(kind, megabytes << 20);
        if (corpus.size() < (megabytes << 20)) fatal("not enough files on this machine for the " + kind + " corpus");
        c.packed = compressBzip2(corpus);
        writeFile(c.bz2Path, c.packed);
    }
    std::string error;
    if (!bzip2ToVariant(c.packed.data(), c.packed.size(), c.variant, error)) fatal("cannot rewrite: " + error);
    writeFile(c.varPath, c.variant);
    return c;
}

// One folder's files as streams of their own: libbz2's standard streams
// for libbz2, their variants (in a stream set file, for the Windows build
// too) for ours.
struct Folder {
    std::string path, setPath;
    std::vector<std::vector<uint8_t>> packed;
    StreamSet set;
};

Folder prepareFolder(const std::string& path, const std::string& cache, size_t number) {
    Folder f;
    f.path = path;
    f.setPath = cache + "/decoder-folder-" + std::to_string(number) + ".streams";
    std::vector<std::string> files;
    collectFiles(path, files, 0, false);
    if (files.empty()) fatal("no files in " + path);
    f.packed.resize(files.size());
    std::vector<std::vector<uint8_t>> variants(files.size());
    std::vector<uint32_t> sizes(files.size()), adlers(files.size());
    std::atomic<size_t> next{0};
    auto compressSome = [&] {
        for (size_t i; (i = next++) < files.size();) {
            std::vector<uint8_t> data = readFile(files[i]);
            sizes[i] = static_cast<uint32_t>(data.size());
            adlers[i] = 1;
            addAdler(&adlers[i], data.data(), data.size());
            f.packed[i] = compressBzip2(data);
            std::string error;
            if (!bzip2ToVariant(f.packed[i].data(), f.packed[i].size(), variants[i], error))
                fatal("cannot rewrite " + files[i] + ": " + error);
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; t++) workers.emplace_back(compressSome);
    for (std::thread& t : workers) t.join();
    for (size_t i = 0; i < files.size(); i++) f.set.add(variants[i], sizes[i], adlers[i]);
    writeStreamSet(f.setPath, f.set);
    return f;
}

// libbz2 on each of the folder's streams from a fresh start; with `check`,
// each output is compared with its size and Adler-32.
Timing runLibbz2Each(const Folder& f, std::vector<uint8_t>& room, bool check) {
    if (room.size() < f.set.largest + 1) room.resize(f.set.largest + 1);
    double cpuStart = threadSeconds();
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < f.packed.size(); i++) {
        bz_stream z;
        std::memset(&z, 0, sizeof z);
        if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) fatal("libbz2 could not start decoding");
        z.next_in = const_cast<char*>(reinterpret_cast<const char*>(f.packed[i].data()));
        z.avail_in = static_cast<unsigned>(f.packed[i].size());
        z.next_out = reinterpret_cast<char*>(room.data());
        z.avail_out = static_cast<unsigned>(room.size());
        int rc = BZ2_bzDecompress(&z);
        size_t produced = room.size() - z.avail_out;
        BZ2_bzDecompressEnd(&z);
        const StreamSet::Entry& e = f.set.entries[i];
        if (rc != BZ_STREAM_END || produced != e.size) fatal("libbz2 failed on a stream of " + f.path);
        if (check && adler32Update(1, room.data(), e.size) != e.adler) fatal("libbz2 decoded a stream wrongly");
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {seconds, threadSeconds() - cpuStart};
}

Timing runOursEach(DecoderSlots& slots, const Folder& f) {
    double cpuStart = threadSeconds();
    double seconds = decodeStreamSet(slots, f.set, false);
    return {seconds, threadSeconds() - cpuStart};
}

void measureFolder(const Folder& f, const std::vector<std::string>& peers, int runs, const std::string& wineExe,
                   const std::string& scratch, DecoderSlots& slots) {
    std::vector<uint8_t> room;
    runLibbz2Each(f, room, true);
    decodeStreamSet(slots, f.set, true);
    std::vector<std::string> used;
    for (const std::string& peer : peers)
        if (peer == "libbz2" || peer == "ours" || peer == "wine") used.push_back(peer);
    const double megabytes = f.set.decodedBytes / 1e6;
    const double streams = static_cast<double>(f.set.entries.size());
    Rates rates;
    timeRuns(rates, f.path, used, runs, megabytes, [&](const std::string& peer) {
        if (peer == "libbz2") return runLibbz2Each(f, room, false);
        if (peer == "ours") return runOursEach(slots, f);
        return runWine({"wine", wineExe, "--streams", f.setPath, "--runs", "1"}, scratch);
    });
    size_t packedBytes = 0;
    for (const std::vector<uint8_t>& p : f.packed) packedBytes += p.size();
    std::printf("== %s: %zu streams, %.1f MB, compressed %.1f MB (%.2f bits a byte), %d runs; medians (spread)\n",
                f.path.c_str(), f.set.entries.size(), megabytes, packedBytes / 1e6,
                8.0 * packedBytes / f.set.decodedBytes, runs);
    std::printf("  %-34s %-24s %-24s %s\n", "", "by the wall clock", "by processor time", "us a stream (processor)");
    const char* names[][2] = {{"libbz2", "libbz2, each stream from init"},
                              {"ours", "solosetup decoder (host)"},
                              {"wine", "solosetup (i686 shipped, Wine)"}};
    for (auto& name : names) {
        if (!rates[0].count(name[0])) continue;
        printRates(rates, name[0], name[1]);
        std::printf(" %6.2f\n", megabytes / median(rates[1][name[0]]) / streams * 1e6);
    }
    printRatio(rates, "ours", "libbz2", "host / libbz2", "");
    printRatio(rates, "wine", "libbz2", "i686 Wine / libbz2 (host)", "");
    printRatio(rates, "wine", "ours", "i686 Wine / host", "");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = 100;
    int runs = 5;
    std::string cache = ".", wineExe;
    std::vector<std::string> kinds = {"mixed", "log", "compressed"};
    std::vector<std::string> peers = {"libbz2", "ours", "lbzip2", "wine"};
    std::vector<std::string> folders;
    bool kindsNamed = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) megabytes = std::strtoul(argv[++i], nullptr, 10);
        else if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (arg == "--cache" && i + 1 < argc) cache = argv[++i];
        else if (arg == "--kinds" && i + 1 < argc) {
            kinds = splitList(argv[++i]);
            kindsNamed = true;
        } else if (arg == "--folders" && i + 1 < argc) folders = splitList(argv[++i]);
        else if (arg == "--peers" && i + 1 < argc) peers = splitList(argv[++i]);
        else if (arg == "--wine" && i + 1 < argc) wineExe = argv[++i];
        else
            fatal(
                "usage: decoder_bench [--size MB] [--runs N] [--cache DIR] [--kinds mixed,log,compressed] "
                "[--peers libbz2,ours,lbzip2,wine] [--wine EXE] [--folders DIR,DIR]");
    }
    if (megabytes < 1 || runs < 1) fatal("size and runs must be at least 1");
    if (!folders.empty() && !kindsNamed) kinds.clear();
    if (wineExe.empty()) peers.erase(std::remove(peers.begin(), peers.end(), "wine"), peers.end());
    const std::string scratch = cache + "/decoder-bench-output";

    // The corpora are made and compressed in parallel the first time.
    std::vector<Corpus> corpora(kinds.size());
    {
        std::vector<std::thread> makers;
        for (size_t k = 0; k < kinds.size(); k++)
            makers.emplace_back([&, k] { corpora[k] = prepare(kinds[k], megabytes, cache); });
        for (std::thread& t : makers) t.join();
    }

    std::vector<uint8_t> window(OutputWindow);
    static DecoderSlots slots;
    std::printf("load average before: %s (%u cores)\n", loadAverage().c_str(), std::thread::hardware_concurrency());
    for (Corpus& c : corpora) {
        // The reference: size and Adler-32 of libbz2's output; every peer is
        // checked against it once, outside the timed runs.
        runLibbz2(c.packed, window, c.expected, &c.adler);
        writeReference(c.adlerPath, c.expected, c.adler);
        for (const std::string& peer : peers) {
            if (peer == "ours") checkVariant(slots, c.variant, c.expected, c.adler);
            else if (peer == "lbzip2") checkLbzip2(c.bz2Path, scratch, c.expected, c.adler);
        }

        Rates rates;
        timeRuns(rates, c.kind, peers, runs, c.expected / 1e6, [&](const std::string& peer) {
            size_t total = 0;
            if (peer == "libbz2") return runLibbz2(c.packed, window, total, nullptr);
            if (peer == "ours") return runOurs(slots, c.variant, c.expected);
            if (peer == "lbzip2") return runProgram(lbzip2Args(c.bz2Path), "/dev/null");
            if (peer == "wine") return runWine({"wine", wineExe, c.varPath, c.adlerPath, "--runs", "1"}, scratch);
            fatal("unknown peer: " + peer);
        });
        std::printf("== %s: %.1f MB, compressed %.1f MB (%.2f bits a byte), %d runs; medians (spread)\n",
                    c.kind.c_str(), c.expected / 1e6, c.packed.size() / 1e6, 8.0 * c.packed.size() / c.expected, runs);
        std::printf("  %-34s %-24s %s\n", "", "by the wall clock", "by processor time");
        const char* names[][2] = {{"libbz2", "libbz2 BZ2_bzDecompress"},
                                  {"ours", "solosetup decoder (host)"},
                                  {"lbzip2", "lbzip2 -d -n1"},
                                  {"wine", "solosetup (i686 shipped, Wine)"}};
        for (auto& name : names) {
            if (!rates[0].count(name[0])) continue;
            printRates(rates, name[0], name[1]);
            std::printf("\n");
        }
        printRatio(rates, "ours", "libbz2", "host / libbz2", "  goal >= 1.50");
        printRatio(rates, "ours", "lbzip2", "host / lbzip2 -d -n1", "  goal >= 1.25");
        printRatio(rates, "wine", "libbz2", "i686 Wine / libbz2 (host)", "");
        printRatio(rates, "wine", "lbzip2", "i686 Wine / lbzip2 -d -n1", "");
        printRatio(rates, "wine", "ours", "i686 Wine / host", "");
        std::fflush(stdout);
    }
    for (size_t i = 0; i < folders.size(); i++) {
        Folder f = prepareFolder(folders[i], cache, i);
        measureFolder(f, peers, runs, wineExe, scratch, slots);
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
