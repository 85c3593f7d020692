// A later installation of a product that is installed already: what the
// uninstall entry tells about the installed copy, the comparison of
// versions, and the removal of what the previous installation made and this
// one did not. The previous installation's log is read with the
// uninstaller's own reader, so both read every log the same way.
#ifndef SOLOSETUP_INSTALL_UPGRADE_H
#define SOLOSETUP_INSTALL_UPGRADE_H

#include <stdint.h>

#include "install/platform.h"

// Compares versions number by number ("2.10" is newer than "2.9"; a missing
// number counts as 0, so "2" and "2.0" are the same): negative when a is
// older than b, 0 when the same, positive when newer. Only the leading
// digits of each dot-separated part count.
int compareVersions(const char* a, const char* b);

// The installed copy's folder: InstallLocation when the entry has one, else
// the folder of the uninstaller that UninstallString names (quoted or not),
// as installations made before the entry held InstallLocation give it.
// False when neither gives a folder that fits.
bool installedFolder(char* out, uint32_t capacity, const char* installLocation, const char* uninstallString);

// The uninstaller's path in UninstallString, without its quotes.
bool uninstallerPath(char* out, uint32_t capacity, const char* uninstallString);

// Whether the log lists folder\relativePath as a file of that installation.
bool logListsFile(const uint8_t* log, uint32_t length, const char* folder, const char* relativePath);

// Whether the log lists the key as made by that installation (KeyCreated).
bool logCreatedKey(const uint8_t* log, uint32_t length, uint32_t hive, const char* subkey);

// After a completed installation whose own log is newLog: removes every
// file, folder, shortcut, group folder, registry value and created key that
// previousLog lists and newLog does not, compared by full path. Folders go
// only when empty, so what the user made there stays. The current folder is
// the new install folder again afterwards.
void removeLeftovers(const InstallPlatform* platform, const uint8_t* previousLog, uint32_t previousLength,
                     const uint8_t* newLog, uint32_t newLength);

#endif
