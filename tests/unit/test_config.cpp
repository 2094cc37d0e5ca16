// config.txt: save and restore of the operator's settings, every restore code, the reader's
// bounds, and a failed save that must keep the previous file.
#include <string>

#include "e2e/engine_fixture.h"
#include "files/dwl56conf.h"
#include "resources/program_tables.h"

using namespace enginetest;

namespace {

// The three comment lines that save writes before the record, each ended by CR LF; the save test
// compares the whole file.
const std::string kHeader = "* ***********************\r\n"
                            "* Configuration save file\r\n"
                            "* ***********************\r\n";

// Builds the record in the order save writes it, with an empty CLA File value and CR LF line ends;
// Record("1", "0", "2", "0") is what the initial settings save as.
std::string Record(const std::string& com, const std::string& pmu, const std::string& product,
                   const std::string& download) {
    return "CLA File : \r\nCOM : " + com + "\r\nPMU : " + pmu + "\r\nProduct Type : " + product +
           "\r\nDownload Type : " + download + "\r\n";
}

class ConfigTest : public UiFixture {};

TEST_F(ConfigTest, SaveThenRestoreGivesBackSettingsAndReloadsPackage) {
    const auto image = Pattern(1000);
    // Loading a package first gives the context a file name for save to write on the CLA File
    // line.
    const fs::path package = LoadPackage(image);
    DownloadContext& context = sg_DownloadContext;
    // Every field gets a value other than its default (1, 0, 2, 0), so a restore that kept
    // defaults would fail.
    context.comPort = 3;
    context.pmuOption = 1;
    context.productType = 1;
    context.downloadType = 4;
    // Save returns 1 on success and 2 on failure, as the failure tests below show.
    ASSERT_EQ(dwl56_1SaveConfig(), 1);
    EXPECT_EQ(ReadText("config.txt"), kHeader + "CLA File : " + package.string() +
                                          "\r\nCOM : 3\r\nPMU : 1\r\nProduct Type : 1\r\n"
                                          "Download Type : 4\r\n");
    // Save writes config.txt.tmp and then puts it in place of config.txt, so no temporary may be
    // left.
    EXPECT_FALSE(fs::exists("config.txt.tmp"));

    // The image is released before the context is reset so that its buffer is not dropped while
    // still held; after that, restore has to set every field itself.
    ContextReleaseImage(&context);
    context = DownloadContext{};
    // Different bytes in the same file prove that restore loads the package again and does not
    // keep an old buffer.
    WriteBytes(package, Pattern(1000, 7)); // the restore must read the file afresh
    ASSERT_EQ(dwl56_0RestoreConfig(), 1);
    EXPECT_STREQ(context.claFileName, package.c_str());
    EXPECT_EQ(context.comPort, 3);
    EXPECT_EQ(context.pmuOption, 1);
    EXPECT_EQ(context.productType, 1);
    EXPECT_EQ(context.downloadType, 4);
    ASSERT_NE(context.softwareImage, nullptr);
    ASSERT_EQ(context.softwareLength, 1000u);
    EXPECT_EQ(std::vector<uint8_t>(context.softwareImage, context.softwareImage + 1000),
              Pattern(1000, 7));
    // Restore also moves the port selector and enables the download-configuration and start
    // controls.
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_PORT), 3);
    EXPECT_FALSE(HeadlessDimmed(v_Panel, MAIN_DOWNLOAD_CONFIG));
    EXPECT_FALSE(HeadlessDimmed(v_Panel, MAIN_START));
}

// Whatever port the operator picks must come back from Save then Restore without an error.
TEST_F(ConfigTest, EveryPortTheSelectorOffersSurvivesSaveAndRestore) {
    // Takes the port ring's items from the main panel's resource definition, so the test follows
    // whatever list the selector offers.
    const PanelDef* main = FindPanelDef(ProgramResourceTables(), MMI_UIR, PANEL_MAIN);
    ASSERT_NE(main, nullptr);
    const ControlDef* port = nullptr;
    for (const ControlDef& c : main->controls)
        if (c.number == MAIN_PORT) port = &c;
    ASSERT_NE(port, nullptr);
    ASSERT_FALSE(port->items.empty());
    // For each item: select it, save, clear the context and the selector, then restore and require
    // both to come back.
    for (const RingItem& item : port->items) {
        const int value = item.value;
        // Names the item's label in any failure inside this iteration.
        SCOPED_TRACE(item.label);
        ASSERT_TRUE(HeadlessChangeValue(v_Panel, MAIN_PORT, value));
        ASSERT_EQ(dwl56_1SaveConfig(), 1);
        sg_DownloadContext.comPort = 0;
        SetCtrlVal(v_Panel, MAIN_PORT, 0);
        EXPECT_EQ(dwl56_0RestoreConfig(), 1);
        EXPECT_EQ(sg_DownloadContext.comPort, value);
        EXPECT_EQ(HeadlessValue(v_Panel, MAIN_PORT), value);
    }
}

TEST_F(ConfigTest, InitialSettingsSaveAsEmptyPathAndRestoreLoadsNothing) {
    ASSERT_EQ(dwl56_1SaveConfig(), 1);
    // The initial settings are port 1, PMU 0, product type 2 and download type 0.
    EXPECT_EQ(ReadText("config.txt"), kHeader + Record("1", "0", "2", "0"));
    ASSERT_EQ(dwl56_0RestoreConfig(), 1);
    EXPECT_STREQ(sg_DownloadContext.claFileName, "");
    EXPECT_EQ(sg_DownloadContext.softwareImage, nullptr);
    // The loader still runs its steps: an empty name fails to open like any other name.
    EXPECT_EQ(ErrorWindowText(PANEL_LIB_PC_ERR), "LIB_PC : File not found");
    EXPECT_EQ(Messages(), std::vector<std::string>{" Software file loading, please wait...  "});
    EXPECT_TRUE(PanelUnlocked());
}

// One config.txt and what restore must do with it: the return code, the four context values
// afterwards, and the selector and control state.
struct RestoreCase {
    const char* name;
    std::string content;
    int code;
    int32_t comPort, pmuOption, productType, downloadType; // context afterwards
    int selector;                                          // port selector afterwards
    bool enabled; // controls 4 and 5 enabled: a complete record, or the package loader ran
                  // (its unlock enables them)
};

// Makes gtest print only the case name instead of the raw bytes of the struct.
void PrintTo(const RestoreCase& c, std::ostream* os) {
    *os << c.name;
}

// A 259-character path is the longest that is kept; 260 makes restore return 3.
const std::string kPath259(259, 'p');
const std::string kPath260(260, 'p');

// Codes seen here: 1 read, 3 a bad path line (a #, an unended path, too long), 5/6 COM out of
// range or key missing, 9/10 PMU, 11/12 product type, 13/14 download type. A field out of range is
// still stored, and COM 7 does not move the selector. Values are read like strtol with a clamp, so
// 4294967297 becomes INT32_MAX. A 20-character number gives 6 while 19 characters are read.
const RestoreCase kRestoreCases[] = {
    {"CommentsAndEmptyLinesBeforeRecord", "*a\r\n\r\n* b\r\n\r\n" + Record("2", "1", "1", "3"), 1,
     2, 1, 1, 3, 2, true},
    {"ComZeroAccepted", Record("0", "0", "2", "0"), 1, 0, 0, 2, 0, 0, true},
    {"NegativeValuesAccepted", Record("-1", "-5", "-2", "-9"), 1, -1, -5, -2, -9, -1, true},
    {"ValuesWithBlanksAndTrailingText", Record("  +4x", "1 ", "2", "0"), 1, 4, 1, 2, 0, 4, true},
    {"SecondRecordIgnored", Record("2", "0", "2", "0") + Record("3", "1", "1", "1"), 1, 2, 0, 2, 0,
     2, true},
    {"OnlyComments", "* nothing\r\n\r\n", 1, 1, 0, 2, 0, 1, false},
    {"EmptyFile", "", 1, 1, 0, 2, 0, 1, false},
    {"HashLineBeforeRecord", "# comment\r\n" + Record("2", "0", "2", "0"), 3, 1, 0, 2, 0, 1, false},
    {"ComOutOfRangeStoredNotShown", Record("7", "0", "2", "0"), 5, 7, 0, 2, 0, 1, true},
    {"ComHugeNotWrapped", Record("4294967297", "0", "2", "0"), 5, INT32_MAX, 0, 2, 0, 1, true},
    {"ComKeyMissing", "CLA File : \r\nCOM :3\r\n", 6, 1, 0, 2, 0, 1, true},
    {"PmuOutOfRange", Record("2", "2", "2", "0"), 9, 2, 2, 2, 0, 2, true},
    {"PmuKeyMissing", "CLA File : \r\nCOM : 2\r\nPMU 1\r\n", 10, 2, 0, 2, 0, 2, true},
    {"ProductOutOfRange", Record("2", "1", "3", "0"), 11, 2, 1, 3, 0, 2, true},
    {"ProductKeyMissing", "CLA File : \r\nCOM : 2\r\nPMU : 1\r\n* x\r\n", 12, 2, 1, 2, 0, 2, true},
    {"DownloadOutOfRange", Record("2", "1", "1", "5"), 13, 2, 1, 1, 5, 2, true},
    {"DownloadKeyMissing", "CLA File : \r\nCOM : 2\r\nPMU : 1\r\nProduct Type : 1\r\n", 14, 2, 1, 1,
     0, 2, true},
    // Bounds of the reader.
    {"FileEndsInsidePathLine", "CLA File : abc", 3, 1, 0, 2, 0, 1, false},
    {"FileEndsInsideLastLine",
     "CLA File : \r\nCOM : 2\r\nPMU : 1\r\nProduct Type : 1\r\nDownload Type : 0", 14, 2, 1, 1, 0,
     2, true},
    {"PathOf260Characters", "CLA File : " + kPath260 + "\r\nCOM : 2\r\n", 3, 1, 0, 2, 0, 1, false},
    {"NumberOf20Characters", Record("00000000000000000002", "0", "2", "0"), 6, 1, 0, 2, 0, 1, true},
    {"NumberOf19Characters", Record("0000000000000000002", "0", "2", "0"), 1, 2, 0, 2, 0, 2, true},
};

class RestoreTest : public UiFixture, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, CodeAndWhatSurvives) {
    const RestoreCase& c = GetParam();
    // WriteText writes the content as given, with the CR LF line ends spelled out in each case.
    WriteText("config.txt", c.content);
    EXPECT_EQ(dwl56_0RestoreConfig(), c.code);
    const DownloadContext& context = sg_DownloadContext;
    EXPECT_EQ(context.comPort, c.comPort);
    EXPECT_EQ(context.pmuOption, c.pmuOption);
    EXPECT_EQ(context.productType, c.productType);
    EXPECT_EQ(context.downloadType, c.downloadType);
    // The selector changes only for a COM value that was accepted; otherwise it keeps its initial
    // 1.
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_PORT), c.selector);
    EXPECT_EQ(HeadlessDimmed(v_Panel, MAIN_DOWNLOAD_CONFIG), !c.enabled);
    EXPECT_EQ(HeadlessDimmed(v_Panel, MAIN_START), !c.enabled);
}

// Each instance is named after its case, so a failure names the file layout it came from.
INSTANTIATE_TEST_SUITE_P(Config, RestoreTest, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, MissingFileChangesNothing) {
    sg_DownloadContext.comPort = 3;
    // A missing file returns 2 and leaves the context as it was.
    EXPECT_EQ(dwl56_0RestoreConfig(), 2);
    EXPECT_EQ(sg_DownloadContext.comPort, 3);
    // A directory named config.txt opens but has no length, and it is handled like a missing file.
    fs::create_directory("config.txt"); // opens, but has no length
    EXPECT_EQ(dwl56_0RestoreConfig(), 2);
}

TEST_F(ConfigTest, LongestPathIsKeptWhole) {
    WriteText("config.txt",
              "CLA File : " + kPath259 + "\r\n" + Record("2", "0", "2", "0").substr(13));
    EXPECT_EQ(dwl56_0RestoreConfig(), 1);
    EXPECT_EQ(std::string(sg_DownloadContext.claFileName), kPath259);
}

TEST_F(ConfigTest, PathTooLongLeavesPreviousName) {
    // Seeds an earlier name, so the test can see that a rejected path does not overwrite it.
    std::snprintf(sg_DownloadContext.claFileName, DWL_PATH_SIZE, "%s", "/previous.cla");
    WriteText("config.txt", "CLA File : " + kPath260 + "\r\nCOM : 2\r\n");
    EXPECT_EQ(dwl56_0RestoreConfig(), 3);
    EXPECT_STREQ(sg_DownloadContext.claFileName, "/previous.cla");
}

TEST_F(ConfigTest, FailedSaveKeepsPreviousFileAndLeavesNoTemporary) {
    WriteText("config.txt", "previous");
    // A directory in the temporary's place makes the first step of save fail before config.txt is
    // touched.
    fs::create_directory("config.txt.tmp"); // cannot be created as a file
    EXPECT_EQ(dwl56_1SaveConfig(), 2);
    EXPECT_EQ(ReadText("config.txt"), "previous");

    fs::remove("config.txt.tmp");
    fs::remove("config.txt");
    // Now the temporary can be written but cannot replace the directory; save must still return 2
    // and remove the temporary.
    fs::create_directory("config.txt"); // the final rename fails
    EXPECT_EQ(dwl56_1SaveConfig(), 2);
    EXPECT_FALSE(fs::exists("config.txt.tmp"));
    EXPECT_TRUE(fs::is_directory("config.txt"));
}

TEST_F(ConfigTest, FailedWriteIsNotSuccess) {
    // /dev/full accepts the open and fails every write.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The temporary name is linked to /dev/full so that save's open follows the link and every
    // write fails.
    fs::create_symlink("/dev/full", "config.txt.tmp");
    WriteText("config.txt", "previous");
    EXPECT_EQ(dwl56_1SaveConfig(), 2);
    EXPECT_EQ(ReadText("config.txt"), "previous");
    // symlink_status checks the link itself, not its target, which always exists; save must remove
    // the link after the failed write.
    EXPECT_FALSE(fs::exists(fs::symlink_status("config.txt.tmp")));
}

} // namespace
