// The setup program's own file, its memory and the shell folders, for the
// driver and for the tables it hands the portable code. Their forms match
// the seams' slots (a context first, ignored), so the same function fills
// the driver's and the worker's. What the install worker's Win32 side uses
// too is in runtime/system.h.
#ifndef SOLOSETUP_SETUP_SYSTEM_WIN32_H
#define SOLOSETUP_SETUP_SYSTEM_WIN32_H

#include <stdint.h>

// A shell folder's path (CSIDL value), copied only when it fits capacity.
bool shellFolderPath(void* context, int folder, char* out, uint32_t capacity);

// Reads count bytes at offset of the program's own file (packageFile);
// gives the number read.
uint32_t readPackageFile(void* context, uint32_t offset, void* buffer, uint32_t count);

// Zero-filled memory of the process heap, or null; and its release.
void* allocateZeroed(void* context, uint32_t size);
void releaseMemory(void* context, void* block);

#endif
