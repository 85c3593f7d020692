// Placeholder entry of the uninstaller: it only ends the process, so that
// the template's layout can be built and checked before the program exists.
#include <windows.h>

extern "C" void uninstallerEntry()
{
    ExitProcess(0);
}
