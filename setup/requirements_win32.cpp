// The requirement checks' probes on Win32 and their messages.
#include <windows.h>

#include "setup/globals.h"
#include "setup/requirements.h"
#include "setup/setup.h"
#include "package/plan.h"
#include "runtime/system.h"
#include "install/text.h"
#include "runtime/run_log.h"
#include "runtime/wow64.h"
#include "setup/messages.h"

namespace {

RegistryHandle openKey(void*, const char* path) { return openRegistryKey(HiveLocalMachine, path, KEY_READ); }

// The type and size tests matter even after a successful query: a text of up to four bytes also
// fits the buffer. *value may then hold those bytes, so it means something only when the answer is
// true.
bool readNumber(void*, RegistryHandle key, const char* name, uint32_t* value) {
    DWORD type = 0, size = sizeof *value;
    LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key), name, nullptr, &type, reinterpret_cast<BYTE*>(value),
                                   &size);
    return result == ERROR_SUCCESS && type == REG_DWORD && size == 4;
}

int32_t subkey(void*, RegistryHandle key, uint32_t index, char* name, uint32_t capacity) {
    // Holds the buffer size with room for the terminator going in, and the name's length without
    // it coming out.
    DWORD length = capacity;
    LONG result = RegEnumKeyExA(reinterpret_cast<HKEY>(key), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return SubkeyEnd;
    return result == ERROR_SUCCESS ? SubkeyName : SubkeySkip;
}

// The account database's answer for the current user. The library is
// loaded from the system folder by its full path, never by bare name.
int32_t accountPrivilege(void*, uint32_t* privilege) {
    // A name that does not fit, or cannot be converted, gives AccountNoAnswer, so the process
    // token decides.
    char name[256];
    DWORD nameLength = sizeof name;
    WCHAR wideName[256];
    if (!GetUserNameA(name, &nameLength) ||
        !MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, sizeof wideName / sizeof wideName[0]))
        return AccountNoAnswer;

    char path[MAX_PATH];
    // The name added below is 13 characters and a terminator, hence 14: a 19-character system
    // folder needs 33 bytes. When the buffer is too small the call gives the size it needs, which
    // the same test turns down.
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // Room checked first, so the name always goes in whole.
    if (length == 0 || length + 14 >= MAX_PATH) return AccountLibraryMissing;
    textAppend(path, MAX_PATH, "\\netapi32.dll");
    HMODULE library = LoadLibraryA(path);
    if (!library) return AccountLibraryMissing;

    typedef DWORD(WINAPI * GetInfo)(LPCWSTR, LPCWSTR, DWORD, BYTE**);
    typedef DWORD(WINAPI * FreeBuffer)(void*);
    // Looking both entries up at run time lets the program start on a system that lacks the
    // library.
    GetInfo getInfo = reinterpret_cast<GetInfo>(reinterpret_cast<void*>(GetProcAddress(library, "NetUserGetInfo")));
    FreeBuffer freeBuffer = reinterpret_cast<FreeBuffer>(
        reinterpret_cast<void*>(GetProcAddress(library, "NetApiBufferFree")));
    int32_t answer = AccountNoAnswer;
    BYTE* record = nullptr;
    // The null server name asks this machine's own database, so a domain account is usually not
    // found there and AccountNoAnswer stands. Index 3 below relies on four-byte pointers: two of
    // them and the password age fill the first 12 bytes.
    if (getInfo && getInfo(nullptr, wideName, 1, &record) == 0 && record) {
        // USER_INFO_1: name, password, password age, then the privilege level.
        *privilege = reinterpret_cast<DWORD*>(record)[3];
        answer = AccountAnswered;
    }
    // Must come before FreeLibrary, as freeBuffer points into the library.
    if (record && freeBuffer) freeBuffer(record);
    FreeLibrary(library);
    return answer;
}

bool tokenIsAdministrator(void*) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // The 2 makes only the first two numbers count, giving S-1-5-32-544, which names the group
    // whatever the language of Windows.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return false;
    BOOL member = FALSE;
    // The null token stands for the caller's own. The group must be enabled in it, so an
    // administrator running without elevation under User Account Control does not count as a
    // member.
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

}  // namespace

// Also sets installTarget, which openInstallationKey and the install worker read later, so it has
// to run before either of them.
void checkRequirements() {
    OSVERSIONINFOEXA info = {};
    // The size tells GetVersionExA which of the two record forms it was given; the call fails
    // without it.
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
    VersionRecord version = {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.dwPlatformId};
    platformId = info.dwPlatformId;

    // A 64-bit product needs 64-bit Windows before anything else is asked.
    installTarget = installTargetFor(setupConfig.extension.options, windowsIs64Bit());
    if (setupConfig.extension.options & OptionArchitectureX64)
        logLine("requirement 64-bit Windows", installTarget.refused ? ": not met" : ": met");
    if (installTarget.refused) {
        char text[512];
        formatText(text, sizeof text, "%s is a 64-bit program and needs a 64-bit version of Windows.",
                   setupConfig.productName);
        showMessage(nullptr, text, "Error", MB_OK | MB_ICONSTOP);
        endSetup(ExitRequirementNotMet);
    }

    RegistryView registry = {
        .context = nullptr,
        .open = openKey,
        .readNumber = readNumber,
        .subkey = subkey,
        .close = closeRegistryKey,
    };
    AdminProbe admin = {
        .context = nullptr,
        .accountPrivilege = accountPrivilege,
        .tokenIsAdministrator = tokenIsAdministrator,
    };
    int32_t unmet = firstUnmetRequirement(&setupConfig, &version, &registry, &admin);
    // The checks run in this order and stop at the first one not met.
    for (int32_t r = RequirementOs; r <= RequirementAdmin; ++r) {
        // The probes have already run; this loop only replays their order for the log. If .NET is
        // unmet, the Windows version is logged as met, .NET as not met, and the administrator
        // check, never reached, is left out.
        if (!requirementApplies(r, &setupConfig, &version)) continue;
        logLine("requirement ", requirementName(r), r == unmet ? ": not met" : ": met");
        if (r == unmet) break;
    }
    if (unmet == RequirementsMet) return;

    char text[1024];
    uint32_t style = requirementMessage(unmet, &setupConfig, text, sizeof text);
    int answer = showMessage(nullptr, text, "Error", style);
    // Only the Yes/No box can give IDYES. ShellExecuteA does not wait for the .NET installer to
    // finish, and this run ends as unmet even after Yes.
    if (unmet == RequirementDotNet && setupConfig.dotNetInstaller && answer == IDYES)
        ShellExecuteA(nullptr, "open", setupConfig.dotNetInstaller, nullptr, nullptr, SW_SHOW);
    endSetup(ExitRequirementNotMet);
}
