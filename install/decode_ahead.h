// Decoding ahead of the install worker. The worker still walks the plan in
// order and writes, checks and asks about one file at a time; a few decoder
// threads, each with decoder memory of its own, decode the chunks that come
// next into a ring of output windows, so that the worker mostly finds a
// chunk's bytes ready. They never touch a file being installed, the log or
// the user: only the program's own file (read through a reader of their
// own) and their memory.
//
// The order is kept by numbers: the decoders claim the plan's chunks in
// plan order, chunk n into window n mod the window count, and the worker
// takes them back in the same order. A chunk the worker asks for that is
// not the next one they have (a file written again after Retry) is decoded
// by the worker itself, as it always was.
//
// The threads, the wake-up events and the one lock come through
// DecodeThreads: Win32 in the setup program, std::thread in the host tests.
#ifndef SOLOSETUP_INSTALL_DECODE_AHEAD_H
#define SOLOSETUP_INSTALL_DECODE_AHEAD_H

#include <stdint.h>

#include "decoder/arena.h"
#include "install/platform.h"
#include "package/chunk.h"

enum : uint32_t {
    // The decoders the setup program starts at most when it is not built
    // with another number, and the most any build may start.
    DecodeAheadDefaultDecoders = 4,
    DecodeAheadMostDecoders = 16,
    // Output windows per decoder: one being decoded into, one ready or
    // being written, so that a slow file does not stop every decoder.
    DecodeAheadWindowsPerDecoder = 2,
    // A decoder's state, rounded up so that what follows it stays aligned
    // for any field of the state or the block array.
    DecodeAheadStateBytes = (uint32_t(DecoderStateBytes) + 15) & ~15u,
    // What one decoder costs: its state and block array, its chunk buffer
    // and its output windows (6,875,392 bytes).
    DecodeAheadBytesPerDecoder = DecodeAheadStateBytes + uint32_t(DecoderBlockBytes) + ChunkBufferBytes +
                                 DecodeAheadWindowsPerDecoder * OutputWindowBytes,
};

// Events wake one waiter and clear themselves (auto-reset); each starts
// clear. Handles are 0 when the system could not make one.
struct DecodeThreads {
    void* context;
    // Runs runAheadDecoder(decoder) on a thread of its own.
    uintptr_t (*startThread)(void* context, void* decoder);
    // Waits until the thread has ended, then lets go of it.
    void (*joinThread)(void* context, uintptr_t thread);
    uintptr_t (*makeEvent)(void* context);
    void (*setEvent)(void* context, uintptr_t event);
    void (*waitEvent)(void* context, uintptr_t event);
    void (*dropEvent)(void* context, uintptr_t event);
    // The one lock that the decoders and the worker share.
    void (*lock)(void* context);
    void (*unlock)(void* context);
    // Called once, when every decoder has ended and its memory is gone, or
    // when none could be started: the system may let go of what it made for
    // them (the lock, the reader). May be null.
    void (*finished)(void* context);
};

// Decodes one chunk in the decoder's input form into at most room bytes at
// out with the given decoder memory; the decoder's status and the bytes
// produced, as InstallPlatform::decodeChunk gives them.
typedef int32_t (*DecodeInArena)(void* context, DecoderArena* arena, const uint8_t* chunk, uint32_t size, uint8_t* out,
                                 uint32_t room, uint32_t* produced);

// The stream decoder itself: DecodeEnd when the stream ended sound within
// the room, DecodeDataError otherwise.
int32_t decodeWithArena(void* context, DecoderArena* arena, const uint8_t* chunk, uint32_t size, uint8_t* out,
                        uint32_t room, uint32_t* produced);

struct DecodeAheadSetup {
    const DecodeThreads* threads;
    // The program's own file as the decoders read it, one read at a time
    // under the lock; it must not share a file position with the worker's
    // reader. Its memory operations give the decoders' memory.
    const PackageAccess* reader;
    uint8_t* plan;  // the installation plan (its file table comes first)
    uint8_t* planEnd;
    DecodeInArena decode;  // null: decodeWithArena
    void* decodeContext;
    uint32_t decoders;  // wanted, 1 to DecodeAheadMostDecoders
};

// One chunk as the worker gets it, decoded ahead or by itself.
struct ChunkPiece {
    int32_t readStatus;    // PackageOk when the chunk was read whole
    DataChunk chunk;       // its size and the next chunk's place (when read)
    uint32_t checksum;     // Adler-32 of its body alone, from 1 (when read)
    int32_t decodeStatus;  // the decoder's status (when read)
    const uint8_t* bytes;  // the decoded bytes, valid until the next chunk is asked for
    uint32_t produced;
};

struct DecodeAhead;

// Starts the decoders: as many as were wanted when memory, threads and
// events allow, fewer when they allow fewer, none (null) when not even one
// could be had; the worker then decodes every chunk itself.
DecodeAhead* startDecodeAhead(const DecodeAheadSetup* setup);

// How many decoders run.
uint32_t decodeAheadDecoders(const DecodeAhead* ahead);

// Stops the decoders: each ends after the chunk it is decoding, is waited
// for, and all their memory goes. Null does nothing. Not while the worker is
// inside takeDecodedChunk.
void stopDecodeAhead(DecodeAhead* ahead);

// A decoder thread's whole life; for DecodeThreads::startThread.
void runAheadDecoder(void* decoder);

// The chunk at offset when it is the next one the decoders have: waits for
// it and gives it (valid until the next call), and hands the one taken
// before back to the ring. False when the next one they have is another
// chunk, or when they have none left.
bool takeDecodedChunk(DecodeAhead* ahead, uint32_t offset, ChunkPiece* piece);

// The worker's hook: the chunk at offset of the file being installed, from
// the decoders when they have it, else read into chunkBuffer and decoded
// into outputWindow with the platform's decodeChunk. False when it could not
// be read (the file's next chunk is then not known).
bool obtainChunk(DecodeAhead* ahead, const InstallPlatform* platform, uint32_t offset, uint8_t* chunkBuffer,
                 uint8_t* outputWindow, ChunkPiece* piece);

#endif
