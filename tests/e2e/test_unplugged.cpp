// The adapter pulled out in the middle of each phase of a Start (boot, speed change, sector
// streaming, switch-off): the Start ends with that phase's error within its time-out (plus 2 s
// and the time a healthy Start takes on the machine as loaded as it is), the program sleeps
// through the dead line instead of spinning, and once a phone is back on the same link path the
// next Start programs it.
#include <sys/resource.h>

#include "e2e/engine_fixture.h"
#include "shell/dwl51mmi.h"

using namespace enginetest;
using namespace std::chrono_literals;
using phonesim::Fault;
using phonesim::FaultAction;

namespace {

constexpr int kTimeScale = 10;
constexpr uint32_t kImageLength = 40000;

// CPU seconds of the whole process, the simulated phone's thread included.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct UnplugCase {
    const char* name;
    Fault fault;
    int32_t resultClass;
    int32_t errorCode;
    int timeoutSeconds; // the protocol's waits after the hang-up, in clock seconds
};

void PrintTo(const UnplugCase& c, std::ostream* os) {
    *os << c.name;
}

Fault HangUpAt(const char* step) {
    return {.step = step, .action = FaultAction::HangUp};
}
Fault HangUpAfterBytes(uint32_t count) {
    return {.step = "rx", .action = FaultAction::HangUp, .count = count};
}

const UnplugCase kCases[] = {
    // Half of the bootstrap is loaded: its start-up byte never comes (two reads of 5 s).
    {"Boot", HangUpAfterBytes(200), 6, 0xA019D, 10},
    // The parameters were accepted: the status read and three more attempts time out.
    {"SpeedChange", HangUpAt("cmd.E0.status"), 8, 2, 4 * 5},
    // In the data of the second sector: its answer wait runs out.
    {"Streaming", HangUpAfterBytes(15000), 13, 0, 11},
    {"SwitchOff", HangUpAt("cmd.E8.ack"), 8, 20, 10},
};

class UnpluggedTest : public PhoneFixture, public ::testing::WithParamInterface<UnplugCase> {};

TEST_P(UnpluggedTest, EndsWithinItsTimeOutWithoutSpinningAndTheNextStartWorks) {
    const UnplugCase& c = GetParam();
    auto options = PhoneOptions();
    options.faults.push_back(c.fault);
    const auto image = Pattern(kImageLength);
    LoadPackage(image);
    EnableStart();
    dwl52_ResetLastDisplayedResult();
    const int64_t healthyMs = HealthyStartMs(kTimeScale);
    StartPhone(options);
    PlatformSetTimeScaleForTests(kTimeScale);

    const double cpuBefore = ProcessCpuSeconds();
    const auto realStart = std::chrono::steady_clock::now();
    const int64_t start = PlatformMonotonicMs();
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
    const int64_t elapsedMs = PlatformMonotonicMs() - start;
    const double realSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    const double cpuSeconds = ProcessCpuSeconds() - cpuBefore;

    RecordProperty("cpu_ms", static_cast<int>(cpuSeconds * 1000));
    RecordProperty("real_ms", static_cast<int>(realSeconds * 1000));
    RecordProperty("healthy_start_ms", static_cast<int>(healthyMs));
    ASSERT_EQ(sim().report().hangUps, 1) << "the line never went away";
    int32_t resultClass = -1, errorCode = -1;
    ASSERT_TRUE(dwl52_LastDisplayedResult(&resultClass, &errorCode));
    EXPECT_EQ(resultClass, c.resultClass);
    EXPECT_EQ(errorCode, c.errorCode) << std::hex << "0x" << errorCode;
    EXPECT_LE(elapsedMs, (c.timeoutSeconds + 2) * 1000 + healthyMs)
        << "a healthy Start took " << healthyMs << " ms";
    // A dead line is slept through: a spinning loop would burn the whole wait.
    EXPECT_LT(cpuSeconds, 0.2 * realSeconds + 0.05)
        << cpuSeconds << " s of CPU over " << realSeconds << " s";
    EXPECT_TRUE(PanelUnlocked());
    EXPECT_EQ(RS232ActiveDescriptor(nullptr), -1);

    // A phone back on the same path: the next Start opens it afresh and programs it.
    const std::string link = sim().linkPath();
    sim_->stop();
    sim_.reset();
    PlatformSetTimeScaleForTests(1);
    StartPhone(PhoneOptions());
    ASSERT_EQ(sim().linkPath(), link);
    dwl52_ResetLastDisplayedResult();
    ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START));
    ASSERT_TRUE(dwl52_LastDisplayedResult(&resultClass, &errorCode));
    EXPECT_EQ(resultClass, 0) << errorCode;
    const auto flash = sim().flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(sim().report().violations.empty());
}

INSTANTIATE_TEST_SUITE_P(Unplugged, UnpluggedTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
