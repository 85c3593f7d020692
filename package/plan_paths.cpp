/*
 * Refuses a plan whose paths could not be used below their folders, or in which two file entries
 * name the same file. checkPlanPaths walks the plan with a cursor of its own and gives each path
 * to checkPlanPath, which cuts it at backslashes and has checkName judge the pieces; the first
 * fault ends the walk. Only when the paths have passed does a second walk over the file table look
 * for duplicates through a hash table. Hashing and comparing both fold through upperLetter, so
 * paths that differ just in ASCII case meet in the same probe chain.
 */
#include "package/plan_paths.h"

#include "package/plan.h"

namespace {

uint8_t upperLetter(uint8_t c) { return c >= 'a' && c <= 'z' ? (uint8_t)(c - 'a' + 'A') : c; }

// Windows takes these as devices in any folder and with any extension.
const char DeviceNames[] =
    "CON\0PRN\0AUX\0NUL\0COM1\0COM2\0COM3\0COM4\0COM5\0COM6\0COM7\0COM8\0COM9\0"
    "LPT1\0LPT2\0LPT3\0LPT4\0LPT5\0LPT6\0LPT7\0LPT8\0LPT9\0";

int isDeviceName(const char* name, uint32_t length) {
    // The stem is what comes before the first dot, trailing spaces dropped.
    uint32_t stem = 0;
    while (stem < length && name[stem] != '.') ++stem;
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    // The listed names have three or four characters, so other stems need no search: "nul .txt" is
    // cut to "nul" and goes on, "console" stops here.
    if (stem != 3 && stem != 4) return 0;
    // The literal's own terminator follows the last name's zero and reads as an empty name, which
    // ends the loop.
    for (const char* device = DeviceNames; *device;) {
        uint32_t i = 0;
        while (device[i] && i < stem && upperLetter((uint8_t)name[i]) == (uint8_t)device[i]) ++i;
        // Both must end together, or the stem "COM" would match the start of "COM1".
        if (i == stem && device[i] == 0) return 1;
        while (*device) ++device;
        ++device;
    }
    return 0;
}

int isForbidden(uint8_t c) {
    if (c < 0x20) return 1;
    for (const char* p = "<>:\"/\\|?*"; *p; ++p)
        if (c == (uint8_t)*p) return 1;
    return 0;
}

int32_t checkName(const char* name, uint32_t length) {
    // Also keeps name[length - 1] below from reading in front of the name.
    if (length == 0) return PathEmptyName;
    // Comes before the trailing-dot rule, which would otherwise claim "." and ".." as well.
    if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))) return PathLeavesFolder;
    for (uint32_t i = 0; i < length; ++i)
        if (isForbidden((uint8_t)name[i])) return PathForbiddenCharacter;
    if (name[length - 1] == '.' || name[length - 1] == ' ') return PathTrailingDotOrSpace;
    if (isDeviceName(name, length)) return PathDeviceName;
    return PathSound;
}

uint32_t foldedHash(const char* path) {
    uint32_t h = 2166136261u;
    for (const uint8_t* p = (const uint8_t*)path; *p; ++p) h = (h ^ upperLetter(*p)) * 16777619u;
    return h;
}

int32_t fail(PlanPathFault* fault, uint8_t item, int32_t problem, uint32_t index, const char* path) {
    if (fault) {
        fault->item = item;
        fault->problem = problem;
        fault->index = index;
        fault->firstIndex = 0;
        fault->path = path;
    }
    return PackagePathUnsafe;
}

// Every file's path goes into an open-addressing table of twice the file
// count or more, so that a plan of many files costs no quadratic compare.
int32_t checkFilesOnce(uint8_t* plan, uint8_t* end, uint32_t count, const PackageAccess* access, PlanPathFault* fault) {
    if (count < 2) return PackageOk;
    // A slot holds a path's address, and the index of its entry beside it.
    struct Slot {
        const char* path;
        uint32_t index;
    };
    // Doubling from 4 keeps the count a power of two, which the masks below rely on; 5 files get
    // 16 slots. At most half the slots fill, so a probe for a new path meets an empty one and
    // ends.
    uint32_t slots = 4;
    while (slots < 2 * count) {
        // Keeps the byte size of the doubled table within 32 bits.
        if (slots > 0x7FFFFFFFu / sizeof(Slot)) return PackageNoMemory;
        slots *= 2;
    }
    Slot* table = (Slot*)access->allocateZeroed(access->context, slots * (uint32_t)sizeof(Slot));
    if (!table) return PackageNoMemory;
    PlanCursor cursor = {plan, end};
    FileEntry entry;
    int32_t status = PackageOk;
    for (uint32_t index = 0; status == PackageOk && readFileEntry(&cursor, &entry) == PackageOk; ++index) {
        uint32_t slot = foldedHash(entry.relativePath) & (slots - 1);
        for (; table[slot].path; slot = (slot + 1) & (slots - 1)) {
            if (!planPathsEqual(table[slot].path, entry.relativePath)) continue;
            if (fault) {
                fault->item = PathOfFile;
                fault->problem = PathSound;
                fault->index = index;
                fault->firstIndex = table[slot].index;
                fault->path = entry.relativePath;
            }
            status = PackageFileTwice;
            break;
        }
        // After a duplicate this overwrites the earlier entry, which no longer matters: status
        // ends the walk, and the fault already holds the earlier index.
        table[slot].path = entry.relativePath;
        table[slot].index = index;
    }
    access->release(access->context, table);
    return status;
}

}  // namespace

int32_t checkPlanPath(const char* path, uint32_t* nameStart, uint32_t* nameLength) {
    if (nameStart) *nameStart = 0;
    if (nameLength) *nameLength = 0;
    if (path[0] == 0) return PathEmpty;
    if (path[0] == '\\' || path[0] == '/') return PathRooted;
    // path[0] is known not to be zero here, so path[1] is at worst the terminator.
    if (path[1] == ':') return PathDriveQualified;
    uint32_t start = 0;
    // The terminator closes a name just as a backslash does, so the last name is checked too. In
    // "bin\..\x" the name "bin" passes, start becomes 4, and ".." is reported with start 4 and
    // length 2.
    for (uint32_t i = 0;; ++i) {
        if (path[i] != '\\' && path[i] != 0) continue;
        int32_t problem = checkName(path + start, i - start);
        if (problem != PathSound) {
            if (nameStart) *nameStart = start;
            if (nameLength) *nameLength = i - start;
            return problem;
        }
        if (path[i] == 0) return PathSound;
        start = i + 1;
    }
}

int planPathsEqual(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // When one path is shorter, its terminator differs from the other's byte, so neither is
        // read past its end.
        if (upperLetter((uint8_t)*a) != upperLetter((uint8_t)*b)) return 0;
        if (*a == 0) return 1;
    }
}

int32_t checkPlanPaths(const SetupConfig* setup, const PackageAccess* access, PlanPathFault* fault) {
    int32_t problem;
    if (setup->relativeFolder[0] != 0 && (problem = checkPlanPath(setup->relativeFolder, 0, 0)) != PathSound)
        return fail(fault, PathOfInstallFolder, problem, 0, setup->relativeFolder);

    // A local cursor leaves recordCursor at the plan's start, where checkFilesOnce begins again.
    PlanCursor cursor = {setup->recordCursor, setup->configEnd};
    FileEntry entry;
    uint32_t count = 0;
    int32_t status;
    while ((status = readFileEntry(&cursor, &entry)) == PackageOk) {
        if ((problem = checkPlanPath(entry.relativePath, 0, 0)) != PathSound)
            return fail(fault, PathOfFile, problem, count, entry.relativePath);
        ++count;
    }
    if (status != PackageEndOfList) return status;

    char* group;
    if ((status = readGroupPath(&cursor, &group)) != PackageOk) return status;
    if (group[0] != 0 && (problem = checkPlanPath(group, 0, 0)) != PathSound)
        return fail(fault, PathOfGroup, problem, 0, group);
    ShortcutRecord shortcut;
    for (uint32_t index = 0; (status = readShortcut(&cursor, &shortcut)) == PackageOk; ++index) {
        // An empty target is a fault here, unlike an empty group or install folder.
        if ((problem = checkPlanPath(shortcut.targetPath, 0, 0)) != PathSound)
            return fail(fault, PathOfShortcut, problem, index, shortcut.targetPath);
    }
    if (status != PackageEndOfList) return status;
    return checkFilesOnce(setup->recordCursor, setup->configEnd, count, access, fault);
}
