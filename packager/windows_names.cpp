#include "packager/windows_names.h"

#include <algorithm>
#include <cctype>

namespace {
const char* const DeviceNames[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                   "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5",
                                   "LPT6", "LPT7", "LPT8", "LPT9"};

std::string checkName(const std::string& name) {
    if (name.empty()) return "an empty name (two separators in a row, or one at an end)";
    if (name == "." || name == "..") return "\"" + name + "\", which leaves the folder";
    for (unsigned char c : name) {
        if (c < 0x20 || std::string("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string::npos)
            return "the name \"" + name + "\" with a character Windows forbids";
    }
    if (name.back() == '.' || name.back() == ' ') return "the name \"" + name + "\" ending with a dot or a space";
    // Windows takes a device name even with an extension (CON.txt).
    std::string stem = foldCase(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem.size() == 3 || stem.size() == 4) {
        for (const char* device : DeviceNames)
            if (stem == device) return "the reserved device name \"" + name + "\"";
    }
    return "";
}
}  // namespace

std::string windowsSeparators(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string foldCase(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string checkRelativePath(const std::string& path) {
    if (path.empty()) return "it is empty";
    if (path[0] == '\\' || (path.size() >= 2 && path[1] == ':')) return "it is absolute";
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        std::string problem = checkName(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!problem.empty()) return "it holds " + problem;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}
