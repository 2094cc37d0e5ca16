// "Utility.uir": the six error windows and the flash read's result window. Each has its OK
// button as control 2 and the message field, which the system fills before showing the window,
// as control 3. The close box does what the button does.
#include "records/utility_uir.h"

#include <array>

#include "display/dwl54util.h"
#include "display/operation_results.h"
#include "resources/program_tables.h"

namespace {

using enum ControlKind;
using enum ControlRole;

constexpr int kWindowW = 500;
constexpr int kWindowH = 170;

// The controls of an error window; only the button's callback differs between them.
constexpr std::array<ControlDef, 2> ErrorWindowControls(CtrlCallbackPtr ok) {
    // clang-format off
    return {
        //         number              kind         label                   x    y              w   h  callback options
        ControlRow(ERR_WINDOW_OK,      Button,      "OK", (kWindowW - 80) / 2, 115,            80, 30, ok,      {.closesPanel = true}),
        ControlRow(ERR_WINDOW_MESSAGE, TextMessage, "",                    20,  20, kWindowW - 40, 75, nullptr, {.role = Message}),
    };
    // clang-format on
}

constexpr auto kBootErrControls = ErrorWindowControls(dwl54_4BootErrorWindowsButton);
constexpr auto kCommandErrControls = ErrorWindowControls(dwl54_6CommandErrWindowButton);
constexpr auto kConfFileErrControls = ErrorWindowControls(dwl54_2ConfFileErrButton);
constexpr auto kFlashFileErrControls = ErrorWindowControls(dwl54_1FlashFileErrButton);
constexpr auto kGenericErrControls = ErrorWindowControls(dwl54_0GenericErrWindowsButton);
constexpr auto kLibPcErrControls = ErrorWindowControls(dwl54_3PcLibrairiesErrButton);
constexpr auto kFlashReadControls = ErrorWindowControls(FlashReadDoneOkButton);

// clang-format off
constexpr PanelDef kUtilityPanels[] = {
    // file       number                title                       w         h         callback controls               role
    {UTILITY_UIR, PANEL_BOOT_ERR,       "Boot error",               kWindowW, kWindowH, nullptr, kBootErrControls,      PanelRole::ErrorWindow},
    {UTILITY_UIR, PANEL_COMMAND_ERR,    "Command error",            kWindowW, kWindowH, nullptr, kCommandErrControls,   PanelRole::ErrorWindow},
    {UTILITY_UIR, PANEL_CONF_FILE_ERR,  "Configuration file error", kWindowW, kWindowH, nullptr, kConfFileErrControls,  PanelRole::ErrorWindow},
    {UTILITY_UIR, PANEL_FLASH_FILE_ERR, "Flash description error",  kWindowW, kWindowH, nullptr, kFlashFileErrControls, PanelRole::ErrorWindow},
    {UTILITY_UIR, PANEL_GENERIC_ERR,    "Download error",           kWindowW, kWindowH, nullptr, kGenericErrControls,   PanelRole::ErrorWindow},
    {UTILITY_UIR, PANEL_LIB_PC_ERR,     "PC library error",         kWindowW, kWindowH, nullptr, kLibPcErrControls,     PanelRole::ErrorWindow},
    {UTILITY_UIR, PANEL_FLASH_READ_DONE, "Flash read",              kWindowW, kWindowH, nullptr, kFlashReadControls,    PanelRole::SuccessWindow},
};
// clang-format on

} // namespace

constinit const std::span<const PanelDef> g_UtilityPanels = kUtilityPanels;
