// linkspeed.txt: the text of every choice, what the reader takes and refuses, and writes that
// fail without losing the file before them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/link_speed_file.h"
#include "support/headless_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Written {
    LinkSpeedChoice choice;
    const char* text;
};

const Written kEveryChoice[] = {
    {{0, false}, "Link speed : 38400\r\n"},  {{1, false}, "Link speed : 115200\r\n"},
    {{2, false}, "Link speed : 162500\r\n"}, {{3, false}, "Link speed : 203125\r\n"},
    {{4, false}, "Link speed : 220338\r\n"}, {{5, false}, "Link speed : 240740\r\n"},
    {{6, false}, "Link speed : 260000\r\n"}, {{7, false}, "Link speed : 270833\r\n"},
    {{8, false}, "Link speed : 302325\r\n"}, {{1, true}, "Link speed : auto\r\n"},
};

// The reader starts from the program's default; "auto" keeps its index.
constexpr LinkSpeedChoice kStart = {1, false};

class LinkSpeedFileTest : public HeadlessFixture {};

TEST_F(LinkSpeedFileTest, EveryChoiceIsWrittenAsItsLineAndReadBack) {
    for (const Written& w : kEveryChoice) {
        SCOPED_TRACE(w.text);
        EXPECT_EQ(FormatLinkSpeedFile(w.choice), w.text);
        ASSERT_TRUE(WriteLinkSpeedFile(w.choice));
        EXPECT_EQ(ReadText("linkspeed.txt"), w.text);
        EXPECT_FALSE(fs::exists("linkspeed.txt.tmp"));
        LinkSpeedChoice read = kStart;
        ASSERT_TRUE(ReadLinkSpeedFile(&read));
        EXPECT_EQ(read, w.choice);
    }
}

TEST_F(LinkSpeedFileTest, LineEndsOtherThanCrLfAreTaken) {
    const Written kTaken[] = {
        {{8, false}, "Link speed : 302325\n"},
        {{8, false}, "Link speed : 302325"},
        {{1, true}, "Link speed : auto"},
        {{0, false}, "Link speed : 38400\n"},
    };
    for (const Written& w : kTaken) {
        SCOPED_TRACE(w.text);
        LinkSpeedChoice choice = kStart;
        EXPECT_TRUE(ParseLinkSpeedFile(w.text, &choice));
        EXPECT_EQ(choice, w.choice);
    }
}

TEST_F(LinkSpeedFileTest, BadFilesAreRefusedAndChangeNothing) {
    const std::string kBad[] = {
        "",
        "\r\n",
        "Link speed : \r\n",
        "Link speed : 115201\r\n",                      // no such rate
        "Link speed : 8\r\n",                           // an index, as --speed takes
        "Link speed : AUTO\r\n",                        // the word is lower case
        "Link speed : 0302325\r\n",                     // the rate as written only
        "Link speed : +302325\r\n",                     // a sign
        "Link speed : 302325 \r\n",                     // a blank after it
        "Link speed :302325\r\n",                       // the key as written only
        "link speed : 302325\r\n",                      //
        "Link speed : 302325\r",                        // a CR alone ends no line
        "Link speed : 302325\r\n\r\n",                  // a second line
        "Link speed : 302325\r\nLink speed : auto\r\n", //
        std::string("Link speed : 302325\0\r\n", 22),   // a NUL in the value
        "\xEF\xBB\xBFLink speed : 302325\r\n",          // a byte-order mark
        "CLA File : \r\nCOM : 1\r\n",                   // config.txt
    };
    for (const std::string& text : kBad) {
        SCOPED_TRACE(text);
        LinkSpeedChoice choice = {5, false};
        EXPECT_FALSE(ParseLinkSpeedFile(text, &choice));
        EXPECT_EQ(choice, (LinkSpeedChoice{5, false}));
        WriteFile("linkspeed.txt", text);
        EXPECT_FALSE(ReadLinkSpeedFile(&choice));
        EXPECT_EQ(choice, (LinkSpeedChoice{5, false}));
    }
}

TEST_F(LinkSpeedFileTest, MissingDirectoryAndOverlongFilesAreNotRead) {
    LinkSpeedChoice choice = {5, false};
    EXPECT_FALSE(ReadLinkSpeedFile(&choice)) << "missing";
    // A valid line followed by blanks: too long to be the file we write.
    WriteFile("linkspeed.txt", "Link speed : auto\r\n" + std::string(100, ' '));
    EXPECT_FALSE(ReadLinkSpeedFile(&choice)) << "too long";
    fs::remove("linkspeed.txt");
    fs::create_directory("linkspeed.txt");
    EXPECT_FALSE(ReadLinkSpeedFile(&choice)) << "a directory";
    EXPECT_EQ(choice, (LinkSpeedChoice{5, false}));
}

TEST_F(LinkSpeedFileTest, FailedWritesKeepTheFileThatWasThere) {
    ASSERT_TRUE(WriteLinkSpeedFile({8, false}));
    // The temporary file cannot be created.
    fs::create_directory("linkspeed.txt.tmp");
    EXPECT_FALSE(WriteLinkSpeedFile({1, true}));
    EXPECT_EQ(ReadText("linkspeed.txt"), "Link speed : 302325\r\n");
    fs::remove("linkspeed.txt.tmp");

    // No rate for the index: nothing is written.
    for (int32_t index : {-1, 9}) {
        EXPECT_EQ(FormatLinkSpeedFile({index, false}), "");
        EXPECT_FALSE(WriteLinkSpeedFile({index, false}));
    }
    EXPECT_EQ(ReadText("linkspeed.txt"), "Link speed : 302325\r\n");

    // The rename fails: the temporary file goes.
    fs::remove("linkspeed.txt");
    fs::create_directories("linkspeed.txt/inside");
    EXPECT_FALSE(WriteLinkSpeedFile({1, true}));
    EXPECT_FALSE(fs::exists("linkspeed.txt.tmp"));
    EXPECT_TRUE(fs::is_directory("linkspeed.txt"));
}

} // namespace
