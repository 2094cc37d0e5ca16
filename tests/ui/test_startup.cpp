// Start-up of the window program on the headless toolkit, the confirmed quit, and a quit
// asked for while a download or a file load holds the main panel locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/engine_fixture.h"
#include "shell/dwl51mmi.h"
#include "shell/startup.h"
#include "ui/main_panel_fixture.h"

namespace {

using namespace std::chrono_literals;

const char* const kFlashTxt = "NEW_FLASH\r\n"
                              "MANUFACTURER_NAME : TESTMAKER\r\n"
                              "DEVICE_NAME : TC94K\r\n"
                              "PHILIPS_PRODUCT : PCF5087\r\n"
                              "MANUFACTURER_ID : 137\r\n"
                              "DEVICE_ID : 200\r\n"
                              "NB_BANKS : 1\r\n"
                              "NB_SECTORS : 1\r\n"
                              "START_SECTOR_DESCRITPION\r\n"
                              "0*65536*0\r\n"
                              "END_SECTOR_DESCRIPTION\r\n"
                              "END_FLASH\r\n";

const char* const kDeferredLine = " Quit requested: it will be asked at the end of the operation ";

// What the screen showed, in order: each panel displayed, and whether the main panel carried
// its menu bar at that moment.
struct Shown {
    int panelNumber;
    bool mainHadMenuBar;
};
std::vector<Shown> g_shown;

void RecordDisplayed(const UiPanelState& panel) {
    g_shown.push_back({panel.def->number, v_Panel > 0 && HeadlessHasMenuBar(v_Panel)});
    HeadlessBackend().panelDisplayed(panel);
}

int NoDisplay(int, char**) {
    return 0;
}

int Main() {
    static char name[] = "dwl87";
    static char* argv[] = {name, nullptr};
    return dwl51_Main(1, argv);
}

class StartupTest : public HeadlessFixture {
  protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        backend_ = HeadlessBackend();
        backend_.panelDisplayed = RecordDisplayed;
        UiUseBackend(&backend_);
        g_shown.clear();
        v_Panel = 0;
        ContextReleaseImage(&sg_DownloadContext);
        // A loop that never quits would hang the test: end it, and say so.
        HeadlessPostActionWhen(
            [start = std::chrono::steady_clock::now()] {
                return std::chrono::steady_clock::now() - start > 10s;
            },
            [] {
                ADD_FAILURE() << "the event loop was still running";
                QuitUserInterface(0);
            });
    }

    void TearDown() override {
        ContextReleaseImage(&sg_DownloadContext);
        HeadlessFixture::TearDown();
    }

    UiBackend backend_;
};

TEST_F(StartupTest, ShowsMainPanelWithMenuBarAndRunsUntilTheQuitIsConfirmed) {
    WriteFile("flash.txt", kFlashTxt);
    bool mainShown = false, menuBar = false;
    int others = -1;
    HeadlessPostAction([&] {
        mainShown =
            HeadlessPanelDisplayed(v_Panel) && HeadlessFindPanel(MMI_UIR, PANEL_MAIN) == v_Panel;
        menuBar = HeadlessMenuBarOf(v_Panel) == v_MenuBarHandle && v_MenuBarHandle > 0;
        others = static_cast<int>(UiAllPanels().size()) - 1;
        HeadlessPress(v_Panel, MAIN_QUIT);
    });
    EXPECT_EQ(Main(), 0);
    EXPECT_TRUE(mainShown);
    EXPECT_TRUE(menuBar);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(vg_FlashDescritpion.nbFlash, 1);
    ASSERT_EQ(HeadlessPopups().size(), 1u);
    EXPECT_EQ(HeadlessPopups()[0].kind, HeadlessPopupKind::Confirm);
    EXPECT_EQ(HeadlessPopups()[0].title, "Confirm to quit");
    EXPECT_EQ(HeadlessPopups()[0].message, "Do you really want to quit?");
    EXPECT_TRUE(UiAllPanels().empty()); // the run-time was shut down
}

TEST_F(StartupTest, MissingFlashTxtShowsItsErrorAfterThePanelAndMenuBarAndRunsOn) {
    std::string message;
    HeadlessPostAction([&] {
        message = HeadlessText(v_PanelFlashFileErr, ERR_WINDOW_MESSAGE);
        HeadlessPress(v_Panel, MAIN_QUIT);
    });
    EXPECT_EQ(Main(), 0);
    EXPECT_EQ(message, "FLASH DESCRIPTION : The file flash.txt not found");
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[0].panelNumber, PANEL_MAIN);
    EXPECT_EQ(g_shown[1].panelNumber, PANEL_FLASH_FILE_ERR);
    EXPECT_TRUE(g_shown[1].mainHadMenuBar);
}

TEST_F(StartupTest, DeclinedQuitChangesNothingAndTheCloseBoxAsksToo) {
    WriteFile("flash.txt", kFlashTxt);
    ASSERT_NE(ContextAllocateImage(&sg_DownloadContext, 64), nullptr);
    const uint8_t* image = sg_DownloadContext.softwareImage;
    bool keptAfterDecline = false;
    HeadlessPostAction([&] {
        HeadlessQueueConfirmAnswer(0);
        HeadlessPress(v_Panel, MAIN_QUIT);
        keptAfterDecline = sg_DownloadContext.softwareImage == image &&
                           sg_DownloadContext.softwareLength == 64 && !UiQuitRequested() &&
                           HeadlessPanelDisplayed(v_Panel);
        HeadlessQueueConfirmAnswer(1);
        HeadlessClosePanel(v_Panel);
    });
    EXPECT_EQ(Main(), 0);
    EXPECT_TRUE(keptAfterDecline);
    ASSERT_EQ(HeadlessPopups().size(), 2u);
    EXPECT_EQ(HeadlessPopups()[1].title, "Confirm to quit");
    EXPECT_EQ(sg_DownloadContext.softwareImage, nullptr);
    EXPECT_EQ(sg_DownloadContext.softwareLength, 0u);
}

// The window's link speed comes from linkspeed.txt, or is 115200 baud: nothing is shown when
// the file is missing or bad, and start-up writes nothing.
TEST_F(StartupTest, LinkSpeedFromLinkspeedTxtOrElse115200) {
    struct Case {
        const char* file; // nullptr: no file
        int32_t speedIndex;
        bool automatic;
        const char* checked;
    };
    const Case kCases[] = {
        {"Link speed : auto\r\n", 1, true, "Configuration/Link speed/Fastest that works"},
        {"Link speed : 302325\r\n", 8, false, "Configuration/Link speed/302325 baud"},
        {nullptr, 1, false, "Configuration/Link speed/115200 baud"},
        {"Link speed : 8\r\n", 1, false, "Configuration/Link speed/115200 baud"},
    };
    WriteFile("flash.txt", kFlashTxt);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        std::filesystem::remove("linkspeed.txt");
        if (c.file) WriteFile("linkspeed.txt", c.file);
        // What an earlier run left in the context does not count.
        sg_DownloadContext.speedIndex = 5;
        sg_DownloadContext.linkSpeedAuto = !c.automatic;
        const size_t popups = HeadlessPopups().size();
        int32_t speedIndex = -1;
        bool automatic = !c.automatic;
        std::vector<std::string> checked;
        HeadlessPostAction([&] {
            speedIndex = sg_DownloadContext.speedIndex;
            automatic = sg_DownloadContext.linkSpeedAuto;
            checked = HeadlessCheckedMenuItems(v_MenuBarHandle);
            HeadlessPress(v_Panel, MAIN_QUIT);
        });
        EXPECT_EQ(Main(), 0);
        EXPECT_EQ(speedIndex, c.speedIndex);
        EXPECT_EQ(automatic, c.automatic);
        EXPECT_EQ(checked, std::vector<std::string>{c.checked});
        EXPECT_EQ(HeadlessPopups().size(), popups + 1) << "the quit confirmation only";
        EXPECT_EQ(std::filesystem::exists("linkspeed.txt"), c.file != nullptr);
    }
}

TEST_F(StartupTest, ToolkitThatCannotStartEndsWithMinusOneAndShowsNothing) {
    backend_.init = NoDisplay;
    HeadlessReset(); // no loop runs: drop the guard
    EXPECT_EQ(Main(), -1);
    EXPECT_TRUE(g_shown.empty());
    EXPECT_TRUE(UiAllPanels().empty());
}

// A quit during an operation waits for its end, and only then asks.
class DeferredQuitTest : public MainPanelFixture {};

TEST_F(DeferredQuitTest, QuitWhileLockedIsAskedWhenTheOperationEnds) {
    ASSERT_NE(ContextAllocateImage(&sg_DownloadContext, 64), nullptr);
    const uint8_t* image = sg_DownloadContext.softwareImage;
    // Runs during the lock call below, since the checks just after it already see its effects; the
    // press and the close box together give one deferred line and no popup.
    HeadlessPostAction([] {
        HeadlessPress(v_Panel, MAIN_QUIT);
        HeadlessClosePanel(v_Panel);
    });
    dwl52_5LockDuringDownload();
    EXPECT_TRUE(HeadlessPopups().empty());
    EXPECT_EQ(sg_DownloadContext.softwareImage, image);
    EXPECT_FALSE(UiQuitRequested());
    EXPECT_TRUE(dwl51_QuitDeferred());
    EXPECT_EQ(HeadlessLines(v_Panel, MAIN_MESSAGES), std::vector<std::string>{kDeferredLine});

    dwl52_6UnlockAfterDownload();
    ASSERT_EQ(HeadlessPopups().size(), 1u);
    EXPECT_EQ(HeadlessPopups()[0].title, "Confirm to quit");
    EXPECT_TRUE(UiQuitRequested());
    EXPECT_EQ(sg_DownloadContext.softwareImage, nullptr);
    EXPECT_FALSE(dwl51_QuitDeferred());
}

TEST_F(DeferredQuitTest, DeclinedAtTheEndTheProgramRunsOnAndTheNextQuitAsksAtOnce) {
    ASSERT_NE(ContextAllocateImage(&sg_DownloadContext, 64), nullptr);
    HeadlessPostAction([] { HeadlessPress(v_Panel, MAIN_QUIT); });
    dwl52_5LockDuringDownload();
    HeadlessQueueConfirmAnswer(0);
    dwl52_6UnlockAfterDownload();
    EXPECT_EQ(HeadlessPopups().size(), 1u);
    EXPECT_FALSE(UiQuitRequested());
    EXPECT_NE(sg_DownloadContext.softwareImage, nullptr);

    // Nothing is left waiting: the next lock and unlock ask nothing.
    dwl52_5LockDuringDownload();
    dwl52_6UnlockAfterDownload();
    EXPECT_EQ(HeadlessPopups().size(), 1u);

    HeadlessPress(v_Panel, MAIN_QUIT);
    EXPECT_EQ(HeadlessPopups().size(), 2u);
    EXPECT_TRUE(UiQuitRequested());
}

// The fault this guards against: a quit confirmed in the middle of a transfer released the
// image the sector streaming was still reading.
class QuitDuringDownloadTest : public enginetest::PhoneFixture {
  protected:
    void SetUp() override {
        enginetest::PhoneFixture::SetUp();
        backend_ = HeadlessBackend();
        backend_.confirmPopup = RecordConfirm;
        UiUseBackend(&backend_);
    }
    void TearDown() override {
        UiUseBackend(nullptr);
        enginetest::PhoneFixture::TearDown();
    }

    // What the screen showed when the confirmation was asked.
    static int RecordConfirm(const char* title, const char* message) {
        s_successWindows = static_cast<int>(HeadlessFindPanels(MMI_UIR, PANEL_SUCCESSFUL).size());
        s_gauge = HeadlessValue(v_Panel, MAIN_GAUGE_1);
        return HeadlessBackend().confirmPopup(title, message);
    }
    static inline int s_successWindows = -1;
    static inline int s_gauge = -1;
    UiBackend backend_;
};

TEST_F(QuitDuringDownloadTest, TransferEndsWithTheWholeImageBeforeTheQuitIsAsked) {
    const auto image = enginetest::Pattern(40000, 7);
    LoadPackage(image);
    StartPhone();
    EnableStart();

    const uint8_t* buffer = sg_DownloadContext.softwareImage;
    bool pressed = false;
    HeadlessPostActionWhen(
        [] {
            int v = HeadlessValue(v_Panel, MAIN_GAUGE_1);
            return v > 0 && v < 100;
        },
        [&] { pressed = HeadlessPress(v_Panel, MAIN_QUIT); });
    HeadlessSetDefaultConfirmAnswer(1);
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));

    EXPECT_TRUE(pressed);
    EXPECT_GT(HeadlessFindPanel(MMI_UIR, PANEL_SUCCESSFUL), 0);
    const auto flash = sim().flash();
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_NE(buffer, nullptr);

    ASSERT_EQ(HeadlessPopups().size(), 2u); // the file selector, then the confirmation
    EXPECT_EQ(HeadlessPopups()[1].kind, HeadlessPopupKind::Confirm);
    EXPECT_EQ(s_successWindows, 1); // asked once the result was on screen
    EXPECT_EQ(s_gauge, 100);
    EXPECT_TRUE(UiQuitRequested());
    EXPECT_EQ(sg_DownloadContext.softwareImage, nullptr);
    const auto lines = Messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), kDeferredLine), 1);
}

} // namespace
