// Service commands: switch the phone on into the bootstrap at working speed, switch it off.
#include "display/dwl53ser.h"

#include "display/boot_phone.h"
#include "display/dwl52display.h"
#include "engine/link_speed.h"
#include "flash/dwl10fla.h"
#include "link/dwl11command.h"
#include "platform/ui/ui.h"
#include "records/context.h"
#include "records/mmi_uir.h"

int v_ServicePanel = -1;

namespace {

// Boot, flash queries, GPIO, speed and PMU; the failure to show, or class 0.
DownloadResult SwitchOn() {
    DownloadContext& context = sg_DownloadContext;
    DownloadResult result = BootPhoneWithPrompt(BootIdentity::Hide);
    if (result.resultClass != RESULT_SUCCESS) return result;

    int status = dwl10_CheckDescribed(context.manufacturerId, context.deviceId, nullptr, nullptr);
    if (status != FLASH_OK) return {RESULT_FLASH_DESCRIPTION, status};

    // The download's own link set-up, GPIO included above 162500 baud: without it the phone
    // is not ready at those rates.
    return dwl3_RaiseLink(&context);
}

} // namespace

// Both commands hold the main panel's lock while they talk to the phone, and refuse to start
// while another operation holds it: a second boot or a stray switch-off in the middle of a
// download would break the transfer.
int dwl53_10SwitchOnMobile(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || sg_DownloadContext.productType == 0 || dwl52_IsLocked()) return 0;
    dwl52_5LockDuringDownload();
    DownloadResult result = SwitchOn();
    if (result.resultClass != RESULT_SUCCESS)
        dwl52_10DisplayResult(result.resultClass, result.errorCode);
    // The port stays open: the phone now waits in the bootstrap at working speed.
    dwl52_6UnlockAfterDownload();
    return 0;
}

int dwl53_11SwitchOffMobile(int, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT || dwl52_IsLocked()) return 0;
    dwl52_5LockDuringDownload();
    // An unanswered switch-off is not reported: the phone may be off already.
    dwl11_7SwitchOffCommand(sg_DownloadContext.comPort);
    dwl52_6UnlockAfterDownload();
    return 0;
}

int dwl53_16ServicePanelQuit(int panel, int event, void*, int, int) {
    if (event != EVENT_CLOSE) return 0;
    DiscardPanel(v_ServicePanel > 0 ? v_ServicePanel : panel);
    v_ServicePanel = -1;
    return 0;
}

void dwl53_OpenServicePanel(int, int, void*, int) {
    if (v_ServicePanel <= 0) v_ServicePanel = LoadPanel(0, MMI_UIR, PANEL_SERVICE);
    DisplayPanel(v_ServicePanel);
}
