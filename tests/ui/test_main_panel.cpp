// The main panel's lock, the identification indicators and the message list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/dwl10fla.h"
#include "shell/dwl51mmi.h"
#include "ui/main_panel_fixture.h"

namespace {

// Tests of the lock, the boot and flash indicators and the message list, all on the main panel as
// start-up leaves it.
class MainPanelTest : public MainPanelFixture {
  protected:
    // Every line of the message list, oldest first.
    static std::vector<std::string> Messages() { return HeadlessLines(v_Panel, MAIN_MESSAGES); }
};

TEST_F(MainPanelTest, LockDimsTheOperatorControlsAndRemovesTheMenuBarUntilUnlock) {
    // Product type 2 and then download configuration 0 undim the selectors that depend on them, so
    // Ready() can hold before the lock.
    ASSERT_TRUE(HeadlessChangeValue(v_Panel, MAIN_PRODUCT_TYPE, 2));
    ASSERT_TRUE(HeadlessChangeValue(v_Panel, MAIN_DOWNLOAD_CONFIG, 0));
    ASSERT_TRUE(Ready());
    // Kept so the test can show that unlocking loads a new menu bar and that the old one takes no
    // more choices.
    const int menuBar = v_MenuBarHandle;

    // Pending events run inside the lock, and already see it.
    bool lockedInside = false;
    // The posted action runs while the lock pumps events, so it sees whether the dimming and menu
    // removal happen before that pumping.
    HeadlessPostAction([&] { lockedInside = Locked(); });
    dwl52_5LockDuringDownload();
    EXPECT_TRUE(lockedInside);
    EXPECT_TRUE(Locked());
    EXPECT_FALSE(HeadlessPress(v_Panel, MAIN_START));
    EXPECT_FALSE(HeadlessChooseMenuItem(menuBar, dwl51_110MMIMenuCS0_0WaitState));
    EXPECT_FALSE(HeadlessDimmed(v_Panel, MAIN_QUIT)); // not one of the five

    bool readyInside = false;
    // The same probe for unlock: any event pumped during the unlock must already find the panel
    // ready.
    HeadlessPostAction([&] { readyInside = Ready(); });
    dwl52_6UnlockAfterDownload();
    EXPECT_TRUE(readyInside);
    EXPECT_TRUE(Ready());
    EXPECT_NE(v_MenuBarHandle, menuBar);
    // The panel's live menu bar is the one v_MenuBarHandle names, so code that uses the global
    // reaches the live bar.
    EXPECT_EQ(HeadlessMenuBarOf(v_Panel), v_MenuBarHandle);

    // The new menu bar works.
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, dwl51_112MMIMenuCS0_2WaitState));
    // The CS0 item on the new bar runs its callback: the context gets 2 and the list gains one
    // framed line.
    EXPECT_EQ(sg_DownloadContext.csWaitStates[0], 2);
    EXPECT_EQ(Messages(), std::vector<std::string>{" 2 wait state on the chip select 0 "});
}

// Locks do not nest. One unlock after two locks makes the panel ready again, and no extra panel is
// left open.
TEST_F(MainPanelTest, OneUnlockEndsAnyNumberOfLocks) {
    dwl52_5LockDuringDownload();
    dwl52_5LockDuringDownload();
    EXPECT_TRUE(Locked());
    dwl52_6UnlockAfterDownload();
    EXPECT_TRUE(Ready());
    EXPECT_EQ(UiAllPanels().size(), 1u);
}

// Only the 0xEB answer gets a name; 0x9D and 0x00 both show "Unknown boot". The indicator is reset
// to 0 before each call, so reading 1 afterwards proves that this call switched it on.
TEST_F(MainPanelTest, ProcessorIndicatorNamesTheBootAnswer) {
    for (auto [ack, text] : {std::pair<uint8_t, const char*>{0xEB, "BOOT FROM A PCF5087"},
                             {0x9D, "Unknown boot"},
                             {0x00, "Unknown boot"}}) {
        SetCtrlVal(v_Panel, MAIN_CPU_LED, 0);
        dwl52_2DisplayTypeCPU(ack);
        EXPECT_EQ(HeadlessIndicatorText(v_Panel, MAIN_CPU_LED), text);
        EXPECT_EQ(HeadlessValue(v_Panel, MAIN_CPU_LED), 1);
    }
}

TEST_F(MainPanelTest, FlashIndicatorNamesADescribedChipAndShowsTheIdsOfAnUnknownOne) {
    WriteFile("flash.txt", "NEW_FLASH\r\n"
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
                           "END_FLASH\r\n");
    // Parses flash.txt into the chip descriptions the indicator looks ids up in. This must succeed
    // before either lookup.
    ASSERT_EQ(dwl10_100InitFlashDescription(), FLASH_OK);

    dwl52_1DisplayTypeFlash(137, 200);
    EXPECT_EQ(HeadlessIndicatorText(v_Panel, MAIN_FLASH_LED), " Flash TESTMAKER TC94K");
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_FLASH_LED), 1);

    // Device 0xC8 is the 200 described above, but manufacturer 0x01 is not 137, so the pair is
    // unknown. Both ids are shown as two hex digits.
    dwl52_1DisplayTypeFlash(0x01, 0xC8);
    EXPECT_EQ(HeadlessIndicatorText(v_Panel, MAIN_FLASH_LED),
              " Flash unknown (manufacturer 0x01, device 0xC8)");
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_FLASH_LED), 1);
}

// InitControls sets indicators off and gauges to 0 but leaves their texts from the last
// identification.
TEST_F(MainPanelTest, InitControlsSwitchesIndicatorsOffAndGaugesToZeroKeepingTexts) {
    dwl52_2DisplayTypeCPU(0xEB);
    dwl52_1DisplayTypeFlash(1, 2);
    SetCtrlVal(v_Panel, MAIN_GAUGE_1, 75);
    SetCtrlVal(v_Panel, MAIN_GAUGE_2, 75);
    // Taken before the reset so the test can show the reset leaves this text unchanged.
    const std::string flashText = HeadlessIndicatorText(v_Panel, MAIN_FLASH_LED);

    dwl52_4InitControls();
    for (int control : {MAIN_CPU_LED, MAIN_FLASH_LED, MAIN_GAUGE_1, MAIN_GAUGE_2})
        EXPECT_EQ(HeadlessValue(v_Panel, control), 0) << control;
    EXPECT_EQ(HeadlessIndicatorText(v_Panel, MAIN_CPU_LED), "BOOT FROM A PCF5087");
    EXPECT_EQ(HeadlessIndicatorText(v_Panel, MAIN_FLASH_LED), flashText);
}

TEST_F(MainPanelTest, MessageLinesAreFramedAppendedSelectedAndKeptAcrossRuns) {
    dwl52_AddMessageLine("Check the compatibility");
    EXPECT_EQ(Messages(), std::vector<std::string>{" Check the compatibility "});
    // The list selects the line just added, so the newest message stays in view.
    EXPECT_EQ(HeadlessSelectedIndex(v_Panel, MAIN_MESSAGES), 0);
    EXPECT_EQ(mv_NbCommentLine, 1);

    // A second run: nothing clears the list; its lines come below the first run's.
    dwl52_AddMessageLine("Download sector by sector");
    // The reset between runs does not touch the list; the line count and the lines carry on.
    dwl52_4InitControls();
    dwl52_AddMessageLine("Check the compatibility");
    // The message's own trailing space is kept, and framing adds one more on each side.
    dwl52_AddMessageLine("Remove the battery of the mobile ");
    dwl52_AddMessageLine("50% done"); // a message is text, never a format
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              " Check the compatibility ",
                              " Download sector by sector ",
                              " Check the compatibility ",
                              " Remove the battery of the mobile  ",
                              " 50% done ",
                          }));
    EXPECT_EQ(mv_NbCommentLine, 5);
    EXPECT_EQ(HeadlessSelectedIndex(v_Panel, MAIN_MESSAGES), 4);
    // ma_Comment holds the last framed line as it was added.
    EXPECT_STREQ(ma_Comment, " 50% done ");
}

// 300 characters are more than the line buffer holds. The kept line is one leading space plus
// COMMENT_SIZE - 2 x's, COMMENT_SIZE - 1 characters in all, which fills the buffer along with its
// terminator. The closing space is dropped.
TEST_F(MainPanelTest, OverlongMessageIsCutToTheLineBuffer) {
    const std::string longMessage(300, 'x');
    dwl52_AddMessageLine(longMessage.c_str());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], " " + std::string(COMMENT_SIZE - 2, 'x'));
    EXPECT_EQ(mv_NbCommentLine, 1);
}

} // namespace
