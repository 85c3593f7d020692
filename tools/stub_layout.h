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

// The linker marks an import table only in a section named .idata; the
// setup program's linker script puts the import descriptors at the start of
// its first section instead (cmake/setup-stub.ld). When the image has no
// import directory, points it at the descriptors found there, each checked
// to name a library inside the image and an address list inside the import
// address directory. Fails when they are not there.
bool markImportTable(std::vector<uint8_t>& file, std::string& error);

// Stores section `name` as the setup program's entry unpacks it
// (setup/packed_code.h): a compressed stream of the decoder's variant behind
// the packing's head, in place of the linked bytes, which it must give back
// exactly (checked here with our own decoder). The virtual range stays as
// linked; the later sections' data moves. Fails when the section is missing
// or would not get smaller.
bool packSection(std::vector<uint8_t>& file, const std::string& name, std::string& error);

// What the entry makes of a packed section: its linked bytes, or false with
// the reason when the stored stream is damaged.
bool unpackSection(const std::vector<uint8_t>& file, const std::string& name, std::vector<uint8_t>& out,
                   std::string& error);

// Leaves each section's trailing zero bytes out of the file (the loader
// fills a section's virtual range beyond its file data with zeros), and
// gives every section whole file-alignment units of data, zero-padded in
// the file, the last one too: the linker leaves that one's size unaligned,
// and a loader that rounds it up must find zeros there, not the package.
void trimSections(std::vector<uint8_t>& file);

// The optional header's check sum, as the system's image check computes it.
void updateChecksum(std::vector<uint8_t>& file);

#endif
