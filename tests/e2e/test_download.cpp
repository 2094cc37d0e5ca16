// Whole downloads as the operator runs them: Start on the headless main panel against the
// simulated phone on a pseudo-terminal.
#include <cstdio>

#include "e2e/engine_fixture.h"
#include "engine/dwl3spm87.h"
#include "shell/dwl51mmi.h"

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kBase = FLASH_BASE_ADDRESS;

// Each expected message line is compared with == against the panel's lines, so its leading and
// trailing spaces must match exactly; the remove-battery line ends in two spaces.
const std::string kCheckLine = " Check the compatibility ";
const std::string kSectorLine = " Download sector by sector ";
const std::string kKeepBatteryLine = " You do not need to remove the battery to start the mobile ";
const std::string kRemoveBatteryLine = " Remove the battery of the mobile  ";

// "<minutes> min <seconds> sec", seconds below 60.
bool IsElapsedText(const std::string& text) {
    // sscanf alone would accept "03 min 7 sec" or trailing text. Rebuilding the string from the
    // parsed numbers and comparing rejects these. For example "3 min 7 sec" passes, "3 min 07 sec"
    // fails the equality, and "1 min 60 sec" fails the seconds check.
    unsigned minutes = 0, seconds = 0;
    if (std::sscanf(text.c_str(), "%u min %u sec", &minutes, &seconds) != 2) return false;
    return seconds < 60 &&
           text == std::to_string(minutes) + " min " + std::to_string(seconds) + " sec";
}

class DownloadTest : public PhoneFixture {
  protected:
    // Enables Start before pressing it. An ASSERT failure here returns only from this helper, so
    // callers carry on and report their own expectations.
    void PressStart() {
        EnableStart();
        ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
    }

    // After every Start that got past the package check.
    void ExpectEndOfStart() {
        // Checks that hold after every Start that got past the package check: the panel is
        // unlocked again, the switch-on prompt is gone, and the simulator sees the port closed
        // within 2 s.
        EXPECT_TRUE(PanelUnlocked());
        EXPECT_EQ(HeadlessFindPanel(MMI_UIR, PANEL_TURN_ON), 0); // prompt discarded
        EXPECT_TRUE(sim().waitForClose(2s));
    }

    bool SwitchedOff() {
        // Only the most recent session counts. With no session at all, for example when the port
        // never opened, the result is false.
        auto report = sim().report();
        return !report.sessions.empty() && report.sessions.back().switchedOff;
    }

    // Messages added since the package was loaded.
    std::vector<std::string> DownloadLines() {
        // Assumes LoadPackage ran first, so the loading message is the first line and can be
        // dropped.
        auto lines = Messages();
        lines.erase(lines.begin()); // "Software file loading, please wait..."
        return lines;
    }
};

TEST(ElapsedText, MinutesAndSeconds) {
    char text[64];
    // Each pair is seconds to text. For example 187 = 3 × 60 + 7 gives "3 min 7 sec", and 3599 is
    // the largest value below an hour.
    for (auto [seconds, expected] : {std::pair{187u, "3 min 7 sec"},
                                     {0u, "0 min 0 sec"},
                                     {60u, "1 min 0 sec"},
                                     {3599u, "59 min 59 sec"}}) {
        dwl3_FormatElapsed(seconds, text, sizeof text);
        EXPECT_STREQ(text, expected);
    }
}

TEST_F(DownloadTest, StartWithoutFileTouchesNothing) {
    StartPhone();
    EnableStart();
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
    // Without a package, Start stops at a single popup. The prompt is never shown and the
    // simulator records no port open.
    ASSERT_EQ(HeadlessPopups().size(), 1u);
    EXPECT_EQ(HeadlessPopups()[0].message, "PLEASE LOAD A FILE BEFORE START");
    EXPECT_EQ(HeadlessDisplayCount(MMI_UIR, PANEL_TURN_ON), 0);
    EXPECT_FALSE(sim().waitForOpen(300ms));
    EXPECT_EQ(sim().report().opens, 0);
}

// Header is one sector header as the phone received it. The defaulted == lets whole vectors be
// compared, and PrintTo below makes mismatches readable in failure output.
struct Header {
    uint32_t size, address, count;
    bool operator==(const Header&) const = default;
};

void PrintTo(const Header& h, std::ostream* os) {
    *os << "{" << h.size << ", 0x" << std::hex << h.address << std::dec << ", " << h.count << "}";
}

struct LengthCase {
    const char* name;
    uint32_t length;
    std::vector<Header> headers; // full sector size, address, bytes that follow
};

void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

// The test chip's sectors are 8192, 16384, 4096, 16384, 16384 and 32768 bytes, at offsets 0,
// 0x2000, 0x6000, 0x7000, 0xB000 and 0xF000. Each header carries the full sector size even when
// fewer bytes follow. For example 40000 bytes fill the first three sectors (28672) and put 11328
// into the fourth. WholeFlash is the sum of all six sectors, 94208, and Empty sends no header.
const LengthCase kLengthCases[] = {
    {"SeveralSectorsPartialLast",
     40000,
     {{8192, kBase, 8192},
      {16384, kBase + 0x2000, 16384},
      {4096, kBase + 0x6000, 4096},
      {16384, kBase + 0x7000, 40000 - 28672}}},
    {"EndsAtSectorBoundary",
     28672,
     {{8192, kBase, 8192}, {16384, kBase + 0x2000, 16384}, {4096, kBase + 0x6000, 4096}}},
    {"ShorterThanFirstSector", 5000, {{8192, kBase, 5000}}},
    {"ByteCountOfOneBlock", 8192, {{8192, kBase, 8192}}},
    {"WholeFlash",
     94208,
     {{8192, kBase, 8192},
      {16384, kBase + 0x2000, 16384},
      {4096, kBase + 0x6000, 4096},
      {16384, kBase + 0x7000, 16384},
      {16384, kBase + 0xB000, 16384},
      {32768, kBase + 0xF000, 32768}}},
    {"Empty", 0, {}},
};

class LengthTest : public DownloadTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthTest, ProgramsTheImageAndReportsSuccess) {
    const LengthCase& c = GetParam();
    const auto image = Pattern(c.length, c.length);
    LoadPackage(image);
    StartPhone();
    PressStart();

    EXPECT_EQ(HeadlessDisplayCount(MMI_UIR, PANEL_TURN_ON), 1);
    EXPECT_GT(HeadlessFindPanel(MMI_UIR, PANEL_SUCCESSFUL), 0);
    EXPECT_EQ(LiveWindows(), 1);
    EXPECT_EQ(DownloadLines(),
              (std::vector<std::string>{kCheckLine, kSectorLine, kKeepBatteryLine}));
    EXPECT_EQ(HeadlessIndicatorText(v_Panel, MAIN_CPU_LED), "BOOT FROM A PCF5087");
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_CPU_LED), 1);
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_FLASH_LED), 1);
    // An empty image leaves both gauges at 0; any other length ends at 100.
    const int percent = c.length == 0 ? 0 : 100;
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_GAUGE_1), percent);
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_GAUGE_2), percent);
    EXPECT_TRUE(IsElapsedText(HeadlessText(v_Panel, MAIN_ELAPSED)))
        << HeadlessText(v_Panel, MAIN_ELAPSED);
    ExpectEndOfStart();
    EXPECT_TRUE(SwitchedOff());

    // Rebuilds the headers from what the simulator recorded. Every sector must be fully received,
    // acknowledged with 0xCC, and sent on its first attempt.
    std::vector<Header> headers;
    for (const auto& s : Sectors()) {
        headers.push_back({s.size, s.address, s.count});
        EXPECT_EQ(s.received, s.count);
        EXPECT_EQ(s.answer, 0xCC);
        EXPECT_EQ(s.attempt, 1);
    }
    EXPECT_EQ(headers, c.headers);
    const auto flash = sim().flash();
    // The simulated flash may be larger than the image, so only the image-sized prefix is
    // compared.
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(sim().report().violations.empty());
}

INSTANTIATE_TEST_SUITE_P(Image, LengthTest, ::testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, PmuOptionAsksToRemoveTheBatteryAndStillSwitchesOff) {
    LoadPackage(Pattern(5000));
    // With the PMU option set, the last line asks to remove the battery, yet the phone is still
    // switched off.
    sg_DownloadContext.pmuOption = 1;
    StartPhone();
    PressStart();
    EXPECT_GT(HeadlessFindPanel(MMI_UIR, PANEL_SUCCESSFUL), 0);
    EXPECT_EQ(DownloadLines(),
              (std::vector<std::string>{kCheckLine, kSectorLine, kRemoveBatteryLine}));
    ExpectEndOfStart();
    EXPECT_TRUE(SwitchedOff());
}

TEST_F(DownloadTest, OtherDownloadTypeSendsNoSector) {
    LoadPackage(Pattern(5000));
    StartPhone();
    EnableStart();
    // Set after EnableStart so nothing resets it before the press. The check line is shown, but no
    // sector is sent and the phone is not switched off.
    sg_DownloadContext.downloadType = 1; // as a restored configuration may leave it
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
    EXPECT_EQ(ErrorWindowText(PANEL_GENERIC_ERR), "Error during the download");
    EXPECT_EQ(DownloadLines(), (std::vector<std::string>{kCheckLine, kRemoveBatteryLine}));
    EXPECT_TRUE(IsElapsedText(HeadlessText(v_Panel, MAIN_ELAPSED)));
    ExpectEndOfStart();
    EXPECT_TRUE(Sectors().empty());
    EXPECT_FALSE(SwitchedOff());
}

TEST_F(DownloadTest, UndescribedFlashStopsBeforeAnySector) {
    LoadPackage(Pattern(5000));
    // Presets the elapsed label so the test can see it cleared to " " when the flash lookup fails
    // before any download line.
    SetCtrlAttribute(v_Panel, MAIN_ELAPSED, ATTR_LABEL_TEXT, "9 min 9 sec");
    auto options = PhoneOptions();
    options.manufacturerId = 0x20; // accepted by the boot, unknown to flash.txt
    options.deviceId = 0x77;
    StartPhone(options);
    PressStart();
    EXPECT_EQ(ErrorWindowText(PANEL_FLASH_FILE_ERR),
              "FLASH DESCRIPTION : The flash id is not known (Not description in the file "
              "flash.txt)");
    EXPECT_TRUE(DownloadLines().empty());
    EXPECT_EQ(HeadlessText(v_Panel, MAIN_ELAPSED), " ");
    ExpectEndOfStart();
    EXPECT_TRUE(Sectors().empty());
    EXPECT_FALSE(SwitchedOff());
}

TEST_F(DownloadTest, ChecksumFailingTwiceThenGoodCarriesOn) {
    const auto image = Pattern(40000);
    LoadPackage(image);
    auto options = PhoneOptions();
    // Bad checksums on sector 1 for its first and second attempts only; the third attempt
    // succeeds.
    for (int attempt : {1, 2})
        options.faults.push_back({.step = "sector.end",
                                  .action = phonesim::FaultAction::BadChecksum,
                                  .occurrence = 0,
                                  .sector = 1,
                                  .attempt = attempt});
    StartPhone(options);
    PressStart();
    EXPECT_GT(HeadlessFindPanel(MMI_UIR, PANEL_SUCCESSFUL), 0);
    std::vector<int> attempts;
    for (const auto& s : Sectors())
        attempts.push_back(s.sector * 10 + s.attempt);
    EXPECT_EQ(attempts, (std::vector<int>{1, 11, 12, 13, 21, 31}));
    const auto flash = sim().flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    ExpectEndOfStart();
    EXPECT_TRUE(SwitchedOff());
}

struct FailureCase {
    const char* name;
    phonesim::Fault fault;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case injects one fault and expects the error window text as the program shows it.
// Occurrence 0 makes the fault hit every attempt, so retries cannot recover.
const FailureCase kFailureCases[] = {
    {"StartNotAccepted",
     {.step = "sector.start", .action = phonesim::FaultAction::Replace, .value = 0x55, .sector = 2},
     "Problem : Bad acknowledge when the sector download start"},
    {"UnexpectedFinalByte",
     {.step = "sector.end", .action = phonesim::FaultAction::Replace, .value = 0x77, .sector = 1},
     "Problem : Error acknowledge during the sector donwload"},
    {"PhoneErrorThreeTimes",
     {.step = "sector.end",
      .action = phonesim::FaultAction::SectorError,
      .value = 0x42,
      .occurrence = 0,
      .sector = 0},
     "Problem : Error during the sector donwload"},
    {"ChecksumThreeTimes",
     {.step = "sector.end",
      .action = phonesim::FaultAction::BadChecksum,
      .occurrence = 0,
      .sector = 3},
     "Problem : Bad checksum"},
};

class FailureTest : public DownloadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ShowsItsWindowAndDoesNotSwitchOff) {
    LoadPackage(Pattern(40000));
    auto options = PhoneOptions();
    options.faults.push_back(GetParam().fault);
    StartPhone(options);
    PressStart();
    EXPECT_EQ(ErrorWindowText(PANEL_GENERIC_ERR), GetParam().message);
    EXPECT_EQ(HeadlessFindPanel(MMI_UIR, PANEL_SUCCESSFUL), 0);
    // Every sector failure ends with the remove-battery line in place of the keep-battery one, and
    // the phone is not switched off.
    EXPECT_EQ(DownloadLines(),
              (std::vector<std::string>{kCheckLine, kSectorLine, kRemoveBatteryLine}));
    EXPECT_TRUE(IsElapsedText(HeadlessText(v_Panel, MAIN_ELAPSED)));
    ExpectEndOfStart();
    EXPECT_FALSE(SwitchedOff());
}

INSTANTIATE_TEST_SUITE_P(Sector, FailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, SilentPhoneShowsTheSwitchOnTimeOut) {
    LoadPackage(Pattern(5000));
    auto options = PhoneOptions();
    options.faults.push_back({.step = "boot.announce", .action = phonesim::FaultAction::Silence});
    StartPhone(options);
    PlatformSetTimeScaleForTests(10); // the boot's 5 s silence
    PressStart();
    EXPECT_GT(HeadlessFindPanel(MMI_UIR, PANEL_TIMEOUT), 0);
    // The time-out window replaces any result window. The CPU LED stays off and no download line
    // is added because the boot never answered.
    EXPECT_EQ(LiveWindows(), 1);
    EXPECT_EQ(HeadlessDisplayCount(MMI_UIR, PANEL_TURN_ON), 1);
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_CPU_LED), 0);
    EXPECT_TRUE(DownloadLines().empty());
    ExpectEndOfStart();
}

// 30000 bytes exceed the first three sectors (28672), so each session sends four sectors. Each run
// adds three lines, so the second run's check line is at index 3.
TEST_F(DownloadTest, TwoDownloadsInARowStreamTheSameImage) {
    const auto image = Pattern(30000);
    LoadPackage(image);
    StartPhone();
    PressStart();
    // Waits for the first session to close before the second Start, so the two sessions are
    // recorded separately.
    ASSERT_TRUE(sim().waitForClose(2s));
    PressStart();
    ExpectEndOfStart();
    const auto report = sim().report();
    ASSERT_EQ(report.sessions.size(), 2u);
    EXPECT_EQ(report.sessions[0].sectors.size(), 4u);
    EXPECT_EQ(report.sessions[1].sectors.size(), 4u);
    EXPECT_EQ(report.switchOffs, 2);
    EXPECT_EQ(HeadlessFindPanels(MMI_UIR, PANEL_SUCCESSFUL).size(), 2u);
    const auto lines = DownloadLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], kCheckLine); // appended below the first run's lines
    const auto flash = sim().flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

TEST_F(DownloadTest, ClosingAResultWindowMidDownloadResetsGaugesUntilTheNextSector) {
    LoadPackage(Pattern(40000));
    StartPhone();
    PressStart(); // leaves its success window open
    const int window = HeadlessFindPanel(MMI_UIR, PANEL_SUCCESSFUL);
    ASSERT_GT(window, 0);
    ASSERT_TRUE(sim().waitForClose(2s));

    int gaugeBefore = -1, gaugeAfter = -1, cpuAfter = -1;
    // The action runs while the download is under way, once gauge 1 is strictly between 0 and 100.
    // Closing the first run's success window then must zero both gauges and the CPU LED.
    HeadlessPostActionWhen(
        [] {
            int v = HeadlessValue(v_Panel, MAIN_GAUGE_1);
            return v > 0 && v < 100;
        },
        [&] {
            gaugeBefore = HeadlessValue(v_Panel, MAIN_GAUGE_1);
            HeadlessPress(window, SUCCESSFUL_OK);
            gaugeAfter =
                HeadlessValue(v_Panel, MAIN_GAUGE_1) + HeadlessValue(v_Panel, MAIN_GAUGE_2);
            cpuAfter = HeadlessValue(v_Panel, MAIN_CPU_LED);
        });
    // This press blocks for the whole download, and the posted action runs inside it.
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
    EXPECT_GT(gaugeBefore, 0);
    EXPECT_EQ(gaugeAfter, 0);
    EXPECT_EQ(cpuAfter, 0);
    EXPECT_FALSE(HeadlessPanelDisplayed(window));
    // Later sectors drive the gauges back to 100, and only the new run's success window remains.
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_GAUGE_1), 100);
    EXPECT_EQ(HeadlessValue(v_Panel, MAIN_GAUGE_2), 100);
    EXPECT_EQ(HeadlessFindPanels(MMI_UIR, PANEL_SUCCESSFUL).size(), 1u);
    ExpectEndOfStart();
}

} // namespace
