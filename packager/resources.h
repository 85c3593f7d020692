// The setup program's resources, rewritten at build time: the stub's
// resource section (its last, cmake/setup-stub.ld) is read into a list,
// the vendor's icon, version information and uninstaller icon go in, and
// the section is written anew in the same place, however large it gets.
#ifndef SOLOSETUP_PACKAGER_RESOURCES_H
#define SOLOSETUP_PACKAGER_RESOURCES_H

#include <cstdint>
#include <string>
#include <vector>

#include "packager/identity.h"
#include "tools/pe_image.h"

struct ResourceItem {
    uint32_t type = 0, id = 0, language = 0;
    std::vector<uint8_t> bytes;
};

// The resources of an image whose resource section is its last section;
// empty string when read, else why the section cannot be rewritten.
std::string readResources(const std::vector<uint8_t>& image, std::vector<ResourceItem>& items);

// The bytes of a resource section holding `items`, mapped at `rva`:
// directories in type, id and language order, then the data entries and
// the data, each 8-byte aligned. No time stamps, so the same items give the
// same bytes.
std::vector<uint8_t> resourceSection(std::vector<ResourceItem> items, uint32_t rva);

// Whether nothing but zeros follows the last section's data.
bool endsWithResources(const std::vector<uint8_t>& image);

// Puts `section` in place of the image's last section (its resources),
// read-only, and corrects the sizes that depend on it. The image must end
// with that section's data.
void replaceResourceSection(std::vector<uint8_t>& image, const std::vector<uint8_t>& section);

// The version information resource (VS_VERSIONINFO) for the identity;
// `fileName` is the setup program's own name.
std::vector<uint8_t> versionResource(const Identity& identity, const std::string& fileName);

// What a version resource says, for list: the numeric versions and the
// strings in order. Empty string when it reads, else why not.
struct VersionInfo {
    uint16_t fileVersion[4] = {0, 0, 0, 0};
    uint16_t productVersion[4] = {0, 0, 0, 0};
    std::vector<std::pair<std::string, std::string>> strings;  // UTF-8
};
std::string readVersionResource(const std::vector<uint8_t>& bytes, VersionInfo& info);

// The group icon and its images for an .ico file's images, in place of
// every icon the items held.
void replaceIcons(std::vector<ResourceItem>& items, const std::vector<IconImage>& images);

// The images a group icon lists (sizes and depths, no bytes), for list.
std::vector<IconImage> groupIconImages(const std::vector<uint8_t>& group);

const ResourceItem* findResource(const std::vector<ResourceItem>& items, uint32_t type, uint32_t id);

#endif
