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

// An existing key below a predefined one (hive: its handle value) with the
// given access; 0 when it does not open.
uintptr_t openRegistryKey(uint32_t hive, const char* subkey, uint32_t access);
void closeRegistryKey(void* context, uintptr_t key);

#endif
