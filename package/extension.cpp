/*
 * Parses the optional extension record behind the finishing section: one full validating pass,
 * then look-ups into what that pass accepted. readExtension has to run first, since it stores the
 * field range that findShortcutDetails walks again and the index pairs that expandsValue scans.
 * Texts and pairs are pointers into the decoded configuration, not copies, so they last only as
 * long as its memory.
 */
#include "package/extension.h"

#include "package/bounded.h"

namespace {

// A text field: at least one character, its 0x00 the field's last byte.
char* fieldText(uint8_t* data, uint32_t length) {
    if (length < 2 || data[length - 1] != 0) return 0;
    // The search stops short of the last byte, so a 0x00 found here is an inner one: 'a', 0, 0
    // with length 3 is refused, as the text would end before its field does.
    for (uint32_t i = 0; i + 1 < length; ++i)
        if (data[i] == 0) return 0;
    return (char*)data;
}

// The four texts of a shortcut field, each possibly empty; null for empty.
int shortcutTexts(BoundedReader* r, char** texts) {
    for (int i = 0; i < 4; ++i) {
        uint32_t length = 0;
        char* text = boundedText(r, &length);
        // A failed read leaves length at 0 and so looks like an empty text here; the reader's ok
        // flag tells the two apart after the loop.
        texts[i] = length != 0 ? text : 0;
    }
    // Bytes left over after the fourth text make the field invalid, just as missing ones do.
    return r->ok && r->p == r->end;
}

// A link name is a file name: nothing that leads into another folder.
int isFileName(const char* name) {
    // No name is acceptable: the link is then named after its target.
    if (!name) return 1;
    for (; *name; ++name)
        if (*name == '\\' || *name == '/' || *name == ':') return 0;
    return 1;
}

// The fixed items are read without a check after each, because a short read clears ok and the
// texts behind it then fail too. The smallest valid field is 11 bytes: 2 for the index, 1 for the
// flags, 4 for the icon index and four lone 0x00. On failure details may be partly filled.
int readShortcutField(uint8_t* data, uint32_t length, uint32_t* index, ShortcutDetails* details) {
    BoundedReader r = {data, data + length, 1};
    *index = boundedHalf(&r);
    details->flags = boundedByte(&r);
    details->iconIndex = (int32_t)boundedWord(&r);
    char* texts[4];
    if (!shortcutTexts(&r, texts)) return 0;
    details->name = texts[0];
    details->parameters = texts[1];
    details->icon = texts[2];
    details->description = texts[3];
    if (details->flags & ~ShortcutFlagsKnown) return 0;
    // Only parameters that are there can hold {app}.
    if ((details->flags & ShortcutExpandParameters) && !details->parameters) return 0;
    return isFileName(details->name);
}

}  // namespace

int32_t readExtension(uint8_t* at, uint8_t* end, uint32_t shortcutCount, uint32_t registryCount,
                      PackageExtension* extension) {
    *extension = PackageExtension();
    BoundedReader r = {at, end, 1};
    if (at == end || *at == 0) {
        // Alignment padding only: zeros, fewer than eight.
        while (r.p < end && *r.p == 0) ++r.p;
        return r.p == end && end - at < 8 ? PackageOk : PackageExtensionMalformed;
    }
    uint8_t version = boundedByte(&r);
    uint32_t length = boundedWord(&r);
    uint8_t* fields = boundedSpan(&r, length);
    // One test covers a cut-off head and a length that runs past the end, since either clears ok.
    if (!r.ok || version != ExtensionVersion) return PackageExtensionMalformed;
    uint8_t* padding = r.p;
    while (r.p < end && *r.p == 0) ++r.p;
    if (r.p != end || end - padding >= 8) return PackageExtensionMalformed;

    extension->present = 1;
    extension->fields = fields;
    extension->fieldsEnd = fields + length;
    BoundedReader f = {fields, fields + length, 1};
    // Ids are at most FieldLastKnown when they reach the shift, so they fit the 32 bits.
    uint32_t seen = 0;  // one bit per field id that may appear once
    int32_t lastShortcut = -1;
    while (f.ok && f.p < f.end) {
        uint8_t id = boundedByte(&f);
        uint32_t size = boundedHalf(&f);
        uint8_t* data = boundedSpan(&f, size);
        if (!f.ok || id == 0 || id > FieldLastKnown) return PackageExtensionMalformed;
        if (id == FieldShortcut) {
            uint32_t index;
            // Parsed here only to validate it; the details are dropped and findShortcutDetails
            // reads them again on demand.
            ShortcutDetails details;
            if (!readShortcutField(data, size, &index, &details)) return PackageExtensionMalformed;
            // Starting from -1 and demanding a rise each time refuses duplicates as well as
            // disorder: 0, 2, 5 passes, 2, 2 does not.
            if ((int32_t)index <= lastShortcut || index >= shortcutCount) return PackageExtensionMalformed;
            lastShortcut = (int32_t)index;
            continue;
        }
        // Shortcut fields have already left the loop body above, so they may repeat while a second
        // field of another id is refused.
        if (seen & (1u << id)) return PackageExtensionMalformed;
        seen |= 1u << id;
        if (id == FieldOptions) {
            if (size != 1 || (data[0] & ~OptionsKnown) != 0) return PackageExtensionMalformed;
            extension->options = data[0];
            continue;
        }
        if (id == FieldExpandedValues) {
            if (size == 0 || size % 2 != 0) return PackageExtensionMalformed;
            int32_t last = -1;
            // The bytes 03 00 07 00 give the indexes 3 and 7 and a count of 2.
            for (uint32_t i = 0; i < size; i += 2) {
                int32_t index = readLittle16(data + i);
                if (index <= last || (uint32_t)index >= registryCount) return PackageExtensionMalformed;
                last = index;
            }
            extension->expandedValues = data;
            extension->expandedCount = size / 2;
            continue;
        }
        char* text = fieldText(data, size);
        if (!text) return PackageExtensionMalformed;
        // Ids 7 to 9 are handled above, so id - FieldAppId is 0 to 5 here. The slots must stay in
        // id order: FieldPublisher, 3, picks slots[2].
        char** slots[] = {&extension->appId,    &extension->version, &extension->publisher,
                          &extension->aboutUrl, &extension->helpUrl, &extension->uninstallIcon};
        *slots[id - FieldAppId] = text;
    }
    return f.ok ? PackageOk : PackageExtensionMalformed;
}

int expandsValue(const PackageExtension* extension, uint32_t index) {
    // Without a record expandedCount is 0, so the answer is no and the null pointer is not read.
    for (uint32_t i = 0; i < extension->expandedCount; ++i)
        if (readLittle16(extension->expandedValues + 2 * i) == index) return 1;
    return 0;
}

int findShortcutDetails(const PackageExtension* extension, uint32_t index, ShortcutDetails* details) {
    *details = ShortcutDetails();
    BoundedReader f = {extension->fields, extension->fieldsEnd, 1};
    while (extension->present && f.ok && f.p < f.end) {
        uint8_t id = boundedByte(&f);
        uint32_t size = boundedHalf(&f);
        uint8_t* data = boundedSpan(&f, size);
        uint32_t found;
        // A field for another shortcut fills details as well, which is why they are cleared again
        // when the loop ends without a match.
        if (f.ok && id == FieldShortcut && readShortcutField(data, size, &found, details) && found == index) return 1;
    }
    *details = ShortcutDetails();
    return 0;
}
