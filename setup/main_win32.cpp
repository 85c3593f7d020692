// The setup program's entry: no C runtime runs before it.
#include <windows.h>
#include <commctrl.h>

#include "runtime/dll_search.h"
#include "setup/globals.h"
#include "setup/setup.h"

extern "C" void setupEntry() {
    restrictDllSearch();
    // The wizard's progress bar class lives in the common controls library;
    // calling its initialisation keeps the import, which the linker would
    // otherwise drop, and registers the class on every system.
    InitCommonControls();
    runSetup();
}
