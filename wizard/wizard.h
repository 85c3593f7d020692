// The wizard dialog as the setup program's driver and install worker see it.
#ifndef SOLOSETUP_WIZARD_WIZARD_H
#define SOLOSETUP_WIZARD_WIZARD_H

#include <windows.h>
#include <stdint.h>

// Runs dialog resource 1 modally and returns when it has closed; wizardState
// then reads PageFinished if and only if the installation completed. worker
// is the install worker's thread procedure, started from the ready page.
void runWizard(LPTHREAD_START_ROUTINE worker);

// Called by the install worker from its own thread.
void wizardShowFile(const char* text);
void wizardShowProgress(uint32_t position);
// Returns when the worker may take its next step; blocks while the quit
// question is open, and for good after the user chose to quit.
void wizardBetweenSteps();
// The worker's last step: the finished page, with recordCursor moved to the
// finishing section that follows finishText.
void showFinishedPage(const char* finishText);

#endif
