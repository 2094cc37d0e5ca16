// The window's read and verify items against the simulated phone: Service > Read flash to
// file... reads the whole chip into the chosen file; a cancelled selector, or a pick while an
// operation holds the window, touches no port; Start runs the verify when Configuration >
// Verify after download is checked, and only then.
#include <numeric>

#include "e2e/engine_fixture.h"
#include "engine/link_speed.h"
#include "platform/fileio/sha256.h"
#include "shell/flash_to_file.h"

using namespace enginetest;

namespace {

using Paths = std::vector<std::string>;

constexpr uint32_t kSeed = 0x5eed;
const uint32_t kFlashSize = std::accumulate(kSectors.begin(), kSectors.end(), 0u);
constexpr const char* kReadItem = "Service/Read flash to file...";
constexpr const char* kVerifyItem = "Configuration/Verify after download";

class FlashMenusTest : public PhoneFixture {
  protected:
    void SetUp() override {
        PhoneFixture::SetUp();
        dwl3_ForgetLinkRates();
        // As start-up loads it, with the shell's marks.
        DiscardMenuBar(v_MenuBarHandle);
        dwl52_LoadMainMenuBar();
        ASSERT_GT(v_MenuBarHandle, 0);
    }

    phonesim::Options Prefilled() const {
        phonesim::Options options = PhoneOptions();
        options.prefillSeed = kSeed;
        return options;
    }

    bool HasLine(const std::string& line) const {
        const auto lines = Messages();
        return std::find(lines.begin(), lines.end(), " " + line + " ") != lines.end();
    }
};

// The whole chip into the chosen file, the read window with its count, file and digest, the
// phone switched off, and the window back as it was, verify mark included.
TEST_F(FlashMenusTest, ReadItemReadsTheWholeFlashIntoTheChosenFile) {
    StartPhone(Prefilled());
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, kVerifyItem));
    const fs::path out = dir_ / "whole.bin";
    HeadlessQueueFileSelection(out.string());
    dwl52_ResetLastDisplayedResult();

    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, kReadItem));

    const auto& popup = HeadlessPopups().back();
    EXPECT_EQ(popup.kind, HeadlessPopupKind::FileSelect);
    EXPECT_TRUE(popup.save);
    EXPECT_EQ(popup.message, "flash.bin");
    EXPECT_EQ(popup.title, "Read flash to file");
    const auto flash = phonesim::prefillFlash(kSeed, kFlashSize);
    EXPECT_EQ(ReadBytes(out), flash);
    const int window = HeadlessFindPanel(UTILITY_UIR, PANEL_FLASH_READ_DONE);
    ASSERT_GT(window, 0);
    EXPECT_EQ(HeadlessText(window, ERR_WINDOW_MESSAGE),
              "Read " + std::to_string(kFlashSize) + " bytes to " + out.string() + " (sha256 " +
                  Sha256HexOf(flash.data(), flash.size()) + ")");
    EXPECT_TRUE(HasLine("Read the flash from 0x000000, " + std::to_string(kFlashSize) + " bytes"));
    int32_t resultClass = -1, errorCode = -1;
    EXPECT_FALSE(dwl52_LastDisplayedResult(&resultClass, &errorCode))
        << "no error window: class " << resultClass << ", code " << errorCode;
    EXPECT_EQ(HeadlessDisplayCount(MMI_UIR, PANEL_TURN_ON), 1);
    const auto report = sim().report();
    EXPECT_EQ(report.switchOffs, 1);
    EXPECT_TRUE(report.violations.empty());
    EXPECT_TRUE(HeadlessPress(window, ERR_WINDOW_OK));
    EXPECT_TRUE(PanelUnlocked());
    EXPECT_EQ(HeadlessCheckedMenuItems(v_MenuBarHandle),
              (Paths{"Configuration/Link speed/115200 baud", kVerifyItem}));
}

// Cancelled, before and after a package is loaded: the selector proposes flash.bin where the
// program runs, then in the package's directory; no lock, no prompt, no port opened.
TEST_F(FlashMenusTest, CancelledSelectionDoesNothing) {
    StartPhone(Prefilled());
    const fs::path packages = dir_ / "packages";
    fs::create_directories(packages);
    for (const std::string& expectedDirectory : {std::string(), packages.string()}) {
        SCOPED_TRACE("directory '" + expectedDirectory + "'");
        if (!expectedDirectory.empty()) LoadPackage(Pattern(100), "packages/image.cla");
        const size_t lines = Messages().size();
        HeadlessQueueFileSelection("");
        ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, kReadItem));
        EXPECT_EQ(HeadlessPopups().back().kind, HeadlessPopupKind::FileSelect);
        EXPECT_EQ(HeadlessPopups().back().directory, expectedDirectory);
        EXPECT_EQ(HeadlessPopups().back().answer, 0);
        EXPECT_EQ(Messages().size(), lines);
        EXPECT_FALSE(dwl52_IsLocked());
        EXPECT_TRUE(HeadlessHasMenuBar(v_Panel));
    }
    EXPECT_EQ(HeadlessDisplayCount(MMI_UIR, PANEL_TURN_ON), 0);
    EXPECT_EQ(LiveWindows(), 0);
    EXPECT_FALSE(fs::exists(dir_ / "flash.bin"));
    EXPECT_EQ(sim().report().opens, 0);
}

// A pick that reaches the item while an operation holds the window asks nothing and reads
// nothing (the bar is gone then; a late event must not start a second operation).
TEST_F(FlashMenusTest, ReadItemWaitsForNoOperation) {
    StartPhone(Prefilled());
    dwl52_5LockDuringDownload();
    HeadlessQueueFileSelection((dir_ / "late.bin").string());
    const size_t popups = HeadlessPopups().size();
    ReadFlashMenuPicked(v_MenuBarHandle, 152, nullptr, v_Panel);
    EXPECT_EQ(HeadlessPopups().size(), popups);
    EXPECT_TRUE(dwl52_IsLocked());
    dwl52_6UnlockAfterDownload();
    EXPECT_FALSE(fs::exists(dir_ / "late.bin"));
    EXPECT_EQ(sim().report().opens, 0);
}

// Start reads the written sectors back only when the item is checked.
TEST_F(FlashMenusTest, StartVerifiesWhenTheItemIsChecked) {
    const auto image = Pattern(kSectors[0] + kSectors[1] + 10);
    for (const bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "checked" : "not checked");
        StartPhone(PhoneOptions());
        LoadPackage(image);
        if (verify != sg_DownloadContext.verifyAfterDownload) {
            ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, kVerifyItem));
        }
        EnableStart();
        const size_t first = Messages().size();
        dwl52_ResetLastDisplayedResult();
        ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
        int32_t resultClass = -1, errorCode = -1;
        ASSERT_TRUE(dwl52_LastDisplayedResult(&resultClass, &errorCode));
        EXPECT_EQ(resultClass, RESULT_SUCCESS) << errorCode;
        Paths lines = Messages();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(first));
        const auto count = [&](const char* line) {
            return std::count(lines.begin(), lines.end(), std::string(" ") + line + " ");
        };
        EXPECT_EQ(count("Verify: read the flash back"), verify ? 1 : 0);
        EXPECT_EQ(count("Verify: the flash holds the software file"), verify ? 1 : 0);
        const auto flash = sim().flash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
        EXPECT_TRUE(HeadlessPress(v_PanelSuccessful, SUCCESSFUL_OK));
        sim().stop();
        sim_.reset();
    }
}

} // namespace
