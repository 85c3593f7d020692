/*
 * Binds the calls that older systems lack by name at each use and falls back to plain 32-bit
 * behaviour when one is absent. The two redirection functions work as a pair through one shared
 * value, so each switch off needs its switch back before the next.
 */
#include "runtime/wow64.h"

#include <windows.h>

namespace {

void* redirection;  // the value Wow64DisableWow64FsRedirection hands back

FARPROC kernelCall(const char* name) { return GetProcAddress(GetModuleHandleA("kernel32.dll"), name); }

}  // namespace

bool windowsIs64Bit() {
    typedef BOOL(WINAPI * IsWow64ProcessCall)(HANDLE, BOOL*);
    IsWow64ProcessCall call = reinterpret_cast<IsWow64ProcessCall>(
        reinterpret_cast<void*>(kernelCall("IsWow64Process")));
    BOOL wow64 = FALSE;
    // The process's own pseudo handle, which GetCurrentProcess gives.
    HANDLE self = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
    // The call succeeding is not enough: wow64 holds the answer, and stays FALSE on 32-bit
    // Windows.
    return call && call(self, &wow64) && wow64;
}

void fileRedirectionOff(bool native) {
    typedef BOOL(WINAPI * DisableCall)(void**);
    DisableCall call = reinterpret_cast<DisableCall>(
        reinterpret_cast<void*>(kernelCall("Wow64DisableWow64FsRedirection")));
    if (native && call) call(&redirection);
}

void fileRedirectionBack(bool native) {
    typedef BOOL(WINAPI * RevertCall)(void*);
    RevertCall call = reinterpret_cast<RevertCall>(
        reinterpret_cast<void*>(kernelCall("Wow64RevertWow64FsRedirection")));
    // Takes the value the matching fileRedirectionOff stored, so both must get the same native.
    if (native && call) call(redirection);
}

long deleteRegistryKey(uint32_t hive, const char* subkey, bool view64) {
    typedef LONG(WINAPI * DeleteKeyExCall)(HKEY, const char*, REGSAM, DWORD);
    HKEY root = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(hive));
    DeleteKeyExCall call = reinterpret_cast<DeleteKeyExCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegDeleteKeyExA")));
    // Without view64 or the newer call, the key goes from the program's default registry view.
    if (view64 && call) return call(root, subkey, Registry64BitView, 0);
    return RegDeleteKeyA(root, subkey);
}
