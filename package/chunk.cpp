/*
 * Reads size-prefixed compressed chunks from the package file and runs the decoder over them. The
 * header check fixes where a chunk's body lies and where the next chunk starts; the full read
 * repeats that check and then builds the decoder's input in a buffer, which the decoding step
 * takes. A run of chunks is walked by passing nextOffset back in as the next offset.
 */
#include "package/chunk.h"

int32_t readChunkHeader(const PackageAccess* access, uint32_t offset, DataChunk* chunk) {
    chunk->chunkSize = 0;
    chunk->bodyOffset = 0;
    chunk->nextOffset = 0;
    // Testing offset first keeps the subtraction from wrapping: in a 100-byte file, offset 97
    // leaves 3 bytes and fails.
    if (offset > access->fileSize || access->fileSize - offset < 4) return PackageChunkMalformed;
    uint8_t field[4];
    if (access->readAt(access->context, offset, field, 4) != 4) return PackageFileUnreadable;
    uint32_t g = readLittle32(field);
    if (g < ChunkMinimumSize || g > ChunkBufferBytes) return PackageChunkMalformed;
    // The body follows the size field and is g - 10 bytes long.
    uint32_t body = g - ChunkMinimumSize;
    // At least 4 bytes follow offset here, so nothing wraps. With g = 30 the body is 20 bytes and
    // the next chunk begins at offset + 24.
    if (access->fileSize - offset - 4 < body) return PackageChunkMalformed;
    chunk->chunkSize = g;
    chunk->bodyOffset = offset + 4;
    chunk->nextOffset = offset + 4 + body;
    return PackageOk;
}

int32_t readChunk(const PackageAccess* access, uint32_t offset, uint8_t* buffer, DataChunk* chunk) {
    int32_t status = readChunkHeader(access, offset, chunk);
    if (status != PackageOk) return status;
    uint32_t g = chunk->chunkSize;
    buffer[0] = (uint8_t)g;
    buffer[1] = (uint8_t)(g >> 8);
    buffer[2] = (uint8_t)(g >> 16);
    buffer[3] = (uint8_t)(g >> 24);
    for (uint32_t i = 4; i < ChunkMinimumSize; ++i) buffer[i] = 0;
    uint32_t body = g - ChunkMinimumSize;
    // Ten lead bytes plus g - 10 body bytes make g, which the header check keeps within
    // ChunkBufferBytes.
    if (access->readAt(access->context, chunk->bodyOffset, buffer + ChunkMinimumSize, body) != body)
        return PackageFileUnreadable;
    return PackageOk;
}

int32_t decodeChunk(DecodeStream* stream, const uint8_t* buffer, uint32_t chunkSize, uint8_t* window,
                    uint32_t* produced) {
    return decodeWhole(stream, buffer, chunkSize, window, OutputWindowBytes, produced);
}

int32_t decodeWhole(DecodeStream* stream, const uint8_t* input, uint32_t size, uint8_t* out, uint32_t room,
                    uint32_t* produced) {
    stream->inPtr = input;
    stream->inLeft = size;
    stream->outPtr = out;
    stream->outLeft = room;
    initDecoder(stream);
    int32_t decoded = runDecoder(stream);
    *produced = stream->outTotalLow;
    return decoded == DecodeEnd ? PackageOk : PackageChunkDamaged;
}
