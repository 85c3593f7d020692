#include "packager/windows_names.h"

#include <algorithm>
#include <cctype>

#include "package/plan_paths.h"

std::string windowsSeparators(const std::string& path) {
    std::string out = path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string foldCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string checkRelativePath(const std::string& path) {
    // A 0x00 would end the path early in the package.
    if (path.find('\0') != std::string::npos)
        return "it holds the name \"" + path + "\" with a character Windows forbids";
    // checkPlanPath reports the offending name as a span of path; both start at 0, so that substr
    // stays valid when no span is set.
    uint32_t start = 0, length = 0;
    int32_t problem = checkPlanPath(path.c_str(), &start, &length);
    std::string name = "\"" + path.substr(start, length) + "\"";
    switch (problem) {
    case PathSound: return "";
    case PathEmpty: return "it is empty";
    case PathRooted:
    case PathDriveQualified: return "it is absolute";
    case PathEmptyName: return "it holds an empty name (two separators in a row, or one at an end)";
    case PathLeavesFolder: return "it holds " + name + ", which leaves the folder";
    case PathForbiddenCharacter: return "it holds the name " + name + " with a character Windows forbids";
    case PathTrailingDotOrSpace: return "it holds the name " + name + " ending with a dot or a space";
    case PathDeviceName: return "it holds the reserved device name " + name;
    }
    return "it cannot be used";
}
