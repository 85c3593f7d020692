// pelayout: the Windows build's host tool for PE files.
//   pelayout template RAW.exe ICON.ico MANIFEST OUT.bin
//       lays out the uninstaller template (see uninstall_template.h)
//   pelayout show IMAGE.exe
//       prints the image's size and its sections' sizes
//   pelayout check-slack STUB.exe OFFSET COUNT
//       fails unless COUNT zero bytes at OFFSET lie between the end of the
//       section table and the first section's data, where the packager
//       writes the package locator
#include "tools/pe_image.h"
#include "tools/uninstall_template.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

bool readFile(const char* path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    file.close();
    return bool(file);
}

int fail(const char* path, const std::string& message) {
    std::fprintf(stderr, "pelayout: %s: %s\n", path, message.c_str());
    return 1;
}

int layoutTemplate(char** argv) {
    std::vector<uint8_t> raw, ico, manifest, out;
    if (!readFile(argv[0], raw)) return fail(argv[0], "cannot read");
    if (!readFile(argv[1], ico)) return fail(argv[1], "cannot read");
    if (!readFile(argv[2], manifest)) return fail(argv[2], "cannot read");
    std::string error;
    if (!layoutUninstallTemplate(raw, ico, uint32_t(manifest.size()), out, error)) return fail(argv[0], error);
    if (!writeFile(argv[3], out)) return fail(argv[3], "cannot write");
    return 0;
}

// One line per part of the image, so that the build log shows where the
// bytes go.
void printLayout(const char* path, const std::vector<uint8_t>& image) {
    PeImage pe;
    std::string error;
    if (!parsePe(image, pe, error)) return;
    std::printf("%s: %zu bytes: headers %u", path, image.size(), unsigned(pe.sizeOfHeaders));
    for (const PeSection& s : pe.sections)
        std::printf(", %s %u (file %u)", s.name.c_str(), unsigned(s.virtualSize), unsigned(s.rawSize));
    std::printf("\n");
}

int showLayout(char** argv) {
    std::vector<uint8_t> image;
    if (!readFile(argv[0], image)) return fail(argv[0], "cannot read");
    PeImage pe;
    std::string error;
    if (!parsePe(image, pe, error)) return fail(argv[0], error);
    printLayout(argv[0], image);
    return 0;
}

int checkSlack(char** argv) {
    std::vector<uint8_t> image;
    if (!readFile(argv[0], image)) return fail(argv[0], "cannot read");
    PeImage pe;
    std::string error;
    if (!parsePe(image, pe, error)) return fail(argv[0], error);
    unsigned long offset = std::strtoul(argv[1], nullptr, 0), count = std::strtoul(argv[2], nullptr, 0);
    uint32_t limit = pe.sizeOfHeaders < pe.firstRawData() ? pe.sizeOfHeaders : pe.firstRawData();
    if (offset < pe.sectionTableEnd() || offset + count > limit)
        return fail(argv[0], "bytes " + std::to_string(offset) + ".." + std::to_string(offset + count - 1) +
                                 " are not inside the header slack " + std::to_string(pe.sectionTableEnd()) + ".." +
                                 std::to_string(limit - 1));
    for (unsigned long i = offset; i < offset + count; ++i)
        if (image[i] != 0) return fail(argv[0], "byte " + std::to_string(i) + " of the locator slot is not zero");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "template" && argc == 6) return layoutTemplate(argv + 2);
    if (command == "show" && argc == 3) return showLayout(argv + 2);
    if (command == "check-slack" && argc == 5) return checkSlack(argv + 2);
    std::fprintf(stderr,
                 "usage: pelayout template RAW.exe ICON.ico MANIFEST OUT.bin\n"
                 "       pelayout show IMAGE.exe\n"
                 "       pelayout check-slack IMAGE.exe OFFSET COUNT\n");
    return 1;
}
