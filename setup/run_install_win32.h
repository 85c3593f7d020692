// The install worker as the setup program's driver and the wizard run it.
#ifndef SOLOSETUP_SETUP_RUN_INSTALL_WIN32_H
#define SOLOSETUP_SETUP_RUN_INSTALL_WIN32_H

#include <stdint.h>
#include <windows.h>

// The whole installation. Silent mode: a plain call on the main thread that
// gives the exit code (ExitCompleted, or the code of the answer that ended
// it early) for the driver to end the process with. Wizard mode: the worker
// thread's procedure (runWizard's argument); it moves the progress bar and
// FileLabel, holds between steps through wizardBetweenSteps and ends with
// showFinishedPage; an answer that ends it early ends the process with its
// exit code.
DWORD WINAPI InstallWorker(void* unused);

// For the driver after the wizard closed while the worker was held (the user
// quit during the installation): waits until the worker stands at a hold
// point, then completes "Uninstall.exe" with what was made so far, so that it
// can remove the partial installation. Gives the exit code to end with:
// ExitCancelled, or ExitNotWritten when no whole uninstaller could be written
// and what was made has been taken away. Does nothing when no installation
// ran.
uint32_t endHeldInstallation();

#endif
