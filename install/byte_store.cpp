/*
 * Keeps the bytes in one contiguous block and moves them to a larger one when an append would not
 * fit. storeStart has to run first, because it sets the allocator the other functions call. Once
 * lost is set, later appends do nothing, so what is held stays an unbroken prefix of what was
 * appended.
 */
#include "install/byte_store.h"

void storeStart(ByteStore* store, const PackageAccess* memory) {
    store->memory = memory;
    store->bytes = 0;
    store->length = 0;
    store->capacity = 0;
    store->lost = false;
}

bool storeReserve(ByteStore* store, uint32_t more) {
    if (store->lost) return false;
    uint32_t needed = store->length + more;
    // Unsigned addition wraps: a length of 0xFFFFFFF0 plus 0x20 gives 0x10, which is below length.
    if (needed < store->length) {
        store->lost = true;
        return false;
    }
    if (needed <= store->capacity) return true;
    // Doubling keeps the copies few for a log of many files.
    uint32_t capacity = store->capacity < 4096 ? 4096 : store->capacity;
    while (capacity < needed && capacity < 0x80000000u) capacity *= 2;
    // Doubling ends at 0x80000000, as one more step would wrap to 0; a larger need is allocated
    // exactly.
    if (capacity < needed) capacity = needed;
    uint8_t* grown = static_cast<uint8_t*>(store->memory->allocateZeroed(store->memory->context, capacity));
    if (grown == 0) {
        store->lost = true;
        return false;
    }
    for (uint32_t i = 0; i < store->length; ++i) grown[i] = store->bytes[i];
    if (store->bytes) store->memory->release(store->memory->context, store->bytes);
    store->bytes = grown;
    store->capacity = capacity;
    return true;
}

void storeAppend(ByteStore* store, const void* bytes, uint32_t count) {
    if (count == 0 || !storeReserve(store, count)) return;
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < count; ++i) store->bytes[store->length + i] = from[i];
    store->length += count;
}

// Leaves lost as it is, so only storeStart makes a lost store usable again.
void storeRelease(ByteStore* store) {
    if (store->bytes) store->memory->release(store->memory->context, store->bytes);
    store->bytes = 0;
    store->length = 0;
    store->capacity = 0;
}
