// The fault matrix: one Start on the headless main panel against the simulated phone for each
// step of the boot, the commands and the sector exchange, with each fault that applies there
// (a wrong byte, silence, 0xCD with a code, a bad checksum, the line hung up). Every run must
// end with the expected class and code, within the time-outs the protocol gives that path
// (plus 2 s, plus the time a healthy Start takes on the machine as loaded as it is) and not
// before them, with the panel unlocked, the port closed and the program still answering events.
// The clock runs 10 times fast, so a 10 s silence costs 1 s.
#include <algorithm>
#include <cstdio>

#include "e2e/engine_fixture.h"
#include "shell/dwl51mmi.h"

using namespace enginetest;
using namespace std::chrono_literals;
using phonesim::Fault;
using phonesim::FaultAction;

namespace {

constexpr int kTimeScale = 10;
constexpr uint32_t kImageLength = 40000; // sectors 0 to 3 of the test chip
constexpr int kMarginSeconds = 2;
constexpr int kBootReadSeconds = 5;
constexpr uint8_t kAnnouncement = 0xEB;

// Everything the PC read from the phone during a Start, in order.
std::vector<uint8_t> g_received;

void RecordReceived(int /*port*/, char direction, const uint8_t* bytes, size_t count, const char*,
                    const char*) {
    if (direction == 'R') g_received.insert(g_received.end(), bytes, bytes + count);
}

// Announcements the PC read beyond the one it answered: the ROM repeats 0xEB until the answer
// reaches it, so on a loaded machine one more may be on its way when the answer is.
int LateAnnouncements() {
    auto end = std::find_if(g_received.begin(), g_received.end(),
                            [](uint8_t b) { return b != kAnnouncement; });
    return std::max(0, static_cast<int>(end - g_received.begin()) - 1);
}

std::string FirstReceived(size_t count = 12) {
    std::string text;
    char hex[4];
    for (size_t i = 0; i < std::min(count, g_received.size()); ++i) {
        std::snprintf(hex, sizeof hex, " %02X", g_received[i]);
        text += hex;
    }
    return text;
}

Fault Wrong(const char* step, uint8_t byte, bool every = false, int sector = -1) {
    return {.step = step,
            .action = FaultAction::Replace,
            .value = byte,
            .occurrence = every ? 0 : 1,
            .sector = sector};
}
Fault Silent(const char* step, int sector = -1) {
    return {.step = step, .action = FaultAction::Silence, .sector = sector};
}
Fault HangUp(const char* step, int sector = -1) {
    return {.step = step, .action = FaultAction::HangUp, .sector = sector};
}

struct MatrixCase {
    const char* name;
    Fault fault;
    int32_t resultClass;
    int32_t errorCode;
    int timeoutSeconds; // the protocol's waits on this path, in clock seconds
    int speedIndex = 1; // above 2 the GPIO command is sent
    bool switchedOff = false;
};

void PrintTo(const MatrixCase& c, std::ostream* os) {
    *os << c.name;
}

// Waits: 5 s a read until the speed change, 10 s after it; the speed change is tried 4 times
// and checks the new speed 4 times; the PMU command is tried 3 times; a sector answer is
// waited for up to 11 s of whole-second clock readings.
const MatrixCase kCases[] = {
    // ROM announcement. A wrong byte instead of every 0xEB is read until the boot's babble
    // deadline (30 s, covered by the boot tests), so only the silent kinds apply here.
    {"AnnounceSilent", Silent("boot.announce"), 6, 4, 5},
    {"AnnounceHangUp", HangUp("boot.announce"), 6, 4, 5},
    // Bootstrap start-up bytes.
    {"RunningWrong", Wrong("boot.running", 0x42), 6, 0xA079D, 5},
    {"RunningSilent", Silent("boot.running"), 6, 0xA019D, 10},
    {"RunningHangUp", HangUp("boot.running"), 6, 0xA019D, 10},
    {"StackWrong", Wrong("boot.stack", 0x42), 6, 11, 0},
    {"StackSilent", Silent("boot.stack"), 6, 11, 5},
    {"StackHangUp", HangUp("boot.stack"), 6, 11, 5},
    {"SpareSilent", Silent("boot.spare"), 6, 12, 15},
    {"FlashIdWrong", Wrong("boot.flashid", 0xC3), 6, 12, 0},
    {"FlashIdSilent", Silent("boot.flashid"), 6, 12, 5},
    {"FlashIdHangUp", HangUp("boot.flashid"), 6, 12, 5},
    {"ManufacturerWrong", Wrong("boot.manufacturer", 0xC2), 6, 15, 0},
    {"ManufacturerSilent", Silent("boot.manufacturer"), 6, 13, 5},
    {"ManufacturerHangUp", HangUp("boot.manufacturer"), 6, 13, 5},
    // An unknown device passes the boot and fails the chip check; a missing one reads as 0x9D
    // and the silence shows at the first command.
    {"DeviceWrong", Wrong("boot.device", 0x77), 2, 15, 0},
    {"DeviceSilent", Silent("boot.device"), 8, 2, 5 + 4 * 5},
    {"DeviceHangUp", HangUp("boot.device"), 8, 2, 5 + 4 * 5},
    // GPIO (speed index 3 only), at 38400 baud.
    {"GpioAckWrong", Wrong("cmd.EB.ack", 0x42), 8, 2, 0, 3},
    {"GpioAckSilent", Silent("cmd.EB.ack"), 8, 2, 5, 3},
    {"GpioAckHangUp", HangUp("cmd.EB.ack"), 8, 2, 5, 3},
    {"GpioWrong", Wrong("cmd.EB.gpio", 0x42), 8, 21, 0, 3},
    {"GpioSilent", Silent("cmd.EB.gpio"), 8, 21, 5, 3},
    {"GpioHangUp", HangUp("cmd.EB.gpio"), 8, 21, 5, 3},
    // Speed change: every attempt fails the same way, or the silence makes the later attempts
    // fail at their first answer.
    {"SpeedAckWrong", Wrong("cmd.E0.ack", 0x42, true), 8, 2, 0},
    {"SpeedAckSilent", Silent("cmd.E0.ack"), 8, 2, 4 * 5},
    {"SpeedAckHangUp", HangUp("cmd.E0.ack"), 8, 2, 4 * 5},
    {"SpeedParamsWrong", Wrong("cmd.E0.params", 0x42, true), 8, 7, 0},
    {"SpeedParamsSilent", Silent("cmd.E0.params"), 8, 2, 4 * 5},
    {"SpeedParamsHangUp", HangUp("cmd.E0.params"), 8, 2, 4 * 5},
    {"SpeedStatusWrong", Wrong("cmd.E0.status", 0x01, true), 8, 8, 0},
    {"SpeedStatusSilent", Silent("cmd.E0.status"), 8, 2, 4 * 5},
    {"SpeedStatusHangUp", HangUp("cmd.E0.status"), 8, 2, 4 * 5},
    // Speed check at the new rate: 4 checks of 10 s, then 3 more attempts that time out at
    // their first answer.
    {"SpeedCheckWrong", Wrong("cmd.E9", 0x42, true), 8, 9, 0},
    {"SpeedCheckSilent", Silent("cmd.E9"), 8, 2, 4 * 10 + 3 * 10},
    {"SpeedCheckHangUp", HangUp("cmd.E9"), 8, 2, 4 * 10 + 3 * 10},
    // PMU, tried 3 times at the new rate.
    {"PmuAckWrong", Wrong("cmd.EF.ack", 0x42, true), 8, 2, 0},
    {"PmuAckSilent", Silent("cmd.EF.ack"), 8, 2, 3 * 10},
    {"PmuAckHangUp", HangUp("cmd.EF.ack"), 8, 2, 3 * 10},
    {"PmuWrong", Wrong("cmd.EF.pmu", 0x42, true), 8, 10, 0},
    {"PmuSilent", Silent("cmd.EF.pmu"), 8, 2, 3 * 10},
    {"PmuHangUp", HangUp("cmd.EF.pmu"), 8, 2, 3 * 10},
    // Its third byte is ignored whatever it is; missing, the silence shows at the first sector.
    {"PmuExtraWrong", Wrong("cmd.EF.extra", 0x42), 0, 0, 0, 1, true},
    {"PmuExtraSilent", Silent("cmd.EF.extra"), 13, 0, 10 + 11},
    {"PmuExtraHangUp", HangUp("cmd.EF.extra"), 13, 0, 10 + 11},
    // Sector exchange, on the second sector.
    {"SectorStartWrong", Wrong("sector.start", 0x55, false, 1), 9, 0, 0},
    {"SectorStartSilent", Silent("sector.start", 1), 13, 0, 11},
    {"SectorStartHangUp", HangUp("sector.start", 1), 13, 0, 11},
    {"SectorEndWrong", Wrong("sector.end", 0x77, false, 1), 11, 0x77, 0},
    {"SectorEndSilent", Silent("sector.end", 1), 13, 0, 11},
    {"SectorEndHangUp", HangUp("sector.end", 1), 13, 0, 11},
    {"SectorEndPhoneError",
     {.step = "sector.end",
      .action = FaultAction::SectorError,
      .value = 0x42,
      .occurrence = 0,
      .sector = 1},
     10,
     0x42,
     0},
    {"SectorEndBadChecksum",
     {.step = "sector.end", .action = FaultAction::BadChecksum, .occurrence = 0, .sector = 1},
     12,
     0xCC,
     0},
    // A checksum cut short fails the attempt after the read's 10 s; the retry's header then
    // gets no answer.
    {"SectorSumSilent", Silent("sector.sum", 1), 13, 0, 10 + 11},
    {"SectorSumHangUp", HangUp("sector.sum", 1), 13, 0, 10 + 11},
    // 0xCD and no code: the code reads as a time-out (0x9D) and the retry gets no answer.
    {"SectorCodeSilent", Silent("sector.code", 1), 13, 0, 10 + 11},
    // Switch-off after a complete download.
    // The phone powers down whatever it answers.
    {"SwitchOffWrong", Wrong("cmd.E8.ack", 0x42), 8, 20, 0, 1, true},
    {"SwitchOffSilent", Silent("cmd.E8.ack"), 8, 20, 10, 1, true},
    {"SwitchOffHangUp", HangUp("cmd.E8.ack"), 8, 20, 10, 1, true},
};

class FaultMatrixTest : public PhoneFixture, public ::testing::WithParamInterface<MatrixCase> {};

TEST_P(FaultMatrixTest, EndsWithItsResultWithinItsTimeOuts) {
    const MatrixCase& c = GetParam();
    auto options = PhoneOptions();
    options.faults.push_back(c.fault);
    if (c.fault.step == "sector.code") // the code goes missing after a 0xCD
        options.faults.push_back(
            {.step = "sector.end", .action = FaultAction::SectorError, .value = 0x42, .sector = 1});
    LoadPackage(Pattern(kImageLength));
    EnableStart();
    sg_DownloadContext.speedIndex = c.speedIndex;
    dwl52_ResetLastDisplayedResult();
    const int64_t healthyMs = HealthyStartMs(kTimeScale);

    StartPhone(options);
    PlatformSetTimeScaleForTests(kTimeScale);
    g_received.clear();
    SetRS232Trace(RecordReceived);
    const int64_t start = PlatformMonotonicMs();
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
    const int64_t elapsedMs = PlatformMonotonicMs() - start;
    SetRS232Trace(nullptr);

    // A late announcement is the bootstrap's first byte to the PC: skipped and counted in the
    // code, and that read does not wait. Only a fault on that read shows it.
    int32_t expectedCode = c.errorCode;
    int timeoutSeconds = c.timeoutSeconds;
    const int late = LateAnnouncements();
    if (late > 0 && c.fault.step == "boot.running") {
        if (c.fault.action == FaultAction::Replace) {
            expectedCode += 256 * late;
        } else {
            expectedCode += 256 * (late - 1);
            timeoutSeconds -= kBootReadSeconds;
        }
    }
    RecordProperty("late_announcements", late);
    RecordProperty("healthy_start_ms", static_cast<int>(healthyMs));

    int32_t resultClass = -1, errorCode = -1;
    ASSERT_TRUE(dwl52_LastDisplayedResult(&resultClass, &errorCode));
    EXPECT_EQ(resultClass, c.resultClass);
    EXPECT_EQ(errorCode, expectedCode) << std::hex << "0x" << errorCode << ", late announcements "
                                       << std::dec << late << ", received" << FirstReceived();
    EXPECT_LE(elapsedMs, (timeoutSeconds + kMarginSeconds) * 1000 + healthyMs)
        << "a healthy Start took " << healthyMs << " ms";
    // Nor cut short: every wait on the path ran out (a sector answer wait may end after 10 s).
    EXPECT_GE(elapsedMs, (timeoutSeconds - 1) * 1000);
    EXPECT_TRUE(PanelUnlocked());
    EXPECT_EQ(RS232ActiveDescriptor(nullptr), -1); // the port is closed
    EXPECT_EQ(GetInQLen(1), RS232_ERR_NOT_OPEN);
    EXPECT_EQ(LiveWindows(), 1);

    // Still answering: an operator event runs at the next pump.
    bool ran = false;
    HeadlessPostAction([&] { ran = true; });
    ProcessSystemEvents();
    EXPECT_TRUE(ran);

    const auto report = sim().report();
    EXPECT_EQ(report.switchOffs, c.switchedOff ? 1 : 0);
    EXPECT_TRUE(std::any_of(report.faults.begin(), report.faults.end(), [&](const auto& f) {
        return f.step == c.fault.step;
    })) << "the fault never came round";
}

INSTANTIATE_TEST_SUITE_P(Fault, FaultMatrixTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
