/*
 * Checks whether this computer meets the package's minimum Windows version, .NET Framework and
 * administrator rights, and words the message for the one that fails. firstUnmetRequirement turns
 * the version record, the registry and the account probe into codes and compares them with the
 * configuration; requirementMessage then takes the requirement it returned. In both rating scales
 * a larger code is a lesser system, so a requirement fails when the configured code is below the
 * one found.
 */
#include "setup/requirements.h"

#include "install/text.h"
#include "package/codes.h"

namespace {

const char DotNetFullKey[] = "Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
// The setup key is the full key without its last two names; the program
// carries the text once.
const uint32_t DotNetSetupKeyLength = sizeof DotNetFullKey - sizeof "\\v4\\Full";
const char DotNetPolicyKey[] = "Software\\Microsoft\\.NET Framework\\Policy\\v1.0";

// The versions by code (1 to 8, then the oldest): the text of the messages
// without its "v", and for codes 4 to 8 the prefix of the subkey names under
// DotNetSetupKey that shows them installed.
const char DotNetVersions[9][5] = {"v4.7", "v4.6", "v4.5", "v4.0", "v3.5", "v3.0", "v2.0", "v1.1", "v1.0"};

// A text shorter than the prefix fails at its own terminator, so the subkey "v4" does not match
// "v4.0".
bool startsWith(const char* text, const char* prefix) {
    for (; *prefix; ++prefix, ++text)
        if (*text != *prefix) return false;
    return true;
}

enum : uint32_t {
    MessageOk = 0x10,     // OK, stop icon
    MessageYesNo = 0x14,  // Yes and No, stop icon
};

}  // namespace

int32_t osCodeFor(uint32_t major, uint32_t minor, uint32_t platform) {
    // Newer than the scale covers: firstUnmetRequirement lets it pass whatever the minimum.
    if (major > 6) return OsNotRated;
    if (major == 6) return minor == 3 ? OsWindows81 : minor == 2 ? OsWindows8 : minor == 1 ? OsWindows7 : OsVista;
    if (major == 5) return minor == 2 ? OsServer2003 : minor == 1 ? OsXp : Os2000;
    if (major == 4) {
        if (minor == 90) return OsMe;
        if (minor == 10) return Os98;
        // Version 4.0 is shared by two systems, and only the platform tells them apart.
        return platform == 2 ? OsNt4 : Os95;
    }
    return minor == 51 ? OsNt351 : 255;
}

// Tries three places, newest versions first: the Release number of the full v4 key, the subkey
// names of the setup key, then the v1.0 policy key. A later place is read only when the earlier
// ones gave no version.
int32_t detectDotNet(const RegistryView* registry) {
    int32_t code = DotNetNone;
    if (RegistryHandle full = registry->open(registry->context, DotNetFullKey)) {
        uint32_t release = 0;
        bool read = registry->readNumber(registry->context, full, "Release", &release);
        registry->close(registry->context, full);
        // Without a readable Release the search goes on to the subkeys. With one, 394802 lies
        // between 393295 and 460798 and gives code 2, version 4.6.
        if (read) {
            if (release >= 528040) return DotNetPassesAtOnce;
            return release >= 460798 ? 1 : release >= 393295 ? 2 : 3;
        }
    }
    char name[256];
    // The length counts characters without a terminator, hence the + 1. The buffer is reused for
    // the subkey names once the key is open.
    textCopy(name, DotNetSetupKeyLength + 1, DotNetFullKey);
    if (RegistryHandle setup = registry->open(registry->context, name)) {
        for (uint32_t index = 0;; ++index) {
            int32_t got = registry->subkey(registry->context, setup, index, name, sizeof name);
            if (got == SubkeyEnd) break;
            // A result that is neither a name nor the end skips this index, not the rest of the
            // list.
            if (got != SubkeyName) continue;
            // The first "v4.0" decides at once; among the older ones the
            // last in enumeration order wins.
            int32_t version = 4;
            while (version <= 8 && !startsWith(name, DotNetVersions[version - 1])) ++version;
            if (version == 4) {
                code = 4;
                break;
            }
            // 9 means that no prefix matched, and code keeps its value. Subkeys "v2.0.50727",
            // "v3.0" and "v3.5" in that order set it to 7, 6 and then 5.
            if (version <= 8) code = version;
        }
        registry->close(registry->context, setup);
        if (code != DotNetNone) return code;
    }
    // The key's existence is enough; no value is read from it.
    if (RegistryHandle policy = registry->open(registry->context, DotNetPolicyKey)) {
        registry->close(registry->context, policy);
        code = 9;
    }
    return code;
}

// Code 3 gives "4.5"; a code outside 1 to 8 gives "1.0". The + 1 skips the "v".
const char* dotNetVersionText(int32_t code) { return DotNetVersions[code >= 1 && code <= 8 ? code - 1 : 8] + 1; }

bool userIsAdministrator(const AdminProbe* probe) {
    uint32_t privilege = 0;
    switch (probe->accountPrivilege(probe->context, &privilege)) {
    // With no account library to ask, the user counts as an administrator. Any result other than
    // this or an answer falls back to the token.
    case AccountLibraryMissing: return true;
    case AccountAnswered: return privilege == PrivilegeAdministrator;
    default: return probe->tokenIsAdministrator(probe->context);
    }
}

bool requirementApplies(int32_t requirement, const SetupConfig* config, const VersionRecord* version) {
    switch (requirement) {
    case RequirementOs: return config->minOsCode != 0;
    case RequirementDotNet: return config->minDotNetCode != 0;
    // Platform 2 is the Windows NT family; elsewhere the setting is ignored.
    case RequirementAdmin: return config->requireAdmin != 0 && version->platform == 2;
    }
    return false;
}

const char* requirementName(int32_t requirement) {
    switch (requirement) {
    case RequirementOs: return "Windows version";
    case RequirementDotNet: return ".NET Framework";
    case RequirementAdmin: return "administrator rights";
    }
    return "";
}

// The order decides which message the user sees when several requirements fail. The registry and
// the account are queried only if the configuration asks for them and the earlier checks passed.
int32_t firstUnmetRequirement(const SetupConfig* config, const VersionRecord* version, const RegistryView* registry,
                              const AdminProbe* admin) {
    if (requirementApplies(RequirementOs, config, version)) {
        int32_t os = osCodeFor(version->major, version->minor, version->platform);
        if (os != OsNotRated && config->minOsCode < int8_t(os)) return RequirementOs;
    }
    if (requirementApplies(RequirementDotNet, config, version)) {
        int32_t found = detectDotNet(registry);
        // With a minimum of 3 (4.5), finding 5 (3.5) fails since 3 < 5, while finding 1 (4.7)
        // passes.
        if (found != DotNetPassesAtOnce && config->minDotNetCode < int8_t(found)) return RequirementDotNet;
    }
    if (requirementApplies(RequirementAdmin, config, version) && !userIsAdministrator(admin)) return RequirementAdmin;
    return RequirementsMet;
}

uint32_t requirementMessage(int32_t requirement, const SetupConfig* config, char* out, uint32_t capacity) {
    switch (requirement) {
    case RequirementOs:
        textCopy(out, capacity,
                 "This program does not support your operating system.\r\n"
                 "Please refer to the system requirements in the program's documentation.");
        return MessageOk;
    case RequirementDotNet:
        formatText(out, capacity,
                   "This installation requires the .NET Framework version %s and above.\r\n"
                   "Please install the .NET Framework and run this setup again.",
                   dotNetVersionText(config->minDotNetCode));
        // The question is added only when the package names an installer to offer; its Yes/No
        // style makes a quiet run answer No.
        if (!config->dotNetInstaller) return MessageOk;
        textAppend(out, capacity, "\r\n\r\nWould you like to install it now?");
        return MessageYesNo;
    case RequirementAdmin:
        formatText(out, capacity,
                   "You must be a user with administrative rights to install %s.\r\n"
                   "Please log in as an Administrator.",
                   config->productName ? config->productName : "");
        return MessageOk;
    default: textCopy(out, capacity, ""); return MessageOk;
    }
}
