// Data chunks: each a complete stream of its own in the program's file, a
// 4-byte size field g (the bytes the decoder is handed) then g - 10 body
// bytes, the chunks of one file back to back.
#ifndef SOLOSETUP_PACKAGE_CHUNK_H
#define SOLOSETUP_PACKAGE_CHUNK_H

#include <stdint.h>

#include "decoder/decoder.h"
#include "package/locator.h"
#include "package/work_area.h"

struct DataChunk {
    uint32_t chunkSize;   // g: 10 to ChunkBufferBytes
    uint32_t bodyOffset;  // absolute file offset of the body
    uint32_t nextOffset;  // where the file's next chunk begins
};

// Reads a chunk's size field at offset and checks it and its body against
// the file: 10 <= g <= ChunkBufferBytes and the body inside the file.
int32_t readChunkHeader(const PackageAccess* access, uint32_t offset, DataChunk* chunk);

// Reads one chunk at offset into buffer (ChunkBufferBytes): the size field in
// bytes 0 to 3, bytes 4 to 9 zero, the body from byte 10, ready for the
// decoder. The body's Adler-32 is the caller's to add.
int32_t readChunk(const PackageAccess* access, uint32_t offset, uint8_t* buffer, DataChunk* chunk);

// Decodes the chunk held in buffer into window (OutputWindowBytes) with one
// initDecoder and one runDecoder; stream->allocate and allocContext must be
// set. Gives the bytes produced; PackageOk only when the stream ended within
// the window, else PackageChunkDamaged (what was produced is still there).
int32_t decodeChunk(DecodeStream* stream, const uint8_t* buffer, uint32_t chunkSize, uint8_t* window,
                    uint32_t* produced);

// The same for any whole stream in the decoder's input form (its first ten
// bytes are passed over) into at most `room` bytes at out; PackageOk only
// when the stream ended within them.
int32_t decodeWhole(DecodeStream* stream, const uint8_t* input, uint32_t size, uint8_t* out, uint32_t room,
                    uint32_t* produced);

#endif
