#include "package/load.h"

#include "decoder/arena.h"
#include "package/adler32.h"

namespace {
// The decoder consumes ten header bytes that the package does not store: six
// zeros ahead of the stored stream stand in for them, together with the
// stream's own 4-byte decoded size.
const uint32_t ConfigInputLead = 6;

void clearArea(WorkArea* area) {
    *area = WorkArea();
}
}  // namespace

int32_t loadConfiguration(const PackageLocator* locator, const PackageAccess* access,
                          DecodeStream* stream, WorkArea* area) {
    clearArea(area);
    uint32_t size = locator->configSize;
    if (!configLiesInFile(locator, access->fileSize)) return PackageConfigOutsideFile;
    if (size < 4) return PackageConfigTooShort;
    if (size > 0xFFFFFFFFu - ConfigInputLead) return PackageConfigOutsideFile;

    uint8_t* input = (uint8_t*)access->allocateZeroed(access->context, size + ConfigInputLead);
    if (!input) return PackageNoMemory;
    if (access->readAt(access->context, locator->configOffset, input + ConfigInputLead, size) != size) {
        access->release(access->context, input);
        return PackageFileUnreadable;
    }
    if (adler32Update(1, input + ConfigInputLead, size) != locator->configChecksum) {
        if (!access->continueAfterMismatch || !access->continueAfterMismatch(access->context)) {
            access->release(access->context, input);
            return PackageChecksumMismatch;
        }
    }

    uint32_t decodedSize = readLittle32(input + ConfigInputLead);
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
    stream->inLeft = size + ConfigInputLead;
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
        access->release(access->context, base);
        clearArea(area);
        return PackageDecodeFailed;
    }
    return PackageOk;
}
