// The setup program's main flow and the entries it calls.
#ifndef SOLOSETUP_SETUP_SETUP_H
#define SOLOSETUP_SETUP_SETUP_H

#include <stdint.h>

// Runs the whole setup on the main thread and ends the process.
[[noreturn]] void runSetup();

// Requirement checks: return when all are met, else show the message and
// end with ExitRequirementNotMet.
void checkRequirements();

// Builds the configured install folder in workArea.installFolder.
void settleInstallFolder();

// Finds the installed copy of the product by its uninstall entry: proposes
// its folder (unless the command line named one), keeps its log, and ends
// with ExitRequirementNotMet when it is newer and the package may not
// replace it.
void findPreviousInstallation();

// Reads a text value of HKLM\Software\Microsoft\Windows\CurrentVersion with
// read access only; false when it is missing, not text or does not fit.
bool readCurrentVersionText(const char* name, char* out, uint32_t capacity);

// Makes a folder text absolute (against the current folder and drive);
// false when the result does not fit.
bool makeFolderAbsolute(char* folder, uint32_t capacity);

#endif
