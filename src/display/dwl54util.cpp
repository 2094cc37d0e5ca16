// Buttons of the result windows. Each closes the window it belongs to and clears the main
// panel's indicators and gauges.
//
// Several windows of one kind can be open at once (a second failure before the first window
// was closed). Each button closes its own window, the one whose handle the callback
// receives, never the kind's newest one; the kind's stored handle keeps naming the newest
// window still open, or 0 when none is left.
#include "display/dwl54util.h"

#include <cstring>

#include "display/dwl52display.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "records/mmi_uir.h"
#include "records/utility_uir.h"

namespace {

// Newest live window of a kind (handles grow with every load), 0 when none is open.
int NewestWindow(const char* resourceFile, int panelNumber) {
    int newest = 0;
    for (const UiPanelState& p : UiAllPanels())
        if (p.def->number == panelNumber && std::strcmp(p.def->resourceFile, resourceFile) == 0 &&
            p.handle > newest)
            newest = p.handle;
    return newest;
}

int CloseWindow(int* stored, const char* resourceFile, int panelNumber, int panel, int event) {
    if (event != EVENT_COMMIT) return 0;
    DiscardPanel(panel);
    if (*stored == panel) *stored = NewestWindow(resourceFile, panelNumber);
    dwl52_4InitControls();
    return 0;
}

} // namespace

int dwl51_80MMIDownloadSuccessOk(int panel, int, int event, void*, int, int) {
    return CloseWindow(&v_PanelSuccessful, MMI_UIR, PANEL_SUCCESSFUL, panel, event);
}

int dwl51_81MMIButtonTimeOut(int panel, int, int event, void*, int, int) {
    return CloseWindow(&v_PanelTimeout, MMI_UIR, PANEL_TIMEOUT, panel, event);
}

int dwl54_0GenericErrWindowsButton(int panel, int, int event, void*, int, int) {
    return CloseWindow(&v_PanelGenericErr, UTILITY_UIR, PANEL_GENERIC_ERR, panel, event);
}

int dwl54_1FlashFileErrButton(int panel, int, int event, void*, int, int) {
    return CloseWindow(&v_PanelFlashFileErr, UTILITY_UIR, PANEL_FLASH_FILE_ERR, panel, event);
}

int dwl54_2ConfFileErrButton(int panel, int, int event, void*, int, int) {
    return CloseWindow(&v_PanelConfFileErr, UTILITY_UIR, PANEL_CONF_FILE_ERR, panel, event);
}

int dwl54_3PcLibrairiesErrButton(int panel, int, int event, void*, int, int) {
    return CloseWindow(&v_PanelLibPCErr, UTILITY_UIR, PANEL_LIB_PC_ERR, panel, event);
}

int dwl54_4BootErrorWindowsButton(int panel, int, int event, void*, int, int) {
    return CloseWindow(&v_PanelBootErr, UTILITY_UIR, PANEL_BOOT_ERR, panel, event);
}

int dwl54_6CommandErrWindowButton(int panel, int, int event, void*, int, int) {
    return CloseWindow(&v_PanelCommandErr, UTILITY_UIR, PANEL_COMMAND_ERR, panel, event);
}
