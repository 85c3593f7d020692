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
//   decoder_bench [--size MB] [--runs N] [--cache DIR] [--kinds a,b] [--peers a,b] [--wine EXE]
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
Timing runWine(const std::string& exe, const std::string& varPath, const std::string& adlerPath,
               const std::string& scratch) {
    runProgram({"wine", exe, varPath, adlerPath, "--runs", "1"}, scratch);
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

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = 100;
    int runs = 5;
    std::string cache = ".", wineExe;
    std::vector<std::string> kinds = {"mixed", "log", "compressed"};
    std::vector<std::string> peers = {"libbz2", "ours", "lbzip2", "wine"};
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) megabytes = std::strtoul(argv[++i], nullptr, 10);
        else if (arg == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (arg == "--cache" && i + 1 < argc) cache = argv[++i];
        else if (arg == "--kinds" && i + 1 < argc) kinds = splitList(argv[++i]);
        else if (arg == "--peers" && i + 1 < argc) peers = splitList(argv[++i]);
        else if (arg == "--wine" && i + 1 < argc) wineExe = argv[++i];
        else
            fatal(
                "usage: decoder_bench [--size MB] [--runs N] [--cache DIR] [--kinds mixed,log,compressed] "
                "[--peers libbz2,ours,lbzip2,wine] [--wine EXE]");
    }
    if (megabytes < 1 || runs < 1) fatal("size and runs must be at least 1");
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

        // MB/s of each peer in each run, by the wall clock and by processor time.
        std::map<std::string, std::vector<double>> rates[2];
        for (int run = 0; run < runs; run++) {
            std::printf("%s run %d (MB/s, wall/processor):", c.kind.c_str(), run + 1);
            for (size_t p = 0; p < peers.size(); p++) {
                const std::string& peer = peers[(p + static_cast<size_t>(run)) % peers.size()];
                Timing t{};
                size_t total = 0;
                if (peer == "libbz2") t = runLibbz2(c.packed, window, total, nullptr);
                else if (peer == "ours") t = runOurs(slots, c.variant, c.expected);
                else if (peer == "lbzip2") t = runProgram(lbzip2Args(c.bz2Path), "/dev/null");
                else if (peer == "wine") t = runWine(wineExe, c.varPath, c.adlerPath, scratch);
                else fatal("unknown peer: " + peer);
                rates[0][peer].push_back(c.expected / 1e6 / t.wall);
                rates[1][peer].push_back(c.expected / 1e6 / t.cpu);
                std::printf(" %s %.1f/%.1f", peer.c_str(), c.expected / 1e6 / t.wall, c.expected / 1e6 / t.cpu);
            }
            std::printf("\n");
        }
        std::printf("== %s: %.1f MB, compressed %.1f MB (%.2f bits a byte), %d runs; medians (spread)\n",
                    c.kind.c_str(), c.expected / 1e6, c.packed.size() / 1e6, 8.0 * c.packed.size() / c.expected, runs);
        std::printf("  %-34s %-24s %s\n", "", "by the wall clock", "by processor time");
        const char* names[][2] = {{"libbz2", "libbz2 BZ2_bzDecompress"},
                                  {"ours", "solosetup decoder (host)"},
                                  {"lbzip2", "lbzip2 -d -n1"},
                                  {"wine", "solosetup (i686 shipped, Wine)"}};
        for (auto& name : names) {
            if (!rates[0].count(name[0])) continue;
            std::printf("  %-34s", name[1]);
            for (auto& byKind : rates) {
                std::vector<double>& r = byKind[name[0]];
                std::printf(" %5.1f MB/s %-13s", median(r), ("(" + spread(r, "%.1f") + ")").c_str());
            }
            std::printf("\n");
        }
        // Ratios of rates measured in the same run, then their median.
        auto ratio = [&](const char* a, const char* b, const char* label, const char* goal) {
            if (!rates[0].count(a) || !rates[0].count(b)) return;
            std::printf("  %-34s", label);
            for (auto& byKind : rates) {
                std::vector<double> r;
                for (size_t i = 0; i < byKind[a].size(); i++) r.push_back(byKind[a][i] / byKind[b][i]);
                std::printf(" %5.2f      %-13s", median(r), ("(" + spread(r, "%.2f") + ")").c_str());
            }
            std::printf("%s\n", goal);
        };
        ratio("ours", "libbz2", "host / libbz2", "  goal >= 1.50");
        ratio("ours", "lbzip2", "host / lbzip2 -d -n1", "  goal >= 1.25");
        ratio("wine", "libbz2", "i686 Wine / libbz2 (host)", "");
        ratio("wine", "lbzip2", "i686 Wine / lbzip2 -d -n1", "");
        ratio("wine", "ours", "i686 Wine / host", "");
        std::fflush(stdout);
    }
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}
