// Where an installed solosetup keeps its pieces: the setup stub, the test
// driver and the try helper lie in a folder found from the program's own
// place, so that a copy moved with its folders keeps working.
#ifndef SOLOSETUP_PACKAGER_INSTALLED_H
#define SOLOSETUP_PACKAGER_INSTALLED_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The tool's version, one number for the whole project.
const char* toolVersion();

// The folder that holds the running program.
std::filesystem::path programFolder();

// The places, in search order, where a piece named `name` may lie for a
// program in `folder`: the installed layout (FOLDER/../share/solosetup),
// then the build tree's own place for it (`buildTreePath`, relative to
// FOLDER/..; none when empty), then beside the program.
std::vector<std::filesystem::path> placesOf(const std::filesystem::path& folder, const std::string& name,
                                            const std::string& buildTreePath);

// The first of `places` that is a regular file; throws CliError (exit 1)
// naming `what`, the file and every place searched when none is.
std::filesystem::path findPiece(const std::vector<std::filesystem::path>& places, const std::string& what,
                                const std::string& hint);

// The pieces of this program.
std::vector<std::filesystem::path> stubPlaces();
std::vector<std::filesystem::path> driverPlaces();
std::vector<std::filesystem::path> tryHelperPlaces();

// The lines `solosetup --version` prints: the tool's version, then the
// stub's path, size and SHA-256 (or where it was looked for).
std::string versionText(const std::vector<std::filesystem::path>& stubs);

#endif
