// The uninstaller's run: the start steps, the question, the removal by the
// log and the completion message.
#ifndef SOLOSETUP_UNINSTALLER_UNINSTALLER_H
#define SOLOSETUP_UNINSTALLER_UNINSTALLER_H

// Runs the whole uninstallation and ends the process with exit code 0.
[[noreturn]] void runUninstaller();

#endif
