// The setup program's manifest asks for elevation. A per-user setup program
// must start without it, so its manifest gets the execution level
// "asInvoker" instead; the carried uninstaller copies that manifest at
// install time and so starts the same way.
#ifndef SOLOSETUP_PACKAGER_MANIFEST_H
#define SOLOSETUP_PACKAGER_MANIFEST_H

#include <cstdint>
#include <string>
#include <vector>

// Rewrites the stub's manifest resource in place, keeping its length (the
// uninstaller template reserves room for exactly that many bytes). Gives
// an error text when the stub holds no such manifest, or more than one.
std::string runWithoutElevation(std::vector<uint8_t>& stub);

#endif
