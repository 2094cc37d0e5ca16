#include "display/boot_phone.h"

#include "display/dwl52display.h"
#include "link/dwl1boot.h"
#include "platform/ui/ui.h"
#include "records/mmi_uir.h"

DownloadResult BootPhoneWithPrompt(BootIdentity identity) {
    DownloadContext& context = sg_DownloadContext;
    v_PanelTurnOn = LoadPanel(0, MMI_UIR, PANEL_TURN_ON);
    DisplayPanel(v_PanelTurnOn);
    // The boot writes what it learns into the global context.
    DownloadResult result = dwl1_0boot(&context);
    DiscardPanel(v_PanelTurnOn);
    if (result.resultClass == RESULT_SUCCESS && identity == BootIdentity::Show) {
        dwl52_2DisplayTypeCPU(context.bootAck);
        ProcessSystemEvents();
        dwl52_1DisplayTypeFlash(context.manufacturerId, context.deviceId);
        ProcessSystemEvents();
    }
    return result;
}
