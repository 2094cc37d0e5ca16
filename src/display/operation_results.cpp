/*
 * Loads utility windows with a message filled in. A verify failure shows its formatted offset in
 * the generic error window, and that window's handle replaces v_PanelGenericErr. The flash read
 * summary goes to its own window, whose handle is not kept; that window's OK button discards
 * whichever panel it receives and resets the main panel's controls.
 */
#include "display/operation_results.h"

#include "display/dwl52display.h"
#include "engine/flash_read.h"
#include "platform/ui/ui.h"
#include "records/context.h"
#include "records/utility_uir.h"

namespace {

int ShowMessageWindow(int panelNumber, const char* text) {
    int handle = LoadPanel(0, UTILITY_UIR, panelNumber);
    SetCtrlVal(handle, ERR_WINDOW_MESSAGE, text);
    DisplayPanel(handle);
    return handle;
}

} // namespace

void DisplayOperationResult(int32_t resultClass, int32_t errorCode) {
    if (resultClass != RESULT_VERIFY) return;
    char text[COMMENT_SIZE];
    dwl3_FormatVerifyError(static_cast<uint32_t>(errorCode), text, sizeof text);
    v_PanelGenericErr = ShowMessageWindow(PANEL_GENERIC_ERR, text);
}

void DisplayFlashReadDone(const char* text) {
    ShowMessageWindow(PANEL_FLASH_READ_DONE, text);
}

int FlashReadDoneOkButton(int panel, int, int event, void*, int, int) {
    if (event != EVENT_COMMIT) return 0;
    DiscardPanel(panel);
    dwl52_4InitControls();
    return 0;
}
