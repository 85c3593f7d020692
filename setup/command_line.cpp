#include "setup/command_line.h"

#include "install/text.h"

bool parseCommandLine(const char* commandLine, uint8_t* mode, char* folder, uint32_t capacity)
{
    *mode = SilentNone;
    // The first character is never looked at, so a line that starts with
    // "/s" does not count by that alone.
    if (!commandLine[0])
        return true;
    for (const char* p = commandLine + 1; *p; ++p) {
        if (p[0] != '/' || p[1] != 's')
            continue;
        *mode = SilentConfigured;
        if (p[2] != ' ')
            return true;
        *mode = SilentFolder;
        const char* rest = p + 3;
        return *rest != 0 && textCopyWhole(folder, capacity, rest);
    }
    return true;
}
