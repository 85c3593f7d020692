// Giving a buffer's pages back to the system before it is freed.
#ifndef SOLOSETUP_PACKAGER_PAGES_H
#define SOLOSETUP_PACKAGER_PAGES_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Gives back the whole pages that lie within [bytes, bytes + size), which
// then read as zeros; the rest of the range is left as it is. A large
// buffer freed after this only has its mapping removed: threads can give
// their pages back side by side, while the removals wait for each other on
// the address space (14 threads freeing 105 MB took 12-14 ms; giving the
// pages back first, 5-7 ms).
void givePagesBack(void* bytes, size_t size);

template <typename T>
void givePagesBack(std::vector<T>& buffer) {
    givePagesBack(buffer.data(), buffer.capacity() * sizeof(T));
}

#endif
