/*
 * Packs each thing made into a variable-length record in one byte store, then reads the store
 * backwards to remove them. Because a record ends with its own length, undoMade can step from the
 * last record to the one before it without an index. Going backwards takes away what lies in a
 * folder before the folder itself, provided the folder was noted first. madeStart must come before
 * any note.
 */
#include "install/made_list.h"

#include "install/text.h"

namespace {

enum : uint8_t { MadeFolder = 'D', MadeFile = 'F', MadeLink = 'L', MadeKey = 'K' };

// Record flags.
enum : uint8_t {
    // The text is relative: undoMade puts the install folder in front of it.
    BelowInstallFolder = 1,
    KeyWasCreated = 2,
    ValueWasSet = 4,
    // Tells the unnamed value apart, since noteKey stores an empty text for it.
    DefaultValue = 8,
};

// A record: kind, flags, hive, one or two texts, then its own length, so
// that the list can be read from its end.
void note(MadeList* list, uint8_t kind, uint8_t flags, uint32_t hive, const char* first, const char* second) {
    ByteStore* s = &list->store;
    uint32_t start = s->length;
    // Room for the whole record first, so that none is ever cut.
    uint32_t size = 6 + textLength(first) + 1 + (second ? textLength(second) + 1 : 0) + 4;
    if (!storeReserve(s, size)) return;
    uint8_t head[6] = {kind,
                       flags,
                       static_cast<uint8_t>(hive),
                       static_cast<uint8_t>(hive >> 8),
                       static_cast<uint8_t>(hive >> 16),
                       static_cast<uint8_t>(hive >> 24)};
    storeAppend(s, head, sizeof head);
    storeAppend(s, first, textLength(first) + 1);
    if (second) storeAppend(s, second, textLength(second) + 1);
    // Counts head and texts but not the four bytes of the length itself: file "a.txt" gives 6 + 6
    // = 12 in a record of 16 bytes.
    uint32_t length = s->length - start;
    uint8_t tail[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    storeAppend(s, tail, sizeof tail);
    // Not reached when the reserve failed, so installed speaks only of records really in the list.
    if (kind != MadeFolder) list->installed = true;
}

uint32_t read32(const uint8_t* at) {
    // The top byte is made unsigned before the shift; as an int, 0x80 or more would run into the
    // sign bit.
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

void madeStart(MadeList* list, const PackageAccess* memory) {
    storeStart(&list->store, memory);
    list->installed = false;
}

void noteFolder(MadeList* list, const char* path, bool belowInstallFolder) {
    note(list, MadeFolder, belowInstallFolder ? BelowInstallFolder : 0, 0, path, 0);
}

void noteFile(MadeList* list, const char* relativePath) {
    note(list, MadeFile, BelowInstallFolder, 0, relativePath, 0);
}

void noteLink(MadeList* list, const char* fullPath) { note(list, MadeLink, 0, 0, fullPath, 0); }

void noteKey(MadeList* list, uint32_t hive, const char* subkey, bool created, bool valueSet, const char* valueName) {
    uint8_t flags = (created ? KeyWasCreated : 0) | (valueSet ? ValueWasSet : 0) | (valueName ? 0 : DefaultValue);
    note(list, MadeKey, flags, hive, subkey, valueName ? valueName : "");
}

// Results of the removals are not looked at, so one that fails does not stop the rest. The list
// itself is left unchanged, and an empty one does nothing.
void undoMade(const MadeList* list, const InstallPlatform* p, const char* installFolder, char* scratch,
              uint32_t capacity) {
    const uint8_t* bytes = list->store.bytes;
    uint32_t end = list->store.length;
    // The smallest record is 11 bytes: six of head, the zero of an empty text and four of length.
    while (end >= 4 + 7) {
        uint32_t length = read32(bytes + end - 4);
        // Keeps the record's start from falling before the first byte of the list.
        if (length < 7 || length > end - 4) break;
        const uint8_t* record = bytes + end - 4 - length;
        // Must move before the continue below, or a path that does not fit would be tried forever.
        end -= 4 + length;
        uint8_t kind = record[0], flags = record[1];
        const char* text = reinterpret_cast<const char*>(record + 6);
        const char* path = text;
        if (flags & BelowInstallFolder) {
            // A cut path would name another file: such a one stays.
            if (!textCopyWhole(scratch, capacity, installFolder) || !textAppendWhole(scratch, capacity, text)) continue;
            path = scratch;
        }
        switch (kind) {
        case MadeFile:
        case MadeLink: p->deleteFile(p->context, path); break;
        case MadeFolder: p->removeFolder(p->context, path); break;
        case MadeKey: {
            const char* name = text + textLength(text) + 1;
            p->removeRegistryEntry(p->context, read32(record + 2), text, (flags & ValueWasSet) != 0,
                                   (flags & DefaultValue) ? 0 : name, (flags & KeyWasCreated) != 0);
            break;
        }
        }
    }
}
