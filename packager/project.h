// The project file: a TOML description of one setup program, read into the
// configuration the setup program carries and the list of files to pack.
#ifndef SOLOSETUP_PACKAGER_PROJECT_H
#define SOLOSETUP_PACKAGER_PROJECT_H

#include <string>
#include <vector>

#include "packager/configuration.h"
#include "packager/identity.h"
#include "packager/source_names.h"

struct Project {
    std::string path;  // the project file
    std::string codePage = "windows-1252";
    Configuration config;                  // files without offsets yet
    SourceNames sources;                   // host path of each config.files entry's content, same order
    Identity identity;                     // icon and version information (resources)
    std::vector<std::string> otherInputs;  // pictures and the licence file, as read
    std::vector<std::string> warnings;     // "FILE:LINE: warning: ...", in line order

    // The host path of file `f`'s content.
    std::string source(size_t f) const { return sources.path(f, config.files.paths()); }
};

// Reads and checks the project; throws CliError (exit 1) with every error
// found, one a line in the order of the file, each naming the file and,
// where it can, the line. Folders are read and names checked on up to
// `threads` threads; the result is the same whatever `threads` is.
Project loadProject(const std::string& path, unsigned threads = 1);

// Names of the codes, shared with `list`.
const char* baseFolderName(uint8_t code);
const char* windowsVersionName(uint8_t code);
const char* dotNetVersionName(uint8_t code);
const char* shortcutLocationName(uint8_t letter);
const char* hiveName(uint32_t hive);
const char* valueTypeName(uint32_t type);
const char* runCodeName(uint8_t code, const std::string& command);
// The wizard draws a banner of any other code at the left.
const char* bannerAlignName(uint8_t code);

#endif
