// Where an installation goes on the system it runs on: decided once, from the
// package's options and whether Windows is 64-bit, before anything is read
// or written. A 32-bit setup program sees the 32-bit registry view and the
// redirected system folder unless it asks for the 64-bit ones; a per-user
// installation keeps its entry under the user's own hive.
#ifndef SOLOSETUP_INSTALL_TARGET_H
#define SOLOSETUP_INSTALL_TARGET_H

#include <stdint.h>

struct InstallTarget {
    bool refused;      // a 64-bit product on 32-bit Windows
    bool registry64;   // keys opened in the registry's 64-bit view
    bool nativeFiles;  // file operations with the file system's redirection off
    bool perUser;      // no elevation; the entry goes under HKCU
};

// The hive of the uninstall entry.
uint32_t entryHive(const InstallTarget& target);

// options: the package's OptionArchitectureX64 and OptionPerUser bits.
InstallTarget installTargetFor(uint8_t options, bool windows64);

// The byte the uninstall log's extension records for the uninstaller (its
// LogSetting bits), 0 for an x86 per-machine installation.
uint8_t logSettingsFor(const InstallTarget& target);

#endif
