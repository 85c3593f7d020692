#include "setup/exit_codes.h"

uint32_t installExitCode(InstallOutcome outcome) {
    // In the order of InstallOutcome, whose values are all the worker gives.
    static const uint8_t codes[] = {ExitCompleted, ExitSomeNotWritten, ExitNotWritten, ExitDamaged};
    static_assert(InstallCompleted == 0 && InstallSomeNotWritten == 1 && InstallNotWritten == 2 && InstallDamaged == 3);
    return codes[outcome];
}
