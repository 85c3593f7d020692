// The marks in the uninstall log's registry records: written by the
// installer, read by the uninstaller, so both take them from here.
#ifndef SOLOSETUP_INSTALL_LOG_MARKS_H
#define SOLOSETUP_INSTALL_LOG_MARKS_H

#include <stdint.h>

enum : uint8_t {
    KeyCreated = 'C',         // the installer made the key, so it goes too
    KeyOpened = 'O',          // the key was there before (any other non-zero flag reads the same way)
    DefaultValueMark = 0xFF,  // stands for a key's unnamed value
};

// The log's extension, after the registry records' final 0x00 and up to
// the log's end: version, length of the fields, then fields of an id, a
// 16-bit length and their bytes (docs/format.md).
enum : uint8_t {
    LogExtensionVersion = 1,
    LogFieldUninstallKey = 1,  // text: the uninstall key below its hive
    LogFieldSettings = 2,      // one byte of LogSetting bits
};

// How the installation reached the system, so that its removal reaches the
// same places.
enum : uint8_t {
    LogSettingRegistry64 = 1,   // keys were written in the 64-bit registry view
    LogSettingNativeFiles = 2,  // files were written without the file system's redirection
    LogSettingPerUser = 4,      // the entry is under HKCU; no administrator rights to count on
};

#endif
