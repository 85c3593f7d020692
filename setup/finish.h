// After a completed wizard installation: the restart notice and what the
// package asks to open.
#ifndef SOLOSETUP_SETUP_FINISH_H
#define SOLOSETUP_SETUP_FINISH_H

#include "package/setup_config.h"

// Reads the finishing section at config.recordCursor and ends the process
// with exit code 0. installFolder (1,024 bytes) is reused for the target.
[[noreturn]] void runFinishingActions(const SetupConfig& config, char* installFolder);

#endif
