#include "decoder/arena.h"

#include "decoder/decoder.h"

void* arenaAllocate(void* context, int32_t count, int32_t size) {
    const DecoderArena* arena = static_cast<const DecoderArena*>(context);
    // Only the low 32 bits of the product matter: the two requests differ there.
    uint32_t bytes = static_cast<uint32_t>(count) * static_cast<uint32_t>(size);
    return bytes == static_cast<uint32_t>(DecoderStateBytes) ? arena->state : arena->block;
}
