// Service commands against the simulated phone: switch-on into the bootstrap at working
// speed, switch-off, and the service panel's own opening and closing.
#include "display/dwl53ser.h"
#include "e2e/engine_fixture.h"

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

} // namespace
