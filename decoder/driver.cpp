// initDecoder and runDecoder: the stream-level driver that alternates between
// the block decoder and the output stage and judges the check values.
#include "decoder/state.h"

// Places the decoder state in memory from the caller's callback and resets what a new stream
// needs. The input and output pointers and their remaining counts are left alone, so the caller
// sets those itself.
void initDecoder(DecodeStream* stream) {
    // The slot follows the decoded configuration and may start at any
    // address; the state begins at its first suitably aligned byte.
    uintptr_t at = reinterpret_cast<uintptr_t>(stream->allocate(stream->allocContext, DecoderStateBytes, 1));
    // Rounds up to the next multiple of the alignment: with an alignment of 8, 0x1003 becomes
    // 0x1008, and 0x1008 stays as it is.
    at = (at + alignof(DecoderState) - 1) & ~uintptr_t(alignof(DecoderState) - 1);
    DecoderState* state = reinterpret_cast<DecoderState*>(at);
    // runDecoder compares this link with the record it is given, so a copy of the record at
    // another address gets DecodeNoState.
    state->stream = stream;
    state->phase = PhaseHeader1;
    state->bitBuffer = 0;
    state->bitCount = 0;
    state->computedStreamValue = 0;
    state->block = nullptr;
#ifdef SOLOSETUP_DECODER_FAILURE_REASONS
    state->failure = FailNone;
#endif
    stream->decoder = state;
    stream->inTotalLow = 0;
    stream->inTotalHigh = 0;
    stream->outTotalLow = 0;
    stream->outTotalHigh = 0;
}

// A failure ends the stream for the caller; later calls give the same status
// back without touching anything, until a new initDecoder.
static int32_t fail(DecoderState* state, int32_t status) {
    // The phase field doubles as the failure store: statuses passed here are negative, which is
    // how runDecoder recognises a stream that has failed.
    state->phase = status;
    return status;
}

// Each turn of the loop first drains a decoded block, if there is one, then decodes on. A call may
// therefore pass through several blocks before input or output room runs out.
int32_t runDecoder(DecodeStream* stream) {
    DecoderState* state = stream->decoder;
    if (state == nullptr || state->stream != stream) return DecodeNoState;
    for (;;) {
        if (state->phase < 0) return state->phase;
        if (state->phase == PhaseIdle) return DecodeSequenceError;
        if (state->phase == PhaseOutput) {
            emitBytes(state);
            // emitBytes returns nothing; it reports a failure through the phase alone.
            if (state->phase < 0) return state->phase;
            // Both tests are needed: the last symbol may be consumed while repeats of its run
            // still wait for room. The extra 1 is the fetch that marks the block's end.
            if (state->symbolsConsumed != state->blockLength + 1 || state->runCount != 0) return DecodeOk;
            uint32_t value = ~state->computedBlockValue;
            state->computedBlockValue = value;
            if (value != state->storedBlockValue) return fail(state, failWith(state, FailBlockCheck));
            uint32_t combined = state->computedStreamValue;
            // Rotates left by one bit before mixing in the block's value, so block order matters:
            // 0x80000001 becomes 0x00000003 before the XOR.
            state->computedStreamValue = ((combined << 1) | (combined >> 31)) ^ value;
            state->phase = PhaseBlockMark;
        }
        int32_t result = decodeBlocks(state);
        if (result == DecodeEnd) {
            if (state->computedStreamValue != state->storedStreamValue)
                return fail(state, failWith(state, FailStreamCheck));
            return DecodeEnd;
        }
        if (result < 0) return fail(state, result);
        // PhaseOutput means a block is ready, so the loop goes round and emits it within this same
        // call.
        if (state->phase != PhaseOutput) return result;
    }
}

#ifdef SOLOSETUP_DECODER_FAILURE_REASONS
const char* decodeFailureText(const DecodeStream* stream) {
    const DecoderState* state = stream->decoder;
    // Other failures, such as DecodeNoMemory, yield an empty text too.
    if (state == nullptr || state->stream != stream || state->phase != PhaseDataError) return "";
    switch (state->failure) {
    case FailStateDamaged: return "the decoder's state is damaged";
    case FailOriginTooLarge: return "a block's origin pointer is larger than any block";
    case FailNoBytesUsed: return "a block uses no byte values";
    case FailGroupCount: return "a block's number of code tables is not 2 to 6";
    case FailNoSelectors: return "a block has no selectors";
    case FailSelectorGroup: return "a selector names a code table the block does not have";
    case FailCodeLength: return "a code length is not 1 to 20 bits";
    case FailNoSuchCode: return "a code matches no symbol";
    case FailSelectorsUsedUp: return "a block's symbols outlast its selectors";
    case FailBlockTooLong: return "a block holds more than 900,000 symbols";
    case FailOriginOutsideBlock: return "a block's origin pointer lies outside the block";
    case FailRunWithoutCount: return "a block ends with four equal bytes and no count";
    case FailBlockCheck: return "a block's check value does not match";
    case FailEndMarker: return "the end marker is damaged";
    case FailStreamCheck: return "the stream's check value does not match";
    default: return "";
    }
}
#endif
