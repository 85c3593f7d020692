// `solosetup stream ...`: developer commands that work on single streams of
// the decoder's variant: decode one, make one from a file, or rewrite a
// standard bzip2 file into one.
#include "decoder/decoder.h"
#include "packager/bzip2_variant.h"
#include "packager/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FileCloser {
    // Ignores the result of closing, which is enough for input and for files dropped by an
    // exception; finished output goes through closeOutput.
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Does not return an empty handle: failure throws, with the wording chosen by the first letter of
// the mode.
File openFile(const std::string& path, const char* mode) {
    File f(std::fopen(path.c_str(), mode));
    if (!f) {
        const char* what = mode[0] == 'r' ? "cannot open" : "cannot create";
        throw CliError(ExitUserError, path + ": " + what + ": " + std::strerror(errno));
    }
    return f;
}

std::vector<uint8_t> readWhole(const std::string& path) {
    File f = openFile(path, "rb");
    std::vector<uint8_t> data;
    uint8_t buffer[1 << 16];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) data.insert(data.end(), buffer, buffer + n);
    // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
    if (std::ferror(f.get())) throw CliError(ExitUserError, path + ": cannot read: " + std::strerror(errno));
    return data;
}

void writeAll(FILE* f, const std::string& path, const uint8_t* data, size_t size) {
    // Nothing is written for size 0, where an empty vector may hand over a null pointer.
    if (size != 0 && std::fwrite(data, 1, size, f) != size) {
        throw CliError(ExitUserError, path + ": cannot write: " + std::strerror(errno));
    }
}

// Buffered bytes may reach the disk only on closing, so a full disk can show up here first. The
// handle is released beforehand so that the throw does not close the file twice.
void closeOutput(File& f, const std::string& path) {
    FILE* raw = f.release();
    if (std::fclose(raw) != 0) throw CliError(ExitUserError, path + ": cannot write: " + std::strerror(errno));
}

void writeWhole(const std::string& path, const std::vector<uint8_t>& data) {
    File f = openFile(path, "wb");
    writeAll(f.get(), path, data.data(), data.size());
    closeOutput(f, path);
}

const char* statusName(int32_t status) {
    switch (status) {
    case DecodeEnd: return "DecodeEnd";
    case DecodeOk: return "DecodeOk";
    case DecodeSequenceError: return "DecodeSequenceError";
    case DecodeNoState: return "DecodeNoState";
    case DecodeNoMemory: return "DecodeNoMemory";
    case DecodeDataError: return "DecodeDataError";
    }
    return "unknown status";
}

// The decoder's two memory requests, served from buffers that live as long
// as the command.
struct HostSlots {
    std::vector<uint8_t> state;
    std::vector<uint8_t> block;
};

// The size alone picks the buffer: a request of DecoderStateBytes gets `state`, any other gets
// `block`. A second request for the same buffer reuses it and can make the earlier pointer
// invalid. HostSlots owns the memory, so there is no matching release.
void* hostAllocate(void* context, int32_t count, int32_t size) {
    auto* slots = static_cast<HostSlots*>(context);
    uint32_t bytes = uint32_t(count) * uint32_t(size);
    std::vector<uint8_t>& slot = bytes == uint32_t(DecoderStateBytes) ? slots->state : slots->block;
    slot.assign(bytes, 0);
    return slot.data();
}

// Feeds the decoder in pieces and writes what it produces as it goes, so
// that streams larger than memory decode too.
void decodeFile(const std::string& inPath, const std::string& outPath) {
    File in = openFile(inPath, "rb");
    File out = openFile(outPath, "wb");
    HostSlots slots;
    DecodeStream stream{};
    stream.allocate = hostAllocate;
    stream.allocContext = &slots;
    initDecoder(&stream);

    // Static, because 320 KiB is a lot to put on the stack.
    static uint8_t input[1 << 16];
    static uint8_t output[1 << 18];
    bool inputEnded = false;
    uint64_t written = 0;
    int32_t status;
    std::string failure;
    for (;;) {
        // Refilled only once the decoder has used it all, since reading starts again at the front
        // of the buffer.
        if (stream.inLeft == 0 && !inputEnded) {
            size_t n = std::fread(input, 1, sizeof input, in.get());
            if (n == 0) {
                if (std::ferror(in.get()))
                    throw CliError(ExitUserError, inPath + ": cannot read: " + std::strerror(errno));
                // The decoder is still called with no input left, and the loop goes on for as long
                // as it produces output.
                inputEnded = true;
            }
            stream.inPtr = input;
            stream.inLeft = uint32_t(n);
        }
        uint32_t inBefore = stream.inLeft;
        stream.outPtr = output;
        stream.outLeft = sizeof output;
        status = runDecoder(&stream);
        size_t produced = sizeof output - stream.outLeft;
        // Written before the status is looked at, so the last bytes of a good stream and those
        // ahead of an error both reach the file.
        writeAll(out.get(), outPath, output, produced);
        written += produced;
        if (status != DecodeOk) break;
        // DecodeOk with nothing read and nothing produced would repeat for ever. If the input is
        // used up as well, the stream was cut short.
        if (produced == 0 && stream.inLeft == inBefore) {
            failure = inputEnded && stream.inLeft == 0 ? "the stream ends before its end marker"
                                                       : "the decoder stopped making progress";
            break;
        }
    }
    // Closed before any decoding error is reported, so the byte count in the message matches the
    // file.
    closeOutput(out, outPath);
    // Input after the end marker is neither decoded nor reported.
    if (status == DecodeEnd) return;
    if (failure.empty()) failure = status == DecodeDataError ? decodeFailureText(&stream) : "";
    if (failure.empty()) failure = "the stream is damaged";
    throw CliError(ExitDamagedInput, inPath + ": " + failure + " (" + statusName(status) + "); " + outPath +
                                         " holds the " + std::to_string(written) + " bytes decoded before that");
}

// OUT is opened only after the rewriting has worked, so a bad input leaves an existing file as it
// was; decodeFile, in contrast, keeps partial output.
void fromBzip2(const std::string& inPath, const std::string& outPath) {
    std::vector<uint8_t> data = readWhole(inPath);
    std::vector<uint8_t> variant;
    std::string error;
    if (!bzip2ToVariant(data.data(), data.size(), variant, error)) {
        throw CliError(ExitDamagedInput, inPath + ": cannot rewrite: " + error);
    }
    writeWhole(outPath, variant);
}

// Holds the whole file in memory, and IN is read and closed before OUT is opened.
void encodeFile(const std::string& inPath, const std::string& outPath) {
    std::vector<uint8_t> data = readWhole(inPath);
    writeWhole(outPath, encodeVariant(data.data(), data.size()));
}

// CLI11 keeps references to both strings and fills them when it parses, so they must live until
// then.
void addInOut(CLI::App* cmd, std::string& in, std::string& out, const char* inWhat, const char* outWhat) {
    cmd->add_option("IN", in, inWhat)->required();
    cmd->add_option("OUT", out, outWhat)->required();
}

}  // namespace

void addStreamCommands(CLI::App& app) {
    CLI::App* stream = app.add_subcommand("stream", "Work on single streams of the setup program's compressed format");
    stream->require_subcommand(1);

    // The options outlive this function: CLI11 writes them while parsing.
    static std::string in, out;

    CLI::App* decode = stream->add_subcommand("decode", "Decode one stream given in the decoder's input form");
    addInOut(decode, in, out, "the stream (header bytes and first block marker included)", "the decoded bytes");
    // The three commands share `in` and `out`, which works because exactly one of them is accepted
    // per run. Being static, the strings need no capture.
    decode->callback([] { decodeFile(in, out); });

    CLI::App* encode = stream->add_subcommand("encode", "Compress a file into one stream (libbz2, level 9)");
    addInOut(encode, in, out, "the file to compress", "the stream");
    encode->callback([] { encodeFile(in, out); });

    CLI::App* rewrite = stream->add_subcommand(
        "from-bzip2", "Rewrite the first stream of a standard bzip2 file into the setup program's format");
    addInOut(rewrite, in, out, "a standard .bz2 file", "the rewritten stream");
    rewrite->callback([] { fromBzip2(in, out); });
}
