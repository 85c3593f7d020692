// The wizard dialog as the setup program's driver and install worker see it.
#ifndef SOLOSETUP_WIZARD_WIZARD_H
#define SOLOSETUP_WIZARD_WIZARD_H

#include <windows.h>
#include <stdint.h>

#include "package/setup_config.h"

struct WizardStart {
    SetupConfig* config;
    uint8_t* state;                 // wizardState: PageFinished once installed
    char* installFolder;            // 1,024 bytes, prepared before the wizard opens
    HCURSOR handCursor;             // shown over the branding link; may be null
    LPTHREAD_START_ROUTINE worker;  // the install worker's thread procedure
};

// Runs dialog resource 1 modally and returns when it has closed.
void runWizard(HINSTANCE instance, const WizardStart& start);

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
