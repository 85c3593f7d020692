// The system requirement checks as plain logic: the code tables of the
// Windows version and the .NET Framework, the administrator decision, the
// order of the checks and their messages. The Win32 side
// (requirements_win32.cpp) supplies the version record, a read-only view of
// the local machine's registry and the account probes.
#ifndef SOLOSETUP_SETUP_REQUIREMENTS_H
#define SOLOSETUP_SETUP_REQUIREMENTS_H

#include <stdint.h>

#include "package/setup_config.h"

// Lower codes mean newer systems; the check fails when the configured code
// is lower than the machine's, both read as signed 8-bit numbers.
enum : int32_t {
    OsNotRated = 1000,          // major version above 6: the check is skipped
    DotNetPassesAtOnce = 1000,  // Release 528,040 or higher
    DotNetNone = 100,
};

int32_t osCodeFor(uint32_t major, uint32_t minor, uint32_t platform);

// What the .NET detection reads: keys under HKEY_LOCAL_MACHINE, opened for
// reading only.
typedef uintptr_t RegistryHandle;  // 0 when a key did not open
enum : int32_t {
    SubkeyEnd = 0,    // no more items
    SubkeyName = 1,   // name filled in
    SubkeySkip = -1,  // this index could not be read (a name too long, ...)
};
struct RegistryView {
    void* context;
    RegistryHandle (*open)(void* context, const char* path);
    // A 32-bit value of the key; false when it is missing or of another kind.
    bool (*readNumber)(void* context, RegistryHandle key, const char* name, uint32_t* value);
    int32_t (*subkey)(void* context, RegistryHandle key, uint32_t index, char* name, uint32_t capacity);
    void (*close)(void* context, RegistryHandle key);
};

int32_t detectDotNet(const RegistryView* registry);
const char* dotNetVersionText(int32_t code);

// The administrator decision. The account database is asked first; when
// its library cannot be loaded the check passes; when it loads but cannot
// answer (entry point missing, a domain account...) the process token's
// membership in the Administrators group decides.
enum : int32_t {
    AccountLibraryMissing = 0,
    AccountAnswered = 1,
    AccountNoAnswer = 2,
};
enum : uint32_t { PrivilegeAdministrator = 2 };
struct AdminProbe {
    void* context;
    int32_t (*accountPrivilege)(void* context, uint32_t* privilege);
    bool (*tokenIsAdministrator)(void* context);
};

bool userIsAdministrator(const AdminProbe* probe);

struct VersionRecord {
    uint32_t major, minor, build, platform;  // platform 2: Windows NT family
};

enum : int32_t {
    RequirementsMet = 0,
    RequirementOs = 1,
    RequirementDotNet = 2,
    RequirementAdmin = 3,
};

// Whether a requirement is checked at all: configured, and for the
// administrator rights only on the NT family.
bool requirementApplies(int32_t requirement, const SetupConfig* config, const VersionRecord* version);

// The requirement's name for the run log: "Windows version", ...
const char* requirementName(int32_t requirement);

// Operating system, then .NET Framework, then administrator rights; gives
// the first one not met. Each probe is used only when its check applies.
int32_t firstUnmetRequirement(const SetupConfig* config, const VersionRecord* version, const RegistryView* registry,
                              const AdminProbe* admin);

// The message for an unmet requirement, cut to capacity; gives the message
// box style (OK or, with a .NET installer to offer, Yes/No; stop icon).
uint32_t requirementMessage(int32_t requirement, const SetupConfig* config, char* out, uint32_t capacity);

#endif
