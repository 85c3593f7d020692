// Both programs run elevated from folders anyone may write to (the setup
// program from a download folder, the uninstaller's copy from the user's
// temporary folder): a DLL planted beside them must never be loaded. Call
// first thing, before any library is loaded at run time.
#ifndef SOLOSETUP_RUNTIME_DLL_SEARCH_H
#define SOLOSETUP_RUNTIME_DLL_SEARCH_H

// Restricts the DLL search to the system folder where the system allows it
// (SetDefaultDllDirectories, Windows 8 and updated Windows 7/Vista), else
// takes the program's folder and the current folder out of the search
// (SetDllDirectoryA("")). Both are bound at run time for Windows XP.
void restrictDllSearch();

#endif
