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

// Overall bound of the boot's read-until loops against a line that never stops sending.
constexpr int BOOT_BABBLE_DEADLINE_SECONDS = 30;

DownloadResult dwl1_0boot(DownloadContext* context);
int dwl1_1ConfigurationBootstrap(int32_t port, int32_t productType, const uint8_t* block,
                                 uint32_t length, const uint8_t csWaitStates[4]);
int dwl1_2BootCoherence(uint8_t ackByte, int32_t productType);
int dwl1_3GetTypeFlash(DownloadContext* context);
void dwl1_50SetStartAddr(int32_t port, uint32_t address);
void dwl1_51DownloadBlock(int32_t port, const uint8_t* block, uint32_t length);
void dwl1_52JumpToStartAddress(int32_t port);
