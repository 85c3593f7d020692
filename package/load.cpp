/*
 * Turns the stored configuration stream into a decoded work area: range checks, a read into a
 * temporary buffer, the checksum, an allocation sized from the stream's own first word, then the
 * decode. The temporary buffer is released on each path that got it, while the work area's block
 * stays with the caller on success. The decoder allocates from an arena in that area, so the
 * layout has to come before initDecoder.
 */
#include "package/load.h"

#include "package/codes.h"

#include "decoder/arena.h"
#include "package/adler32.h"

namespace {
void clearArea(WorkArea* area) { *area = WorkArea(); }
}  // namespace

int32_t loadConfiguration(const PackageLocator* locator, const PackageAccess* access, DecodeStream* stream,
                          WorkArea* area) {
    clearArea(area);
    uint32_t size = locator->configSize;
    if (!configLiesInFile(locator, access->fileSize)) return PackageConfigOutsideFile;
    if (size < 4) return PackageConfigTooShort;
    // Sizes above 0xFFFFFFF9 would wrap when the six lead bytes are added and give a far too small
    // buffer.
    if (size > 0xFFFFFFFFu - StreamLeadZeros) return PackageConfigOutsideFile;

    // The zero fill supplies the six lead bytes; with the stored 4-byte decoded size behind them
    // they make the ten that the decoder passes over.
    uint8_t* input = (uint8_t*)access->allocateZeroed(access->context, size + StreamLeadZeros);
    if (!input) return PackageNoMemory;
    if (access->readAt(access->context, locator->configOffset, input + StreamLeadZeros, size) != size) {
        access->release(access->context, input);
        return PackageFileUnreadable;
    }
    if (adler32Update(1, input + StreamLeadZeros, size) != locator->configChecksum) {
        if (!access->continueAfterMismatch || !access->continueAfterMismatch(access->context)) {
            access->release(access->context, input);
            return PackageChecksumMismatch;
        }
    }

    uint32_t decodedSize = readLittle32(input + StreamLeadZeros);
    uint32_t total = workAreaSize(decodedSize);
    if (total == 0) {
        access->release(access->context, input);
        return PackageConfigTooLarge;
    }
    uint8_t* base = (uint8_t*)access->allocateZeroed(access->context, total);
    if (!base) {
        access->release(access->context, input);
        return PackageNoMemory;
    }
    layoutWorkArea(base, decodedSize, area);

    stream->inPtr = input;
    stream->inLeft = size + StreamLeadZeros;
    stream->outPtr = base;
    stream->outLeft = decodedSize;
    stream->allocate = arenaAllocate;
    stream->allocContext = &area->decoderArena;
    initDecoder(stream);
    int32_t decoded = runDecoder(stream);
    access->release(access->context, input);

    // A short decode would leave zeros that read as a valid empty plan, and
    // a longer stream would be cut silently: only an exact end is sound.
    if (decoded != DecodeEnd || stream->outTotalLow != decodedSize || stream->outTotalHigh != 0) {
        // The area's pointers lead into this block, so they are cleared along with its release.
        access->release(access->context, base);
        clearArea(area);
        return PackageDecodeFailed;
    }
    return PackageOk;
}
