#include "packager/decoder_memory.h"

namespace {

// Serves the decoder's two requests from this thread's own slots, so that
// host threads never share one set of slots.
void* memoryAllocate(void* context, int32_t count, int32_t size) {
    auto* memory = static_cast<DecoderMemory*>(context);
    uint32_t bytes = static_cast<uint32_t>(count) * static_cast<uint32_t>(size);
    if (bytes == static_cast<uint32_t>(DecoderStateBytes)) return memory->state.get();
    return memory->blockRoom ? memory->blockRoom : memory->block.get();
}

}  // namespace

DecoderMemory::DecoderMemory() {
    stream.allocate = memoryAllocate;
    stream.allocContext = this;
}

int32_t DecoderMemory::decode(const uint8_t* input, size_t size, size_t room, size_t* produced) {
    if (output.size() < room) output.resize(room);
    stream.inPtr = input;
    stream.inLeft = static_cast<uint32_t>(size);
    stream.outPtr = output.data();
    stream.outLeft = static_cast<uint32_t>(room);
    initDecoder(&stream);
    int32_t status = runDecoder(&stream);
    *produced = stream.outTotalLow;
    return status;
}
