// Self-check of the program's panel and menu tables: every panel, control and menu item the
// system addresses exists with the right kind and callback, and the tables are consistent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "display/dwl53ser.h"
#include "display/dwl54util.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/panel_tables.h"
#include "records/mmi_uir.h"
#include "records/utility_uir.h"
#include "resources/program_tables.h"
#include "shell/dwl51mmi.h"
#include "shell/flash_to_file.h"
#include "shell/link_speed_menu.h"
#include "shell/verify_menu.h"
#include "support/headless_fixture.h"

namespace {

// Checks the program's resource tables against what the system addresses. It checks that panels
// and control numbers are unique, that controls fit inside their panels, and that each named
// panel, control and menu item has the expected kind, callback, dimming, ring items and role. T
// hands every test the same tables from ProgramResourceTables. FindControl and ExpectControls find
// a panel by resource file and number, then a control by number, and trace each failure with all
// three. PathOf turns a menu item's parent chain into a slash path, so menu checks compare
// readable paths rather than ids. The last two tests load real panels on the headless backend and
// check that nothing from an earlier test carries over.
const ResourceTables& T() {
    return ProgramResourceTables();
}

// Linear scan of the panel's controls. It returns the first control with that number, or nullptr
// when none has it.
const ControlDef* FindControl(const PanelDef* panel, int number) {
    for (const ControlDef& c : panel->controls)
        if (c.number == number) return &c;
    return nullptr;
}

// One expected control. The callback is nullptr for controls that have none. Because dimmed
// defaults to false, a three-field brace entry means the control does not start dimmed.
struct Expected {
    int number;
    ControlKind kind;
    CtrlCallbackPtr callback;
    bool dimmed = false;
};

// An ASSERT inside a void helper returns only from the helper, so a missing panel ends this check
// but the calling test goes on. Each control is checked for kind, callback and initial dimming,
// and SCOPED_TRACE names file, panel and control on any failure.
void ExpectControls(const char* file, int panelNumber, std::initializer_list<Expected> list) {
    const PanelDef* panel = FindPanelDef(T(), file, panelNumber);
    ASSERT_NE(panel, nullptr) << file << " panel " << panelNumber;
    for (const Expected& e : list) {
        SCOPED_TRACE(std::string(file) + " panel " + std::to_string(panelNumber) + " control " +
                     std::to_string(e.number));
        const ControlDef* c = FindControl(panel, e.number);
        // A missing control aborts the rest of the list, since the later entries would be checked
        // against a panel already known to be wrong.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, e.kind);
        EXPECT_EQ(c->callback, e.callback);
        EXPECT_EQ(c->initiallyDimmed, e.dimmed);
    }
}

// A (file, number) set catches a panel declared twice, because insert returns false as its second
// member on a repeat. A per-panel set of numbers catches a control number used twice in one panel.
TEST(ResourceTables, EveryPanelIsConsistent) {
    std::set<std::pair<std::string, int>> panels;
    for (const PanelDef& p : T().panels) {
        SCOPED_TRACE(std::string(p.resourceFile) + " panel " + std::to_string(p.number));
        EXPECT_TRUE(panels.insert({p.resourceFile, p.number}).second) << "duplicate panel";
        ASSERT_NE(p.title, nullptr);
        EXPECT_GT(std::strlen(p.title), 0u);
        std::set<int> numbers;
        for (const ControlDef& c : p.controls) {
            SCOPED_TRACE("control " + std::to_string(c.number));
            EXPECT_TRUE(numbers.insert(c.number).second) << "duplicate control number";
            // The label may be empty but not null. The error windows' message labels are empty
            // strings, which a later test checks.
            ASSERT_NE(c.label, nullptr);
            // Inside the panel, so every backend can draw it.
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            // Edges are compared with <=, so a control may touch the border. With x 10 and w 90 in
            // a panel 100 wide, 100 <= 100 passes; w 91 fails.
            EXPECT_LE(c.x + c.w, p.w);
            EXPECT_LE(c.y + c.h, p.h);
            // A Ring must have items, and a control of any other kind must have none; either
            // mismatch fails.
            EXPECT_EQ(c.kind == ControlKind::Ring, !c.items.empty());
            // Only controls flagged as closing their panel are required to carry a callback; other
            // controls may have nullptr.
            if (c.closesPanel) {
                EXPECT_NE(c.callback, nullptr);
            }
        }
    }
}

TEST(ResourceTables, MainPanelHasTheControlsTheSystemAddresses) {
    // The callback column marks which controls the program reacts to. In the last column, only the
    // download configuration ring and Start begin dimmed, which the fixture test later reads back
    // after loading.
    ExpectControls(
        MMI_UIR, PANEL_MAIN,
        {
            {MAIN_PORT, ControlKind::Ring, dwl51_56MMISelectPort, false},
            {MAIN_PRODUCT_TYPE, ControlKind::Ring, dwl51_59MMISelectProjectType, false},
            {MAIN_LOAD_FILE, ControlKind::Button, dwl51_52MMILoadFile, false},
            {MAIN_DOWNLOAD_CONFIG, ControlKind::Ring, dwl51_60MMIDownloadConfiguration, true},
            {MAIN_START, ControlKind::Button, dwl51_50MMIStart, true},
            {MAIN_PATH, ControlKind::TextBox, nullptr, false},
            {MAIN_LENGTH, ControlKind::Numeric, nullptr, false},
            {MAIN_MESSAGES, ControlKind::ListBox, nullptr, false},
            {MAIN_GAUGE_1, ControlKind::Gauge, nullptr, false},
            {MAIN_GAUGE_2, ControlKind::Gauge, nullptr, false},
            {MAIN_ELAPSED, ControlKind::TextMessage, nullptr, false},
            {MAIN_FLASH_LED, ControlKind::Indicator, nullptr, false},
            {MAIN_CPU_LED, ControlKind::Indicator, nullptr, false},
            {MAIN_QUIT, ControlKind::Button, dwl51_51MMIQuit, false},
        });
    // The panel is looked up again because ExpectControls keeps its pointer to itself.
    const PanelDef* main = FindPanelDef(T(), MMI_UIR, PANEL_MAIN);
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->title, "PCF5087 flash download");
    EXPECT_EQ(main->callback, dwl51_MainPanelCallback);

    // The rings' items and starting values match the context's initial values.
    // Ports: only those a saved configuration can carry (COM1 to COM4).
    const ControlDef* port = FindControl(main, MAIN_PORT);
    // Asserting the size first keeps the indexed loop inside the items. Item i must read "COM"
    // followed by i+1 and have value i+1, so item 0 is COM1 with value 1 and item 3 is COM4 with
    // value 4; initialValue 1 starts on COM1.
    ASSERT_EQ(port->items.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(port->items[i].label, "COM" + std::to_string(i + 1));
        EXPECT_EQ(port->items[i].value, i + 1);
    }
    EXPECT_EQ(port->initialValue, 1);
    // Type values are 1 and 2, and initialValue 2 makes the panel open on type 2, which
    // HeadlessValue reads back in the fixture test below.
    const ControlDef* type = FindControl(main, MAIN_PRODUCT_TYPE);
    ASSERT_EQ(type->items.size(), 2u);
    EXPECT_STREQ(type->items[0].label, "PCF5087 type 1");
    EXPECT_EQ(type->items[0].value, 1);
    EXPECT_STREQ(type->items[1].label, "PCF5087 type 2");
    EXPECT_EQ(type->items[1].value, 2);
    EXPECT_EQ(type->initialValue, 2);
    const ControlDef* config = FindControl(main, MAIN_DOWNLOAD_CONFIG);
    // A single choice with value 0, so the ring cannot be moved to another value.
    ASSERT_EQ(config->items.size(), 1u);
    EXPECT_STREQ(config->items[0].label, "Sector by sector");
    EXPECT_EQ(config->items[0].value, 0);
}

TEST(ResourceTables, PromptResultAndServiceWindows) {
    // These entries leave out the dimmed field, so all of these controls must start undimmed.
    ExpectControls(MMI_UIR, PANEL_TURN_ON, {{TURN_ON_TEXT, ControlKind::TextMessage, nullptr}});
    ExpectControls(MMI_UIR, PANEL_TIMEOUT,
                   {{TIMEOUT_OK, ControlKind::Button, dwl51_81MMIButtonTimeOut},
                    {TIMEOUT_TEXT, ControlKind::TextMessage, nullptr}});
    ExpectControls(MMI_UIR, PANEL_SUCCESSFUL,
                   {{SUCCESSFUL_OK, ControlKind::Button, dwl51_80MMIDownloadSuccessOk},
                    {SUCCESSFUL_TEXT, ControlKind::TextMessage, nullptr}});
    ExpectControls(MMI_UIR, PANEL_SERVICE,
                   {{SERVICE_SWITCH_ON, ControlKind::Button, dwl53_10SwitchOnMobile},
                    {SERVICE_SWITCH_OFF, ControlKind::Button, dwl53_11SwitchOffMobile}});
    // The service panel's own callback, not a control, is the one expected to handle closing it.
    EXPECT_EQ(FindPanelDef(T(), MMI_UIR, PANEL_SERVICE)->callback, dwl53_16ServicePanelQuit);

    const PanelDef* success = FindPanelDef(T(), MMI_UIR, PANEL_SUCCESSFUL);
    // rfind from position 0 can only match at the start, so this is a prefix check: the label must
    // begin with "Download successful" and may continue after it.
    EXPECT_EQ(
        std::string(FindControl(success, SUCCESSFUL_TEXT)->label).rfind("Download successful", 0),
        0u);
    EXPECT_TRUE(FindControl(success, SUCCESSFUL_OK)->closesPanel);
    const PanelDef* timeout = FindPanelDef(T(), MMI_UIR, PANEL_TIMEOUT);
    // The timeout text only has to be non-empty, while the prompt's text must contain "ON"
    // somewhere.
    EXPECT_NE(std::strlen(FindControl(timeout, TIMEOUT_TEXT)->label), 0u);
    EXPECT_TRUE(FindControl(timeout, TIMEOUT_OK)->closesPanel);
    const PanelDef* prompt = FindPanelDef(T(), MMI_UIR, PANEL_TURN_ON);
    EXPECT_NE(std::strstr(FindControl(prompt, TURN_ON_TEXT)->label, "ON"), nullptr);
}

TEST(ResourceTables, ErrorWindowsHaveButtonAndMessage) {
    // All six error windows share the control numbers ERR_WINDOW_OK and ERR_WINDOW_MESSAGE and
    // differ only in panel number and button callback.
    const std::map<int, CtrlCallbackPtr> windows = {
        {PANEL_BOOT_ERR, dwl54_4BootErrorWindowsButton},
        {PANEL_COMMAND_ERR, dwl54_6CommandErrWindowButton},
        {PANEL_CONF_FILE_ERR, dwl54_2ConfFileErrButton},
        {PANEL_FLASH_FILE_ERR, dwl54_1FlashFileErrButton},
        {PANEL_GENERIC_ERR, dwl54_0GenericErrWindowsButton},
        {PANEL_LIB_PC_ERR, dwl54_3PcLibrairiesErrButton},
    };
    for (const auto& [number, callback] : windows) {
        ExpectControls(UTILITY_UIR, number,
                       {{ERR_WINDOW_OK, ControlKind::Button, callback},
                        {ERR_WINDOW_MESSAGE, ControlKind::TextMessage, nullptr}});
        const PanelDef* p = FindPanelDef(T(), UTILITY_UIR, number);
        ASSERT_NE(p, nullptr);
        // Error windows have no panel callback; their button is the control flagged to close the
        // panel.
        EXPECT_EQ(p->callback, nullptr);
        EXPECT_TRUE(FindControl(p, ERR_WINDOW_OK)->closesPanel) << "the close box is the button";
        EXPECT_STREQ(FindControl(p, ERR_WINDOW_MESSAGE)->label, "") << "the system sets it";
    }
    // A number with no table entry gives nullptr; 2 is used here as a Utility.uir panel number
    // that is not defined.
    EXPECT_EQ(FindPanelDef(T(), UTILITY_UIR, 2), nullptr);
}

// The backends know panels and controls by role only: the console prints the main panel's
// length and elapsed time and the message of the prompt and of every result window, the
// window keeps result windows clear of the main panel. Each role sits on the control the
// system writes to, and on no other.
TEST(ResourceTables, RolesTheBackendsRelyOn) {
    // One row per window: resource file, panel number, the role it must carry, and the control
    // number of its message.
    const struct {
        const char* file;
        int panel;
        PanelRole role;
        int message;
    } shown[] = {
        {MMI_UIR, PANEL_TURN_ON, PanelRole::Prompt, TURN_ON_TEXT},
        {MMI_UIR, PANEL_TIMEOUT, PanelRole::TimeoutWindow, TIMEOUT_TEXT},
        {MMI_UIR, PANEL_SUCCESSFUL, PanelRole::SuccessWindow, SUCCESSFUL_TEXT},
        {UTILITY_UIR, PANEL_BOOT_ERR, PanelRole::ErrorWindow, ERR_WINDOW_MESSAGE},
        {UTILITY_UIR, PANEL_COMMAND_ERR, PanelRole::ErrorWindow, ERR_WINDOW_MESSAGE},
        {UTILITY_UIR, PANEL_CONF_FILE_ERR, PanelRole::ErrorWindow, ERR_WINDOW_MESSAGE},
        {UTILITY_UIR, PANEL_FLASH_FILE_ERR, PanelRole::ErrorWindow, ERR_WINDOW_MESSAGE},
        {UTILITY_UIR, PANEL_GENERIC_ERR, PanelRole::ErrorWindow, ERR_WINDOW_MESSAGE},
        {UTILITY_UIR, PANEL_LIB_PC_ERR, PanelRole::ErrorWindow, ERR_WINDOW_MESSAGE},
    };
    for (const auto& s : shown) {
        SCOPED_TRACE(std::string(s.file) + " panel " + std::to_string(s.panel));
        const PanelDef* p = FindPanelDef(T(), s.file, s.panel);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->role, s.role);
        // FindControlByRole must land on the very control number the system writes the message to,
        // and that control must be a TextMessage.
        const ControlDef* message = FindControlByRole(*p, ControlRole::Message);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->number, s.message);
        EXPECT_EQ(message->kind, ControlKind::TextMessage);
    }

    const PanelDef* main = FindPanelDef(T(), MMI_UIR, PANEL_MAIN);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->role, PanelRole::Main);
    // The console reads the main panel's length and elapsed time by role, so each role must point
    // at MAIN_LENGTH and MAIN_ELAPSED.
    const ControlDef* length = FindControlByRole(*main, ControlRole::ImageLength);
    const ControlDef* elapsed = FindControlByRole(*main, ControlRole::ElapsedTime);
    ASSERT_NE(length, nullptr);
    ASSERT_NE(elapsed, nullptr);
    EXPECT_EQ(length->number, MAIN_LENGTH);
    EXPECT_EQ(elapsed->number, MAIN_ELAPSED);

    // Over every panel: one main panel; a message only, and exactly one, where a prompt or a
    // result window shows it; error windows only in Utility.uir.
    int mains = 0;
    for (const PanelDef& p : T().panels) {
        SCOPED_TRACE(std::string(p.resourceFile) + " panel " + std::to_string(p.number));
        // The lambda captures p by reference, so on each iteration it counts controls of the panel
        // currently being checked.
        auto count = [&](ControlRole role) {
            return std::count_if(p.controls.begin(), p.controls.end(),
                                 [&](const ControlDef& c) { return c.role == role; });
        };
        const bool isMain = p.role == PanelRole::Main;
        const bool showsMessage =
            p.role == PanelRole::Prompt || p.role == PanelRole::SuccessWindow ||
            p.role == PanelRole::TimeoutWindow || p.role == PanelRole::ErrorWindow;
        // Adding a bool adds 1 for a Main panel and 0 otherwise; the final check needs exactly
        // one.
        mains += isMain;
        EXPECT_EQ(count(ControlRole::Message), showsMessage ? 1 : 0);
        // Length and elapsed roles may appear once on the main panel and nowhere else, and panels
        // of any other role must have no message control.
        EXPECT_EQ(count(ControlRole::ImageLength), isMain ? 1 : 0);
        EXPECT_EQ(count(ControlRole::ElapsedTime), isMain ? 1 : 0);
        if (p.role == PanelRole::ErrorWindow) {
            EXPECT_STREQ(p.resourceFile, UTILITY_UIR);
        }
    }
    EXPECT_EQ(mains, 1);
}

// "Menu/Submenu/Item" path of a menu item.
std::string PathOf(const MenuBarDef& bar, const MenuItemDef& item) {
    // The path is built upward. Each step scans the whole bar for the parent's id, prepends that
    // label, and stops at parent 0, the top level. For example, "38400 baud" under "Link speed"
    // under "Configuration" becomes "Configuration/Link speed/38400 baud". A parent id found
    // nowhere gives "<orphan>".
    std::string path = item.label;
    for (int parent = item.parent; parent != 0;) {
        const MenuItemDef* up = nullptr;
        for (const MenuItemDef& other : bar.items)
            if (other.id == parent) up = &other;
        if (!up) return "<orphan>";
        path = std::string(up->label) + "/" + path;
        parent = up->parent;
    }
    return path;
}

TEST(ResourceTables, MenuBarItems) {
    const MenuBarDef* bar = FindMenuBarDef(T(), MMI_UIR, MENUBAR_MAIN);
    ASSERT_NE(bar, nullptr);
    std::set<int> ids;
    std::map<std::string, MenuCallbackPtr> byPath;
    std::map<std::string, int> radioIds; // the radio items: path and id
    std::map<std::string, int> checkIds; // the check items
    for (const MenuItemDef& item : bar->items) {
        // Ids must be unique and positive, since a parent value of 0 means the item is top level.
        EXPECT_TRUE(ids.insert(item.id).second) << "duplicate id " << item.id;
        EXPECT_GT(item.id, 0);
        if (item.callback) {
            // Only items with a callback go into byPath, so menus are left out. emplace fails on a
            // second item with the same path and callback, which reports that path.
            EXPECT_TRUE(byPath.emplace(PathOf(*bar, item), item.callback).second)
                << PathOf(*bar, item);
        }
        if (item.radio) radioIds.emplace(PathOf(*bar, item), item.id);
        if (item.check) checkIds.emplace(PathOf(*bar, item), item.id);
        // An item may be radio or check, not both.
        EXPECT_FALSE(item.radio && item.check) << item.label;
    }
    // Parents are menus (no callback) of the same bar, declared before their items.
    for (size_t i = 0; i < bar->items.size(); ++i) {
        if (bar->items[i].parent == 0) continue;
        bool found = false;
        // Only items before i are searched, so a parent declared after its child leaves found
        // false. Every matching parent must have no callback.
        for (size_t j = 0; j < i; ++j)
            if (bar->items[j].id == bar->items[i].parent) {
                found = true;
                EXPECT_EQ(bar->items[j].callback, nullptr);
            }
        EXPECT_TRUE(found) << bar->items[i].label;
    }

    // byPath must equal this map exactly, so an extra item with a callback, a missing one, or a
    // wrong callback all fail. Every link-speed entry shares LinkSpeedMenuPicked.
    const std::map<std::string, MenuCallbackPtr> expected = {
        {"Configuration/Save", dwl51_101MMIMenuSave},
        {"Configuration/Restore", dwl51_100MMIMenuRestore},
        {"Configuration/Link speed/38400 baud", LinkSpeedMenuPicked},
        {"Configuration/Link speed/115200 baud", LinkSpeedMenuPicked},
        {"Configuration/Link speed/162500 baud", LinkSpeedMenuPicked},
        {"Configuration/Link speed/203125 baud", LinkSpeedMenuPicked},
        {"Configuration/Link speed/220338 baud", LinkSpeedMenuPicked},
        {"Configuration/Link speed/240740 baud", LinkSpeedMenuPicked},
        {"Configuration/Link speed/260000 baud", LinkSpeedMenuPicked},
        {"Configuration/Link speed/270833 baud", LinkSpeedMenuPicked},
        {"Configuration/Link speed/302325 baud", LinkSpeedMenuPicked},
        {"Configuration/Link speed/Fastest that works", LinkSpeedMenuPicked},
        {"Configuration/Verify after download", VerifyMenuPicked},
        {"Service/Service panel...", dwl53_OpenServicePanel},
        {"Service/Read flash to file...", ReadFlashMenuPicked},
        {"Quit/Quit", dwl51_102MMIMenuQuit},
        {"Wait states/Chip select 0/0 wait state", dwl51_110MMIMenuCS0_0WaitState},
        {"Wait states/Chip select 0/1 wait state", dwl51_111MMIMenuCS0_1WaitState},
        {"Wait states/Chip select 0/2 wait states", dwl51_112MMIMenuCS0_2WaitState},
        {"Wait states/Chip select 0/3 wait states", dwl51_113MMIMenuCS0_3WaitState},
        {"Wait states/Chip select 0/4 wait states", dwl51_114MMIMenuCS0_4WaitState},
        {"Wait states/Chip select 1/0 wait state", dwl51_120MMIMenuCS1_0WaitState},
        {"Wait states/Chip select 1/1 wait state", dwl51_121MMIMenuCS1_1WaitState},
        {"Wait states/Chip select 1/2 wait states", dwl51_122MMIMenuCS1_2WaitState},
        {"Wait states/Chip select 1/3 wait states", dwl51_123MMIMenuCS1_3WaitState},
        {"Wait states/Chip select 1/4 wait states", dwl51_124MMIMenuCS1_4WaitState},
        {"Wait states/Chip select 2/0 wait state", dwl51_130MMIMenuCS2_0WaitState},
        {"Wait states/Chip select 2/1 wait state", dwl51_131MMIMenuCS2_1WaitState},
        {"Wait states/Chip select 2/2 wait states", dwl51_132MMIMenuCS2_2WaitState},
        {"Wait states/Chip select 2/3 wait states", dwl51_133MMIMenuCS2_3WaitState},
        {"Wait states/Chip select 2/4 wait states", dwl51_134MMIMenuCS2_4WaitState},
        {"Wait states/Chip select 3/0 wait state", dwl51_140MMIMenuCS3_0WaitState},
        {"Wait states/Chip select 3/1 wait state", dwl51_141MMIMenuCS3_1WaitState},
        {"Wait states/Chip select 3/2 wait states", dwl51_142MMIMenuCS3_2WaitState},
        {"Wait states/Chip select 3/3 wait states", dwl51_143MMIMenuCS3_3WaitState},
        {"Wait states/Chip select 3/4 wait states", dwl51_144MMIMenuCS3_4WaitState},
    };
    EXPECT_EQ(byPath, expected);

    // The Link speed items, and only they, are radio items; the system checks them by id, a
    // rate's item by its speed index.
    const std::map<std::string, int> expectedRadio = {
        {"Configuration/Link speed/38400 baud", MENU_LINK_SPEED_FIRST + 0},
        {"Configuration/Link speed/115200 baud", MENU_LINK_SPEED_FIRST + 1},
        {"Configuration/Link speed/162500 baud", MENU_LINK_SPEED_FIRST + 2},
        {"Configuration/Link speed/203125 baud", MENU_LINK_SPEED_FIRST + 3},
        {"Configuration/Link speed/220338 baud", MENU_LINK_SPEED_FIRST + 4},
        {"Configuration/Link speed/240740 baud", MENU_LINK_SPEED_FIRST + 5},
        {"Configuration/Link speed/260000 baud", MENU_LINK_SPEED_FIRST + 6},
        {"Configuration/Link speed/270833 baud", MENU_LINK_SPEED_FIRST + 7},
        {"Configuration/Link speed/302325 baud", MENU_LINK_SPEED_FIRST + 8},
        {"Configuration/Link speed/Fastest that works", MENU_LINK_SPEED_AUTO},
    };
    // Each rate's id is MENU_LINK_SPEED_FIRST plus its index, from +0 for 38400 to +8 for 302325.
    // "Fastest that works" has its own id, MENU_LINK_SPEED_AUTO.
    EXPECT_EQ(radioIds, expectedRadio);
    // Verify after download is the one and only check item.
    EXPECT_EQ(checkIds, (std::map<std::string, int>{
                            {"Configuration/Verify after download", MENU_VERIFY_AFTER_DOWNLOAD}}));
}

// The fixture others build on: the program's tables on the headless backend, in a fresh
// directory.
class Fixture : public HeadlessFixture {};

TEST_F(Fixture, LoadsTheProgramPanelsInAFreshDirectory) {
    char cwd[PATH_MAX];
    // The fixture must have switched into TempDir. config.txt is absent at first, and access
    // returns -1 for it until WriteFile creates it.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), TempDir());
    EXPECT_EQ(access("config.txt", F_OK), -1) << "the directory starts empty";
    WriteFile("config.txt", "x");
    EXPECT_EQ(access("config.txt", F_OK), 0);

    // Parent 0 loads the main panel at top level, and the menu bar loads into it. A positive
    // handle means success; the values and dimming read back must match the tables' initialValue
    // and dimmed flags.
    int main = LoadPanel(0, MMI_UIR, PANEL_MAIN);
    ASSERT_GT(main, 0);
    int bar = LoadMenuBar(main, MMI_UIR, MENUBAR_MAIN);
    ASSERT_GT(bar, 0);
    EXPECT_TRUE(HeadlessHasMenuBar(main));
    EXPECT_EQ(HeadlessValue(main, MAIN_PORT), 1);
    EXPECT_EQ(HeadlessValue(main, MAIN_PRODUCT_TYPE), 2);
    EXPECT_TRUE(HeadlessDimmed(main, MAIN_START));
    EXPECT_TRUE(HeadlessDimmed(main, MAIN_DOWNLOAD_CONFIG));
    EXPECT_FALSE(HeadlessDimmed(main, MAIN_LOAD_FILE));
    for (int number : {PANEL_BOOT_ERR, PANEL_COMMAND_ERR, PANEL_CONF_FILE_ERR, PANEL_FLASH_FILE_ERR,
                       PANEL_GENERIC_ERR, PANEL_LIB_PC_ERR})
        EXPECT_GT(LoadPanel(0, UTILITY_UIR, number), 0) << number;
}

TEST_F(Fixture, StartsEveryTestAfresh) {
    // Whatever the previous test left (panels, recordings) is gone.
    EXPECT_TRUE(UiAllPanels().empty());
    EXPECT_TRUE(HeadlessDisplayHistory().empty());
    EXPECT_TRUE(HeadlessPopups().empty());
    // HeadlessFindPanel returns 0 when no panel from that file and number is loaded.
    EXPECT_EQ(HeadlessFindPanel(MMI_UIR, PANEL_MAIN), 0);
}

} // namespace
