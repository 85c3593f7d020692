/*
 * Answers questions about an installed copy and cleans up after an upgrade. Both logs are replayed
 * through the uninstaller's reader as a series of removal steps. removeLeftovers walks the
 * previous log once and, for files, shortcuts and registry entries, asks a NewLog whether the new
 * installation lists the same thing before removing it. logListsFile and logCreatedKey put the
 * same walker to work on the previous log. Names and paths compare without regard to ASCII case.
 */
#include "install/upgrade.h"

#include "install/text.h"
#include "package/codes.h"
#include "uninstaller/log_reader.h"

namespace {

// Bytes outside a to z pass unchanged, so accented letters must match exactly.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameText(const char* a, const char* b) {
    // The terminator takes part in the comparison, so a text that is a mere prefix of the other
    // differs at its end.
    for (; upper(*a) == upper(*b); ++a, ++b)
        if (*a == 0) return true;
    return false;
}

// A folder without its trailing backslash, compared as paths are.
uint32_t folderLength(const char* folder) {
    uint32_t n = textLength(folder);
    // One backslash at most is dropped, so "C:\App\" and "C:\App" both count 6 characters.
    return n > 0 && folder[n - 1] == '\\' ? n - 1 : n;
}

bool sameFolder(const char* a, const char* b) {
    uint32_t n = folderLength(a);
    if (n != folderLength(b)) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// folder\relative against folder\relative, as full paths.
bool sameFullPath(const char* folderA, const char* a, const char* folderB, const char* b) {
    // Walk both as one text each: the folder, one backslash, the entry.
    uint32_t la = folderLength(folderA), lb = folderLength(folderB);
    // The split between folder and entry may differ: "C:\A" with "b\c" equals "C:\A\b" with "c".
    // Index la yields the joining backslash, and la + 1 is the entry's first character.
    uint32_t ia = 0, ib = 0;
    for (;;) {
        char ca = ia < la ? folderA[ia] : ia == la ? '\\' : a[ia - la - 1];
        char cb = ib < lb ? folderB[ib] : ib == lb ? '\\' : b[ib - lb - 1];
        if (upper(ca) != upper(cb)) return false;
        if (ca == 0) return true;
        ++ia;
        ++ib;
    }
}

// The new installation's log, walked once per question: logs are short
// and an upgrade runs once. Files, the long list, are looked for from just
// after the last one found first, since both logs list them in the order of
// their plans and most stay.
struct NewLog {
    const uint8_t* log;
    uint32_t length;
    RemovalCursor resume;
    // Must be set to false before the first hasFile, as resume holds no position until a file has
    // been found.
    bool resumable;

    // Whether the new log lists oldFolder\entry; the walk ends with the files.
    bool scanFiles(RemovalCursor& c, const char* oldFolder, const char* entry) {
        Removal n;
        while (nextRemoval(c, true, n)) {
            if (n.kind == DeleteUninstaller) return false;
            if (n.kind == DeleteInstalledFile && sameFullPath(c.installFolder, n.path, oldFolder, entry)) {
                resume = c;
                resumable = true;
                return true;
            }
        }
        return false;
    }
    bool hasFile(const char* oldFolder, const char* entry) {
        if (resumable) {
            // Works on a copy, so a miss leaves resume in place. With A, B, C in the old log and
            // A, C in the new, B is missed and C is still found from just after A.
            RemovalCursor c = resume;
            if (scanFiles(c, oldFolder, entry)) return true;
        }
        // The file may stand before the resume point, so a miss there proves nothing until the log
        // has been walked from its start.
        RemovalCursor c;
        return startRemovals(c, log, length) == LogReadable && scanFiles(c, oldFolder, entry);
    }

    // Nothing is carried out here, so the reader is told that each step succeeded. The match gets
    // the cursor as well, for what the reader keeps there and not in the removal.
    template <typename Match>
    bool any(Match match) const {
        RemovalCursor c;
        if (startRemovals(c, log, length) != LogReadable) return false;
        Removal r;
        while (nextRemoval(c, true, r))
            if (match(c, r)) return true;
        return false;
    }
    const char* folder() const {
        RemovalCursor c;
        return startRemovals(c, log, length) == LogReadable ? c.installFolder : "";
    }
};

bool sameRegistryValue(const Removal& a, const Removal& b) {
    if (a.hive != b.hive || !sameText(a.path, b.path)) return false;
    // A null name is the key's default value and equals only another null, not an empty name.
    if (!a.valueName || !b.valueName) return a.valueName == b.valueName;
    return sameText(a.valueName, b.valueName);
}

}  // namespace

int compareVersions(const char* a, const char* b) {
    // Goes on until both texts end; the one that ends first gives 0 for its remaining parts.
    // "2.10" against "2.9" ties at 2, then 10 against 9 returns 1.
    while (*a != 0 || *b != 0) {
        uint32_t x = 0, y = 0;
        for (; *a >= '0' && *a <= '9'; ++a) x = x * 10 + static_cast<uint32_t>(*a - '0');
        for (; *b >= '0' && *b <= '9'; ++b) y = y * 10 + static_cast<uint32_t>(*b - '0');
        if (x != y) return x < y ? -1 : 1;
        // Skips whatever follows the digits, up to and including the dot, so "2b.1" reads as 2,
        // then 1.
        while (*a != 0 && *a++ != '.') {}
        while (*b != 0 && *b++ != '.') {}
    }
    return 0;
}

bool uninstallerPath(char* out, uint32_t capacity, const char* uninstallString) {
    if (uninstallString[0] == '"') ++uninstallString;
    if (!textCopyWhole(out, capacity, uninstallString)) return false;
    uint32_t n = textLength(out);
    if (n > 0 && out[n - 1] == '"') out[n - 1] = 0;
    return out[0] != 0;
}

bool installedFolder(char* out, uint32_t capacity, const char* installLocation, const char* uninstallString) {
    // A location that is present but does not fit gives false; the uninstall string is not tried
    // then.
    if (installLocation && installLocation[0] != 0) return textCopyWhole(out, capacity, installLocation);
    if (!uninstallString || !uninstallerPath(out, capacity, uninstallString)) return false;
    // The uninstaller lies at the top of the install folder.
    if (!endsWithNoCase(out, UninstallerFileName)) return false;
    // The ending was checked above, so this cannot go below zero. "C:\App\Uninstall.exe" leaves n
    // = 7, and cutting at index 6 gives "C:\App"; "C:\Uninstall.exe" leaves n = 3 and is cut at 3.
    uint32_t n = textLength(out) - (sizeof UninstallerFileName - 1);
    // Refuses a bare file name and a longer name that merely ends the same way.
    if (n == 0 || out[n - 1] != '\\') return false;
    // "C:\" keeps its backslash; any other folder loses it.
    out[n == 3 && out[1] == ':' ? n : n - 1] = 0;
    return true;
}

bool logListsFile(const uint8_t* log, uint32_t length, const char* folder, const char* relativePath) {
    NewLog previous;
    previous.log = log;
    previous.length = length;
    previous.resumable = false;
    return previous.hasFile(folder, relativePath);
}

bool logCreatedKey(const uint8_t* log, uint32_t length, uint32_t hive, const char* subkey) {
    NewLog previous;
    previous.log = log;
    previous.length = length;
    previous.resumable = false;
    // An unreadable log gives false, as if the key had not been made by that installation.
    return previous.any([&](RemovalCursor&, const Removal& r) {
        return r.kind == RemoveRegistryEntry && r.flag == KeyCreated && r.hive == hive && sameText(r.path, subkey);
    });
}

void removeLeftovers(const InstallPlatform* p, const uint8_t* previousLog, uint32_t previousLength,
                     const uint8_t* newLog, uint32_t newLength) {
    void* context = p->context;
    NewLog now;
    now.log = newLog;
    now.length = newLength;
    now.resumable = false;
    const char* newFolder = now.folder();
    if (newFolder[0] == 0) return;  // nothing to compare with: remove nothing

    RemovalCursor old;
    if (startRemovals(old, previousLog, previousLength) != LogReadable) return;
    const char* oldFolder = old.installFolder;
    bool sameInstallFolder = sameFolder(oldFolder, newFolder);
    Removal r;
    bool ok = true;
    // ok carries the outcome of the step just done back to the reader. It is reset each time, so
    // failed file and registry deletions are not reported; entering a folder and removing a group
    // folder are.
    while (nextRemoval(old, ok, r)) {
        ok = true;
        switch (r.kind) {
        // File entries are relative, so deleting them depends on the old folder being current.
        case EnterInstallFolder: ok = p->enterFolder(context, r.path); break;
        case DeleteInstalledFile:
            if (!now.hasFile(oldFolder, r.path)) p->deleteFile(context, r.path);
            break;
        case RemoveInstalledFolder:
            p->removeFolder(context, r.path);  // only an empty one goes
            break;
        case DeleteUninstaller:
            // In the same folder this path now holds the new uninstaller, which was written before
            // this runs.
            if (!sameInstallFolder) p->deleteFile(context, r.path);
            break;
        case RemoveInstallFolder:
            // The old folder cannot go while it is the current one.
            p->enterFolder(context, newFolder);
            if (!sameInstallFolder) p->removeFolder(context, r.path);
            break;
        case DeleteShortcut:
            if (!now.any([&](RemovalCursor&, const Removal& n) {
                    return n.kind == DeleteShortcut && sameText(n.path, r.path);
                }))
                p->deleteFile(context, r.path);
            break;
        case EnterProgramsFolder: {
            // A group the new installation has too stays as it is.
            bool kept = now.any([&](RemovalCursor& c, const Removal&) {
                return c.groupPath && old.groupPath && sameText(c.groupPath, old.groupPath);
            });
            char programs[RemovalPathSize];
            ok = !kept && p->shellFolder(context, FolderPrograms, programs, sizeof programs) &&
                 p->enterFolder(context, programs);
            break;
        }
        case RemoveGroupFolder: ok = p->removeFolder(context, r.path); break;
        case RemoveRegistryEntry: {
            if (now.any([&](RemovalCursor&, const Removal& n) {
                    return n.kind == RemoveRegistryEntry && sameRegistryValue(n, r);
                }))
                break;
            // The key outlives its value when the previous installation did not create it, or when
            // the new log still names it. If the old log lists values A and B under a created key
            // and the new one lists A, B goes and the key stays.
            bool keyStays = r.flag != KeyCreated || now.any([&](RemovalCursor&, const Removal& n) {
                return n.kind == RemoveRegistryEntry && n.hive == r.hive && sameText(n.path, r.path);
            });
            p->removeRegistryEntry(context, r.hive, r.path, true, r.valueName, !keyStays);
            break;
        }
        case DeleteUninstallKey:
            // With an unchanged key name the new entry is already registered there, so removing it
            // would take away the new installation's own entry. A key under a former name goes.
            if (!now.any([&](RemovalCursor&, const Removal& n) {
                    return n.kind == DeleteUninstallKey && n.hive == r.hive && sameText(n.path, r.path);
                }))
                p->removeRegistryEntry(context, r.hive, r.path, false, 0, true);
            break;
        }
    }
    // The walk may end in the Programs folder or elsewhere, so the new folder is made current
    // again.
    p->enterFolder(context, newFolder);
}
