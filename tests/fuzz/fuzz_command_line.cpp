// libFuzzer target for the setup program's command line parser: any text
// up to its first 0x00 as the whole line. The record it fills holds
// terminated texts within their slots (the sanitizers watch the record's
// bounds), a folder only with a usable silent folder install, and a log
// file only as text the line holds. A line without any switch is read by
// the old rule alone: the mode from the first "/s" after the first
// character, the folder from the rest of the line after "/s ", losing only
// one pair of surrounding quotes and its trailing spaces.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "setup/command_line.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

std::string withoutTrailingSpaces(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The old rule, with the folder's quotes and trailing spaces dropped.
void oldRule(const std::string& line, uint8_t& mode, std::string& folder) {
    mode = SilentNone;
    size_t at = line.size() > 1 ? line.find("/s", 1) : std::string::npos;
    if (at == std::string::npos) return;
    mode = SilentConfigured;
    if (line.compare(at, 3, "/s ") != 0) return;
    mode = SilentFolder;
    folder = withoutTrailingSpaces(line.substr(at + 3));
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
        folder = withoutTrailingSpaces(folder.substr(1, folder.size() - 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.c_str();  // the system hands over a text ended by its first 0x00
    auto parsed = std::make_unique<CommandLine>();
    std::memset(parsed.get(), 0xA5, sizeof *parsed);
    parseCommandLine(line.c_str(), parsed.get());
    const CommandLine& c = *parsed;
    check(c.mode == SilentNone || c.mode == SilentConfigured || c.mode == SilentFolder);
    check(c.status == CommandLineOk || c.status == CommandLineBadFolder || c.status == CommandLineBadLog);
    check(std::memchr(c.folder, 0, sizeof c.folder) != nullptr);
    check(std::memchr(c.logFile, 0, sizeof c.logFile) != nullptr);
    if (c.status == CommandLineOk && c.mode == SilentFolder) check(c.folder[0] != 0);
    if (c.mode != SilentFolder) check(c.folder[0] == 0);
    if (c.logFile[0]) check(line.find(c.logFile) != std::string::npos);

    bool switches = false;
    for (const char* word : {"/q", "/log=", "/?", "/h"}) switches = switches || line.find(word) != std::string::npos;
    if (switches) return 0;
    uint8_t mode;
    std::string folder;
    oldRule(line, mode, folder);
    check(c.mode == mode && !c.quiet && !c.help && c.logFile[0] == 0);
    if (mode != SilentFolder) {
        check(c.status == CommandLineOk);
    } else if (folder.empty() || folder.size() >= sizeof c.folder) {
        check(c.status == CommandLineBadFolder);
    } else {
        check(c.status == CommandLineOk && folder == c.folder);
    }
    return 0;
}
