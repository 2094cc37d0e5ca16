// What the simulated flash holds before the PC writes it: known pseudo-random contents that a
// test or a script can recompute byte by byte.
#include "phonesim/phonesim.h"

namespace phonesim {

// The seed plus the offset times the golden ratio, through the 32-bit finaliser of MurmurHash3;
// the low byte of the result. Neighbouring offsets and seeds give unrelated bytes.
uint8_t prefillByte(uint32_t seed, uint32_t offset) {
    uint32_t x = seed + offset * 0x9E3779B9u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return static_cast<uint8_t>(x);
}

std::vector<uint8_t> prefillFlash(uint32_t seed, size_t size) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = prefillByte(seed, static_cast<uint32_t>(i));
    return out;
}

} // namespace phonesim
