// The link speed: every rate of the table end to end against the simulated phone, the adapter
// check before the phone is asked, and the fastest-that-works fallback.
#include <algorithm>
#include <cstdio>

#include "display/dwl53ser.h"
#include "e2e/engine_fixture.h"
#include "engine/link_speed.h"
#include "link/dwl11command.h"
#include "link/dwl12pclib.h"
#include "link/dwl1boot.h"
#include "platform/rs232/memory_port.h"

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

const std::string kCheckLine = " Check the compatibility ";
const std::string kOffOnLine = " Switch the phone off and on again ";

std::string RateLine(uint32_t baud) {
    return " Link speed: " + std::to_string(baud) + " baud ";
}

std::string FallbackLine(uint32_t from, uint32_t to) {
    return " Link speed " + std::to_string(from) + " baud failed, trying " + std::to_string(to) +
           " baud ";
}

// The commands of a session with this opcode.
std::vector<phonesim::CommandRecord> Commands(const phonesim::Session& session, uint8_t opcode) {
    std::vector<phonesim::CommandRecord> found;
    for (const auto& c : session.commands)
        if (c.opcode == opcode) found.push_back(c);
    return found;
}

class LinkSpeedTest : public PhoneFixture {
  protected:
    void SetUp() override {
        PhoneFixture::SetUp();
        dwl3_ForgetLinkRates();
    }
    void TearDown() override {
        dwl3_ForgetLinkRates();
        PhoneFixture::TearDown();
    }

    // Message lines after the package's loading line.
    std::vector<std::string> StartLines() {
        auto lines = Messages();
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
};

class EveryRateTest : public LinkSpeedTest, public ::testing::WithParamInterface<int> {};

// Each index: its parameter frame, the GPIO command exactly above index 2, the PC at the index's
// rate from the speed check on, the rate's line (none at 115200) before the compatibility line,
// and the flash equal to the image.
TEST_P(EveryRateTest, DownloadsAtTheIndexRate) {
    const int index = GetParam();
    const uint32_t baud = a_PCSpeedValue[index];
    StartPhone();
    const auto image = Pattern(kSectors[0] + kSectors[1] + 1000, static_cast<uint32_t>(index));
    LoadPackage(image);
    sg_DownloadContext.speedIndex = index;

    const DownloadResult result = RunStart();
    EXPECT_EQ(result.resultClass, RESULT_SUCCESS) << "code " << result.errorCode;

    const auto report = sim().report();
    ASSERT_EQ(report.sessions.size(), 1u);
    const auto& session = report.sessions[0];
    EXPECT_EQ(session.speedIndex, static_cast<uint32_t>(index));
    EXPECT_EQ(session.workingBaud, baud);
    EXPECT_TRUE(session.switchedOff);
    EXPECT_TRUE(report.violations.empty()) << report.violations[0].what;

    const auto speedChanges = Commands(session, CMD_CHANGE_SPEED);
    ASSERT_EQ(speedChanges.size(), 1u);
    const uint8_t* p = &a_SpeedParameters[3 * index];
    const uint16_t sum = static_cast<uint16_t>(p[0] + p[1] + p[2]);
    EXPECT_EQ(speedChanges[0].params,
              (std::vector<uint8_t>{p[0], p[1], p[2], static_cast<uint8_t>(sum >> 8),
                                    static_cast<uint8_t>(sum & 0xFF)}));
    EXPECT_EQ(speedChanges[0].baud, 38400u);

    const auto gpio = Commands(session, CMD_SET_GPIO);
    EXPECT_EQ(gpio.size(), index > 2 ? 1u : 0u);
    if (!gpio.empty()) {
        // Before the speed change, at the boot's rate.
        const auto at = std::find_if(session.commands.begin(), session.commands.end(),
                                     [](const auto& c) { return c.opcode == CMD_SET_GPIO; });
        EXPECT_LT(at - session.commands.begin(), 1);
    }
    for (uint8_t opcode : {CMD_SPEED_CHECK, CMD_SET_PMU, CMD_SECTOR_DOWNLOAD, CMD_SWITCH_OFF})
        for (const auto& c : Commands(session, opcode))
            EXPECT_EQ(c.baud, baud) << "opcode " << int(opcode);

    const auto lines = StartLines();
    const auto check = std::find(lines.begin(), lines.end(), kCheckLine);
    ASSERT_NE(check, lines.end());
    if (index == 1) {
        EXPECT_EQ(check, lines.begin()) << "at 115200 the list is as it always was";
    } else {
        ASSERT_NE(check, lines.begin());
        EXPECT_EQ(*(check - 1), RateLine(baud));
    }

    const auto flash = sim().flash();
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

INSTANTIATE_TEST_SUITE_P(Index, EveryRateTest, ::testing::Range(0, SPEED_INDEX_COUNT));

// The service switch-on raises the link as a download does: above 162500 baud the GPIO set-up
// comes first, or the phone would not be ready at the new rate.
TEST_F(LinkSpeedTest, ServiceSwitchOnSendsTheGpioCommandAboveIndexTwo) {
    StartPhone();
    sg_DownloadContext.speedIndex = 8;
    dwl52_ResetLastDisplayedResult();
    dwl53_10SwitchOnMobile(v_Panel, SERVICE_SWITCH_ON, EVENT_COMMIT, nullptr, 0, 0);
    int32_t resultClass = 0, code = 0;
    EXPECT_FALSE(dwl52_LastDisplayedResult(&resultClass, &code)) << "class " << resultClass;

    const auto report = sim().report();
    ASSERT_EQ(report.sessions.size(), 1u);
    const auto& commands = report.sessions[0].commands;
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0].opcode, CMD_SET_GPIO);
    EXPECT_EQ(commands[1].opcode, CMD_CHANGE_SPEED);
    EXPECT_EQ(report.sessions[0].workingBaud, 302325u);
    EXPECT_EQ(Messages().back(), RateLine(302325));
    dwl12_1UartStop(1);
}

// The fastest that works, with a cable that fails above 200000 baud: one attempt per rate from
// the fastest down, each failure asking for an off-and-on and a new boot, the download at
// 162500 baud; the next Start on the port begins at the rate that worked.
TEST_F(LinkSpeedTest, FastestThatWorksFallsBackToTheFastestRateTheCableCarries) {
    phonesim::Options options = PhoneOptions();
    options.maxBaud = 200000;
    StartPhone(options);
    const auto image = Pattern(kSectors[0] + 3000, 7);
    LoadPackage(image);
    sg_DownloadContext.linkSpeedAuto = true;
    PlatformSetTimeScaleForTests(5); // the 1 s speed checks that fail

    DownloadResult result = RunStart();
    EXPECT_EQ(result.resultClass, RESULT_SUCCESS) << "code " << result.errorCode;

    const uint32_t tried[] = {302325, 270833, 260000, 240740, 220338, 203125, 162500};
    std::vector<std::string> expected;
    for (size_t i = 0; i + 1 < std::size(tried); ++i) {
        expected.push_back(FallbackLine(tried[i], tried[i + 1]));
        expected.push_back(kOffOnLine);
    }
    expected.push_back(RateLine(162500));
    expected.push_back(kCheckLine);
    auto lines = StartLines();
    ASSERT_GE(lines.size(), expected.size());
    lines.resize(expected.size());
    EXPECT_EQ(lines, expected);

    auto report = sim().report();
    ASSERT_EQ(report.sessions.size(), std::size(tried));
    for (size_t i = 0; i < std::size(tried); ++i) {
        const auto& session = report.sessions[i];
        EXPECT_EQ(session.workingBaud, tried[i]) << "session " << i;
        EXPECT_EQ(session.deadLink, i + 1 < std::size(tried)) << "session " << i;
        EXPECT_EQ(Commands(session, CMD_SET_GPIO).size(), tried[i] > 162500 ? 1u : 0u);
    }
    EXPECT_TRUE(report.sessions.back().switchedOff);
    EXPECT_TRUE(report.violations.empty()) << report.violations[0].what;
    auto flash = sim().flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_EQ(dwl3_RememberedLinkRate(1), 162500u);

    // Next Start on the same port: straight at 162500 baud.
    ASSERT_TRUE(HeadlessPress(v_PanelSuccessful, SUCCESSFUL_OK));
    const size_t before = Messages().size();
    result = RunStart();
    EXPECT_EQ(result.resultClass, RESULT_SUCCESS) << "code " << result.errorCode;
    report = sim().report();
    ASSERT_EQ(report.sessions.size(), std::size(tried) + 1);
    EXPECT_EQ(report.sessions.back().workingBaud, 162500u);
    EXPECT_FALSE(report.sessions.back().deadLink);
    auto again = Messages();
    again.erase(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(std::count(again.begin(), again.end(), kOffOnLine), 0);
    EXPECT_NE(std::find(again.begin(), again.end(), RateLine(162500)), again.end());
}

// --- The adapter check, on an in-memory port whose driver answers as told ---------------------

// What the bootstrap says after a boot: running, stack set, two spare bytes, the flash ids.
const std::vector<uint8_t> kBootAnswers = {0xEB, 0x44, 0xA0,          0x87,
                                           0x01, 0xC2, kManufacturer, kDevice};

class AdapterCheckTest : public UiFixture {
  protected:
    void SetUp() override {
        UiFixture::SetUp();
        dwl3_ForgetLinkRates();
    }
    void TearDown() override {
        RS232UnbindMemoryPort(1);
        dwl3_ForgetLinkRates();
        UiFixture::TearDown();
    }

    // Boots on the memory port with `answers` after the boot's own; the bytes written before
    // the link is raised are dropped from the sink.
    void Boot(const std::vector<uint8_t>& answers, RS232MemoryRateFn rates) {
        bytes_ = kBootAnswers;
        bytes_.insert(bytes_.end(), answers.begin(), answers.end());
        ASSERT_TRUE(RS232BindMemoryPort(1, bytes_.data(), bytes_.size(), &sink_));
        ASSERT_EQ(dwl1_0boot(&sg_DownloadContext).resultClass, RESULT_SUCCESS);
        RS232MemoryPortSetDriverRates(1, rates);
        sink_.clear();
    }

    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> sink_;
};

struct AdapterCase {
    const char* name;
    RS232MemoryRateFn rates;
    bool taken;
    const char* line; // the message line when refused
};

const AdapterCase kAdapterCases[] = {
    {"Refused", [](long asked) { return asked > 115200 ? 0L : asked; }, false,
     " Port COM1 (/dev/ttyS0) does not run at 302325 baud "},
    {"SetsAnotherRate", [](long) { return 250000L; }, false,
     " Port COM1 (/dev/ttyS0) runs at 250000 baud, not 302325 "},
    {"MoreThanTwoPercentAway", [](long asked) { return asked * 97 / 100; }, false,
     " Port COM1 (/dev/ttyS0) runs at 293255 baud, not 302325 "},
    {"WithinTwoPercent", [](long asked) { return asked * 99 / 100; }, true, ""},
    {"Exact", nullptr, true, ""},
};

class AdapterCaseTest : public AdapterCheckTest,
                        public ::testing::WithParamInterface<AdapterCase> {};

// A chosen rate the adapter does not run at is a port error before a byte goes to the phone.
TEST_P(AdapterCaseTest, ChosenRateIsCheckedBeforeThePhoneIsAsked) {
    const AdapterCase& c = GetParam();
    sg_DownloadContext.speedIndex = 8;
    Boot({0xC0, 0xC9, 0xC0, 0xC3, 0x00, 0xCA, 0xC0, 0xCF, 0x00}, c.rates);
    const DownloadResult result = dwl3_RaiseLink(&sg_DownloadContext);
    if (c.taken) {
        EXPECT_EQ(result.resultClass, RESULT_SUCCESS) << "code " << result.errorCode;
        ASSERT_FALSE(sink_.empty());
        EXPECT_EQ(sink_[0], CMD_SET_GPIO);
        EXPECT_EQ(RS232MemoryPortInfo(1).baudRate, 302325);
    } else {
        EXPECT_EQ(result.resultClass, RESULT_PC_LIBRARY);
        EXPECT_EQ(result.errorCode, RS232_ERR_RATE_REFUSED);
        EXPECT_TRUE(sink_.empty()) << "nothing may reach the phone";
        EXPECT_EQ(RS232MemoryPortInfo(1).baudRate, 38400) << "the line stays at the boot's rate";
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back(), c.line);
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, AdapterCaseTest, ::testing::ValuesIn(kAdapterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 115200 is never asked of the adapter: the sequence runs there as it always did.
TEST_F(AdapterCheckTest, DefaultRateIsNotChecked) {
    Boot({0xC0, 0xC3, 0x00, 0xCA, 0xC0, 0xCF, 0x00}, [](long) { return 0L; });
    EXPECT_EQ(dwl3_RaiseLink(&sg_DownloadContext).resultClass, RESULT_SUCCESS);
    ASSERT_FALSE(sink_.empty());
    EXPECT_EQ(sink_[0], CMD_CHANGE_SPEED);
    EXPECT_TRUE(Messages().empty());
}

// The fastest-that-works choice skips the rates the adapter refuses, without a word, and starts
// at the fastest one it takes.
TEST_F(AdapterCheckTest, FastestThatWorksStartsAtTheFastestRateTheAdapterTakes) {
    sg_DownloadContext.linkSpeedAuto = true;
    Boot({0xC0, 0xC9, 0xC0, 0xC3, 0x00, 0xCA, 0xC0, 0xCF, 0x00},
         [](long asked) { return asked > 240740 ? 0L : asked; });
    EXPECT_EQ(dwl3_RaiseLink(&sg_DownloadContext).resultClass, RESULT_SUCCESS);
    EXPECT_EQ(sg_DownloadContext.speedIndex, 5);
    const std::vector<uint8_t> expected = {
        CMD_SET_GPIO, CMD_CHANGE_SPEED, 0x60, 0xFF, 0xFD, 0x02, 0x5C, CMD_SPEED_CHECK, CMD_SET_PMU};
    EXPECT_EQ(sink_, expected);
    EXPECT_EQ(Messages(), std::vector<std::string>{RateLine(240740)});
    EXPECT_EQ(dwl3_RememberedLinkRate(1), 240740u);
}

// A fallback whose new boot finds no phone ends with that boot's result, and nothing is
// remembered for the port.
TEST_F(AdapterCheckTest, FallbackWhoseBootFindsNoPhoneEndsWithTheBootResult) {
    sg_DownloadContext.linkSpeedAuto = true;
    // GPIO and speed change accepted, then a wrong answer to the speed check; then silence.
    Boot({0xC0, 0xC9, 0xC0, 0xC3, 0x00, 0x55}, nullptr);
    const DownloadResult result = dwl3_RaiseLink(&sg_DownloadContext);
    EXPECT_EQ(result.resultClass, RESULT_BOOT);
    EXPECT_EQ(result.errorCode, BOOT_ERR_NO_ANNOUNCE);
    EXPECT_EQ(Messages(), (std::vector<std::string>{FallbackLine(302325, 270833), kOffOnLine}));
    EXPECT_EQ(RS232MemoryPortInfo(1).opens, 2) << "the port is closed and opened again";
    EXPECT_EQ(dwl3_RememberedLinkRate(1), 0u);
}

} // namespace
