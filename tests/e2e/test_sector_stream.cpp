// The sector loop on its own, after a real boot and speed change against the simulated phone:
// the exact class and code of every failure, the retry limits and the time-outs.
#include "e2e/engine_fixture.h"
#include "engine/dwl3spm87.h"
#include "link/dwl11command.h"
#include "link/dwl1boot.h"

using namespace enginetest;
using phonesim::Fault;
using phonesim::FaultAction;

namespace {

constexpr uint32_t kLength = 40000; // sectors 0 to 3, the last one partly filled

class SectorStreamTest : public PhoneFixture {
  protected:
    // Boots the phone and raises the link, as the download sequence finds it.
    void BootAndRaiseSpeed(std::vector<Fault> faults) {
        auto options = PhoneOptions();
        options.faults = std::move(faults);
        StartPhone(options);
        DownloadResult boot = dwl1_0boot(&sg_DownloadContext);
        ASSERT_EQ(boot.resultClass, 0) << boot.errorCode;
        ASSERT_EQ(dwl11_0SetSpeedAndPMU(sg_DownloadContext), 1);
    }

    DownloadResult Stream(const std::vector<uint8_t>& image) {
        return dwl11_54Download(sg_DownloadContext, static_cast<uint32_t>(image.size()),
                                image.data(), FLASH_BASE_ADDRESS);
    }

    // Sector number * 10 + attempt, for every header the phone received.
    std::vector<int> Attempts() const {
        std::vector<int> attempts;
        for (const auto& s : Sectors())
            attempts.push_back(s.sector * 10 + s.attempt);
        return attempts;
    }
};

struct StreamCase {
    const char* name;
    std::vector<Fault> faults;
    DownloadResult result;
    std::vector<int> attempts;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

Fault SectorEnd(FaultAction action, int attempt, uint8_t value = 0) {
    return {.step = "sector.end",
            .action = action,
            .value = value,
            .occurrence = 0,
            .attempt = attempt};
}

const StreamCase kStreamCases[] = {
    {"Clean", {}, {0, 0}, {1, 11, 21, 31}},
    {"StartNotAccepted",
     {{.step = "sector.start", .action = FaultAction::Replace, .value = 0x55, .sector = 1}},
     {9, 0},
     {1, 11}},
    {"UnexpectedFinalByteNotRetried",
     {{.step = "sector.end", .action = FaultAction::Replace, .value = 0x77, .sector = 2}},
     {11, 0x77},
     {1, 11, 21}},
    {"PhoneErrorThreeTimesOnOneSector",
     {{.step = "sector.end",
       .action = FaultAction::SectorError,
       .value = 0x42,
       .occurrence = 0,
       .sector = 1}},
     {10, 0x42},
     {1, 11, 12, 13}},
    {"ChecksumThreeTimesOnOneSector",
     {{.step = "sector.end", .action = FaultAction::BadChecksum, .occurrence = 0, .sector = 0}},
     {12, 0xCC},
     {1, 2, 3}},
    // Two failures on each sector: the fifth in all ends the download although no sector
    // failed three times.
    {"ChecksumFailuresSpreadOverSectors",
     {SectorEnd(FaultAction::BadChecksum, 1), SectorEnd(FaultAction::BadChecksum, 2)},
     {12, 0xCC},
     {1, 2, 3, 11, 12, 13, 21}},
    {"PhoneErrorsSpreadOverSectors",
     {SectorEnd(FaultAction::SectorError, 1, 0x31), SectorEnd(FaultAction::SectorError, 2, 0x32)},
     {10, 0x31},
     {1, 2, 3, 11, 12, 13, 21}},
    {"MixedFailuresLastOneCounts",
     {SectorEnd(FaultAction::SectorError, 1, 0x31), SectorEnd(FaultAction::BadChecksum, 2)},
     {10, 0x31},
     {1, 2, 3, 11, 12, 13, 21}},
};

class StreamCaseTest : public SectorStreamTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamCaseTest, ResultAndAttempts) {
    const StreamCase& c = GetParam();
    BootAndRaiseSpeed(c.faults);
    const auto image = Pattern(kLength);
    DownloadResult result = Stream(image);
    EXPECT_EQ(result.resultClass, c.result.resultClass);
    EXPECT_EQ(result.errorCode, c.result.errorCode);
    EXPECT_EQ(Attempts(), c.attempts);
    if (c.result.resultClass == 0) {
        EXPECT_EQ(mv_SoftPourcent, 100u);
        const auto flash = sim().flash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(Stream, StreamCaseTest, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SectorStreamTest, GaugesFollowEachCompletedSector) {
    BootAndRaiseSpeed({});
    // The value before the stream: the phone may answer the first sector before the loop
    // pumps events at all.
    std::vector<int> seen = {HeadlessValue(v_Panel, MAIN_GAUGE_1)};
    // The gauges change only between sectors; record every new value.
    std::function<void()> watch;
    watch = [&] {
        int v = HeadlessValue(v_Panel, MAIN_GAUGE_1);
        if (seen.back() != v) seen.push_back(v);
        EXPECT_EQ(HeadlessValue(v_Panel, MAIN_GAUGE_2), v);
        HeadlessPostAction(watch);
    };
    HeadlessPostAction(watch);
    DownloadResult result = Stream(Pattern(kLength));
    HeadlessReset(); // drop the watcher
    EXPECT_EQ(result.resultClass, 0);
    // 8192, 24576, 28672 and 40000 of 40000 bytes.
    EXPECT_EQ(seen, (std::vector<int>{0, 20, 61, 71, 100}));
}

TEST_F(SectorStreamTest, SilenceAfterTheDataTimesOut) {
    BootAndRaiseSpeed({{.step = "sector.end", .action = FaultAction::Silence, .sector = 1}});
    PlatformSetTimeScaleForTests(20);
    DownloadResult result = Stream(Pattern(kLength));
    EXPECT_EQ(result.resultClass, 13);
    EXPECT_EQ(result.errorCode, 0);
    EXPECT_EQ(Attempts(), (std::vector<int>{1, 11}));
    EXPECT_GT(mv_TimeOutEnd - mv_TimeOut, ANSWER_WAIT_SECONDS);
    EXPECT_LE(mv_TimeOutEnd - mv_TimeOut, ANSWER_WAIT_SECONDS + 2);
}

TEST_F(SectorStreamTest, ErrorByteThatNeverComesReadsAsTimeOutAndIsRetried) {
    // 0xCD without its code, on every attempt of sector 0.
    BootAndRaiseSpeed({{.step = "sector.end",
                        .action = FaultAction::SectorError,
                        .value = 0x42,
                        .occurrence = 0,
                        .sector = 0},
                       {.step = "sector.code", .action = FaultAction::SkipOnce, .occurrence = 0}});
    PlatformSetTimeScaleForTests(20);
    DownloadResult result = Stream(Pattern(kLength));
    EXPECT_EQ(result.resultClass, 10);
    EXPECT_EQ(result.errorCode, 0x9D);
    EXPECT_EQ(Attempts(), (std::vector<int>{1, 2, 3}));
}

TEST_F(SectorStreamTest, PhoneHangingUpMidSectorEndsInATimeOut) {
    // How many bytes the PC sends before the first sector header.
    BootAndRaiseSpeed({});
    const uint64_t beforeSectors = sim().report().bytesReceived;
    sim_->stop();
    sim_.reset();
    CloseCom(1);
    sg_DownloadContext = DownloadContext{};

    // Hang up inside the first 8192-byte block of sector 1.
    const uint64_t at = beforeSectors + 13 + 8192 + 13 + 4000;
    BootAndRaiseSpeed(
        {{.step = "rx", .action = FaultAction::HangUp, .count = static_cast<uint32_t>(at)}});
    PlatformSetTimeScaleForTests(20);
    DownloadResult result = Stream(Pattern(kLength));
    EXPECT_EQ(result.resultClass, 13);
    EXPECT_EQ(result.errorCode, 0);
    EXPECT_EQ(sim().report().hangUps, 1);
    EXPECT_EQ(Attempts(), (std::vector<int>{1, 11}));
}

TEST_F(SectorStreamTest, LengthZeroSendsNothing) {
    BootAndRaiseSpeed({});
    const uint64_t before = sim().report().bytesReceived;
    DownloadResult result = Stream({});
    EXPECT_EQ(result.resultClass, 0);
    EXPECT_EQ(result.errorCode, 0);
    EXPECT_EQ(sim().report().bytesReceived, before);
}

TEST_F(SectorStreamTest, ImageBeyondTheFlashIsRefusedBeforeSending) {
    BootAndRaiseSpeed({});
    DownloadResult result = Stream(Pattern(94209));
    EXPECT_EQ(result.resultClass, 2);
    EXPECT_EQ(result.errorCode, 20);
    EXPECT_TRUE(Sectors().empty());
}

} // namespace
