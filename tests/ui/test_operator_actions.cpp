// Operator actions on the headless toolkit: package file loading and its faults, Start without
// an image, selectors, wait-state items and the menu's configuration and quit items.
#include <cstdlib>

#include <unistd.h>

#include "e2e/engine_fixture.h"
#include "files/dwl56conf.h"
#include "platform/ui/console/console.h"
#include "shell/dwl51mmi.h"

using namespace enginetest;

namespace {

// Operator tests on the engine fixture's headless toolkit, working through the panel, its menu bar
// and the download context.
class OperatorTest : public UiFixture {
  protected:
    // Start refused: only the popup, the panel never locked and no port opened.
    void ExpectStartRefused() {
        // Counts existing popups first, so the check also works after a load has already shown the
        // file selector.
        const size_t popups = HeadlessPopups().size();
        EnableStart();
        ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
        ASSERT_EQ(HeadlessPopups().size(), popups + 1);
        const HeadlessPopup& popup = HeadlessPopups().back();
        EXPECT_EQ(popup.kind, HeadlessPopupKind::Message);
        EXPECT_EQ(popup.title, "DOWNLOAD");
        EXPECT_EQ(popup.message, "PLEASE LOAD A FILE BEFORE START");
        EXPECT_TRUE(PanelUnlocked());
        // PANEL_TURN_ON is never displayed, so the refused start did not reach that panel.
        EXPECT_EQ(HeadlessDisplayCount(MMI_UIR, PANEL_TURN_ON), 0);
    }
};

TEST_F(OperatorTest, LoadShowsPathLengthAndOneLineAndHoldsTheBytes) {
    // A 1000-byte pattern, so the shown length and the copied bytes can be checked one for one.
    const auto image = Pattern(1000);
    const fs::path path = LoadPackage(image);
    ASSERT_EQ(HeadlessPopups().size(), 1u);
    // The selector popup is a file selection with the "*.cla" filter.
    EXPECT_EQ(HeadlessPopups()[0].kind, HeadlessPopupKind::FileSelect);
    EXPECT_EQ(HeadlessPopups()[0].message, "*.cla");
    EXPECT_EQ(HeadlessLines(v_Panel, MAIN_PATH), std::vector<std::string>{path.string()});
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_LENGTH), 1000);
    // The loading line ends with two spaces: one from the text and one from the framing.
    EXPECT_EQ(Messages(), std::vector<std::string>{" Software file loading, please wait...  "});
    EXPECT_EQ(HeadlessSelectedIndex(v_Panel, MAIN_MESSAGES), 0);
    ASSERT_EQ(sg_DownloadContext.softwareLength, 1000u);
    EXPECT_EQ(std::vector<uint8_t>(sg_DownloadContext.softwareImage,
                                   sg_DownloadContext.softwareImage + 1000),
              image);
    EXPECT_TRUE(PanelUnlocked());
    // The load leaves no windows open.
    EXPECT_EQ(LiveWindows(), 0);

    // The next selector opens where this file lies.
    LoadPackage(Pattern(10, 2), "second.cla");
    ASSERT_EQ(HeadlessPopups().size(), 2u);
    EXPECT_EQ(HeadlessPopups()[1].directory, dir_.string());
    EXPECT_EQ(sg_DownloadContext.softwareLength, 10u);
}

// An empty queued selection stands for a cancelled selector. The name, the image pointer and the
// single message line all stay, so the loader never starts.
TEST_F(OperatorTest, CancelledSelectorChangesNothing) {
    const fs::path path = LoadPackage(Pattern(100));
    const uint8_t* image = sg_DownloadContext.softwareImage;
    HeadlessQueueFileSelection("");
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_LOAD_FILE));
    EXPECT_STREQ(sg_DownloadContext.claFileName, path.c_str());
    EXPECT_EQ(sg_DownloadContext.softwareImage, image);
    EXPECT_EQ(Messages().size(), 1u);
}

// An empty file still yields a non-null image of length 0, which keeps it apart from "no image"
// (null).
TEST_F(OperatorTest, EmptyPackageIsAnImageOfLengthZero) {
    LoadPackage({});
    ASSERT_NE(sg_DownloadContext.softwareImage, nullptr);
    EXPECT_EQ(sg_DownloadContext.softwareLength, 0u);
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_LENGTH), 0);
    EXPECT_EQ(LiveWindows(), 0);
}

// A failed load must not leave the previous image under the new name.
struct LoadFault {
    const char* name;
    int expectedCode; // class 5
    const char* message;
};

// Makes gtest print only the fault's name when it reports a failing parameter.
void PrintTo(const LoadFault& c, std::ostream* os) {
    *os << c.name;
}

class LoadFaultTest : public OperatorTest, public ::testing::WithParamInterface<LoadFault> {
  protected:
    // Builds the path for the current fault: a file that does not exist, a directory, a device
    // node, or a huge file.
    std::string FaultyPath() {
        const std::string name = GetParam().name;
        if (name == "Missing") return (dir_ / "missing.cla").string();
        if (name == "Directory") {
            fs::create_directory(dir_ / "dir.cla");
            return (dir_ / "dir.cla").string();
        }
        if (name == "Device") return "/dev/null";
        // 4 GiB, sparse: its length does not fit and must not be cut down.
        const fs::path big = dir_ / "big.cla";
        WriteBytes(big, {});
        // 1 << 32 is 4294967296 bytes, one more than a 32-bit length can hold, so a length cut to
        // 32 bits would wrap to 0. Resizing makes the file sparse, so it takes no real disk space.
        fs::resize_file(big, uint64_t{1} << 32);
        return big.string();
    }
};

TEST_P(LoadFaultTest, ShowsErrorReleasesImageAndStartRefuses) {
    // A valid 500-byte image is loaded first so the test can show the failed load drops it instead
    // of keeping it under the new name.
    LoadPackage(Pattern(500));
    ASSERT_NE(sg_DownloadContext.softwareImage, nullptr);

    const std::string path = FaultyPath();
    HeadlessQueueFileSelection(path);
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_LOAD_FILE));
    // The failed path still becomes the current name, with a null image and length 0, so Start
    // refuses it.
    EXPECT_STREQ(sg_DownloadContext.claFileName, path.c_str());
    EXPECT_EQ(sg_DownloadContext.softwareImage, nullptr);
    EXPECT_EQ(sg_DownloadContext.softwareLength, 0u);
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_LENGTH), 0);
    EXPECT_EQ(ErrorWindowText(PANEL_LIB_PC_ERR), GetParam().message);
    EXPECT_TRUE(PanelUnlocked());
    ExpectStartRefused();
}

// "Missing" reports that the file was not found; the other three faults fail while computing the
// size. Instances are named after each row's name.
INSTANTIATE_TEST_SUITE_P(
    Package, LoadFaultTest,
    ::testing::Values(
        LoadFault{"Missing", 3, "LIB_PC : File not found"},
        LoadFault{"Directory", 2, "LIB_PC : The calculation of the file size create an error"},
        LoadFault{"Device", 2, "LIB_PC : The calculation of the file size create an error"},
        LoadFault{"FourGiB", 2, "LIB_PC : The calculation of the file size create an error"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no file ever loaded, Start gives the same refusal.
TEST_F(OperatorTest, StartRefusesWithoutName) {
    ExpectStartRefused();
}

// A configuration with an empty "CLA File" name makes the restore run the loader, which fails to
// open it.
TEST_F(OperatorTest, EmptyNameFromConfigurationFailsToOpenLikeAnyOtherName) {
    LoadPackage(Pattern(100));
    const std::string directory = sg_DownloadContext.defaultPath;
    WriteText("config.txt", "CLA File : \r\nCOM : 1\r\nPMU : 0\r\nProduct Type : 2\r\n"
                            "Download Type : 0\r\n");
    // The restore menu callback is called directly, without choosing the item on the menu bar.
    dwl51_100MMIMenuRestore(v_MenuBarHandle, 100, nullptr, v_Panel);
    // The loader's steps: its line, its lock and unlock, the failed open reported.
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages().back(), " Software file loading, please wait...  ");
    EXPECT_EQ(ErrorWindowText(PANEL_LIB_PC_ERR), "LIB_PC : File not found");
    EXPECT_TRUE(PanelUnlocked());
    // The empty name contains no backslash, so the default directory keeps the earlier file's
    // directory.
    EXPECT_EQ(sg_DownloadContext.defaultPath, directory); // no backslash: unchanged
    // No stale image under the new (empty) name.
    EXPECT_EQ(sg_DownloadContext.softwareImage, nullptr);
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_LENGTH), 0);
    ExpectStartRefused();
}

// Besides its result window, a port that does not open says what to check, as the command
// line does.
TEST_F(OperatorTest, PortThatDoesNotOpenAddsWhatToCheckToTheMessageList) {
    LoadPackage(Pattern(100));
    const std::string device = (dir_ / "no-such-tty").string();
    // ports.txt maps COM1 to a path that does not exist under the test directory, so opening the
    // port fails.
    WriteText(dir_ / "ports.txt", "COM1 = " + device + "\n");
    EnableStart();
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
    EXPECT_EQ(ErrorWindowText(PANEL_LIB_PC_ERR), "LIB_PC : Default error number _ 0xfffffffa");
    const std::vector<std::string> lines = Messages();
    ASSERT_GE(lines.size(), 2u);
    // The second-to-last line names the port and the device path it maps to, and the last line
    // says what to check.
    EXPECT_EQ(lines[lines.size() - 2], " No device at COM1 (" + device + "). ");
    EXPECT_EQ(lines.back(), " Is the adapter plugged in? dwl87-cli ports lists the serial ports. ");
    EXPECT_TRUE(PanelUnlocked());
}

TEST_F(OperatorTest, MenuRestoreAndSaveShowConfigurationErrors) {
    // With no config.txt, the restore reports a missing configuration file.
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, dwl51_100MMIMenuRestore));
    EXPECT_EQ(ErrorWindowText(PANEL_CONF_FILE_ERR), "There is no configuration file ");

    // A directory in place of the temporary file makes the save fail, so a second configuration
    // error panel joins the restore's.
    fs::create_directory("config.txt.tmp");
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, dwl51_101MMIMenuSave));
    EXPECT_EQ(HeadlessFindPanels(UTILITY_UIR, PANEL_CONF_FILE_ERR).size(), 2u);

    // COM 9 is refused by the restore with the com-number error.
    WriteText("config.txt", "CLA File : \r\nCOM : 9\r\n");
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, dwl51_100MMIMenuRestore));
    EXPECT_EQ(ErrorWindowText(PANEL_CONF_FILE_ERR),
              "The com number in configuration file is not rigth ");
}

// Quit sets the quit request with no confirmation popup and leaves the loaded image in place.
TEST_F(OperatorTest, MenuQuitEndsAtOnceKeepingTheImage) {
    LoadPackage(Pattern(100));
    const size_t popups = HeadlessPopups().size();
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, dwl51_102MMIMenuQuit));
    EXPECT_TRUE(UiQuitRequested());
    EXPECT_EQ(HeadlessPopups().size(), popups); // no confirmation
    EXPECT_NE(sg_DownloadContext.softwareImage, nullptr);
    InitUserInterface(0, nullptr); // clears the quit request for the next test
}

// A wait-state menu callback together with the chip select it writes and the count it stores.
struct WaitStateItem {
    MenuCallbackPtr callback;
    int chipSelect;
    int waitStates;
};

const WaitStateItem kWaitStateItems[] = {
    {dwl51_110MMIMenuCS0_0WaitState, 0, 0}, {dwl51_111MMIMenuCS0_1WaitState, 0, 1},
    {dwl51_112MMIMenuCS0_2WaitState, 0, 2}, {dwl51_113MMIMenuCS0_3WaitState, 0, 3},
    {dwl51_114MMIMenuCS0_4WaitState, 0, 4}, {dwl51_120MMIMenuCS1_0WaitState, 1, 0},
    {dwl51_121MMIMenuCS1_1WaitState, 1, 1}, {dwl51_122MMIMenuCS1_2WaitState, 1, 2},
    {dwl51_123MMIMenuCS1_3WaitState, 1, 3}, {dwl51_124MMIMenuCS1_4WaitState, 1, 4},
    {dwl51_130MMIMenuCS2_0WaitState, 2, 0}, {dwl51_131MMIMenuCS2_1WaitState, 2, 1},
    {dwl51_132MMIMenuCS2_2WaitState, 2, 2}, {dwl51_133MMIMenuCS2_3WaitState, 2, 3},
    {dwl51_134MMIMenuCS2_4WaitState, 2, 4}, {dwl51_140MMIMenuCS3_0WaitState, 3, 0},
    {dwl51_141MMIMenuCS3_1WaitState, 3, 1}, {dwl51_142MMIMenuCS3_2WaitState, 3, 2},
    {dwl51_143MMIMenuCS3_3WaitState, 3, 3}, {dwl51_144MMIMenuCS3_4WaitState, 3, 4},
};

// line counts the messages so far and is both the expected list length minus one and the expected
// selected index.
TEST_F(OperatorTest, WaitStateItemsStoreTheirCountAndAddTheirLine) {
    int line = 0;
    for (const auto& item : kWaitStateItems) {
        SCOPED_TRACE(testing::Message() << "CS" << item.chipSelect << " " << item.waitStates);
        // Every other byte set to 7, so a write to the wrong chip select shows.
        for (auto& ws : sg_DownloadContext.csWaitStates)
            ws = 7;
        // Each item changes only its own chip select; the other three must still hold 7.
        ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, item.callback));
        for (int cs = 0; cs < 4; ++cs)
            EXPECT_EQ(sg_DownloadContext.csWaitStates[cs],
                      cs == item.chipSelect ? item.waitStates : 7);
        const auto lines = Messages();
        ASSERT_EQ(lines.size(), static_cast<size_t>(line + 1));
        EXPECT_EQ(lines.back(), " " + std::to_string(item.waitStates) +
                                    " wait state on the chip select " +
                                    std::to_string(item.chipSelect) + " ");
        EXPECT_EQ(HeadlessSelectedIndex(v_Panel, MAIN_MESSAGES), line);
        ++line;
    }
    // The same item twice: two identical lines.
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, dwl51_132MMIMenuCS2_2WaitState));
    const auto lines = Messages();
    EXPECT_EQ(lines[lines.size() - 1], lines[12]);
}

// Each selector stores its value in the context and undims the control that depends on it.
TEST_F(OperatorTest, SelectorsStoreTheirValues) {
    ASSERT_TRUE(HeadlessChangeValue(v_Panel, MAIN_PORT, 4));
    EXPECT_EQ(sg_DownloadContext.comPort, 4);

    sg_DownloadContext.productType = 0;
    // With product type 0, the download configuration stays dimmed until a product is chosen.
    ASSERT_TRUE(HeadlessDimmed(v_Panel, MAIN_DOWNLOAD_CONFIG));
    ASSERT_TRUE(HeadlessChangeValue(v_Panel, MAIN_PRODUCT_TYPE, 1));
    EXPECT_EQ(sg_DownloadContext.productType, 2);            // whatever was chosen
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_PRODUCT_TYPE), 2); // and the selector shows it
    EXPECT_FALSE(HeadlessDimmed(v_Panel, MAIN_DOWNLOAD_CONFIG));

    sg_DownloadContext.downloadType = 3;
    // With download type 3, Start is dimmed until a configuration is chosen.
    ASSERT_TRUE(HeadlessDimmed(v_Panel, MAIN_START));
    ASSERT_TRUE(HeadlessChangeValue(v_Panel, MAIN_DOWNLOAD_CONFIG, 0));
    EXPECT_EQ(sg_DownloadContext.downloadType, 0);
    EXPECT_FALSE(HeadlessDimmed(v_Panel, MAIN_START));

    // Callbacks act on their own event only.
    dwl51_56MMISelectPort(v_Panel, MAIN_PORT, EVENT_COMMIT, nullptr, 0, 0);
    SetCtrlVal(v_Panel, MAIN_PORT, 2);
    // A commit event does nothing, even after the port control is set to 2, so comPort keeps the 4
    // picked earlier.
    dwl51_56MMISelectPort(v_Panel, MAIN_PORT, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(sg_DownloadContext.comPort, 4);
    sg_DownloadContext.productType = 1;
    dwl51_59MMISelectProjectType(v_Panel, MAIN_PRODUCT_TYPE, EVENT_COMMIT, nullptr, 0, 0);
    EXPECT_EQ(sg_DownloadContext.productType, 1);
}

// Each restore stores the product type and the selector shows it. The sequence 1, 2, 1 shows the
// selector following the value in both directions.
TEST_F(OperatorTest, ProductTypeSelectorShowsWhatARestoreStored) {
    for (const char* type : {"1", "2", "1"}) {
        WriteText("config.txt",
                  std::string("CLA File : \r\nCOM : 1\r\nPMU : 0\r\nProduct Type : ") + type +
                      "\r\nDownload Type : 0\r\n");
        ASSERT_EQ(dwl56_0RestoreConfig(), 1);
        EXPECT_EQ(sg_DownloadContext.productType, std::atoi(type));
        EXPECT_EQ(HeadlessValue(v_Panel, MAIN_PRODUCT_TYPE), std::atoi(type));
    }
    // A value refused by the restore is stored but not shown.
    WriteText("config.txt", "CLA File : \r\nCOM : 1\r\nPMU : 0\r\nProduct Type : 3\r\n");
    // The restore returns 11 for this file, and the selector keeps the 1 from the last pass of the
    // loop.
    ASSERT_EQ(dwl56_0RestoreConfig(), 11);
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_PRODUCT_TYPE), 1);
}

// The operator's pick runs the selector's callback even when the item picked is the one
// shown (the download configuration has a single item); a value the program sets runs
// nothing. The window's own picks are checked under Xvfb.
class SelectorPickTest : public UiFixture, public ::testing::WithParamInterface<const UiBackend*> {
  protected:
    // The console writes to a temporary file so its output does not appear in the test log. The
    // parameter chooses the backend before the interface starts and the panel is loaded.
    void SetUp() override {
        UiFixture::SetUp();
        sink_ = std::tmpfile();
        ConsoleOptions options;
        options.out = sink_;
        options.err = sink_;
        options.progress = ConsoleProgressStyle::Lines;
        ConsoleSetOptions(options);
        UiUseBackend(GetParam());
        ASSERT_EQ(InitUserInterface(0, nullptr), 1);
        v_Panel = LoadPanel(0, MMI_UIR, PANEL_MAIN);
        DisplayPanel(v_Panel);
    }
    // The interface is closed before the backend is dropped and before the sink it writes to is
    // closed.
    void TearDown() override {
        CloseUserInterface();
        UiUseBackend(nullptr);
        std::fclose(sink_);
        UiFixture::TearDown();
    }
    FILE* sink_ = nullptr;
};

TEST_P(SelectorPickTest, PickingTheShownItemActsAndSettingByProgramDoesNot) {
    // Set by the program: nothing runs.
    SetCtrlVal(v_Panel, MAIN_PRODUCT_TYPE, 2);
    SetCtrlVal(v_Panel, MAIN_DOWNLOAD_CONFIG, 0);
    EXPECT_TRUE(HeadlessDimmed(v_Panel, MAIN_DOWNLOAD_CONFIG));
    EXPECT_TRUE(HeadlessDimmed(v_Panel, MAIN_START));

    // Picked by the operator, each the item already shown.
    sg_DownloadContext.productType = 0;
    // Dispatching the value the control already shows is the operator picking the shown item; it
    // still runs the callback.
    UiDispatchValueChange(v_Panel, MAIN_PRODUCT_TYPE, HeadlessValue(v_Panel, MAIN_PRODUCT_TYPE));
    EXPECT_EQ(sg_DownloadContext.productType, 2);
    EXPECT_FALSE(HeadlessDimmed(v_Panel, MAIN_DOWNLOAD_CONFIG));
    UiDispatchValueChange(v_Panel, MAIN_DOWNLOAD_CONFIG,
                          HeadlessValue(v_Panel, MAIN_DOWNLOAD_CONFIG));
    EXPECT_FALSE(HeadlessDimmed(v_Panel, MAIN_START));
}

// Runs the pick test under the headless backend and the console backend, with each instance named
// after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, SelectorPickTest,
                         ::testing::Values(&HeadlessBackend(), &ConsoleBackend()),
                         [](const auto& info) { return std::string(info.param->name); });

// In the calls below, the second and fourth arguments are start offsets and the last one asks for
// case sensitivity. "xxabc" from offset 2 equals "abc", "ABC" equals "abc" only with 0, and "ab"
// sorts before "abc".
TEST_F(OperatorTest, CompareStringsIsCaseSensitiveOnRequest) {
    EXPECT_EQ(CompareStrings("", 0, "", 0, 1), 0);
    EXPECT_NE(CompareStrings("a", 0, "", 0, 1), 0);
    EXPECT_NE(CompareStrings("ABC", 0, "abc", 0, 1), 0);
    EXPECT_EQ(CompareStrings("ABC", 0, "abc", 0, 0), 0);
    EXPECT_EQ(CompareStrings("xxabc", 2, "abc", 0, 1), 0);
    EXPECT_LT(CompareStrings("ab", 0, "abc", 0, 1), 0);
}

} // namespace
