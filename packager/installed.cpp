/*
 * Locates the pieces that belong to the running program and reports its version. programFolder
 * gives the starting point, placesOf turns it into a list of candidates, and findPiece takes the
 * first that is a regular file or throws. versionText catches that error and makes it part of its
 * answer, so a missing stub does not hide the tool's version.
 */
#include "packager/installed.h"

#include <fstream>

#include "packager/cli.h"
#include "packager/sha256.h"

namespace fs = std::filesystem;

#ifndef SOLOSETUP_VERSION
#define SOLOSETUP_VERSION "unknown"
#endif

const char* toolVersion() { return SOLOSETUP_VERSION; }

fs::path programFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the current folder stands in for the program's own.
    return ec ? fs::path(".") : self.parent_path();
}

std::vector<fs::path> placesOf(const fs::path& folder, const std::string& name, const std::string& buildTreePath) {
    // For a program in /opt/x/bin, driver.exe is looked for in /opt/x/share/solosetup, then in
    // /opt/x/win/tests/e2e, then in /opt/x/bin.
    fs::path top = folder.parent_path();
    std::vector<fs::path> places = {top / "share" / "solosetup" / name};
    if (!buildTreePath.empty()) places.push_back(top / buildTreePath);
    places.push_back(folder / name);
    return places;
}

fs::path findPiece(const std::vector<fs::path>& places, const std::string& what, const std::string& hint) {
    std::error_code ec;
    for (const fs::path& p : places)
        if (fs::is_regular_file(p, ec)) return p;
    std::string searched;
    // Three places are joined as "a, b or c" and two as "a or b".
    for (size_t i = 0; i < places.size(); ++i)
        searched += (i == 0 ? "" : i + 1 == places.size() ? " or " : ", ") + places[i].lexically_normal().string();
    // The file name is taken from the first place, so places must not be empty.
    throw CliError(ExitUserError, "no " + what + " found: " + places.front().filename().string() + " is not in " +
                                      searched + " (" + hint + ")");
}

std::vector<fs::path> stubPlaces() { return placesOf(programFolder(), "setup-stub.exe", "win/setup/setup-stub.exe"); }

std::vector<fs::path> driverPlaces() { return placesOf(programFolder(), "driver.exe", "win/tests/e2e/driver.exe"); }

std::vector<fs::path> tryHelperPlaces() { return placesOf(programFolder(), "solosetup-try.py", ""); }

std::string versionText(const std::vector<fs::path>& stubs) {
    std::string out = std::string("solosetup ") + toolVersion() + "\n";
    // No line break at the end: the caller ends the text.
    fs::path stub;
    try {
        stub = findPiece(stubs, "setup stub", "give build --stub FILE");
    } catch (const CliError& e) {
        return out + "setup stub: " + e.what();
    }
    std::ifstream in(stub, std::ios::binary);
    Sha256 hash;
    uint64_t size = 0;
    char buffer[1 << 16];
    // The last read usually meets the end of the file and fails although it delivered bytes;
    // gcount keeps that remainder in the hash and the size.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        hash.add(reinterpret_cast<const uint8_t*>(buffer), size_t(in.gcount()));
        size += uint64_t(in.gcount());
    }
    if (in.bad()) return out + "setup stub: " + stub.string() + ": cannot be read";
    return out + "setup stub: " + stub.string() + ", " + std::to_string(size) + " bytes, SHA-256 " + hash.hex();
}
