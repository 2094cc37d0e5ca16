// PC library: serial port set-up and the speed tables, bootstrap file and byte order; its
// file functions (file length, directory of a path) are in platform/fileio/pclib_files.h.
#pragma once

#include <cstdint>

#include "platform/fileio/pclib_files.h" // the library's file functions

constexpr int SPEED_INDEX_COUNT = 9;        // indexes with a PC rate
constexpr int SPEED_PARAMETER_ENTRIES = 13; // entries of a_SpeedParameters
constexpr int SPM_BUFFER_SIZE = 8192;
constexpr uint32_t SPM_MAX_LENGTH = 8191;

// PC baud rate for each speed index (constant, so that the window's menu labels are made from it).
inline constexpr uint32_t a_PCSpeedValue[SPEED_INDEX_COUNT] = {
    38400, 115200, 162500, 203125, 220338, 240740, 260000, 270833, 302325,
};
// Three bytes per entry, sent unchanged in the speed-change command.
extern const uint8_t a_SpeedParameters[SPEED_PARAMETER_ENTRIES * 3];

// Opens (or re-opens) COM<port> at baudRate/parity, 8N1-style framing, queues of 65536,
// no flow control, flushed, DTR low, time-out set. 1, or the open result with bit 31 set.
int dwl12_0UartInit(int32_t port, uint32_t baudRate, int32_t parity, uint32_t timeoutSeconds);
// Lowers DTR and closes the port.
void dwl12_1UartStop(uint8_t port);

// How far the rate a driver sets may be from the one asked for: a UART copes with about 2 %.
constexpr double ADAPTER_RATE_TOLERANCE = 0.02;
// Whether the adapter behind the open port runs at baudRate, asked of its driver without a
// byte sent (the line must be quiet): 1, or RS232_ERR_RATE_REFUSED when the driver refuses the
// rate or sets one more than ADAPTER_RATE_TOLERANCE away. *actual (may be nullptr): the rate
// the driver set, 0 when it refused. A driver that cannot tell passes.
int dwl12_CheckAdapterRate(int32_t port, uint32_t baudRate, uint32_t* actual);

// Loads "dwl87.spm" (product types 1 and 2) into buffer (SPM_BUFFER_SIZE bytes).
// 1, 3 (not found / bad product type) or 4 (more than 8191 bytes).
int dwl12_4LoadSpmFile(uint32_t* length, uint8_t* buffer, int32_t productType);

// Reverses the byteCount low bytes of value into *result. 1, or 5 for a bad byteCount.
int dwl12_5ConversionLittleBig(uint32_t value, uint32_t* result, int32_t byteCount);
