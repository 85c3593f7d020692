#include "packager/package_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "package/adler32.h"
#include "package/locator.h"
#include "package/work_area.h"
#include "packager/cli.h"
#include "packager/compress.h"
#include "packager/manifest.h"
#include "packager/resources.h"
#include "tools/pe_image.h"
#include "tools/uninstall_template.h"

std::string checkStub(const std::vector<uint8_t>& stub) {
    StubLayout layout;
    std::string problem = readStubLayout(stub, layout);
    if (!problem.empty()) return "not a PE image: " + problem;
    if (layout.certificateSize != 0) return "the stub is signed; sign the setup program after building it";
    // The locator must fit wholly in the gap: the section table may end exactly at its first byte,
    // and the first section may start right after its last.
    if (layout.sectionTableEnd > locatorOffset || layout.firstRawData < locatorOffset + LocatorBytes)
        return "no room for the package locator at offset " + std::to_string(locatorOffset) +
               " between the section table and the first section";
    for (uint32_t i = 0; i < LocatorBytes; ++i)
        if (stub[locatorOffset + i] != 0) return "the bytes of the package locator are not zero (a package already?)";
    return "";
}

// Items are edited in place through iterators and pointers, so the list is not shrunk or extended
// until the icon and manifest steps are done with them.
std::vector<uint8_t> withIdentity(const std::vector<uint8_t>& stub, const std::string& stubPath,
                                  const Identity& identity, const std::string& fileName, DecoderMemory& memory) {
    auto refused = [&](const std::string& why) { return CliError(ExitUserError, stubPath + ": " + why); };
    std::vector<ResourceItem> items;
    std::string problem = readResources(stub, items);
    if (problem.empty() && !endsWithResources(stub)) problem = "data follows its resources";
    if (!problem.empty()) throw refused("cannot rewrite its resources: " + problem);
    if (!identity.icon.empty()) {
        replaceIcons(items, identity.icon);
        // The uninstaller template, stored as the install worker decodes
        // it: six zeros, its length, the stream body.
        auto carried = std::find_if(items.begin(), items.end(),
                                    [](const ResourceItem& r) { return r.type == ResourceTypeRcdata && r.id == 1; });
        const ResourceItem* manifest = findResource(items, ResourceTypeManifest, 1);
        // Ten bytes are the six zeros plus the four-byte length read at offset 6, so a shorter
        // item could not hold that length.
        if (carried == items.end() || carried->bytes.size() < 10 || !manifest)
            throw refused("no uninstaller template (RCDATA 1) or manifest to give the icon to");
        uint32_t length = readLittle32(carried->bytes.data() + 6);
        size_t produced = 0;
        if (memory.decode(carried->bytes.data(), carried->bytes.size(), length, &produced) != DecodeEnd ||
            produced != length)
            throw refused("its uninstaller template does not decode");
        // Copied out of memory.output because the same DecoderMemory is handed to checkStream
        // below.
        std::vector<uint8_t> original(memory.output.begin(), memory.output.begin() + length), relaid;
        if (!replaceTemplateIcon(original, identity.iconBytes, uint32_t(manifest->bytes.size()), relaid, problem))
            throw refused("its uninstaller template cannot take the icon: " + problem);
        std::vector<uint8_t> stream = configurationInput(compressStream(relaid.data(), relaid.size()),
                                                         uint32_t(relaid.size()));
        // The new stream is checked against the relaid template before it replaces the carried
        // one.
        problem = checkStream(memory, stream, relaid.data(), relaid.size());
        if (!problem.empty()) throw CliError(ExitUserError, "the uninstaller with the icon: " + problem);
        carried->bytes = std::move(stream);
    }
    if (identity.asInvoker) {
        // The carried uninstaller copies this manifest at install time, into
        // room of the same length.
        auto manifest = std::find_if(items.begin(), items.end(),
                                     [](const ResourceItem& r) { return r.type == ResourceTypeManifest && r.id == 1; });
        if (manifest == items.end()) throw refused("no manifest to make per-user");
        problem = runWithoutElevation(manifest->bytes);
        if (!problem.empty()) throw refused(problem);
    }
    // Existing version resources are all dropped first, so the one added next is the only one
    // left.
    items.erase(
        std::remove_if(items.begin(), items.end(), [](const ResourceItem& r) { return r.type == ResourceTypeVersion; }),
        items.end());
    items.push_back({ResourceTypeVersion, 1, ResourceLanguageEnglishUs, versionResource(identity, fileName)});
    PeImage pe;
    parsePe(stub, pe, problem);
    std::vector<uint8_t> out = stub;
    replaceResourceSection(out, resourceSection(items, pe.sections.back().virtualAddress));
    return out;
}

namespace {

// Small chunks are gathered up to this many bytes for one write; larger
// pieces are written from where they lie.
const size_t WriteBuffer = 256 * 1024;

CliError tooLarge() { return CliError(ExitUserError, "the setup program would reach 2 GiB, more than it can address"); }

}  // namespace

PackageOutput::PackageOutput(const std::string& path, const std::vector<uint8_t>& stub, PlanFiles& files)
    : path_(path), files_(files) {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0) writeFailed();
    buffer_.reserve(WriteBuffer);
    // The CheckSum field counts as zero in its own sum; it is written last.
    checksumAt_ = readU32(stub, 0x3C) + 4 + 20 + 64;
    std::vector<uint8_t> head = stub;
    writeU32(head, checksumAt_, 0);
    put(head.data(), head.size());
}

PackageOutput::~PackageOutput() {
    if (fd_ >= 0) close(fd_);
}

void PackageOutput::writeFailed() { throw CliError(ExitUserError, path_ + ": cannot be written"); }

void PackageOutput::writeOut(const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd_, bytes + done, size - done);
        if (n <= 0) writeFailed();
        done += size_t(n);
    }
}

void PackageOutput::flush() {
    writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void PackageOutput::sum(uint64_t at, const uint8_t* bytes, size_t size) {
    size_t i = 0;
    if (std::endian::native == std::endian::little) {
        // From a word's start on, eight bytes at a time: four words, added
        // in two lanes of 32 bits, which 16,384 rounds cannot overflow.
        if (size != 0 && (at & 1)) sum_ += uint64_t(bytes[i++]) << 8;
        while (i + 8 <= size) {
            uint64_t lanes = 0;
            for (size_t round = 0; round < 16384 && i + 8 <= size; ++round, i += 8) {
                uint64_t w;
                std::memcpy(&w, bytes + i, 8);
                lanes += (w & 0x0000FFFF0000FFFFull) + ((w >> 16) & 0x0000FFFF0000FFFFull);
            }
            sum_ += (lanes & 0xFFFFFFFFull) + (lanes >> 32);
        }
    }
    for (; i < size; ++i) sum_ += uint64_t(bytes[i]) << (8 * ((at + i) & 1));
}

void PackageOutput::put(const uint8_t* bytes, size_t size) {
    if (end_ + size >= PackageLimit) throw tooLarge();
    sum(end_, bytes, size);
    end_ += size;
    if (buffer_.size() + size > WriteBuffer) flush();
    if (size >= WriteBuffer) {
        writeOut(bytes, size);
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void PackageOutput::addChunk(size_t file, const std::vector<uint8_t>& chunk) {
    PlanFile& run = files_[file];
    if (run.chunkCount == 0xFFFF) throw CliError(ExitUserError, "a file of more than 65535 chunks");
    if (run.chunkCount++ == 0) {
        run.dataOffset = static_cast<uint32_t>(end_);
        run.dataChecksum = 1;
    }
    // Stored: the size field, then the body after the ten bytes the decoder
    // is handed but the package leaves out.
    const uint32_t body = static_cast<uint32_t>(chunk.size() - ChunkMinimumSize);
    run.dataChecksum = adler32Update(run.dataChecksum, chunk.data() + ChunkMinimumSize, body);
    put(chunk.data(), 4);
    put(chunk.data() + ChunkMinimumSize, body);
}

void PackageOutput::share(size_t file, size_t earlier) { files_[file] = files_[earlier]; }

std::vector<uint8_t> PackageOutput::plan(const Configuration& config) {
    flush();
    std::vector<uint8_t> decoded = serializeConfiguration(config);
    // The decoder's state slot follows the decoded configuration directly;
    // a size that is a multiple of 8 keeps that slot aligned for the
    // decoder's record. The zeros after the finishing section are never read.
    decoded.resize((decoded.size() + 7) & ~size_t(7), 0);
    return decoded;
}

uint64_t PackageOutput::finish(const std::vector<uint8_t>& decoded, unsigned threads) {
    std::string problem;
    std::vector<uint8_t> body = compressStream(decoded.data(), decoded.size(), threads, &problem, &layout_);
    if (!problem.empty()) throw CliError(ExitUserError, "configuration stream: " + problem);

    const uint64_t configOffset = end_;
    uint8_t size[4];
    const uint32_t decodedSize = static_cast<uint32_t>(decoded.size());
    for (int i = 0; i < 4; ++i) size[i] = static_cast<uint8_t>(decodedSize >> (8 * i));
    put(size, 4);
    put(body.data(), body.size());
    flush();
    const uint32_t configSize = static_cast<uint32_t>(end_ - configOffset);
    uint8_t locator[LocatorBytes];
    const uint32_t words[3] = {adler32Update(adler32Update(1, size, 4), body.data(), uint32_t(body.size())),
                               static_cast<uint32_t>(configOffset), configSize};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 4; ++i) locator[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
    if (pwrite(fd_, locator, LocatorBytes, off_t(locatorOffset)) != ssize_t(LocatorBytes)) writeFailed();
    // The PE CheckSum over the whole file, package included, as the
    // system's image check computes it (the locator's bytes were zero in
    // the stub's sum). A signature added later leaves the field out of its
    // hash.
    sum(locatorOffset, locator, LocatorBytes);
    uint64_t folded = sum_;
    while (folded >> 16) folded = (folded & 0xFFFF) + (folded >> 16);
    uint8_t checksum[4];
    const uint32_t value = static_cast<uint32_t>(folded + end_);
    for (int i = 0; i < 4; ++i) checksum[i] = static_cast<uint8_t>(value >> (8 * i));
    if (pwrite(fd_, checksum, 4, off_t(checksumAt_)) != 4) writeFailed();
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) writeFailed();
    return end_;
}
