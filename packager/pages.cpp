#include "packager/pages.h"

#include <sys/mman.h>
#include <unistd.h>

void givePagesBack(void* bytes, size_t size) {
#ifdef MADV_DONTNEED
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(bytes) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + size) & ~(page - 1);
    // Only whole pages of the buffer: the allocator keeps its records just
    // outside it. A refusal leaves the pages to be freed as before.
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
#else
    (void)bytes;
    (void)size;
#endif
}
