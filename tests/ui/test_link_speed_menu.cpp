// Configuration > Link speed: each item sets the download context, carries the check mark and
// is saved in linkspeed.txt; the mark comes back on the menu bar every unlock loads afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/link_speed_menu.h"
#include "ui/main_panel_fixture.h"

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// Reads the whole file in binary mode, so the "\r\n" endings in a saved file reach the comparison
// exactly as they were written.
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Gives the newest line of the main message list, or "" when the list is empty, so a check looks
// only at the line the last action added.
std::string LastMessage() {
    const auto lines = HeadlessLines(v_Panel, MAIN_MESSAGES);
    return lines.empty() ? "" : lines.back();
}

// Tests of the Link speed submenu on a menu bar loaded the way start-up loads it.
class LinkSpeedMenuTest : public MainPanelFixture {
  protected:
    void SetUp() override {
        // The base fixture has already loaded a plain menu bar; the display reload below replaces
        // it, so the check mark being tested comes from start-up's path and not from the
        // resource's defaults.
        MainPanelFixture::SetUp();
        // As start-up loads it: through the display, which has the shell put its mark on.
        dwl52_LoadMainMenuBar();
        ASSERT_GT(v_MenuBarHandle, 0);
    }
};

// One expected outcome per menu pick: the item label, the speedIndex and linkSpeedAuto the context
// must hold afterwards, the exact contents of linkspeed.txt and the message line the pick appends.
struct Pick {
    const char* item; // under Configuration/Link speed/
    int32_t speedIndex;
    bool automatic;
    const char* file;
    const char* line;
};

// From the default on, each item once, and back from the fastest that works to a rate.
const Pick kPicks[] = {
    {"302325 baud", 8, false, "Link speed : 302325\r\n", " Link speed chosen: 302325 baud "},
    {"Fastest that works", 8, true, "Link speed : auto\r\n",
     " Link speed chosen: the fastest that works "},
    {"38400 baud", 0, false, "Link speed : 38400\r\n", " Link speed chosen: 38400 baud "},
    {"162500 baud", 2, false, "Link speed : 162500\r\n", " Link speed chosen: 162500 baud "},
    {"203125 baud", 3, false, "Link speed : 203125\r\n", " Link speed chosen: 203125 baud "},
    {"220338 baud", 4, false, "Link speed : 220338\r\n", " Link speed chosen: 220338 baud "},
    {"240740 baud", 5, false, "Link speed : 240740\r\n", " Link speed chosen: 240740 baud "},
    {"260000 baud", 6, false, "Link speed : 260000\r\n", " Link speed chosen: 260000 baud "},
    {"270833 baud", 7, false, "Link speed : 270833\r\n", " Link speed chosen: 270833 baud "},
    {"115200 baud", 1, false, "Link speed : 115200\r\n", " Link speed chosen: 115200 baud "},
};

// Picks every item in kPicks order, starting from the 115200 default. The order matters: the
// "Fastest that works" row expects speedIndex 8 only because the 302325 row just before it set 8.
// The last row goes back to 115200, so each item is picked exactly once.
TEST_F(LinkSpeedMenuTest, EachItemSetsTheContextTakesTheMarkAndIsSaved) {
    EXPECT_EQ(HeadlessCheckedMenuItems(v_MenuBarHandle),
              Paths{"Configuration/Link speed/115200 baud"})
        << "115200 baud until the operator picks another";
    EXPECT_FALSE(fs::exists("linkspeed.txt")) << "nothing is written before a pick";

    for (const Pick& pick : kPicks) {
        const std::string path = std::string("Configuration/Link speed/") + pick.item;
        SCOPED_TRACE(path);
        // ASSERT stops the loop on an item that cannot be chosen, since every later check would
        // fail on the same path.
        ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, path.c_str()));
        EXPECT_EQ(sg_DownloadContext.speedIndex, pick.speedIndex);
        EXPECT_EQ(sg_DownloadContext.linkSpeedAuto, pick.automatic);
        EXPECT_EQ(HeadlessCheckedMenuItems(v_MenuBarHandle), Paths{path});
        // The file holds only the newest pick, so each save replaces the whole file rather than
        // appending to it.
        EXPECT_EQ(ReadText("linkspeed.txt"), pick.file);
        EXPECT_EQ(LastMessage(), pick.line);
    }
    // Ten saves leave no temporary file behind; a directory with this same name is what makes the
    // save fail in the last test.
    EXPECT_FALSE(fs::exists("linkspeed.txt.tmp"));
    EXPECT_TRUE(HeadlessPopups().empty());
    EXPECT_EQ(OtherPanels(), 0);
}

// For each of two picks, a lock and unlock brings back a menu bar with a new handle that still
// carries the operator's mark.
TEST_F(LinkSpeedMenuTest, TheMarkComesBackOnTheMenuBarOfEveryUnlock) {
    for (const char* item : {"302325 baud", "Fastest that works"}) {
        const std::string path = std::string("Configuration/Link speed/") + item;
        SCOPED_TRACE(path);
        ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, path.c_str()));
        // The handle from before the lock; choosing through it once the bar is removed must be
        // refused.
        const int before = v_MenuBarHandle;

        dwl52_5LockDuringDownload();
        EXPECT_FALSE(HeadlessHasMenuBar(v_Panel)) << "no choice during an operation";
        EXPECT_FALSE(HeadlessChooseMenuItem(before, "Configuration/Link speed/38400 baud"));
        // The operator may open the menu as soon as the unlock pumps events: the mark is
        // there already.
        Paths seenInside;
        // Runs while the unlock pumps events, recording the marks on whatever bar v_MenuBarHandle
        // names at that moment. This shows the mark is set before the operator can open the menu.
        HeadlessPostAction([&] { seenInside = HeadlessCheckedMenuItems(v_MenuBarHandle); });
        dwl52_6UnlockAfterDownload();

        EXPECT_NE(v_MenuBarHandle, before);
        EXPECT_EQ(seenInside, Paths{path});
        EXPECT_EQ(HeadlessCheckedMenuItems(v_MenuBarHandle), Paths{path});
    }
    // After both passes, the context holds the automatic mode and still has speedIndex 8, the
    // value left by the first pass's 302325 pick.
    EXPECT_TRUE(sg_DownloadContext.linkSpeedAuto);
    EXPECT_EQ(sg_DownloadContext.speedIndex, 8);
}

TEST_F(LinkSpeedMenuTest, AChoiceThatCannotBeSavedStillHoldsAndTheListSaysSo) {
    // An existing saved rate that differs from the pick, so the test can show a failed save leaves
    // the old file untouched.
    WriteFile("linkspeed.txt", "Link speed : 38400\r\n");
    fs::create_directory("linkspeed.txt.tmp"); // the temporary file cannot be written
    ASSERT_TRUE(HeadlessChooseMenuItem(v_MenuBarHandle, "Configuration/Link speed/302325 baud"));
    EXPECT_EQ(sg_DownloadContext.speedIndex, 8);
    EXPECT_EQ(HeadlessCheckedMenuItems(v_MenuBarHandle),
              Paths{"Configuration/Link speed/302325 baud"});
    // The pick's line comes first and the save failure second. The failure is reported only
    // through the list, with no popup.
    EXPECT_EQ(HeadlessLines(v_Panel, MAIN_MESSAGES),
              (Paths{" Link speed chosen: 302325 baud ",
                     " The link speed could not be saved in linkspeed.txt "}));
    EXPECT_EQ(ReadText("linkspeed.txt"), "Link speed : 38400\r\n") << "the old file is kept";
    EXPECT_TRUE(HeadlessPopups().empty());
    EXPECT_EQ(OtherPanels(), 0);
}

} // namespace
