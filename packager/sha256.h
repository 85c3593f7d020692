// SHA-256 (FIPS 180-4), for the checksum `solosetup --version` shows of the
// setup stub: the figure a vendor compares with `sha256sum`.
#ifndef SOLOSETUP_PACKAGER_SHA256_H
#define SOLOSETUP_PACKAGER_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void add(const uint8_t* data, size_t size);
    // The digest as 64 lower-case hexadecimal digits; ends the hashing.
    std::string hex();

private:
    void block(const uint8_t* p);
    uint32_t state_[8];
    uint8_t pending_[64];
    size_t pendingSize_ = 0;
    uint64_t total_ = 0;
};

#endif
