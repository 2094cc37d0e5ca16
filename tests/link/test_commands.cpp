// Command set of the bootstrap against the simulated phone, through the real serial layer.
#include <gtest/gtest.h>

#include <functional>
#include <sys/resource.h>

#include "link/dwl11command.h"
#include "link/dwl1boot.h"
#include "phone_session.h"
#include "support/pty.h"

using namespace linktest;
using phonesim::FaultAction;

namespace {

using Bytes = std::vector<uint8_t>;

// Time-out cases run on a faster clock: the 10 s read of the working speed waits 0.5 s.
constexpr int kFastClock = 20;

// Fixture for the command tests that adds a helper to put known bytes into the flash. The tests
// also use StartAndBoot, Received, LastSession, context and options from the PhoneSession base, so
// every case talks to the simulated phone through the real serial layer.
class Commands : public PhoneSession {
  protected:
    // Writes bytes into the flash with a bare sector exchange, so that a read has known data.
    void Program(uint32_t address, const Bytes& data) {
        // The header holds the size of the first sector, the target address and the byte count, in
        // that order. The sector size comes from options, so the header agrees with the geometry
        // the phone was started with.
        const uint32_t header[3] = {options.sectorSizes[0], address,
                                    static_cast<uint32_t>(data.size())};
        ComWrtByte(kPort, CMD_SECTOR_DOWNLOAD);
        for (uint32_t field : header) {
            // Each field goes out most significant byte first, so the address 0x200000 becomes 00
            // 20 00 00 on the line.
            const uint8_t be[4] = {uint8_t(field >> 24), uint8_t(field >> 16), uint8_t(field >> 8),
                                   uint8_t(field)};
            ComWrt(kPort, be, 4);
        }
        // The phone must accept the header before the data goes out. The ASSERT returns from the
        // helper if it does not, so no data reaches a phone that refused the header.
        ASSERT_EQ(ComRdByte(kPort), ACK_SECTOR_START);
        ComWrt(kPort, data.data(), static_cast<int>(data.size()));
        ASSERT_EQ(ComRdByte(kPort), ACK_SECTOR_CHECKSUM);
        // The four checksum bytes are read and dropped. Nothing of this exchange is left in the
        // input queue, where the command under test would otherwise find it first.
        uint8_t sum[4];
        ASSERT_EQ(ComRd(kPort, sum, 4), 4);
    }
};

// ---- speed change -----------------------------------------------------------------------

struct SpeedCase {
    // Passed to the speed change and later, through the context, to the GPIO command, which
    // decides from it whether to send anything.
    int32_t speedIndex;
    Bytes frame; // parameters and their 16-bit sum
    // Rate at which the speed check must reach the phone, and the working rate the session must
    // record.
    uint32_t baud;
    bool gpio; // the GPIO command goes out
};

class SpeedChange : public Commands, public ::testing::WithParamInterface<SpeedCase> {};

// The speed change goes out at the boot rate, and only the check that follows travels at the rate
// of the chosen index. Together the two show that the PC switches after the phone's answer and not
// before.
TEST_P(SpeedChange, SendsParametersAndChecksAtNewRate) {
    const SpeedCase& c = GetParam();
    StartAndBoot();

    // A return of 1 is success here and throughout these tests; other values are the error numbers
    // checked by the cases further down.
    ASSERT_EQ(dwl11_50ChangeSpeed(10, kPort, c.speedIndex), 1);

    auto e0 = Received(CMD_CHANGE_SPEED);
    ASSERT_EQ(e0.size(), 1u);
    EXPECT_EQ(e0[0].params, c.frame);
    // The answers are the 0xC0 acknowledgement, 0xC3, and a status of 0 for an accepted parameter
    // sum.
    EXPECT_EQ(e0[0].answers, (Bytes{0xC0, 0xC3, 0x00}));
    EXPECT_EQ(e0[0].baud, 38400u);
    auto e9 = Received(CMD_SPEED_CHECK);
    ASSERT_EQ(e9.size(), 1u);
    EXPECT_EQ(e9[0].baud, c.baud);
    EXPECT_EQ(LastSession().workingBaud, c.baud);

    // GPIO only above index 2; either way the link works at the new rate afterwards.
    context.speedIndex = c.speedIndex;
    // dwl11_8SetGPIO reads the speed index from the context, so the context has to be set just
    // before the call.
    EXPECT_EQ(dwl11_8SetGPIO(context), 1);
    // The switch-off that follows only succeeds if the port and the phone agree on the new rate,
    // whether or not a GPIO command went out.
    EXPECT_EQ(dwl11_7SwitchOffCommand(kPort), 1);
    auto gpio = Received(CMD_SET_GPIO);
    EXPECT_EQ(gpio.size(), c.gpio ? 1u : 0u);
    if (c.gpio) {
        EXPECT_EQ(gpio[0].answers, (Bytes{0xC0, 0xC9}));
    }
    ExpectNoViolations();
}

// Index 1 gives 115200 baud and no GPIO command; index 8 gives 302325 baud and sends GPIO. The
// lambda names the cases Index1 and Index8.
INSTANTIATE_TEST_SUITE_P(
    Indexes, SpeedChange,
    ::testing::Values(SpeedCase{1, {0x00, 0xFF, 0xF9, 0x01, 0xF8}, 115200, false},
                      SpeedCase{8, {0xB0, 0xFF, 0xFE, 0x02, 0xAD}, 302325, true}),
    [](const auto& info) { return "Index" + std::to_string(info.param.speedIndex); });

// The opcode list proves the order of the combined call: speed change, speed check, then PMU, with
// nothing else sent between them.
TEST_F(Commands, SetSpeedAndPmuRunsSpeedChangeThenPmu) {
    StartAndBoot();
    context.speedIndex = 1;
    EXPECT_EQ(dwl11_0SetSpeedAndPMU(context), 1);
    std::vector<uint8_t> opcodes;
    for (const auto& c : LastSession().commands)
        opcodes.push_back(c.opcode);
    EXPECT_EQ(opcodes, (Bytes{CMD_CHANGE_SPEED, CMD_SPEED_CHECK, CMD_SET_PMU}));
    auto ef = Received(CMD_SET_PMU);
    ASSERT_EQ(ef.size(), 1u);
    // The PMU command travels at the new rate, so the speed change was complete before it.
    EXPECT_EQ(ef[0].baud, 115200u);
    ExpectNoViolations();
}

TEST_F(Commands, SpeedCheckPassesOnThirdTry) {
    // The faster clock divides the waits between unanswered checks by kFastClock, which keeps
    // these time-out cases short.
    PlatformSetTimeScaleForTests(kFastClock);
    // The phone answers only the third speed check. Two silent tries still fit in the retry
    // budget, so the call succeeds.
    options.faults = {Fault("cmd.E9", FaultAction::AnswerOnTry, 0, 3)};
    StartAndBoot();
    EXPECT_EQ(dwl11_50ChangeSpeed(10, kPort, 1), 1);
    EXPECT_EQ(Received(CMD_SPEED_CHECK).size(), 3u);
}

TEST_F(Commands, SpeedCheckUnansweredFourTimesIs9) {
    PlatformSetTimeScaleForTests(kFastClock);
    // With the answer due only on the fifth try, the PC stops after four checks and returns 9.
    options.faults = {Fault("cmd.E9", FaultAction::AnswerOnTry, 0, 5)};
    StartAndBoot();
    EXPECT_EQ(dwl11_50ChangeSpeed(10, kPort, 1), 9);
    EXPECT_EQ(Received(CMD_SPEED_CHECK).size(), 4u);
}

TEST_F(Commands, WrongSumStatusIsRetriedAtOldRate) {
    // Without a third argument the replacement hits only the first status. The retry is then
    // accepted, and it still goes out at 38400 because a refused sum leaves the rate unchanged.
    options.faults = {Replace("cmd.E0.status", 0x01)};
    StartAndBoot();
    EXPECT_EQ(dwl11_0SetSpeedAndPMU(context), 1);
    auto e0 = Received(CMD_CHANGE_SPEED);
    ASSERT_EQ(e0.size(), 2u);
    EXPECT_EQ(e0[0].answers, (Bytes{0xC0, 0xC3, 0x01}));
    EXPECT_EQ(e0[1].answers, (Bytes{0xC0, 0xC3, 0x00}));
    EXPECT_EQ(e0[1].baud, 38400u);
    EXPECT_EQ(Received(CMD_SET_PMU).size(), 1u);
}

// One case of the combined call under a fault that never clears. speedChanges and pmuCommands
// count how often each command reached the phone before the call gave up.
struct RetryCase {
    const char* name;
    phonesim::Fault fault; // on every occurrence
    int expected;
    size_t speedChanges, pmuCommands;
};

class SetSpeedAndPmuRetries : public Commands, public ::testing::WithParamInterface<RetryCase> {};

// Each fault hits every occurrence, so every retry fails. The call returns the error number of its
// last attempt, the same number the single command returns.
TEST_P(SetSpeedAndPmuRetries, GivesUpWithLastError) {
    const RetryCase& c = GetParam();
    options.faults = {c.fault};
    StartAndBoot();
    EXPECT_EQ(dwl11_0SetSpeedAndPMU(context), c.expected);
    EXPECT_EQ(Received(CMD_CHANGE_SPEED).size(), c.speedChanges);
    EXPECT_EQ(Received(CMD_SET_PMU).size(), c.pmuCommands);
}

// A failing speed change is tried four times and the PMU command never goes out. A failing PMU is
// tried three times after a single successful speed change, so the PMU retries do not repeat the
// speed change.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetSpeedAndPmuRetries,
    ::testing::Values(RetryCase{"SpeedNotAccepted", Replace("cmd.E0.ack", 0x55, 0), 2, 4, 0},
                      RetryCase{"SpeedSumRefused", Replace("cmd.E0.status", 0x01, 0), 8, 4, 0},
                      RetryCase{"PmuNotAccepted", Replace("cmd.EF.ack", 0x55, 0), 2, 1, 3},
                      RetryCase{"PmuNotConfirmed", Replace("cmd.EF.pmu", 0x55, 0), 10, 1, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- PMU, GPIO, switch-off --------------------------------------------------------------

TEST_F(Commands, PmuThirdAnswerIsConsumedWhateverItIs) {
    // The third byte of the PMU answer is replaced by a value no check expects. dwl11_52SetPMU
    // must still read it without judging it.
    options.faults = {Replace("cmd.EF.extra", 0x77)};
    StartAndBoot();
    EXPECT_EQ(dwl11_52SetPMU(kPort), 1);
    // Left unread, the 0x77 would be taken as the switch-off's acknowledgement.
    EXPECT_EQ(dwl11_7SwitchOffCommand(kPort), 1);
}

// One single command under a fault on its first occurrence. command is a plain function taking
// only the port, and ChangeTo115200 adapts the speed change to that form.
struct CommandFailure {
    const char* name;
    phonesim::Fault fault;
    int (*command)(int32_t port);
    int expected;
};

int ChangeTo115200(int32_t port) {
    return dwl11_50ChangeSpeed(10, port, 1);
}

class SingleCommand : public Commands, public ::testing::WithParamInterface<CommandFailure> {};

// A fault on the first occurrence only would let a retry succeed. A command count of one therefore
// shows that the single commands report the error at once instead of retrying.
TEST_P(SingleCommand, FailsOnFirstWrongByteWithoutRetry) {
    const CommandFailure& c = GetParam();
    options.faults = {c.fault};
    StartAndBoot();
    EXPECT_EQ(c.command(kPort), c.expected);
    EXPECT_EQ(LastSession().commands.size(), 1u);
}

// Error numbers by command and byte: 2 for a wrong first acknowledgement of the speed, PMU or GPIO
// command; 7 for the speed parameters; 8 for a refused speed sum; 10 and 21 for the second PMU and
// GPIO answers; 20 for the switch-off.
INSTANTIATE_TEST_SUITE_P(
    Cases, SingleCommand,
    ::testing::Values(
        CommandFailure{"SpeedAck", Replace("cmd.E0.ack", 0x55), ChangeTo115200, 2},
        CommandFailure{"SpeedParams", Replace("cmd.E0.params", 0x55), ChangeTo115200, 7},
        CommandFailure{"SpeedSum", Replace("cmd.E0.status", 0x01), ChangeTo115200, 8},
        CommandFailure{"PmuAck", Replace("cmd.EF.ack", 0x55), dwl11_52SetPMU, 2},
        CommandFailure{"PmuSecond", Replace("cmd.EF.pmu", 0x55), dwl11_52SetPMU, 10},
        CommandFailure{"GpioAck", Replace("cmd.EB.ack", 0x55), dwl11_53SetGPIO, 2},
        CommandFailure{"GpioSecond", Replace("cmd.EB.gpio", 0x55), dwl11_53SetGPIO, 21},
        CommandFailure{"SwitchOff", Replace("cmd.E8.ack", 0x55), dwl11_7SwitchOffCommand, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- erase ------------------------------------------------------------------------------

TEST_F(Commands, EraseKindsSendTheirParameters) {
    StartAndBoot();
    // E2 takes no parameters and E3 takes one big-endian address. Each erase is followed by its
    // result call, so the next erase starts with empty queues.
    EXPECT_EQ(dwl11_4EraseFlash(CMD_ERASE_E2, 0, 0, 0, kPort), 1);
    EXPECT_EQ(dwl11_5FlashEraseResult(kPort, 1), 1);
    EXPECT_EQ(dwl11_4EraseFlash(CMD_ERASE_E3, 0x00220000, 0, 0, kPort), 1);
    EXPECT_EQ(dwl11_5FlashEraseResult(kPort, 1), 1);
    // E4 takes three values; the parameters below show the third one sent first.
    EXPECT_EQ(dwl11_4EraseFlash(CMD_ERASE_E4, 0x00200000, 0x00040000, 0x02, kPort), 1);
    EXPECT_EQ(dwl11_5FlashEraseResult(kPort, 1), 1);

    auto commands = LastSession().commands;
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_TRUE(commands[0].params.empty());
    EXPECT_EQ(commands[1].params, (Bytes{0x00, 0x22, 0x00, 0x00}));
    // P3, then P2, then P1.
    EXPECT_EQ(commands[2].params, (Bytes{0x02, 0x00, 0x04, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00}));
    ExpectNoViolations();
}

TEST_F(Commands, EraseRefusedSendsNoAddress) {
    // The E3 acknowledgement is replaced by the refusal byte.
    options.faults = {Replace("cmd.E3.ack", ACK_REFUSED)};
    StartAndBoot();
    // A refused erase returns 11 and sends no address bytes, which the empty parameter list below
    // confirms.
    EXPECT_EQ(dwl11_4EraseFlash(CMD_ERASE_E3, 0x00200000, 0, 0, kPort), 11);
    // The next opcode is taken as a command, not as part of an address.
    EXPECT_EQ(dwl11_7SwitchOffCommand(kPort), 1);
    auto commands = LastSession().commands;
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_TRUE(commands[0].params.empty());
    EXPECT_EQ(commands[1].opcode, CMD_SWITCH_OFF);
}

TEST_F(Commands, EraseOddAnswerStillSendsParametersAndUnknownKindSendsNothing) {
    options.faults = {Replace("cmd.E4.ack", 0x55)};
    // With neither marker nor status sent after the parameters, no leftover byte can be taken as
    // the switch-off's acknowledgement.
    options.eraseSendsMarker = false;
    options.eraseSendsStatus = false;
    StartAndBoot();
    // 0xE5 is no erase kind the function knows. It returns 11 and puts nothing on the line: the
    // command list below holds only E4 and the switch-off.
    EXPECT_EQ(dwl11_4EraseFlash(0xE5, 1, 2, 3, kPort), 11);
    // An unexpected acknowledgement still gets its nine parameter bytes, so the phone is not left
    // waiting for them, yet the call reports 11.
    EXPECT_EQ(dwl11_4EraseFlash(CMD_ERASE_E4, 0x00200000, 0x10, 0x01, kPort), 11);
    EXPECT_EQ(dwl11_7SwitchOffCommand(kPort), 1);
    auto commands = LastSession().commands;
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].opcode, CMD_ERASE_E4);
    EXPECT_EQ(commands[0].params.size(), 9u);
}

struct EraseResultCase {
    const char* name;
    uint8_t status;
    std::vector<phonesim::Fault> faults;
    bool marker; // phone sends, and the PC expects, 0xC5 first
    int expected;
};

class EraseResult : public Commands, public ::testing::WithParamInterface<EraseResultCase> {};

// The second argument of dwl11_5FlashEraseResult says whether a 0xC5 marker is expected before the
// status byte.
TEST_P(EraseResult, MapsMarkerAndStatus) {
    const EraseResultCase& c = GetParam();
    options.eraseStatus = c.status;
    options.eraseSendsMarker = c.marker;
    options.faults = c.faults;
    StartAndBoot();
    ASSERT_EQ(dwl11_4EraseFlash(CMD_ERASE_E2, 0, 0, 0, kPort), 1);
    EXPECT_EQ(dwl11_5FlashEraseResult(kPort, c.marker ? 1 : 0), c.expected);
}

// Status 0xF6 maps to 1 with or without the marker. 0xF3, 0xF4 and 0xF5 map to 13, 14 and 15, any
// other status to 16, and a wrong marker to 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, EraseResult,
    ::testing::Values(EraseResultCase{"Done", 0xF6, {}, true, 1},
                      EraseResultCase{"DoneWithoutMarker", 0xF6, {}, false, 1},
                      EraseResultCase{"F3", 0xF3, {}, true, 13},
                      EraseResultCase{"F4", 0xF4, {}, true, 14},
                      EraseResultCase{"F5", 0xF5, {}, true, 15},
                      EraseResultCase{"OtherStatus", 0x42, {}, true, 16},
                      EraseResultCase{"NoMarker", 0xF6, {Replace("erase.marker", 0x55)}, true, 12}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- read -------------------------------------------------------------------------------

TEST_F(Commands, ReadReturnsFlashBytesWithChecksumLsbFirst) {
    StartAndBoot();
    const Bytes data(16, 0x21); // sums to 0x0210
    // Programs through a bare sector exchange, so the read is tested against data that Program
    // wrote.
    Program(0x200000, data);
    uint8_t buffer[16] = {};
    // dwl11_6ReadCommand takes the address, the length, the destination buffer and the port, and
    // fills exactly the 16 bytes asked for.
    ASSERT_EQ(dwl11_6ReadCommand(0x200000, 16, buffer, kPort), 1);
    EXPECT_EQ(Bytes(buffer, buffer + 16), data);

    auto e6 = Received(CMD_READ);
    ASSERT_EQ(e6.size(), 1u);
    // Length first, then address.
    EXPECT_EQ(e6[0].params, (Bytes{0, 0, 0, 16, 0x00, 0x20, 0x00, 0x00}));
    // The recorded answers are the 0xC0 acknowledgement, the 0xC7 marker and the sum 0x0210, least
    // significant byte first as 10 02 00 00. The data bytes are not among the recorded answers.
    EXPECT_EQ(e6[0].answers, (Bytes{0xC0, 0xC7, 0x10, 0x02, 0x00, 0x00}));
    ExpectNoViolations();
}

struct ReadFailure {
    const char* name;
    phonesim::Fault fault;
    int expected;
};

class ReadFails : public Commands, public ::testing::WithParamInterface<ReadFailure> {};

// One byte is replaced in each case: the first acknowledgement gives 17, the acknowledgement after
// the parameters 18, and the checksum 19.
TEST_P(ReadFails, WithItsNumber) {
    options.faults = {GetParam().fault};
    StartAndBoot();
    uint8_t buffer[4];
    EXPECT_EQ(dwl11_6ReadCommand(0x200000, 4, buffer, kPort), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFails,
    ::testing::Values(ReadFailure{"FirstAck", Replace("cmd.E6.ack", 0x55), 17},
                      ReadFailure{"ParamsAck", Replace("cmd.E6.params", 0x55), 18},
                      ReadFailure{"Checksum", Replace("cmd.E6.sum", 0x55), 19}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Commands, HangUpDuringReadActsAsSilentLine) {
    PlatformSetTimeScaleForTests(kFastClock);
    // The phone hangs up where it would acknowledge the parameters, so the PC sees the same 18 it
    // gets for a wrong byte there.
    options.faults = {Fault("cmd.E6.params", FaultAction::HangUp)};
    StartAndBoot();
    uint8_t buffer[4];
    int result = 0;
    const double seconds =
        RealSeconds([&] { result = dwl11_6ReadCommand(0x200000, 4, buffer, kPort); });
    // The bound is 5.0 / 20 + 1.0 = 1.25 s: a single scaled time-out plus slack.
    EXPECT_EQ(result, 18);
    EXPECT_LT(seconds, 5.0 / kFastClock + 1.0); // one read time-out
    // Both queues are left empty. The switch-off then fails with 20, because nothing answers on
    // the dead line.
    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_EQ(GetOutQLen(kPort), 0);
    EXPECT_EQ(dwl11_7SwitchOffCommand(kPort), 20);
}

// A line that dies in the middle of the data ends the read after one time-out, not one for
// every byte still missing.
TEST_F(Commands, HangUpInTheDataEndsTheReadAfterOneTimeOut) {
    PlatformSetTimeScaleForTests(kFastClock);
    // 20000 bytes are requested, so a time-out for each missing byte would run far beyond the
    // bound of 10.0 / 20 + 1.0 = 1.5 s checked below.
    options.faults = {Fault("cmd.E6.data", FaultAction::HangUp, 0, 0, 100)};
    StartAndBoot();
    std::vector<uint8_t> buffer(20000);
    int result = 0;
    const double seconds =
        RealSeconds([&] { result = dwl11_6ReadCommand(0x200000, 20000, buffer.data(), kPort); });
    EXPECT_EQ(result, 19);
    EXPECT_LT(seconds, 10.0 / kFastClock + 1.0);
}

// ---- output-queue wait ------------------------------------------------------------------

double CpuSeconds() {
    // User and system time of the whole process are added, so a wait that burns time inside the
    // kernel is counted too.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Binds kPort to a pty of its own instead of booting the phone, so the far end can be left unread
// and the output queue made to stay full.
class OutputDrain : public PhoneSession, public ::testing::WithParamInterface<bool> {};

TEST_P(OutputDrain, EndsWhenQueueDrainsOrAtTimeoutWithoutSpinning) {
    // The parameter selects the pumping or the sleeping mode of the wait; both must meet the same
    // time and CPU bounds.
    const bool pumpEvents = GetParam();
    dwltest::PtyPair pty;
    ASSERT_TRUE(pty.Open((dir() / "ttyDRAIN").string()));
    BindPortDevice(kPort, pty.devicePath().c_str());
    ASSERT_EQ(dwl12_0UartInit(kPort, 115200, PARITY_NONE, 10), 1);

    ComWrt(kPort, "abc", 3);
    // Three bytes fit into the empty pty at once, so the wait reports drained well inside its
    // limit.
    EXPECT_TRUE(dwl11_WaitOutputDrained(kPort, 1, pumpEvents));

    // Nobody reads the far end: the pty fills and the rest stays in our queue.
    const Bytes block(60000, 0x5A);
    // 60000 bytes overfill the pty because nothing reads its other end; what does not fit stays in
    // the port's output queue.
    ComWrt(kPort, block.data(), static_cast<int>(block.size()));
    ASSERT_GT(GetOutQLen(kPort), 0);
    const double cpuBefore = CpuSeconds();
    bool drained = true;
    const double seconds =
        RealSeconds([&] { drained = dwl11_WaitOutputDrained(kPort, 1, pumpEvents); });
    const double cpu = CpuSeconds() - cpuBefore;
    EXPECT_FALSE(drained);
    // The wait must last about its one-unit limit, between 0.9 and 2 s of real time, so it neither
    // returns early nor hangs.
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 2.0);
    // The CPU time must stay under 30 percent of the wall time, so the wait sleeps or blocks
    // instead of polling in a tight loop.
    EXPECT_LT(cpu, seconds * 0.3) << "the wait spins";

    // A port that is not open cannot be waited on.
    dwl12_1UartStop(kPort);
    EXPECT_FALSE(dwl11_WaitOutputDrained(kPort, 1, pumpEvents));
}

// The cases are named Sleeping and Pumping after the parameter.
INSTANTIATE_TEST_SUITE_P(Modes, OutputDrain, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pumping" : "Sleeping"; });

} // namespace
