// What the simulated flash holds before the PC writes it (known pseudo-random contents that a
// test or a script can recompute byte by byte), and the weak bytes that programming gets wrong.
#include "phonesim/numbers.h"
#include "phonesim/phonesim.h"

#include <cstdio>
#include <set>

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

namespace {

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

} // namespace

bool parseWeakByte(const std::string& text, WeakByte& out, std::string* error) {
    std::vector<std::string> parts;
    for (size_t pos = 0;;) {
        size_t colon = text.find(':', pos);
        parts.push_back(text.substr(pos, colon == std::string::npos ? colon : colon - pos));
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3)
        return fail(error, "expected OFFSET:VALUE[:N]: " + text);
    WeakByte w;
    uint32_t value = 0;
    if (!parseU32(parts[0], w.offset)) return fail(error, "bad offset: " + parts[0]);
    if (!parseU32(parts[1], value) || value > 0xFF)
        return fail(error, "bad value: " + parts[1] + " (a byte)");
    w.value = static_cast<uint8_t>(value);
    if (parts.size() == 3 && (!parseU32(parts[2], w.count) || w.count == 0))
        return fail(error, "bad count: " + parts[2] + " (1 or more programmings)");
    out = w;
    return true;
}

bool checkWeakBytes(const std::vector<WeakByte>& weak, const std::vector<uint32_t>& sectorSizes,
                    std::string* error) {
    uint64_t size = 0;
    for (uint32_t s : sectorSizes)
        size += s;
    std::set<uint32_t> seen;
    for (const WeakByte& w : weak) {
        if (w.offset >= size)
            return fail(error, "weak byte at " + hex(w.offset) + " is outside the flash (" +
                                   std::to_string(size) + " bytes)");
        if (!seen.insert(w.offset).second) return fail(error, "two weak bytes at " + hex(w.offset));
    }
    return true;
}

} // namespace phonesim
