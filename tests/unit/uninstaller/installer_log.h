// Logs written by the installer's own log writer, for the reader to read
// back: the two sides must agree on every byte.
#ifndef SOLOSETUP_TESTS_UNINSTALLER_INSTALLER_LOG_H
#define SOLOSETUP_TESTS_UNINSTALLER_INSTALLER_LOG_H

#include <stdint.h>
#include <vector>

// How far the installation got before it ended; the writer closes what is
// still open, as an installation that ends early does.
enum InstallerLogEnd {
    EndedAfterFiles,
    EndedAfterShortcut,
    EndedAfterRegistryRecord,
    Completed,
};

std::vector<uint8_t> installerLog(InstallerLogEnd end);

#endif
