#include "install/decode_ahead.h"

#include "package/adler32.h"
#include "package/plan.h"

namespace {

enum : uint8_t {
    WindowFree,     // the worker gave it back (or it was never used)
    WindowClaimed,  // a decoder read its chunk and is decoding it
    WindowReady,    // decoded: the worker may take it
};

struct Window {
    uint8_t* bytes;  // OutputWindowBytes
    uint8_t state;
    uint32_t offset;  // of the chunk it holds
    ChunkPiece piece;
};

struct Decoder {
    DecodeAhead* ahead;
    uintptr_t thread;
    uintptr_t wake;  // set by the worker when it gives a window back
    bool idle;       // waits on wake for a free window
    DecoderArena arena;
    uint8_t* input;  // ChunkBufferBytes: the chunk as it was read
};

}  // namespace

struct DecodeAhead {
    DecodeAheadSetup setup;
    const DecodeThreads* t;
    uint8_t* memory;  // every decoder's memory and every window, one block

    // The walk over the plan's chunks, in plan order (under the lock).
    PlanCursor cursor;
    uint32_t chunksLeft;  // of the file being walked
    uint32_t nextOffset;  // its next chunk's place
    bool ended;           // no chunk is left to claim

    // Chunk numbers in plan order: the decoders have claimed chunks below
    // `claimed`; the worker has given back the windows of those below
    // `released`, and holds the one of `released` while `holding`.
    uint32_t claimed;
    uint32_t released;
    bool holding;
    bool stopping;
    // The worker waits on workerWake for the chunk of `released`; the
    // decoder that makes it ready (or finds no chunk left) wakes it.
    bool workerWaits;
    uintptr_t workerWake;

    uint32_t decoderCount;
    uint32_t windowCount;
    Decoder decoders[DecodeAheadMostDecoders];
    Window windows[DecodeAheadMostDecoders * DecodeAheadWindowsPerDecoder];
};

namespace {

void lock(DecodeAhead* a) { a->t->lock(a->t->context); }
void unlock(DecodeAhead* a) { a->t->unlock(a->t->context); }

// The next chunk's place in plan order; false when the plan has none left.
// Files without data have no chunks; a file whose chunk could not be read
// has none after it (its chunksLeft was set to 0), as the worker reads it.
bool nextPlace(DecodeAhead* a, uint32_t* offset) {
    while (a->chunksLeft == 0) {
        FileEntry entry;
        if (readFileEntry(&a->cursor, &entry) != PackageOk) return false;
        if (entry.dataOffset == 0) continue;
        a->chunksLeft = entry.chunkCount;
        a->nextOffset = entry.dataOffset;
    }
    --a->chunksLeft;
    *offset = a->nextOffset;
    return true;
}

// Adds up the body of a chunk that was read and decodes it into out: the
// same for a decoder thread and for the worker itself.
void decodePiece(ChunkPiece* piece, const uint8_t* input, DecodeInArena decode, void* context, DecoderArena* arena,
                 uint8_t* out) {
    piece->bytes = out;
    piece->produced = 0;
    piece->checksum = 1;
    piece->decodeStatus = DecodeDataError;
    if (piece->readStatus != PackageOk) return;
    uint32_t size = piece->chunk.chunkSize;
    piece->checksum = adler32Update(1, input + ChunkMinimumSize, size - ChunkMinimumSize);
    piece->decodeStatus = decode(context, arena, input, size, out, OutputWindowBytes, &piece->produced);
}

// Wakes every decoder that waits for a free window.
void wakeIdle(DecodeAhead* a) {
    for (uint32_t i = 0; i < a->decoderCount; ++i) {
        Decoder& d = a->decoders[i];
        if (!d.idle) continue;
        d.idle = false;
        a->t->setEvent(a->t->context, d.wake);
    }
}

// Wakes the worker when it waits (under the lock), so that an event is set
// only for a wait that takes it.
void wakeWorker(DecodeAhead* a) {
    if (!a->workerWaits) return;
    a->workerWaits = false;
    a->t->setEvent(a->t->context, a->workerWake);
}

// The platform's own decodeChunk for the worker's in-line decoding, in the
// form the decoders use.
int32_t platformDecode(void* context, DecoderArena*, const uint8_t* chunk, uint32_t size, uint8_t* out, uint32_t room,
                       uint32_t* produced) {
    const InstallPlatform* p = static_cast<const InstallPlatform*>(context);
    return p->decodeChunk(p->context, chunk, size, out, room, produced);
}

void dropAll(DecodeAhead* a) {
    const DecodeThreads* t = a->t;
    for (uint32_t i = 0; i < DecodeAheadMostDecoders; ++i)
        if (a->decoders[i].wake) t->dropEvent(t->context, a->decoders[i].wake);
    if (a->workerWake) t->dropEvent(t->context, a->workerWake);
    const PackageAccess* memory = a->setup.reader;
    if (a->memory) memory->release(memory->context, a->memory);
    memory->release(memory->context, a);
    if (t->finished) t->finished(t->context);
}

// One block for the memory of `count` decoders and their windows, or null.
uint8_t* decoderMemory(const PackageAccess* memory, uint32_t count) {
    return static_cast<uint8_t*>(memory->allocateZeroed(memory->context, count * DecodeAheadBytesPerDecoder));
}

}  // namespace

int32_t decodeWithArena(void*, DecoderArena* arena, const uint8_t* chunk, uint32_t size, uint8_t* out, uint32_t room,
                        uint32_t* produced) {
    DecodeStream stream = {};
    stream.allocate = arenaAllocate;
    stream.allocContext = arena;
    return decodeWhole(&stream, chunk, size, out, room, produced) == PackageOk ? int32_t(DecodeEnd)
                                                                               : int32_t(DecodeDataError);
}

DecodeAhead* startDecodeAhead(const DecodeAheadSetup* setup) {
    const PackageAccess* memory = setup->reader;
    const DecodeThreads* t = setup->threads;
    uint32_t wanted = setup->decoders;
    if (wanted > DecodeAheadMostDecoders) wanted = DecodeAheadMostDecoders;
    DecodeAhead* a = 0;
    if (wanted != 0) a = static_cast<DecodeAhead*>(memory->allocateZeroed(memory->context, sizeof(DecodeAhead)));
    if (!a) {
        if (t->finished) t->finished(t->context);
        return 0;
    }
    a->setup = *setup;
    if (!a->setup.decode) a->setup.decode = decodeWithArena;
    a->t = t;
    a->cursor.position = setup->plan;
    a->cursor.end = setup->planEnd;

    // As many decoders as memory allows, down to one.
    uint32_t count = wanted;
    while (count != 0 && (a->memory = decoderMemory(memory, count)) == 0) --count;
    a->windowCount = count * DecodeAheadWindowsPerDecoder;
    uint8_t* place = a->memory;
    for (uint32_t i = 0; i < a->windowCount; ++i, place += OutputWindowBytes) a->windows[i].bytes = place;
    a->workerWake = t->makeEvent(t->context);
    if (!a->workerWake) count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Decoder& d = a->decoders[i];
        d.ahead = a;
        d.arena.state = place;
        d.arena.block = place + DecodeAheadStateBytes;
        d.input = d.arena.block + DecoderBlockBytes;
        place = d.input + ChunkBufferBytes;
        d.wake = t->makeEvent(t->context);
        if (!d.wake) count = 0;
    }
    if (count == 0) {
        dropAll(a);
        return 0;
    }
    // Each decoder counts once it runs; one that cannot be started leaves
    // those before it.
    lock(a);
    for (uint32_t i = 0; i < count; ++i) {
        a->decoders[i].thread = t->startThread(t->context, &a->decoders[i]);
        if (!a->decoders[i].thread) break;
        a->decoderCount = i + 1;
    }
    bool none = a->decoderCount == 0;
    unlock(a);
    if (none) {
        dropAll(a);
        return 0;
    }
    return a;
}

uint32_t decodeAheadDecoders(const DecodeAhead* ahead) { return ahead ? ahead->decoderCount : 0; }

void stopDecodeAhead(DecodeAhead* a) {
    if (!a) return;
    const DecodeThreads* t = a->t;
    lock(a);
    a->stopping = true;
    wakeIdle(a);
    unlock(a);
    for (uint32_t i = 0; i < a->decoderCount; ++i) t->joinThread(t->context, a->decoders[i].thread);
    dropAll(a);
}

void runAheadDecoder(void* decoder) {
    Decoder* d = static_cast<Decoder*>(decoder);
    DecodeAhead* a = d->ahead;
    const DecodeThreads* t = a->t;
    lock(a);
    for (;;) {
        if (a->stopping || a->ended) break;
        // Every window is claimed or held: wait until the worker gives one back.
        if (a->claimed - a->released >= a->windowCount) {
            d->idle = true;
            unlock(a);
            t->waitEvent(t->context, d->wake);
            lock(a);
            continue;
        }
        Window& w = a->windows[a->claimed % a->windowCount];
        uint32_t offset;
        if (!nextPlace(a, &offset)) {
            // A worker waiting for a chunk learns that none will come.
            a->ended = true;
            wakeWorker(a);
            break;
        }
        uint32_t number = a->claimed++;
        w.state = WindowClaimed;
        w.offset = offset;
        // Read under the lock, so that the chunks are read in plan order:
        // where a file's next chunk lies is known only from this one.
        w.piece.readStatus = readChunk(a->setup.reader, offset, d->input, &w.piece.chunk);
        if (w.piece.readStatus == PackageOk) a->nextOffset = w.piece.chunk.nextOffset;
        else a->chunksLeft = 0;
        unlock(a);
        decodePiece(&w.piece, d->input, a->setup.decode, a->setup.decodeContext, &d->arena, w.bytes);
        lock(a);
        w.state = WindowReady;
        if (number == a->released) wakeWorker(a);
    }
    unlock(a);
}

bool takeDecodedChunk(DecodeAhead* a, uint32_t offset, ChunkPiece* piece) {
    const DecodeThreads* t = a->t;
    lock(a);
    if (a->holding) {
        a->holding = false;
        a->windows[a->released % a->windowCount].state = WindowFree;
        ++a->released;
        // Decoders that wait for a window go on once half of them are free,
        // not at each one: every wake-up costs a server call under Wine,
        // which the worker's own file calls queue behind. The worker cannot
        // wait for a chunk not yet claimed before that, since all windows
        // are free then.
        if (a->windowCount - (a->claimed - a->released) >= (a->windowCount + 1) / 2) wakeIdle(a);
    }
    for (;;) {
        Window& w = a->windows[a->released % a->windowCount];
        if (a->released == a->claimed) {
            // Not claimed yet: wait for it, unless no chunk is left.
            if (a->ended || a->stopping) break;
        } else {
            if (w.offset != offset) break;
            if (w.state == WindowReady) {
                *piece = w.piece;
                a->holding = true;
                unlock(a);
                return true;
            }
        }
        a->workerWaits = true;
        unlock(a);
        t->waitEvent(t->context, a->workerWake);
        lock(a);
    }
    unlock(a);
    return false;
}

bool obtainChunk(DecodeAhead* ahead, const InstallPlatform* platform, uint32_t offset, uint8_t* chunkBuffer,
                 uint8_t* outputWindow, ChunkPiece* piece) {
    if (!ahead || !takeDecodedChunk(ahead, offset, piece)) {
        piece->readStatus = readChunk(platform->package, offset, chunkBuffer, &piece->chunk);
        decodePiece(piece, chunkBuffer, platformDecode, const_cast<InstallPlatform*>(platform), 0, outputWindow);
    }
    return piece->readStatus == PackageOk;
}
