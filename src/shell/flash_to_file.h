// Reading a phone's flash into a file as an operation of its own: the window's service menu
// and the command line's read command.
#pragma once

#include <cstdint>

#include "engine/flash_read.h"
#include "records/context.h"

// The part of the flash to read; what is not given runs from offset 0 / to the chip's end.
struct FlashRange {
    bool hasOffset = false;
    uint32_t offset = 0;
    bool hasLength = false;
    uint32_t length = 0;
};

// With the window locked: boots the phone of sg_DownloadContext behind the switch-on prompt,
// raises the link (its chosen rate, or the fastest that works), reads the range into path
// (written whole or not at all), switches the phone off and closes the port. Shows the result:
// the flash read window with "Read N bytes to PATH (sha256 HEX)", or the failure's window.
// A range beyond the chip is class 2 FLASH_ERR_NOT_ENOUGH_SECTORS, nothing read. *summary (may
// be nullptr) gets what was read on success.
DownloadResult dwl51_ReadFlashToFile(const char* path, const FlashRange& range,
                                     FlashFileSummary* summary = nullptr);

// Service > Read flash to file... of the window program: asks for the file to write (proposing
// flash.bin in the package's directory, or the current one) and reads the whole flash into it.
// A cancelled selector does nothing, and so does a pick while an operation holds the window.
void ReadFlashMenuPicked(int menuBar, int menuItem, void* callbackData, int panel);
