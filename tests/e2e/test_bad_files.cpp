// Bad files as an operator meets them: a package, flash.txt, config.txt or dwl87.spm that is
// missing, of the wrong kind, empty, truncated or too large. Each shows its exact message (or
// none) and leaves everything else as it was: the settings, the image, the panel, the phone.
#include <sys/stat.h>

#include "e2e/engine_fixture.h"
#include "shell/dwl51mmi.h"

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

constexpr int kNoWindow = 0;

// Settings the operator sees; an image reduced to its length.
struct Settings {
    int32_t comPort, pmuOption, productType, downloadType;
    std::string claFileName;
    uint32_t softwareLength;
    bool hasImage;
    bool operator==(const Settings&) const = default;
};

void PrintTo(const Settings& s, std::ostream* os) {
    *os << "{COM" << s.comPort << " pmu " << s.pmuOption << " type " << s.productType << "/"
        << s.downloadType << " '" << s.claFileName << "' " << s.softwareLength
        << (s.hasImage ? " image}" : " no image}");
}

Settings Current() {
    const DownloadContext& c = sg_DownloadContext;
    return {c.comPort,
            c.pmuOption,
            c.productType,
            c.downloadType,
            c.claFileName,
            c.softwareLength,
            c.softwareImage != nullptr};
}

class BadFileTest : public PhoneFixture {
  protected:
    // A package loaded and settings chosen before the bad file comes along.
    void SetUpGoodState() {
        LoadPackage(Pattern(5000), "good.cla");
        sg_DownloadContext.comPort = 1;
        sg_DownloadContext.pmuOption = 1;
        ASSERT_EQ(Current().softwareLength, 5000u);
        linesBefore_ = Messages().size();
    }

    size_t NewMessageLines() const { return Messages().size() - linesBefore_; }

    // The one window left open: its panel number and message ("" for mmi.uir windows).
    std::pair<int, std::string> OnlyWindow() const {
        std::pair<int, std::string> found{kNoWindow, ""};
        int count = 0;
        for (const auto& p : UiAllPanels()) {
            if (p.handle == v_Panel) continue;
            ++count;
            const bool utility = std::string(p.def->resourceFile) == UTILITY_UIR;
            found = {p.def->number, utility ? HeadlessText(p.handle, ERR_WINDOW_MESSAGE) : ""};
        }
        return count <= 1 ? found : std::pair<int, std::string>{-count, "several windows"};
    }

    size_t linesBefore_ = 0;
};

// --- Package files, loaded with the Load File button ----------------------------------------

enum class Kind { Missing, Directory, Fifo, Device, Empty };

struct PackageCase {
    const char* name;
    Kind kind;
    int window;
    const char* message;
};

void PrintTo(const PackageCase& c, std::ostream* os) {
    *os << c.name;
}

const PackageCase kPackageCases[] = {
    {"Missing", Kind::Missing, PANEL_LIB_PC_ERR, "LIB_PC : File not found"},
    {"Directory", Kind::Directory, PANEL_LIB_PC_ERR,
     "LIB_PC : The calculation of the file size create an error"},
    {"Fifo", Kind::Fifo, PANEL_LIB_PC_ERR,
     "LIB_PC : The calculation of the file size create an error"},
    {"Device", Kind::Device, PANEL_LIB_PC_ERR,
     "LIB_PC : The calculation of the file size create an error"},
    {"Empty", Kind::Empty, kNoWindow, ""},
};

class PackageTest : public BadFileTest, public ::testing::WithParamInterface<PackageCase> {};

TEST_P(PackageTest, LoadShowsItsMessageAndKeepsTheSettings) {
    const PackageCase& c = GetParam();
    StartPhone();
    SetUpGoodState();
    const Settings before = Current();

    fs::path path = dir_ / "package.cla";
    switch (c.kind) {
    case Kind::Missing:
        break;
    case Kind::Directory:
        fs::create_directory(path);
        break;
    case Kind::Fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
    case Kind::Device:
        path = "/dev/null";
        break;
    case Kind::Empty:
        WriteBytes(path, {});
        break;
    }
    HeadlessQueueFileSelection(path.string());
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_LOAD_FILE)); // returns: a FIFO does not block

    EXPECT_EQ(OnlyWindow(), std::make_pair(c.window, std::string(c.message)));
    // The new name is taken, the old image is not kept under it, nothing else moves.
    Settings expected = before;
    expected.claFileName = path.string();
    expected.softwareLength = 0;
    expected.hasImage = c.kind == Kind::Empty; // an empty package is a valid, empty image
    EXPECT_EQ(Current(), expected);
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_LENGTH), 0);
    EXPECT_EQ(HeadlessLines(v_Panel, MAIN_PATH), std::vector<std::string>{path.string()});
    EXPECT_EQ(NewMessageLines(), 1u); // "Software file loading, please wait..."
    EXPECT_TRUE(PanelUnlocked());
    EXPECT_EQ(sim().report().opens, 0);
}

INSTANTIATE_TEST_SUITE_P(Package, PackageTest, ::testing::ValuesIn(kPackageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Start with a package or a bootstrap the download cannot use -----------------------------

struct StartCase {
    const char* name;
    uint32_t packageLength;
    int spmLength; // -1: no dwl87.spm; -2: a directory of that name; -3: a FIFO
    int window;
    const char* message;
    bool phoneTalked; // the boot got as far as exchanging bytes
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

// The test chip holds 94208 bytes.
const StartCase kStartCases[] = {
    {"PackageLargerThanTheFlash", 94209, 384, PANEL_FLASH_FILE_ERR,
     "FLASH DESCRIPTION : Not enough sector to download this software", true},
    {"SpmMissing", 5000, -1, PANEL_LIB_PC_ERR, "LIB_PC : File not found", false},
    {"SpmIsADirectory", 5000, -2, PANEL_LIB_PC_ERR, "LIB_PC : File not found", false},
    {"SpmIsAFifo", 5000, -3, PANEL_LIB_PC_ERR, "LIB_PC : File not found", false},
    {"Spm8192Bytes", 5000, 8192, PANEL_LIB_PC_ERR, "LIB_PC : The size of the SPM is too long",
     false},
    {"Spm8191BytesIsLoaded", 5000, 8191, PANEL_SUCCESSFUL, "", true},
};

class StartTest : public BadFileTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, StartShowsItsMessageAndSendsNoSector) {
    const StartCase& c = GetParam();
    const fs::path spm = dir_ / "dwl87.spm";
    fs::remove(spm);
    if (c.spmLength >= 0) WriteBytes(spm, Pattern(static_cast<size_t>(c.spmLength), 7));
    if (c.spmLength == -2) fs::create_directory(spm);
    if (c.spmLength == -3) {
        ASSERT_EQ(mkfifo(spm.c_str(), 0600), 0);
    }
    auto options = PhoneOptions();
    options.spmPath = c.spmLength >= 0 ? spm.string() : "";
    StartPhone(options);
    LoadPackage(Pattern(c.packageLength), "package.cla");
    const Settings before = Current();

    EnableStart();
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
    EXPECT_EQ(OnlyWindow(), std::make_pair(c.window, std::string(c.message)));
    EXPECT_EQ(Current().claFileName, before.claFileName);
    EXPECT_EQ(Current().softwareLength, before.softwareLength);
    EXPECT_TRUE(PanelUnlocked());
    EXPECT_TRUE(sim().waitForClose(2s));

    const auto report = sim().report();
    EXPECT_EQ(report.bytesReceived > 0, c.phoneTalked);
    const bool success = c.window == PANEL_SUCCESSFUL;
    EXPECT_EQ(Sectors().empty(), !success);
    EXPECT_EQ(report.switchOffs, success ? 1 : 0);
    if (success) {
        EXPECT_TRUE(report.sessions.back().spmMatch);
    }
}

INSTANTIATE_TEST_SUITE_P(Start, StartTest, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- config.txt, restored from the menu -------------------------------------------------------

struct ConfigCase {
    const char* name;
    std::string content;
    const char* message;
    Settings (*expected)(Settings before); // what the restore may change before its fault
};

void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string kLongPath = "/" + std::string(300, 'p') + ".cla";

const ConfigCase kConfigCases[] = {
    // Read up to the fault: the package is loaded, COM and PMU are taken, the rest is not.
    {"TruncatedInsideTheRecord", "CLA File : good.cla\r\nCOM : 3\r\nPMU : 0\r\nProduct Ty",
     "Bad product type description in configuration file ",
     [](Settings s) {
         s.claFileName = "good.cla"; // loaded again under the name the file gives
         s.comPort = 3;
         s.pmuOption = 0;
         return s;
     }},
    {"TruncatedValueWithoutItsLineEnd", "CLA File : good.cla\r\nCOM : 2",
     "Bad com description in configuration file ",
     [](Settings s) {
         s.claFileName = "good.cla";
         return s;
     }},
    {"PathLongerThanTheContextHolds", "CLA File : " + kLongPath + "\r\nCOM : 2\r\n",
     "Impossible to find the sofware file ", [](Settings s) { return s; }},
    {"LfOnlyLines", "CLA File : good.cla\nCOM : 2\nPMU : 0\n",
     "Impossible to find the sofware file ", [](Settings s) { return s; }},
    {"Binary", std::string("\x00\xFF\x13\x37\r\n", 6), "Impossible to find the sofware file ",
     [](Settings s) { return s; }},
};

class ConfigTest : public BadFileTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigTest, RestoreShowsItsMessageAndChangesNothingElse) {
    const ConfigCase& c = GetParam();
    StartPhone();
    SetUpGoodState();
    WriteText(dir_ / "config.txt", c.content);
    const Settings before = Current();
    const bool startDimmed = HeadlessDimmed(v_Panel, MAIN_START);

    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, dwl51_100MMIMenuRestore));
    EXPECT_EQ(OnlyWindow(), std::make_pair(int{PANEL_CONF_FILE_ERR}, std::string(c.message)));
    EXPECT_EQ(Current(), c.expected(before));
    EXPECT_EQ(HeadlessDimmed(v_Panel, MAIN_START), startDimmed); // enabled only by a record
    EXPECT_EQ(ReadText(dir_ / "config.txt"), c.content);         // a restore writes nothing
    EXPECT_TRUE(PanelUnlocked());
    EXPECT_EQ(sim().report().opens, 0);
}

INSTANTIATE_TEST_SUITE_P(Config, ConfigTest, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- flash.txt, read at start-up --------------------------------------------------------------

struct FlashTxtCase {
    const char* name;
    std::string content;
    const char* message;
    int chipsKept; // descriptions completed before the fault
    int counted;   // nbFlash: the faulty one stays counted once its NEW_FLASH was read
};

void PrintTo(const FlashTxtCase& c, std::ostream* os) {
    *os << c.name;
}

// The test chip's block without the comment lines before it.
const std::string kFlashBlock = std::string(kFlashTxt).substr(std::string(kFlashTxt).find("NEW_"));

std::string LfOnly(std::string text) {
    std::string out;
    for (char ch : text)
        if (ch != '\r') out += ch;
    return out;
}

const FlashTxtCase kFlashTxtCases[] = {
    {"LfOnlyLines", LfOnly(kFlashBlock),
     "FLASH DESCRIPTION : Problem with parameter MANUFACTURER_NAME in the file flash.txt", 0, 1},
    {"Binary",
     std::string("\x7F"
                 "ELF\x02\x01\x01\x00\r\n\x00\x00",
                 13),
     "FLASH DESCRIPTION : Problem with parameter NEW_FLASH in the file flash.txt", 0, 0},
    {"TruncatedInsideAValue", std::string(kFlashTxt).substr(0, 60),
     "FLASH DESCRIPTION : Problem with parameter DEVICE_NAME in the file flash.txt", 0, 1},
    {"TruncatedInTheSectorList", std::string(kFlashTxt) + std::string(kFlashTxt).substr(0, 220),
     "FLASH DESCRIPTION : Problem with parameter BAD_SECTOR_START in the file flash.txt", 1, 2},
};

class FlashTxtTest : public BadFileTest, public ::testing::WithParamInterface<FlashTxtCase> {};

TEST_P(FlashTxtTest, StartUpShowsItsMessageAndRunsOn) {
    const FlashTxtCase& c = GetParam();
    WriteText(dir_ / "flash.txt", c.content);
    while (!UiAllPanels().empty()) // the program starts with no window
        DiscardPanel(UiAllPanels().back().handle);
    std::pair<int, std::string> window;
    bool mainUsable = false;
    HeadlessPostAction([&] {
        window = OnlyWindow();
        mainUsable = HeadlessPanelDisplayed(v_Panel) && HeadlessHasMenuBar(v_Panel) &&
                     !HeadlessDimmed(v_Panel, MAIN_LOAD_FILE);
        HeadlessPress(v_Panel, MAIN_QUIT);
    });
    static char name[] = "dwl87";
    static char* argv[] = {name, nullptr};
    EXPECT_EQ(dwl51_Main(1, argv), 0);
    EXPECT_EQ(window, std::make_pair(int{PANEL_FLASH_FILE_ERR}, std::string(c.message)));
    EXPECT_TRUE(mainUsable);
    EXPECT_EQ(vg_FlashDescritpion.nbFlash, c.counted);
    if (c.chipsKept > 0) {
        const FlashDescription& kept = vg_FlashDescritpion.flash[0];
        EXPECT_EQ(kept.flashSize, 94208u);
        EXPECT_STREQ(kept.deviceName, "TC94K");
    }
}

INSTANTIATE_TEST_SUITE_P(FlashTxt, FlashTxtTest, ::testing::ValuesIn(kFlashTxtCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
