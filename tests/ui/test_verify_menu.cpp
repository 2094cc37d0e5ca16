// Configuration > Verify after download: a check item that turns the download context's verify
// on and off; its mark comes back on the menu bar of every unlock, beside the link speed's,
// and config.txt never carries it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/dwl51mmi.h"
#include "shell/verify_menu.h"
#include "ui/main_panel_fixture.h"

namespace {

using Paths = std::vector<std::string>;

constexpr const char* kVerifyItem = "Configuration/Verify after download";
constexpr const char* kDefaultSpeed = "Configuration/Link speed/115200 baud";

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class VerifyMenuTest : public MainPanelFixture {
  protected:
    void SetUp() override {
        MainPanelFixture::SetUp();
        // As start-up loads it: through the display, which has the shell put its marks on.
        dwl52_LoadMainMenuBar();
        ASSERT_GT(v_MenuBarHandle, 0);
    }

    // Locks and unlocks the panel as an operation does; the marks the operator would see as
    // soon as the unlock pumps events, and after it.
    static Paths MarksAcrossAnOperation(Paths* seenInside) {
        const int before = v_MenuBarHandle;
        dwl52_5LockDuringDownload();
        EXPECT_FALSE(HeadlessHasMenuBar(v_Panel));
        EXPECT_FALSE(HeadlessChooseMenuItem(before, kVerifyItem)) << "no pick during an operation";
        HeadlessPostAction([=] { *seenInside = HeadlessCheckedMenuItems(v_MenuBarHandle); });
        dwl52_6UnlockAfterDownload();
        EXPECT_NE(v_MenuBarHandle, before);
        return HeadlessCheckedMenuItems(v_MenuBarHandle);
    }
};

TEST_F(VerifyMenuTest, EachPickTurnsTheVerifyOverWithItsMarkAndALine) {
    EXPECT_FALSE(sg_DownloadContext.verifyAfterDownload) << "off until the operator picks it";
    EXPECT_EQ(HeadlessCheckedMenuItems(v_MenuBarHandle), Paths{kDefaultSpeed});

    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, kVerifyItem));
    EXPECT_TRUE(sg_DownloadContext.verifyAfterDownload);
    EXPECT_EQ(HeadlessCheckedMenuItems(v_MenuBarHandle), (Paths{kDefaultSpeed, kVerifyItem}));

    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, kVerifyItem));
    EXPECT_FALSE(sg_DownloadContext.verifyAfterDownload);
    EXPECT_EQ(HeadlessCheckedMenuItems(v_MenuBarHandle), Paths{kDefaultSpeed});

    EXPECT_EQ(HeadlessLines(v_Panel, MAIN_MESSAGES),
              (Paths{" Verify after download: on ", " Verify after download: off "}));
    EXPECT_TRUE(HeadlessPopups().empty());
    EXPECT_EQ(OtherPanels(), 0);
}

TEST_F(VerifyMenuTest, TheMarkComesBackWithTheLinkSpeedsOnTheMenuBarOfEveryUnlock) {
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, "Configuration/Link speed/302325 baud"));
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, kVerifyItem));
    const Paths both = {"Configuration/Link speed/302325 baud", kVerifyItem};
    Paths inside;
    EXPECT_EQ(MarksAcrossAnOperation(&inside), both);
    EXPECT_EQ(inside, both);
    EXPECT_TRUE(sg_DownloadContext.verifyAfterDownload);

    // Turned off on the reloaded bar, it stays off through the next operation.
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, kVerifyItem));
    EXPECT_EQ(MarksAcrossAnOperation(&inside), Paths{"Configuration/Link speed/302325 baud"});
    EXPECT_FALSE(sg_DownloadContext.verifyAfterDownload);
}

// config.txt keeps its lines whatever the verify, and a restore leaves the verify alone.
TEST_F(VerifyMenuTest, ConfigurationFileNeverCarriesIt) {
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, "Configuration/Save"));
    const std::string withoutVerify = ReadText("config.txt");
    ASSERT_FALSE(withoutVerify.empty());

    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, kVerifyItem));
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, "Configuration/Save"));
    EXPECT_EQ(ReadText("config.txt"), withoutVerify);

    // The restore loads the (unnamed) package under the lock: an error window, a new bar.
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, "Configuration/Restore"));
    EXPECT_TRUE(sg_DownloadContext.verifyAfterDownload);
    EXPECT_EQ(HeadlessCheckedMenuItems(v_MenuBarHandle), (Paths{kDefaultSpeed, kVerifyItem}));
}

} // namespace
