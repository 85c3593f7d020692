// Exit codes of the setup program (README lists them for scripts), and the
// code each way an installation can end gives.
#ifndef SOLOSETUP_SETUP_EXIT_CODES_H
#define SOLOSETUP_SETUP_EXIT_CODES_H

#include <stdint.h>

#include "install/worker.h"

enum : uint32_t {
    ExitCompleted = 0,          // installed (wizard: the finished page was reached)
    ExitCancelled = 1,          // the user cancelled or declined
    ExitDamaged = 2,            // damaged or malformed package, not overridden
    ExitRequirementNotMet = 3,  // operating system, .NET Framework or administrator rights
    ExitAlreadyRunning = 4,     // another copy of the same package holds the lock
    ExitNotWritten = 5,         // a folder or file could not be made; Cancel or Abort
    ExitCommandLine = 6,        // the command line or its log file could not be used
    ExitSomeNotWritten = 7,     // completed, but files answered with Ignore were not written
};

uint32_t installExitCode(InstallOutcome outcome);

#endif
