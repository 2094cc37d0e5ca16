// Network ports through a real access server: ser2net, run by the test on a free port of
// 127.0.0.1 (never the system's own service), serves the simulated phone's pty with RFC 2217.
// Downloads, a verify and a read through it at 115200 and 302325 baud, a server stopped in the
// middle of a download, and the connection failures the command line reports.
//
// The phone reads the PC's rate from its pty (TCGETS2 on the master): ser2net sets it there
// from our SET-BAUDRATE, so a wrong rate shows as a violation in its report. A pty has no
// DTR: ser2net cannot drive it and answers nothing to SET-CONTROL 8/9; the phone powers on
// when ser2net opens the pty (at our connection) and at our purge of its input.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <sstream>

#include "e2e/cli_process.h"
#include "e2e/engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ser2net where Debian puts it, or on PATH; "" when it is not installed.
std::string Ser2netPath() {
    for (const char* candidate : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
        if (access(candidate, X_OK) == 0) return candidate;
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (access((dir + "/ser2net").c_str(), X_OK) == 0) return dir + "/ser2net";
    }
    return "";
}

// A socket on a free port of 127.0.0.1: listening (backlog `backlog`) or, with backlog < 0,
// only bound, so that a connection to the port is refused. -1 on failure.
int LoopbackSocket(int backlog, int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (backlog >= 0 && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

int FreePort() {
    int port = 0;
    const int fd = LoopbackSocket(-1, &port);
    if (fd >= 0) close(fd);
    return port;
}

// Whether something listens on 127.0.0.1:port (from /proc/net/tcp, without connecting: a
// connection would make ser2net open the phone's pty).
bool Listening(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") return true;
    }
    return false;
}

// One ser2net process serving `device` with RFC 2217 on 127.0.0.1:port.
class Ser2net {
  public:
    ~Ser2net() { Stop(SIGTERM); }

    bool Start(const fs::path& dir, const fs::path& device, int port, std::string* log) {
        config_ = dir / "ser2net.yaml";
        log_ = dir / "ser2net.log";
        e2e::WriteFile(config_, "%YAML 1.1\n"
                                "---\n"
                                "connection: &phone\n"
                                "    accepter: telnet(rfc2217),tcp,127.0.0.1," +
                                    std::to_string(port) +
                                    "\n"
                                    "    enable: on\n"
                                    "    options:\n"
                                    "      kickolduser: true\n"
                                    "    connector: serialdev," +
                                    device.string() + ",38400e81,local\n");
        // -n: stay in the foreground; -u: no UUCP lock files.
        pid_ =
            e2e::SpawnProgram(dir, {Ser2netPath(), "-n", "-u", "-c", config_.string()}, log_, log_);
        for (int i = 0; i < 500 && pid_ > 0 && !Listening(port); ++i)
            std::this_thread::sleep_for(10ms);
        *log = e2e::ReadFile(log_);
        return pid_ > 0 && Listening(port);
    }

    // Sends `signal`; a ser2net that is still there 3 s later is killed. (Asked to stop while
    // it closes a connection, ser2net 4.3 can stay behind with nothing open.)
    void Stop(int signal) {
        if (pid_ <= 0) return;
        kill(pid_, signal);
        int status = 0;
        for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(10ms);
        if (kill(pid_, SIGKILL) == 0) {
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    fs::path config_, log_;
};

#define SKIP_WITHOUT_SER2NET()                                                                     \
    if (Ser2netPath().empty()) GTEST_SKIP() << "ser2net is not installed (scripts/install-deps)"

// --- the command line ----------------------------------------------------------------------

class Rfc2217Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/dwl87-rfc2217-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::copy_file(fs::path(DWL_SOURCE_DIR) / "data/flash.txt", dir_ / "flash.txt");
        fs::copy_file(fs::path(DWL_SOURCE_DIR) / "data/dwl87.spm", dir_ / "dwl87.spm");
    }
    void TearDown() override {
        server_.Stop(SIGTERM);
        sim_.Stop();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The phone (Intel 28F160B3B of the shipped flash.txt) behind ser2net; the port's URL.
    std::string StartPhoneBehindServer() {
        std::string log;
        EXPECT_TRUE(
            sim_.Start(dir_,
                       {DWL_PHONESIM_PATH, "--link", (dir_ / "tty").string(), "--spm",
                        (dir_ / "dwl87.spm").string(), "--ids", "0x89,0x91", "--flash-file",
                        (dir_ / "flash.txt").string(), "--dump", (dir_ / "dump.bin").string(),
                        "--report", (dir_ / "report.json").string()},
                       dir_ / "sim.log", &log))
            << log;
        const int port = FreePort();
        EXPECT_TRUE(server_.Start(dir_, dir_ / "tty", port, &log)) << log;
        return "rfc2217://127.0.0.1:" + std::to_string(port);
    }

    std::string MakeImage(size_t n) {
        std::string image(n, '\0');
        uint32_t x = 0x2217;
        for (auto& c : image) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        e2e::WriteFile(dir_ / "image.cla", image);
        return image;
    }

    e2e::RunResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), DWL_CLI_PATH);
        return e2e::RunProgram(dir_, args);
    }

    fs::path dir_;
    e2e::SimProcess sim_;
    Ser2net server_;
};

class Rfc2217Rate : public Rfc2217Cli, public ::testing::WithParamInterface<int> {};

// A download with its verify, then a read of what it wrote, at the rate of the case: the
// phone saw every exchange at the rate asked for, the flash and the file hold the image.
TEST_P(Rfc2217Rate, DownloadVerifyAndReadThroughSer2net) {
    SKIP_WITHOUT_SER2NET();
    const std::string rate = std::to_string(GetParam());
    // Pseudo-random bytes: several hundred of them are 0xFF, doubled on the wire.
    const std::string image = MakeImage(3 * 8192 + 70000 + 17);
    const std::string url = StartPhoneBehindServer();

    e2e::RunResult r = Cli({"flash", "image.cla", "--port", url, "--speed", rate, "--verify"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Verify: the flash holds the software file"), std::string::npos);
    EXPECT_NE(r.out.find("Download successful"), std::string::npos);

    r = Cli({"read", "back.bin", "--port", url, "--speed", rate, "--length",
             std::to_string(image.size())});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(e2e::ReadFile(dir_ / "back.bin") == image) << "the read differs from the image";

    sim_.Stop();
    const std::string dump = e2e::ReadFile(dir_ / "dump.bin");
    EXPECT_TRUE(dump.compare(0, image.size(), image) == 0) << "the flash does not hold the image";
    const std::string report = e2e::ReadFile(dir_ / "report.json");
    EXPECT_NE(report.find("\"violations\":[]"), std::string::npos) << report;
    // Both boots ran at the rate asked for after the speed change, as the pty showed it.
    const std::string working = "\"workingBaud\":" + rate + ",\"switchedOff\":true";
    const size_t first = report.find(working);
    ASSERT_NE(first, std::string::npos) << report;
    EXPECT_NE(report.find(working, first + 1), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Rates, Rfc2217Rate, ::testing::Values(115200, 302325),
                         [](const auto& info) { return std::to_string(info.param); });

// Connections that fail: nothing on the port, a TCP server that says nothing (not RFC 2217),
// a server whose queue of connections is full (no connection within 5 s). Each is an open
// failure of class 5 with its own code and a line that says why, and none hangs.
TEST_F(Rfc2217Cli, ConnectionFailuresAreOpenErrorsThatSayWhy) {
    int refusedPort = 0, silentPort = 0, fullPort = 0;
    const int reserved = LoopbackSocket(-1, &refusedPort);
    const int silent = LoopbackSocket(4, &silentPort); // the kernel accepts for it
    const int full = LoopbackSocket(0, &fullPort);
    ASSERT_TRUE(reserved >= 0 && silent >= 0 && full >= 0);
    // Fill the full server's queue: further connection attempts get no answer at all.
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(fullPort));
        (void)!connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(100ms);

    struct Case {
        int port;
        int code;
        const char* why;
    } cases[] = {
        {refusedPort, RS232_ERR_NET_REFUSED, "connection refused"},
        {silentPort, RS232_ERR_NET_NOT_RFC2217, "the server does not speak RFC 2217"},
        {fullPort, RS232_ERR_NET_TIMEOUT, "no connection within 5 s"},
    };
    // The three run side by side: two of them take the whole 5 s.
    std::vector<pid_t> runs;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string url = "rfc2217://127.0.0.1:" + std::to_string(cases[i].port);
        const std::string tag = std::to_string(i);
        runs.push_back(e2e::SpawnProgram(dir_, {DWL_CLI_PATH, "info", "--json", "--port", url},
                                         dir_ / ("out" + tag), dir_ / ("err" + tag)));
    }
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string url = "rfc2217://127.0.0.1:" + std::to_string(c.port);
        const std::string tag = std::to_string(i);
        EXPECT_EQ(e2e::WaitProgram(runs[i]), RESULT_PC_LIBRARY) << url;
        const std::string out = e2e::ReadFile(dir_ / ("out" + tag));
        const std::string err = e2e::ReadFile(dir_ / ("err" + tag));
        EXPECT_NE(out.find("\"result\":{\"class\":5,\"code\":" + std::to_string(c.code) + ","),
                  std::string::npos)
            << out;
        EXPECT_NE(err.find(url + ": " + c.why), std::string::npos) << err;
        EXPECT_EQ(err.find("hint:"), std::string::npos) << "no device hint for a network port";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s) << "an open hung";
    for (int fd : fillers)
        close(fd);
    close(reserved);
    close(silent);
    close(full);
}

// --- the window ------------------------------------------------------------------------------

constexpr int kTimeScale = 10;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class Rfc2217Window : public enginetest::PhoneFixture {
  protected:
    void TearDown() override {
        server_.Stop(SIGTERM);
        PhoneFixture::TearDown();
    }

    // A phone that takes its time over each sector, reached through ports.txt only.
    void StartPhoneBehindPorts() {
        auto options = PhoneOptions();
        options.programSecondsPerSector = 0.2;
        StartPhone(options);
        BindPortDevice(1, nullptr); // COM1 is what ports.txt says
    }

    DownloadResult Start() {
        dwl52_ResetLastDisplayedResult();
        EXPECT_TRUE(HeadlessPress(v_Panel, MAIN_START));
        DownloadResult result{-1, -1};
        EXPECT_TRUE(dwl52_LastDisplayedResult(&result.resultClass, &result.errorCode));
        if (result.resultClass == RESULT_SUCCESS) {
            EXPECT_TRUE(HeadlessPress(v_PanelSuccessful, SUCCESSFUL_OK));
        }
        return result;
    }

    Ser2net server_;
};

// ports.txt maps COM1 to the server. A healthy Start through it; then the server is killed
// in the middle of the next one, which ends with the sector's time-out within its bound,
// sleeping rather than spinning; once the server is back (and the phone switched off and
// on), the next Start connects afresh and programs the phone.
TEST_F(Rfc2217Window, AServerStoppedMidDownloadTimesOutAndTheNextStartWorks) {
    SKIP_WITHOUT_SER2NET();
    const int port = FreePort();
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);
    enginetest::WriteText(dir_ / "ports.txt", "COM1 = " + url + "\n");
    const auto image = enginetest::Pattern(80000);
    LoadPackage(image);
    EnableStart();
    StartPhoneBehindPorts();
    std::string log;
    ASSERT_TRUE(server_.Start(dir_, sim().linkPath(), port, &log)) << log;

    PlatformSetTimeScaleForTests(kTimeScale);
    int64_t start = PlatformMonotonicMs();
    ASSERT_EQ(Start().resultClass, RESULT_SUCCESS);
    const int64_t healthyMs = PlatformMonotonicMs() - start;

    // Stop the server (at once, as a crash or a power cut would) once the phone has received
    // 20000 bytes of the next Start: in its second sector.
    std::atomic<bool> done{false}, stopped{false};
    const uint64_t receivedBefore = sim().report().bytesReceived;
    std::thread stopper([&] {
        while (!done) {
            if (sim().report().bytesReceived >= receivedBefore + 20000) {
                server_.Stop(SIGKILL);
                stopped = true;
                return;
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    const double cpuBefore = ProcessCpuSeconds();
    const auto realStart = std::chrono::steady_clock::now();
    start = PlatformMonotonicMs();
    const DownloadResult cut = Start();
    const int64_t elapsedMs = PlatformMonotonicMs() - start;
    const double realSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    const double cpuSeconds = ProcessCpuSeconds() - cpuBefore;
    done = true;
    stopper.join();
    ASSERT_TRUE(stopped) << "the download ended before the server was stopped";
    EXPECT_EQ(cut.resultClass, RESULT_SECTOR_TIMEOUT) << cut.errorCode;
    // The sector's answer wait (10 s) and the switch-off's, a margin, what a healthy Start
    // takes on this machine now.
    EXPECT_LE(elapsedMs, (2 * 10 + 2) * 1000 + healthyMs) << "healthy: " << healthyMs << " ms";
    EXPECT_LT(cpuSeconds, 0.2 * realSeconds + 0.05)
        << cpuSeconds << " s of CPU over " << realSeconds << " s";
    EXPECT_TRUE(PanelUnlocked());
    EXPECT_EQ(RS232ActiveDescriptor(nullptr), -1);

    sim_->stop();
    sim_.reset();
    StartPhoneBehindPorts();
    ASSERT_TRUE(server_.Start(dir_, sim().linkPath(), port, &log)) << log;
    EXPECT_EQ(Start().resultClass, RESULT_SUCCESS);
    const auto flash = sim().flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(sim().report().violations.empty());
}

} // namespace
