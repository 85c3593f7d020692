/*
 * Replaces the single elevation request in the manifest's bytes with the asInvoker level; a
 * manifest with no such request, or with several, is refused and left unchanged.
 */
#include "packager/manifest.h"

#include <algorithm>
#include <cstring>

namespace {

const char Elevated[] = "level=\"requireAdministrator\"";
const char AsInvoker[] = "level=\"asInvoker\"";

}  // namespace

std::string runWithoutElevation(std::vector<uint8_t>& manifest) {
    // Without the terminating zero. The old text has 28 bytes and the new one 17, so 11 spaces
    // remain behind it.
    const size_t length = sizeof Elevated - 1;
    auto found = std::search(manifest.begin(), manifest.end(), Elevated, Elevated + length);
    if (found == manifest.end()) return "its manifest does not ask for elevation, so it cannot be made per-user";
    if (std::search(found + 1, manifest.end(), Elevated, Elevated + length) != manifest.end())
        return "its manifest asks for elevation more than once";
    // Spaces between attributes are plain XML whitespace: the manifest keeps
    // its length and stays well-formed.
    std::fill(found, found + length, static_cast<uint8_t>(' '));
    std::memcpy(&*found, AsInvoker, sizeof AsInvoker - 1);
    return "";
}
