#include "install/uninstaller_image.h"

#include "package/codes.h"

namespace {

uint32_t read16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint32_t roundUp(uint32_t value, uint32_t unit) { return unit == 0 ? value : (value + unit - 1) / unit * unit; }

// The resource section as the completion sees it.
struct ResourceSection {
    const uint8_t* image;
    uint32_t length;
    uint32_t base;  // file offset of the resource directory
    uint32_t baseRva;
    uint32_t sectionRva;  // the section's VirtualAddress
    uint32_t sectionRaw;  // its PointerToRawData
};

bool inside(const ResourceSection& s, uint32_t offset, uint32_t size) {
    return offset <= s.length && size <= s.length - offset;
}

// Finds the directory entry with the given id in the directory at `offset`
// (relative to the resource directory) and returns its target; an entry whose
// id is 0 matches the first entry, whatever its id (the language level).
bool findEntry(const ResourceSection& s, uint32_t offset, uint32_t id, bool any, uint32_t* target) {
    uint32_t at = s.base + offset;
    if (!inside(s, at, 16)) return false;
    uint32_t count = read16(s.image + at + 12) + read16(s.image + at + 14);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = at + 16 + i * 8;
        if (!inside(s, entry, 8)) return false;
        if (any || read32(s.image + entry) == id) {
            *target = read32(s.image + entry + 4);
            return true;
        }
    }
    return false;
}

// Returns the file offset of the data entry (address, size) of type/id.
bool findDataEntry(const ResourceSection& s, uint32_t type, uint32_t id, uint32_t* entryOffset) {
    uint32_t level;
    if (!findEntry(s, 0, type, false, &level) || !(level & 0x80000000u)) return false;
    if (!findEntry(s, level & 0x7FFFFFFFu, id, false, &level) || !(level & 0x80000000u)) return false;
    if (!findEntry(s, level & 0x7FFFFFFFu, 0, true, &level) || (level & 0x80000000u)) return false;
    uint32_t at = s.base + level;
    if (!inside(s, at, 16)) return false;
    *entryOffset = at;
    return true;
}

}  // namespace

bool readTemplateLayout(const uint8_t* image, uint32_t templateLength, TemplateLayout* out) {
    const uint32_t n = templateLength;
    if (n < 0x40 || image[0] != 'M' || image[1] != 'Z') return false;
    uint32_t pe = read32(image + 0x3C);
    if (pe > n || n - pe < 24 || read32(image + pe) != 0x00004550u) return false;
    uint32_t fileHeader = pe + 4;
    uint32_t sectionCount = read16(image + fileHeader + 2);
    uint32_t optional = fileHeader + 20;
    uint32_t optionalSize = read16(image + fileHeader + 16);
    if (sectionCount == 0 || optionalSize < 120 || n - optional < optionalSize) return false;
    if (read16(image + optional) != 0x10B) return false;  // PE32
    if (read32(image + optional + 92) < 3) return false;  // no resource directory slot
    uint32_t resourceRva = read32(image + optional + 112);
    uint32_t sections = optional + optionalSize;
    if (n - sections < sectionCount * 40) return false;
    uint32_t last = sections + (sectionCount - 1) * 40;
    uint32_t sectionRva = read32(image + last + 12);
    uint32_t sectionRaw = read32(image + last + 20);
    if (resourceRva < sectionRva || sectionRaw > n) return false;

    ResourceSection s = {image, n, resourceRva - sectionRva + sectionRaw, resourceRva, sectionRva, sectionRaw};
    uint32_t logEntry, manifestEntry;
    if (!findDataEntry(s, ResourceTypeRcdata, 1, &logEntry)) return false;
    if (!findDataEntry(s, ResourceTypeManifest, 1, &manifestEntry)) return false;
    uint32_t logRva = read32(image + logEntry);
    uint32_t manifestRva = read32(image + manifestEntry);
    // The log must start where the template ends, and the manifest entry must
    // lie behind it; otherwise moving them would point into the program.
    if (logRva - sectionRva + sectionRaw != n) return false;
    uint32_t manifestPlaceholder = manifestRva - sectionRva + sectionRaw;
    if (manifestRva < sectionRva || manifestPlaceholder < n) return false;

    out->length = n;
    out->fileHeader = fileHeader;
    out->optionalHeader = optional;
    out->lastSection = last;
    out->sectionAlignment = read32(image + optional + 32);
    out->fileAlignment = read32(image + optional + 36);
    out->resourceSize = read32(image + optional + 116);
    out->virtualSize = read32(image + last + 8);
    out->sectionRva = sectionRva;
    out->sectionRaw = sectionRaw;
    out->logEntry = logEntry;
    out->manifestEntry = manifestEntry;
    out->manifestRva = manifestRva;
    out->manifestPlaceholder = manifestPlaceholder;
    return true;
}

void planCompletion(const TemplateLayout& t, uint32_t logLength, uint32_t manifestLength, uint32_t timeStamp,
                    UninstallerCompletion* out) {
    const uint32_t n = t.length;
    const uint32_t logEnd = n + logLength;
    const uint32_t m = roundUp(logEnd, 8);
    const uint32_t manifestEnd = m + manifestLength;
    const uint32_t fileEnd = roundUp(manifestEnd, t.fileAlignment ? t.fileAlignment : 512);

    // The section grows by as much as the manifest moved, one byte less (the
    // template's placeholder log is one byte long). That alone can leave the
    // last manifest byte outside the section, or push the raw size past the
    // file's end when the manifest length is not a multiple of 8; the section
    // must cover the manifest and its raw data must end where the file ends.
    uint32_t newVirtual = t.virtualSize + (m - (n + 9));
    uint32_t rawSize = fileEnd - t.sectionRaw;
    if (t.sectionRaw + newVirtual < manifestEnd) newVirtual = manifestEnd - t.sectionRaw;
    if (newVirtual > rawSize) newVirtual = rawSize;
    uint32_t newResourceSize = t.resourceSize + (newVirtual - t.virtualSize);

    out->manifestOffset = m;
    out->fileEnd = fileEnd;
    HeaderField* f = out->fields;
    f[0] = {t.fileHeader + 4, timeStamp};
    f[1] = {t.logEntry + 4, logLength};
    f[2] = {t.manifestEntry, t.manifestRva + (m - t.manifestPlaceholder)};
    f[3] = {t.manifestEntry + 4, manifestLength};
    f[4] = {t.lastSection + 8, newVirtual};
    f[5] = {t.optionalHeader + 116, newResourceSize};
    f[6] = {t.lastSection + 16, rawSize};
    f[7] = {t.optionalHeader + 56, roundUp(t.sectionRva + newVirtual, t.sectionAlignment ? t.sectionAlignment : 4096)};
}

static bool leapYear(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint32_t localTimeSeconds(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                          uint32_t second) {
    static const uint8_t monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t days = 0;  // modulo 2^32 throughout, as the result is
    if (year >= 1970) {
        for (uint32_t y = 1970; y < year; ++y) days += leapYear(y) ? 366 : 365;
    } else {
        for (uint32_t y = year; y < 1970; ++y) days -= leapYear(y) ? 366 : 365;
    }
    for (uint32_t mo = 1; mo < month && mo <= 12; ++mo) {
        days += monthDays[mo - 1] + ((mo == 2 && leapYear(year)) ? 1 : 0);
    }
    days += day - 1;
    return days * 86400u + hour * 3600u + minute * 60u + second;
}
