// The decoder's working memory for one host thread.
#ifndef SOLOSETUP_PACKAGER_DECODER_MEMORY_H
#define SOLOSETUP_PACKAGER_DECODER_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/decoder.h"

// The decoder's two memory slots for one host thread; several of these let
// chunks decode in parallel.
struct DecoderMemory {
    std::unique_ptr<uint8_t[]> state{new uint8_t[DecoderStateBytes]};
    std::unique_ptr<uint8_t[]> block{new uint8_t[DecoderBlockBytes]};
    DecodeStream stream{};
    // When set, DecoderBlockBytes that the decoder's block takes instead
    // of `block` (whose pages then stay untouched).
    uint8_t* blockRoom = nullptr;

    // Kept from call to call, so that no chunk pays for fresh memory.
    std::vector<uint8_t> output;
    std::vector<uint8_t> chunkBuffer;

    DecoderMemory();
    // Decodes one whole stream in the decoder's input form into `output`.
    // Gives the status of runDecoder and the bytes produced (at most `room`).
    int32_t decode(const uint8_t* input, size_t size, size_t room, size_t* produced);
};

#endif
