// Win32 operations that the driver and the install worker both use, written
// once. Their forms match the seams' slots (a context first, ignored), so
// the same function fills the driver's and the worker's.
#ifndef SOLOSETUP_SETUP_SYSTEM_WIN32_H
#define SOLOSETUP_SETUP_SYSTEM_WIN32_H

#include <stdint.h>

// A shell folder's path (CSIDL value), copied only when it fits capacity.
bool shellFolderPath(void* context, int folder, char* out, uint32_t capacity);

// The current folder's path; false when it cannot be had or does not fit.
bool currentFolderPath(void* context, char* out, uint32_t capacity);

// Reads count bytes at offset of the program's own file (packageFile);
// gives the number read.
uint32_t readPackageFile(void* context, uint32_t offset, void* buffer, uint32_t count);

// Zero-filled memory of the process heap, or null; and its release.
void* allocateZeroed(void* context, uint32_t size);
void releaseMemory(void* context, void* block);

// An existing key below a predefined one (hive: its handle value) with the
// given access; 0 when it does not open.
uintptr_t openRegistryKey(uint32_t hive, const char* subkey, uint32_t access);
void closeRegistryKey(void* context, uintptr_t key);

#endif
