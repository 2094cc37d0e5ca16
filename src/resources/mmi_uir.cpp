// "mmi.uir": the main panel and its menu bar, the switch-on prompt, the switch-on time-out
// and download-successful windows, and the service panel.
#include "records/mmi_uir.h"

#include <cstdint>

#include "display/dwl53ser.h"
#include "display/dwl54util.h"
#include "link/dwl12pclib.h"
#include "resources/program_tables.h"
#include "shell/dwl51mmi.h"
#include "shell/flash_to_file.h"
#include "shell/link_speed_menu.h"
#include "shell/verify_menu.h"

namespace {

using enum ControlKind;
using enum ControlRole;

// Caption beside the elapsed-time text; the system never addresses it.
constexpr int MAIN_ELAPSED_CAPTION = 17;

// --- Panel 1: switch-on prompt (shown while the boot waits for the phone) ---

constexpr const char* kTurnOnHint =
    "Keep the cable connected. This window closes by itself once the phone answers.";

// clang-format off
constexpr ControlDef kTurnOnControls[] = {
    //         number        kind         label                        x   y    w   h  callback options
    ControlRow(TURN_ON_TEXT, TextMessage, "Switch the phone ON now.", 20, 25, 380, 30, nullptr, {.role = Message}),
    ControlRow(3,            TextMessage, kTurnOnHint,                20, 65, 380, 45, nullptr),
};
// clang-format on

// --- Panel 2: main panel ---

// A saved configuration carries COM1 to COM4 only; another device is mapped to one of these
// numbers in ports.txt.
constexpr RingItem kPorts[] = {
    {"COM1", 1},
    {"COM2", 2},
    {"COM3", 3},
    {"COM4", 4},
};
// Tooltip of the port selector, passed as .tooltip in the MAIN_PORT row. The selector's values
// stay 1 to 4 whatever device ports.txt maps behind them, so the selector itself can only set
// comPort to one of these four numbers.
constexpr const char* kPortTip = "COM1 to COM4. To use another device, map it to one of these "
                                 "numbers in ports.txt (for example COM2 = /dev/ttyUSB3).";

// Item values are the productType numbers 1 and 2. The MAIN_PRODUCT_TYPE row starts on 2, the same
// as the context's default productType, and dwl51_59MMISelectProjectType stores 2 for either item
// and sets the selector back to that value.
constexpr RingItem kProductTypes[] = {
    {"PCF5087 type 1", 1},
    {"PCF5087 type 2", 2},
};

// One item, value 0, the downloadType for sector by sector. Its selector starts dimmed:
// dwl51_59MMISelectProjectType undims it, and a value change here undims Start, so Start is
// reached only after a product type and then a configuration are chosen.
constexpr RingItem kDownloadConfigs[] = {
    {"Sector by sector", 0},
};

// Settings on the first row, the package file on the second, what the phone answered on
// the third, then the message list, the progress and the two commands.
// clang-format off
constexpr ControlDef kMainControls[] = {
    //         number                kind         label                       x    y    w    h  callback                          options
    ControlRow(MAIN_PORT,            Ring,        "Serial port",             20,  60, 180,  25, dwl51_56MMISelectPort,            {.items = kPorts, .initialValue = 1, .tooltip = kPortTip}),
    ControlRow(MAIN_PRODUCT_TYPE,    Ring,        "Product type",           220,  60, 180,  25, dwl51_59MMISelectProjectType,     {.items = kProductTypes, .initialValue = 2}),
    ControlRow(MAIN_DOWNLOAD_CONFIG, Ring,        "Download configuration", 420,  60, 200,  25, dwl51_60MMIDownloadConfiguration, {.items = kDownloadConfigs, .initiallyDimmed = true}),
    ControlRow(MAIN_LOAD_FILE,       Button,      "Load file...",            20, 115, 120,  30, dwl51_52MMILoadFile),
    ControlRow(MAIN_PATH,            TextBox,     "Software file",          150, 115, 320,  30, nullptr),
    ControlRow(MAIN_LENGTH,          Numeric,     "Length (bytes)",         490, 115, 130,  30, nullptr,                          {.role = ImageLength}),
    ControlRow(MAIN_CPU_LED,         Indicator,   "Processor",               20, 175, 290,  25, nullptr),
    ControlRow(MAIN_FLASH_LED,       Indicator,   "Flash",                  330, 175, 290,  25, nullptr),
    ControlRow(MAIN_MESSAGES,        ListBox,     "Messages",                20, 230, 600, 160, nullptr),
    ControlRow(MAIN_GAUGE_1,         Gauge,       "Download progress",       20, 415, 290,  22, nullptr),
    ControlRow(MAIN_GAUGE_2,         Gauge,       "Programmed",             330, 415, 290,  22, nullptr),
    ControlRow(MAIN_ELAPSED_CAPTION, TextMessage, "Elapsed time:",           20, 465, 110,  30, nullptr),
    ControlRow(MAIN_ELAPSED,         TextMessage, "",                       130, 465, 240,  30, nullptr,                          {.role = ElapsedTime}),
    ControlRow(MAIN_START,           Button,      "Start",                  400, 460, 100,  40, dwl51_50MMIStart,                 {.initiallyDimmed = true}),
    ControlRow(MAIN_QUIT,            Button,      "Quit",                   520, 460, 100,  40, dwl51_51MMIQuit),
};
// clang-format on

// --- Panel 3: switch-on time-out window ---

constexpr const char* kTimeoutText =
    "The phone did not answer within the time-out.\n"
    "Check the cable, the serial port and the battery, then try again.";

// clang-format off
constexpr ControlDef kTimeoutControls[] = {
    //         number        kind         label           x    y    w   h  callback                  options
    ControlRow(TIMEOUT_OK,   Button,      "OK",         190, 120,  80, 30, dwl51_81MMIButtonTimeOut, {.closesPanel = true}),
    ControlRow(TIMEOUT_TEXT, TextMessage, kTimeoutText,  20,  20, 420, 80, nullptr,                  {.role = Message}),
};
// clang-format on

// --- Panel 5: download-successful window ---

constexpr const char* kSuccessfulText =
    "Download successful: the software is programmed into the flash.";

// clang-format off
constexpr ControlDef kSuccessfulControls[] = {
    //         number           kind         label              x    y    w   h  callback                      options
    ControlRow(SUCCESSFUL_OK,   Button,      "OK",            170, 100,  80, 30, dwl51_80MMIDownloadSuccessOk, {.closesPanel = true}),
    ControlRow(SUCCESSFUL_TEXT, TextMessage, kSuccessfulText,  20,  20, 380, 60, nullptr,                      {.role = Message}),
};
// clang-format on

// --- Panel 10: service panel ---

constexpr const char* kServiceText = "Switch on: boot the phone into its\n"
                                     "bootstrap at the working speed.\n"
                                     "Switch off: send the switch-off command.";

// clang-format off
constexpr ControlDef kServiceControls[] = {
    //         number              kind         label           x    y    w   h  callback
    ControlRow(SERVICE_SWITCH_ON,  Button,      "Switch on",   30, 105, 130, 35, dwl53_10SwitchOnMobile),
    ControlRow(SERVICE_SWITCH_OFF, Button,      "Switch off", 200, 105, 130, 35, dwl53_11SwitchOffMobile),
    ControlRow(SERVICE_TEXT,       TextMessage, kServiceText,  20,  15, 320, 75, nullptr),
};
// clang-format on

// --- Menu bar 1 ---

// Menu titles and submenus (no callback) and their items; ids are unique in the bar.
enum : int {
    // Titles of the bar (parent 0) take ids 1 to 4 and submenus take 10 to 14. All of these are
    // below every item id in the table (100 to 170), so no title or submenu shares an id with an
    // item.
    MENU_CONFIGURATION = 1,
    MENU_WAIT_STATES = 2,
    MENU_SERVICE = 3,
    MENU_QUIT = 4,
    // One submenu per chip select: SUBMENU_CS0 + n holds the items of chip select n, with ids 110
    // + 10·n to 114 + 10·n.
    SUBMENU_CS0 = 10,
    SUBMENU_CS1 = 11,
    SUBMENU_CS2 = 12,
    SUBMENU_CS3 = 13,
    // Parent of the Link speed radio items, placed under Configuration.
    SUBMENU_LINK_SPEED = 14,
};

// "302325 baud": the Link speed items are labelled from the link's rate table.
struct RateLabel {
    // Sixteen bytes hold the label of any uint32_t rate: at most 10 digits, 5 characters for "
    // baud" and the NUL (10 + 5 + 1 = 16).
    char text[16] = {};
};

// Writes the decimal digits of rate into digits, least significant first, then copies them back in
// reverse and appends " baud". For 38400, digits gets "00483" (count 5), which reverses to "38400"
// and gives "38400 baud". Because the function is constexpr, every label is built at compile time.
constexpr RateLabel MakeRateLabel(uint32_t rate) {
    // Ten chars are enough because a uint32_t has at most 10 decimal digits (4294967295).
    char digits[10] = {};
    int count = 0;
    // do/while, so that a rate of 0 still writes one digit, "0".
    do {
        digits[count++] = static_cast<char>('0' + rate % 10);
        rate /= 10;
    } while (rate > 0);
    RateLabel label;
    int at = 0;
    while (count > 0)
        label.text[at++] = digits[--count];
    // The range loop over the literal visits all six of its chars, the NUL included, so the label
    // comes out terminated.
    for (char c : " baud") // with its NUL
        label.text[at++] = c;
    return label;
}

template <int Index> constexpr RateLabel kRate = MakeRateLabel(a_PCSpeedValue[Index]);

// With FIRST 160 and AUTO 169, this allows at most 9 speed indices and keeps item 160 + index
// clear of the Fastest-that-works id. The rows below name indices 0 to 8 one by one, and this
// assertion does not check those rows against the count.
static_assert(MENU_LINK_SPEED_FIRST + SPEED_INDEX_COUNT <= MENU_LINK_SPEED_AUTO,
              "one Link speed item per speed index, then the fastest that works");
// Item id = LINK_SPEED_0 + speed index. For example, index 1 (115200 in the context's comment) is
// item 161.
constexpr int LINK_SPEED_0 = MENU_LINK_SPEED_FIRST;

// clang-format off
constexpr MenuItemDef kMainMenuItems[] = {
    // id                label               parent              callback             radio  check
    {MENU_CONFIGURATION, "Configuration",    0,                  nullptr},
    {101,                "Save",             MENU_CONFIGURATION, dwl51_101MMIMenuSave},
    {100,                "Restore",          MENU_CONFIGURATION, dwl51_100MMIMenuRestore},
    {SUBMENU_LINK_SPEED, "Link speed",       MENU_CONFIGURATION, nullptr},
    {LINK_SPEED_0 + 0,   kRate<0>.text,      SUBMENU_LINK_SPEED, LinkSpeedMenuPicked, true},
    {LINK_SPEED_0 + 1,   kRate<1>.text,      SUBMENU_LINK_SPEED, LinkSpeedMenuPicked, true},
    {LINK_SPEED_0 + 2,   kRate<2>.text,      SUBMENU_LINK_SPEED, LinkSpeedMenuPicked, true},
    {LINK_SPEED_0 + 3,   kRate<3>.text,      SUBMENU_LINK_SPEED, LinkSpeedMenuPicked, true},
    {LINK_SPEED_0 + 4,   kRate<4>.text,      SUBMENU_LINK_SPEED, LinkSpeedMenuPicked, true},
    {LINK_SPEED_0 + 5,   kRate<5>.text,      SUBMENU_LINK_SPEED, LinkSpeedMenuPicked, true},
    {LINK_SPEED_0 + 6,   kRate<6>.text,      SUBMENU_LINK_SPEED, LinkSpeedMenuPicked, true},
    {LINK_SPEED_0 + 7,   kRate<7>.text,      SUBMENU_LINK_SPEED, LinkSpeedMenuPicked, true},
    {LINK_SPEED_0 + 8,   kRate<8>.text,      SUBMENU_LINK_SPEED, LinkSpeedMenuPicked, true},
    {MENU_LINK_SPEED_AUTO, "Fastest that works", SUBMENU_LINK_SPEED, LinkSpeedMenuPicked, true},
    {MENU_VERIFY_AFTER_DOWNLOAD, "Verify after download", MENU_CONFIGURATION, VerifyMenuPicked, false, true},

    {MENU_WAIT_STATES,   "Wait states",      0,                  nullptr},
    {SUBMENU_CS0,        "Chip select 0",    MENU_WAIT_STATES,   nullptr},
    {110,                "0 wait state",     SUBMENU_CS0,        dwl51_110MMIMenuCS0_0WaitState},
    {111,                "1 wait state",     SUBMENU_CS0,        dwl51_111MMIMenuCS0_1WaitState},
    {112,                "2 wait states",    SUBMENU_CS0,        dwl51_112MMIMenuCS0_2WaitState},
    {113,                "3 wait states",    SUBMENU_CS0,        dwl51_113MMIMenuCS0_3WaitState},
    {114,                "4 wait states",    SUBMENU_CS0,        dwl51_114MMIMenuCS0_4WaitState},
    {SUBMENU_CS1,        "Chip select 1",    MENU_WAIT_STATES,   nullptr},
    {120,                "0 wait state",     SUBMENU_CS1,        dwl51_120MMIMenuCS1_0WaitState},
    {121,                "1 wait state",     SUBMENU_CS1,        dwl51_121MMIMenuCS1_1WaitState},
    {122,                "2 wait states",    SUBMENU_CS1,        dwl51_122MMIMenuCS1_2WaitState},
    {123,                "3 wait states",    SUBMENU_CS1,        dwl51_123MMIMenuCS1_3WaitState},
    {124,                "4 wait states",    SUBMENU_CS1,        dwl51_124MMIMenuCS1_4WaitState},
    {SUBMENU_CS2,        "Chip select 2",    MENU_WAIT_STATES,   nullptr},
    {130,                "0 wait state",     SUBMENU_CS2,        dwl51_130MMIMenuCS2_0WaitState},
    {131,                "1 wait state",     SUBMENU_CS2,        dwl51_131MMIMenuCS2_1WaitState},
    {132,                "2 wait states",    SUBMENU_CS2,        dwl51_132MMIMenuCS2_2WaitState},
    {133,                "3 wait states",    SUBMENU_CS2,        dwl51_133MMIMenuCS2_3WaitState},
    {134,                "4 wait states",    SUBMENU_CS2,        dwl51_134MMIMenuCS2_4WaitState},
    {SUBMENU_CS3,        "Chip select 3",    MENU_WAIT_STATES,   nullptr},
    {140,                "0 wait state",     SUBMENU_CS3,        dwl51_140MMIMenuCS3_0WaitState},
    {141,                "1 wait state",     SUBMENU_CS3,        dwl51_141MMIMenuCS3_1WaitState},
    {142,                "2 wait states",    SUBMENU_CS3,        dwl51_142MMIMenuCS3_2WaitState},
    {143,                "3 wait states",    SUBMENU_CS3,        dwl51_143MMIMenuCS3_3WaitState},
    {144,                "4 wait states",    SUBMENU_CS3,        dwl51_144MMIMenuCS3_4WaitState},

    {MENU_SERVICE,       "Service",          0,                  nullptr},
    {151,                "Service panel...", MENU_SERVICE,       dwl53_OpenServicePanel},
    {152,                "Read flash to file...", MENU_SERVICE,  ReadFlashMenuPicked},

    {MENU_QUIT,          "Quit",             0,                  nullptr},
    {102,                "Quit",             MENU_QUIT,          dwl51_102MMIMenuQuit},
};

// Panels of mmi.uir, looked up by file and number. The sizes leave room for the controls: on the
// main panel the Quit button ends at x 520 + 100 = 620 and y 460 + 40 = 500, inside 640 x 520. The
// time-out and success windows have no panel callback and close through their buttons'
// closesPanel.
constexpr PanelDef kMmiPanels[] = {
    // file   number            title                     w    h    callback                  controls             role
    {MMI_UIR, PANEL_TURN_ON,    "Switch on the phone",    420, 130, nullptr,                  kTurnOnControls,     PanelRole::Prompt},
    {MMI_UIR, PANEL_MAIN,       "PCF5087 flash download", 640, 520, dwl51_MainPanelCallback,  kMainControls,       PanelRole::Main},
    {MMI_UIR, PANEL_TIMEOUT,    "Switch-on time-out",     460, 170, nullptr,                  kTimeoutControls,    PanelRole::TimeoutWindow},
    {MMI_UIR, PANEL_SUCCESSFUL, "Download successful",    420, 150, nullptr,                  kSuccessfulControls, PanelRole::SuccessWindow},
    {MMI_UIR, PANEL_SERVICE,    "Service",                360, 160, dwl53_16ServicePanelQuit, kServiceControls,    PanelRole::Plain},
};

// One menu bar, number MENUBAR_MAIN. Its items are kMainMenuItems, whose parent ids form the
// Configuration, Wait states, Service and Quit menus.
constexpr MenuBarDef kMmiMenuBars[] = {
    // file   number        items
    {MMI_UIR, MENUBAR_MAIN, kMainMenuItems},
};
// clang-format on

} // namespace

// constinit makes the span constant-initialized, which happens before any dynamic initialization.
// ProgramResourceTables can therefore read it from another translation unit whatever the order of
// static initialization.
constinit const std::span<const PanelDef> g_MmiPanels = kMmiPanels;
// Same for the menu bars; ProgramResourceTables passes this span on unchanged as menuBars.
constinit const std::span<const MenuBarDef> g_MmiMenuBars = kMmiMenuBars;
