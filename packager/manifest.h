// The setup program's manifest asks for elevation. A per-user setup program
// must start without it, so its manifest gets the execution level
// "asInvoker" instead; the carried uninstaller copies that manifest at
// install time and so starts the same way.
#ifndef SOLOSETUP_PACKAGER_MANIFEST_H
#define SOLOSETUP_PACKAGER_MANIFEST_H

#include <cstdint>
#include <string>
#include <vector>

// Rewrites the manifest's execution level in place, keeping its length (the
// uninstaller template reserves room for exactly that many bytes). Gives
// an error text when the manifest asks for no elevation, or more than once.
std::string runWithoutElevation(std::vector<uint8_t>& manifest);

#endif
