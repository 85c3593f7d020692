#include "uninstaller/log_reader.h"

#include "install/text.h"

namespace {

enum Phase : uint8_t {
    PhaseEnter,
    PhaseEntered,
    PhaseFiles,
    PhaseHelpPartner,
    PhaseEntryFolders,
    PhaseUninstaller,
    PhaseInstallFolder,
    PhaseShortcuts,
    PhaseEnterPrograms,
    PhaseGroupFirst,
    PhaseGroupChain,
    PhaseRegistry,
    PhaseUninstallKey,
    PhaseDone,
};

// The next zero-terminated text of the log, or null when the log ends before
// its terminator; from then on nothing more is read.
const char* takeText(RemovalCursor& c) {
    for (const uint8_t* p = c.at; p < c.end; ++p) {
        if (*p == 0) {
            const char* text = reinterpret_cast<const char*>(c.at);
            c.at = p + 1;
            return text;
        }
    }
    c.damaged = true;
    c.at = c.end;
    return nullptr;
}

// Copies the first `length` characters of `text` into the cursor's buffer;
// false when they do not fit, and then the step is passed over: no ANSI call
// could act on such a path anyway.
bool copyText(RemovalCursor& c, const char* text, uint32_t length) {
    if (length >= RemovalPathSize) return false;
    for (uint32_t i = 0; i < length; ++i) c.text[i] = text[i];
    c.text[length] = 0;
    return true;
}

char lowerLetter(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool endsWithHelpExtension(const char* text, uint32_t length) {
    if (length < 4) return false;
    const char* tail = text + length - 4;
    return tail[0] == '.' && lowerLetter(tail[1]) == 'h' && lowerLetter(tail[2]) == 'l' && lowerLetter(tail[3]) == 'p';
}

// Position of the last backslash before `limit`, or -1.
int32_t lastBackslash(const char* text, uint32_t limit) {
    for (int32_t i = static_cast<int32_t>(limit) - 1; i >= 0; --i) {
        if (text[i] == '\\') return i;
    }
    return -1;
}

// Reads one registry record. False at the records' end marker or when the log
// runs out; a record naming no predefined key is passed over.
bool takeRegistryRecord(RemovalCursor& c, Removal& r) {
    for (;;) {
        if (c.at >= c.end) {
            c.damaged = true;
            return false;
        }
        uint8_t flag = *c.at;
        if (flag == 0) {
            if (c.end - c.at > 1) c.extension = c.at + 1;
            c.at = c.end;
            return false;
        }
        if (c.end - c.at < 5) {
            c.damaged = true;
            c.at = c.end;
            return false;
        }
        uint32_t hive = static_cast<uint32_t>(c.at[1]) | static_cast<uint32_t>(c.at[2]) << 8 |
                        static_cast<uint32_t>(c.at[3]) << 16 | static_cast<uint32_t>(c.at[4]) << 24;
        c.at += 5;
        const char* subkey = takeText(c);
        if (!subkey || c.at >= c.end) {
            c.damaged = true;
            c.at = c.end;
            return false;
        }
        const char* name = nullptr;
        if (*c.at == DefaultValueMark) {
            ++c.at;
        } else {
            name = takeText(c);
            if (!name) return false;
            if (!*name) name = nullptr;
        }
        if (hive < HiveClassesRoot || hive > HiveDynData) {
            c.damaged = true;
            continue;
        }
        r.flag = flag;
        r.hive = hive;
        r.path = subkey;
        r.valueName = name;
        return true;
    }
}

uint32_t little(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The uninstall key the log's extension names, or null when it names none;
// its settings go into the cursor.
// What follows the records' end without this version (alignment zeros or the
// manifest, for a reader handed more than the log, or a later version's
// extension) is no extension of this one; one of this version that is not
// whole marks the log damaged.
const char* extensionKey(RemovalCursor& c) {
    const uint8_t* p = c.extension;
    if (!p || p[0] != LogExtensionVersion) return nullptr;
    uint32_t left = static_cast<uint32_t>(c.end - p);
    if (left < 5 || little(p + 1, 4) != left - 5) {
        c.damaged = true;
        return nullptr;
    }
    const char* key = nullptr;
    for (p += 5, left -= 5; left != 0;) {
        uint32_t size = left >= 3 ? little(p + 1, 2) : 0;
        if (left < 3 || size > left - 3) {
            c.damaged = true;
            return nullptr;
        }
        const uint8_t* data = p + 3;
        if (p[0] == LogFieldUninstallKey) {
            if (size < 2 || data[size - 1] != 0 || textLength(reinterpret_cast<const char*>(data)) != size - 1) {
                c.damaged = true;
                return nullptr;
            }
            key = reinterpret_cast<const char*>(data);
        }
        if (p[0] == LogFieldSettings && size == 1) c.settings = data[0];
        p += 3 + size;
        left -= 3 + size;
    }
    return key;
}

}  // namespace

LogHeadStatus startRemovals(RemovalCursor& c, const uint8_t* log, uint32_t size) {
    c = RemovalCursor{};
    c.at = log;
    c.end = log ? log + size : log;
    c.phase = PhaseDone;
    c.productName = takeText(c);
    c.installFolder = c.productName ? takeText(c) : nullptr;
    if (!c.installFolder) return LogMissing;
    if (textLength(c.productName) > MaxProductNameLength) return LogNameTooLong;
    c.phase = PhaseEnter;
    // The settings lie after the last record, yet the first removal already
    // depends on them: a walk of a copy to the end finds them.
    RemovalCursor ahead = c;
    Removal r;
    while (nextRemoval(ahead, true, r)) {}
    c.settings = ahead.settings;
    return LogReadable;
}

bool nextRemoval(RemovalCursor& c, bool lastSucceeded, Removal& r) {
    r = Removal{};
    for (;;) {
        switch (c.phase) {
        case PhaseEnter:
            c.phase = PhaseEntered;
            // A folder longer than the ANSI calls take cannot be entered;
            // the files below it are then left, as for any other folder
            // that cannot be entered.
            if (textLength(c.installFolder) >= RemovalPathSize) {
                lastSucceeded = false;
                break;
            }
            r.kind = EnterInstallFolder;
            r.path = c.installFolder;
            return true;

        case PhaseEntered:
            // The entries are relative to the install folder: against any
            // other current folder they would name someone else's files.
            c.filesLeft = !lastSucceeded;
            c.phase = PhaseFiles;
            break;

        case PhaseFiles: {
            const char* entry = takeText(c);
            if (!entry || !*entry) {
                c.phase = PhaseUninstaller;
                break;
            }
            if (c.filesLeft) break;
            c.entry = entry;
            c.entryCut = textLength(entry);
            // An entry too long for the ANSI calls names no file they could
            // reach; only the folders on its path that fit are tried.
            if (c.entryCut >= RemovalPathSize) {
                c.phase = PhaseEntryFolders;
                break;
            }
            c.phase = PhaseHelpPartner;
            r.kind = DeleteInstalledFile;
            r.path = entry;
            return true;
        }

        case PhaseHelpPartner:
            // Help files leave an index of the same name behind, "*.gid".
            c.phase = PhaseEntryFolders;
            if (endsWithHelpExtension(c.entry, c.entryCut) && copyText(c, c.entry, c.entryCut)) {
                for (uint32_t i = 0; i < c.entryCut; ++i) c.text[i] = lowerLetter(c.text[i]);
                c.text[c.entryCut - 3] = 'g';
                c.text[c.entryCut - 2] = 'i';
                c.text[c.entryCut - 1] = 'd';
                r.kind = DeleteInstalledFile;
                r.path = c.text;
                return true;
            }
            break;

        case PhaseEntryFolders: {
            // The folders on the entry's path, deepest first; one that still
            // holds something simply stays.
            int32_t cut = lastBackslash(c.entry, c.entryCut);
            if (cut < 0) {
                c.phase = PhaseFiles;
                break;
            }
            c.entryCut = static_cast<uint32_t>(cut);
            if (copyText(c, c.entry, c.entryCut)) {
                r.kind = RemoveInstalledFolder;
                r.path = c.text;
                return true;
            }
            break;
        }

        case PhaseUninstaller:
            c.phase = PhaseInstallFolder;
            if (!c.filesLeft) {
                r.kind = DeleteUninstaller;
                r.path = UninstallerFileName;
                return true;
            }
            break;

        case PhaseInstallFolder:
            c.groupPath = takeText(c);
            c.phase = PhaseShortcuts;
            if (textLength(c.installFolder) >= RemovalPathSize) break;
            r.kind = RemoveInstallFolder;
            r.path = c.installFolder;
            return true;

        case PhaseShortcuts: {
            const char* link = takeText(c);
            if (!link || !*link) {
                c.phase = PhaseEnterPrograms;
                break;
            }
            if (textLength(link) >= RemovalPathSize) break;
            r.kind = DeleteShortcut;
            r.path = link;
            return true;
        }

        case PhaseEnterPrograms:
            c.phase = PhaseRegistry;
            if (c.groupPath && *c.groupPath && copyText(c, c.groupPath, textLength(c.groupPath))) {
                c.phase = PhaseGroupFirst;
                r.kind = EnterProgramsFolder;
                return true;
            }
            break;

        case PhaseGroupFirst:
            c.phase = lastSucceeded ? PhaseGroupChain : PhaseRegistry;
            if (lastSucceeded) {
                r.kind = RemoveGroupFolder;
                r.path = c.text;
                return true;
            }
            break;

        case PhaseGroupChain: {
            // Up the group's own folders while they come out empty; the
            // first parent that holds other entries ends the climb.
            int32_t cut = lastBackslash(c.text, textLength(c.text));
            if (!lastSucceeded || cut < 0) {
                c.phase = PhaseRegistry;
                break;
            }
            c.text[cut] = 0;
            r.kind = RemoveGroupFolder;
            r.path = c.text;
            return true;
        }

        case PhaseRegistry:
            if (takeRegistryRecord(c, r)) {
                r.kind = RemoveRegistryEntry;
                return true;
            }
            c.phase = PhaseUninstallKey;
            break;

        case PhaseUninstallKey: {
            c.phase = PhaseDone;
            const char* key = extensionKey(c);
            r.hive = c.settings & LogSettingPerUser ? HiveCurrentUser : HiveLocalMachine;
            if (key) {
                if (!copyText(c, key, textLength(key))) break;
                r.kind = DeleteUninstallKey;
                r.path = c.text;
                return true;
            }
            const uint32_t prefixLength = sizeof(UninstallKeyPrefix) - 1;
            uint32_t nameLength = textLength(c.productName);
            if (prefixLength + nameLength >= RemovalPathSize) break;
            copyText(c, UninstallKeyPrefix, prefixLength);
            for (uint32_t i = 0; i <= nameLength; ++i) c.text[prefixLength + i] = c.productName[i];
            r.kind = DeleteUninstallKey;
            r.path = c.text;
            return true;
        }

        default: r.kind = RemovalsDone; return false;
        }
    }
}
