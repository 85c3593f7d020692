// The allocation callback of the programs that own the decoder's memory:
// the decoder's two requests are served from two fixed slots that the caller
// sets up once (the work area in the setup program, static buffers or a
// heap block in the host tools) and names in the record's allocContext.
#ifndef SOLOSETUP_DECODER_ARENA_H
#define SOLOSETUP_DECODER_ARENA_H

#include <stdint.h>

struct DecoderArena {
    uint8_t* state;  // DecoderStateBytes bytes
    uint8_t* block;  // DecoderBlockBytes bytes
};

// The context is a DecoderArena. Returns its state slot when count*size
// (low 32 bits) is the state's size, its block slot otherwise; never null.
void* arenaAllocate(void* context, int32_t count, int32_t size);

#endif
