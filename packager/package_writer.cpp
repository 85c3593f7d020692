#include "packager/package_writer.h"

#include <thread>

#include "package/adler32.h"
#include "package/locator.h"
#include "package/work_area.h"
#include "packager/cli.h"
#include "packager/compress.h"

namespace {
void putWord(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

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

std::vector<uint8_t> assemblePackage(const std::vector<uint8_t>& stub, Configuration& config,
                                     const std::vector<FileChunks>& chunks, DecoderMemory& memory,
                                     unsigned threads) {
    auto tooLarge = []() {
        return CliError(ExitUserError, "the setup program would reach 2 GiB, more than it can address");
    };
    // Where every file's chunks go and what they sum to come first, so
    // that the configuration is known before the image is made at its full
    // size; then the chunks are copied in, file by file in parallel.
    uint64_t end = stub.size();
    for (size_t f = 0; f < config.files.size(); ++f) {
        PlanFile& file = config.files[f];
        const FileChunks& bodies = chunks[f];
        if (bodies.size() > 0xFFFF) throw CliError(ExitUserError, file.relativePath + ": more than 65535 chunks");
        file.dataOffset = bodies.empty() ? 0 : static_cast<uint32_t>(end);
        file.chunkCount = static_cast<uint16_t>(bodies.size());
        // Stored: the size field, then the body after the ten bytes the
        // decoder is handed but the package leaves out.
        for (const auto& chunk : bodies) {
            end += chunk.size() - 6;
            if (end >= PackageLimit) throw tooLarge();
        }
    }
    parallelFor(config.files.size(), threads, [&](size_t f) {
        uint32_t sum = chunks[f].empty() ? 0 : 1;
        for (const auto& chunk : chunks[f])
            sum = adler32Update(sum, chunk.data() + ChunkMinimumSize, static_cast<uint32_t>(chunk.size() - ChunkMinimumSize));
        config.files[f].dataChecksum = sum;
    });

    std::vector<uint8_t> decoded = serializeConfiguration(config);
    // The decoder's state slot follows the decoded configuration directly;
    // a size that is a multiple of 8 keeps that slot aligned for the
    // decoder's record. The zeros after the finishing section are never read.
    decoded.resize((decoded.size() + 7) & ~size_t(7), 0);
    // The configuration is compressed and checked while the chunks are
    // copied into the image; room for it is kept at the end.
    std::vector<uint8_t> body;
    std::string problem;
    std::thread configuration([&]() {
        try {
            body = compressStream(decoded.data(), decoded.size());
            problem = checkStream(memory, configurationInput(body, uint32_t(decoded.size())), decoded.data(),
                                  decoded.size());
        } catch (const std::exception& e) {
            problem = e.what();
        }
    });
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } join{configuration};
    const uint64_t configOffset = end;
    std::vector<uint8_t> out;
    out.reserve(size_t(configOffset) + 4 + 3 * decoded.size() + 65536);
    out.resize(size_t(configOffset));
    std::copy(stub.begin(), stub.end(), out.begin());
    parallelFor(config.files.size(), threads, [&](size_t f) {
        uint8_t* at = out.data() + config.files[f].dataOffset;
        for (const auto& chunk : chunks[f]) {
            std::copy(chunk.begin(), chunk.begin() + 4, at);
            std::copy(chunk.begin() + ChunkMinimumSize, chunk.end(), at + 4);
            at += chunk.size() - 6;
        }
    });
    configuration.join();
    if (!problem.empty()) throw CliError(ExitUserError, "configuration stream: " + problem);
    if (configOffset + 4 + body.size() >= PackageLimit) throw tooLarge();
    uint32_t decodedSize = static_cast<uint32_t>(decoded.size());
    out.resize(size_t(configOffset) + 4 + body.size());
    putWord(out, size_t(configOffset), decodedSize);
    std::copy(body.begin(), body.end(), out.begin() + long(configOffset + 4));
    uint32_t configSize = static_cast<uint32_t>(out.size() - configOffset);
    uint32_t checksum = adler32Update(1, out.data() + configOffset, configSize);
    putWord(out, locatorOffset, checksum);
    putWord(out, locatorOffset + 4, static_cast<uint32_t>(configOffset));
    putWord(out, locatorOffset + 8, configSize);
    return out;
}
