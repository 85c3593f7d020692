#include "packager/package_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "package/adler32.h"
#include "package/chunk.h"
#include "package/load.h"
#include "package/plan.h"
#include "package/setup_config.h"
#include "packager/cli.h"
#include "packager/input_file.h"
#include "packager/windows_names.h"

namespace {

// Gives the bytes that exist and returns their number: 20 bytes asked at offset 90 of a 100-byte
// file give 10. An offset at or past the end gives 0.
uint32_t bufferRead(void* context, uint32_t offset, void* buffer, uint32_t count) {
    auto* file = static_cast<std::vector<uint8_t>*>(context);
    if (offset >= file->size()) return 0;
    size_t n = std::min<size_t>(count, file->size() - offset);
    std::memcpy(buffer, file->data() + offset, n);
    return static_cast<uint32_t>(n);
}

uint32_t readFrom(int fd, uint32_t offset, void* buffer, uint32_t count) {
    uint32_t got = 0;
    while (got < count) {
        ssize_t n = pread(fd, static_cast<uint8_t*>(buffer) + got, count - got, off_t(offset) + off_t(got));
        if (n <= 0) break;
        got += static_cast<uint32_t>(n);
    }
    return got;
}

}  // namespace

// The chunk headers that the plan's check reads lie one after another,
// most of them a few KB apart: small reads are served from a window of the
// file's bytes, read 16 KiB at a time. A read of its own for each header
// cost about a microsecond (mixed files at 400 MB: 25,000 headers, 31 ms).
struct LoadedPackage::OpenFile {
    static constexpr uint32_t Window = 16 * 1024;
    int fd = -1;
    uint32_t start = 0;  // file offset of window[0]
    std::vector<uint8_t> window;
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

namespace {

uint32_t descriptorRead(void* context, uint32_t offset, void* buffer, uint32_t count) {
    auto& open = *static_cast<LoadedPackage::OpenFile*>(context);
    if (count >= open.Window) return readFrom(open.fd, offset, buffer, count);
    if (offset < open.start || offset - open.start + uint64_t(count) > open.window.size()) {
        open.window.resize(open.Window);
        open.window.resize(readFrom(open.fd, offset, open.window.data(), open.Window));
        open.start = offset;
    }
    const uint32_t n = uint32_t(std::min<uint64_t>(count, open.window.size() - (offset - open.start)));
    std::memcpy(buffer, open.window.data() + (offset - open.start), n);
    return n;
}

// calloc may return null for a size of zero, which would look like a lack of memory, so at least
// one byte is asked for.
void* zeroAllocate(void*, uint32_t size) { return std::calloc(size ? size : 1, 1); }
void release(void*, void* block) { std::free(block); }

uint32_t le32(const std::vector<uint8_t>& f, size_t at) { return readLittle32(f.data() + at); }
uint16_t le16(const std::vector<uint8_t>& f, size_t at) { return readLittle16(f.data() + at); }

}  // namespace

PackageAccess LoadedPackage::access() {
    PackageAccess a{};
    if (descriptor) {
        a.context = descriptor.get();
        struct stat st;
        a.fileSize = fstat(descriptor->fd, &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
        a.readAt = descriptorRead;
    } else {
        a.context = &file;
        a.fileSize = static_cast<uint32_t>(file.size());
        a.readAt = bufferRead;
    }
    a.allocateZeroed = zeroAllocate;
    a.release = release;
    a.continueAfterMismatch = nullptr;
    return a;
}

std::string readStubLayout(const std::vector<uint8_t>& f, StubLayout& layout) {
    layout = StubLayout();
    // The header must reach 0x40 because the offset of the PE signature is read from the four
    // bytes at 0x3C.
    if (f.size() < 0x40 || f[0] != 'M' || f[1] != 'Z') return "no MZ header";
    uint32_t pe = le32(f, 0x3C);
    // The order of the tests matters: once pe is known not to exceed the size, the subtraction
    // cannot wrap. The 24 bytes are the signature and the 20-byte file header after it.
    if (pe > f.size() || f.size() - pe < 24 || std::memcmp(f.data() + pe, "PE\0\0", 4) != 0) return "no PE signature";
    uint16_t sections = le16(f, pe + 6);
    uint16_t optionalSize = le16(f, pe + 20);
    size_t optional = pe + 24;
    if (optional + optionalSize > f.size() || optionalSize < 2) return "optional header runs past the end";
    uint16_t magic = le16(f, optional);
    // The data directories start at byte 112 of the optional header in PE32+ (0x20B) and at byte
    // 96 in PE32 (0x10B).
    size_t directories = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
    if (directories == 0) return "unknown optional header kind";
    if (optionalSize >= directories) {
        uint32_t count = le32(f, optional + directories - 4);
        // The certificate table is directory entry 4, so both the stated count and the header's
        // real length must cover five entries of 8 bytes; in PE32+ that is 112 + 40 = 152 bytes.
        // Otherwise both certificate fields keep their initial values.
        if (count > 4 && optionalSize >= directories + 5 * 8) {
            layout.certificateOffset = le32(f, optional + directories + 4 * 8);
            layout.certificateSize = le32(f, optional + directories + 4 * 8 + 4);
        }
    }
    size_t table = optional + optionalSize;
    if (table + size_t(sections) * 40 > f.size()) return "section table runs past the end";
    layout.sectionTableEnd = static_cast<uint32_t>(table + size_t(sections) * 40);
    // Starts at the file's size and drops to the lowest raw offset of a section. Sections without
    // raw data are passed over, as their offset says nothing about the file; if no section has
    // any, the file's size remains.
    layout.firstRawData = static_cast<uint32_t>(f.size());
    for (uint16_t i = 0; i < sections; ++i) {
        size_t s = table + size_t(i) * 40;
        uint32_t rawSize = le32(f, s + 16), raw = le32(f, s + 20);
        if (rawSize != 0 && raw < layout.firstRawData) layout.firstRawData = raw;
    }
    return "";
}

size_t LoadedPackage::pathProblems() const {
    size_t n = !folderProblem.empty() + !groupProblem.empty();
    for (const std::string& p : fileProblems) n += !p.empty();
    for (const std::string& p : shortcutProblems) n += !p.empty();
    return n;
}

LoadedPackage loadPackage(const std::string& path) {
    std::vector<uint8_t> file;
    bool tooLarge = false;
    std::string problem = readInputFile(path, MaxSetupBytes, file, &tooLarge);
    // Tested before the general problem, because an oversized file sets both and has its own exit
    // code: damaged input instead of a user error.
    if (tooLarge) throw CliError(ExitDamagedInput, path + ": too large for a setup program (it is under 2 GiB)");
    if (!problem.empty()) throw CliError(ExitUserError, path + ": " + problem);
    return loadPackageBytes(path, std::move(file));
}

namespace {

// Every path problem of the plan, not only the first one the setup program
// stops at, so that list can mark each and verify name each.
void findPathProblems(LoadedPackage& p) {
    const Configuration& c = p.config;
    if (!c.relativeFolder.empty()) p.folderProblem = checkRelativePath(c.relativeFolder);
    if (!c.groupPath.empty()) p.groupProblem = checkRelativePath(c.groupPath);
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < c.files.size(); ++i) {
        std::string problem = checkRelativePath(std::string(c.files.path(i)));
        auto [it, added] = seen.emplace(foldCase(c.files.path(i)), i);
        if (problem.empty() && !added)
            problem = "it names the same file as entry " + std::to_string(it->second + 1) + ", \"" +
                      std::string(c.files.path(it->second)) + "\" (names differ at most in letter case)";
        p.fileProblems.push_back(problem);
    }
    for (const PlanShortcut& s : c.shortcuts) p.shortcutProblems.push_back(checkRelativePath(s.targetPath));
}

CliError damagedPackage(const std::string& path, int32_t status, const std::string& where) {
    return CliError(ExitDamagedInput, path + ": damaged package: " + packageStatusText(status) +
                                          (where.empty() ? "" : " (" + where + ")"));
}

// Reads the configuration of `p`, whose file is already there to read,
// into p.decoded; `head` holds at least the file's PE headers. With
// `written`, the configuration is only compared with it, not kept.
void loadDecoded(LoadedPackage& p, const std::vector<uint8_t>& head, uint64_t fileSize,
                 const std::vector<uint8_t>* written = nullptr) {
    const std::string& path = p.path;
    if (fileSize > MaxSetupBytes)
        throw CliError(ExitDamagedInput, path + ": too large for a setup program (it is under 2 GiB)");

    StubLayout layout;
    std::string notPe = readStubLayout(head, layout);
    if (!notPe.empty()) throw CliError(ExitDamagedInput, path + ": not a setup program (" + notPe + ")");
    if (layout.certificateSize != 0) p.certificateBytes = layout.certificateSize;

    // Setup programs of earlier builds keep the locator elsewhere: the
    // offset whose configuration checks is the one. When none does, the
    // error is the one of this build's offset.
    PackageAccess access = p.access();
    DecodeStream stream{};
    WorkArea area{};
    int32_t status = PackageOk;
    std::string where;
    std::vector<uint32_t> offsets = {locatorOffset};
    offsets.insert(offsets.end(), std::begin(earlierLocatorOffsets), std::end(earlierLocatorOffsets));
    for (uint32_t offset : offsets) {
        PackageLocator locator;
        int32_t found = readLocatorAt(&access, offset, &locator);
        const char* part = "package locator";
        if (found == PackageOk) {
            part = "configuration stream";
            found = loadConfiguration(&locator, &access, &stream, &area);
            if (found == PackageOk) {
                p.locator = locator;
                p.locatorOffset = offset;
                status = PackageOk;
                break;
            }
            std::free(area.base);
            area = WorkArea{};
        }
        if (offset == locatorOffset) {
            status = found;
            where = part;
        }
    }
    if (status != PackageOk) throw damagedPackage(path, status, where);
    p.decodedSize = area.decodedSize;
    const bool differs = written && (written->size() != area.decodedSize ||
                                     std::memcmp(written->data(), area.base, area.decodedSize) != 0);
    if (!written) p.decoded.assign(area.base, area.base + area.decodedSize);
    std::free(area.base);
    if (differs)
        throw CliError(ExitDamagedInput,
                       path + ": damaged package: the configuration read back differs from the one written");
}

// What loadDecoded checks of this build's configuration, with the stream's
// blocks decoded side by side: true when every check holds.
bool configurationHolds(LoadedPackage& p, const std::vector<uint8_t>& head, uint64_t fileSize,
                        const std::vector<uint8_t>& decoded, const std::vector<StreamBlock>& layout, unsigned threads) {
    StubLayout stub;
    if (fileSize > MaxSetupBytes || !readStubLayout(head, stub).empty()) return false;
    PackageAccess access = p.access();
    PackageLocator locator;
    if (readLocatorAt(&access, locatorOffset, &locator) != PackageOk || !configLiesInFile(&locator, access.fileSize) ||
        locator.configSize < 4)
        return false;
    std::vector<uint8_t> stored(locator.configSize);
    if (access.readAt(access.context, locator.configOffset, stored.data(), locator.configSize) != locator.configSize ||
        adler32Update(1, stored.data(), locator.configSize) != locator.configChecksum)
        return false;
    const uint32_t decodedSize = readLittle32(stored.data());
    if (decodedSize != decoded.size() || workAreaSize(decodedSize) == 0) return false;
    return checkStreamBlocks(stored.data() + 4, stored.size() - 4, layout, decoded.data(), decoded.size(), threads)
        .empty();
}

// Reads the decoded configuration of `p` into p.config and checks the
// whole plan, every chunk header in the file included.
void checkDecoded(LoadedPackage& p, const std::vector<uint8_t>& decoded) {
    std::string where;
    int32_t status = readConfiguration(decoded, p.config, where);
    if (status != PackageOk) throw damagedPackage(p.path, status, where);
    SetupConfig setup;
    std::memset(&setup, 0, sizeof setup);
    parseConfiguration(const_cast<uint8_t*>(decoded.data()), p.decodedSize, &setup);
    uint8_t* finishing = nullptr;
    PackageExtension extension;
    PackageAccess access = p.access();
    status = checkPlan(setup.recordCursor, setup.configEnd, &access, &finishing, &extension);
    if (status != PackageOk) throw damagedPackage(p.path, status, "installation plan");
}

void checkPackage(LoadedPackage& p, const std::vector<uint8_t>& head, uint64_t fileSize) {
    loadDecoded(p, head, fileSize);
    checkDecoded(p, p.decoded);
    findPathProblems(p);
}

// The file at `path`, open to be read piece by piece, named `shownAs`.
LoadedPackage openPieces(const std::string& path, const std::string& shownAs, struct stat& st) {
    LoadedPackage p;
    p.path = shownAs;
    p.descriptor = std::make_shared<LoadedPackage::OpenFile>();
    const int fd = p.descriptor->fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw CliError(ExitUserError, path + ": cannot be opened");
    if (fstat(fd, &st) != 0) throw CliError(ExitUserError, path + ": cannot be read");
    return p;
}

}  // namespace

LoadedPackage loadPackageBytes(const std::string& path, std::vector<uint8_t> file) {
    LoadedPackage p;
    p.path = path;
    p.file = std::move(file);
    // The bytes must be in p.file before this call, since access() reads from there; the same
    // vector also serves as the head.
    checkPackage(p, p.file, p.file.size());
    return p;
}

void checkWrittenPlan(const std::string& path, const std::string& shownAs, const std::vector<uint8_t>& decoded) {
    struct stat st;
    LoadedPackage p = openPieces(path, shownAs, st);
    // Read where it is, not copied (1.6 MB at 25,000 files).
    p.decodedSize = uint32_t(decoded.size());
    checkDecoded(p, decoded);
}

void checkWrittenConfiguration(const std::string& path, const std::string& shownAs, const std::vector<uint8_t>& decoded,
                               const std::vector<StreamBlock>& layout, unsigned threads) {
    struct stat st;
    LoadedPackage p = openPieces(path, shownAs, st);
    std::vector<uint8_t> head(std::min<uint64_t>(uint64_t(st.st_size), 65536));
    PackageAccess access = p.access();
    if (access.readAt(access.context, 0, head.data(), uint32_t(head.size())) != head.size())
        throw CliError(ExitUserError, path + ": cannot be read");
    if (configurationHolds(p, head, uint64_t(st.st_size), decoded, layout, threads)) return;
    loadDecoded(p, head, uint64_t(st.st_size), &decoded);
}

std::string extractFile(LoadedPackage& package, const PlanFile& file, DecoderMemory& memory, const ContentSink* sink) {
    // Offset 0 marks a file without stored data. That is a success, and the sink is not called.
    if (file.dataOffset == 0) return "";
    PackageAccess access = package.access();
    std::vector<uint8_t>& buffer = memory.chunkBuffer;
    std::vector<uint8_t>& window = memory.output;
    // The buffers only grow, so one DecoderMemory can serve many files without being allocated
    // anew.
    if (buffer.size() < ChunkBufferBytes) buffer.resize(ChunkBufferBytes);
    if (window.size() < OutputWindowBytes) window.resize(OutputWindowBytes);
    // The checksum is the package's own test of the data; name it first,
    // and hand over nothing of a file that fails it.
    uint32_t offset = file.dataOffset, checksum = 1;
    // The first pass only reads and sums. Adler-32 starts from 1, and the first ChunkMinimumSize
    // bytes of each chunk stay out of the sum.
    for (uint32_t i = 0; i < file.chunkCount; ++i) {
        DataChunk chunk;
        int32_t status = readChunk(&access, offset, buffer.data(), &chunk);
        if (status != PackageOk)
            return std::string("chunk ") + std::to_string(i + 1) + ": " + packageStatusText(status);
        checksum = adler32Update(checksum, buffer.data() + ChunkMinimumSize, chunk.chunkSize - ChunkMinimumSize);
        offset = chunk.nextOffset;
    }
    if (checksum != file.dataChecksum) return "checksum of the stored chunks differs";
    // Back to the first chunk: the buffer holds one chunk at a time, so the second pass has to
    // read them all again before it can decode them.
    offset = file.dataOffset;
    for (uint32_t i = 0; i < file.chunkCount; ++i) {
        DataChunk chunk;
        int32_t status = readChunk(&access, offset, buffer.data(), &chunk);
        if (status != PackageOk)
            return std::string("chunk ") + std::to_string(i + 1) + ": " + packageStatusText(status);
        uint32_t produced = 0;
        status = decodeChunk(&memory.stream, buffer.data(), chunk.chunkSize, window.data(), &produced);
        if (status != PackageOk) return "chunk " + std::to_string(i + 1) + " does not decode";
        // Without a sink the chunks are still decoded, which makes the call a pure test of the
        // file. A text returned by the sink stops the extraction and becomes the result; what the
        // sink got before then is not taken back.
        if (sink) {
            std::string problem = (*sink)(window.data(), produced);
            if (!problem.empty()) return problem;
        }
        offset = chunk.nextOffset;
    }
    return "";
}
