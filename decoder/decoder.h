// The stream decoder: a header-less bzip2 variant whose check values are not
// CRC-32. Fixed memory (two requests through the caller's callback), no heap
// and no library calls while decoding, resumable at every read and at every
// output byte. Shared by the setup program (Windows, no C runtime) and the
// host tools, so it uses nothing but <stdint.h>.
#ifndef SOLOSETUP_DECODER_DECODER_H
#define SOLOSETUP_DECODER_DECODER_H

#include <stdint.h>

// Status codes of runDecoder, carried as signed 32-bit values.
enum DecodeStatus : int32_t {
    DecodeEnd = 4,             // end marker and stream value read, value matched
    DecodeOk = 0,              // input or output room ran out: call again
    DecodeSequenceError = -1,  // called after the stream had ended
    DecodeNoState = -2,        // no state, or the state belongs to another record
    DecodeNoMemory = -3,       // the block array request returned null
    DecodeDataError = -4,      // a format check or a check value failed
};

// Limits of the format, which the encoders keep to as well.
enum : int32_t {
    BlockSymbolLimit = 900000,  // symbols per block (level 9, always)
    OriginLimit = 900010,       // largest origin pointer the header may carry
    GroupLimit = 6,             // code tables per block
    AlphabetLimit = 258,        // run symbols, up to 255 move-to-front values, end of block
    SelectorLimit = 18002,      // selectors kept; surplus ones are read and dropped
    CodeLengthLimit = 20,       // longest code
    GroupSpan = 50,             // symbols coded with one table
};

// Memory the decoder asks for, each as one request (count, size 1).
enum : int32_t {
    DecoderStateBytes = 64116,
    DecoderBlockBytes = 3600000,
};

struct DecoderState;

// Allocation callback: (allocContext, count, size) -> at least count*size
// bytes, or null. Called exactly twice per stream.
typedef void* (*DecodeAllocate)(void* context, int32_t count, int32_t size);

// The caller's record for one stream. Field order is part of the design.
struct DecodeStream {
    const uint8_t* inPtr;  // next input byte
    uint32_t inLeft;       // input bytes not yet consumed
    uint32_t inTotalLow;   // input bytes consumed since initDecoder
    uint32_t inTotalHigh;
    uint8_t* outPtr;       // where the next output byte goes
    uint32_t outLeft;      // output room left; never goes below 0
    uint32_t outTotalLow;  // output bytes produced since initDecoder
    uint32_t outTotalHigh;
    DecoderState* decoder;    // set by initDecoder
    DecodeAllocate allocate;  // must be set before initDecoder
    void* allocContext;       // handed to allocate unchanged
};

// Prepares the record for a new stream; requests the state at once.
void initDecoder(DecodeStream* stream);

// Decodes as far as input and output room allow; returns a DecodeStatus.
int32_t runDecoder(DecodeStream* stream);

#ifdef SOLOSETUP_DECODER_FAILURE_REASONS
// Host builds: after DecodeDataError, which check the stream failed, in a
// few words ("a block's check value does not match"); otherwise "".
const char* decodeFailureText(const DecodeStream* stream);
#endif

#endif
