// A 32-bit program on 64-bit Windows sees the 32-bit registry view and a
// system folder redirected to the 32-bit one, unless it asks otherwise. The
// calls that ask are missing from older systems (Windows XP has no
// RegDeleteKeyExA, its first release no IsWow64Process), so each is bound
// at run time and its absence means a 32-bit system.
#ifndef SOLOSETUP_RUNTIME_WOW64_H
#define SOLOSETUP_RUNTIME_WOW64_H

#include <stdint.h>

const uint32_t Registry64BitView = 0x0100;  // KEY_WOW64_64KEY

// Whether this 32-bit program runs on 64-bit Windows.
bool windowsIs64Bit();

// The file system's redirection off for this thread, and back on. Only
// around file operations: a library loaded meanwhile would be the 64-bit
// one. Nothing happens when `native` is false or the system has none.
void fileRedirectionOff(bool native);
void fileRedirectionBack(bool native);

// Deletes a key that has no subkeys, in the 64-bit view when view64 is set
// and the system can say which view; gives the system's result.
long deleteRegistryKey(uint32_t hive, const char* subkey, bool view64);

#endif
