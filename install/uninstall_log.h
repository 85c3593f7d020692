// The uninstall log, appended in memory behind the uninstaller's template
// while the installation works, each item right after the thing it records
// has been made; "Uninstall.exe" is written from it in one piece at the end,
// so that a write that fails can be asked about and done again whole. Its order: product name, install folder, the
// installed files' paths and an empty text, the program group, the shortcut paths and an empty text, registry records
// (flag, hive, subkey, then 0xFF for a default value or the value's name) and a zero byte where the next flag would be.
#ifndef SOLOSETUP_INSTALL_UNINSTALL_LOG_H
#define SOLOSETUP_INSTALL_UNINSTALL_LOG_H

#include "install/byte_store.h"
#include "install/log_marks.h"

// Which list the log is in; an installation that ends early closes the lists
// still open so that the uninstaller can read what was made.
enum LogPhase : uint8_t {
    LogFiles,      // after the install folder: file paths follow
    LogShortcuts,  // after the group: shortcut paths follow
    LogRegistry,   // after the shortcuts' end: registry records follow
    LogEnded,      // the final zero byte is written
};

struct UninstallLog {
    ByteStore image;          // the template's T bytes, then the log
    uint32_t templateLength;  // T: the log starts at this offset
    uint32_t length;          // bytes of log written so far
    LogPhase phase;
    bool sealed;  // "Uninstall.exe" is written: nothing more goes in
};

// Starts the image with the template and the log's first two items.
void startLog(UninstallLog* log, const PackageAccess* memory, const uint8_t* templateBytes, uint32_t templateLength,
              const char* productName, const char* installFolder);

// The log's bytes (length of them); null when there is no log.
inline const uint8_t* logData(const UninstallLog* log) {
    return log->image.bytes ? log->image.bytes + log->templateLength : 0;
}

void logFile(UninstallLog* log, const char* relativePath);
void logGroup(UninstallLog* log, const char* groupPath);  // ends the files
void logShortcut(UninstallLog* log, const char* linkPath);
void logShortcutsEnd(UninstallLog* log);
void logRegistryKey(UninstallLog* log, uint8_t flag, uint32_t hive, const char* subkey);
void logRegistryValue(UninstallLog* log, const char* valueName);  // null: default value
// The uninstall key record (below hive) and the final zero byte.
void logUninstallKey(UninstallLog* log, uint32_t hive, const char* uninstallKey);

// The log's extension, after the final zero byte: the uninstall key, for a
// key that is not the one the product name forms (null: none), and the
// LogSetting bits (0: none). Nothing at all when both are absent.
void logExtension(UninstallLog* log, const char* uninstallKey, uint8_t settings);

// Writes the end markers of every list still open, so that what the log holds
// reads as a whole log (an installation that ended early).
void closeLog(UninstallLog* log);

#endif
