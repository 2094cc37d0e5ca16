/*
 * Puts 32-bit values into the link's two byte orders and reads single bytes, going through the
 * rs232 layer's ComWrt, ComRd and ComRdByte.
 */
#include "link/wire.h"

#include "platform/rs232/rs232.h"

uint8_t WireReadByte(int32_t port) {
    return static_cast<uint8_t>(ComRdByte(port) & 0xFF);
}

void WirePutBigEndian32(uint8_t out[4], uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

uint32_t WireGetLittleEndian32(const uint8_t in[4]) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

void WireWriteBigEndian32(int32_t port, uint32_t value) {
    uint8_t bytes[4];
    WirePutBigEndian32(bytes, value);
    ComWrt(port, bytes, 4);
}

uint32_t WireReadLittleEndian32(int32_t port) {
    // Zero-filled, so any byte ComRd does not fill reads as 0.
    uint8_t raw[4] = {0, 0, 0, 0};
    ComRd(port, raw, 4);
    return WireGetLittleEndian32(raw);
}
