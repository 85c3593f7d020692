// The installation plan that follows the configuration head: file table,
// program group, shortcuts, registry values, finish text and the finishing
// section, read front to back by one forward cursor. Every read is checked
// against the end of the decoded configuration.
#ifndef SOLOSETUP_PACKAGE_PLAN_H
#define SOLOSETUP_PACKAGE_PLAN_H

#include <stdint.h>

#include "package/chunk.h"
#include "package/codes.h"
#include "package/extension.h"
#include "package/locator.h"
#include "package/status.h"

struct PlanCursor {
    uint8_t* position;  // next byte to read
    uint8_t* end;       // one past the decoded configuration
};

struct FileEntry {
    char* relativePath;     // never empty
    uint32_t dataOffset;    // 0 = empty file; then the two fields below are 0
    uint16_t chunkCount;    // at least 1 for a file with data
    uint32_t dataChecksum;  // Adler-32 of the stored chunk bodies
};

struct ShortcutRecord {
    uint8_t location;  // one of the five letters
    char* targetPath;  // relative to the install folder
};

struct RegistryRecord {
    uint32_t hive;
    uint8_t valueKind;   // bit 7 set: the key's default value, type 256 - valueKind
    uint32_t valueType;  // the registry type after that conversion
    char* subkey;
    char* valueName;       // null for the default value
    uint8_t* valueData;    // 4 bytes for RegistryDword, else a text with its 0x00
    uint32_t valueLength;  // 4 for RegistryDword, else the text's length without 0x00
};

struct FinishingSection {
    uint8_t restartFlag;
    uint8_t runCode;
    char* runCommand;  // null when runCode is RunNothing
};

// The cursor's readers, in the order the sections follow each other. Each
// gives PackageOk with a record, PackageEndOfList when it consumed the list's
// ending value (the cursor then stands on the next section), or
// PackagePlanMalformed when the record runs past the end (the cursor then
// does not move).
int32_t readFileEntry(PlanCursor* cursor, FileEntry* entry);
int32_t readGroupPath(PlanCursor* cursor, char** groupPath);  // empty text = no group
int32_t readShortcut(PlanCursor* cursor, ShortcutRecord* shortcut);
int32_t readRegistryRecord(PlanCursor* cursor, RegistryRecord* record);
int32_t readFinishText(PlanCursor* cursor, char** finishText);
int32_t readFinishing(PlanCursor* cursor, FinishingSection* finishing);

// Progress steps of an installation: chunkCount of each file with data plus
// one per empty file. Reads the file table from `plan` (the plan's start).
int32_t progressTotal(uint8_t* plan, uint8_t* end, uint32_t* total);

// Walks the whole plan once before anything acts on it: every record, the
// finishing section, the extension record after it and, when access is not
// null, every chunk header of every file against the file's end. Gives the
// finishing section's address and the extension (present 0 when there is
// none).
int32_t checkPlan(uint8_t* plan, uint8_t* end, const PackageAccess* access, uint8_t** finishing,
                  PackageExtension* extension);

#endif
