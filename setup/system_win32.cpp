/*
 * Gives the setup its package reads, shell folder paths and registry reads, resting on two
 * globals: packageFile must be open before the first read, and installTarget settled before a key
 * is opened, as it picks the registry view.
 */
#include "setup/system_win32.h"

#include <windows.h>
#include <shlobj.h>

#include "install/text.h"
#include "runtime/system.h"
#include "runtime/wow64.h"
#include "setup/globals.h"

uint32_t readPackageFile(void*, uint32_t offset, void* buffer, uint32_t count) {
    return readOpenFile(packageFile, offset, buffer, count);
}

bool shellFolderPath(void*, int folder, char* out, uint32_t capacity) {
    LPITEMIDLIST list = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, folder, &list) != S_OK || !list) return false;
    char path[MAX_PATH];
    // Both outcomes go on to CoTaskMemFree, since the list belongs to the caller.
    bool got = SHGetPathFromIDListA(list, path) && textCopyWhole(out, capacity, path);
    CoTaskMemFree(list);
    return got;
}

uintptr_t openInstallationKey(uint32_t hive, const char* subkey) {
    return openRegistryKey(hive, subkey, KEY_READ | (installTarget.registry64 ? Registry64BitView : 0));
}

bool readRegistryText(uintptr_t key, const char* name, char* out, uint32_t capacity) {
    // One byte is held back for the terminator, so capacity must be at least 1.
    DWORD type = 0, size = capacity - 1;
    LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key), name, nullptr, &type, reinterpret_cast<BYTE*>(out),
                                   &size);
    bool text = result == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ);
    // size counts a stored terminator too: "abc" gives 4 with one and 3 without, and either way
    // the text ends after the c.
    out[text ? size : 0] = 0;
    return text;
}
