// The setup program's command line: "/s" anywhere after the first
// character selects a silent install; "/s" and one space take the rest of
// the line, unchanged, as the install folder.
#ifndef SOLOSETUP_SETUP_COMMAND_LINE_H
#define SOLOSETUP_SETUP_COMMAND_LINE_H

#include <stdint.h>

enum : uint8_t {
    SilentNone = 0,       // the wizard runs
    SilentConfigured = 1, // install into the configured folder
    SilentFolder = 2,     // install into the folder of the command line
};

// Sets *mode and, for SilentFolder, the folder text (capacity bytes with
// its terminator). False when that text does not fit or is empty: the
// command line cannot be used.
bool parseCommandLine(const char* commandLine, uint8_t* mode, char* folder, uint32_t capacity);

#endif
