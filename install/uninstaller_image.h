// Completing "Uninstall.exe": the template is written first, the uninstall
// log grows behind it, and at the end the manifest copy goes after the log
// and the template's headers are corrected so that the log becomes the
// image's RCDATA 1 and the copy its manifest. The fields are found by reading
// the template's own PE headers and resource directory, not by fixed offsets,
// so a rebuilt template with another manifest length still comes out right.
#ifndef SOLOSETUP_INSTALL_UNINSTALLER_IMAGE_H
#define SOLOSETUP_INSTALL_UNINSTALLER_IMAGE_H

#include <stdint.h>

struct HeaderField {
    uint32_t offset;  // file offset of a 32-bit little-endian field
    uint32_t value;   // its corrected value
};

enum { CompletionFieldCount = 8 };

struct UninstallerCompletion {
    uint32_t manifestOffset;  // where the manifest copy starts (log end rounded up to 8)
    uint32_t fileEnd;         // the file's final length
    HeaderField fields[CompletionFieldCount];
};

// What the completion needs of the template's headers: where the fields
// are and what they hold. Read once while the template's bytes are at hand;
// the setup program decodes them into a window that file data reuses later.
struct TemplateLayout {
    uint32_t length;          // T
    uint32_t fileHeader;      // file offsets of the PE file header,
    uint32_t optionalHeader;  //   the optional header
    uint32_t lastSection;     //   and the last section's header
    uint32_t sectionAlignment;
    uint32_t fileAlignment;
    uint32_t resourceSize;         // data directory 2's size
    uint32_t virtualSize;          // the resource section's VirtualSize,
    uint32_t sectionRva;           //   VirtualAddress
    uint32_t sectionRaw;           //   and PointerToRawData
    uint32_t logEntry;             // file offsets of the data entries of RCDATA 1
    uint32_t manifestEntry;        //   and of the manifest
    uint32_t manifestRva;          // the manifest entry's address
    uint32_t manifestPlaceholder;  // the file offset it stands for
};

// Reads the layout of a template of templateLength bytes. Returns false when
// the template does not have the layout the completion relies on (RCDATA 1
// at the template's end, a manifest entry, the resource section last).
bool readTemplateLayout(const uint8_t* image, uint32_t templateLength, TemplateLayout* out);

// Works out the completion for the template followed by a log of logLength
// bytes and a manifest of manifestLength bytes.
void planCompletion(const TemplateLayout& layout, uint32_t logLength, uint32_t manifestLength, uint32_t timeStamp,
                    UninstallerCompletion* out);

// Both at once; false, leaving the file as it is, when the layout is not
// the expected one.
inline bool planUninstallerCompletion(const uint8_t* image, uint32_t templateLength, uint32_t logLength,
                                      uint32_t manifestLength, uint32_t timeStamp, UninstallerCompletion* out) {
    TemplateLayout layout;
    if (!readTemplateLayout(image, templateLength, &layout)) return false;
    planCompletion(layout, logLength, manifestLength, timeStamp, out);
    return true;
}

// The local date and time counted as seconds since 1970-01-01 00:00:00, as if
// they were universal time, modulo 2^32.
uint32_t localTimeSeconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second);

#endif
