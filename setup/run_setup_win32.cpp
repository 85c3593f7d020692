#include <windows.h>

#include "setup/setup.h"

void runSetup()
{
    ExitProcess(0);
}
