// The uninstaller's entry: no C runtime runs before it.
#include "uninstaller/uninstaller.h"

extern "C" void uninstallerEntry() { runUninstaller(); }
