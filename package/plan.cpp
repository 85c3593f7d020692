/*
 * Walks the decoded configuration in its stored order: files, group path, shortcuts, registry
 * records, finish text, finishing section, extension. Each reader takes one item at the cursor and
 * moves it only past a whole one, so a list has to be read up to PackageEndOfList before the next
 * section can start. checkPlan makes that walk over everything, progressTotal over the files
 * alone. Texts and value data in the results point into the configuration itself.
 */
#include "package/plan.h"

#include "package/bounded.h"

namespace {
int isShortcutLocation(uint8_t letter) {
    return letter == ShortcutDesktop || letter == ShortcutStartMenu || letter == ShortcutStartup ||
           letter == ShortcutQuickLaunch || letter == ShortcutPrograms;
}

// The reader's position becomes the cursor's only when the whole record was
// there, so that a malformed record leaves the cursor where it was.
int32_t commit(PlanCursor* cursor, const BoundedReader* r, int32_t status) {
    // An end of list is committed too, which puts the cursor behind the end mark and at the start
    // of the next section.
    if (!r->ok) return PackagePlanMalformed;
    cursor->position = r->p;
    return status;
}
}  // namespace

int32_t readFileEntry(PlanCursor* cursor, FileEntry* entry) {
    BoundedReader r = {cursor->position, cursor->end, 1};
    *entry = FileEntry();
    uint32_t length = 0;
    char* path = boundedText(&r, &length);
    // An empty path, a lone 0x00, ends the list. The ok test is needed because a text cut off by
    // the end also leaves length at 0.
    if (r.ok && length == 0) return commit(cursor, &r, PackageEndOfList);
    entry->relativePath = path;
    entry->dataOffset = boundedWord(&r);
    // Offset 0 means a file without data: no chunk count or checksum is stored, and the next path
    // follows at once. A failed read gives 0 as well, and commit then reports it.
    if (entry->dataOffset != 0) {
        entry->chunkCount = boundedHalf(&r);
        entry->dataChecksum = boundedWord(&r);
        // A file with data has at least one chunk; 0 would install nothing
        // yet pass the checksum of no bytes.
        if (r.ok && entry->chunkCount == 0) return PackagePlanMalformed;
    }
    return commit(cursor, &r, PackageOk);
}

int32_t readGroupPath(PlanCursor* cursor, char** groupPath) {
    BoundedReader r = {cursor->position, cursor->end, 1};
    uint32_t length = 0;
    *groupPath = boundedText(&r, &length);
    // A group that is there carries one more 0x00 after its own.
    if (length != 0) boundedByte(&r);
    if (!r.ok) *groupPath = 0;
    return commit(cursor, &r, PackageOk);
}

int32_t readShortcut(PlanCursor* cursor, ShortcutRecord* shortcut) {
    BoundedReader r = {cursor->position, cursor->end, 1};
    shortcut->location = boundedByte(&r);
    shortcut->targetPath = 0;
    // Any byte that is not a location letter ends the list; it is passed, and no target text
    // belongs to it.
    if (r.ok && !isShortcutLocation(shortcut->location)) return commit(cursor, &r, PackageEndOfList);
    shortcut->targetPath = boundedText(&r, 0);
    return commit(cursor, &r, PackageOk);
}

int32_t readRegistryRecord(PlanCursor* cursor, RegistryRecord* record) {
    BoundedReader r = {cursor->position, cursor->end, 1};
    *record = RegistryRecord();
    record->hive = boundedWord(&r);
    // The end mark is a full 32-bit word outside the hive range, so four bytes are passed here.
    if (r.ok && (record->hive < HiveClassesRoot || record->hive > HiveDynData))
        return commit(cursor, &r, PackageEndOfList);
    record->valueKind = boundedByte(&r);
    int isDefault = (record->valueKind & 0x80) != 0;
    // Bit 7 marks the key's default value: the type is stored negated in one byte and no name
    // follows. 0xFF gives 256 - 255 = 1, a string; 0xFC gives 4, a number. The name then stays
    // null.
    record->valueType = isDefault ? 256u - record->valueKind : record->valueKind;
    record->subkey = boundedText(&r, 0);
    if (!isDefault) record->valueName = boundedText(&r, 0);
    if (record->valueType == RegistryDword) {
        // A number's bytes may be 0x00 themselves, so they are taken by count and not up to a
        // terminator. For texts the length leaves the terminator out.
        record->valueData = boundedSpan(&r, 4);
        record->valueLength = 4;
    } else {
        record->valueData = (uint8_t*)boundedText(&r, &record->valueLength);
    }
    return commit(cursor, &r, PackageOk);
}

int32_t readFinishText(PlanCursor* cursor, char** finishText) {
    BoundedReader r = {cursor->position, cursor->end, 1};
    *finishText = boundedText(&r, 0);
    return commit(cursor, &r, PackageOk);
}

int32_t readFinishing(PlanCursor* cursor, FinishingSection* finishing) {
    BoundedReader r = {cursor->position, cursor->end, 1};
    finishing->restartFlag = boundedByte(&r);
    finishing->runCode = boundedByte(&r);
    finishing->runCommand = 0;
    // Without something to run no command is stored, not even an empty one.
    if (finishing->runCode != RunNothing) finishing->runCommand = boundedText(&r, 0);
    return commit(cursor, &r, PackageOk);
}

int32_t progressTotal(uint8_t* plan, uint8_t* end, uint32_t* total) {
    PlanCursor cursor = {plan, end};
    FileEntry entry;
    int32_t status;
    *total = 0;
    // A file without data counts as one step, so that it still shows as progress: files of 3
    // chunks, no data and 2 chunks give 3 + 1 + 2 = 6.
    while ((status = readFileEntry(&cursor, &entry)) == PackageOk)
        *total += entry.dataOffset != 0 ? entry.chunkCount : 1;
    return status == PackageEndOfList ? PackageOk : status;
}

int32_t checkPlan(uint8_t* plan, uint8_t* end, const PackageAccess* access, uint8_t** finishing,
                  PackageExtension* extension) {
    PlanCursor cursor = {plan, end};
    int32_t status;
    *finishing = 0;
    *extension = PackageExtension();

    FileEntry entry;
    while ((status = readFileEntry(&cursor, &entry)) == PackageOk) {
        // With a null access only the plan's structure is checked and the chunks are left out.
        if (!access || entry.dataOffset == 0) continue;
        uint32_t offset = entry.dataOffset;
        for (uint32_t i = 0; i < entry.chunkCount; ++i) {
            DataChunk chunk;
            // Only headers are read: each one shows that its body lies in the file and where the
            // next chunk starts. The bodies are not decoded or summed here.
            int32_t found = readChunkHeader(access, offset, &chunk);
            if (found != PackageOk) return found;
            offset = chunk.nextOffset;
        }
    }
    if (status != PackageEndOfList) return status;

    char* text;
    if ((status = readGroupPath(&cursor, &text)) != PackageOk) return status;
    ShortcutRecord shortcut;
    uint32_t shortcuts = 0;
    while ((status = readShortcut(&cursor, &shortcut)) == PackageOk) ++shortcuts;
    if (status != PackageEndOfList) return status;
    // Kept for a second walk, because which records are marked is known only once the extension
    // behind them has been read.
    uint8_t* registry = cursor.position;
    RegistryRecord record;
    uint32_t records = 0;
    while ((status = readRegistryRecord(&cursor, &record)) == PackageOk) ++records;
    if (status != PackageEndOfList) return status;
    if ((status = readFinishText(&cursor, &text)) != PackageOk) return status;

    uint8_t* section = cursor.position;
    FinishingSection finish;
    if ((status = readFinishing(&cursor, &finish)) != PackageOk) return status;
    // The counts from the two loops above bound the indexes that the extension may name.
    if ((status = readExtension(cursor.position, end, shortcuts, records, extension)) != PackageOk) return status;
    // {app} stands only in texts: a marked number would be nonsense.
    PlanCursor values = {registry, end};
    // The index counts records as the first walk did. That walk has already found this list whole,
    // so the loop stops at its end mark.
    for (uint32_t i = 0; readRegistryRecord(&values, &record) == PackageOk; ++i)
        if (record.valueType == RegistryDword && expandsValue(extension, i)) return PackageExtensionMalformed;
    *finishing = section;
    return PackageOk;
}
