// The setup program's own file, its memory, the shell folders and its
// registry reads, for the driver and for the tables it hands the portable
// code. Their forms match
// the seams' slots (a context first, ignored), so the same function fills
// the driver's and the worker's. What the install worker's Win32 side uses
// too is in runtime/system.h.
#ifndef SOLOSETUP_SETUP_SYSTEM_WIN32_H
#define SOLOSETUP_SETUP_SYSTEM_WIN32_H

#include <stdint.h>

#include "runtime/system.h"

// A shell folder's path (CSIDL value), copied only when it fits capacity.
bool shellFolderPath(void* context, int folder, char* out, uint32_t capacity);

// Reads count bytes at offset of the program's own file (packageFile);
// gives the number read.
uint32_t readPackageFile(void* context, uint32_t offset, void* buffer, uint32_t count);

// An existing key opened for reading in the registry view the installation
// writes to (the 64-bit one for a 64-bit product on 64-bit Windows); read
// access is enough, and a run without elevation would be refused more. 0
// when it does not open; closeRegistryKey closes it.
uintptr_t openInstallationKey(uint32_t hive, const char* subkey);

// A text value (REG_SZ or REG_EXPAND_SZ) of an open key, at most capacity - 1
// characters and always terminated: the stored text need not end with its
// terminator. False, with out empty, when the value is missing or no text.
bool readRegistryText(uintptr_t key, const char* name, char* out, uint32_t capacity);

#endif
