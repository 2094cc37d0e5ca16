// Boot protocol: switch the phone on, answer its ROM, load and start the bootstrap, and read
// the flash identifiers the bootstrap reports.
#include "link/dwl1boot.h"

#include "link/dwl12pclib.h"
#include "link/trace_names.h"
#include "link/wire.h"
#include "platform/interrupt.h"
#include "platform/rs232/rs232.h"
#include "platform/timebase.h"

namespace {

constexpr uint32_t BOOT_BAUD_RATE = 38400;
constexpr uint32_t BOOT_TIMEOUT_SECONDS = 5; // every read of the boot phase
constexpr double LONG_WAIT_SLICE_SECONDS = 1.0;

// Frames to the ROM boot loader.
constexpr uint8_t FRAME_SET_ADDRESS[2] = {0x00, 0x03}; // followed by the 32-bit address
constexpr uint8_t FRAME_BLOCK_HEADER = 0x40;           // + high bits of (n - 1)
constexpr uint8_t FRAME_JUMP[2] = {0x60, 0x00};
constexpr uint8_t CS_WAIT_MASK = 0x07;
constexpr uint8_t CS_BUS_FLAG = 0x80; // set for CS0 and CS3

// Chip-select codes per product type, CS0 to CS3.
constexpr uint8_t CS_CODES_TYPE1[4] = {0xC6, 0xCE, 0xD7, 0xD7};
constexpr uint8_t CS_CODES_TYPE2[4] = {0xC6, 0x96, 0xC7, 0xD7};

// Flash makers the bootstrap may report; anything else ends the identification.
constexpr uint8_t MANUFACTURER_WITH_EXTRA = 0x01; // devices 0xE3 / 0xE4 send one byte more
constexpr uint8_t DEVICE_EXTRA_E3 = 0xE3;
constexpr uint8_t DEVICE_EXTRA_E4 = 0xE4;
constexpr uint8_t ACCEPTED_MANUFACTURERS[] = {0x04, 0x07, 0x20, 0x89, 0x98};

// A phone that keeps sending other bytes must not hold the boot for ever.
int64_t BabbleDeadline() {
    return PlatformMonotonicMs() + static_cast<int64_t>(BOOT_BABBLE_DEADLINE_SECONDS) * 1000;
}

DownloadResult Result(int32_t resultClass, int32_t errorCode) {
    return DownloadResult{resultClass, errorCode};
}

} // namespace

DownloadResult dwl1_0boot(DownloadContext* context) {
    return dwl1_BootWaiting(context, BOOT_TIMEOUT_SECONDS);
}

DownloadResult dwl1_BootWaiting(DownloadContext* context, uint32_t announceSeconds) {
    const int32_t port = context->comPort;
    const bool longWait = announceSeconds > BOOT_TIMEOUT_SECONDS;

    int status = dwl12_0UartInit(port, BOOT_BAUD_RATE, PARITY_EVEN, BOOT_TIMEOUT_SECONDS);
    if (status != 1) return Result(RESULT_PC_LIBRARY, status);

    uint8_t block[SPM_BUFFER_SIZE];
    uint32_t blockLength = 0;
    status = dwl12_4LoadSpmFile(&blockLength, block, context->productType);
    if (status != 1) return Result(RESULT_PC_LIBRARY, status);

    // DTR switches the phone on; its ROM announces itself until answered.
    RS232TracePhase(port, PHASE_ROM);
    RS232TraceName(port, "EB announcement");
    ComSetEscape(port, ESCAPE_SETDTR);
    // A long wait gives the operator time to switch the phone off and on first. It waits in
    // slices of a second, so that a stop asked for meanwhile ends it.
    if (longWait) SetComTime(port, LONG_WAIT_SLICE_SECONDS);
    uint8_t ack;
    int64_t deadline = BabbleDeadline();
    const int64_t silenceEnd =
        PlatformMonotonicMs() + PlatformTimeoutMs(static_cast<double>(announceSeconds));
    if (longWait) deadline += static_cast<int64_t>(announceSeconds) * 1000;
    for (;;) {
        ack = WireReadByte(port);
        if (ack == BOOT_ANNOUNCE || PlatformMonotonicMs() >= deadline) break;
        if (ack != BOOT_READ_TIMEOUT) continue;
        if (!longWait || PlatformInterruptRequested() || PlatformMonotonicMs() >= silenceEnd) break;
    }
    if (longWait) SetComTime(port, BOOT_TIMEOUT_SECONDS);
    context->bootAck = ack;
    RS232TraceName(port, "44 answer");
    ComWrtByte(port, BOOT_ANSWER); // answered even without an announcement
    ComSetEscape(port, ESCAPE_CLRDTR);
    if (context->bootAck == BOOT_READ_TIMEOUT && longWait && PlatformInterruptRequested())
        return Result(RESULT_INTERRUPTED, 0);
    if (context->bootAck == BOOT_READ_TIMEOUT) return Result(RESULT_BOOT, BOOT_ERR_NO_ANNOUNCE);

    status = dwl1_1ConfigurationBootstrap(port, context->productType, block, blockLength,
                                          context->csWaitStates);
    if (status != 1) return Result(RESULT_BOOT, status);
    status = dwl1_2BootCoherence(context->bootAck, context->productType);
    if (status != 1) return Result(RESULT_BOOT, status);

    // The bootstrap may send some bytes of its own before it reports running.
    RS232TracePhase(port, PHASE_BOOTSTRAP);
    RS232TraceName(port, "44 bootstrap running");
    uint8_t byte = WireReadByte(port);
    if (byte != BOOT_ANSWER) {
        uint8_t skipped = 0; // 8 bits on purpose: the code carries it modulo 256
        deadline = BabbleDeadline();
        do {
            byte = WireReadByte(port);
            ++skipped;
            if (byte == BOOT_ANSWER) break;
            if (byte == BOOT_READ_TIMEOUT || PlatformMonotonicMs() >= deadline)
                return Result(RESULT_BOOT, BOOT_ERR_NO_RUNNING_BASE + 256 * skipped + byte);
        } while (true);
    }

    RS232TraceName(port, "A0 stack set");
    if (WireReadByte(port) != BOOT_STACK_SET) return Result(RESULT_BOOT, BOOT_ERR_NO_STACK);
    WireReadByte(port); // two bytes of the bootstrap's own, not used
    WireReadByte(port);

    status = dwl1_3GetTypeFlash(context);
    if (status != 1) return Result(RESULT_BOOT, status);
    return Result(RESULT_SUCCESS, 0);
}

int dwl1_1ConfigurationBootstrap(int32_t port, int32_t productType, const uint8_t* block,
                                 uint32_t length, const uint8_t csWaitStates[4]) {
    const uint8_t* codes;
    if (productType == 1)
        codes = CS_CODES_TYPE1;
    else if (productType == 2)
        codes = CS_CODES_TYPE2;
    else
        return BOOT_ERR_BAD_PRODUCT;

    uint8_t frame[8];
    for (int cs = 0; cs < 4; ++cs) {
        uint8_t value = csWaitStates[cs] & CS_WAIT_MASK;
        if (cs == 0 || cs == 3) value |= CS_BUS_FLAG;
        frame[2 * cs] = codes[cs];
        frame[2 * cs + 1] = value;
    }
    RS232TraceName(port, "chip selects");
    ComWrt(port, frame, sizeof frame);

    dwl1_50SetStartAddr(port, 0);
    dwl1_51DownloadBlock(port, block, length);
    dwl1_50SetStartAddr(port, 0);
    dwl1_52JumpToStartAddress(port);
    return 1;
}

int dwl1_2BootCoherence(uint8_t ackByte, int32_t productType) {
    if (ackByte != BOOT_ANNOUNCE) return BOOT_ERR_NOT_PCF5087;
    if (productType != 1 && productType != 2) return BOOT_ERR_WRONG_PRODUCT;
    return 1;
}

int dwl1_3GetTypeFlash(DownloadContext* context) {
    const int32_t port = context->comPort;
    RS232TraceName(port, "C2 flash identification");
    if (WireReadByte(port) != BOOT_FLASH_ID) return BOOT_ERR_NO_FLASH_ID;

    RS232TraceName(port, "flash ids");
    context->manufacturerId = WireReadByte(port);
    if (context->manufacturerId == BOOT_READ_TIMEOUT) return BOOT_ERR_NO_MANUFACTURER;

    if (context->manufacturerId == MANUFACTURER_WITH_EXTRA) {
        context->deviceId = WireReadByte(port);
        if (context->deviceId == DEVICE_EXTRA_E3 || context->deviceId == DEVICE_EXTRA_E4)
            WireReadByte(port); // not used
        return 1;
    }
    for (uint8_t maker : ACCEPTED_MANUFACTURERS) {
        if (context->manufacturerId == maker) {
            context->deviceId = WireReadByte(port); // a time-out leaves 0x9D here
            return 1;
        }
    }
    return BOOT_ERR_UNKNOWN_MANUFACTURER;
}

void dwl1_50SetStartAddr(int32_t port, uint32_t address) {
    RS232TraceName(port, "set start address");
    ComWrt(port, FRAME_SET_ADDRESS, sizeof FRAME_SET_ADDRESS);
    WireWriteBigEndian32(port, address);
}

void dwl1_51DownloadBlock(int32_t port, const uint8_t* block, uint32_t length) {
    if (length == 0 || length > BOOT_MAX_BLOCK) return;
    const uint32_t last = length - 1;
    const uint8_t header[2] = {static_cast<uint8_t>(FRAME_BLOCK_HEADER + (last >> 8)),
                               static_cast<uint8_t>(last & 0xFF)};
    RS232TraceName(port, "bootstrap block");
    ComWrt(port, header, 2);
    ComWrt(port, block, static_cast<int>(length));
}

void dwl1_52JumpToStartAddress(int32_t port) {
    RS232TraceName(port, "jump");
    ComWrt(port, FRAME_JUMP, sizeof FRAME_JUMP);
}
