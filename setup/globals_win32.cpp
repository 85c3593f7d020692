/*
 * Defines the state that driver and wizard share, zero until something fills it, and the two
 * exits, which both end in endSetup.
 */
#include <windows.h>

#include "runtime/run_log.h"
#include "setup/globals.h"
#include "setup/messages.h"
#include "setup/system_win32.h"

SetupConfig setupConfig;
InstallTarget installTarget;
PreviousInstall previousInstall;
WorkArea workArea;
DecodeStream decodeStream;
PackageLocator packageLocator;
int packageFile;
uint32_t packageFileSize;
char programPath[260];
void* programInstance;
void* handCursor;
uint32_t platformId;
uint8_t wizardState;
uint32_t installedCode;

const char DamagedPackageText[] = "Installer corrupted or incomplete.";

void endSetup(uint32_t code) {
    char ending[96];
    wsprintfA(ending, "end: exit code %u (%s)", code, exitCodeMeaning(code));
    logLine(ending);
    // Still zero when setup ends before the work area exists, so an early exit has nothing to
    // release.
    if (workArea.base) releaseMemory(nullptr, workArea.base);
    ExitProcess(code);
}

void endWithDamagedPackage() {
    showMessage(nullptr, DamagedPackageText, "Error", MB_OK | MB_ICONSTOP);
    endSetup(ExitDamaged);
}
