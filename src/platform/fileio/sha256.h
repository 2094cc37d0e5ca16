// SHA-256 (FIPS 180-4) over data given in pieces, for the digests printed with flash reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
    uint32_t state[8];
    uint64_t totalBytes;
    uint8_t pending[64]; // bytes of an unfinished block
    size_t pendingCount;
};

void Sha256Init(Sha256* sha);
void Sha256Update(Sha256* sha, const void* data, size_t count);
// Finishes the digest into out (32 bytes); the state must be initialised again before reuse.
void Sha256Final(Sha256* sha, uint8_t out[32]);
// The digest as 64 lower-case hexadecimal digits and a terminating NUL.
void Sha256Hex(const uint8_t digest[32], char out[65]);
// The digest of count bytes at data, as 64 lower-case hexadecimal digits.
std::string Sha256HexOf(const void* data, size_t count);
