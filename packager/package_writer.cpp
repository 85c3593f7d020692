#include "packager/package_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include "package/adler32.h"
#include "package/locator.h"
#include "package/work_area.h"
#include "packager/cli.h"
#include "packager/compress.h"

std::string checkStub(const std::vector<uint8_t>& stub) {
    StubLayout layout;
    std::string problem = readStubLayout(stub, layout);
    if (!problem.empty()) return "not a PE image: " + problem;
    if (layout.certificateSize != 0) return "the stub is signed; sign the setup program after building it";
    if (layout.sectionTableEnd > locatorOffset || layout.firstRawData < locatorOffset + LocatorBytes)
        return "no room for the package locator at offset " + std::to_string(locatorOffset) +
               " between the section table and the first section";
    for (uint32_t i = 0; i < LocatorBytes; ++i)
        if (stub[locatorOffset + i] != 0) return "the bytes of the package locator are not zero (a package already?)";
    return "";
}

namespace {

const size_t WriteBuffer = 1 << 20;

CliError tooLarge() { return CliError(ExitUserError, "the setup program would reach 2 GiB, more than it can address"); }

}  // namespace

PackageOutput::PackageOutput(const std::string& path, const std::vector<uint8_t>& stub, size_t files)
    : path_(path), runs_(files), sameAs_(files) {
    for (size_t f = 0; f < files; ++f) sameAs_[f] = f;
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0) writeFailed();
    buffer_.reserve(WriteBuffer);
    put(stub.data(), stub.size());
}

PackageOutput::~PackageOutput() {
    if (fd_ >= 0) close(fd_);
}

void PackageOutput::writeFailed() { throw CliError(ExitUserError, path_ + ": cannot be written"); }

void PackageOutput::flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
        ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n <= 0) writeFailed();
        done += size_t(n);
    }
    buffer_.clear();
}

void PackageOutput::put(const uint8_t* bytes, size_t size) {
    if (end_ + size >= PackageLimit) throw tooLarge();
    end_ += size;
    if (buffer_.size() + size > WriteBuffer) flush();
    if (size >= WriteBuffer) {
        buffer_.assign(bytes, bytes + size);
        flush();
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void PackageOutput::addChunk(size_t file, const std::vector<uint8_t>& chunk) {
    Run& run = runs_[file];
    if (run.count == 0xFFFF) throw CliError(ExitUserError, "a file of more than 65535 chunks");
    if (run.count++ == 0) {
        run.offset = static_cast<uint32_t>(end_);
        run.checksum = 1;
    }
    // Stored: the size field, then the body after the ten bytes the decoder
    // is handed but the package leaves out.
    const uint32_t body = static_cast<uint32_t>(chunk.size() - ChunkMinimumSize);
    run.checksum = adler32Update(run.checksum, chunk.data() + ChunkMinimumSize, body);
    put(chunk.data(), 4);
    put(chunk.data() + ChunkMinimumSize, body);
}

void PackageOutput::share(size_t file, size_t earlier) { sameAs_[file] = sameAs_[earlier]; }

uint64_t PackageOutput::finish(Configuration& config, DecoderMemory& memory) {
    for (size_t f = 0; f < config.files.size(); ++f) {
        const Run& run = runs_[sameAs_[f]];
        PlanFile& file = config.files[f];
        file.dataOffset = run.offset;
        file.chunkCount = static_cast<uint16_t>(run.count);
        file.dataChecksum = run.checksum;
    }
    std::vector<uint8_t> decoded = serializeConfiguration(config);
    // The decoder's state slot follows the decoded configuration directly;
    // a size that is a multiple of 8 keeps that slot aligned for the
    // decoder's record. The zeros after the finishing section are never read.
    decoded.resize((decoded.size() + 7) & ~size_t(7), 0);
    std::vector<uint8_t> body = compressStream(decoded.data(), decoded.size());
    std::string problem =
        checkStream(memory, configurationInput(body, uint32_t(decoded.size())), decoded.data(), decoded.size());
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
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) writeFailed();
    return end_;
}
