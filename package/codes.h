// The codes and names a package and an installation carry, in one place: the
// packager writes them, the setup program, its install worker and the
// uninstaller read them. docs/format.md gives where each one lies.
#ifndef SOLOSETUP_PACKAGE_CODES_H
#define SOLOSETUP_PACKAGE_CODES_H

#include <stdint.h>

// The bytes of a stream that the package does not store: the stream header
// and the first block marker. The decoder still reads that many bytes ahead
// of the stored body: a chunk's 4-byte size and six zeros, or, for the
// configuration, six zeros ahead of its stored 4-byte decoded size.
enum : uint32_t {
    StreamLeadBytes = 10,
    StreamLeadZeros = 6,
};

// Bases of the install folder (baseFolderCode).
enum : uint8_t {
    BaseWindowsDrive = 1,
    BaseProgramFiles = 2,
    BaseCommonFiles = 3,
    BaseWindowsFolder = 4,
    BaseSystemFolder = 5,
    BaseUserProfile = 6,
    BaseAppData = 7,
    BaseDocuments = 8,
    BaseDesktop = 9,
    BaseCurrentFolder = 10,
    // The user's own programs folder (local application data + "\Programs"),
    // where a per-user installation needs no elevation; 11 still means none.
    BaseUserPrograms = 12,
};

// The oldest Windows a package runs on (minOsCode; 0 = no check). Lower codes
// are newer systems, so that a system passes when its code is at most the
// package's.
enum : uint8_t {
    OsWindows10 = 1,  // and every version after 8.1
    OsWindows81 = 2,
    OsWindows8 = 3,
    OsWindows7 = 4,
    OsVista = 5,
    OsServer2003 = 6,  // and Windows XP x64
    OsXp = 7,
    Os2000 = 8,
    OsMe = 9,
    Os98 = 10,
    Os95 = 11,
    OsNt4 = 12,
    OsNt351 = 13,
};

// The oldest .NET Framework a package needs (minDotNetCode; 0 = no check),
// newest first as the system codes.
enum : uint8_t {
    DotNet47 = 1,
    DotNet46 = 2,
    DotNet45 = 3,
    DotNet40 = 4,
    DotNet35 = 5,
    DotNet30 = 6,
    DotNet20 = 7,
    DotNet11 = 8,
    DotNet10 = 9,
};

// Placement codes of the banner picture.
enum : uint8_t {
    BannerLeft = 0,
    BannerCentre = 1,
    BannerRight = 2,
};

// Shortcut folders.
enum : uint8_t {
    ShortcutDesktop = 'D',
    ShortcutStartMenu = 'M',
    ShortcutStartup = 'S',
    ShortcutQuickLaunch = 'Q',
    ShortcutPrograms = 'P',  // the program group, or Programs itself without one
};

// Predefined registry keys (the hive values of the records).
enum : uint32_t {
    HiveClassesRoot = 0x80000000u,
    HiveCurrentUser = 0x80000001u,
    HiveLocalMachine = 0x80000002u,
    HiveUsers = 0x80000003u,
    HivePerformanceData = 0x80000004u,
    HiveCurrentConfig = 0x80000005u,
    HiveDynData = 0x80000006u,
};

// Registry value types the package can carry.
enum : uint32_t {
    RegistryString = 1,        // REG_SZ
    RegistryExpandString = 2,  // REG_EXPAND_SZ
    RegistryDword = 4,         // REG_DWORD
};

// What to open after a wizard installation.
enum : uint8_t {
    RunNothing = 0,
    RunInInstallFolder = 1,
    RunInProgramFiles = 2,
    RunInWindowsFolder = 3,
    RunInSystemFolder = 4,
    RunFullPath = 5,  // and any higher code: a full path or an "http" address
};

// The longest product name (and app id) an installation takes: the
// uninstall key and the uninstaller's texts are built from it in fixed
// buffers.
const uint32_t MaxProductNameLength = 159;

// The uninstaller's file name in the install folder.
inline const char UninstallerFileName[] = "Uninstall.exe";

// The key below HKEY_LOCAL_MACHINE that holds the system's settings, and
// the uninstall entries' key below it; an entry is named after the app id.
#define SOLOSETUP_CURRENT_VERSION_KEY "Software\\Microsoft\\Windows\\CurrentVersion"
#define SOLOSETUP_UNINSTALL_BELOW "\\Uninstall\\"
// Inline, so that a program holds one copy however many of its files read
// it: the setup program reads the Program Files folders from it too.
inline const char CurrentVersionKey[] = SOLOSETUP_CURRENT_VERSION_KEY;
const char UninstallKeyPrefix[] = SOLOSETUP_CURRENT_VERSION_KEY SOLOSETUP_UNINSTALL_BELOW;
// formatText's pattern of an entry's key: the CurrentVersion key, then the name.
const char UninstallKeyPattern[] = "%s" SOLOSETUP_UNINSTALL_BELOW "%s";

// Resource type ids, numbered as Windows' RT_ICON, RT_RCDATA, RT_GROUP_ICON,
// RT_VERSION and RT_MANIFEST (portable code has no <windows.h>), and the one
// language of both programs' resources.
enum : uint32_t {
    ResourceTypeIcon = 3,
    ResourceTypeRcdata = 10,
    ResourceTypeGroupIcon = 14,
    ResourceTypeVersion = 16,
    ResourceTypeManifest = 24,
    ResourceLanguageEnglishUs = 1033,
};

// The extension record after the finishing section (package/extension.h
// reads it; docs/format.md gives it byte by byte).
enum : uint8_t {
    ExtensionVersion = 1,
    ExtensionHeadBytes = 5,  // version and length
    ExtensionFieldHead = 3,  // id and length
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
    OptionAllowDowngrade = 1,       // an older version may replace a newer one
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

#endif
