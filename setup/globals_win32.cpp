#include <windows.h>

#include "setup/globals.h"
#include "setup/system_win32.h"

SetupConfig setupConfig;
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

void endSetup(uint32_t code)
{
    if (workArea.base)
        releaseMemory(nullptr, workArea.base);
    ExitProcess(code);
}

void endWithDamagedPackage()
{
    showDamagedPackage();
    endSetup(ExitDamaged);
}
