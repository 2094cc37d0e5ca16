// Sector download: the 13-byte sector header and the sector loop with its answer waits,
// checksums, retries and progress.
#include <cstdint>

#include "flash/dwl10fla.h"
#include "link/download_display.h"
#include "link/dwl11command.h"
#include "link/trace_names.h"
#include "link/wire.h"
#include "platform/interrupt.h"
#include "platform/rs232/rs232.h"
#include "platform/timebase.h"
#include "platform/ui/ui.h"
#include "records/context.h"

int32_t mv_Qlength = 0;
int32_t mv_TimeOut = 0;
int32_t mv_TimeOutEnd = 0;
uint32_t mv_SoftPourcent = 0;
DownloadResult mv_ResultDownload = {0, 0};

namespace {

constexpr uint32_t DRAIN_TIMEOUT_SECONDS = 10; // one 8192-byte block takes < 1 s at 115200

// Waits for one answer byte, keeping the user interface alive. false when the phone stayed
// silent for more than ANSWER_WAIT_SECONDS (whole-second clock, so 10 to 11 s in practice).
bool WaitAnswer(int32_t port, uint8_t* answer) {
    mv_Qlength = 0;
    mv_TimeOut = PlatformClockSeconds();
    for (;;) {
        mv_Qlength = GetInQLen(port);
        // A negative length is an error of the port: nothing to read, keep waiting.
        if (mv_Qlength > 0) {
            *answer = WireReadByte(port);
            return true;
        }
        ProcessSystemEvents();
        mv_TimeOutEnd = PlatformClockSeconds();
        if (mv_TimeOutEnd - mv_TimeOut > ANSWER_WAIT_SECONDS) return false;
    }
}

DownloadResult TimedOut() {
    mv_ResultDownload.resultClass = RESULT_SECTOR_TIMEOUT;
    return mv_ResultDownload;
}

// Sends count bytes with one write and returns their byte sum added to sum.
uint32_t SendAndSum(int32_t port, const uint8_t* bytes, uint32_t count, uint32_t sum) {
    for (uint32_t i = 0; i < count; ++i)
        sum += bytes[i];
    ComWrt(port, bytes, static_cast<int>(count));
    return sum;
}

} // namespace

int dwl11_3DownloadSectorCommand(uint32_t sectorAddress, uint32_t sectorSize, uint32_t byteCount,
                                 int32_t port) {
    ComWrtByte(port, CMD_SECTOR_DOWNLOAD);
    WireWriteBigEndian32(port, sectorSize);
    WireWriteBigEndian32(port, sectorAddress);
    WireWriteBigEndian32(port, byteCount);
    return 1;
}

DownloadResult dwl11_54Download(DownloadContext context, uint32_t length, const uint8_t* image,
                                uint32_t startAddress) {
    const int32_t port = context.comPort;
    const uint8_t manufacturer = context.manufacturerId;
    const uint8_t device = context.deviceId;
    const DownloadDisplay& display = CurrentDownloadDisplay();

    SectorList list{};
    int status = dwl10_3GetSectorList(manufacturer, device, startAddress - FLASH_BASE_ADDRESS,
                                      length, &list);
    if (status != FLASH_OK) return {RESULT_FLASH_DESCRIPTION, status};

    uint32_t imageOffset = 0; // bytes confirmed by the phone
    uint32_t planned = 0;     // bytes assigned to sectors, the one in progress included
    uint32_t sectorAddress = startAddress;
    uint8_t sectorFailures = 0;
    uint8_t downloadFailures = 0;

    int entry = 0;
    while (entry < list.count) {
        // A stop asked for lets the sector exchange under way end first, then begins no other.
        if (PlatformInterruptRequested()) return {RESULT_INTERRUPTED, 0};
        const uint8_t sector = list.sectorNumbers[entry];
        uint32_t checksum = 0;
        uint32_t sectorSize = 0;
        status = dwl10_0GetSectorSize(manufacturer, device, sector, &sectorSize);
        if (status != FLASH_OK) return {RESULT_FLASH_DESCRIPTION, status};

        uint32_t byteCount;
        if (sectorSize < length - planned) {
            byteCount = sectorSize;
            planned += sectorSize;
        } else {
            byteCount = length - planned; // last sector, partly or exactly full
            planned = length;
        }

        // The header always carries the full sector size.
        TraceSectorName(port, "EA sector %u header", sector);
        dwl11_3DownloadSectorCommand(sectorAddress, sectorSize, byteCount, port);
        TraceSectorName(port, "CB sector %u start", sector);
        uint8_t answer = 0;
        if (!WaitAnswer(port, &answer)) return TimedOut();
        if (answer != ACK_SECTOR_START) return {RESULT_SECTOR_START, 0};

        // Straight from the image, summed in the same pass. After a failed drain (dead or
        // stuck port) nothing more is queued: the answer wait below reports the time-out.
        TraceSectorName(port, "sector %u data", sector);
        const uint8_t* data = image + imageOffset;
        const uint32_t blocks = byteCount / SECTOR_BLOCK_SIZE;
        bool drained = true;
        for (uint32_t b = 0; b < blocks && drained; ++b) {
            checksum = SendAndSum(port, data, SECTOR_BLOCK_SIZE, checksum);
            data += SECTOR_BLOCK_SIZE;
            drained = dwl11_WaitOutputDrained(port, DRAIN_TIMEOUT_SECONDS, true);
        }
        if (drained) checksum = SendAndSum(port, data, byteCount % SECTOR_BLOCK_SIZE, checksum);
        imageOffset += byteCount;

        TraceSectorName(port, "CC/CD sector %u answer", sector);
        if (!WaitAnswer(port, &answer)) return TimedOut();

        bool checksumFailure;
        uint8_t phoneError = 0;
        if (answer == ACK_SECTOR_CHECKSUM) {
            // A short read compares what was filled.
            if (WireReadLittleEndian32(port) == checksum) {
                display.showSector(sector, sectorSize, byteCount, "Downloaded", context);
                mv_SoftPourcent =
                    static_cast<uint32_t>(100.0 * static_cast<double>(imageOffset) / length);
                display.showProgress(mv_SoftPourcent);
                ProcessSystemEvents();
                sectorAddress += sectorSize;
                sectorFailures = 0;
                ++entry;
                continue;
            }
            checksumFailure = true;
        } else if (answer == ACK_SECTOR_ERROR) {
            phoneError = WireReadByte(port); // 0x9D when it timed out
            checksumFailure = false;
        } else {
            return {RESULT_SECTOR_BAD_ANSWER, answer};
        }

        display.showSector(sector, sectorSize, byteCount, checksumFailure ? "wait..." : "Wait...",
                           context);
        ++sectorFailures;
        ++downloadFailures;
        if (sectorFailures >= SECTOR_MAX_ATTEMPTS || downloadFailures >= DOWNLOAD_MAX_FAILURES) {
            display.showSector(sector, sectorSize, byteCount, "Error", context);
            if (checksumFailure) return {RESULT_SECTOR_CHECKSUM, ACK_SECTOR_CHECKSUM};
            return {RESULT_SECTOR_PHONE_ERROR, phoneError};
        }
        // Same sector again, from its first byte.
        imageOffset -= byteCount;
        planned -= byteCount;
    }
    return {RESULT_SUCCESS, 0};
}
