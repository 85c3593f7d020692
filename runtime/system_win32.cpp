#include "runtime/system.h"

#include <windows.h>

bool currentFolderPath(void*, char* out, uint32_t capacity) {
    DWORD length = GetCurrentDirectoryA(capacity, out);
    return length != 0 && length < capacity;
}

uintptr_t openRegistryKey(uint32_t hive, const char* subkey, uint32_t access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(reinterpret_cast<HKEY>(uintptr_t(hive)), subkey, 0, access, &key) != ERROR_SUCCESS) return 0;
    return reinterpret_cast<uintptr_t>(key);
}

void closeRegistryKey(void*, uintptr_t key) { RegCloseKey(reinterpret_cast<HKEY>(key)); }
