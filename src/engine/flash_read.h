// Reading the flash of a booted phone whose link is raised: a range in blocks, each checked
// by the read command's checksum and read again when it fails; into a file (a read or a backup)
// or against the image just written (the verify after a download).
#pragma once

#include <cstdint>
#include <functional>

#include "records/context.h"

// Bytes a read command asks for. Each command costs 15 bytes of framing and two turnarounds;
// at 32 KiB that is under 0.1 % of the block's time on the line, and a failed block costs at
// most 1.1 s to read again at 302325 baud. Memory holds one block.
constexpr uint32_t FLASH_READ_BLOCK_SIZE = 32768;
// A block is read at most this many times (the first read and three more).
constexpr int FLASH_READ_ATTEMPTS = 4;
// How many times the verify writes a sector that differs again before it gives up.
constexpr int VERIFY_REWRITES = 2;

// Receives the blocks of a read in order; false stops the read (the sink keeps its reason).
using FlashReadSink = std::function<bool(const uint8_t* data, uint32_t count)>;

// How far an operation made of several reads has come, for the percentage shown.
struct FlashReadProgress {
    uint64_t done = 0;  // bytes of the operation already read
    uint64_t total = 0; // bytes the whole operation reads
};

// Reads length bytes of the flash from offset (from FLASH_BASE_ADDRESS) over context.comPort at
// the rate of context.speedIndex. A block whose read fails (17, 18, 19) is read again, after the
// input has been discarded until the line was quiet for the block's time on the wire, up to
// FLASH_READ_ATTEMPTS times; then class 8 with the last code. A sink that refuses a block ends
// the read with class 5, OUTPUT_FILE_ERR. Success: class 0.
DownloadResult dwl3_ReadFlash(const DownloadContext& context, uint32_t offset, uint32_t length,
                              const FlashReadSink& sink, FlashReadProgress* progress);

// What a read into a file produced.
struct FlashFileSummary {
    uint32_t offset = 0; // where the read began, from the flash's start
    uint32_t bytes = 0;
    char sha256[65] = {}; // lower-case hex digest of the bytes written
};

// Reads length bytes from offset into path, written under a temporary name and renamed to path
// only when every byte was read and checked (a failure leaves no file of that name and an
// existing one as it was). The range is checked against the chip first: a chip not described is
// class 2 with the query's code, a range beyond its end class 2 FLASH_ERR_NOT_ENOUGH_SECTORS, and
// nothing is read. A file that cannot be written is class 5 OUTPUT_FILE_ERR with a message
// line saying why.
DownloadResult dwl3_ReadFlashToFile(const DownloadContext& context, uint32_t offset,
                                    uint32_t length, const char* path, FlashFileSummary* summary);

// Reads back every sector the download of context's image wrote and compares it with the
// image. A sector that differs is written again (the sector download, its retries included)
// and read again, up to VERIFY_REWRITES times; if it still differs the result is class
// RESULT_VERIFY with the first differing offset as the code. A failed read or rewrite is its
// own result. Success adds the line "Verify: the flash holds the software file".
DownloadResult dwl3_VerifyDownload(const DownloadContext& context);

// The verify failure's text for offset: "Verify error: the flash differs from the software
// file at offset 0x%06X".
void dwl3_FormatVerifyError(uint32_t offset, char* buffer, int size);
