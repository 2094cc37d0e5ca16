// Download sequence for a PCF5087 phone whose bootstrap runs: link and phone set-up, flash
// check, sector streaming, elapsed time, battery message and switch-off.
#include "engine/dwl3spm87.h"

#include <cstdio>

#include "engine/flash_read.h"
#include "engine/link_speed.h"
#include "flash/dwl10fla.h"
#include "link/download_display.h"
#include "link/dwl11command.h"
#include "platform/interrupt.h"
#include "platform/timebase.h"

namespace {

// Room for the elapsed-time text; the backup's message lines add it to DWL_PATH_SIZE to leave
// space for their fixed words.
constexpr int ELAPSED_TEXT_SIZE = 64;

// Shows endTime minus startTime as minutes and seconds, so the caller must set endTime first.
void ShowElapsed(const DownloadContext& context) {
    char text[ELAPSED_TEXT_SIZE];
    // Unsigned: a clock set back during the download must not print a negative time.
    const auto elapsed = static_cast<uint32_t>(context.endTime - context.startTime);
    dwl3_FormatElapsed(elapsed, text, sizeof text);
    CurrentDownloadDisplay().showElapsed(text);
}

// The whole flash into context.backupFileName, before anything is written.
DownloadResult BackUpFlash(const DownloadContext& context) {
    const DownloadDisplay& display = CurrentDownloadDisplay();
    uint32_t flashSize = 0;
    // A chip that is not described ends the backup before any file is opened or any byte is read.
    int status = dwl10_5GetFlashSize(context.manufacturerId, context.deviceId, &flashSize);
    if (status != FLASH_OK) return {RESULT_FLASH_DESCRIPTION, status};
    char line[ELAPSED_TEXT_SIZE + DWL_PATH_SIZE];
    std::snprintf(line, sizeof line, "Backup of the flash to %s", context.backupFileName);
    display.addMessageLine(line);
    // Empties the gauge before the read drives it toward 100 percent, and again afterwards so the
    // download starts from an empty gauge.
    display.showProgress(0);
    FlashFileSummary summary;
    DownloadResult result =
        dwl3_ReadFlashToFile(context, 0, flashSize, context.backupFileName, &summary);
    // A failed read returns its own class and code, so the caller sees the read's failure rather
    // than a backup-specific one.
    if (result.resultClass != RESULT_SUCCESS) return result;
    std::snprintf(line, sizeof line, "Backup: %u bytes, sha256 %s", summary.bytes, summary.sha256);
    display.addMessageLine(line);
    display.showProgress(0);
    return result;
}

} // namespace

// Nothing happens without a buffer. Example: 187 seconds gives 187 / 60 = 3 and 187 % 60 = 7, so
// "3 min 7 sec", truncated to size bytes with the terminator.
void dwl3_FormatElapsed(uint32_t elapsedSeconds, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return;
    std::snprintf(buffer, static_cast<size_t>(size), "%u%s%u%s", elapsedSeconds / 60, " min ",
                  elapsedSeconds % 60, " sec");
}

// context is a copy, so the endTime set here never reaches the caller; dwl3_0Generic5087 takes its
// own end time afterwards. A failed streaming returns its result as it is, with no time shown.
DownloadResult dwl3_1DownloadSoftware(DownloadContext context) {
    DownloadResult result = dwl11_54Download(context, context.softwareLength, context.softwareImage,
                                             FLASH_BASE_ADDRESS);
    if (result.resultClass != RESULT_SUCCESS) return result;
    context.endTime = PlatformClockSeconds();
    ShowElapsed(context);
    return {RESULT_SUCCESS, 0};
}

DownloadResult dwl3_StopInterrupted(const DownloadContext& context) {
    dwl11_7SwitchOffCommand(context.comPort);
    CurrentDownloadDisplay().addMessageLine("Stopped by the operator: the phone was switched off");
    return {RESULT_INTERRUPTED, 0};
}

// Failures before the flash check return at once. Every outcome after it gets the elapsed time and
// a battery message. Only a success sends the final switch-off.
DownloadResult dwl3_0Generic5087(DownloadContext context) {
    const DownloadDisplay& display = CurrentDownloadDisplay();
    // Blanks the elapsed-time field so an earlier run's time is not shown during this one.
    display.showElapsed(" ");
    DownloadResult result = {RESULT_SUCCESS, 0};

    // A stop requested before the link is raised still switches the phone off.
    if (PlatformInterruptRequested()) return dwl3_StopInterrupted(context);
    // Takes a pointer, so anything it records in this copy of context is seen by the backup,
    // download and verify below.
    DownloadResult raised = dwl3_RaiseLink(&context);
    if (raised.resultClass != RESULT_SUCCESS) return raised;

    // The identified chip must be described before a byte of the image goes out.
    int32_t sectorCount = 0;
    uint32_t sizes[FLASH_MAX_SECTORS];
    int status =
        dwl10_CheckDescribed(context.manufacturerId, context.deviceId, &sectorCount, sizes);
    if (status != FLASH_OK) return {RESULT_FLASH_DESCRIPTION, status};
    // Only sectorCount entries are filled; the bound of FLASH_MAX_SECTORS also keeps a larger
    // count inside sizes.
    for (int32_t sector = 0; sector < sectorCount && sector < FLASH_MAX_SECTORS; ++sector)
        display.showSector(static_cast<uint8_t>(sector), sizes[sector], 0, "N. A.", context);
    display.addMessageLine("Check the compatibility");

    // Only type 0 writes anything; any other type ends as RESULT_DOWNLOAD_TYPE with the flash
    // untouched, but it still gets the time and the remove-battery message.
    if (context.downloadType != 0) {
        result = {RESULT_DOWNLOAD_TYPE, 0};
    } else {
        // A failed backup writes nothing: the run ends as any failed download does.
        if (context.backupFileName[0] != '\0') result = BackUpFlash(context);
        if (result.resultClass == RESULT_SUCCESS) {
            display.addMessageLine("Download sector by sector");
            result = dwl3_1DownloadSoftware(context);
        }
        // The verify runs only after a successful download, and its failure replaces the result.
        if (result.resultClass == RESULT_SUCCESS && context.verifyAfterDownload)
            result = dwl3_VerifyDownload(context);
    }

    // Taken again here so that failures, the backup and the verify are counted in the time shown.
    context.endTime = PlatformClockSeconds();
    ShowElapsed(context);
    // An interrupt seen by the backup, download or verify switches the phone off here and skips
    // the battery message.
    if (result.resultClass == RESULT_INTERRUPTED) return dwl3_StopInterrupted(context);

    // Only a success with pmuOption 0 gets the no-battery message; every failure, and any nonzero
    // pmuOption, asks for the battery to be removed.
    if (result.resultClass == RESULT_SUCCESS && context.pmuOption == 0)
        display.addMessageLine("You do not need to remove the battery to start the mobile");
    else
        display.addMessageLine("Remove the battery of the mobile ");

    if (result.resultClass == RESULT_SUCCESS) {
        // 1 is the only accepted answer; any other code turns the success into RESULT_COMMAND
        // carrying that code.
        status = dwl11_7SwitchOffCommand(context.comPort);
        if (status != 1) result = {RESULT_COMMAND, status};
    }
    return result;
}
