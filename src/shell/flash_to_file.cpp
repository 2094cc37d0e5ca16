/*
 * Reads a range of the booted phone's flash into a file, either from the window's menu pick or
 * from a direct call. dwl51_ReadFlashToFile locks the window and starts the clock, then boots the
 * phone behind the switch-on prompt. ReadBootedPhone raises the link, checks the range against the
 * chip with ResolveRange, reads, shows the elapsed time and switches the phone off. The caller
 * shows the single result, success or failure, then unlocks the window and stops the UART on every
 * path.
 */
#include "shell/flash_to_file.h"

#include <cstdio>
#include <string>

#include "display/boot_phone.h"
#include "display/dwl52display.h"
#include "display/operation_results.h"
#include "engine/dwl3spm87.h"
#include "engine/flash_read.h"
#include "engine/link_speed.h"
#include "flash/dwl10fla.h"
#include "link/download_display.h"
#include "link/dwl11command.h"
#include "link/dwl12pclib.h"
#include "platform/interrupt.h"
#include "platform/timebase.h"
#include "platform/ui/ui.h"

namespace {

constexpr int ELAPSED_TEXT_SIZE = 64;
constexpr const char* kProposedFileName = "flash.bin";

// The range in the chip of the booted phone, or the failure that stops the read.
DownloadResult ResolveRange(const DownloadContext& context, const FlashRange& range,
                            uint32_t* offset, uint32_t* length) {
    uint32_t flashSize = 0;
    int status = dwl10_5GetFlashSize(context.manufacturerId, context.deviceId, &flashSize);
    if (status != FLASH_OK) return {RESULT_FLASH_DESCRIPTION, status};
    *offset = range.hasOffset ? range.offset : 0;
    // An offset at the chip's end would read nothing: beyond the chip as well.
    if (*offset >= flashSize) return {RESULT_FLASH_DESCRIPTION, FLASH_ERR_NOT_ENOUGH_SECTORS};
    *length = range.hasLength ? range.length : flashSize - *offset;
    // Comparing with flashSize - offset cannot wrap, because the check above keeps offset below
    // flashSize. For example, with a 0x10000-byte chip and offset 0xF000, a missing length becomes
    // 0x1000, and a given length of 0x2000 fails here.
    if (*length > flashSize - *offset)
        return {RESULT_FLASH_DESCRIPTION, FLASH_ERR_NOT_ENOUGH_SECTORS};
    return {RESULT_SUCCESS, 0};
}

// Works on a copy of the context, so the state the link raise leaves and the end time stay in this
// copy.
DownloadResult ReadBootedPhone(DownloadContext context, const char* path, const FlashRange& range,
                               FlashFileSummary* summary) {
    const DownloadDisplay& display = CurrentDownloadDisplay();
    // An interrupt asked for before the link is up stops here, before anything is sent to the
    // phone.
    if (PlatformInterruptRequested()) return dwl3_StopInterrupted(context);
    DownloadResult result = dwl3_RaiseLink(&context);
    if (result.resultClass != RESULT_SUCCESS) return result;
    uint32_t offset = 0;
    uint32_t length = 0;
    result = ResolveRange(context, range, &offset, &length);
    if (result.resultClass != RESULT_SUCCESS) return result;

    // Sized to hold the range line and also the elapsed text that reuses it.
    char line[ELAPSED_TEXT_SIZE + DWL_PATH_SIZE];
    std::snprintf(line, sizeof line, "Read the flash from 0x%06X, %u bytes", offset, length);
    display.addMessageLine(line);
    display.showProgress(0);
    result = dwl3_ReadFlashToFile(context, offset, length, path, summary);

    // The elapsed time is shown even when the read failed, before the result is judged.
    context.endTime = PlatformClockSeconds();
    dwl3_FormatElapsed(static_cast<uint32_t>(context.endTime - context.startTime), line,
                       sizeof line);
    display.showElapsed(line);
    if (result.resultClass == RESULT_INTERRUPTED) return dwl3_StopInterrupted(context);
    if (result.resultClass != RESULT_SUCCESS) return result;
    // The phone is switched off only after a full read. Any status other than 1 becomes a
    // RESULT_COMMAND failure carrying that status.
    int status = dwl11_7SwitchOffCommand(context.comPort);
    if (status != 1) return {RESULT_COMMAND, status};
    return result;
}

} // namespace

DownloadResult dwl51_ReadFlashToFile(const char* path, const FlashRange& range,
                                     FlashFileSummary* summaryOut) {
    DownloadContext& context = sg_DownloadContext;
    dwl52_4InitControls();
    dwl52_5LockDuringDownload();
    // Lets the toolkit process pending events once the controls are locked, before the boot
    // prompt.
    ProcessSystemEvents();
    context.startTime = PlatformClockSeconds();
    context.endTime = context.startTime;

    // Kept local so that *summaryOut changes only on success.
    FlashFileSummary summary;
    DownloadResult result = BootPhoneWithPrompt(BootIdentity::Show);
    if (result.resultClass == RESULT_SUCCESS)
        result = ReadBootedPhone(context, path, range, &summary);

    if (result.resultClass == RESULT_SUCCESS) {
        const std::string text = "Read " + std::to_string(summary.bytes) + " bytes to " + path +
                                 " (sha256 " + summary.sha256 + ")";
        DisplayFlashReadDone(text.c_str());
        if (summaryOut != nullptr) *summaryOut = summary;
    } else {
        dwl52_10DisplayResult(result.resultClass, result.errorCode);
    }
    // Runs on every path, including a failed boot, so the window never stays locked.
    dwl52_6UnlockAfterDownload();
    dwl12_1UartStop(static_cast<uint8_t>(context.comPort));
    return result;
}

void ReadFlashMenuPicked(int, int, void*, int) {
    if (dwl52_IsLocked()) return; // one operation at a time
    char path[DWL_PATH_SIZE] = {};
    // Anything below 1 from the selector ends the pick without a read.
    const int chosen = FileSelectPopup(sg_DownloadContext.defaultPath, kProposedFileName, "",
                                       "Read flash to file", VAL_SAVE_BUTTON, 0, 0, 1, 1, path);
    if (chosen < 1) return;
    // A default FlashRange reads the whole chip from offset 0.
    dwl51_ReadFlashToFile(path, FlashRange{});
}
