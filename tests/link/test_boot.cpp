// Boot protocol against the simulated phone (and, for the exact frames and a babbling line, a
// bare pty), through the real serial layer.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "link/dwl11command.h"
#include "link/dwl1boot.h"
#include "phone_session.h"
#include "support/pty.h"

using namespace linktest;
using phonesim::FaultAction;

namespace {

// The time-out cases run with the clock sped up ten times: a 5 s read waits 0.5 s.
constexpr int kFastClock = 10;

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class Boot : public PhoneSession {};

// ---- successful boots -------------------------------------------------------------------

struct ProductCase {
    int32_t productType;
    uint8_t waitStates[4];
    uint8_t codes[4];  // chip-select codes on the wire, CS0..CS3
    uint8_t values[4]; // wait states masked to 3 bits, bit 7 for CS0 and CS3
};

class BootProduct : public PhoneSession, public ::testing::WithParamInterface<ProductCase> {};

TEST_P(BootProduct, LoadsBootstrapWithChipSelectsAndReadsFlashIds) {
    const ProductCase& p = GetParam();
    options.manufacturerId = 0x20;
    options.deviceId = 0xE3; // only 0x01 makes 0xE3 send an extra byte
    StartPhone();
    context.productType = p.productType;
    std::copy(p.waitStates, p.waitStates + 4, context.csWaitStates);

    DownloadResult r = dwl1_0boot(&context);

    EXPECT_EQ(r.resultClass, RESULT_SUCCESS);
    EXPECT_EQ(r.errorCode, 0);
    EXPECT_EQ(context.bootAck, 0xEB);
    EXPECT_EQ(context.manufacturerId, 0x20);
    EXPECT_EQ(context.deviceId, 0xE3);

    phonesim::Session s = LastSession();
    EXPECT_TRUE(s.bootstrapRunning);
    EXPECT_TRUE(s.spmMatch);
    EXPECT_EQ(s.productType, p.productType);
    ASSERT_EQ(s.chipSelects.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.chipSelects[i].code, p.codes[i]) << "CS" << i;
        EXPECT_EQ(s.chipSelects[i].value, p.values[i]) << "CS" << i;
    }
    // Answer, four chip selects, address 0, the block, address 0 again, jump.
    std::vector<std::string> kinds;
    for (const auto& f : s.frames)
        kinds.push_back(f.kind);
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"answer", "chipselect", "chipselect", "chipselect",
                                        "chipselect", "address", "block", "address", "jump"}));
    const uint32_t spmSize = static_cast<uint32_t>(ReadFile(dir() / "dwl87.spm").size());
    EXPECT_EQ(s.bootBytes, spmSize);
    ASSERT_EQ(s.phases.size(), 2u);
    EXPECT_EQ(s.phases[0].baud, 38400u);
    EXPECT_EQ(s.phases[1].name, "bootstrap");
    ExpectNoViolations();
}

INSTANTIATE_TEST_SUITE_P(
    Products, BootProduct,
    ::testing::Values(ProductCase{1, {9, 2, 3, 4}, {0xC6, 0xCE, 0xD7, 0xD7}, {0x81, 2, 3, 0x84}},
                      ProductCase{2, {0, 7, 5, 15}, {0xC6, 0x96, 0xC7, 0xD7}, {0x80, 7, 5, 0x87}}),
    [](const auto& info) { return "Type" + std::to_string(info.param.productType); });

TEST_F(Boot, SkipsOtherBytesBeforeAnnouncementAndBeforeRunning) {
    options.faults = {Fault("boot.announce", FaultAction::Noise, 0, 3),
                      Fault("boot.running", FaultAction::Noise, 0, 3)};
    StartPhone();
    DownloadResult r = dwl1_0boot(&context);
    EXPECT_EQ(r.resultClass, RESULT_SUCCESS) << std::hex << r.errorCode;
    EXPECT_EQ(context.bootAck, 0xEB);
    EXPECT_EQ(context.manufacturerId, options.manufacturerId);
    EXPECT_EQ(context.deviceId, options.deviceId);
}

TEST_F(Boot, ConsumesExtraByteAfterIntelE3) {
    options.manufacturerId = 0x01;
    options.deviceId = 0xE3;
    options.extraIdByte = 0x55;
    StartAndBoot();
    EXPECT_EQ(context.manufacturerId, 0x01);
    EXPECT_EQ(context.deviceId, 0xE3);
    // Had the extra byte been left unread, it would be taken as the switch-off's answer.
    EXPECT_EQ(dwl11_7SwitchOffCommand(kPort), 1);
}

// ---- failures before the phone is spoken to --------------------------------------------

TEST_F(Boot, MissingDeviceIsLibraryErrorWithNegativeCode) {
    BindPortDevice(kPort, (dir() / "no-such-tty").c_str());
    context.bootAck = 0x11;
    DownloadResult r = dwl1_0boot(&context);
    EXPECT_EQ(r.resultClass, RESULT_PC_LIBRARY);
    EXPECT_LT(r.errorCode, 0);
    EXPECT_NE(static_cast<uint32_t>(r.errorCode) & 0x80000000u, 0u);
    EXPECT_EQ(context.bootAck, 0x11); // nothing written before the phone answers
}

struct SpmCase {
    const char* name;
    int spmBytes; // -1: no file
    int32_t productType;
    int32_t code;
};

class BootSpm : public PhoneSession, public ::testing::WithParamInterface<SpmCase> {};

TEST_P(BootSpm, FailsAsLibraryErrorBeforeAnyByteIsSent) {
    const SpmCase& c = GetParam();
    std::filesystem::remove(dir() / "dwl87.spm");
    if (c.spmBytes >= 0) {
        std::ofstream f(dir() / "dwl87.spm", std::ios::binary);
        f << std::string(static_cast<size_t>(c.spmBytes), 'x');
    }
    options.spmPath.clear();
    StartPhone();
    context.productType = c.productType;
    context.bootAck = 0x11;

    DownloadResult r = dwl1_0boot(&context);

    EXPECT_EQ(r.resultClass, RESULT_PC_LIBRARY);
    EXPECT_EQ(r.errorCode, c.code);
    EXPECT_EQ(context.bootAck, 0x11);
    // Not even the boot answer went out: a marker byte sent now is the first the phone gets.
    ComWrtByte(kPort, BOOT_ANSWER);
    ASSERT_TRUE(WaitForSession([](const phonesim::Session& s) { return !s.frames.empty(); }));
    EXPECT_EQ(sim->report().bytesReceived, 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BootSpm,
                         ::testing::Values(SpmCase{"Missing", -1, 2, 3},
                                           SpmCase{"TooLong", 8192, 2, 4},
                                           SpmCase{"ProductTypeZero", 100, 0, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failures of the exchange -----------------------------------------------------------

struct ExchangeCase {
    const char* name;
    std::vector<phonesim::Fault> faults;
    uint8_t manufacturerId;
    int32_t code;
    bool fastClock; // the case waits for a time-out
};

class BootExchange : public PhoneSession, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(BootExchange, FailsWithBootClassAndCode) {
    const ExchangeCase& c = GetParam();
    options.faults = c.faults;
    options.manufacturerId = c.manufacturerId;
    if (c.fastClock) PlatformSetTimeScaleForTests(kFastClock);
    StartPhone();
    context.deviceId = 0x33;

    DownloadResult r = dwl1_0boot(&context);

    EXPECT_EQ(r.resultClass, RESULT_BOOT);
    EXPECT_EQ(r.errorCode, c.code) << std::hex << "0x" << r.errorCode;
    if (c.code == 15) {
        EXPECT_EQ(context.deviceId, 0x33); // no device identifier read
    }
    if (c.code == 4) {
        EXPECT_EQ(context.bootAck, 0x9D);
        // The boot answer goes out even to a silent phone.
        EXPECT_TRUE(WaitForSession([](const phonesim::Session& s) {
            return !s.frames.empty() && s.frames[0].kind == "answer";
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootExchange,
    ::testing::Values(
        ExchangeCase{"SilentPhone", {Fault("boot.announce", FaultAction::Silence)}, 0x89, 4, true},
        ExchangeCase{
            "NoRunningByte", {Fault("boot.running", FaultAction::Silence)}, 0x89, 0xA019D, true},
        // 55 instead of 44, then A0, two spare bytes, C2 and the two ids are skipped: the
        // seventh read after the first times out.
        ExchangeCase{"RunningByteWrong", {Replace("boot.running", 0x55)}, 0x89, 0xA079D, true},
        ExchangeCase{"StackNotSet", {Replace("boot.stack", 0x55)}, 0x89, 11, false},
        ExchangeCase{"NoFlashIdMarker", {Replace("boot.flashid", 0x55)}, 0x89, 12, false},
        ExchangeCase{"ManufacturerTimeout",
                     {Fault("boot.manufacturer", FaultAction::Silence)},
                     0x89,
                     13,
                     true},
        ExchangeCase{"ManufacturerC2", {}, 0xC2, 15, false},
        ExchangeCase{"ManufacturerUnknown", {}, 0x42, 15, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- lines that never stop talking ------------------------------------------------------

TEST_F(Boot, AnnouncementNeverEbEndsAtDeadlineWithCoherenceError) {
    PlatformSetTimeScaleForTests(kFastClock);
    options.announceIntervalMs = 2;
    options.faults = {Replace("boot.announce", 0x55, 0)}; // every announcement
    StartPhone();
    DownloadResult r{};
    const double seconds = RealSeconds([&] { r = dwl1_0boot(&context); });
    EXPECT_EQ(r.resultClass, RESULT_BOOT);
    EXPECT_EQ(r.errorCode, 8);
    EXPECT_EQ(context.bootAck, 0x55);
    const double deadline = double(BOOT_BABBLE_DEADLINE_SECONDS) / kFastClock;
    EXPECT_GE(seconds, deadline * 0.9);
    EXPECT_LT(seconds, deadline + 2.0);
}

// After the operator was asked to switch the phone off and on, the boot waits up to a minute for
// the announcement; the port's 5 s apply again from the bootstrap on.
TEST_F(Boot, LongWaitTakesAnAnnouncementThatComesAfterFiveSeconds) {
    constexpr int kScale = 20; // 5 s: 0.25 s of real time, 60 s: 3 s
    PlatformSetTimeScaleForTests(kScale);
    dwltest::PtyPair pty;
    ASSERT_TRUE(pty.Open());
    BindPortDevice(kPort, pty.slavePath().c_str());
    for (const bool longWait : {false, true}) {
        context.bootAck = 0;
        // 10 s of the test clock after the open.
        std::thread phone([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10000 / kScale));
            pty.Write(std::vector<uint8_t>{0xEB});
        });
        DownloadResult r{};
        const double seconds = RealSeconds(
            [&] { r = longWait ? dwl1_BootWaiting(&context, 60) : dwl1_0boot(&context); });
        phone.join();
        EXPECT_EQ(r.resultClass, RESULT_BOOT);
        if (longWait) {
            EXPECT_EQ(context.bootAck, 0xEB);
            // The announcement came; the bootstrap never answers (nobody plays it here).
            EXPECT_EQ(r.errorCode, BOOT_ERR_NO_RUNNING_BASE + 0x100 + 0x9D);
            EXPECT_LT(seconds, 0.5 + 2 * 5.0 / kScale + 1.0) << "the 5 s time-out is back";
        } else {
            EXPECT_EQ(r.errorCode, BOOT_ERR_NO_ANNOUNCE);
        }
        pty.Drain();
    }
}

// A phone that announces itself, then sends 0x55 without end.
class Babbler {
  public:
    explicit Babbler(int master) : master_(master), thread_([this] { Run(); }) {}
    ~Babbler() {
        stop_ = true;
        thread_.join();
    }

  private:
    void Run() {
        bool answered = false;
        std::vector<uint8_t> noise(256, 0x55);
        while (!stop_) {
            uint8_t in[512];
            ssize_t n = read(master_, in, sizeof in);
            for (ssize_t i = 0; i < n && !answered; ++i)
                answered = in[i] == BOOT_ANSWER;
            if (!answered) {
                uint8_t eb = BOOT_ANNOUNCE;
                [[maybe_unused]] ssize_t w = write(master_, &eb, 1);
                usleep(5000);
                continue;
            }
            pollfd pfd{master_, POLLOUT, 0};
            if (poll(&pfd, 1, 10) > 0) {
                [[maybe_unused]] ssize_t w = write(master_, noise.data(), noise.size());
            }
        }
    }

    int master_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(Boot, BabbleBeforeRunningByteEndsAtDeadline) {
    PlatformSetTimeScaleForTests(kFastClock);
    dwltest::PtyPair pty;
    ASSERT_TRUE(pty.Open((dir() / "ttyBABBLE").string()));
    BindPortDevice(kPort, pty.devicePath().c_str());
    DownloadResult r{};
    double seconds = 0;
    {
        Babbler phone(pty.master());
        seconds = RealSeconds([&] { r = dwl1_0boot(&context); });
    }
    EXPECT_EQ(r.resultClass, RESULT_BOOT);
    EXPECT_EQ(r.errorCode & ~0xFFFF, 0xA0000) << std::hex << r.errorCode;
    EXPECT_EQ(r.errorCode & 0xFF, 0x55); // the last byte read, not a time-out
    const double deadline = double(BOOT_BABBLE_DEADLINE_SECONDS) / kFastClock;
    EXPECT_GE(seconds, deadline * 0.9);
    EXPECT_LT(seconds, deadline + 2.0);
}

// ---- frames on the wire -----------------------------------------------------------------

class BootFrames : public PhoneSession {
  protected:
    void SetUp() override {
        PhoneSession::SetUp();
        ASSERT_TRUE(pty.Open((dir() / "ttyWIRE").string()));
        BindPortDevice(kPort, pty.devicePath().c_str());
        ASSERT_EQ(dwl12_0UartInit(kPort, 38400, PARITY_EVEN, 5), 1);
    }
    std::vector<uint8_t> Wire(size_t count) { return pty.Read(count, 300); }

    dwltest::PtyPair pty;
};

TEST_F(BootFrames, BlockHeaderCarriesLengthMinusOne) {
    std::vector<uint8_t> block(8191);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 7);

    dwl1_51DownloadBlock(kPort, block.data(), 8191);
    std::vector<uint8_t> got = Wire(8193);
    ASSERT_EQ(got.size(), 8193u);
    EXPECT_EQ(got[0], 0x5F);
    EXPECT_EQ(got[1], 0xFE);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), got.begin() + 2));

    dwl1_51DownloadBlock(kPort, block.data() + 1, 1);
    EXPECT_EQ(Wire(3), (std::vector<uint8_t>{0x40, 0x00, 0x07}));

    // Lengths the ROM cannot take send nothing at all.
    dwl1_51DownloadBlock(kPort, block.data(), 0);
    std::vector<uint8_t> big(8192);
    dwl1_51DownloadBlock(kPort, big.data(), 8192);
    EXPECT_TRUE(Wire(1).empty());
}

TEST_F(BootFrames, AddressAndJumpFrames) {
    dwl1_50SetStartAddr(kPort, 0x12345678);
    dwl1_52JumpToStartAddress(kPort);
    EXPECT_EQ(Wire(8), (std::vector<uint8_t>{0x00, 0x03, 0x12, 0x34, 0x56, 0x78, 0x60, 0x00}));
}

TEST_F(BootFrames, ConfigurationWithEmptyBlockAndUnknownProduct) {
    const uint8_t waits[4] = {0, 0, 0, 0};
    EXPECT_EQ(dwl1_1ConfigurationBootstrap(kPort, 3, nullptr, 0, waits), 9);
    EXPECT_TRUE(Wire(1).empty());

    // An empty bootstrap: chip selects, the two addresses and the jump, no block.
    EXPECT_EQ(dwl1_1ConfigurationBootstrap(kPort, 2, nullptr, 0, waits), 1);
    EXPECT_EQ(Wire(23), (std::vector<uint8_t>{0xC6, 0x80, 0x96, 0x00, 0xC7, 0x00, 0xD7, 0x80,
                                              0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
                                              0x00, 0x00, 0x00, 0x00, 0x60, 0x00}));
}

TEST(BootCoherence, OnlyEbWithKnownProductPasses) {
    struct Case {
        uint8_t ack;
        int32_t productType;
        int expected;
    };
    for (const Case& c : {Case{0xEB, 1, 1}, Case{0xEB, 2, 1}, Case{0xEB, 0, 7}, Case{0xEB, 3, 7},
                          Case{0x9D, 2, 8}, Case{0x55, 1, 8}}) {
        EXPECT_EQ(dwl1_2BootCoherence(c.ack, c.productType), c.expected)
            << std::hex << int(c.ack) << " type " << c.productType;
    }
}

} // namespace
