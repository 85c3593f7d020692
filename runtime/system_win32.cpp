/*
 * Thin wrappers that turn each Win32 result into a plain bool, count or handle value, with 0 or
 * null for failure.
 */
#include "runtime/system.h"

#include <windows.h>

bool currentFolderPath(void*, char* out, uint32_t capacity) {
    DWORD length = GetCurrentDirectoryA(capacity, out);
    // When the buffer is too small, the call gives the size needed with the terminator: "C:\Temp"
    // gives 7 for capacity 8, but 8 for capacity 7.
    return length != 0 && length < capacity;
}

uintptr_t openRegistryKey(uint32_t hive, const char* subkey, uint32_t access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(reinterpret_cast<HKEY>(uintptr_t(hive)), subkey, 0, access, &key) != ERROR_SUCCESS) return 0;
    return reinterpret_cast<uintptr_t>(key);
}

void closeRegistryKey(void*, uintptr_t key) { RegCloseKey(reinterpret_cast<HKEY>(key)); }

uint32_t readOpenFile(int file, uint32_t offset, void* buffer, uint32_t count) {
    // _llseek takes a signed offset, so one above 0x7FFFFFFF would turn negative.
    if (offset > 0x7FFFFFFFu || _llseek(file, LONG(offset), FILE_BEGIN) != LONG(offset)) return 0;
    uint32_t done = 0;
    while (done < count) {
        long got = _hread(file, static_cast<char*>(buffer) + done, long(count - done));
        if (got <= 0) break;
        done += uint32_t(got);
    }
    return done;
}

void* allocateZeroed(void*, uint32_t size) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size); }

void releaseMemory(void*, void* block) { HeapFree(GetProcessHeap(), 0, block); }
