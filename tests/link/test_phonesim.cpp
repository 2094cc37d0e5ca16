// The simulated phone, driven by a raw client on the pty (plain termios, no system code), so
// that the protocol tests of the system can rely on what it plays.
#include "phonesim/cli.h"
#include "phonesim/phonesim.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Address of the first flash byte as the commands carry it; the helpers add flash offsets to it.
constexpr uint32_t kBase = 0x200000;

// The PC's end, as plain as possible.
class RawPort {
  public:
    // Closing in the destructor ensures a failed assertion never leaves the descriptor open for
    // the next test.
    ~RawPort() { close(); }

    bool open(const std::string& path, speed_t speed = B38400) {
        // Opened non-blocking, so read and write rely on poll for every wait. O_NOCTTY keeps the
        // pty from becoming the test's controlling terminal.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) return false;
        return setSpeed(speed);
    }
    // Applies the rate to both directions at once; TCSANOW lets a test switch in the middle of an
    // exchange, as the speed change needs.
    bool setSpeed(speed_t speed) {
        termios t{};
        if (tcgetattr(fd_, &t) != 0) return false;
        // Raw mode turns off echo, line editing and byte translation, so every byte passes as
        // sent, including 0x0D and 0x11.
        cfmakeraw(&t);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        return tcsetattr(fd_, TCSANOW, &t) == 0;
    }
    // Drops unread input. The simulator reacts to a flush in some states (a phone switched off on
    // an open port powers on again), so tests call this deliberately.
    void flushInput() { tcflush(fd_, TCIFLUSH); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Keeps writing until all bytes are out. A partial write continues where it stopped, EAGAIN
    // waits up to 100 ms for room, and any other error drops the rest without reporting it.
    void write(const Bytes& b) {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = ::write(fd_, b.data() + done, b.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN) {
                return;
            } else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }
    // Up to n bytes, or fewer when the line stays quiet for `quiet`.
    Bytes read(size_t n, std::chrono::milliseconds quiet = 1000ms) {
        Bytes out;
        while (out.size() < n) {
            pollfd p{fd_, POLLIN, 0};
            // poll returns 0 when the line stays quiet for the whole quiet time and a negative
            // value on error; either ends the read with what came so far. Each new byte restarts
            // the quiet time, so a slow trickle can make the read last longer.
            if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
            uint8_t buf[4096];
            // Never asks for more than is still missing, so bytes beyond n stay queued for the
            // next read.
            ssize_t k = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
            // A read of 0 or an error, as when the far end hangs up, also ends the loop.
            if (k <= 0) break;
            out.insert(out.end(), buf, buf + k);
        }
        return out;
    }

  private:
    int fd_ = -1;
};

// Most significant byte first, as the PC sends sizes, counts and addresses.
Bytes be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 0xEA, then the sector size, the address and the byte count, each big-endian. For example 4096 at
// 0x200064 with 4 bytes gives EA 00 00 10 00 00 20 00 64 00 00 00 04.
Bytes sectorHeader(uint32_t size, uint32_t address, uint32_t count) {
    return cat({{0xEA}, be32(size), be32(address), be32(count)});
}

// 32-bit byte sum sent least significant byte first. For example, 8192 bytes of 0x01 sum to 0x2000
// and give 00 20 00 00.
Bytes sumLsbFirst(const Bytes& data) {
    uint32_t s = std::accumulate(data.begin(), data.end(), 0u);
    return {uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 24)};
}

// Each test gets a fresh temporary directory with the link path and a bootstrap file. TearDown
// closes the client before stopping the simulator, then removes the directory.
class PhoneSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/phonesim_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        link_ = dir_ + "/ttyPHONE";
        // 300 bytes of varied values make up the bootstrap. bootFrames sends these same bytes, so
        // the simulator can compare what it received against the file.
        spm_.resize(300);
        for (size_t i = 0; i < spm_.size(); ++i)
            spm_[i] = uint8_t(i * 7 + 3);
        std::ofstream(dir_ + "/dwl87.spm", std::ios::binary)
            .write(reinterpret_cast<const char*>(spm_.data()), std::streamsize(spm_.size()));
    }
    void TearDown() override {
        port_.close();
        if (sim_) sim_->stop();
        fs::remove_all(dir_);
    }

    // Six sectors, four of 8 KiB and two of 64 KiB, 163840 bytes in all. The 10 ms announcement
    // interval brings several 0xEB bytes within a short read.
    phonesim::Options options() {
        phonesim::Options o;
        o.linkPath = link_;
        o.spmPath = dir_ + "/dwl87.spm";
        o.manufacturerId = 0x89;
        o.deviceId = 0x18;
        o.sectorSizes = {8192, 8192, 8192, 8192, 65536, 65536};
        o.announceIntervalMs = 10;
        return o;
    }
    // Assigning sim_ destroys any earlier simulator; the loops that start one per case stop the
    // old one first.
    void start(phonesim::Options o) {
        sim_ = std::make_unique<phonesim::Simulator>(std::move(o));
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
    }

    // The PC's side of the ROM exchange up to the jump (product type 2, wait states 0).
    Bytes bootFrames(const Bytes& block) {
        // n is the block length minus one, carried across the two bytes of the address frame. For
        // 300 bytes n is 299 = 0x12B, which gives 0x41 and 0x2B.
        uint32_t n = uint32_t(block.size()) - 1;
        return cat({{0xC6, 0x80, 0x96, 0x00, 0xC7, 0x00, 0xD7, 0x80},
                    {0x00, 0x03, 0, 0, 0, 0},
                    {uint8_t(0x40 + (n >> 8)), uint8_t(n & 0xFF)},
                    block,
                    {0x00, 0x03, 0, 0, 0, 0},
                    {0x60, 0x00}});
    }
    // Waits (a little) until the simulator's report satisfies `done`.
    bool waitUntil(const std::function<bool(const phonesim::Report&)>& done) {
        // At most 200 polls 5 ms apart, about one second, before the wait gives up.
        for (int i = 0; i < 200; ++i) {
            if (done(sim_->report())) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // Turns true once the latest session has recorded a frame, which the 0x44 answer is the first
    // to produce.
    bool romHeardTheAnswer() {
        return waitUntil([](const phonesim::Report& r) {
            return !r.sessions.empty() && !r.sessions.back().frames.empty();
        });
    }
    // Opens, answers the announcement and loads the bootstrap; returns its start-up bytes
    // (announcements still in flight when the ROM took the answer are dropped).
    Bytes boot(size_t startupBytes = 7, std::chrono::milliseconds quiet = 1000ms) {
        EXPECT_TRUE(port_.open(link_));
        // The first byte after the open must be an announcement, which the boot answer below
        // replies to.
        EXPECT_EQ(port_.read(1), Bytes{0xEB});
        return loadBootstrap(startupBytes, quiet);
    }
    // The rest of boot() once the ROM has announced.
    Bytes loadBootstrap(size_t startupBytes = 7, std::chrono::milliseconds quiet = 1000ms) {
        // The 0x44 answer goes out before the frames; the frames themselves are written in one
        // piece.
        port_.write({0x44});
        port_.write(bootFrames(spm_));
        Bytes got;
        while (got.size() < startupBytes) {
            Bytes b = port_.read(1, quiet);
            if (b.empty()) break;
            // Only 0xEB bytes before the first start-up byte are dropped, being announcements
            // still in flight. A later 0xEB counts as a start-up byte.
            if (got.empty() && b[0] == 0xEB) continue;
            got.push_back(b[0]);
        }
        return got;
    }
    // Speed index 1, then the check at 115200.
    void toWorkingSpeed() {
        // The phone acknowledges the change at 38400 with 0xC3 and status 0. Only then does the
        // client move to 115200, and the E9 check must be answered with 0xCA at the new rate.
        port_.write({0xE0});
        ASSERT_EQ(port_.read(1), Bytes{0xC0});
        port_.write({0x00, 0xFF, 0xF9, 0x01, 0xF8});
        ASSERT_EQ(port_.read(2), (Bytes{0xC3, 0x00}));
        ASSERT_TRUE(port_.setSpeed(B115200));
        port_.write({0xE9});
        ASSERT_EQ(port_.read(1), Bytes{0xCA});
    }

    // E6: what the phone answers after its 0xC0 (0xC7, the bytes read, their sum LSB first).
    Bytes readFlash(uint32_t offset, uint32_t length) {
        port_.write({0xE6});
        EXPECT_EQ(port_.read(1), Bytes{0xC0});
        // Length first, then address, both big-endian. The answer is length + 5 bytes: the 0xC7
        // marker, the data and four checksum bytes.
        port_.write(cat({be32(length), be32(kBase + offset)}));
        return port_.read(length + 5);
    }
    // A sector exchange: the header, the data, and the final answer.
    Bytes program(uint32_t offset, uint32_t size, const Bytes& data) {
        port_.write(sectorHeader(size, kBase + offset, uint32_t(data.size())));
        EXPECT_EQ(port_.read(1), Bytes{0xCB});
        port_.write(data);
        // The short quiet time lets a two-byte error answer, such as 0xCD with its code, end the
        // read quickly instead of waiting a full second for five bytes.
        return port_.read(5, 300ms);
    }

    std::string dir_, link_;
    Bytes spm_;
    std::unique_ptr<phonesim::Simulator> sim_;
    RawPort port_;
};

TEST_F(PhoneSimTest, AnnouncesOnOpenUntilTheBootAnswer) {
    start(options());
    // The phone counts as powered on only once a client opens the port.
    EXPECT_EQ(sim_->report().powerOns, 0) << "nobody opened the port yet";
    ASSERT_TRUE(port_.open(link_));
    // At a 10 ms interval, three announcements come well within 500 ms.
    Bytes first = port_.read(3, 500ms);
    EXPECT_EQ(first, (Bytes{0xEB, 0xEB, 0xEB}));
    port_.write({0x44});
    ASSERT_TRUE(romHeardTheAnswer());
    // Announcements sent before the ROM took 0x44 are thrown away, so the empty read checks only
    // what came after the answer.
    port_.flushInput();
    EXPECT_TRUE(port_.read(1, 100ms).empty()) << "the ROM keeps quiet after 0x44";
    EXPECT_EQ(sim_->report().powerOns, 1);
}

TEST_F(PhoneSimTest, FullBootExchangeAndItsRecord) {
    start(options());
    // The bootstrap's start-up bytes end with the manufacturer 0x89 and the device 0x18 set in
    // options(). BootFaults shows that the byte before them can be replaced through boot.flashid.
    EXPECT_EQ(boot(), (Bytes{0x44, 0xA0, 0x87, 0x01, 0xC2, 0x89, 0x18}));
    EXPECT_TRUE(port_.read(1, 100ms).empty());

    phonesim::Report r = sim_->report();
    ASSERT_EQ(r.sessions.size(), 1u);
    const phonesim::Session& s = r.sessions[0];
    // The four chip-select frames come as code and value pairs, so pair 1 starts with 0x96 and
    // pair 3 ends with 0x80.
    ASSERT_EQ(s.chipSelects.size(), 4u);
    EXPECT_EQ(s.chipSelects[1].code, 0x96);
    EXPECT_EQ(s.chipSelects[3].value, 0x80);
    EXPECT_EQ(s.productType, 2);
    EXPECT_TRUE(s.spmMatch);
    EXPECT_TRUE(s.bootstrapRunning);
    EXPECT_EQ(s.bootBytes, 300u);
    std::vector<std::string> kinds;
    for (const auto& f : s.frames)
        kinds.push_back(f.kind);
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"answer", "chipselect", "chipselect", "chipselect",
                                        "chipselect", "address", "block", "address", "jump"}));
    // The message reads the first violation only when the expectation fails, that is only when a
    // violation exists.
    EXPECT_TRUE(r.violations.empty()) << r.violations[0].what;
}

TEST_F(PhoneSimTest, ExtraIdentifierByteOnlyForTheTwoChipsThatHaveIt) {
    // With manufacturer 0x01, devices 0xE3 and 0xE4 send the extra byte and 0xE2 does not. boot(8,
    // 200ms) then ends on 200 ms of quiet after the seventh byte instead of a full second.
    for (uint8_t device : {0xE3, 0xE4, 0xE2}) {
        SCOPED_TRACE(int(device));
        auto o = options();
        o.manufacturerId = 0x01;
        o.deviceId = device;
        o.extraIdByte = 0x5A;
        start(o);
        Bytes expected{0x44, 0xA0, 0x87, 0x01, 0xC2, 0x01, device};
        if (device != 0xE2) expected.push_back(0x5A);
        EXPECT_EQ(boot(8, 200ms), expected);
        port_.close();
        // Stopped inside the loop, so the next case can start a simulator on the same link path.
        sim_->stop();
    }
}

TEST_F(PhoneSimTest, BootViolationsAreReported) {
    auto o = options();
    start(o);
    ASSERT_TRUE(port_.open(link_));
    ASSERT_EQ(port_.read(1), Bytes{0xEB});
    port_.write({0x44});
    Bytes wrong = spm_;
    // One flipped bit is enough for the simulator to see the bootstrap differ from the file.
    wrong[10] ^= 1;
    // Chip selects of no product, CS0 without bit 7, and a bootstrap that differs.
    Bytes frames = bootFrames(wrong);
    // The first chip-select pair becomes code 0xC5 with value 0x01. That clears bit 7 of CS0 and
    // leaves a set of codes that matches no product.
    frames[0] = 0xC5;
    frames[1] = 0x01;
    port_.write(frames);
    // Three violations are awaited: the codes, the CS0 value and the bootstrap contents.
    ASSERT_TRUE(waitUntil([](const phonesim::Report& r) { return r.violations.size() >= 3; }));
    port_.flushInput();
    EXPECT_TRUE(port_.read(1, 150ms).empty()) << "a corrupt bootstrap does not run";
    phonesim::Report r = sim_->report();
    std::string all;
    for (const auto& v : r.violations)
        all += v.what + "\n";
    EXPECT_NE(all.find("CS0 value 0x01"), std::string::npos) << all;
    EXPECT_NE(all.find("chip-select codes of no product"), std::string::npos) << all;
    EXPECT_NE(all.find("differ from the bootstrap file"), std::string::npos) << all;
    EXPECT_FALSE(r.sessions[0].spmMatch);
}

TEST_F(PhoneSimTest, CommandSetAtTheWorkingRate) {
    start(options());
    boot();
    // A wrong parameter sum is refused, the rate stays.
    port_.write({0xE0});
    ASSERT_EQ(port_.read(1), Bytes{0xC0});
    // The last byte is one below the 0xF8 that toWorkingSpeed sends. The phone answers status 1
    // and keeps the boot rate, which is why toWorkingSpeed can follow at 38400.
    port_.write({0x00, 0xFF, 0xF9, 0x01, 0xF7});
    EXPECT_EQ(port_.read(2), (Bytes{0xC3, 0x01}));
    toWorkingSpeed();
    port_.write({0xEF});
    EXPECT_EQ(port_.read(3), (Bytes{0xC0, 0xCF, 0x00}));
    port_.write({0xEB});
    EXPECT_EQ(port_.read(2), (Bytes{0xC0, 0xC9}));

    // A byte at the old rate is garbage to the phone.
    ASSERT_TRUE(port_.setSpeed(B38400));
    port_.write({0xE9});
    // The phone drops a byte sent at the wrong rate and records a violation instead of answering.
    EXPECT_TRUE(port_.read(1, 150ms).empty());
    ASSERT_TRUE(port_.setSpeed(B115200));

    phonesim::Report r = sim_->report();
    const auto& s = r.sessions[0];
    EXPECT_EQ(s.speedIndex, 1u);
    EXPECT_EQ(s.workingBaud, 115200u);
    // Command 0 is the refused speed change, 1 the accepted one, 2 the speed check, then PMU and
    // GPIO.
    ASSERT_GE(s.commands.size(), 5u);
    EXPECT_EQ(s.commands[0].params, (Bytes{0x00, 0xFF, 0xF9, 0x01, 0xF7}));
    EXPECT_EQ(s.commands[2].opcode, 0xE9);
    EXPECT_EQ(s.commands[2].baud, 115200u);
    // Exactly two violations are recorded: the wrong parameter sum and the byte sent at the old
    // rate.
    ASSERT_EQ(r.violations.size(), 2u);
    EXPECT_NE(r.violations[0].what.find("sum"), std::string::npos);
    EXPECT_EQ(r.violations[1].what, "PC sends at 38400 baud, phone expects 115200");
}

TEST_F(PhoneSimTest, SectorsProgramTheNorModel) {
    start(options());
    boot();
    toWorkingSpeed();
    Bytes data(8192);
    // i ^ (i >> 8) varies across the whole 8 KiB, so a block written at a shifted or wrong place
    // would read back differently.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i ^ (i >> 8));

    // Sector 1, full; then sector 4 (64 KiB) with only 100 bytes.
    port_.write(sectorHeader(8192, kBase + 8192, 8192));
    ASSERT_EQ(port_.read(1), Bytes{0xCB});
    port_.write(data);
    EXPECT_EQ(port_.read(5), cat({{0xCC}, sumLsbFirst(data)}));
    Bytes tail(data.begin(), data.begin() + 100);
    // Sector 4 starts at 32768, after four 8 KiB sectors; only 100 of its 65536 bytes are sent.
    port_.write(sectorHeader(65536, kBase + 32768, 100));
    ASSERT_EQ(port_.read(1), Bytes{0xCB});
    port_.write(tail);
    EXPECT_EQ(port_.read(5), cat({{0xCC}, sumLsbFirst(tail)}));

    // Reading back goes through the same model.
    port_.write({0xE6});
    ASSERT_EQ(port_.read(1), Bytes{0xC0});
    // 16 bytes starting 8 before the end of sector 0: eight erased 0xFF bytes, then the first
    // eight bytes written to sector 1.
    port_.write(cat({be32(16), be32(kBase + 8192 - 8)}));
    Bytes expect = cat({{0xC7}, Bytes(8, 0xFF), Bytes(data.begin(), data.begin() + 8)});
    // The checksum covers only the data, not the leading 0xC7.
    expect = cat({expect, sumLsbFirst(Bytes(expect.begin() + 1, expect.end()))});
    EXPECT_EQ(port_.read(expect.size()), expect);

    std::vector<uint8_t> flash = sim_->flash();
    ASSERT_EQ(flash.size(), 4 * 8192u + 2 * 65536u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 8192));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), flash.begin() + 32768));
    EXPECT_EQ(flash[32768 + 100], 0xFF) << "the rest of a partly filled sector stays erased";
    EXPECT_EQ(flash[0], 0xFF);

    phonesim::Report r = sim_->report();
    // The second record belongs to sector 4, its first attempt in this session.
    ASSERT_EQ(r.sessions[0].sectors.size(), 2u);
    const auto& rec = r.sessions[0].sectors[1];
    EXPECT_EQ(rec.sector, 4);
    EXPECT_EQ(rec.attempt, 1);
    EXPECT_EQ(rec.received, 100u);
    EXPECT_EQ(rec.answer, 0xCC);
    EXPECT_TRUE(r.violations.empty()) << r.violations[0].what;
}

// The answer of a read whose bytes are `data`.
Bytes readAnswer(const Bytes& data) {
    // The answer to a read whose bytes are data: the 0xC7 marker, the data, then its sum least
    // significant byte first.
    return cat({{0xC7}, data, sumLsbFirst(data)});
}

TEST(PhoneSimPrefill, GeneratorGivesTheDocumentedBytes) {
    // Worked out from the formula in README.md, which scripts copy.
    struct Case {
        uint32_t seed, offset;
        uint8_t byte;
    };
    const Case cases[] = {{0, 0, 0x00},
                          {0, 1, 0x0E},
                          {1, 0, 0xB7},
                          {1, 1, 0x6B},
                          {0x12345678, 0x2000, 0xD2},
                          {0xFFFFFFFF, 0x3FFFFF, 0xE0}};
    for (const Case& c : cases)
        EXPECT_EQ(phonesim::prefillByte(c.seed, c.offset), c.byte) << c.seed << " " << c.offset;
    EXPECT_EQ(phonesim::prefillFlash(7, 8),
              (Bytes{0xC4, 0x29, 0x8A, 0x33, 0x4E, 0x63, 0xC7, 0xC0}));
}

TEST_F(PhoneSimTest, PrefilledFlashUntilASectorIsProgrammed) {
    constexpr uint32_t kSeed = 0x12345678;
    auto o = options();
    o.prefillSeed = kSeed;
    start(o);
    // The whole flash holds the prefill before any client opens the port.
    const Bytes prefilled = phonesim::prefillFlash(kSeed, 4 * 8192 + 2 * 65536);
    EXPECT_EQ(sim_->flash(), prefilled);

    // Read through the pty across the boundary of sectors 0 and 1, at the boot rate.
    boot();
    Bytes around(prefilled.begin() + 8192 - 40, prefilled.begin() + 8192 + 40);
    // 80 bytes across the boundary of sectors 0 and 1, read at the boot rate without a speed
    // change.
    EXPECT_EQ(readFlash(8192 - 40, 80), readAnswer(around));

    // A programmed sector loses its prefill (erased, then written); its neighbours keep theirs.
    Bytes data(100, 0x3C);
    // Programming 100 bytes into sector 1 first erases all 8192 of its bytes, so the rest of the
    // sector reads 0xFF.
    EXPECT_EQ(program(8192, 8192, data), cat({{0xCC}, sumLsbFirst(data)}));
    Bytes expect = prefilled;
    std::fill(expect.begin() + 8192, expect.begin() + 2 * 8192, 0xFF);
    std::copy(data.begin(), data.end(), expect.begin() + 8192);
    EXPECT_EQ(sim_->flash(), expect);
    // 16 bytes across the end of sector 1 show its erased tail next to sector 2, whose prefill is
    // untouched.
    Bytes across(expect.begin() + 2 * 8192 - 8, expect.begin() + 2 * 8192 + 8);
    EXPECT_EQ(readFlash(2 * 8192 - 8, 16), readAnswer(across));
    EXPECT_TRUE(sim_->report().violations.empty());
}

// A weak byte fails the first programmings of its sector, counted over the run: the phone's
// checksum is of the data it received, so only reading back shows it.
TEST_F(PhoneSimTest, WeakBytesReadBackWrongAfterTheFirstProgrammingsOfTheirSector) {
    auto o = options();
    // The byte at 8192 + 5 reads 0x00 after the first programming of sector 1 only. The byte at 3
    // has no count and reads 0xA5 after every programming of sector 0.
    o.weak = {{.offset = 8192 + 5, .value = 0x00, .count = 1}, {.offset = 3, .value = 0xA5}};
    o.reportPath = dir_ + "/report.json";
    start(o);
    Bytes data(8192);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 3 + 1);
    const Bytes head(data.begin(), data.begin() + 16);
    Bytes weak0 = head, weak1 = head;
    weak0[3] = 0xA5;
    weak1[5] = 0x00;
    // The phone's answer sums the data as received, so it is the same answer whether or not a weak
    // byte stored something else.
    const Bytes programmed = cat({{0xCC}, sumLsbFirst(data)});

    boot();
    EXPECT_EQ(program(0, 8192, data), programmed);
    EXPECT_EQ(program(8192, 8192, data), programmed);
    EXPECT_EQ(readFlash(0, 16), readAnswer(weak0));
    EXPECT_EQ(readFlash(8192, 16), readAnswer(weak1)) << "first programming of sector 1";

    // Switched off and on: the flash remembers how often each sector was programmed.
    port_.write({0xE8});
    ASSERT_EQ(port_.read(1), Bytes{0xC0});
    ASSERT_TRUE(sim_->waitForSwitchOff(1000ms));
    port_.close();
    ASSERT_TRUE(sim_->waitForClose(1000ms));
    boot();
    // Sector 1 is now in its second programming of the run, so its weak byte, limited to one,
    // reads right. Sector 0's byte, with no count, is wrong again.
    EXPECT_EQ(program(8192, 8192, data), programmed);
    EXPECT_EQ(program(0, 8192, data), programmed);
    EXPECT_EQ(readFlash(8192, 16), readAnswer(head)) << "second programming of sector 1";
    EXPECT_EQ(readFlash(0, 16), readAnswer(weak0)) << "a byte weak for good";
    Bytes expect(4 * 8192 + 2 * 65536, 0xFF);
    std::copy(data.begin(), data.end(), expect.begin());
    std::copy(data.begin(), data.end(), expect.begin() + 8192);
    expect[3] = 0xA5;
    EXPECT_EQ(sim_->flash(), expect);
    port_.close();
    sim_->stop();

    phonesim::Report r = sim_->report();
    EXPECT_TRUE(r.violations.empty()) << r.violations[0].what;
    // Both sectors were programmed twice, counted over both sessions.
    EXPECT_EQ(r.sectorWrites, (std::vector<uint32_t>{2, 2, 0, 0, 0, 0}));
    ASSERT_EQ(r.sessions.size(), 2u);
    ASSERT_EQ(r.sessions[1].sectors.size(), 2u);
    const phonesim::SectorRecord& again = r.sessions[1].sectors[0];
    EXPECT_EQ(again.sector, 1);
    EXPECT_EQ(again.attempt, 1) << "attempts count per session";
    EXPECT_EQ(again.programming, 2u) << "programmings count per run";
    EXPECT_EQ(again.weakBytes, 0u);
    // In the first session, sector 1's record counts the one byte that read back wrong.
    EXPECT_EQ(r.sessions[0].sectors[1].weakBytes, 1u);
    std::ifstream json(dir_ + "/report.json");
    nlohmann::json j = nlohmann::json::parse(json);
    EXPECT_EQ(j["sectorWrites"], nlohmann::json({2, 2, 0, 0, 0, 0}));
    EXPECT_EQ(j["sessions"][1]["sectors"][1]["programming"], 2);
    EXPECT_EQ(j["sessions"][1]["sectors"][1]["weakBytes"], 1);
}

TEST_F(PhoneSimTest, StartRefusesAWeakByteOutsideTheFlash) {
    auto o = options(); // 163840 bytes
    // 163839 is the last flash byte and is accepted; 163840 = 0x28000 is one past the end and
    // makes start fail.
    o.weak = {{.offset = 163839, .value = 1}, {.offset = 163840, .value = 1}};
    phonesim::Simulator outside(o);
    std::string error;
    EXPECT_FALSE(outside.start(&error));
    EXPECT_EQ(error, "weak byte at 0x28000 is outside the flash (163840 bytes)");
    // A refused start leaves no symlink at the link path.
    EXPECT_FALSE(fs::is_symlink(link_)) << "nothing started";
    o.weak.pop_back();
    start(o); // the last byte is inside
}

TEST_F(PhoneSimTest, SectorTimesFollowTheExchange) {
    // The benchmark measures the streaming phase and the PC's reaction times from these.
    auto o = options();
    // 0.2 s of simulated programming per sector, which must fall between the end of the data and
    // the 0xCC answer.
    o.programSecondsPerSector = 0.2;
    start(o);
    boot();
    toWorkingSpeed();
    Bytes data(100, 0x5A);
    port_.write(sectorHeader(8192, kBase, 100));
    ASSERT_EQ(port_.read(1), Bytes{0xCB});
    std::this_thread::sleep_for(50ms); // the PC is slow to send its data
    port_.write(data);
    EXPECT_EQ(port_.read(5, 2s), cat({{0xCC}, sumLsbFirst(data)}));

    phonesim::Report r = sim_->report();
    ASSERT_EQ(r.sessions[0].sectors.size(), 1u);
    const auto& rec = r.sessions[0].sectors[0];
    EXPECT_GE(rec.headerUs, 0);
    EXPECT_GE(rec.ackUs, rec.headerUs);
    // The 50 ms the client waited before its data appears between ackUs and dataUs.
    EXPECT_GE(rec.dataUs - rec.ackUs, 50000);
    EXPECT_GE(rec.answerUs - rec.dataUs, 200000) << "the programming time comes before 0xCC";
    // The JSON report carries the same answer time as the report structure.
    EXPECT_NE(r.toJson().find("\"answerUs\":" + std::to_string(rec.answerUs)), std::string::npos);
}

TEST_F(PhoneSimTest, PacingDoesNotMakeUpTheTimeThePcLeftTheLineIdle) {
    // 1152 bytes are 100 ms at 115200 baud. Sent after a pause, they still take 100 ms: the
    // pause is lost as on a wire, not spent as credit to read the data faster.
    auto o = options();
    o.pace = true;
    start(o);
    boot();
    toWorkingSpeed();
    Bytes data(1152, 0x11);
    port_.write(sectorHeader(8192, kBase, uint32_t(data.size())));
    ASSERT_EQ(port_.read(1), Bytes{0xCB});
    std::this_thread::sleep_for(100ms);
    // Timed here, not from the report: a late wake-up of either side only makes it longer.
    auto sent = std::chrono::steady_clock::now();
    port_.write(data);
    EXPECT_EQ(port_.read(5, 2s), cat({{0xCC}, sumLsbFirst(data)}));
    // 97 ms leaves a few milliseconds of timer slack below the 100 ms the bytes take on the wire.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 97ms)
        << "1152 bytes read in less than their wire time";
}

TEST_F(PhoneSimTest, SectorIsErasedWhenItsHeaderArrives) {
    start(options());
    boot();
    toWorkingSpeed();
    // 0x00 is written first and then 0xF0. NOR can only clear bits, so reading 0xF0 afterwards
    // proves the second header erased the sector.
    Bytes zeros(64, 0x00), ones(64, 0xF0);
    for (const Bytes& d : {zeros, ones}) {
        port_.write(sectorHeader(8192, kBase, 64));
        ASSERT_EQ(port_.read(1), Bytes{0xCB});
        port_.write(d);
        ASSERT_EQ(port_.read(5).at(0), 0xCC);
    }
    // Without the erase, NOR would keep 0x00 (bits only go from 1 to 0).
    EXPECT_EQ(sim_->flash()[0], 0xF0);
    // The second record is the second attempt at sector 0 in this session.
    EXPECT_EQ(sim_->report().sessions[0].sectors[1].attempt, 2);
}

TEST_F(PhoneSimTest, BadSectorHeadersAreRecorded) {
    start(options());
    boot();
    toWorkingSpeed();
    // Not at a sector start, with the wrong size: programmed, but noted.
    port_.write(sectorHeader(4096, kBase + 100, 4));
    ASSERT_EQ(port_.read(1), Bytes{0xCB});
    port_.write({1, 2, 3, 4});
    EXPECT_EQ(port_.read(5), (Bytes{0xCC, 10, 0, 0, 0}));
    // Beyond the flash: refused after the data.
    port_.write(sectorHeader(8192, kBase + 0x100000, 2));
    ASSERT_EQ(port_.read(1), Bytes{0xCB});
    port_.write({1, 2});
    EXPECT_EQ(port_.read(2), (Bytes{0xCD, 0xE1}));
    std::string all;
    for (const auto& v : sim_->report().violations)
        all += v.what + "\n";
    EXPECT_NE(all.find("not a sector start"), std::string::npos) << all;
    EXPECT_NE(all.find("announced with size 4096"), std::string::npos) << all;
    EXPECT_NE(all.find("outside the flash"), std::string::npos) << all;
}

TEST_F(PhoneSimTest, EraseCommandsAndTheirResult) {
    auto o = options();
    // Erases that succeed report 0xF4 here; the E4 case below shows that a range outside the flash
    // reports 0xF3 instead.
    o.eraseStatus = 0xF4;
    start(o);
    boot();
    toWorkingSpeed();
    // Four zero bytes make sector 0 non-erased, so the erase has something to undo.
    port_.write(sectorHeader(8192, kBase, 4));
    ASSERT_EQ(port_.read(1), Bytes{0xCB});
    port_.write({0, 0, 0, 0});
    ASSERT_EQ(port_.read(5).at(0), 0xCC);

    port_.write({0xE3});
    ASSERT_EQ(port_.read(1), Bytes{0xC0});
    // E3 takes an address inside a sector, here two bytes into sector 0, and erases that whole
    // sector. The answer is the 0xC5 marker, then the status.
    port_.write(be32(kBase + 2));
    EXPECT_EQ(port_.read(2), (Bytes{0xC5, 0xF4}));
    EXPECT_EQ(sim_->flash()[0], 0xFF);

    port_.write({0xE4});
    ASSERT_EQ(port_.read(1), Bytes{0xC0});
    // E4 takes one byte and two big-endian values; with its range outside the flash the status is
    // 0xF3 whatever eraseStatus says.
    port_.write(cat({{0x00}, be32(16), be32(kBase + 0x200000)})); // outside the flash
    EXPECT_EQ(port_.read(2), (Bytes{0xC5, 0xF3}));
    port_.write({0xE2});
    // E2 has no parameters, so its acknowledgement, marker and status come as one answer.
    EXPECT_EQ(port_.read(3), (Bytes{0xC0, 0xC5, 0xF4}));
}

// One fault text, what the client sends after the boot and the speed change, and the exact bytes
// the phone must answer.
struct FaultCase {
    const char* fault;
    Bytes pcSends; // after the boot and the speed change
    Bytes phoneAnswers;
};

TEST_F(PhoneSimTest, AnswerFaultsFromTheTextSyntax) {
    // Each case parses its text with parseFault and runs it on a fresh simulator. The actions are
    // a replaced byte, skip, silent, noise on the second occurrence only, and hang-up.
    const FaultCase cases[] = {
        {"cmd.EF.pmu=0x11", {0xEF, 0xEB}, {0xC0, 0x11, 0xC0, 0xC9}},
        {"cmd.EF.ack=skip", {0xEF, 0xEF}, {0xC0, 0xCF, 0x00}},
        {"cmd.EB.gpio=silent", {0xEB, 0xEF}, {0xC0}},
        {"cmd.EF.extra=noise:2@2", {0xEF, 0xEF}, {0xC0, 0xCF, 0x00, 0xC0, 0xCF, 0x55, 0x55, 0x00}},
        {"cmd.E8.ack=0xC1", {0xE8}, {0xC1}},
        {"cmd.EF.pmu=hangup", {0xEF, 0xEF}, {0xC0}},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.fault);
        auto o = options();
        phonesim::Fault f;
        std::string error;
        ASSERT_TRUE(phonesim::parseFault(c.fault, f, &error)) << error;
        o.faults = {f};
        start(o);
        boot();
        toWorkingSpeed();
        port_.write(c.pcSends);
        // The answers as they come (however late), then nothing more.
        EXPECT_EQ(port_.read(c.phoneAnswers.size()), c.phoneAnswers);
        // No further byte may follow the scripted answers.
        EXPECT_TRUE(port_.read(1, 150ms).empty());
        // In every case the report lists exactly one fired fault.
        EXPECT_EQ(sim_->report().faults.size(), 1u);
        port_.close();
        sim_->stop();
    }
}

// A read-back that finds its checksum wrong tries again: the fault picks which reads get it.
TEST_F(PhoneSimTest, ReadChecksumWrongForTheChosenReads) {
    // 16 erased bytes sum to 16 × 0xFF = 0x0FF0. kBad, one more, is what badsum sends in these
    // cases.
    constexpr uint32_t kRight = 16 * 0xFF, kBad = kRight + 1;
    struct Case {
        std::vector<const char*> faults;
        std::vector<uint32_t> sums; // sent for five reads in a row
    };
    // first=2 hits reads 1 and 2, and @1 with @2 as two faults does the same. n=2,times=2 starts
    // at the second read and covers two reads.
    const Case cases[] = {
        {{"cmd.E6.sum=badsum@first=2"}, {kBad, kBad, kRight, kRight, kRight}},
        {{"cmd.E6.sum=badsum@first=4"}, {kBad, kBad, kBad, kBad, kRight}},
        {{"cmd.E6.sum=badsum@1", "cmd.E6.sum=badsum@2"}, {kBad, kBad, kRight, kRight, kRight}},
        {{"cmd.E6.sum=badsum@n=2,times=2"}, {kRight, kBad, kBad, kRight, kRight}},
        // The byte actions count checksum bytes, four a read: the fifth is the second read's first.
        {{"cmd.E6.sum=0x00@5"}, {kRight, kRight & ~0xFFu, kRight, kRight, kRight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults[0]);
        auto o = options();
        for (const char* text : c.faults) {
            phonesim::Fault f;
            std::string error;
            ASSERT_TRUE(phonesim::parseFault(text, f, &error)) << error;
            o.faults.push_back(f);
        }
        start(o);
        boot();
        int wrong = 0;
        for (uint32_t sum : c.sums) {
            wrong += sum != kRight;
            Bytes got = readFlash(0, 16);
            // 21 bytes: the 0xC7 marker, 16 data bytes and four checksum bytes.
            ASSERT_EQ(got.size(), 21u);
            EXPECT_EQ(Bytes(got.begin(), got.begin() + 17), cat({{0xC7}, Bytes(16, 0xFF)}))
                << "the data stays right";
            // The fourth checksum byte is expected as 0, since every sum in these cases fits in
            // the lower three bytes.
            EXPECT_EQ(Bytes(got.begin() + 17, got.end()),
                      (Bytes{uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), 0}));
        }
        // The report counts one fired fault for each read whose checksum was wrong.
        EXPECT_EQ(sim_->report().faults.size(), size_t(wrong));
        port_.close();
        sim_->stop();
    }
}

// Closing the pty throws away what the PC has not read yet: a hang-up after an answer waits
// until a slow PC has taken it.
TEST_F(PhoneSimTest, HangUpWaitsForThePcToReadTheAnswerBeforeIt) {
    auto o = options();
    phonesim::Fault f;
    ASSERT_TRUE(phonesim::parseFault("cmd.EF.pmu=hangup", f));
    o.faults = {f};
    start(o);
    boot();
    toWorkingSpeed();
    port_.write({0xEF});
    // The fault fires when the phone reaches the PMU step. The hang-up itself waits until the
    // client has read the 0xC0 acknowledgement, so hangUps is still 0 here.
    ASSERT_TRUE(waitUntil([](const phonesim::Report& r) { return !r.faults.empty(); }));
    EXPECT_EQ(sim_->report().hangUps, 0) << "hung up before the PC read the acknowledgement";
    EXPECT_EQ(port_.read(1), Bytes{0xC0});
    ASSERT_TRUE(waitUntil([](const phonesim::Report& r) { return r.hangUps == 1; }));
    // After the hang-up nothing more arrives on the line.
    EXPECT_TRUE(port_.read(1, 100ms).empty());
}

TEST_F(PhoneSimTest, BootFaults) {
    auto o = options();
    phonesim::Fault noise, flashId;
    ASSERT_TRUE(phonesim::parseFault("boot.running=noise:3", noise));
    ASSERT_TRUE(phonesim::parseFault("boot.flashid=0xC3", flashId));
    o.faults = {noise, flashId};
    start(o);
    // noise:3 puts three 0x55 bytes before the start-up bytes, and boot keeps them because they
    // are no 0xEB. boot.flashid replaces the 0xC2 before the ids with 0xC3.
    EXPECT_EQ(boot(10), (Bytes{0x55, 0x55, 0x55, 0x44, 0xA0, 0x87, 0x01, 0xC3, 0x89, 0x18}));
    phonesim::Report r = sim_->report();
    ASSERT_EQ(r.faults.size(), 2u);
    // The report lists fired faults in order, naming each action as text.
    EXPECT_EQ(r.faults[0].action, "noise:3");
    EXPECT_EQ(r.faults[1].action, "replace:0xC3");
}

TEST_F(PhoneSimTest, SectorFaultsHitTheChosenAttempt) {
    auto o = options();
    phonesim::Fault cd, badsum;
    // The first attempt at sector 1 answers 0xCD with code 0x42, the second gets a sum one too
    // high, and the third is clean.
    ASSERT_TRUE(phonesim::parseFault("sector.end=cd:0x42@sector=1,attempt=1", cd));
    ASSERT_TRUE(phonesim::parseFault("sector.end=badsum@sector=1,attempt=2", badsum));
    o.faults = {cd, badsum};
    start(o);
    boot();
    toWorkingSpeed();
    Bytes data(8192, 0x01);
    auto attempt = [&](uint32_t address) {
        port_.write(sectorHeader(8192, kBase + address, 8192));
        EXPECT_EQ(port_.read(1), Bytes{0xCB});
        port_.write(data);
        // The 300 ms quiet time ends the two-byte error answer quickly.
        return port_.read(5, 300ms);
    };
    EXPECT_EQ(attempt(0), cat({{0xCC}, sumLsbFirst(data)})) << "sector 0 is not touched";
    // The 0xCD answer is two bytes, so the five-byte read returns after the quiet time.
    EXPECT_EQ(attempt(8192), (Bytes{0xCD, 0x42}));
    EXPECT_EQ(attempt(8192), (Bytes{0xCC, 0x01, 0x20, 0x00, 0x00})) << "8192 + 1";
    EXPECT_EQ(attempt(8192), cat({{0xCC}, sumLsbFirst(data)}));
    const std::vector<phonesim::SectorRecord> sectors = sim_->report().sessions[0].sectors;
    // Four records: sector 0, then three attempts at sector 1.
    ASSERT_EQ(sectors.size(), 4u);
    EXPECT_EQ(sectors[1].answer, 0xCD);
    EXPECT_EQ(sectors[1].code, 0x42);
    EXPECT_EQ(sectors[2].sentSum, 8193u);
    EXPECT_EQ(sectors[3].attempt, 3);
}

TEST_F(PhoneSimTest, SpeedCheckAnsweredOnlyOnTheThirdTry) {
    auto o = options();
    phonesim::Fault f;
    // try:3 leaves the first two speed checks unanswered.
    ASSERT_TRUE(phonesim::parseFault("cmd.E9=try:3", f));
    o.faults = {f};
    start(o);
    boot();
    port_.write({0xE0});
    ASSERT_EQ(port_.read(1), Bytes{0xC0});
    port_.write({0x00, 0xFF, 0xF9, 0x01, 0xF8});
    ASSERT_EQ(port_.read(2), (Bytes{0xC3, 0x00}));
    ASSERT_TRUE(port_.setSpeed(B115200));
    for (int i = 0; i < 2; ++i) {
        port_.write({0xE9});
        // 100 ms of quiet is taken as no answer.
        EXPECT_TRUE(port_.read(1, 100ms).empty());
    }
    port_.write({0xE9});
    EXPECT_EQ(port_.read(1), Bytes{0xCA});
}

// A cable that fails above --max-baud: the phone agrees to the change at the old rate either
// way, and only a rate within the limit answers the speed check.
TEST_F(PhoneSimTest, SpeedChangeWorksUpToTheMaximumRate) {
    struct Case {
        uint32_t maxBaud;
        bool works; // at 115200
    };
    // maxBaud 0 sets no limit, and 115200 is exactly the limit. 115199 is one below the working
    // rate, so the check goes unanswered.
    const Case cases[] = {{0, true}, {115200, true}, {115199, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxBaud);
        auto o = options();
        o.maxBaud = c.maxBaud;
        start(o);
        boot();
        port_.write({0xE0});
        ASSERT_EQ(port_.read(1), Bytes{0xC0});
        port_.write({0x00, 0xFF, 0xF9, 0x01, 0xF8});
        EXPECT_EQ(port_.read(2), (Bytes{0xC3, 0x00}));
        ASSERT_TRUE(port_.setSpeed(B115200));
        port_.write({0xE9});
        EXPECT_EQ(port_.read(1, 200ms), c.works ? Bytes{0xCA} : Bytes{});
        phonesim::Report r = sim_->report();
        ASSERT_EQ(r.sessions.size(), 1u);
        // The session records the rate it switched to even when the link then stays dead.
        EXPECT_EQ(r.sessions[0].workingBaud, 115200u);
        EXPECT_EQ(r.sessions[0].deadLink, !c.works);
        port_.close();
        sim_->stop();
    }
}

TEST_F(PhoneSimTest, DeadLinkLastsUntilThePcClosesThenTheRomStartsAfresh) {
    auto o = options();
    // 57600 is below the 115200 of index 1, so the link dies the moment the phone switches.
    o.maxBaud = 57600;
    o.reportPath = dir_ + "/report.json";
    start(o);
    boot();
    port_.write({0xE0});
    ASSERT_EQ(port_.read(1), Bytes{0xC0});
    port_.write({0x00, 0xFF, 0xF9, 0x01, 0xF8});
    ASSERT_EQ(port_.read(2), (Bytes{0xC3, 0x00}));

    // Nothing gets through, at the new rate or the old, and a flush does not restart the phone.
    uint64_t before = sim_->report().bytesReceived;
    ASSERT_TRUE(port_.setSpeed(B115200));
    port_.write({0xE9});
    ASSERT_TRUE(port_.setSpeed(B38400));
    port_.write({0xEF});
    // The flush comes after both bytes; a phone with a dead link does not restart on it.
    port_.flushInput();
    ASSERT_TRUE(
        waitUntil([&](const phonesim::Report& r) { return r.bytesReceived == before + 2; }));
    EXPECT_TRUE(port_.read(1, 150ms).empty());

    // The close switches the phone off; the next open finds its ROM.
    port_.close();
    // Only the close ends the dead session; the next open finds the ROM again.
    ASSERT_TRUE(sim_->waitForClose(1000ms));
    EXPECT_EQ(boot(), (Bytes{0x44, 0xA0, 0x87, 0x01, 0xC2, 0x89, 0x18}));
    port_.write({0xEF});
    EXPECT_EQ(port_.read(3), (Bytes{0xC0, 0xCF, 0x00}));
    port_.close();
    sim_->stop();

    phonesim::Report r = sim_->report();
    EXPECT_EQ(r.powerOns, 2);
    EXPECT_TRUE(r.violations.empty()) << "lost bytes are no garbage: " << r.violations[0].what;
    ASSERT_EQ(r.sessions.size(), 2u);
    const phonesim::Session& dead = r.sessions[0];
    EXPECT_TRUE(dead.deadLink);
    EXPECT_EQ(dead.workingBaud, 115200u);
    EXPECT_EQ(dead.speedIndex, 1u);
    ASSERT_EQ(dead.commands.size(), 1u) << "the phone heard nothing after the speed change";
    EXPECT_EQ(dead.phases.back().name, "off (port closed)");
    EXPECT_FALSE(dead.switchedOff);
    EXPECT_FALSE(r.sessions[1].deadLink);

    std::ifstream json(dir_ + "/report.json");
    nlohmann::json j = nlohmann::json::parse(json);
    EXPECT_EQ(j["sessions"][0]["deadLink"], true);
    EXPECT_EQ(j["sessions"][0]["workingBaud"], 115200);
    EXPECT_EQ(j["sessions"][1]["deadLink"], false);
}

TEST_F(PhoneSimTest, HangUpAfterReceivedBytesThenANewPhoneBehindTheLink) {
    auto o = options();
    phonesim::Fault f;
    // The phone hangs up after five received bytes; six are written, so the line is gone before
    // the client's last byte is answered.
    ASSERT_TRUE(phonesim::parseFault("rx=hangup:5", f));
    o.faults = {f};
    start(o);
    ASSERT_TRUE(port_.open(link_));
    ASSERT_EQ(port_.read(1), Bytes{0xEB});
    // The pty behind the link before the hang-up; a new one replaces it afterwards.
    std::string before = sim_->slavePath();
    port_.write({0x44, 0xC6, 0x80, 0x96, 0x00, 0xC7});
    // The master is gone: the client's end reads end-of-file or an error.
    EXPECT_LT(port_.read(64, 300ms).size(), 64u);
    EXPECT_EQ(sim_->report().hangUps, 1);
    EXPECT_NE(sim_->slavePath(), before);
    port_.close();
    // The link now leads to a fresh pty with a phone that is off until opened.
    ASSERT_TRUE(port_.open(link_));
    EXPECT_EQ(port_.read(1), Bytes{0xEB});
    EXPECT_EQ(sim_->report().powerOns, 2);
}

TEST_F(PhoneSimTest, PowerCycles) {
    auto o = options();
    o.dumpPath = dir_ + "/flash.bin";
    o.reportPath = dir_ + "/report.json";
    start(o);
    boot();
    toWorkingSpeed();

    // A running bootstrap stays powered across close and re-open.
    port_.close();
    ASSERT_TRUE(sim_->waitForClose(1000ms));
    // Reopened directly at 115200, because the bootstrap kept the working rate while the port was
    // closed.
    ASSERT_TRUE(port_.open(link_, B115200));
    EXPECT_TRUE(port_.read(1, 100ms).empty()) << "no announcement: still in the bootstrap";
    port_.write({0xEF});
    EXPECT_EQ(port_.read(3), (Bytes{0xC0, 0xCF, 0x00}));

    // 0x12 and 0x34 go to the start of sector 0, where the dump file must show them.
    port_.write(sectorHeader(8192, kBase, 2));
    ASSERT_EQ(port_.read(1), Bytes{0xCB});
    port_.write({0x12, 0x34});
    ASSERT_EQ(port_.read(5).at(0), 0xCC);

    // Switch-off; the port stays open, and the next boot's flush powers the phone on again.
    port_.write({0xE8});
    EXPECT_EQ(port_.read(1), Bytes{0xC0});
    ASSERT_TRUE(sim_->waitForSwitchOff(1000ms));
    EXPECT_TRUE(port_.read(1, 100ms).empty());
    // Back to 38400 for the ROM. The flush then powers the phone on, and it announces.
    ASSERT_TRUE(port_.setSpeed(B38400));
    port_.flushInput();
    EXPECT_EQ(port_.read(1), Bytes{0xEB});
    port_.close();
    ASSERT_TRUE(sim_->waitForClose(1000ms));

    // A phone in its ROM goes off with the port: the next open finds it announcing afresh.
    ASSERT_TRUE(port_.open(link_));
    EXPECT_EQ(port_.read(1), Bytes{0xEB});
    port_.close();
    sim_->stop();

    phonesim::Report r = sim_->report();
    // Three power-ons: the first open, the flush after the switch-off, and the open that found a
    // phone left in its ROM.
    EXPECT_EQ(r.powerOns, 3);
    EXPECT_EQ(r.switchOffs, 1);
    ASSERT_EQ(r.sessions.size(), 3u);
    EXPECT_TRUE(r.sessions[0].switchedOff);
    EXPECT_EQ(r.sessions[0].phases.back().name, "off (switch-off)");
    EXPECT_EQ(r.sessions[1].phases.back().name, "off (port closed)");

    std::ifstream dump(dir_ + "/flash.bin", std::ios::binary);
    Bytes flash((std::istreambuf_iterator<char>(dump)), std::istreambuf_iterator<char>());
    ASSERT_EQ(flash.size(), 4 * 8192u + 2 * 65536u);
    EXPECT_EQ(flash[0], 0x12);
    EXPECT_EQ(flash[1], 0x34);
    EXPECT_EQ(flash[2], 0xFF);

    std::ifstream json(dir_ + "/report.json");
    std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    // The file holds exactly what toJson produces.
    EXPECT_EQ(text, r.toJson());
    // Keys in the compact form toJson writes, with numbers in decimal: 239 is 0xEF and 2097152 is
    // 0x200000.
    for (const char* key : {"\"powerOns\":3", "\"switchOffs\":1", "\"name\":\"rom\"",
                            "\"opcode\":239", "\"speedIndex\":1", "\"workingBaud\":115200",
                            "{\"size\":8192,\"address\":2097152,\"count\":2,\"sector\":0"})
        EXPECT_NE(text.find(key), std::string::npos) << key;

    // What scripts read back, with its types: numbers, booleans, null for no speed change.
    nlohmann::json j = nlohmann::json::parse(text);
    EXPECT_EQ(j["powerOns"], 3);
    EXPECT_EQ(j["hangUps"], 0);
    EXPECT_EQ(j["units"], 1) << "one unit without swaps, however many sessions";
    EXPECT_EQ(j["swaps"], 0);
    EXPECT_EQ(j["sessions"][2]["unit"], 1);
    ASSERT_EQ(j["sessions"].size(), 3u);
    const nlohmann::json& first = j["sessions"][0];
    EXPECT_EQ(first["phases"][0]["name"], "rom");
    EXPECT_EQ(first["phases"][0]["baud"], 38400);
    EXPECT_EQ(first["productType"], 2);
    EXPECT_EQ(first["spmMatch"], true);
    EXPECT_EQ(first["speedIndex"], 1);
    EXPECT_EQ(first["switchedOff"], true);
    EXPECT_EQ(first["commands"][0]["params"], nlohmann::json({0x00, 0xFF, 0xF9, 0x01, 0xF8}));
    const nlohmann::json& sector = first["sectors"][0];
    EXPECT_EQ(sector["address"], kBase);
    EXPECT_EQ(sector["sum"], 0x12 + 0x34);
    EXPECT_EQ(sector["answer"], 0xCC);
    EXPECT_TRUE(sector["answerUs"].is_number_integer());
    EXPECT_TRUE(j["sessions"][1]["speedIndex"].is_null()) << "no speed change in that session";
    EXPECT_EQ(j["sessions"][1]["phases"].back()["name"], "off (port closed)");
    EXPECT_EQ(first["frames"][0],
              nlohmann::json({{"kind", "answer"}, {"bytes", {0x44}}, {"value", 0}}));
    EXPECT_TRUE(j["violations"].is_array());
    EXPECT_TRUE(j["faults"].empty());
}

// A production line: after a switch-off the unit is taken out, and whatever the PC does on the
// line meanwhile wakes nothing; the next unit comes with a flash and a wear of its own.
TEST_F(PhoneSimTest, SwitchOffHandsTheLineToTheNextUnitAfterTheSwap) {
    constexpr uint32_t kSeed = 0xC0FFEE;
    constexpr auto kSwap = 1500ms;
    auto o = options();
    // The next unit arrives 1500 ms after a switch-off.
    o.swapMs = kSwap.count();
    o.prefillSeed = kSeed;
    o.weak = {{.offset = 2, .value = 0x00, .count = 1}};
    o.dumpPath = dir_ + "/flash.bin";
    o.dumpDir = dir_ + "/units";
    o.reportPath = dir_ + "/report.json";
    start(o);
    const Bytes prefilled = phonesim::prefillFlash(kSeed, 4 * 8192 + 2 * 65536);
    Bytes data(64);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i + 1);
    const Bytes programmed = cat({{0xCC}, sumLsbFirst(data)});
    // A programmed sector: erased, then the data, with the weak byte at 2 wrong.
    auto written = [&](Bytes flash, uint32_t offset) {
        std::fill_n(flash.begin() + offset, 8192, 0xFF);
        std::copy(data.begin(), data.end(), flash.begin() + offset);
        if (offset == 0) flash[2] = 0x00;
        return flash;
    };
    // Unit 1 has sectors 0 and 1 programmed, unit 2 only sector 0, each on the same starting
    // prefill.
    const Bytes unit1 = written(written(prefilled, 0), 8192), unit2 = written(prefilled, 0);
    auto head = [](const Bytes& flash, uint32_t offset) {
        return readAnswer(Bytes(flash.begin() + offset, flash.begin() + offset + 16));
    };

    // A session that ends without a switch-off keeps the unit on the line.
    ASSERT_TRUE(port_.open(link_));
    ASSERT_EQ(port_.read(1), Bytes{0xEB});
    // Closing while in the ROM powers the phone off but keeps the unit on the line; only a
    // switch-off starts a swap.
    port_.close();
    ASSERT_TRUE(sim_->waitForClose(1000ms));

    EXPECT_EQ(boot(), (Bytes{0x44, 0xA0, 0x87, 0x01, 0xC2, 0x89, 0x18}));
    EXPECT_EQ(program(0, 8192, data), programmed);
    EXPECT_EQ(program(8192, 8192, data), programmed);
    EXPECT_EQ(readFlash(0, 16), head(unit1, 0));
    port_.write({0xE8});
    ASSERT_EQ(port_.read(1), Bytes{0xC0});
    ASSERT_TRUE(sim_->waitForSwitchOff(1000ms));
    // The moment from which the next unit is on the line.
    const auto pluggedInBy = std::chrono::steady_clock::now() + kSwap;

    // Unit 1 is out: a flush, bytes and a new open find nobody.
    port_.flushInput();
    port_.write({0x44, 0xE8});
    EXPECT_TRUE(port_.read(1, 200ms).empty()) << "a flush woke a phone during the swap";
    port_.close();
    ASSERT_TRUE(sim_->waitForClose(1000ms));
    ASSERT_TRUE(port_.open(link_));
    EXPECT_TRUE(port_.read(1, 300ms).empty()) << "an open woke a phone during the swap";
    // Still two power-ons: neither the flush nor the reopen during the swap woke anything.
    EXPECT_EQ(sim_->report().powerOns, 2);

    // Unit 2 is plugged in while the port is open: it waits for the PC's next flush, as a phone
    // switched off on an open port does.
    std::this_thread::sleep_until(pluggedInBy + 100ms);
    EXPECT_TRUE(port_.read(1, 100ms).empty());
    port_.flushInput();
    EXPECT_EQ(port_.read(1), Bytes{0xEB});
    port_.close(); // its ROM goes off with the port, and the next open finds it again
    ASSERT_TRUE(sim_->waitForClose(1000ms));
    EXPECT_EQ(boot(), (Bytes{0x44, 0xA0, 0x87, 0x01, 0xC2, 0x89, 0x18}));
    // Unit 2's sector 1 still holds the prefill, not unit 1's data.
    EXPECT_EQ(readFlash(8192, 16), head(prefilled, 8192)) << "unit 2 has unit 1's flash";
    EXPECT_EQ(program(0, 8192, data), programmed);
    // Unit 2's weak byte fails on its first programming, because the count of programmings starts
    // again for each unit.
    EXPECT_EQ(readFlash(0, 16), head(unit2, 0)) << "the weak byte's wear starts again";
    port_.write({0xE8});
    ASSERT_EQ(port_.read(1), Bytes{0xC0});
    ASSERT_TRUE(sim_->waitForSwitchOff(1000ms, 2));
    port_.close();
    sim_->stop();

    phonesim::Report r = sim_->report();
    EXPECT_TRUE(r.violations.empty()) << r.violations[0].what;
    EXPECT_EQ(r.units, 2);
    EXPECT_EQ(r.swaps, 2);
    EXPECT_EQ(r.powerOns, 4);
    std::vector<int> units;
    for (const phonesim::Session& s : r.sessions)
        units.push_back(s.unit);
    // Sessions by unit: the early open and the boot on unit 1, then the flush and the reopen on
    // unit 2.
    EXPECT_EQ(units, (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(r.sectorWrites, (std::vector<uint32_t>{2, 1, 0, 0, 0, 0})) << "over the run";
    ASSERT_EQ(r.sessions[3].sectors.size(), 1u);
    EXPECT_EQ(r.sessions[3].sectors[0].programming, 1u) << "over the unit";
    EXPECT_EQ(r.sessions[3].sectors[0].weakBytes, 1u);

    auto file = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    // Each unit's flash at its switch-off goes to its own file, and the dump path holds the last
    // one.
    EXPECT_TRUE(file(dir_ + "/units/unit-1.bin") == unit1);
    EXPECT_TRUE(file(dir_ + "/units/unit-2.bin") == unit2);
    EXPECT_TRUE(file(dir_ + "/flash.bin") == unit2) << "the last unit switched off";
    EXPECT_FALSE(fs::exists(dir_ + "/units/unit-3.bin"));

    std::ifstream json(dir_ + "/report.json");
    nlohmann::json j = nlohmann::json::parse(json);
    EXPECT_EQ(j["units"], 2);
    EXPECT_EQ(j["swaps"], 2);
    EXPECT_EQ(j["sessions"][0]["unit"], 1);
    EXPECT_EQ(j["sessions"][3]["unit"], 2);
}

TEST_F(PhoneSimTest, StartRefusesAFaultItDoesNotKnow) {
    // A misspelt step would never fire, and the test using it would pass without testing.
    struct Case {
        phonesim::Fault fault;
        const char* error;
    };
    const Case cases[] = {
        {{.step = "sector.ned", .action = phonesim::FaultAction::Silence},
         "fault 2: unknown step: sector.ned (known: boot.announce, "},
        {{.step = "cmd.EF.pmu", .action = phonesim::FaultAction::SectorError, .value = 1},
         "fault 2: cd belongs to sector.end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        auto o = options();
        // The first fault is valid, so each error names the second one as fault 2.
        o.faults = {{.step = "boot.stack", .action = phonesim::FaultAction::SkipOnce}, c.fault};
        phonesim::Simulator sim(o);
        std::string error;
        EXPECT_FALSE(sim.start(&error));
        // rfind with position 0 matches only at the start, so this checks that the message begins
        // with the expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_FALSE(fs::is_symlink(link_)) << "nothing started";
    }
}

TEST(PhoneSimParsers, FaultSyntax) {
    phonesim::Fault f;
    ASSERT_TRUE(phonesim::parseFault("sector.end=cd:0x42@sector=2,attempt=1", f));
    EXPECT_EQ(f.action, phonesim::FaultAction::SectorError);
    EXPECT_EQ(f.value, 0x42);
    EXPECT_EQ(f.sector, 2);
    EXPECT_EQ(f.attempt, 1);
    // @every gives occurrence 0.
    ASSERT_TRUE(phonesim::parseFault("boot.announce=0x12@every", f));
    EXPECT_EQ(f.occurrence, 0);
    // n=3 sets the occurrence, with times left at 1.
    ASSERT_TRUE(phonesim::parseFault("cmd.E0.status=1@n=3", f));
    EXPECT_EQ(f.action, phonesim::FaultAction::Replace);
    EXPECT_EQ(f.value, 1);
    EXPECT_EQ(f.occurrence, 3);
    EXPECT_EQ(f.times, 1);
    // first=3 means from occurrence 1 for three times.
    ASSERT_TRUE(phonesim::parseFault("cmd.E6.sum=badsum@first=3", f));
    EXPECT_EQ(f.action, phonesim::FaultAction::BadChecksum);
    EXPECT_EQ(f.occurrence, 1);
    EXPECT_EQ(f.times, 3);
    // Conditions may come in any order.
    ASSERT_TRUE(phonesim::parseFault("sector.end=badsum@times=2,n=4,sector=1", f));
    EXPECT_EQ(f.occurrence, 4);
    EXPECT_EQ(f.times, 2);
    for (const char* bad :
         {"", "=1", "boot.stack", "boot.stack=0x100", "boot.stack=cd:1", "rx=silent", "rx=hangup",
          "cmd.EF.ack=try:2", "cmd.E9=try:0", "boot.stack=1@when=2", "boot.stack=noise:-1",
          "cmd.E6.data=badsum", "cmd.E6.sum=badsum@first=0", "cmd.E6.sum=badsum@times=0",
          "cmd.E6.sum=badsum@every,times=2"}) {
        std::string error;
        EXPECT_FALSE(phonesim::parseFault(bad, f, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(PhoneSimParsers, FaultTextsItDoesNotKnowAreRefusedByName) {
    struct Case {
        const char* text;
        const char* error; // start of the message
    };
    const Case cases[] = {
        {"boot.stak=1", "unknown step: boot.stak (known: boot.announce, boot.running, boot.stack,"},
        {"cmd.e9=try:3", "unknown step: cmd.e9 (known: "},
        {"sector.end=cd:1@when=2", "unknown condition: when=2 (known: "},
        {"sector.end=cd:1@sector=1,atempt=2", "unknown condition: atempt=2 (known: "},
        {"boot.stack=slient", "unknown action: slient (known: BYTE, silent, skip, noise:N,"},
        // Known words that do nothing where they are put.
        {"boot.stack=1@sector=2", "sector= and attempt= belong to sector.start, sector.end,"},
        {"rx=hangup:5@attempt=1", "sector= and attempt= belong to"},
        {"cmd.E8.ack=hangup:3", "hangup:N belongs to rx"},
        {"sector.start=badsum", "badsum belongs to cmd.E6.sum, sector.end"},
        {"cmd.E6.sum=badsum@first=2,n=3", "first=N goes without N, n=N or every"},
        {"cmd.E6.sum=badsum@2,first=2", "first=N goes without N, n=N or every"},
        {"sector.end=try:2", "try belongs to cmd.E9"},
    };
    for (const Case& c : cases) {
        phonesim::Fault f;
        std::string error;
        EXPECT_FALSE(phonesim::parseFault(c.text, f, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << ": " << error;
    }
}

// Runs the executable's command line in-process.
phonesim::CommandLineResult commandLine(std::vector<const char*> args,
                                        phonesim::CommandLine* line = nullptr) {
    // Prepends the program name as argv[0]. A scratch CommandLine takes the result when the caller
    // passes none.
    args.insert(args.begin(), "phonesim");
    phonesim::CommandLine scratch;
    return phonesim::parseCommandLine(int(args.size()), args.data(), line ? *line : scratch);
}

TEST(PhoneSimCommandLine, EveryOptionReachesTheSimulator) {
    phonesim::CommandLine line;
    auto r = commandLine({"--link",
                          "/tmp/old",
                          "--link=/tmp/ttyX",
                          "--spm",
                          "a.spm",
                          "--ids",
                          "1,0xE3",
                          "--extra-id",
                          "0x5A",
                          "--sectors",
                          "8192x2,65536",
                          "--pace",
                          "--program-ms",
                          "2.5",
                          "--announce-ms",
                          "0",
                          "--erase-result",
                          "status",
                          "--erase-status",
                          "0xF4",
                          "--max-baud",
                          "230400",
                          "--prefill",
                          "0xC0FFEE",
                          "--weak",
                          "0x2005:0:1",
                          "--weak",
                          "3:0xA5",
                          "--fault",
                          "cmd.E9=try:3",
                          "--fault",
                          "rx=hangup:5",
                          "--dump",
                          "d.bin",
                          "--report",
                          "r.json",
                          "--exit-after-switch-off"},
                         &line);
    ASSERT_TRUE(r.run) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const phonesim::Options& o = line.options;
    EXPECT_EQ(o.linkPath, "/tmp/ttyX") << "the last of a repeated option wins";
    EXPECT_EQ(o.spmPath, "a.spm");
    EXPECT_EQ(o.manufacturerId, 0x01);
    EXPECT_EQ(o.deviceId, 0xE3);
    EXPECT_EQ(o.extraIdByte, 0x5A);
    EXPECT_EQ(o.sectorSizes, (std::vector<uint32_t>{8192, 8192, 65536}));
    EXPECT_TRUE(o.pace);
    // --program-ms 2.5 becomes 0.0025 seconds per sector.
    EXPECT_DOUBLE_EQ(o.programSecondsPerSector, 0.0025);
    EXPECT_EQ(o.announceIntervalMs, 1) << "at least 1 ms";
    // --erase-result status drops the marker and keeps the status byte.
    EXPECT_FALSE(o.eraseSendsMarker);
    EXPECT_TRUE(o.eraseSendsStatus);
    EXPECT_EQ(o.eraseStatus, 0xF4);
    EXPECT_EQ(o.maxBaud, 230400u);
    EXPECT_EQ(o.prefillSeed, 0xC0FFEEu);
    ASSERT_EQ(o.weak.size(), 2u) << "every --weak counts";
    EXPECT_EQ(o.weak[0].offset, 0x2005u);
    EXPECT_EQ(o.weak[0].value, 0);
    EXPECT_EQ(o.weak[0].count, 1u);
    EXPECT_EQ(o.weak[1].offset, 3u);
    EXPECT_EQ(o.weak[1].value, 0xA5);
    EXPECT_EQ(o.weak[1].count, 0u) << "wrong for good";
    ASSERT_EQ(o.faults.size(), 2u);
    EXPECT_EQ(o.faults[0].action, phonesim::FaultAction::AnswerOnTry);
    EXPECT_EQ(o.faults[1].step, "rx");
    EXPECT_EQ(o.faults[1].count, 5u);
    EXPECT_EQ(o.dumpPath, "d.bin");
    EXPECT_EQ(o.reportPath, "r.json");
    EXPECT_TRUE(line.exitAfterSwitchOff);
    EXPECT_EQ(line.units, 1) << "--exit-after-switch-off ends after one unit";

    // A production line of three units, a dump of each.
    phonesim::CommandLine swaps;
    r = commandLine({"--link", "x", "--units", "3", "--swap-ms", "1500", "--dump-dir", "out/u"},
                    &swaps);
    ASSERT_TRUE(r.run) << r.err;
    EXPECT_EQ(swaps.options.swapMs, 1500u);
    EXPECT_EQ(swaps.options.dumpDir, "out/u");
    EXPECT_EQ(swaps.units, 3);
    // --units 1 together with --exit-after-switch-off is accepted, because both say one unit; a
    // different count conflicts.
    ASSERT_TRUE(commandLine({"--link", "x", "--units", "1", "--exit-after-switch-off"}, &swaps).run)
        << "the same thing said twice";

    // Defaults, and the same options a default run leaves alone.
    phonesim::CommandLine plain;
    ASSERT_TRUE(commandLine({"--link", "x"}, &plain).run);
    EXPECT_EQ(plain.options.manufacturerId, 0x89);
    // The default geometry has 32 sectors.
    EXPECT_EQ(plain.options.sectorSizes.size(), 32u);
    EXPECT_TRUE(plain.options.eraseSendsMarker);
    EXPECT_EQ(plain.options.maxBaud, 0u) << "no limit";
    EXPECT_FALSE(plain.options.prefillSeed) << "erased";
    EXPECT_FALSE(plain.exitAfterSwitchOff);
    EXPECT_EQ(plain.units, 0) << "until stopped";
    EXPECT_EQ(plain.options.swapMs, 0u) << "one unit";
    EXPECT_EQ(plain.options.dumpDir, "");
}

TEST(PhoneSimCommandLine, MistakesEndWithStatusTwoAndOneLineSayingWhat) {
    struct Case {
        std::vector<const char*> args;
        const char* line; // the last line on stderr
        bool usage;       // the usage comes first
    };
    const Case cases[] = {
        {{"--link", "x", "--fault", "boot.stak=1"},
         "phonesim: --fault boot.stak=1: unknown step: boot.stak (known: boot.announce,",
         false},
        {{"--link", "x", "--fault", "sector.end=cd:1@when=2"},
         "phonesim: --fault sector.end=cd:1@when=2: unknown condition: when=2",
         false},
        {{}, "phonesim: --link is required", true},
        {{"--link"}, "phonesim: missing value for --link", true},
        {{"--link", "x", "--fault"}, "phonesim: missing value for --fault", true},
        {{"--link", "x", "--bogus"}, "phonesim: unknown option --bogus", true},
        {{"--link", "x", "stray"}, "phonesim: unknown option stray", true},
        {{"--link", "x", "--ids", "0x89"}, "phonesim: --ids wants MAN,DEV", false},
        {{"--link", "x", "--extra-id", "256"}, "phonesim: bad --extra-id", false},
        {{"--link", "x", "--erase-result", "some"}, "phonesim: bad --erase-result", false},
        {{"--link", "x", "--erase-status", "q"}, "phonesim: bad --erase-status", false},
        {{"--link", "x", "--max-baud", "0"}, "phonesim: --max-baud wants a rate from 1 to", false},
        {{"--link", "x", "--max-baud", "4000001"}, "phonesim: --max-baud wants a rate", false},
        {{"--link", "x", "--max-baud", "0x1C200"}, "phonesim: --max-baud wants a rate", false},
        {{"--link", "x", "--prefill", "-1"}, "phonesim: --prefill wants a 32-bit seed", false},
        {{"--link", "x", "--prefill", "0x100000000"}, "phonesim: --prefill wants a 32-bit", false},
        {{"--link", "x", "--prefill", "4294967296"}, "phonesim: --prefill wants a 32-bit", false},
        {{"--link", "x", "--prefill", "12ab"}, "phonesim: --prefill wants a 32-bit seed", false},
        {{"--link", "x", "--prefill", "0x"}, "phonesim: --prefill wants a 32-bit seed", false},
        {{"--link", "x", "--weak", "5"}, "phonesim: --weak 5: expected OFFSET:VALUE[:N]", false},
        {{"--link", "x", "--weak", "5:1:2:3"}, "phonesim: --weak 5:1:2:3: expected OFFSET", false},
        {{"--link", "x", "--weak", "x:1"}, "phonesim: --weak x:1: bad offset: x", false},
        {{"--link", "x", "--weak", "-1:1"}, "phonesim: --weak -1:1: bad offset: -1", false},
        {{"--link", "x", "--weak", "5:256"}, "phonesim: --weak 5:256: bad value: 256", false},
        {{"--link", "x", "--weak", "5:"}, "phonesim: --weak 5:: bad value: ", false},
        {{"--link", "x", "--weak", "5:1:0"}, "phonesim: --weak 5:1:0: bad count: 0", false},
        // The flash size is known only once the geometry is read, whatever the order.
        {{"--link", "x", "--weak", "8192:1", "--sectors", "8192"},
         "phonesim: --weak: weak byte at 0x2000 is outside the flash (8192 bytes)",
         false},
        {{"--link", "x", "--weak", "0x10:1", "--weak", "16:2"},
         "phonesim: --weak: two weak bytes at 0x10",
         false},
        {{"--link", "x", "--swap-ms", "-1"},
         "phonesim: --swap-ms wants milliseconds from 0",
         false},
        {{"--link", "x", "--swap-ms", "1.5"}, "phonesim: --swap-ms wants milliseconds", false},
        {{"--link", "x", "--swap-ms", "0x3E8"}, "phonesim: --swap-ms wants milliseconds", false},
        {{"--link", "x", "--swap-ms", "86400001"}, "phonesim: --swap-ms wants milliseconds", false},
        {{"--link", "x", "--swap-ms", ""}, "phonesim: --swap-ms wants milliseconds", false},
        {{"--link", "x", "--units", "0"}, "phonesim: --units wants a count from 1 to", false},
        {{"--link", "x", "--units", "two"}, "phonesim: --units wants a count from 1 to", false},
        {{"--link", "x", "--units", "2"}, "phonesim: --units 2 needs --swap-ms", false},
        {{"--link", "x", "--units", "2", "--swap-ms", "0"},
         "phonesim: --units 2 needs --swap-ms",
         false},
        {{"--link", "x", "--swap-ms", "500", "--units", "2", "--exit-after-switch-off"},
         "phonesim: --exit-after-switch-off is --units 1, not --units 2",
         false},
        {{"--link", "x", "--dump-dir", ""}, "phonesim: --dump-dir wants a directory", false},
        {{"--link", "x", "--sectors", "8192x0"}, "phonesim: --sectors: bad sector count", false},
        {{"--link", "x", "--flash-file", "/nonexistent/flash.txt"},
         "phonesim: --flash-file: cannot open /nonexistent/flash.txt",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto r = commandLine(c.args);
        EXPECT_FALSE(r.run);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        size_t last = r.err.rfind('\n', r.err.size() - 2) + 1; // npos + 1 = 0: one line
        // Compares only the start of the last line; a message may carry more after the expected
        // text.
        EXPECT_EQ(r.err.compare(last, std::strlen(c.line), c.line), 0) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        // The usage comes first exactly in the cases marked usage.
        EXPECT_EQ(r.err.rfind("usage: phonesim --link PATH", 0) == 0, c.usage) << r.err;
    }
}

TEST(PhoneSimCommandLine, HelpPrintsTheUsageAndEndsWithZero) {
    // --help wins even after other valid options, and -h is its short form.
    for (auto args : {std::vector<const char*>{"--help"}, {"-h"}, {"--link", "x", "--help"}}) {
        auto r = commandLine(args);
        EXPECT_FALSE(r.run);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("usage: phonesim --link PATH [options]\n", 0), 0u) << r.out;
        for (const char* option : {"--link PATH", "--fault FAULT", "--exit-after-switch-off"})
            EXPECT_NE(r.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    }
}

TEST(PhoneSimParsers, Geometry) {
    std::vector<uint32_t> s;
    // 8192x2 expands to two 8192 sectors; hex sizes and a space after the comma are accepted.
    ASSERT_TRUE(phonesim::parseSectorList("8192x2, 0x10000", s));
    EXPECT_EQ(s, (std::vector<uint32_t>{8192, 8192, 65536}));
    EXPECT_FALSE(phonesim::parseSectorList("8192x0", s));
    EXPECT_FALSE(phonesim::parseSectorList("abc", s));

    char tmpl[] = "/tmp/phonesim_flash.XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A file with CRLF line ends, a comment, a blank line and two flash blocks. A sector line
    // gives a sector index or range and then a size, so 0-1*8192 becomes two 8 KiB sectors.
    std::ofstream(tmpl, std::ios::binary)
        << "# chips\r\n\r\nNEW_FLASH\r\nMANUFACTURER_NAME : A\r\nDEVICE_NAME : B\r\n"
           "PHILIPS_PRODUCT : x\r\nMANUFACTURER_ID : 137\r\nDEVICE_ID : 24\r\nNB_BANKS : 1\r\n"
           "NB_SECTORS : 3\r\nSTART_SECTOR_DESCRITPION\r\n0-1*8192*0\r\n2*65536*0\r\n"
           "END_SECTOR_DESCRIPTION\r\nEND_FLASH\r\n"
           "NEW_FLASH\r\nMANUFACTURER_ID : 1\r\nDEVICE_ID : 227\r\nSTART_SECTOR_DESCRITPION\r\n"
           "0*4096*0\r\nEND_SECTOR_DESCRIPTION\r\nEND_FLASH\r\n";
    // The file's ids are decimal: 137 and 24 are 0x89 and 0x18, and 227 is 0xE3.
    ASSERT_TRUE(phonesim::sectorsFromFlashFile(tmpl, 0x89, 0x18, s));
    EXPECT_EQ(s, (std::vector<uint32_t>{8192, 8192, 65536}));
    ASSERT_TRUE(phonesim::sectorsFromFlashFile(tmpl, 0x01, 0xE3, s));
    EXPECT_EQ(s, (std::vector<uint32_t>{4096}));
    std::string error;
    // No block for these ids makes the call fail, with an error that says so.
    EXPECT_FALSE(phonesim::sectorsFromFlashFile(tmpl, 0x20, 0x18, s, &error));
    EXPECT_NE(error.find("no flash block"), std::string::npos);
    ::unlink(tmpl);
}

} // namespace
