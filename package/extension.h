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

#include "package/status.h"

enum : uint8_t {
    ExtensionVersion = 1,
    ExtensionHeadBytes = 5,   // version and length
    ExtensionFieldHead = 3,   // id and length
};

// Field ids. A text field holds at least one character and its 0x00, which
// is its last byte.
enum : uint8_t {
    FieldAppId = 1,           // text: names the product across versions (its uninstall key)
    FieldVersion = 2,         // text: DisplayVersion, compared number by number
    FieldPublisher = 3,       // text
    FieldAboutUrl = 4,        // text: URLInfoAbout
    FieldHelpUrl = 5,         // text: HelpLink
    FieldUninstallIcon = 6,   // text: a file of the installation, for DisplayIcon
    FieldOptions = 7,         // one byte of Option flags
    FieldExpandedValues = 8,  // 16-bit registry record indexes, ascending, of texts holding {app}
    FieldShortcut = 9,        // one shortcut's details (below); ascending shortcut indexes
    FieldLastKnown = 9,
};

enum : uint8_t {
    OptionAllowDowngrade = 1,    // an older version may replace a newer one
    OptionExpandRunParameters = 2,  // the finishing run's parameters hold {app}
    // A 64-bit product: on 64-bit Windows its folders and HKLM values are
    // the 64-bit ones; 32-bit Windows is refused.
    OptionArchitectureX64 = 4,
    // Installed for the current user only, without elevation: the entry
    // goes under HKCU.
    OptionPerUser = 8,
    OptionsKnown = 15,
};

// FieldShortcut: shortcut index (16-bit), flags (ShortcutExpandParameters),
// icon index (signed 32-bit), then four texts, each possibly empty (just its
// 0x00): link name without extension, parameters, icon file of the
// installation, description.
enum : uint8_t {
    ShortcutExpandParameters = 1,
    ShortcutFlagsKnown = 1,
};

struct ShortcutDetails {
    char* name;          // null: named after the target
    char* parameters;    // null: none
    char* icon;          // null: the target's own first icon
    int32_t iconIndex;
    char* description;   // null: none
    uint8_t flags;
};

struct PackageExtension {
    uint8_t present;
    char* appId;          // null: the product name
    char* version;
    char* publisher;
    char* aboutUrl;
    char* helpUrl;
    char* uninstallIcon;
    uint8_t options;
    uint8_t* expandedValues;  // pairs of bytes
    uint32_t expandedCount;
    uint8_t* fields;      // the first field, for the shortcut look-ups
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
