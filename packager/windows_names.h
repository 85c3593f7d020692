// What Windows accepts as a file or folder name, for the paths a project
// names inside the install folder, the program group and the relative
// install folder.
#ifndef SOLOSETUP_PACKAGER_WINDOWS_NAMES_H
#define SOLOSETUP_PACKAGER_WINDOWS_NAMES_H

#include <string>
#include <string_view>

// Turns forward slashes into backslashes.
std::string windowsSeparators(const std::string& path);

// A path relative to some folder, backslash separated: empty string when
// Windows can create it and it stays below that folder, else why not.
std::string checkRelativePath(const std::string& path);

// Upper case of the ASCII letters, for the case-blind comparisons Windows makes.
std::string foldCase(std::string_view text);

#endif
