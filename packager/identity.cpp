/*
 * Reads the images out of an .ico file and turns a dotted version text into four numbers.
 * readIconFile walks the file's directory: iconEntry takes the fields of one entry, the entry's
 * byte range is checked against the file, and checkImage looks at the copied bytes. le16, le32 and
 * iconEntry index without a bounds check, so their callers must first know that the bytes are
 * there. Errors come back as text, and an empty string means success.
 */
#include "packager/identity.h"

#include <cstring>

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// What Windows draws of one icon image: a PNG, or a bitmap information
// header (the core form is not used in icons) with a bit depth it knows.
std::string checkImage(const std::vector<uint8_t>& image) {
    if (image.size() >= 8 && std::memcmp(image.data(), PngSignature, 8) == 0) return "";
    // Forty bytes also cover the fields read below, the last of which ends at byte 15.
    if (image.size() < 40) return "neither a PNG nor a bitmap";
    uint32_t header = le32(image, 0);
    if (header != 40 && header != 108 && header != 124) return "neither a PNG nor a bitmap";
    if (header > image.size()) return "its bitmap header is cut short";
    if (le16(image, 12) != 1) return "its bitmap has more than one plane";
    uint16_t bits = le16(image, 14);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "its bitmap has " + std::to_string(bits) + " bits per pixel";
    return "";
}

}  // namespace

IconImage iconEntry(const std::vector<uint8_t>& list, size_t at) {
    IconImage image;
    image.width = list[at];
    image.height = list[at + 1];
    image.colorCount = list[at + 2];
    image.planes = le16(list, at + 4);
    image.bitCount = le16(list, at + 6);
    return image;
}

std::string readIconFile(const std::vector<uint8_t>& file, std::vector<IconImage>& images) {
    // After an error, images still holds those accepted before the faulty one, so the result
    // counts only with an empty return.
    images.clear();
    if (file.size() < 6 || le16(file, 0) != 0 || le16(file, 2) != 1) return "not an .ico file";
    uint16_t count = le16(file, 4);
    if (count == 0) return "the .ico file holds no image";
    size_t directoryEnd = 6 + 16u * count;
    if (directoryEnd > file.size()) return "the .ico file's list of images is cut short";
    for (uint16_t i = 0; i < count; ++i) {
        size_t e = 6 + 16u * i;
        std::string which = "image " + std::to_string(i + 1) + " of the .ico file";
        IconImage image = iconEntry(file, e);
        uint32_t size = le32(file, e + 8), offset = le32(file, e + 12);
        if (size == 0) return which + " is empty";
        // The size is compared with what is left after offset, since offset + size could overflow
        // 32 bits. With one image the directory ends at 22, so an image at 22 in a 100-byte file
        // may have at most 78 bytes.
        if (offset < directoryEnd || offset > file.size() || size > file.size() - offset)
            return which + " lies outside the file";
        image.bytes.assign(file.begin() + offset, file.begin() + offset + size);
        std::string problem = checkImage(image.bytes);
        if (!problem.empty())
            return which + " is " + (problem.compare(0, 7, "neither") == 0 ? "" : "unusable: ") + problem;
        images.push_back(std::move(image));
    }
    return "";
}

std::string iconSizesText(const std::vector<IconImage>& images) {
    std::string out;
    for (const IconImage& image : images) {
        if (!out.empty()) out += ", ";
        out += std::to_string(image.pixelsWide()) + "x" + std::to_string(image.pixelsHigh());
        if (image.bitCount) out += " " + std::to_string(image.bitCount) + "-bit";
    }
    return out;
}

std::string parseVersion(const std::string& text, uint16_t (&parts)[4]) {
    const std::string form = "must be one to four numbers joined by dots, each 0 to 65535 (for instance \"2.4.1\")";
    for (uint16_t& part : parts) part = 0;
    size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // Five digits at most keep stoul from overflowing. "70000" gets through here and fails the
        // range check below, while "000001" is refused for its length alone.
        if (end == at || end - at > 5) return form;
        unsigned long value = std::stoul(text.substr(at, end - at));
        if (value > 65535) return form;
        parts[i] = static_cast<uint16_t>(value);
        // "2.4.1" ends here in the third round and leaves {2, 4, 1, 0}. "2." goes round once more,
        // finds no digit and is refused.
        if (end == text.size()) return "";
        if (text[end] != '.') return form;
        at = end + 1;
    }
    // Reached when a dot follows the fourth number, as in "1.2.3.4.5".
    return form;
}
