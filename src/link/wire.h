// Numbers on the link to the phone: the PC sends multi-byte numbers most significant byte
// first; the phone sends its 32-bit checksums least significant byte first. Every frame of
// the boot, the command set and the sector download goes through these.
#pragma once

#include <cstdint>

// One byte read with the port's time-out, its low 8 bits kept: a time-out reads as 0x9D,
// which the protocol treats as no answer.
uint8_t WireReadByte(int32_t port);

// value as four bytes, most significant first.
void WirePutBigEndian32(uint8_t out[4], uint32_t value);
// Four bytes, least significant first.
uint32_t WireGetLittleEndian32(const uint8_t in[4]);

// Queues value on port, most significant byte first.
void WireWriteBigEndian32(int32_t port, uint32_t value);
// Reads a checksum sent least significant byte first; bytes that did not come within the
// port's time-out read as 0, so a short answer is compared as far as it got.
uint32_t WireReadLittleEndian32(int32_t port);
