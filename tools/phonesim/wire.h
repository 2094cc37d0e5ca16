// The bytes the simulated phone sends and expects, as the ROM and our bootstrap know them
// (docs/protocol.md has the frames). The phone's own copy: it shares nothing with the PC's code,
// so a mistake on one side cannot hide the same mistake on the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace phonesim::wire {

// ROM boot loader.
constexpr uint8_t kAnnounce = 0xEB;        // ROM: "I am here", repeated until the boot answer
constexpr uint8_t kBootAnswer = 0x44;      // PC: answer to the announcement
constexpr uint8_t kFrameAddress = 0x00;    // PC: set-address frame, 00 03 + 4 address bytes
constexpr uint8_t kAddressTag = 0x03;      // second byte of a set-address frame
constexpr uint8_t kFrameJump = 0x60;       // PC: jump frame, 60 00
constexpr uint8_t kJumpTag = 0x00;         // second byte of the jump frame
constexpr uint8_t kFrameBlockFirst = 0x40; // PC: block frame, 40 + high bits of (length - 1) ...
constexpr uint8_t kFrameBlockLast = 0x5F;  // ... up to 5F, then the low byte and the data
constexpr uint8_t kFrameChipSelect = 0x80; // PC: from here up, a chip-select code + its value
constexpr uint8_t kCsReservedBits = 0x78;  // chip-select value bits that must stay clear
constexpr uint8_t kCsHighBit = 0x80;       // chip-select value bit set for CS0 and CS3 only
constexpr size_t kAddressFrameRest = 5;    // bytes after 00 of a set-address frame
constexpr size_t kShortFrameRest = 1;      // bytes after the first of a jump or chip-select frame

// Chip-select codes CS0..CS3, by product type (1, 2).
constexpr uint8_t kCsCodes[2][4] = {{0xC6, 0xCE, 0xD7, 0xD7}, {0xC6, 0x96, 0xC7, 0xD7}};

// Bootstrap start-up, sent once it runs.
constexpr uint8_t kRunning = 0x44;                   // bootstrap running
constexpr uint8_t kStackSet = 0xA0;                  // stack pointer set
constexpr uint8_t kSpare[2] = {0x87, 0x01};          // our bootstrap's family and revision
constexpr uint8_t kFlashIdFollows = 0xC2;            // manufacturer and device ids follow
constexpr uint8_t kExtraIdMaker = 0x01;              // this maker's devices ...
constexpr uint8_t kExtraIdDevices[2] = {0xE3, 0xE4}; // ... E3 and E4 send one more id byte

// Command opcodes (PC to phone).
constexpr uint8_t kCmdSpeed = 0xE0;       // change speed: 3 parameters + their 16-bit sum
constexpr uint8_t kCmdEraseAll = 0xE2;    // erase the whole flash
constexpr uint8_t kCmdEraseSector = 0xE3; // erase the sector at P1 (4 bytes)
constexpr uint8_t kCmdEraseRange = 0xE4;  // erase P1 .. P1+P2-1; P3 (1 byte) is a bank
constexpr uint8_t kCmdRead = 0xE6;        // read memory: length (4), address (4)
constexpr uint8_t kCmdSwitchOff = 0xE8;   // switch the phone off
constexpr uint8_t kCmdSpeedCheck = 0xE9;  // speed check, at the new rate
constexpr uint8_t kCmdSector = 0xEA;      // sector download: size, address, count (4 each)
constexpr uint8_t kCmdGpio = 0xEB;        // GPIO set-up
constexpr uint8_t kCmdPmu = 0xEF;         // PMU set-up

// Parameter bytes the PC sends after the first answer.
constexpr size_t kSpeedParams = 5;       // E0: 3 parameters + 16-bit sum, high byte first
constexpr size_t kEraseSectorParams = 4; // E3: P1
constexpr size_t kEraseRangeParams = 9;  // E4: P3, P2, P1
constexpr size_t kReadParams = 8;        // E6: length, address
constexpr size_t kSectorHeader = 12;     // EA: size, address, count

// Answers (phone to PC).
constexpr uint8_t kAck = 0xC0;           // command accepted
constexpr uint8_t kRefused = 0xC1;       // command refused: the PC sends no parameters
constexpr uint8_t kSpeedParamsIn = 0xC3; // E0: parameters received
constexpr uint8_t kSpeedSumOk = 0x00;    // E0: parameter sum right, the new rate follows
constexpr uint8_t kSpeedSumBad = 0x01;   // E0: parameter sum wrong, the rate stays
constexpr uint8_t kSpeedCheckOk = 0xCA;  // E9: the new rate works
constexpr uint8_t kPmuDone = 0xCF;       // EF: PMU set
constexpr uint8_t kPmuExtra = 0x00;      // EF: its third byte, ignored by the PC
constexpr uint8_t kGpioDone = 0xC9;      // EB: GPIO set
constexpr uint8_t kEraseMarker = 0xC5;   // an erase result follows
constexpr uint8_t kEraseDone = 0xF6;     // erase status: done (F3, F4, F5: failed)
constexpr uint8_t kEraseOutside = 0xF3;  // erase status: address outside the flash
constexpr uint8_t kReadParamsIn = 0xC7;  // E6: parameters received, the bytes follow
constexpr uint8_t kSectorReady = 0xCB;   // EA: header accepted, send the data
constexpr uint8_t kSectorDone = 0xCC;    // EA: programmed, the 4-byte sum follows (LSB first)
constexpr uint8_t kSectorFailed = 0xCD;  // EA: programming failed, a code follows
constexpr uint8_t kSectorOutside = 0xE1; // our 0xCD code: sector outside the flash

// Flash and line.
constexpr uint32_t kFlashBase = 0x200000; // phone address of the flash's first byte
constexpr uint8_t kErased = 0xFF;         // an erased NOR byte; also what a read outside gives
constexpr uint8_t kNoise = 0x55;          // filler a noise fault sends
constexpr double kUartClockHz = 13e6;     // the phone's UART clock, for the speed parameters

// The speed-change parameters we know, with the PC rate that belongs to each (0: none).
struct SpeedEntry {
    uint8_t p[3];
    uint32_t pcRate;
};
// clang-format off
constexpr SpeedEntry kSpeeds[] = {
    // parameters         PC rate
    {{0x00, 0xFF, 0xEB},  38400},
    {{0x00, 0xFF, 0xF9}, 115200},
    {{0x00, 0xFF, 0xFB}, 162500},
    {{0x00, 0xFF, 0xFC}, 203125},
    {{0xB0, 0xFF, 0xFD}, 220338},
    {{0x60, 0xFF, 0xFD}, 240740},
    {{0x20, 0xFF, 0xFD}, 260000},
    {{0x00, 0xFF, 0xFD}, 270833},
    {{0xB0, 0xFF, 0xFE}, 302325},
    {{0xA0, 0xFF, 0xFE},      0},
    {{0x90, 0xFF, 0xFE},      0},
    {{0x80, 0xFF, 0xFE},      0},
    {{0x70, 0xFF, 0xFE},      0},
};
// clang-format on

} // namespace phonesim::wire
