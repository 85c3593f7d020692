// After a completed wizard installation: the restart notice and what the
// package asks to open.
#ifndef SOLOSETUP_SETUP_FINISH_H
#define SOLOSETUP_SETUP_FINISH_H

// Reads the finishing section at setupConfig.recordCursor and ends the
// process with exit code 0. The install folder's slot is reused for the
// target.
[[noreturn]] void runFinishingActions();

#endif
