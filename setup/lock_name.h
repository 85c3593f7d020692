// The single-instance lock's name: the package locator's first ten bytes.
#ifndef SOLOSETUP_SETUP_LOCK_NAME_H
#define SOLOSETUP_SETUP_LOCK_NAME_H

#include "package/locator.h"

// Ten characters and a terminator. A zero would end the name early and a
// backslash is refused in an object name, so both become 0x01; every other
// byte stands for itself.
void lockName(const PackageLocator* locator, char name[11]);

#endif
