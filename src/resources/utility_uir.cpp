// "Utility.uir": the six error windows. Each has its OK button as control 2 and the message
// field, which the system fills before showing the window, as control 3. The close box does
// what the button does.
#include "records/utility_uir.h"

#include "display/dwl54util.h"
#include "resources/program_tables.h"

namespace {

template <typename T, int N> constexpr int Count(const T (&)[N]) {
    return N;
}

constexpr int kWindowW = 500;
constexpr int kWindowH = 170;

#define DWL_ERROR_WINDOW_CONTROLS(name, buttonCallback)                                            \
    const ControlDef name[] = {                                                                    \
        {.number = ERR_WINDOW_OK,                                                                  \
         .kind = ControlKind::Button,                                                              \
         .label = "OK",                                                                            \
         .x = (kWindowW - 80) / 2,                                                                 \
         .y = 115,                                                                                 \
         .w = 80,                                                                                  \
         .h = 30,                                                                                  \
         .callback = buttonCallback,                                                               \
         .closesPanel = true},                                                                     \
        {.number = ERR_WINDOW_MESSAGE,                                                             \
         .kind = ControlKind::TextMessage,                                                         \
         .label = "",                                                                              \
         .x = 20,                                                                                  \
         .y = 20,                                                                                  \
         .w = kWindowW - 40,                                                                       \
         .h = 75,                                                                                  \
         .callback = nullptr,                                                                      \
         .role = ControlRole::Message},                                                            \
    }

DWL_ERROR_WINDOW_CONTROLS(kBootErrControls, dwl54_4BootErrorWindowsButton);
DWL_ERROR_WINDOW_CONTROLS(kCommandErrControls, dwl54_6CommandErrWindowButton);
DWL_ERROR_WINDOW_CONTROLS(kConfFileErrControls, dwl54_2ConfFileErrButton);
DWL_ERROR_WINDOW_CONTROLS(kFlashFileErrControls, dwl54_1FlashFileErrButton);
DWL_ERROR_WINDOW_CONTROLS(kGenericErrControls, dwl54_0GenericErrWindowsButton);
DWL_ERROR_WINDOW_CONTROLS(kLibPcErrControls, dwl54_3PcLibrairiesErrButton);
#undef DWL_ERROR_WINDOW_CONTROLS

constexpr PanelDef ErrorWindow(int number, const char* title, const ControlDef* controls) {
    return {.resourceFile = UTILITY_UIR,
            .number = number,
            .title = title,
            .w = kWindowW,
            .h = kWindowH,
            .callback = nullptr,
            .controls = controls,
            .controlCount = 2,
            .role = PanelRole::ErrorWindow};
}

} // namespace

const PanelDef g_UtilityPanels[] = {
    ErrorWindow(PANEL_BOOT_ERR, "Boot error", kBootErrControls),
    ErrorWindow(PANEL_COMMAND_ERR, "Command error", kCommandErrControls),
    ErrorWindow(PANEL_CONF_FILE_ERR, "Configuration file error", kConfFileErrControls),
    ErrorWindow(PANEL_FLASH_FILE_ERR, "Flash description error", kFlashFileErrControls),
    ErrorWindow(PANEL_GENERIC_ERR, "Download error", kGenericErrControls),
    ErrorWindow(PANEL_LIB_PC_ERR, "PC library error", kLibPcErrControls),
};
const int g_UtilityPanelCount = Count(g_UtilityPanels);
