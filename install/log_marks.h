// The marks in the uninstall log's registry records: written by the
// installer, read by the uninstaller, so both take them from here.
#ifndef SOLOSETUP_INSTALL_LOG_MARKS_H
#define SOLOSETUP_INSTALL_LOG_MARKS_H

#include <stdint.h>

enum : uint8_t {
    KeyCreated = 'C',  // the installer made the key, so it goes too
    KeyOpened = 'O',   // the key was there before (any other non-zero flag reads the same way)
    DefaultValueMark = 0xFF,  // stands for a key's unnamed value
};

#endif
