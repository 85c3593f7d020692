// The extension record: everything the setup program knows beyond the
// original layout. It follows the finishing section, the last thing the
// original readers look at, so that every section before it lies where it
// always did; a package without it ends after the finishing section (and up
// to seven zeros that keep the work area aligned). docs/format.md gives it
// byte by byte.
//
// Record: version (one byte, never 0: a 0 there is the alignment padding),
// length (unsigned 32-bit: the bytes of fields that follow), then fields,
// each an id byte, a 16-bit length and that many bytes. Only zeros, fewer
// than eight, may follow the record.
#ifndef SOLOSETUP_PACKAGE_EXTENSION_H
#define SOLOSETUP_PACKAGE_EXTENSION_H

#include <stdint.h>

#include "package/codes.h"  // the record's version, field ids and flags
#include "package/status.h"

struct ShortcutDetails {
    char* name;        // null: named after the target
    char* parameters;  // null: none
    char* icon;        // null: the target's own first icon
    int32_t iconIndex;
    char* description;  // null: none
    uint8_t flags;
};

struct PackageExtension {
    uint8_t present;
    char* appId;  // null: the product name
    char* version;
    char* publisher;
    char* aboutUrl;
    char* helpUrl;
    char* uninstallIcon;
    uint8_t options;
    uint8_t* expandedValues;  // pairs of bytes
    uint32_t expandedCount;
    uint8_t* fields;  // the first field, for the shortcut look-ups
    uint8_t* fieldsEnd;
};

// Reads the bytes from `at` (the end of the finishing section) to `end`.
// shortcutCount and registryCount bound the indexes. PackageOk with
// extension->present 0 when only padding is there; PackageExtensionMalformed
// for anything else that is not a whole, known record.
int32_t readExtension(uint8_t* at, uint8_t* end, uint32_t shortcutCount, uint32_t registryCount,
                      PackageExtension* extension);

// Whether the registry record with this index holds {app} in its text.
int expandsValue(const PackageExtension* extension, uint32_t index);

// The details of the shortcut with this index; false (and all null) when the
// record gives none.
int findShortcutDetails(const PackageExtension* extension, uint32_t index, ShortcutDetails* details);

#endif
