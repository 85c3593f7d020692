// libFuzzer target for the uninstaller's log reader. The first input byte
// seeds which removal steps report failure; the rest is the log, in a block
// of exactly its size so that the sanitizers see any read past its end.
// Every step names only texts that lie whole inside the log or in the
// reader's own buffer, no file path longer than the ANSI interfaces take
// (259 characters), and the steps always end, within a count the log's size
// bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "uninstaller/log_reader.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// A text the step may name: whole inside [begin, end), or in the cursor's
// buffer, or one of the reader's own constants (which are short).
void checkText(const char* text, const uint8_t* begin, const uint8_t* end, const RemovalCursor& c, bool path = true) {
    if (!text) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    size_t length;
    if (p >= begin && p < end) {
        const void* zero = std::memchr(p, 0, size_t(end - p));
        check(zero != nullptr);
        length = size_t(static_cast<const uint8_t*>(zero) - p);
    } else if (text >= c.text && text < c.text + sizeof c.text) {
        const void* zero = std::memchr(text, 0, size_t(c.text + sizeof c.text - text));
        check(zero != nullptr);
        length = size_t(static_cast<const char*>(zero) - text);
    } else {
        length = std::strlen(text);
        check(length < 32);
    }
    if (path) check(length < RemovalPathSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint32_t failures = data[0] * 0x01010101u;
    size_t logSize = size - 1;
    std::unique_ptr<uint8_t[]> log(new uint8_t[logSize ? logSize : 1]);
    if (logSize) std::memcpy(log.get(), data + 1, logSize);
    const uint8_t* begin = log.get();
    const uint8_t* end = begin + logSize;

    RemovalCursor cursor;
    LogHeadStatus head = startRemovals(cursor, begin, uint32_t(logSize));
    check(head == LogReadable || head == LogMissing || head == LogNameTooLong);
    if (head != LogReadable) return 0;
    checkText(cursor.productName, begin, end, cursor);
    checkText(cursor.installFolder, begin, end, cursor, false);

    // Each log byte yields at most a few steps (a file, its partner, its
    // folders), and the fixed steps add a handful.
    const size_t bound = 4 * logSize + 16;
    Removal removal;
    size_t steps = 0;
    bool succeeded = true;
    while (nextRemoval(cursor, succeeded, removal)) {
        check(++steps <= bound);
        check(removal.kind > RemovalsDone && removal.kind <= DeleteUninstallKey);
        // Registry keys and value names are no file paths: the registry
        // takes them longer.
        bool registry = removal.kind == RemoveRegistryEntry;
        checkText(removal.path, begin, end, cursor, !registry);
        checkText(removal.valueName, begin, end, cursor, false);
        succeeded = (failures >> (steps % 32) & 1) == 0;
    }
    check(removal.kind == RemovalsDone);
    // Once done, it stays done.
    check(!nextRemoval(cursor, true, removal));
    return 0;
}
