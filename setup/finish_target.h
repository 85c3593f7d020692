// What the finishing actions open after a wizard installation: the target
// composed from a folder and the package's run command, and its parameters.
#ifndef SOLOSETUP_SETUP_FINISH_TARGET_H
#define SOLOSETUP_SETUP_FINISH_TARGET_H

#include <stddef.h>
#include <stdint.h>

#include "package/plan.h"

// Message box flags of the restart notice: Yes/No when nothing is to be
// opened afterwards, OK alone otherwise (both with the exclamation icon).
uint32_t restartNoticeFlags(uint8_t runCode);

extern const char RestartNoticeText[];

struct RunTarget {
    bool open;           // false: nothing is opened
    const char* params;  // null: no parameters
};

// target holds, on entry, the folder that codes 1 to 4 start from (the
// install folder for code 1, the system folder for 2 to 4). On return it
// holds what to open. A target that would not fit size bytes is refused
// rather than cut, since a cut path opens something else.
RunTarget composeRunTarget(char* target, size_t size, uint8_t runCode, const char* runCommand);

#endif
