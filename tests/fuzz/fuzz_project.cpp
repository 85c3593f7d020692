// libFuzzer target for the project-file reader: any text as a project file,
// in a folder that holds a few files it may name (a text, a picture, a
// folder, a FIFO). It gives a project, or solosetup's own error with exit
// code 1 naming the project file and a line ("FILE:LINE: ..."), never
// another exception. Projects whose file patterns would search outside that
// folder are passed over: the reader would walk the whole machine.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <toml++/toml.h>

#include "packager/cli.h"
#include "packager/picture.h"
#include "packager/project.h"
#include "tests/fuzz/fuzz_scratch.h"

namespace fs = std::filesystem;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void write(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    check(bool(out));
}

struct Place {
    FuzzScratch scratch;
    fs::path dir = scratch.dir;
    fs::path project = dir / "project.toml";
    Place() {
        write(dir / "a.txt", "hello\r\n");
        write(dir / "licence.txt", "\xEF\xBB\xBFTerms\r\n");
        const uint8_t rgb[] = {255, 0, 0, 0, 0, 255};
        std::vector<uint8_t> bmp = bitmapFromRgb(rgb, 2, 1);
        write(dir / "pic.bmp", std::string(bmp.begin(), bmp.end()));
        fs::create_directories(dir / "dir" / "sub");
        write(dir / "dir" / "b.txt", "b");
        write(dir / "dir" / "sub" / "c.txt", "c");
        check(mkfifo((dir / "fifo").c_str(), 0600) == 0);
    }
};

// Whether a file pattern could lead the search outside the folder.
bool searchesOutside(const toml::node& node) {
    if (const toml::table* t = node.as_table()) {
        for (auto&& [key, value] : *t) {
            if (key.str() == "source" && value.is_string()) {
                const std::string& s = **value.as_string();
                bool pattern = s.find_first_of("*?[") != std::string::npos;
                if (pattern && (s.empty() || s[0] == '/' || s.find("..") != std::string::npos)) return true;
            }
            if (searchesOutside(value)) return true;
        }
    } else if (const toml::array* a = node.as_array()) {
        for (const toml::node& n : *a)
            if (searchesOutside(n)) return true;
    }
    return false;
}

bool namesALine(const std::string& message, const std::string& path) {
    if (message.compare(0, path.size() + 1, path + ":") != 0) return false;
    size_t at = path.size() + 1, digits = 0;
    while (at < message.size() && message[at] >= '0' && message[at] <= '9') ++at, ++digits;
    return digits > 0 && message.compare(at, 2, ": ") == 0 && message.size() > at + 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place place;
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        if (searchesOutside(toml::parse(text))) return 0;
    } catch (const toml::parse_error&) {
        // The reader must say so itself.
    }
    write(place.project, text);
    std::string path = place.project.string();
    try {
        Project project = loadProject(path);
        check(project.sources.size() == project.config.files.size());
        check(!project.config.productName.empty());
    } catch (const CliError& e) {
        check(e.code == ExitUserError);
        if (!namesALine(e.what(), path)) {
            std::fprintf(stderr, "no line named: %s\n", e.what());
            std::abort();
        }
    }
    return 0;
}
