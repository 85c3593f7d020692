/*
 * Takes the resource section at the end of a PE image apart into a flat list of type, id, language
 * and bytes, and builds a new section from such a list. readResources and resourceSection are the
 * two ends of that path, replaceIcons changes the list in between, and replaceResourceSection puts
 * the result into the image and corrects its headers. The address given to resourceSection has to
 * be that of the section it will replace, because data entries hold mapped addresses while
 * directories hold offsets from the section's start. Version information is a separate format
 * inside one item: a tree of length-prefixed blocks, written recursively and read back with the
 * same alignment rule.
 */
#include "packager/resources.h"

#include <algorithm>
#include <tuple>

#include "tools/pe_image.h"

namespace {

// Set in an entry's target, the other 31 bits are the offset of a further directory; clear, the
// target is the offset of a data entry. Both count from the root directory.
const uint32_t SubdirectoryBit = 0x80000000u;
const uint32_t ReadOnlyData = 0x40000040u;  // initialised data, readable

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Rounds the size up to a multiple of four, 5 to 8 while 8 stays. It counts from the start of the
// vector, so whatever is aligned with it must itself start on such a boundary.
void pad4(std::vector<uint8_t>& b) { b.resize((b.size() + 3) & ~size_t(3), 0); }

// The resource directory as it lies in the image's last section.
struct Tree {
    // Both are references, so the image and the section have to outlive the tree.
    const std::vector<uint8_t>& image;
    const PeSection& section;
    uint32_t root;  // file offset of the root directory

    // Compares `size` with the room left instead of adding it to `offset`, since a sum of two
    // numbers from the file could wrap round. readResources has checked beforehand that `end` lies
    // within the image.
    bool inside(uint32_t offset, uint32_t size) const {
        uint32_t end = section.rawPointer + std::min(section.rawSize, section.virtualSize);
        return offset >= section.rawPointer && offset <= end && size <= end - offset;
    }
    // The entries of the directory `at` bytes past the root: id and target.
    std::string entries(uint32_t at, std::vector<std::pair<uint32_t, uint32_t>>& out) const {
        out.clear();
        // `at` comes from the file and can be as large as 31 bits; limiting it first keeps root +
        // at from wrapping. 16 is the size of a directory's header.
        if (at > section.rawSize || !inside(root + at, 16)) return "a resource directory lies outside the section";
        uint32_t named = readU16(image, root + at + 12), ids = readU16(image, root + at + 14);
        // Named entries stand before the numbered ones, so with none of them the numbered entries
        // start right after the header.
        if (named != 0) return "it holds resources with names; only numbered ones can be rewritten";
        if (!inside(root + at + 16, 8 * ids)) return "a resource directory lies outside the section";
        for (uint32_t i = 0; i < ids; ++i)
            out.push_back({readU32(image, root + at + 16 + 8 * i), readU32(image, root + at + 20 + 8 * i)});
        return "";
    }
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at) { return readU32(b, at); }

// UTF-8 (as toml++ hands it over, so valid) to UTF-16 code units.
std::vector<uint16_t> utf16(const std::string& text) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < text.size();) {
        uint8_t c = uint8_t(text[i]);
        uint32_t cp;
        // The lead byte gives the first bits and the number of bytes to follow, each adding six
        // bits. E2 82 AC starts with 2 and two more: 2, then 0x82, then 0x20AC.
        int more;
        if (c < 0x80) cp = c, more = 0;
        else if (c >= 0xF0) cp = c & 0x07, more = 3;
        else if (c >= 0xE0) cp = c & 0x0F, more = 2;
        else cp = c & 0x1F, more = 1;
        ++i;
        // The test on `i` keeps a sequence cut off by the end of the text from being read past it.
        for (int k = 0; k < more && i < text.size(); ++k, ++i) cp = cp << 6 | (uint8_t(text[i]) & 0x3F);
        // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, whose upper
        // bits 0x3D give D83D and lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(uint16_t(0xD800 | (cp >> 10)));
            out.push_back(uint16_t(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(uint16_t(cp));
        }
    }
    return out;
}

std::string utf8(const std::vector<uint16_t>& units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t cp = units[i];
        // A high surrogate is joined only with a low one right after it, and ++i then skips that
        // second unit. One standing alone goes through the three-byte form below like any other
        // unit.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | cp >> 18);
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// One block of a version resource: length, value length, type, key, value,
// children; each part starts on a 32-bit boundary.
struct VersionBlock {
    std::string key;
    // Sets the type word and also the unit of the value length: 16-bit units for text, bytes
    // otherwise.
    bool text = false;
    std::vector<uint8_t> value;  // for text: UTF-16 with its terminator
    std::vector<VersionBlock> children;

    // Appends the block and, recursively, its children. `out` must have a multiple of four bytes
    // on entry, so that padding counted from its start also fits the block; the root starts in an
    // empty buffer and each child is padded to first.
    void write(std::vector<uint8_t>& out) const {
        size_t start = out.size();
        // Holds the place of the length, which is known only once the children are written.
        put16(out, 0);
        // "1.0" with its terminator takes 8 bytes and is stored as 4.
        put16(out, uint16_t(text ? value.size() / 2 : value.size()));
        put16(out, text ? 1 : 0);
        for (uint16_t unit : utf16(key)) put16(out, unit);
        put16(out, 0);
        // The key has no length of its own, just a terminator. "Translation" gives 6 + 22 + 2 = 30
        // bytes, so its value starts at 32.
        pad4(out);
        out.insert(out.end(), value.begin(), value.end());
        for (const VersionBlock& child : children) {
            // Padding goes before a child and not after it, so a child's length leaves it out
            // while the parent's includes it. A reader has to round a child's end up to find the
            // next one.
            pad4(out);
            child.write(out);
        }
        size_t length = out.size() - start;
        out[start] = uint8_t(length);
        out[start + 1] = uint8_t(length >> 8);
    }
};

VersionBlock textBlock(const std::string& key, const std::string& value) {
    VersionBlock b;
    b.key = key;
    b.text = true;
    for (uint16_t unit : utf16(value)) put16(b.value, unit);
    // An empty value still gets its terminator, so its stored length is 1 and not 0.
    put16(b.value, 0);
    return b;
}

}  // namespace

// Walks the three levels of type, id and language. On failure `items` can hold what was read up to
// then, so look at the returned text before using it.
std::string readResources(const std::vector<uint8_t>& image, std::vector<ResourceItem>& items) {
    items.clear();
    PeImage pe;
    std::string error;
    if (!parsePe(image, pe, error)) return error;
    // The section is rewritten at a different size, and anything behind it in the file or in
    // memory would have to move.
    if (pe.sections.empty() || pe.sections.back().name != ".rsrc")
        return "its resources are not its last section, so they cannot be rewritten";
    const PeSection& section = pe.sections.back();
    // In a 32-bit image the table of data directories starts 96 bytes into the optional header
    // with 8 bytes an entry, and resources are number 2. The count at 92 must therefore be at
    // least 3 for this entry to exist.
    uint32_t directory = pe.optionalHeader + 96 + 8 * 2;
    if (readU32(image, pe.optionalHeader + 92) < 3 || readU32(image, directory) != section.virtualAddress)
        return "its resource directory does not start its last section";
    // Added in 64 bits so that a huge raw pointer cannot wrap and pass; Tree::inside then relies
    // on this sum.
    if (uint64_t(section.rawPointer) + std::min(section.rawSize, section.virtualSize) > image.size())
        return "its resources are cut short";
    Tree tree{image, section, section.rawPointer};
    // One list for each level, because entries() empties the one it is given while the outer loops
    // still walk theirs.
    std::vector<std::pair<uint32_t, uint32_t>> types, ids, languages;
    std::string problem = tree.entries(0, types);
    for (auto [type, typeTarget] : types) {
        // Catches a failure of the root directory, and one from the id loop, whose break leaves
        // only that loop.
        if (!problem.empty()) break;
        if (!(typeTarget & SubdirectoryBit)) return "a resource type is not a directory";
        if (!(problem = tree.entries(typeTarget & ~SubdirectoryBit, ids)).empty()) break;
        for (auto [id, idTarget] : ids) {
            if (!(idTarget & SubdirectoryBit)) return "a resource is not a directory of languages";
            if (!(problem = tree.entries(idTarget & ~SubdirectoryBit, languages)).empty()) break;
            for (auto [language, entry] : languages) {
                if ((entry & SubdirectoryBit) || !tree.inside(tree.root + entry, 16))
                    return "a resource's data entry lies outside the section";
                uint32_t rva = le32(image, tree.root + entry), size = le32(image, tree.root + entry + 4);
                // Turns the mapped address into a file offset: with the section at 0x5000 and its
                // data at 0x2000, 0x5100 becomes 0x2100. An address below the section wraps here,
                // which the first test below catches before the offset is used.
                uint32_t offset = rva - section.virtualAddress + section.rawPointer;
                if (rva < section.virtualAddress || !tree.inside(offset, size))
                    return "a resource's data lies outside the section";
                // The bytes are copied, so the list stays valid when the image is changed. The
                // entry's code page is not kept.
                items.push_back(
                    {type, id, language, std::vector<uint8_t>(image.begin() + offset, image.begin() + offset + size)});
            }
        }
    }
    return problem;
}

// Works in two passes: the first fixes the offset of each part, the second writes the parts in the
// same order, so a change to one needs the same change in the other. A single item gives the root
// at 0, its type directory at 24, its id directory at 48, the data entry at 72 and the data at 88.
std::vector<uint8_t> resourceSection(std::vector<ResourceItem> items, uint32_t rva) {
    // Windows expects numbered entries in rising order, and the grouping below compares just with
    // the last type and id added, so equal ones must be neighbours.
    std::sort(items.begin(), items.end(), [](const ResourceItem& a, const ResourceItem& b) {
        return std::tie(a.type, a.id, a.language) < std::tie(b.type, b.id, b.language);
    });
    // Sizes first: the root, one directory per type, one per id, then the
    // data entries and the data.
    std::vector<uint32_t> types;
    std::vector<std::pair<uint32_t, uint32_t>> ids;  // (type, id)
    for (const ResourceItem& r : items) {
        if (types.empty() || types.back() != r.type) types.push_back(r.type);
        if (ids.empty() || ids.back() != std::make_pair(r.type, r.id)) ids.push_back({r.type, r.id});
    }
    auto count = [&](auto match) { return uint32_t(std::count_if(items.begin(), items.end(), match)); };
    uint32_t at = 16 + 8 * uint32_t(types.size());
    std::vector<uint32_t> typeAt, idAt;
    for (uint32_t t : types) {
        typeAt.push_back(at);
        at += 16 + 8 * uint32_t(std::count_if(ids.begin(), ids.end(), [t](auto& i) { return i.first == t; }));
    }
    for (auto& i : ids) {
        idAt.push_back(at);
        at += 16 + 8 * count([&](const ResourceItem& r) { return r.type == i.first && r.id == i.second; });
    }
    // Data entry k belongs to item k of the sorted list; the language directories and the loop
    // that writes the entries both count on this.
    const uint32_t entriesAt = at;
    at += 16 * uint32_t(items.size());
    std::vector<uint32_t> dataAt;
    for (const ResourceItem& r : items) {
        // Rounds up to a multiple of 8, such as 91 to 96. Nothing is added after the last item, so
        // the section's size is exactly what it uses.
        at = (at + 7) & ~7u;
        dataAt.push_back(at);
        at += uint32_t(r.bytes.size());
    }

    std::vector<uint8_t> out;
    auto directory = [&](uint32_t entries) {
        put32(out, 0);  // characteristics
        put32(out, 0);  // time stamp: none
        put32(out, 0);  // version
        put16(out, 0);  // named entries
        put16(out, uint16_t(entries));
    };
    directory(uint32_t(types.size()));
    for (size_t t = 0; t < types.size(); ++t) {
        put32(out, types[t]);
        put32(out, SubdirectoryBit | typeAt[t]);
    }
    for (uint32_t t : types) {
        directory(uint32_t(std::count_if(ids.begin(), ids.end(), [t](auto& i) { return i.first == t; })));
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i].first == t) {
                put32(out, ids[i].second);
                put32(out, SubdirectoryBit | idAt[i]);
            }
    }
    for (auto& i : ids) {
        directory(count([&](const ResourceItem& r) { return r.type == i.first && r.id == i.second; }));
        for (size_t k = 0; k < items.size(); ++k)
            if (items[k].type == i.first && items[k].id == i.second) {
                put32(out, items[k].language);
                // Without SubdirectoryBit, as this target is a data entry.
                put32(out, entriesAt + 16 * uint32_t(k));
            }
    }
    for (size_t k = 0; k < items.size(); ++k) {
        // The one field that holds a mapped address, which ties the finished bytes to this `rva`.
        put32(out, rva + dataAt[k]);
        put32(out, uint32_t(items[k].bytes.size()));
        put32(out, 0);  // code page
        put32(out, 0);
    }
    for (size_t k = 0; k < items.size(); ++k) {
        // Fills the gap up to the planned offset with zeros; the offsets rise, so this does not
        // cut anything off.
        out.resize(dataAt[k], 0);
        out.insert(out.end(), items[k].bytes.begin(), items[k].bytes.end());
    }
    return out;
}

bool endsWithResources(const std::vector<uint8_t>& image) {
    PeImage pe;
    std::string error;
    if (!parsePe(image, pe, error) || pe.sections.empty()) return false;
    const PeSection& last = pe.sections.back();
    size_t end = size_t(last.rawPointer) + last.rawSize;
    // The size is compared first, because begin() + end would be out of range for an image that
    // stops earlier.
    return end >= image.size() || std::all_of(image.begin() + end, image.end(), [](uint8_t b) { return b == 0; });
}

// The image must parse and have at least one section, as neither is tested here. The section keeps
// its address and file position; only its sizes and flags change.
void replaceResourceSection(std::vector<uint8_t>& image, const std::vector<uint8_t>& section) {
    PeImage pe;
    std::string error;
    parsePe(image, pe, error);
    // Refers to the parsed copy, so the old sizes can still be read after the image and its
    // headers are overwritten.
    const PeSection& last = pe.sections.back();
    // The file holds whole alignment units while the virtual size stays exact: 5000 bytes with an
    // alignment of 512 take up 5120.
    uint32_t rawSize = roundUp(uint32_t(section.size()), pe.fileAlignment);
    image.resize(last.rawPointer);
    image.insert(image.end(), section.begin(), section.end());
    image.resize(last.rawPointer + rawSize, 0);
    // In a section header the virtual size is at 8, the raw size at 16 and the flags at 36.
    writeU32(image, last.headerOffset + 8, uint32_t(section.size()));
    writeU32(image, last.headerOffset + 16, rawSize);
    writeU32(image, last.headerOffset + 36, ReadOnlyData);
    writeU32(image, pe.optionalHeader + 96 + 8 * 2 + 4, uint32_t(section.size()));
    // The total of initialised data: the old section's share goes out and the new one's comes in.
    writeU32(image, pe.optionalHeader + 8, readU32(image, pe.optionalHeader + 8) - last.rawSize + rawSize);
    // The size of the mapped image. Nothing is mapped after the last section, so its rounded end
    // is the total.
    writeU32(image, pe.optionalHeader + 56,
             roundUp(last.virtualAddress + uint32_t(section.size()), pe.sectionAlignment));
}

std::vector<uint8_t> versionResource(const Identity& id, const std::string& fileName) {
    VersionBlock root;
    root.key = "VS_VERSION_INFO";
    uint32_t ms = uint32_t(id.version[0]) << 16 | id.version[1], ls = uint32_t(id.version[2]) << 16 | id.version[3];
    put32(root.value, 0xFEEF04BDu);  // signature
    put32(root.value, 0x00010000u);  // structure version
    put32(root.value, ms);           // file version
    put32(root.value, ls);
    put32(root.value, ms);  // product version
    put32(root.value, ls);
    put32(root.value, 0x3F);         // flags mask
    put32(root.value, 0);            // flags: a release
    put32(root.value, 0x00040004u);  // for 32-bit Windows
    put32(root.value, 1);            // an application
    put32(root.value, 0);            // subtype
    put32(root.value, 0);            // date
    put32(root.value, 0);

    VersionBlock table;
    table.key = "040904B0";  // US English, UTF-16
    table.text = true;
    // Blocks are copied into their parent's list, so each must be complete before it is put there;
    // this is why the tree is built from the inside out.
    table.children = {
        textBlock("CompanyName", id.publisher),      textBlock("FileDescription", id.description),
        textBlock("FileVersion", id.versionText),    textBlock("LegalCopyright", id.copyright),
        textBlock("OriginalFilename", fileName),     textBlock("ProductName", id.productName),
        textBlock("ProductVersion", id.versionText),
    };
    VersionBlock strings;
    strings.key = "StringFileInfo";
    strings.text = true;
    strings.children = {table};
    VersionBlock translation;
    translation.key = "Translation";
    // Must name the same language and code page as the table's key: 0409 and 04B0, which is 1200.
    put16(translation.value, 0x0409);
    put16(translation.value, 1200);
    VersionBlock vars;
    vars.key = "VarFileInfo";
    vars.text = true;
    vars.children = {translation};
    root.children = {strings, vars};
    std::vector<uint8_t> out;
    root.write(out);
    return out;
}

namespace {

// Reads one block at `at`; gives its key, where its value and children
// start and where it ends. False when it does not fit in `end`.
struct ReadBlock {
    std::string key;
    // Offsets count from the start of the whole buffer, not of the block, and valueLength is in
    // bytes for text too.
    size_t value = 0, valueLength = 0, children = 0, end = 0;
    bool text = false;
};

bool readBlock(const std::vector<uint8_t>& b, size_t at, size_t end, ReadBlock& out) {
    if (at + 6 > end) return false;
    size_t length = readU16(b, at);
    // A length of at least 6 also makes sure that the loops over sibling blocks move forward.
    if (length < 6 || at + length > end) return false;
    out.end = at + length;
    out.text = readU16(b, at + 4) == 1;
    out.valueLength = readU16(b, at + 2) * (out.text ? 2u : 1u);
    std::vector<uint16_t> key;
    size_t p = at + 6;
    for (; p + 2 <= out.end && readU16(b, p) != 0; p += 2) key.push_back(readU16(b, p));
    // The key ran to the end of the block without a terminator.
    if (p + 2 > out.end) return false;
    out.key = utf8(key);
    out.value = (p + 2 + 3) & ~size_t(3);
    if (out.value + out.valueLength > out.end) return false;
    // Can lie past the block's end when there are no children; the callers' loops then do not run.
    out.children = (out.value + out.valueLength + 3) & ~size_t(3);
    return true;
}

}  // namespace

std::string readVersionResource(const std::vector<uint8_t>& b, VersionInfo& info) {
    info = VersionInfo();
    ReadBlock root;
    // The 52 bytes are the thirteen words versionResource writes, so the version fields read below
    // lie inside the value.
    if (!readBlock(b, 0, b.size(), root) || root.key != "VS_VERSION_INFO" || root.valueLength < 52 ||
        readU32(b, root.value) != 0xFEEF04BDu)
        return "not version information";
    // The file version is at 8 and the product version at 16, each as two words.
    for (int i = 0; i < 2; ++i) {
        uint32_t ms = readU32(b, root.value + 8 + 8 * i), ls = readU32(b, root.value + 12 + 8 * i);
        uint16_t* v = i == 0 ? info.fileVersion : info.productVersion;
        v[0] = uint16_t(ms >> 16), v[1] = uint16_t(ms), v[2] = uint16_t(ls >> 16), v[3] = uint16_t(ls);
    }
    // On each level the next block starts at the previous end rounded up to four. Blocks with
    // other keys, such as VarFileInfo, are stepped over whole.
    for (size_t at = root.children; at < root.end;) {
        ReadBlock child;
        if (!readBlock(b, at, root.end, child)) return "a block of the version information is cut short";
        if (child.key == "StringFileInfo") {
            for (size_t t = child.children; t < child.end;) {
                ReadBlock table;
                if (!readBlock(b, t, child.end, table)) return "a string table is cut short";
                for (size_t s = table.children; s < table.end;) {
                    ReadBlock entry;
                    if (!readBlock(b, s, table.end, entry)) return "a string is cut short";
                    std::vector<uint16_t> value;
                    for (size_t k = 0; k + 2 <= entry.valueLength && readU16(b, entry.value + k) != 0; k += 2)
                        value.push_back(readU16(b, entry.value + k));
                    // The strings of all tables go into one list, and the table's own key is not
                    // kept.
                    info.strings.push_back({entry.key, utf8(value)});
                    s = (entry.end + 3) & ~size_t(3);
                }
                t = (table.end + 3) & ~size_t(3);
            }
        }
        at = (child.end + 3) & ~size_t(3);
    }
    return "";
}

// The images get ids from 1 up and the group gets id 1. The order in `items` does not matter, as
// resourceSection sorts.
void replaceIcons(std::vector<ResourceItem>& items, const std::vector<IconImage>& images) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const ResourceItem& r) {
                                   return r.type == ResourceTypeIcon || r.type == ResourceTypeGroupIcon;
                               }),
                items.end());
    ResourceItem group{ResourceTypeGroupIcon, 1, ResourceLanguageEnglishUs, {}};
    put16(group.bytes, 0);
    put16(group.bytes, 1);
    put16(group.bytes, uint16_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        // Each entry takes 14 bytes, the step groupIconImages uses. It ends in a 16-bit resource
        // id where an .ico file has a 32-bit file offset.
        group.bytes.push_back(image.width);
        group.bytes.push_back(image.height);
        group.bytes.push_back(image.colorCount);
        group.bytes.push_back(0);
        put16(group.bytes, image.planes);
        put16(group.bytes, image.bitCount);
        put32(group.bytes, uint32_t(image.bytes.size()));
        put16(group.bytes, uint16_t(i + 1));  // the image's resource id
        items.push_back({ResourceTypeIcon, uint32_t(i + 1), ResourceLanguageEnglishUs, image.bytes});
    }
    items.push_back(group);
}

std::vector<IconImage> groupIconImages(const std::vector<uint8_t>& group) {
    std::vector<IconImage> images;
    if (group.size() < 6) return images;
    uint16_t count = readU16(group, 4);
    // Stops at the stated count or at the last entry that fits whole: 40 bytes with a count of 3
    // give two images, since the third would end at 48.
    for (uint16_t i = 0; i < count && 6 + 14u * (i + 1) <= group.size(); ++i)
        images.push_back(iconEntry(group, 6 + 14u * i));
    return images;
}

// Gives the first match whatever its language, or null. The pointer leads into `items` and does
// not survive a change such as replaceIcons.
const ResourceItem* findResource(const std::vector<ResourceItem>& items, uint32_t type, uint32_t id) {
    for (const ResourceItem& r : items)
        if (r.type == type && r.id == id) return &r;
    return nullptr;
}
