// The setup program's allocation callback: the decoder's two requests are
// served from two fixed slots that the caller sets up once (the work area in
// the setup program, static buffers or a heap block in the host tools).
#ifndef SOLOSETUP_DECODER_ARENA_H
#define SOLOSETUP_DECODER_ARENA_H

#include <stdint.h>

extern uint8_t* stateArena;  // DecoderStateBytes bytes
extern uint8_t* blockArena;  // DecoderBlockBytes bytes

// Returns stateArena when count*size (low 32 bits) is the state's size,
// blockArena otherwise. Ignores the context and never returns null.
void* arenaAllocate(void* context, int32_t count, int32_t size);

#endif
