// Reads the uninstall log that the installer appended to "Uninstall.exe" and
// hands out, one at a time and in the order they must happen, the removals
// that undo the installation. No Windows calls here: the program carries each
// removal out and says whether it worked, since a few of them decide what
// comes next (a folder that cannot be entered, a group folder that stays).
//
// The log is read strictly within the bytes it is given; whatever a short or
// damaged log no longer holds is never guessed at.
#ifndef SOLOSETUP_UNINSTALLER_LOG_READER_H
#define SOLOSETUP_UNINSTALLER_LOG_READER_H

#include <stdint.h>

#include "install/log_marks.h"
#include "package/codes.h"

// Every text the uninstaller formats with the product's name (its caption,
// question, completion and the uninstall key path) fits in 256 bytes up to
// this length of name.
// Room for a path built from a log entry: the ANSI interfaces take no longer.
const uint32_t RemovalPathSize = 260;

enum LogHeadStatus : uint8_t {
    LogReadable,
    LogMissing,      // no log, or it ends inside the name or the folder
    LogNameTooLong,  // productName longer than MaxProductNameLength
};

enum RemovalKind : uint8_t {
    RemovalsDone,
    EnterInstallFolder,     // make `path` (installFolder) the current folder
    DeleteInstalledFile,    // `path` relative to the install folder
    RemoveInstalledFolder,  // `path` relative to the install folder
    DeleteUninstaller,      // "Uninstall.exe" in the install folder
    RemoveInstallFolder,    // leave for the temporary folder, remove `path`
    DeleteShortcut,         // `path` absolute
    EnterProgramsFolder,    // make the user's Programs folder current
    RemoveGroupFolder,      // `path` relative to the Programs folder
    RemoveRegistryEntry,    // `flag`, `hive`, `path` (subkey), `valueName`
    DeleteUninstallKey,     // `path` under `hive`
};

struct Removal {
    uint8_t kind;
    uint8_t flag;
    uint32_t hive;
    const char* path;
    const char* valueName;  // null for the key's unnamed value
};

struct RemovalCursor {
    const uint8_t* at;   // next unread log byte
    const uint8_t* end;  // one past the last byte that may be read
    const char* productName;
    const char* installFolder;
    const char* groupPath;     // null until read, or when unreadable
    const uint8_t* extension;  // the log's extension after the records' end, or null
    // The LogSetting bits of the extension, known from the start: the 64-bit
    // registry view and the file system without redirection for every
    // removal, and a per-user installation's own way to remove the
    // uninstaller. 0 for a log without them.
    uint8_t settings;
    const char* entry;  // file entry whose partners and folders follow
    uint32_t entryCut;  // scan position for the entry's next folder
    uint8_t phase;
    bool damaged;    // part of the log could not be read
    bool filesLeft;  // the install folder could not be entered
    char text[RemovalPathSize];
};

// Checks the log's first two items and sets the cursor before the first
// removal. `productName` and `installFolder` point into the log when the
// status is LogReadable.
LogHeadStatus startRemovals(RemovalCursor& cursor, const uint8_t* log, uint32_t size);

// Fills `removal` with the next step and returns false when none is left.
// `lastSucceeded` tells how the previous step went; the first call ignores it.
bool nextRemoval(RemovalCursor& cursor, bool lastSucceeded, Removal& removal);

#endif
