// Result windows: every class and code to its window and exact message, and the windows'
// buttons (own window closed, indicators and gauges cleared, several windows of a kind).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "display/dwl54util.h"
#include "ui/main_panel_fixture.h"

namespace {

// Feeds dwl52_10DisplayResult every class and code in a table and checks which window opens. It
// checks that dwl52_ResultMessage returns the exact text and that the window's message field holds
// that text or keeps the layout's own. StoredHandle maps each window to the global that keeps its
// handle, so the tests can see it set on open and zeroed on close. ResultWindowTest builds on
// MainPanelFixture: DiscardAllWindows clears everything but the main panel between cases,
// ShowProgress lights indicators and fills gauges, and ProgressCleared checks they are back at
// zero. The button tests send non-commit events, press the button, use the close box, and open two
// windows of one kind to follow how the stored handle moves.
struct ResultCase {
    int32_t resultClass;
    int32_t code;
    const char* file;    // window's resource file, nullptr: no window
    int panel;           // window's panel number
    const char* message; // message field, nullptr: left as the layout has it
};

// Short aliases keep each table row on one line.
const char* const M = MMI_UIR;
const char* const U = UTILITY_UIR;

// clang-format off
const ResultCase kResultCases[] = {
    {0, 0, M, PANEL_SUCCESSFUL, nullptr},
    {0, 6, M, PANEL_SUCCESSFUL, nullptr},
    {1, 0, U, PANEL_GENERIC_ERR, "Error during the download"},
    {1, 55, U, PANEL_GENERIC_ERR, "Error during the download"},

    {2, 2, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : The file flash.txt not found"},
    {2, 3, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter NEW_FLASH in the file flash.txt"},
    {2, 4, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter MANUFACTURER_NAME in the file flash.txt"},
    {2, 5, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter DEVICE_NAME in the file flash.txt"},
    {2, 6, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter PHILIPS_PRODUCT in the file flash.txt"},
    {2, 7, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter MANUFACTURER_ID in the file flash.txt"},
    {2, 8, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter DEVICE_ID in the file flash.txt"},
    {2, 9, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter NB_BANKS in the file flash.txt"},
    {2, 10, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter NB_SECTORS in the file flash.txt"},
    {2, 11, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter START_SECTOR_DESCRITPION in the file flash.txt"},
    {2, 12, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter END_FLASH in the file flash.txt"},
    {2, 13, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter BAD_SECTOR_START in the file flash.txt"},
    {2, 14, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Problem with parameter BAD_SECTOR_END in the file flash.txt"},
    {2, 15, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : The flash id is not known (Not description in the file flash.txt)"},
    {2, 16, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : There are too many flash description in the file flash.txt "},
    {2, 17, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : A flash description has to many number of sector "},
    {2, 18, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Impossible to find the sector starting at this address"},
    {2, 19, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : A sector number is not rigth "},
    {2, 20, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : Not enough sector to download this software"},
    {2, 1, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : The file flash.txt problem"},
    {2, 21, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : The file flash.txt problem"},
    {2, -1, U, PANEL_FLASH_FILE_ERR, "FLASH DESCRIPTION : The file flash.txt problem"},

    {3, 2, U, PANEL_CONF_FILE_ERR, "There is no configuration file "},
    {3, 3, U, PANEL_CONF_FILE_ERR, "Impossible to find the sofware file "},
    {3, 4, U, PANEL_CONF_FILE_ERR, "Impossible to find the package file "},
    {3, 5, U, PANEL_CONF_FILE_ERR, "The com number in configuration file is not rigth "},
    {3, 6, U, PANEL_CONF_FILE_ERR, "Bad com description in configuration file "},
    {3, 7, U, PANEL_CONF_FILE_ERR, "There is a problem in configuration file "},
    {3, 8, U, PANEL_CONF_FILE_ERR, "There is a problem in configuration file "},
    {3, 9, U, PANEL_CONF_FILE_ERR, "The PMU state in configuration file is not rigth "},
    {3, 10, U, PANEL_CONF_FILE_ERR, "Bad PMU description in configuration file "},
    {3, 11, U, PANEL_CONF_FILE_ERR, "The product type state in configuration file is not rigth "},
    {3, 12, U, PANEL_CONF_FILE_ERR, "Bad product type description in configuration file "},
    {3, 13, U, PANEL_CONF_FILE_ERR, "The download type state in configuration file is not rigth "},
    {3, 14, U, PANEL_CONF_FILE_ERR, "Bad download type description in configuration file "},
    {3, 1, U, PANEL_CONF_FILE_ERR, "There is a problem in configuration file "},
    {3, 15, U, PANEL_CONF_FILE_ERR, "There is a problem in configuration file "},

    {4, 2, nullptr, 0, nullptr},

    {5, 2, U, PANEL_LIB_PC_ERR, "LIB_PC : The calculation of the file size create an error"},
    {5, 3, U, PANEL_LIB_PC_ERR, "LIB_PC : File not found"},
    {5, 4, U, PANEL_LIB_PC_ERR, "LIB_PC : The size of the SPM is too long"},
    {5, 5, U, PANEL_LIB_PC_ERR, "LIB_PC : Bad length when you want to convert Little - big indien"},
    {5, 1, U, PANEL_LIB_PC_ERR, "LIB_PC : Default error number _ 0x       1"},
    {5, 6, U, PANEL_LIB_PC_ERR, "LIB_PC : Default error number _ 0x       6"},
    {5, 0x1234, U, PANEL_LIB_PC_ERR, "LIB_PC : Default error number _ 0x    1234"},
    {5, INT32_MIN | 6, U, PANEL_LIB_PC_ERR, "LIB_PC : Default error number _ 0x80000006"}, // failed open
    {5, -1, U, PANEL_LIB_PC_ERR, "LIB_PC : Default error number _ 0xffffffff"},

    {6, 2, U, PANEL_BOOT_ERR, "BOOT : The bootstrap (SPM) is not present on the disk"},
    {6, 3, U, PANEL_BOOT_ERR, "BOOT : The bootstrap (SPM) is too long"},
    {6, 4, M, PANEL_TIMEOUT, nullptr},
    {6, 5, U, PANEL_BOOT_ERR, "BOOT : Problem during the boot sequence"},
    {6, 6, U, PANEL_BOOT_ERR, "BOOT : Problem during the boot sequence"},
    {6, 7, U, PANEL_BOOT_ERR, "BOOT : BOOT FROM A PCF5087. Please select a project specific to a PCF5087"},
    {6, 8, U, PANEL_BOOT_ERR, "BOOT : The processor does not known, Acknowledge unknown"},
    {6, 9, U, PANEL_BOOT_ERR, "BOOT : Chip select requested is impossible"},
    {6, 10, U, PANEL_BOOT_ERR, "BOOT : Bad acknowledge receive from the mobile (Transmission problem)"},
    {6, 11, U, PANEL_BOOT_ERR, "BOOT : Problem with program in external RAM : StackPointer not set"},
    {6, 12, U, PANEL_BOOT_ERR, "BOOT : Bad acknowledgement during the identification of the flash"},
    {6, 13, U, PANEL_BOOT_ERR, "BOOT : Timeout during the flash identification"},
    {6, 14, U, PANEL_BOOT_ERR, "BOOT : The terminal GSM flash id is unknown"},
    {6, 15, U, PANEL_BOOT_ERR, "BOOT : The manufacturer of terminal GSM flash is unknown"},
    {6, 0xA019D, U, PANEL_BOOT_ERR, "BOOT : Problem during the boot sequence"}, // no 0x44 after one byte
    {6, 16, U, PANEL_BOOT_ERR, "BOOT : Problem during the boot sequence"},

    {7, 2, nullptr, 0, nullptr},

    {8, 2, U, PANEL_COMMAND_ERR, "COMMAND : Bad command acknowledge "},
    {8, 3, U, PANEL_COMMAND_ERR, "COMMAND : Command error "},
    {8, 6, U, PANEL_COMMAND_ERR, "COMMAND : Command error "},
    {8, 7, U, PANEL_COMMAND_ERR, "COMMAND : Bad change speed acknowledge "},
    {8, 8, U, PANEL_COMMAND_ERR, "COMMAND : Bad change speed checksum "},
    {8, 9, U, PANEL_COMMAND_ERR, "COMMAND : Speed control err "},
    {8, 10, U, PANEL_COMMAND_ERR, "COMMAND : bad set PMU acknowledge "},
    {8, 11, U, PANEL_COMMAND_ERR, "COMMAND : bad erase command acknowledge "},
    {8, 12, U, PANEL_COMMAND_ERR, "COMMAND : Erase processing aborted "},
    {8, 13, U, PANEL_COMMAND_ERR, "COMMAND : Erase processing failed "},
    {8, 14, U, PANEL_COMMAND_ERR, "COMMAND : Erase processing failed DQ6 "},
    {8, 15, U, PANEL_COMMAND_ERR, "COMMAND : Erase processing failed DQ6 bis"},
    {8, 16, U, PANEL_COMMAND_ERR, "COMMAND : Erase processing default aborted"},
    {8, 17, U, PANEL_COMMAND_ERR, "COMMAND : bad read command acknowledge "},
    {8, 18, U, PANEL_COMMAND_ERR, "COMMAND : bad read command parameter"},
    {8, 19, U, PANEL_COMMAND_ERR, "COMMAND : Checksum error during the read command "},
    {8, 20, U, PANEL_COMMAND_ERR, "COMMAND : Switch off error "},
    {8, 21, U, PANEL_COMMAND_ERR, "COMMAND : Command error "},

    {9, 0, U, PANEL_GENERIC_ERR, "Problem : Bad acknowledge when the sector download start"},
    {10, 3, U, PANEL_GENERIC_ERR, "Problem : Error during the sector donwload"},
    {11, 0xCE, U, PANEL_GENERIC_ERR, "Problem : Error acknowledge during the sector donwload"},
    {12, 0, U, PANEL_GENERIC_ERR, "Problem : Bad checksum"},
    {12, 99, U, PANEL_GENERIC_ERR, "Problem : Bad checksum"},
    {13, 0, U, PANEL_GENERIC_ERR, "Timeout during the download"},

    {14, 0, nullptr, 0, nullptr},
    {-1, 2, nullptr, 0, nullptr},
    {1000, 2, nullptr, 0, nullptr},
};
// clang-format on

int* StoredHandle(const char* file, int panel) {
    // Any MMI_UIR panel other than PANEL_SUCCESSFUL maps to v_PanelTimeout, and any Utility.uir
    // panel not listed falls to v_PanelCommandErr. Callers must therefore pass only windows from
    // the tables, and never a null file, which the case loop skips before calling.
    if (std::string(file) == MMI_UIR)
        return panel == PANEL_SUCCESSFUL ? &v_PanelSuccessful : &v_PanelTimeout;
    switch (panel) {
    case PANEL_GENERIC_ERR:
        return &v_PanelGenericErr;
    case PANEL_FLASH_FILE_ERR:
        return &v_PanelFlashFileErr;
    case PANEL_CONF_FILE_ERR:
        return &v_PanelConfFileErr;
    case PANEL_LIB_PC_ERR:
        return &v_PanelLibPCErr;
    case PANEL_BOOT_ERR:
        return &v_PanelBootErr;
    default:
        return &v_PanelCommandErr;
    }
}

class ResultWindowTest : public MainPanelFixture {
  protected:
    static void DiscardAllWindows() {
        // Each pass discards the first panel that is not the main panel and then breaks, because
        // discarding changes the list being walked. The outer loop repeats until OtherPanels
        // reports none.
        while (OtherPanels() > 0)
            for (const UiPanelState& p : UiAllPanels())
                if (p.handle != v_Panel) {
                    DiscardPanel(p.handle);
                    break;
                }
    }

    // Indicators on with texts and gauges part way, as during a download.
    static void ShowProgress() {
        // The CPU indicator is set through the display code. The button test later expects its
        // text to read "BOOT FROM A PCF5087" even after its value is cleared.
        dwl52_2DisplayTypeCPU(0xEB);
        SetCtrlAttribute(v_Panel, MAIN_FLASH_LED, ATTR_INDICATOR_TEXT, " Flash A B");
        SetCtrlVal(v_Panel, MAIN_FLASH_LED, 1);
        SetCtrlVal(v_Panel, MAIN_GAUGE_1, 40);
        SetCtrlVal(v_Panel, MAIN_GAUGE_2, 40);
    }

    static bool ProgressCleared() {
        // Only values are checked here; the indicator texts are checked separately, since clearing
        // must leave them as they were.
        return HeadlessValue(v_Panel, MAIN_CPU_LED) == 0 &&
               HeadlessValue(v_Panel, MAIN_FLASH_LED) == 0 &&
               HeadlessValue(v_Panel, MAIN_GAUGE_1) == 0 &&
               HeadlessValue(v_Panel, MAIN_GAUGE_2) == 0;
    }
};

TEST_F(ResultWindowTest, EveryClassAndCodeShowsItsWindowWithItsExactMessage) {
    for (const ResultCase& c : kResultCases) {
        SCOPED_TRACE("class " + std::to_string(c.resultClass) + " code " + std::to_string(c.code));
        // Windows from the previous row are discarded first, so OtherPanels counts only this row's
        // window. The history size is noted so a row with no window can show that nothing new was
        // displayed.
        DiscardAllWindows();
        const size_t shownBefore = HeadlessDisplayHistory().size();
        dwl52_10DisplayResult(c.resultClass, c.code);

        char buffer[COMMENT_SIZE];
        const char* message = dwl52_ResultMessage(c.resultClass, c.code, buffer);
        EXPECT_EQ(std::string(message ? message : "<none>"),
                  std::string(c.message ? c.message : "<none>"));

        // Rows without a window, such as classes 4, 7, 14, -1 and 1000, must open no panel and
        // display nothing.
        if (!c.file) {
            EXPECT_EQ(OtherPanels(), 0);
            EXPECT_EQ(HeadlessDisplayHistory().size(), shownBefore);
            continue;
        }
        ASSERT_EQ(OtherPanels(), 1);
        const int window = HeadlessFindPanel(c.file, c.panel);
        ASSERT_GT(window, 0);
        EXPECT_TRUE(HeadlessPanelDisplayed(window));
        // The global kept for this window must hold the handle just opened.
        EXPECT_EQ(*StoredHandle(c.file, c.panel), window);
        // The message field is read at ERR_WINDOW_MESSAGE for every window, including the success
        // and timeout windows.
        const UiControlState* field = HeadlessControl(window, ERR_WINDOW_MESSAGE);
        ASSERT_NE(field, nullptr);
        // With a nullptr message, the field text must still equal the table label, such as the
        // success window's "Download successful" text.
        if (c.message)
            EXPECT_EQ(field->text, c.message);
        else // the layout's own text stays
            EXPECT_EQ(field->text, field->def->label);
    }
}

// One window of each kind, its button and its stored handle.
struct WindowKind {
    int32_t resultClass;
    int32_t code;
    const char* file;
    int panel;
    // The callback the window's button must carry.
    CtrlCallbackPtr button;
};

// One row per stored handle global, each opened by a class and code that the first table maps to
// that window; for example, class 6 code 4 opens the timeout window, not the boot error window.
const WindowKind kKinds[] = {
    {0, 0, M, PANEL_SUCCESSFUL, dwl51_80MMIDownloadSuccessOk},
    {6, 4, M, PANEL_TIMEOUT, dwl51_81MMIButtonTimeOut},
    {13, 0, U, PANEL_GENERIC_ERR, dwl54_0GenericErrWindowsButton},
    {2, 2, U, PANEL_FLASH_FILE_ERR, dwl54_1FlashFileErrButton},
    {3, 2, U, PANEL_CONF_FILE_ERR, dwl54_2ConfFileErrButton},
    {5, 3, U, PANEL_LIB_PC_ERR, dwl54_3PcLibrairiesErrButton},
    {6, 8, U, PANEL_BOOT_ERR, dwl54_4BootErrorWindowsButton},
    {8, 2, U, PANEL_COMMAND_ERR, dwl54_6CommandErrWindowButton},
};
constexpr int kButton = 2; // the button of every result window

TEST_F(ResultWindowTest, ButtonClosesItsWindowAndClearsIndicatorsButNotTheirTexts) {
    for (const WindowKind& k : kKinds) {
        SCOPED_TRACE(std::string(k.file) + " panel " + std::to_string(k.panel));
        ShowProgress();
        dwl52_10DisplayResult(k.resultClass, k.code);
        const int window = *StoredHandle(k.file, k.panel);
        ASSERT_GT(window, 0);
        // This ties kButton to the OK controls in the tables: each window's control kButton must
        // carry the expected callback.
        EXPECT_EQ(HeadlessControl(window, kButton)->def->callback, k.button);

        // Only the commit closes.
        k.button(window, kButton, EVENT_VAL_CHANGED, nullptr, 0, 0);
        // Calling the callback directly with EVENT_VAL_CHANGED and then EVENT_CLOSE must leave the
        // window shown and the gauge still at 40.
        k.button(window, kButton, EVENT_CLOSE, nullptr, 0, 0);
        EXPECT_TRUE(HeadlessPanelDisplayed(window));
        EXPECT_EQ(HeadlessValue(v_Panel, MAIN_GAUGE_1), 40);

        // A press closes the window, zeroes its stored handle, and resets indicators and gauges
        // while leaving both indicator texts as they were.
        ASSERT_TRUE(HeadlessPress(window, kButton));
        EXPECT_EQ(UiFindPanel(window), nullptr);
        EXPECT_EQ(*StoredHandle(k.file, k.panel), 0);
        EXPECT_TRUE(ProgressCleared());
        EXPECT_EQ(HeadlessIndicatorText(v_Panel, MAIN_CPU_LED), "BOOT FROM A PCF5087");
        EXPECT_EQ(HeadlessIndicatorText(v_Panel, MAIN_FLASH_LED), " Flash A B");

        // The close box does what the button does.
        ShowProgress();
        dwl52_10DisplayResult(k.resultClass, k.code);
        const int second = *StoredHandle(k.file, k.panel);
        // The second round closes through the close box instead, with the same results, and must
        // leave no other panel, so the next kind starts clean.
        ASSERT_TRUE(HeadlessClosePanel(second));
        EXPECT_EQ(UiFindPanel(second), nullptr);
        EXPECT_TRUE(ProgressCleared());
        EXPECT_EQ(OtherPanels(), 0);
    }
}

// Two windows of a kind open at once: each button closes its own window, and the stored
// handle goes on naming the newest one still open, so that none is left that cannot close.
TEST_F(ResultWindowTest, SeveralWindowsOfAKindEachCloseThemselves) {
    // Eight kinds, counted from the array's size.
    constexpr int kCount = sizeof kKinds / sizeof kKinds[0];
    for (int i = 0; i < kCount; ++i) {
        const WindowKind& k = kKinds[i];
        SCOPED_TRACE(std::string(k.file) + " panel " + std::to_string(k.panel));
        int* stored = StoredHandle(k.file, k.panel);
        // A window of another kind stays open throughout.
        const WindowKind& other = kKinds[(i + 1) % kCount];
        dwl52_10DisplayResult(other.resultClass, other.code);
        const int bystander = *StoredHandle(other.file, other.panel);

        // The older window closed first.
        dwl52_10DisplayResult(k.resultClass, k.code);
        // Opening the same kind twice gives two distinct handles, and the stored global moves to
        // the newer one.
        const int first = *stored;
        dwl52_10DisplayResult(k.resultClass, k.code);
        const int second = *stored;
        ASSERT_NE(first, second);
        // Closing the older window leaves the stored handle on the newer one, which stays
        // displayed.
        ASSERT_TRUE(HeadlessPress(first, kButton));
        EXPECT_EQ(UiFindPanel(first), nullptr);
        EXPECT_TRUE(HeadlessPanelDisplayed(second));
        EXPECT_EQ(*stored, second);
        ASSERT_TRUE(HeadlessPress(second, kButton));
        EXPECT_EQ(UiFindPanel(second), nullptr);
        EXPECT_EQ(*stored, 0);

        // The newer window closed first: the older one becomes the stored one.
        dwl52_10DisplayResult(k.resultClass, k.code);
        const int third = *stored;
        dwl52_10DisplayResult(k.resultClass, k.code);
        const int fourth = *stored;
        // Closing the newer window first makes the stored handle fall back to the older one, which
        // is still open.
        ASSERT_TRUE(HeadlessPress(fourth, kButton));
        EXPECT_EQ(*stored, third);
        EXPECT_TRUE(HeadlessPanelDisplayed(third));
        ASSERT_TRUE(HeadlessPress(third, kButton));
        EXPECT_EQ(*stored, 0);
        // No window of this kind may remain once both are closed.
        EXPECT_TRUE(HeadlessFindPanels(k.file, k.panel).empty());

        // The other kind's window and its stored handle must be untouched. Closing it leaves no
        // panel, so the next iteration starts clean.
        EXPECT_TRUE(HeadlessPanelDisplayed(bystander));
        EXPECT_EQ(*StoredHandle(other.file, other.panel), bystander);
        ASSERT_TRUE(HeadlessPress(bystander, kButton));
        EXPECT_EQ(OtherPanels(), 0);
    }
}

} // namespace
