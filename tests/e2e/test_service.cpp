// Service commands against the simulated phone: switch-on into the bootstrap at working
// speed, switch-off, and the service panel's own opening and closing.
#include <algorithm>
#include <chrono>

#include "display/dwl53ser.h"
#include "e2e/engine_fixture.h"
#include "shell/dwl51mmi.h"

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

class ServiceTest : public PhoneFixture {
  protected:
    void SetUp() override {
        PhoneFixture::SetUp();
        v_ServicePanel = -1;
    }

    int OpenServicePanel() {
        EXPECT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, dwl53_OpenServicePanel));
        return v_ServicePanel;
    }
};

TEST_F(ServiceTest, SwitchOnRaisesTheLinkThenSwitchOffTurnsThePhoneOff) {
    StartPhone();
    const int panel = OpenServicePanel();
    ASSERT_GT(panel, 0);
    ASSERT_TRUE(HeadlessPress(panel, SERVICE_SWITCH_ON));
    EXPECT_EQ(HeadlessDisplayCount(MMI_UIR, PANEL_TURN_ON), 1);
    EXPECT_EQ(HeadlessFindPanel(MMI_UIR, PANEL_TURN_ON), 0);
    EXPECT_EQ(LiveWindows(), 1); // the service panel only: nothing shown on success
    auto report = sim().report();
    ASSERT_EQ(report.sessions.size(), 1u);
    EXPECT_TRUE(report.sessions[0].bootstrapRunning);
    EXPECT_EQ(report.sessions[0].workingBaud, 115200u);
    EXPECT_EQ(report.sessions[0].commands.back().opcode, 0xEF); // PMU set last
    EXPECT_EQ(report.closes, 0);                                // the port stays open

    ASSERT_TRUE(HeadlessPress(panel, SERVICE_SWITCH_OFF));
    EXPECT_TRUE(sim().waitForSwitchOff(2s));
    EXPECT_EQ(LiveWindows(), 1);
    EXPECT_TRUE(sim().report().violations.empty());
}

TEST_F(ServiceTest, SilentPhoneShowsTheSwitchOnTimeOut) {
    auto options = PhoneOptions();
    options.faults.push_back({.step = "boot.announce", .action = phonesim::FaultAction::Silence});
    StartPhone(options);
    PlatformSetTimeScaleForTests(10);
    const int panel = OpenServicePanel();
    ASSERT_TRUE(HeadlessPress(panel, SERVICE_SWITCH_ON));
    EXPECT_EQ(HeadlessFindPanel(MMI_UIR, PANEL_TURN_ON), 0);
    EXPECT_GT(HeadlessFindPanel(MMI_UIR, PANEL_TIMEOUT), 0);
}

TEST_F(ServiceTest, UndescribedFlashIsReported) {
    auto options = PhoneOptions();
    options.manufacturerId = 0x04;
    options.deviceId = 0x11;
    StartPhone(options);
    const int panel = OpenServicePanel();
    ASSERT_TRUE(HeadlessPress(panel, SERVICE_SWITCH_ON));
    EXPECT_EQ(ErrorWindowText(PANEL_FLASH_FILE_ERR),
              "FLASH DESCRIPTION : The flash id is not known (Not description in the file "
              "flash.txt)");
    EXPECT_EQ(sim().report().sessions[0].speedIndex, 0xFFFFFFFFu); // no speed change sent
}

TEST_F(ServiceTest, NothingHappensForProductTypeZeroOrWithoutPhone) {
    const int panel = OpenServicePanel();
    sg_DownloadContext.productType = 0;
    ASSERT_TRUE(HeadlessPress(panel, SERVICE_SWITCH_ON));
    EXPECT_EQ(HeadlessDisplayCount(MMI_UIR, PANEL_TURN_ON), 0);

    // Switch-off on a port that was never opened: no window, no wait.
    ASSERT_TRUE(HeadlessPress(panel, SERVICE_SWITCH_OFF));
    EXPECT_EQ(LiveWindows(), 1);
}

TEST_F(ServiceTest, PanelOpensOnceAndItsCloseBoxDiscardsIt) {
    const int panel = OpenServicePanel();
    ASSERT_GT(panel, 0);
    EXPECT_TRUE(HeadlessPanelDisplayed(panel));
    EXPECT_EQ(OpenServicePanel(), panel);
    EXPECT_EQ(HeadlessFindPanels(MMI_UIR, PANEL_SERVICE).size(), 1u);
    ASSERT_TRUE(HeadlessClosePanel(panel));
    EXPECT_EQ(v_ServicePanel, -1);
    EXPECT_EQ(HeadlessFindPanel(MMI_UIR, PANEL_SERVICE), 0);
    EXPECT_GT(OpenServicePanel(), panel);
}

// A download holds the lock: the service panel's commands are refused while it runs, pressed
// or called, and nothing of theirs reaches the wire.
TEST_F(ServiceTest, CommandsAreRefusedWhileADownloadRuns) {
    const auto image = Pattern(40000);
    LoadPackage(image);
    EnableStart();
    auto options = PhoneOptions();
    options.pace = true; // a transfer of a few seconds, as on a real cable
    StartPhone(options);
    const int panel = OpenServicePanel();
    ASSERT_GT(panel, 0);

    bool tried = false, onPressed = true, offPressed = true;
    size_t commandsBefore = 0, commandsAfter = 0;
    HeadlessPostActionWhen(
        [] {
            int v = HeadlessValue(v_Panel, MAIN_GAUGE_1);
            return v > 0 && v < 100;
        },
        [&] {
            tried = true;
            commandsBefore = sim().report().sessions.back().commands.size();
            onPressed = HeadlessPress(panel, SERVICE_SWITCH_ON);
            offPressed = HeadlessPress(panel, SERVICE_SWITCH_OFF);
            // A click the window took before it dimmed the buttons reaches the callbacks.
            dwl53_10SwitchOnMobile(panel, SERVICE_SWITCH_ON, EVENT_COMMIT, nullptr, 0, 0);
            dwl53_11SwitchOffMobile(panel, SERVICE_SWITCH_OFF, EVENT_COMMIT, nullptr, 0, 0);
            commandsAfter = sim().report().sessions.back().commands.size();
        });
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));

    ASSERT_TRUE(tried);
    EXPECT_FALSE(onPressed);
    EXPECT_FALSE(offPressed);
    EXPECT_EQ(commandsAfter, commandsBefore);
    EXPECT_EQ(HeadlessDisplayCount(MMI_UIR, PANEL_TURN_ON), 1); // Start's own prompt only
    EXPECT_GT(HeadlessFindPanel(MMI_UIR, PANEL_SUCCESSFUL), 0);
    ASSERT_TRUE(sim().waitForSwitchOff(2s));
    const auto report = sim().report();
    EXPECT_TRUE(report.violations.empty()) << report.toJson();
    EXPECT_EQ(report.opens, 1);
    ASSERT_EQ(report.sessions.size(), 1u);
    EXPECT_EQ(report.switchOffs, 1);
    for (const auto& sector : report.sessions[0].sectors)
        EXPECT_EQ(sector.attempt, 1) << "sector " << sector.sector << " sent again";
    const auto flash = sim().flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));

    // Once the download is over the commands work again.
    EXPECT_FALSE(HeadlessDimmed(panel, SERVICE_SWITCH_ON));
    EXPECT_FALSE(HeadlessDimmed(panel, SERVICE_SWITCH_OFF));
}

// The switch-on holds the lock for its whole run: Start, the loader, the menu bar and the
// switch-off are unavailable until it ends.
TEST_F(ServiceTest, SwitchOnLocksThePanelWhileItRuns) {
    StartPhone();
    const int panel = OpenServicePanel();
    bool checked = false, locked = false, startPressed = true, offPressed = true;
    HeadlessPostAction([&] {
        checked = true;
        locked = dwl52_IsLocked() && !HeadlessHasMenuBar(v_Panel) &&
                 HeadlessDimmed(v_Panel, MAIN_LOAD_FILE) &&
                 HeadlessDimmed(panel, SERVICE_SWITCH_ON);
        startPressed = HeadlessPress(v_Panel, MAIN_START);
        offPressed = HeadlessPress(panel, SERVICE_SWITCH_OFF);
        dwl53_11SwitchOffMobile(panel, SERVICE_SWITCH_OFF, EVENT_COMMIT, nullptr, 0, 0);
    });
    ASSERT_TRUE(HeadlessPress(panel, SERVICE_SWITCH_ON));
    ASSERT_TRUE(checked);
    EXPECT_TRUE(locked);
    EXPECT_FALSE(startPressed);
    EXPECT_FALSE(offPressed);
    EXPECT_EQ(LiveWindows(), 1); // success: nothing shown
    EXPECT_TRUE(PanelUnlocked());
    const auto report = sim().report();
    EXPECT_FALSE(report.sessions[0].switchedOff);
    EXPECT_TRUE(report.violations.empty());
}

// The boot and the commands block for many seconds on a phone that stops answering; events
// keep being handled meanwhile, and the locked controls refuse everything.
TEST_F(ServiceTest, EventsRunDuringTheCommandWaitsOfAStart) {
    LoadPackage(Pattern(20000));
    EnableStart();
    auto options = PhoneOptions();
    options.faults.push_back({.step = "cmd.E9", .action = phonesim::FaultAction::Silence});
    StartPhone(options);
    PlatformSetTimeScaleForTests(10); // 4 checks of 10 s and 3 attempts of 10 s: 7 s here

    using Clock = std::chrono::steady_clock;
    struct Ticks {
        int count = 0;
        Clock::duration longestGap{};
        Clock::time_point last{};
        bool refusedAll = true;
    } ticks;
    // A timer of the window: it runs at every event turn and re-arms itself.
    std::function<void()> tick = [&] {
        const auto now = Clock::now();
        if (ticks.count > 0) ticks.longestGap = std::max(ticks.longestGap, now - ticks.last);
        ticks.last = now;
        ++ticks.count;
        if (dwl52_IsLocked()) {
            ticks.refusedAll = ticks.refusedAll && !HeadlessPress(v_Panel, MAIN_START) &&
                               !HeadlessPress(v_Panel, MAIN_LOAD_FILE) &&
                               !HeadlessChangeValue(v_Panel, MAIN_PORT, 2) &&
                               !HeadlessHasMenuBar(v_Panel);
            HeadlessPostAction(tick);
        }
    };
    HeadlessPostActionWhen([] { return dwl52_IsLocked(); }, tick);
    const auto started = Clock::now();
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
    const auto took = Clock::now() - started;

    EXPECT_EQ(ErrorWindowText(PANEL_COMMAND_ERR),
              std::string(dwl52_ResultMessage(RESULT_COMMAND, 2, nullptr)));
    EXPECT_TRUE(ticks.refusedAll);
    // Before, the window was not served at all during these waits: one turn at the lock and
    // one after each display, then seconds of nothing.
    using std::chrono::milliseconds;
    EXPECT_GE(ticks.count, std::chrono::duration_cast<milliseconds>(took).count() / 500)
        << "took " << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
    EXPECT_LT(ticks.longestGap, std::chrono::seconds(1))
        << std::chrono::duration_cast<milliseconds>(ticks.longestGap).count() << " ms";
    EXPECT_EQ(sg_DownloadContext.comPort, 1); // the port selector stayed locked
}

} // namespace
