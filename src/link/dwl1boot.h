// Boot protocol: from the phone's ROM boot loader to a running bootstrap, and the flash
// identifiers it reports.
#pragma once

#include <cstdint>

#include "records/context.h"

// Boot-loader and bootstrap bytes.
constexpr uint8_t BOOT_ANNOUNCE = 0xEB;     // ROM announcement of a PCF5087
constexpr uint8_t BOOT_ANSWER = 0x44;       // PC's reply; also "bootstrap running"
constexpr uint8_t BOOT_STACK_SET = 0xA0;    // bootstrap has set its stack pointer
constexpr uint8_t BOOT_FLASH_ID = 0xC2;     // flash identification follows
constexpr uint8_t BOOT_READ_TIMEOUT = 0x9D; // low byte of a timed-out read
constexpr uint32_t BOOT_MAX_BLOCK = 8191;

// Codes of class 6 (boot). Some are never returned but have their message.
enum : int32_t {
    BOOT_ERR_SPM_MISSING = 2,           // never returned (the PC library's code 3 is used)
    BOOT_ERR_SPM_TOO_LONG = 3,          // never returned (the PC library's code 4 is used)
    BOOT_ERR_NO_ANNOUNCE = 4,           // the phone never answered: the switch-on time-out window
    BOOT_ERR_WRONG_PRODUCT = 7,         // a PCF5087 answered, the product type is not 1 or 2
    BOOT_ERR_NOT_PCF5087 = 8,           // the ROM's answer is not a PCF5087's
    BOOT_ERR_BAD_PRODUCT = 9,           // no chip-select set-up for the product type
    BOOT_ERR_BAD_ACK = 10,              // never returned
    BOOT_ERR_NO_STACK = 11,             // the bootstrap did not report its stack pointer
    BOOT_ERR_NO_FLASH_ID = 12,          // no flash identification marker
    BOOT_ERR_NO_MANUFACTURER = 13,      // the manufacturer identifier timed out
    BOOT_ERR_UNKNOWN_DEVICE = 14,       // never returned
    BOOT_ERR_UNKNOWN_MANUFACTURER = 15, // a flash maker the bootstrap does not know
};
// No "bootstrap running" byte: this base + 256 x skipped reads (modulo 256) + the last byte.
constexpr int32_t BOOT_ERR_NO_RUNNING_BASE = 0xA0000;

// Overall bound of the boot's read-until loops against a line that never stops sending.
constexpr int BOOT_BABBLE_DEADLINE_SECONDS = 30;

DownloadResult dwl1_0boot(DownloadContext* context);
// The same boot, waiting up to announceSeconds (instead of the port's 5 s) for the ROM's
// announcement: after the operator was asked to switch the phone off and on again.
DownloadResult dwl1_BootWaiting(DownloadContext* context, uint32_t announceSeconds);
int dwl1_1ConfigurationBootstrap(int32_t port, int32_t productType, const uint8_t* block,
                                 uint32_t length, const uint8_t csWaitStates[4]);
int dwl1_2BootCoherence(uint8_t ackByte, int32_t productType);
int dwl1_3GetTypeFlash(DownloadContext* context);
void dwl1_50SetStartAddr(int32_t port, uint32_t address);
void dwl1_51DownloadBlock(int32_t port, const uint8_t* block, uint32_t length);
void dwl1_52JumpToStartAddress(int32_t port);
