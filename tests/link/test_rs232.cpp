// The serial layer against a real pseudo-terminal: the test plays the phone on the master.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/dwl12pclib.h"
#include "platform/rs232/line_settings.h"
#include "platform/rs232/memory_port.h"
#include "platform/rs232/port_names.h"
#include "platform/rs232/rs232.h"
#include "platform/timebase.h"
#include "support/pty.h"

namespace fs = std::filesystem;
using dwltest::PtyPair;

namespace {

constexpr int kPort = 7;

int64_t RealMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t CpuMs() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
}

// A fresh temporary directory as the current directory (ports.txt is read from there).
class TempCwd {
  public:
    TempCwd() {
        char tmpl[] = "/tmp/dwl_rs232_XXXXXX";
        dir_ = mkdtemp(tmpl);
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    ~TempCwd() {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    const std::string& dir() const { return dir_; }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }

  private:
    std::string dir_;
    fs::path old_;
};

// A pty whose slave is reachable as COM<kPort> through a symlink, like a device name.
class Rs232Pty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty_.Open(cwd_.dir() + "/ttyPHONE"));
        BindPortDevice(kPort, pty_.devicePath().c_str());
    }
    void TearDown() override {
        CloseCom(kPort);
        BindPortDevice(kPort, nullptr);
        SetRS232Trace(nullptr);
        PlatformSetTimeScaleForTests(1);
    }
    // Opens the port as the boot does: 38400, even parity, given time-out.
    void OpenForBoot(uint32_t timeoutSeconds = 1) {
        ASSERT_EQ(dwl12_0UartInit(kPort, 38400, PARITY_EVEN, timeoutSeconds), 1);
    }
    // Waits (bounded) until the layer sees `count` received bytes.
    bool WaitInQ(int count) {
        for (int i = 0; i < 200; ++i) {
            if (GetInQLen(kPort) >= count) return true;
            usleep(5000);
        }
        return false;
    }

    TempCwd cwd_;
    PtyPair pty_;
};

// --- names -----------------------------------------------------------------------------

TEST(Rs232Names, ComNamesParseStrictly) {
    struct Case {
        const char* name;
        int port;
    } cases[] = {
        {"COM1", 1},   {"COM12", 12}, {"COM255", 255}, {"com3", 3}, {"COM0", 0},  {"COM256", 0},
        {"COM012", 0}, {"COM", 0},    {"COM1x", 0},    {"LPT1", 0}, {"COM-1", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RS232ParseComName(c.name, std::strlen(c.name)), c.port) << c.name;
    }
}

TEST(Rs232Names, PortsTextFormats) {
    const std::string text = "# serial adapters\r\n"
                             "\r\n"
                             "  COM3 = /dev/ttyUSB0\r\n"
                             "COM4=/dev/ttyUSB1   # the second one\n"
                             "COM5 =\n"
                             "COM12\t=\t/dev/ttyACM0\n"
                             "COM3 = /dev/ignored\n"
                             "COM9 = /dev/last-line-without-newline";
    struct Case {
        int port;
        int found;
        const char* path;
    } cases[] = {
        {3, 1, "/dev/ttyUSB0"},
        {4, 1, "/dev/ttyUSB1"},
        {5, 0, ""},
        {12, 1, "/dev/ttyACM0"},
        {9, 1, "/dev/last-line-without-newline"},
        {1, 0, ""},
    };
    for (const Case& c : cases) {
        char path[64] = "";
        EXPECT_EQ(RS232FindPortInText(text.data(), text.size(), c.port, path, sizeof path), c.found)
            << c.port;
        if (c.found == 1) {
            EXPECT_STREQ(path, c.path) << c.port;
        }
    }
    char small[8];
    EXPECT_EQ(RS232FindPortInText(text.data(), text.size(), 3, small, sizeof small), -1);
}

TEST(Rs232Names, ResolveOrderBindingThenPortsTxtThenDefault) {
    TempCwd cwd;
    char path[256];
    ASSERT_TRUE(ResolvePortDevice("COM12", path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyS11");
    ASSERT_TRUE(ResolvePortDevice("COM1", path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyS0");

    cwd.Write("ports.txt", "COM12 = /dev/ttyUSB3\r\n");
    ASSERT_TRUE(ResolvePortDevice("COM12", path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyUSB3");
    ASSERT_TRUE(ResolvePortDevice("COM2", path, sizeof path)); // no entry: default
    EXPECT_STREQ(path, "/dev/ttyS1");

    BindPortDevice(12, "/tmp/bound");
    ASSERT_TRUE(ResolvePortDevice("COM12", path, sizeof path));
    EXPECT_STREQ(path, "/tmp/bound");
    BindPortDevice(12, nullptr);
    ASSERT_TRUE(ResolvePortDevice("COM12", path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyUSB3");

    EXPECT_FALSE(ResolvePortDevice("COM0", path, sizeof path));
    EXPECT_FALSE(ResolvePortDevice("/dev/ttyS0", path, sizeof path));
    char tiny[6];
    EXPECT_FALSE(ResolvePortDevice("COM12", tiny, sizeof tiny));
}

TEST_F(Rs232Pty, Port12OpensTheDeviceNamedCom12) {
    BindPortDevice(12, nullptr);
    cwd_.Write("ports.txt", "COM12 = " + pty_.devicePath() + "\n");
    ASSERT_EQ(dwl12_0UartInit(12, 38400, PARITY_EVEN, 1), 1);
    ASSERT_EQ(ComWrt(12, "12", 2), 2);
    EXPECT_EQ(pty_.Read(2), (std::vector<uint8_t>{'1', '2'}));
    dwl12_1UartStop(12);
}

// --- open, close, failures ----------------------------------------------------------------

TEST_F(Rs232Pty, OpenFailuresLeaveThePortClosed) {
    struct Case {
        std::string path;
        int expected;
    } cases[] = {
        {cwd_.dir() + "/no-such-device", RS232_ERR_OPEN_FAILED},
        {cwd_.dir(), RS232_ERR_OPEN_FAILED},                 // a directory
        {cwd_.dir() + "/plain-file", RS232_ERR_OPEN_FAILED}, // not a tty
    };
    cwd_.Write("plain-file", "x");
    for (const Case& c : cases) {
        BindPortDevice(kPort, c.path.c_str());
        int r = dwl12_0UartInit(kPort, 38400, PARITY_EVEN, 5);
        EXPECT_LT(r, 0) << c.path;
        EXPECT_EQ(r, static_cast<int>(static_cast<uint32_t>(c.expected) | 0x80000000u)) << c.path;
        // Nothing followed the failed open: the port is not open for any operation.
        EXPECT_EQ(GetInQLen(kPort), RS232_ERR_NOT_OPEN);
        EXPECT_EQ(ComSetEscape(kPort, ESCAPE_CLRDTR), RS232_ERR_NOT_OPEN);
        EXPECT_EQ(SetComTime(kPort, 5), RS232_ERR_NOT_OPEN);
    }
    EXPECT_EQ(OpenComConfig(0, "COM1", 38400, 0, 8, 1, 512, 512), RS232_ERR_BAD_PORT);
    EXPECT_EQ(OpenComConfig(256, "COM1", 38400, 0, 8, 1, 512, 512), RS232_ERR_BAD_PORT);
    EXPECT_EQ(OpenComConfig(kPort, "COM7", 38400, 5, 8, 1, 512, 512), RS232_ERR_BAD_SETTINGS);
    EXPECT_EQ(OpenComConfig(kPort, "COM7", 0, 0, 8, 1, 512, 512), RS232_ERR_BAD_SETTINGS);
    EXPECT_EQ(OpenComConfig(kPort, "nonsense", 38400, 0, 8, 1, 512, 512), RS232_ERR_OPEN_FAILED);
    EXPECT_EQ(CloseCom(kPort), RS232_ERR_NOT_OPEN);
    EXPECT_EQ(ComRdByte(kPort), RS232_ERR_NOT_OPEN);
}

TEST_F(Rs232Pty, SecondOpenOfTheSameDeviceIsBusy) {
    OpenForBoot();
    BindPortDevice(kPort + 1, pty_.devicePath().c_str());
    EXPECT_EQ(OpenComConfig(kPort + 1, "COM8", 38400, 0, 8, 1, 512, 512), RS232_ERR_BUSY);
    BindPortDevice(kPort + 1, nullptr);
    // Once closed, the device is free again.
    dwl12_1UartStop(kPort);
    EXPECT_EQ(OpenComConfig(kPort, "COM7", 38400, 0, 8, 1, 512, 512), 0);
}

TEST_F(Rs232Pty, OpenOnAPtySucceedsThoughDtrCannotBeDriven) {
    // Even parity cannot be set on a pty and the DTR ioctls fail there: neither may fail the
    // open, and DTR requests report success.
    OpenForBoot(5);
    EXPECT_EQ(pty_.SlaveRate(), 38400u);
    EXPECT_EQ(ComSetEscape(kPort, ESCAPE_SETDTR), 0);
    EXPECT_EQ(ComSetEscape(kPort, ESCAPE_CLRDTR), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_EQ(GetOutQLen(kPort), 0);
    bool pending = true;
    EXPECT_GE(RS232ActiveDescriptor(&pending), 0);
    EXPECT_FALSE(pending);
    dwl12_1UartStop(kPort);
    EXPECT_EQ(RS232ActiveDescriptor(&pending), -1);
    EXPECT_EQ(GetInQLen(kPort), RS232_ERR_NOT_OPEN);
    // The slave was really closed: the master reads EIO.
    char b;
    EXPECT_EQ(read(pty_.master(), &b, 1), -1);
    EXPECT_EQ(errno, EIO);
}

TEST_F(Rs232Pty, OpenFlushesWhatWaitedOnTheLine) {
    OpenForBoot();
    ASSERT_TRUE(pty_.Write(std::vector<uint8_t>{1, 2, 3}));
    ASSERT_TRUE(WaitInQ(3));
    // Re-open as after a speed change: both queues start empty.
    ASSERT_EQ(dwl12_0UartInit(kPort, 115200, PARITY_NONE, 1), 1);
    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_EQ(GetOutQLen(kPort), 0);
}

// --- rates and re-open ---------------------------------------------------------------------

TEST_F(Rs232Pty, EveryTableRateIsSetWithoutClosingThePort) {
    OpenForBoot();
    // The far end notices opens and closes of the slave through inotify, as the simulator does.
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, pty_.slavePath().c_str(), IN_OPEN | IN_CLOSE), 0);
    int fd = RS232ActiveDescriptor(nullptr);

    for (int index = SPEED_INDEX_COUNT - 1; index >= 0; --index) {
        uint32_t rate = a_PCSpeedValue[index];
        ASSERT_EQ(dwl12_0UartInit(kPort, rate, PARITY_NONE, 1), 1) << rate;
        EXPECT_EQ(pty_.SlaveRate(), rate);
        EXPECT_EQ(RS232ActiveDescriptor(nullptr), fd) << rate;
        // Still usable both ways at the new rate.
        uint8_t out = static_cast<uint8_t>(index);
        ASSERT_EQ(ComWrtByte(kPort, out), 1);
        EXPECT_EQ(pty_.Read(1), std::vector<uint8_t>{out});
        ASSERT_TRUE(pty_.Write(std::vector<uint8_t>{static_cast<uint8_t>(0xA0 + index)}));
        EXPECT_EQ(ComRdByte(kPort), 0xA0 + index);
    }
    char events[4096];
    EXPECT_EQ(read(watch, events, sizeof events), -1) << "the slave was closed or re-opened";
    close(watch);

    // A fresh open straight at a rate that needs termios2, with parity asked for.
    dwl12_1UartStop(kPort);
    ASSERT_EQ(dwl12_0UartInit(kPort, 302325, PARITY_EVEN, 1), 1);
    EXPECT_EQ(pty_.SlaveRate(), 302325u);
    // And back to a standard rate: the custom one must not linger.
    ASSERT_EQ(dwl12_0UartInit(kPort, 115200, PARITY_NONE, 1), 1);
    EXPECT_EQ(pty_.SlaveRate(), 115200u);
}

// The adapter check asks the driver and puts the line back: what it read is the rate the driver
// set, and the line keeps its rate and stays usable at it.
TEST_F(Rs232Pty, RateCheckReadsBackTheDriverRateAndRestoresTheLine) {
    OpenForBoot();
    for (int index = 0; index < SPEED_INDEX_COUNT; ++index) {
        long actual = 0;
        ASSERT_EQ(RS232ProbeRate(kPort, a_PCSpeedValue[index], &actual), 0);
        EXPECT_EQ(actual, static_cast<long>(a_PCSpeedValue[index]));
        EXPECT_EQ(pty_.SlaveRate(), 38400u) << "after checking " << a_PCSpeedValue[index];
        uint32_t set = 0;
        EXPECT_EQ(dwl12_CheckAdapterRate(kPort, a_PCSpeedValue[index], &set), 1);
        EXPECT_EQ(set, a_PCSpeedValue[index]);
    }
    ASSERT_EQ(ComWrtByte(kPort, 0x5A), 1);
    EXPECT_EQ(pty_.Read(1), std::vector<uint8_t>{0x5A});

    long actual = 0;
    EXPECT_EQ(RS232ProbeRate(kPort, 0, &actual), RS232_ERR_BAD_SETTINGS);
    CloseCom(kPort);
    EXPECT_EQ(RS232ProbeRate(kPort, 115200, &actual), RS232_ERR_NOT_OPEN);
    EXPECT_EQ(dwl12_CheckAdapterRate(kPort, 115200, nullptr), RS232_ERR_RATE_REFUSED);
}

// A driver that refuses any parity, as a pty's does: the fallback without parity is for
// pseudo-terminals only; a real device that refuses the boot's even parity is an open error.
TEST(Rs232LineSettings, ParityFallbackOnlyOnPseudoTerminals) {
    static std::vector<tcflag_t> asked;
    auto refuseParity = [](int, const termios* t) -> int {
        asked.push_back(t->c_cflag);
        return (t->c_cflag & PARENB) != 0 ? -1 : 0;
    };
    termios even{};
    ASSERT_TRUE(RS232BuildLineSettings(&even, PARITY_EVEN, 8, 1));
    termios none{};
    ASSERT_TRUE(RS232BuildLineSettings(&none, PARITY_NONE, 8, 1));

    asked.clear();
    EXPECT_EQ(RS232ApplyLineSettings(3, even, /*pseudoTerminal=*/false, refuseParity), -1);
    EXPECT_EQ(asked.size(), 1u); // no second try without parity

    asked.clear();
    EXPECT_EQ(RS232ApplyLineSettings(3, even, /*pseudoTerminal=*/true, refuseParity), 0);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1] & (PARENB | PARODD | CMSPAR), 0u);
    EXPECT_EQ(asked[1] & CSIZE, static_cast<tcflag_t>(CS8)); // the rest of the line kept

    // A refusal that parity cannot explain is a refusal on a pty too.
    asked.clear();
    auto refuseAll = [](int, const termios*) -> int { return -1; };
    EXPECT_EQ(RS232ApplyLineSettings(3, none, /*pseudoTerminal=*/true, refuseAll), -1);
    EXPECT_EQ(RS232ApplyLineSettings(3, none, /*pseudoTerminal=*/false, refuseParity), 0);
}

TEST(Rs232LineSettings, FlagsPerParity) {
    struct Case {
        int parity;
        tcflag_t set;
        tcflag_t clear;
    } cases[] = {
        {PARITY_NONE, 0, PARENB | PARODD | CMSPAR}, {PARITY_ODD, PARENB | PARODD, CMSPAR},
        {PARITY_EVEN, PARENB, PARODD | CMSPAR},     {PARITY_MARK, PARENB | CMSPAR | PARODD, 0},
        {PARITY_SPACE, PARENB | CMSPAR, PARODD},
    };
    for (const Case& c : cases) {
        termios t{};
        // Start from a cooked, flow-controlled line so every flag has to be turned.
        t.c_iflag = ICRNL | IXON | IXOFF | IXANY | INPCK | ISTRIP;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        t.c_cflag = CRTSCTS | CSTOPB | CS7 | PARENB | PARODD | CMSPAR;
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 5;
        ASSERT_TRUE(RS232BuildLineSettings(&t, c.parity, 8, 1)) << c.parity;
        EXPECT_EQ(t.c_cflag & c.set, c.set) << c.parity;
        EXPECT_EQ(t.c_cflag & c.clear, 0u) << c.parity;
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(t.c_cflag & (CRTSCTS | CSTOPB), 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | ISTRIP | INPCK), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 1);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
    termios t{};
    EXPECT_FALSE(RS232BuildLineSettings(&t, 5, 8, 1));
    EXPECT_FALSE(RS232BuildLineSettings(&t, -1, 8, 1));
    EXPECT_FALSE(RS232BuildLineSettings(&t, 0, 9, 1));
    EXPECT_FALSE(RS232BuildLineSettings(&t, 0, 8, 3));
    ASSERT_TRUE(RS232BuildLineSettings(&t, 0, 7, 2));
    EXPECT_EQ(t.c_cflag & (CSIZE | CSTOPB), static_cast<tcflag_t>(CS7 | CSTOPB));

    EXPECT_EQ(RS232StandardSpeed(38400), static_cast<speed_t>(B38400));
    EXPECT_EQ(RS232StandardSpeed(115200), static_cast<speed_t>(B115200));
    for (int i = 2; i < SPEED_INDEX_COUNT; ++i) {
        EXPECT_EQ(RS232StandardSpeed(a_PCSpeedValue[i]), static_cast<speed_t>(B0));
    }
}

// --- data ----------------------------------------------------------------------------------

TEST_F(Rs232Pty, EveryByteValuePassesUnchangedBothWays) {
    OpenForBoot();
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);

    ASSERT_EQ(ComWrt(kPort, all.data(), 256), 256);
    EXPECT_EQ(pty_.Read(256), all);

    ASSERT_TRUE(pty_.Write(all));
    std::vector<uint8_t> got(256);
    ASSERT_EQ(ComRd(kPort, got.data(), 256), 256);
    EXPECT_EQ(got, all);
}

TEST_F(Rs232Pty, ReadTimesOutWithMinus99AfterTheTimeOut) {
    OpenForBoot(1);
    int64_t start = RealMs();
    int r = ComRdByte(kPort);
    int64_t elapsed = RealMs() - start;
    EXPECT_EQ(r, RS232_TIMEOUT);
    EXPECT_EQ(r & 0xFF, 0x9D);
    EXPECT_GE(elapsed, 990);
    EXPECT_LT(elapsed, 1500);

    // A byte arriving during the wait ends it at once.
    std::thread phone([&] {
        usleep(100000);
        pty_.Write(std::vector<uint8_t>{0x44});
    });
    start = RealMs();
    EXPECT_EQ(ComRdByte(kPort), 0x44);
    EXPECT_LT(RealMs() - start, 600);
    phone.join();
}

TEST_F(Rs232Pty, TimeOutsFollowTheTestTimeScale) {
    OpenForBoot(5);
    PlatformSetTimeScaleForTests(100); // 5 s become 50 ms
    int64_t start = RealMs();
    EXPECT_EQ(ComRdByte(kPort), RS232_TIMEOUT);
    int64_t elapsed = RealMs() - start;
    EXPECT_GE(elapsed, 40);
    EXPECT_LT(elapsed, 400);
}

TEST_F(Rs232Pty, ComRdReturnsWhatCameBeforeTheTimeOut) {
    OpenForBoot(1);
    ASSERT_TRUE(pty_.Write(std::vector<uint8_t>{7, 8, 9}));
    uint8_t buffer[5] = {0, 0, 0, 0, 0};
    int64_t start = RealMs();
    EXPECT_EQ(ComRd(kPort, buffer, 5), 3);
    EXPECT_GE(RealMs() - start, 990);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{7, 8, 9}));

    // Bytes in several pieces are gathered until the count is complete.
    std::thread phone([&] {
        pty_.Write(std::vector<uint8_t>{1, 2});
        usleep(50000);
        pty_.Write(std::vector<uint8_t>{3, 4, 5, 6});
    });
    start = RealMs();
    EXPECT_EQ(ComRd(kPort, buffer, 5), 5);
    EXPECT_LT(RealMs() - start, 600);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    phone.join();
    EXPECT_EQ(ComRdByte(kPort), 6);
}

TEST_F(Rs232Pty, InputQueueLengthCountsAndFlushes) {
    OpenForBoot();
    ASSERT_TRUE(pty_.Write(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_TRUE(WaitInQ(10));
    EXPECT_EQ(GetInQLen(kPort), 10);
    EXPECT_EQ(ComRdByte(kPort), 1);
    EXPECT_EQ(GetInQLen(kPort), 9); // the rest sits in the layer's buffer now
    EXPECT_EQ(FlushInQ(kPort), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    PlatformSetTimeScaleForTests(10);
    EXPECT_EQ(ComRdByte(kPort), RS232_TIMEOUT);
}

TEST_F(Rs232Pty, LargeWriteIsQueuedAndHandedOnAsTheLineDrains) {
    OpenForBoot(5);
    constexpr size_t kSize = 200 * 1024;
    std::vector<uint8_t> data(kSize);
    for (size_t i = 0; i < kSize; ++i)
        data[i] = static_cast<uint8_t>(i * 7 + i / 251);

    // The phone reads slowly, in small pieces.
    std::vector<uint8_t> received;
    std::atomic<bool> done{false};
    std::thread phone([&] {
        while (received.size() < kSize) {
            std::vector<uint8_t> piece =
                pty_.Read(std::min<size_t>(2048, kSize - received.size()), 3000);
            if (piece.empty()) break;
            received.insert(received.end(), piece.begin(), piece.end());
            usleep(1000);
        }
        done = true;
    });
    ASSERT_EQ(ComWrt(kPort, data.data(), static_cast<int>(kSize)), static_cast<int>(kSize));
    // The last bytes are still in the layer's queue.
    EXPECT_GT(GetOutQLen(kPort), 0);
    int64_t start = RealMs();
    while (GetOutQLen(kPort) > 0 && RealMs() - start < 5000)
        usleep(2000);
    EXPECT_EQ(GetOutQLen(kPort), 0);
    phone.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(received, data);
}

TEST_F(Rs232Pty, FullQueueWaitsOnlyUntilTheTimeOut) {
    OpenForBoot(2);
    PlatformSetTimeScaleForTests(10); // 2 s become 200 ms
    std::vector<uint8_t> data(300 * 1024, 0x55);
    int64_t start = RealMs();
    int accepted = ComWrt(kPort, data.data(), static_cast<int>(data.size()));
    int64_t elapsed = RealMs() - start;
    // Nobody reads: what the pty holds plus a full queue, then the write gives up.
    EXPECT_GE(accepted, 65536);
    EXPECT_LT(accepted, static_cast<int>(data.size()));
    EXPECT_GE(elapsed, 150);
    EXPECT_LT(elapsed, 1500);
    EXPECT_EQ(GetOutQLen(kPort), 65536);
    EXPECT_EQ(FlushOutQ(kPort), 0);
    EXPECT_EQ(GetOutQLen(kPort), 0);

    // Closing does not wait for a queue nobody drains.
    ComWrt(kPort, data.data(), static_cast<int>(data.size()));
    ASSERT_GT(GetOutQLen(kPort), 0);
    start = RealMs();
    EXPECT_EQ(CloseCom(kPort), 0);
    EXPECT_LT(RealMs() - start, 100);
}

TEST_F(Rs232Pty, TraceReportsBytesOnTheWireWithTheirNames) {
    static std::string log;
    log.clear();
    SetRS232Trace([](int port, char direction, const uint8_t* bytes, size_t count, const char* name,
                     const char* phase) {
        log += std::to_string(port) + direction + "(" + name + "|" + phase + ")";
        for (size_t i = 0; i < count; ++i)
            log += std::to_string(bytes[i]) + ",";
        log += ";";
    });
    OpenForBoot();
    RS232TracePhase(kPort, "ROM 38400");
    RS232TraceName(kPort, "frame");
    ASSERT_EQ(ComWrt(kPort, "\x01\x02", 2), 2);
    RS232TraceName(kPort, "answer");
    ASSERT_TRUE(pty_.Write(std::vector<uint8_t>{0xEB}));
    EXPECT_EQ(ComRdByte(kPort), 0xEB);
    EXPECT_EQ(log, "7W(frame|ROM 38400)1,2,;7R(answer|ROM 38400)235,;");
    SetRS232Trace(nullptr);
    ASSERT_EQ(ComWrtByte(kPort, 3), 1);
    EXPECT_EQ(log, "7W(frame|ROM 38400)1,2,;7R(answer|ROM 38400)235,;");
}

// Bytes that wait in the layer's queue leave under the name they were queued with, not
// the one in force when the line takes them.
TEST_F(Rs232Pty, QueuedBytesKeepTheNameTheyWereWrittenUnder) {
    static std::vector<std::pair<std::string, size_t>> runs;
    runs.clear();
    SetRS232Trace(
        [](int, char direction, const uint8_t*, size_t count, const char* name, const char*) {
            if (direction != 'W') return;
            if (!runs.empty() && runs.back().first == name)
                runs.back().second += count;
            else
                runs.emplace_back(name, count);
        });
    OpenForBoot();
    const std::vector<uint8_t> block(60000, 0x55); // more than a pty takes at once
    RS232TraceName(kPort, "block");
    ASSERT_EQ(ComWrt(kPort, block.data(), static_cast<int>(block.size())),
              static_cast<int>(block.size()));
    ASSERT_GT(GetOutQLen(kPort), 0); // part of it is still queued
    RS232TraceName(kPort, "tail");
    ASSERT_EQ(ComWrt(kPort, "\x01\x02\x03", 3), 3);
    RS232TraceName(kPort, "later");
    size_t got = 0;
    for (int i = 0; i < 400 && got < block.size() + 3; ++i) {
        got += pty_.Read(block.size() + 3 - got, 50).size();
        GetOutQLen(kPort); // hands on queued output
    }
    SetRS232Trace(nullptr);
    ASSERT_EQ(got, block.size() + 3);
    using Run = std::pair<std::string, size_t>;
    EXPECT_EQ(runs, (std::vector<Run>{{"block", block.size()}, {"tail", 3}}));
}

// --- hang-up -------------------------------------------------------------------------------

TEST_F(Rs232Pty, HangUpTurnsThePortIntoASilentLine) {
    OpenForBoot(1);
    ASSERT_TRUE(pty_.Write(std::vector<uint8_t>{0x11}));
    EXPECT_EQ(ComRdByte(kPort), 0x11);

    std::thread unplug([&] {
        usleep(100000);
        pty_.CloseMaster();
    });
    int64_t cpuStart = CpuMs();
    int64_t start = RealMs();
    int r = ComRdByte(kPort); // the line dies during this read
    int64_t elapsed = RealMs() - start;
    unplug.join();
    EXPECT_EQ(r, RS232_TIMEOUT);
    EXPECT_GE(elapsed, 990);
    EXPECT_LT(elapsed, 1500);
    EXPECT_LT(CpuMs() - cpuStart, 100) << "the dead line was polled in a loop";

    // Later reads sleep out their time-out too (scaled: 1 s becomes 100 ms).
    PlatformSetTimeScaleForTests(10);
    start = RealMs();
    EXPECT_EQ(ComRdByte(kPort), RS232_TIMEOUT);
    uint8_t buffer[4];
    EXPECT_EQ(ComRd(kPort, buffer, 4), 0);
    EXPECT_GE(RealMs() - start, 180);
    PlatformSetTimeScaleForTests(1);

    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_EQ(ComWrt(kPort, "abc", 3), 3); // dropped
    EXPECT_EQ(GetOutQLen(kPort), 0);
    EXPECT_EQ(RS232ActiveDescriptor(nullptr), -1);
    EXPECT_EQ(ComSetEscape(kPort, ESCAPE_CLRDTR), 0);

    // The port closes and opens again normally (on a new line).
    EXPECT_EQ(CloseCom(kPort), 0);
    PtyPair other;
    ASSERT_TRUE(other.Open());
    BindPortDevice(kPort, other.devicePath().c_str());
    OpenForBoot(1);
    ASSERT_EQ(ComWrtByte(kPort, 0x5A), 1);
    EXPECT_EQ(other.Read(1), std::vector<uint8_t>{0x5A});
}

TEST_F(Rs232Pty, HangUpSeenByQueueLengthsAndTheEventWait) {
    OpenForBoot(1);
    std::vector<uint8_t> data(150 * 1024, 0x33);
    PlatformSetTimeScaleForTests(10);
    ComWrt(kPort, data.data(), static_cast<int>(data.size())); // leaves a full queue
    PlatformSetTimeScaleForTests(1);
    ASSERT_GT(GetOutQLen(kPort), 0);
    bool pending = false;
    ASSERT_GE(RS232ActiveDescriptor(&pending), 0);
    EXPECT_TRUE(pending);
    pty_.CloseMaster();
    EXPECT_EQ(RS232ActiveDescriptor(&pending), -1);
    EXPECT_FALSE(pending);
    EXPECT_EQ(GetOutQLen(kPort), 0);
    EXPECT_EQ(GetInQLen(kPort), 0);
    int64_t start = RealMs();
    EXPECT_EQ(CloseCom(kPort), 0); // nothing left to wait for
    EXPECT_LT(RealMs() - start, 300);
}

// --- waits ---------------------------------------------------------------------------------

// The idle handler gets its turns while a read waits for its time-out and while a write waits
// for room, and a handler that waits on the line itself is not called again inside.
TEST_F(Rs232Pty, IdleHandlerRunsDuringWaitsAndNeverInsideItself) {
    static int calls, depth, deepest;
    static int64_t last, longestGap;
    calls = depth = deepest = 0;
    longestGap = 0;
    SetRS232IdleHandler([] {
        const int64_t now = RealMs();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++calls;
        deepest = std::max(deepest, ++depth);
        RS232Idle();
        --depth;
    });
    OpenForBoot(1);
    last = RealMs();
    EXPECT_EQ(ComRdByte(kPort), RS232_TIMEOUT);
    const int duringRead = calls;
    std::vector<uint8_t> data(300 * 1024, 0x55); // nobody reads: the queue fills, then waits
    last = RealMs();
    EXPECT_LT(ComWrt(kPort, data.data(), static_cast<int>(data.size())),
              static_cast<int>(data.size()));
    SetRS232IdleHandler(nullptr);

    // 20 turns a second are due; a busy machine may delay some.
    EXPECT_GE(duringRead, 5);
    EXPECT_GE(calls - duringRead, 5);
    EXPECT_LT(longestGap, 300);
    EXPECT_EQ(deepest, 1);
}

// --- backends --------------------------------------------------------------------------------

// The in-memory port is a second backend behind the same operations, chosen when the port is
// opened: a binding made while the device is open takes over at the next open, and after
// unbinding the port is the device again.
TEST_F(Rs232Pty, MemoryBindingTakesThePortAtItsNextOpen) {
    const uint8_t answer[] = {0x10, 0x20, 0x30};
    std::vector<uint8_t> sent;
    OpenForBoot(5);
    ASSERT_TRUE(RS232BindMemoryPort(kPort, answer, sizeof answer, &sent));
    ASSERT_EQ(ComWrtByte(kPort, 0x01), 1);
    EXPECT_EQ(pty_.Read(1), std::vector<uint8_t>{0x01});
    EXPECT_TRUE(sent.empty());

    // dwl12_0UartInit also drives DTR, flushes and sets the time-out.
    ASSERT_EQ(dwl12_0UartInit(kPort, 38400, PARITY_EVEN, 5), 1);
    RS232MemoryPortState state = RS232MemoryPortInfo(kPort);
    EXPECT_TRUE(state.open);
    EXPECT_EQ(state.opens, 1);
    EXPECT_EQ(state.baudRate, 38400);
    EXPECT_EQ(state.parity, PARITY_EVEN);
    EXPECT_EQ(state.timeoutSeconds, 5.0);
    EXPECT_EQ(ComSetEscape(kPort, ESCAPE_SETDTR), 0);
    EXPECT_TRUE(RS232MemoryPortInfo(kPort).dtr);
    EXPECT_EQ(ComWrt(kPort, "ab", 2), 2);
    EXPECT_EQ(sent, (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(GetInQLen(kPort), 3); // the flush discarded nothing: bytes arrive as they are read
    EXPECT_EQ(ComRdByte(kPort), 0x10);
    uint8_t rest[4] = {};
    EXPECT_EQ(ComRd(kPort, rest, 4), 2);
    EXPECT_EQ(rest[1], 0x30);
    int64_t start = RealMs();
    EXPECT_EQ(ComRdByte(kPort), RS232_TIMEOUT); // exhausted: at once, not after 5 s
    EXPECT_LT(RealMs() - start, 1000);
    EXPECT_EQ(RS232ActiveDescriptor(nullptr), -1);
    EXPECT_TRUE(pty_.Drain().empty()) << "bytes reached the device";

    // A re-open applies the settings to the same port.
    ASSERT_EQ(dwl12_0UartInit(kPort, 115200, PARITY_NONE, 1), 1);
    EXPECT_EQ(RS232MemoryPortInfo(kPort).opens, 1);
    EXPECT_EQ(RS232MemoryPortInfo(kPort).baudRate, 115200);

    RS232UnbindMemoryPort(kPort);
    EXPECT_EQ(GetInQLen(kPort), RS232_ERR_NOT_OPEN);
    OpenForBoot();
    ASSERT_EQ(ComWrtByte(kPort, 0x5A), 1);
    EXPECT_EQ(pty_.Read(1), std::vector<uint8_t>{0x5A});
}

} // namespace
