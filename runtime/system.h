// Win32 operations that the setup program's driver and its install worker
// both use, written once. Their forms match the seams' slots where they fill
// one (a context first, ignored), so the same function serves both.
#ifndef SOLOSETUP_RUNTIME_SYSTEM_H
#define SOLOSETUP_RUNTIME_SYSTEM_H

#include <stdint.h>

// The current folder's path; false when it cannot be had or does not fit.
bool currentFolderPath(void* context, char* out, uint32_t capacity);

// An existing key below a predefined one (hive: its handle value) with the
// given access; 0 when it does not open.
uintptr_t openRegistryKey(uint32_t hive, const char* subkey, uint32_t access);
void closeRegistryKey(void* context, uintptr_t key);

// Reads count bytes at offset of an open file (an HFILE), as many reads as
// it takes; gives the number read, short only at the file's end or an error.
uint32_t readOpenFile(int file, uint32_t offset, void* buffer, uint32_t count);

// Zero-filled memory of the process heap, or null; and its release.
void* allocateZeroed(void* context, uint32_t size);
void releaseMemory(void* context, void* block);

#endif
