// The vendor's identity that Windows shows for a setup program: its icon and
// its version information (Explorer, the file's properties, the elevation
// prompt). It lives in the program's resources, not in the package, so a
// project without these fields keeps the package bytes it always had.
#ifndef SOLOSETUP_PACKAGER_IDENTITY_H
#define SOLOSETUP_PACKAGER_IDENTITY_H

#include <cstdint>
#include <string>
#include <vector>

// One image of an .ico file: its directory entry as the file gives it and
// its bytes (a PNG or a device-independent bitmap with its AND mask).
struct IconImage {
    uint8_t width = 0, height = 0;  // 0 stands for 256
    uint8_t colorCount = 0;
    uint16_t planes = 0, bitCount = 0;
    std::vector<uint8_t> bytes;

    unsigned pixelsWide() const { return width ? width : 256u; }
    unsigned pixelsHigh() const { return height ? height : 256u; }
};

// The first eight bytes of an image's entry, which an .ico file's list and
// a group icon resource share: sizes, colours, planes, bits.
IconImage iconEntry(const std::vector<uint8_t>& list, size_t at);

// Reads a whole .ico file; empty string when sound, else what is wrong.
std::string readIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images);

// "16x16 32-bit, 32x32 8-bit": what list shows of an icon.
std::string iconSizesText(const std::vector<IconImage>& images);

// One to four dotted numbers, each 0 to 65535; the missing ones are 0.
// Empty string when sound, else what is wrong.
std::string parseVersion(const std::string& text, uint16_t (&parts)[4]);

struct Identity {
    std::string iconFile;            // host path; empty: the stub's own icon
    std::vector<uint8_t> iconBytes;  // the whole file
    std::vector<IconImage> icon;
    bool hasVersion = false;
    uint16_t version[4] = {0, 0, 0, 0};
    std::string versionText = "0.0.0.0";  // as the project gives it
    // UTF-8, as the project gives them; the resource holds UTF-16.
    std::string productName;
    std::string publisher;
    std::string copyright;
    std::string description;  // product name + " Setup" when not given
    // A per-user setup program: its manifest asks for no elevation.
    bool asInvoker = false;
};

#endif
