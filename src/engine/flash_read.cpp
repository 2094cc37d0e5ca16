/*
 * Reads a booted phone's flash in blocks of at most FLASH_READ_BLOCK_SIZE with the read command. A
 * failed block is retried after the line is drained, and each good block is handed in order to a
 * sink. For a file, the sink hashes each block and writes it to an output file that is committed
 * only after every block succeeded. For the verify, the sink compares each block with the software
 * image sector by sector, and a differing sector is written again and reread. A FlashReadProgress
 * shared across reads turns several reads into one percentage on the download display.
 */
#include "engine/flash_read.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "flash/dwl10fla.h"
#include "link/download_display.h"
#include "link/dwl11command.h"
#include "link/dwl12pclib.h"
#include "platform/fileio/output_file.h"
#include "platform/fileio/sha256.h"
#include "platform/interrupt.h"
#include "platform/rs232/rs232.h"
#include "platform/timebase.h"
#include "platform/ui/ui.h"

namespace {

constexpr uint32_t READ_FRAMING_BYTES = 15; // E6, C0, length, address, C7, checksum
constexpr uint32_t BITS_PER_BYTE = 10;      // the working rate runs without parity
constexpr int64_t QUIET_MARGIN_MS = 50;     // on top of a block's wire time
// Largest single read while draining; the stack buffer in DiscardUntilQuiet has this size.
constexpr uint32_t DISCARD_PIECE = 4096;
constexpr int LINE_SIZE = 100; // a line of the message list

// A block's time on the line at the working rate, framing included, in milliseconds.
int64_t BlockWireMs(const DownloadContext& context, uint32_t count) {
    // An out-of-range speedIndex falls back to index 1, so the speed table is never read outside
    // its bounds.
    const int index =
        context.speedIndex >= 0 && context.speedIndex < SPEED_INDEX_COUNT ? context.speedIndex : 1;
    const uint64_t bits = (uint64_t{count} + READ_FRAMING_BYTES) * BITS_PER_BYTE;
    // Example: 32768 bytes give (32768 + 15) * 10 = 327830 bits, which at 302325 baud is 1084 ms
    // after truncation. The + 1 rounds that up to 1085 and keeps the result above zero.
    return static_cast<int64_t>(bits * 1000 / a_PCSpeedValue[index]) + 1;
}

// After a failed read the phone may still be sending the block: throws input away until the
// line has been quiet for quietMs. A line that keeps talking is given up on after a few
// times that long (the next read then fails on its own).
void DiscardUntilQuiet(int32_t port, int64_t quietMs) {
    uint8_t sink[DISCARD_PIECE];
    const int64_t start = PlatformMonotonicMs();
    // Hard limit regardless of traffic. Example: quietMs 1085 gives up 4 * 1085 + 1000 = 5340 ms
    // after the start.
    const int64_t giveUp = start + 4 * quietMs + 1000;
    int64_t lastByte = start;
    for (;;) {
        const int64_t now = PlatformMonotonicMs();
        // Silence is measured from the last byte read plus QUIET_MARGIN_MS; for 1085 ms the line
        // must stay silent for 1135 ms.
        if (now - lastByte >= quietMs + QUIET_MARGIN_MS || now >= giveUp) break;
        const int queued = GetInQLen(port);
        if (queued > 0) {
            ComRd(port, sink, queued < static_cast<int>(DISCARD_PIECE) ? queued : DISCARD_PIECE);
            // The clock restarts after every read, so any byte that arrives extends the wait.
            lastByte = PlatformMonotonicMs();
            continue;
        }
        // With nothing queued, the UI gets to run instead of the loop spinning.
        ProcessSystemEvents();
    }
    // Also drops whatever arrived after the last check, including input still flowing when the
    // give-up limit ended the loop.
    FlushInQ(port);
}

void ShowProgress(const FlashReadProgress& progress) {
    // Without a total there is nothing to show, and the division below would be by zero.
    if (progress.total == 0) return;
    // Example: 49152 of 131072 bytes gives 4915200 / 131072 = 37 percent; the value shown is
    // capped at 100.
    const auto percent = static_cast<uint32_t>(100 * progress.done / progress.total);
    CurrentDownloadDisplay().showProgress(percent > 100 ? 100 : percent);
}

} // namespace

DownloadResult dwl3_ReadFlash(const DownloadContext& context, uint32_t offset, uint32_t length,
                              const FlashReadSink& sink, FlashReadProgress* progress) {
    // Without a caller's progress, the read counts against its own length, starting from 0.
    FlashReadProgress own{0, length};
    FlashReadProgress* shown = progress != nullptr ? progress : &own;
    // Holds a single block; a length of 0 allocates nothing, skips the loop and returns success.
    std::vector<uint8_t> block(length < FLASH_READ_BLOCK_SIZE ? length : FLASH_READ_BLOCK_SIZE);
    for (uint32_t done = 0; done < length;) {
        // Example: a length of 80000 is read as 32768, 32768 and 14464 bytes.
        const uint32_t count =
            length - done < FLASH_READ_BLOCK_SIZE ? length - done : FLASH_READ_BLOCK_SIZE;
        const uint32_t address = FLASH_BASE_ADDRESS + offset + done;
        int status = 0;
        for (int attempt = 1; attempt <= FLASH_READ_ATTEMPTS; ++attempt) {
            // Checked before every attempt, so a stop takes effect between blocks or retries and
            // no partial block ever reaches the sink.
            if (PlatformInterruptRequested()) return {RESULT_INTERRUPTED, 0};
            status = dwl11_6ReadCommand(address, count, block.data(), context.comPort);
            if (status == 1) break;
            if (attempt < FLASH_READ_ATTEMPTS)
                DiscardUntilQuiet(context.comPort, BlockWireMs(context, count));
        }
        if (status != 1) return {RESULT_COMMAND, status};
        // Whatever the sink's reason, a refusal is reported as RESULT_PC_LIBRARY with
        // OUTPUT_FILE_ERR.
        if (!sink(block.data(), count)) return {RESULT_PC_LIBRARY, OUTPUT_FILE_ERR};
        done += count;
        // The shared progress advances with this read, so a caller making several reads shows one
        // continuous percentage.
        shown->done += count;
        ShowProgress(*shown);
    }
    return {RESULT_SUCCESS, 0};
}

DownloadResult dwl3_ReadFlashToFile(const DownloadContext& context, uint32_t offset,
                                    uint32_t length, const char* path, FlashFileSummary* summary) {
    const DownloadDisplay& display = CurrentDownloadDisplay();
    uint32_t flashSize = 0;
    int status = dwl10_5GetFlashSize(context.manufacturerId, context.deviceId, &flashSize);
    if (status != FLASH_OK) return {RESULT_FLASH_DESCRIPTION, status};
    // offset is checked first so that flashSize - offset cannot wrap, and the subtraction avoids
    // overflowing offset + length. Example: flashSize 0x200000 and offset 0x1F0000 leave 0x10000,
    // so a length of 0x20000 is refused.
    if (offset > flashSize || length > flashSize - offset)
        return {RESULT_FLASH_DESCRIPTION, FLASH_ERR_NOT_ENOUGH_SECTORS};

    OutputFile file;
    if (!OutputFileOpen(&file, path)) {
        display.addMessageLine(file.error.c_str());
        return {RESULT_PC_LIBRARY, OUTPUT_FILE_ERR};
    }
    Sha256 sha;
    Sha256Init(&sha);
    DownloadResult result = dwl3_ReadFlash(
        context, offset, length,
        [&](const uint8_t* data, uint32_t count) {
            // Each block is hashed before it is written, and a failed write makes the sink refuse
            // it, which stops the read.
            Sha256Update(&sha, data, count);
            return OutputFileWrite(&file, data, count);
        },
        nullptr);
    // The file is committed only when the whole range was read; a failed commit counts as a file
    // error.
    if (result.resultClass == RESULT_SUCCESS && !OutputFileCommit(&file))
        result = {RESULT_PC_LIBRARY, OUTPUT_FILE_ERR};
    if (result.resultClass != RESULT_SUCCESS) {
        // A read failure leaves file.error empty, so only file problems add a line; the partial
        // file is discarded in every failure case.
        if (!file.error.empty()) display.addMessageLine(file.error.c_str());
        OutputFileDiscard(&file);
        return result;
    }
    // The digest is finished only when a summary is wanted.
    if (summary != nullptr) {
        uint8_t digest[32];
        Sha256Final(&sha, digest);
        summary->offset = offset;
        summary->bytes = length;
        Sha256Hex(digest, summary->sha256);
    }
    return result;
}

void dwl3_FormatVerifyError(uint32_t offset, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    std::snprintf(buffer, static_cast<size_t>(size),
                  "Verify error: the flash differs from the software file at offset 0x%06X",
                  offset);
}

namespace {

// Reads [offset, offset + count) back and compares it with the image: true with *first at the
// first differing offset when they differ, false when they match. *result: the read's.
bool SectorDiffers(const DownloadContext& context, uint32_t offset, uint32_t count,
                   FlashReadProgress* progress, uint32_t* first, DownloadResult* result) {
    bool differs = false;
    // Image offset of the next block the sink receives.
    uint32_t at = offset;
    *result = dwl3_ReadFlash(
        context, offset, count,
        [&](const uint8_t* data, uint32_t n) {
            const uint8_t* expected = context.softwareImage + at;
            // Only the first difference is recorded; memcmp has already found one within n bytes,
            // so the scan always stops inside the block.
            if (!differs && std::memcmp(data, expected, n) != 0) {
                uint32_t i = 0;
                while (data[i] == expected[i])
                    ++i;
                *first = at + i;
                differs = true;
            }
            at += n;
            // A difference never stops the read, so progress still reaches the sector's end.
            return true;
        },
        progress);
    return differs;
}

} // namespace

DownloadResult dwl3_VerifyDownload(const DownloadContext& context) {
    const DownloadDisplay& display = CurrentDownloadDisplay();
    SectorList list{};
    // Sectors covering bytes 0 up to softwareLength of the identified chip.
    int status = dwl10_3GetSectorList(context.manufacturerId, context.deviceId, 0,
                                      context.softwareLength, &list);
    if (status != FLASH_OK) return {RESULT_FLASH_DESCRIPTION, status};
    display.addMessageLine("Verify: read the flash back");
    display.showProgress(0);

    FlashReadProgress progress{0, context.softwareLength};
    uint32_t offset = 0;
    for (int entry = 0; entry < list.count && offset < context.softwareLength; ++entry) {
        uint32_t sectorSize = 0;
        status = dwl10_0GetSectorSize(context.manufacturerId, context.deviceId,
                                      list.sectorNumbers[entry], &sectorSize);
        if (status != FLASH_OK) return {RESULT_FLASH_DESCRIPTION, status};
        // The last sector is read only as far as the image goes. Example: a 0x18000-byte image
        // over 64 KiB sectors is read as 0x10000 and then 0x8000.
        const uint32_t count = sectorSize < context.softwareLength - offset
                                   ? sectorSize
                                   : context.softwareLength - offset;
        // Each reread starts from the same progress value, so rewrites do not count the sector
        // twice.
        const uint64_t progressBefore = progress.done;
        DownloadResult result{RESULT_SUCCESS, 0};
        uint32_t first = 0;
        // A sector is read at most VERIFY_REWRITES + 1 times: read, rewrite, read, rewrite, read,
        // and then a failure.
        for (int rewrites = 0;; ++rewrites) {
            progress.done = progressBefore;
            const bool differs = SectorDiffers(context, offset, count, &progress, &first, &result);
            if (result.resultClass != RESULT_SUCCESS) return result;
            if (!differs) break;
            // The code carries the first differing offset from the image start, as found by the
            // last read.
            if (rewrites == VERIFY_REWRITES) return {RESULT_VERIFY, static_cast<int32_t>(first)};
            char line[LINE_SIZE];
            std::snprintf(line, sizeof line,
                          "Verify: sector %u differs at offset 0x%06X, written again",
                          list.sectorNumbers[entry], first);
            display.addMessageLine(line);
            // Writes only this sector's part of the image, at its own flash address.
            result = dwl11_54Download(context, count, context.softwareImage + offset,
                                      FLASH_BASE_ADDRESS + offset);
            if (result.resultClass != RESULT_SUCCESS) return result;
            ShowProgress({progressBefore, progress.total}); // the rewrite showed its own
        }
        offset += count;
    }
    display.addMessageLine("Verify: the flash holds the software file");
    return {RESULT_SUCCESS, 0};
}
