// The setup program's command line, read in two steps. First the switches
// are taken out where they stand as whole words, at the start of the
// arguments or right after "/s": "/q", "/log=FILE" (FILE quoted or not),
// "/?", "/h" and "/help". Then the old rule reads what remains: "/s"
// anywhere after the first character selects a silent install, and "/s"
// with one space takes the rest of the line as the install folder. A line
// without switches is read exactly by the old rule; only the folder loses
// one pair of surrounding quotes and its trailing spaces.
//
// The uninstaller reads its own command line with the same rule ("/s" and
// "/log=FILE").
#ifndef SOLOSETUP_SETUP_COMMAND_LINE_H
#define SOLOSETUP_SETUP_COMMAND_LINE_H

#include <stdint.h>

#include "package/work_area.h"

enum : uint8_t {
    SilentNone = 0,        // the wizard runs
    SilentConfigured = 1,  // install into the configured folder
    SilentFolder = 2,      // install into the folder of the command line
};

enum : uint8_t {
    CommandLineOk = 0,
    CommandLineBadFolder = 1,  // the folder after "/s" is empty or too long
    CommandLineBadLog = 2,     // a "/log=" value that is empty, too long or badly quoted
};

enum : uint32_t { LogPathBytes = 260 };

struct CommandLine {
    uint8_t mode;                     // SilentNone, SilentConfigured or SilentFolder
    uint8_t status;                   // CommandLineOk or what makes the line unusable
    bool quiet;                       // "/q" together with "/s": no window, no message box
    bool help;                        // "/?", "/h" or "/help"
    char folder[InstallFolderBytes];  // SilentFolder: the install folder
    char logFile[LogPathBytes];       // the "/log=" file, empty without one
};

// Reads a whole command line (the program's path first) into *out.
void parseCommandLine(const char* text, CommandLine* out);

// The help text: every switch and every exit code.
extern const char CommandLineHelp[];

#endif
