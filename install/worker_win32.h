// The install worker as the setup program's driver and the wizard call it.
#ifndef SOLOSETUP_INSTALL_WORKER_WIN32_H
#define SOLOSETUP_INSTALL_WORKER_WIN32_H

#include <windows.h>

#include <stdint.h>

// The whole installation on the calling thread, silent: gives the exit code
// (ExitCompleted, or the code of the answer that ended it early) for the
// driver to end the process with.
uint32_t InstallWorker();

// The wizard's worker thread (runWizard's argument): the same installation,
// moving the progress bar and FileLabel, held between steps through
// wizardBetweenSteps, ending with showFinishedPage; an answer that ends it
// early ends the process with its exit code.
unsigned long __stdcall installWorkerThread(void* unused);

// For the driver after the wizard closed while the worker was held (the user
// quit during the installation): waits until the worker stands at a hold
// point, then completes "Uninstall.exe" with what was made so far, so that it
// can remove the partial installation. Does nothing when no installation ran.
void endHeldInstallation();

#endif
