/*
 * Boots the phone behind the switch-on prompt: the prompt panel is loaded and shown before the
 * boot and discarded after it, whatever the result. BootPhoneWithPrompt boots the global context
 * and, on success with Show, lights the processor and flash indicators. RestartPhoneWithPrompt
 * closes the port first, then boots with an announcement wait.
 */
#include "display/boot_phone.h"

#include "display/dwl52display.h"
#include "engine/link_speed.h"
#include "link/dwl12pclib.h"
#include "link/dwl1boot.h"
#include "platform/ui/ui.h"
#include "records/mmi_uir.h"

namespace {

DownloadResult BootBehindPrompt(DownloadContext* context, uint32_t announceSeconds) {
    v_PanelTurnOn = LoadPanel(0, MMI_UIR, PANEL_TURN_ON);
    DisplayPanel(v_PanelTurnOn);
    // With 0 seconds, the plain boot runs; any other value calls dwl1_BootWaiting with that many
    // seconds.
    DownloadResult result =
        announceSeconds > 0 ? dwl1_BootWaiting(context, announceSeconds) : dwl1_0boot(context);
    DiscardPanel(v_PanelTurnOn);
    return result;
}

} // namespace

DownloadResult BootPhoneWithPrompt(BootIdentity identity) {
    DownloadContext& context = sg_DownloadContext;
    // The boot writes what it learns into the global context.
    DownloadResult result = BootBehindPrompt(&context, 0);
    if (result.resultClass == RESULT_SUCCESS && identity == BootIdentity::Show) {
        // Events are run after each indicator, so the first repaints before the flash lookup.
        dwl52_2DisplayTypeCPU(context.bootAck);
        ProcessSystemEvents();
        dwl52_1DisplayTypeFlash(context.manufacturerId, context.deviceId);
        ProcessSystemEvents();
    }
    return result;
}

DownloadResult RestartPhoneWithPrompt(DownloadContext* context) {
    // Closing ends the attempt: a fresh open starts the boot from the beginning.
    dwl12_1UartStop(static_cast<uint8_t>(context->comPort));
    return BootBehindPrompt(context, LINK_FALLBACK_ANNOUNCE_SECONDS);
}
