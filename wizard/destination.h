// Whether a destination folder text may be installed into. The drive type
// query is the platform's; the rules are plain text tests.
#ifndef SOLOSETUP_WIZARD_DESTINATION_H
#define SOLOSETUP_WIZARD_DESTINATION_H

#include <stdint.h>

// Returns the drive type of a root such as "D:\" (0 unknown, 1 no such root,
// 2 and up a usable drive).
typedef uint32_t (*DriveTypeQuery)(const char* root, void* context);

// text holds what was read from the folder box (at most 255 characters are
// looked at).
bool destinationValid(const char* text, DriveTypeQuery driveType, void* context);

#endif
