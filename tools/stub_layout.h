// The setup program's image after the link, made smaller: headers in one
// file-alignment unit, and (see packSection) most of its code stored
// compressed, to be unpacked by the program's own entry.
#ifndef SOLOSETUP_TOOLS_STUB_LAYOUT_H
#define SOLOSETUP_TOOLS_STUB_LAYOUT_H

#include <stdint.h>
#include <string>
#include <vector>

// The new header right after a 64-byte DOS header (no DOS program), the
// section table after it, and every section's raw data moved down so that
// the headers take only as many file-alignment units as they need. Fails
// for images that hold file offsets the move would break (a certificate
// table, a debug directory) or whose data does not follow the headers.
bool compactHeaders(std::vector<uint8_t>& file, std::string& error);

// The optional header's check sum, as the system's image check computes it.
void updateChecksum(std::vector<uint8_t>& file);

#endif
