// A production line: several phones flashed at once, one worker per port, a JSON record per
// unit on stdout and in the log; production mode on one port; Ctrl-C in the middle of a run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "e2e/cli_process.h"
#include "support/pty.h"

using namespace e2e;
using Json = nlohmann::json;

namespace {

class ProductionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/dwl87-production-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::copy_file(fs::path(DWL_SOURCE_DIR) / "data/flash.txt", dir_ / "flash.txt");
        fs::copy_file(fs::path(DWL_SOURCE_DIR) / "data/dwl87.spm", dir_ / "dwl87.spm");
        image_ = std::string(70000, '\0');
        uint32_t x = 0xC0FFEE;
        for (auto& c : image_) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        WriteFile(dir_ / "image.cla", image_);
    }

    void TearDown() override {
        sims_.clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Phone `n` on dir/ttyN (Intel 28F160B3B of the shipped flash.txt), with extra options.
    void StartPhone(int n, std::vector<std::string> extra = {}) {
        const std::string name = "tty" + std::to_string(n);
        std::vector<std::string> args = {DWL_PHONESIM_PATH,
                                         "--link",
                                         (dir_ / name).string(),
                                         "--spm",
                                         (dir_ / "dwl87.spm").string(),
                                         "--ids",
                                         "0x89,0x91",
                                         "--flash-file",
                                         (dir_ / "flash.txt").string(),
                                         "--dump",
                                         (dir_ / (name + ".dump")).string(),
                                         "--report",
                                         (dir_ / (name + ".json")).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        sims_.push_back(std::make_unique<SimProcess>());
        std::string log;
        ASSERT_TRUE(sims_.back()->Start(dir_, args, dir_ / (name + ".log"), &log)) << log;
    }

    Json Report(int n) {
        sims_.at(static_cast<size_t>(n - 1))->Stop();
        return Json::parse(ReadFile(dir_ / ("tty" + std::to_string(n) + ".json")));
    }

    std::string Port(int n) const { return (dir_ / ("tty" + std::to_string(n))).string(); }

    static std::vector<Json> Lines(const std::string& text) {
        std::vector<Json> records;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            records.push_back(Json::parse(line)); // throws on a line that is not JSON
        return records;
    }

    static std::vector<std::string> Cli(std::vector<std::string> args) {
        args.insert(args.begin(), DWL_CLI_PATH);
        return args;
    }

    fs::path dir_;
    std::string image_;
    std::vector<std::unique_ptr<SimProcess>> sims_;
};

// Four phones at once, the third with a sector that never takes: three succeed, one fails with
// its class, the exit status is that class, and each unit has one record on stdout and one
// line in the log.
TEST_F(ProductionTest, FourPhonesInParallelOneRecordEach) {
    for (int n = 1; n <= 4; ++n)
        StartPhone(n, n == 3 ? std::vector<std::string>{"--fault", "sector.end=badsum@every"}
                             : std::vector<std::string>{});
    RunResult r = RunProgram(
        dir_, Cli({"flash", "image.cla", "--port", Port(1), "--port", Port(2), "--port", Port(3),
                   "--port", Port(4), "--json", "--log", "line.log", "--speed", "8"}));
    EXPECT_EQ(r.status, 12) << r.err;

    std::vector<Json> records;
    ASSERT_NO_THROW(records = Lines(r.out)) << r.out;
    ASSERT_EQ(records.size(), 4u) << r.out;
    std::vector<Json> logged;
    ASSERT_NO_THROW(logged = Lines(ReadFile(dir_ / "line.log")));
    ASSERT_EQ(logged.size(), 4u);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const auto byPort = [&](const Json& j) { return j["port"] == Port(n); };
        auto record = std::find_if(records.begin(), records.end(), byPort);
        ASSERT_NE(record, records.end());
        EXPECT_NE(std::find_if(logged.begin(), logged.end(), byPort), logged.end());
        const Json& j = *record;
        EXPECT_EQ(j["device"], Port(n));
        EXPECT_TRUE(j["adapter"].is_null());
        EXPECT_EQ(j["image"]["bytes"], image_.size());
        EXPECT_EQ(j["image"]["path"], "image.cla");
        EXPECT_EQ(j["image"]["sha256"].get<std::string>().size(), 64u);
        EXPECT_EQ(j["flash"]["manufacturer"], 0x89);
        EXPECT_EQ(j["flash"]["device"], 0x91);
        EXPECT_EQ(j["speed_baud"], 302325);
        EXPECT_EQ(j["verify"], "off");
        EXPECT_TRUE(j["backup"].is_null());
        EXPECT_TRUE(j["read"].is_null());
        EXPECT_GT(j["seconds"].get<double>(), 0.0);
        EXPECT_EQ(j["started"].get<std::string>().size(), 20u); // 2026-12-13T07:15:56Z
        const Json report = Report(n);
        EXPECT_TRUE(report["violations"].empty()) << report["violations"].dump();
        if (n == 3) {
            EXPECT_EQ(j["result"]["class"], 12);
            EXPECT_EQ(j["result"]["message"], "Problem : Bad checksum");
            EXPECT_EQ(j["sectors"], 0);
            EXPECT_GT(j["retries"].get<int>(), 0);
        } else {
            EXPECT_EQ(j["result"]["class"], 0);
            EXPECT_EQ(j["result"]["code"], 0);
            EXPECT_EQ(j["sectors"], 9); // 70000 bytes: eight 8 KiB sectors and part of the ninth
            EXPECT_EQ(j["retries"], 0);
            const std::string dump = ReadFile(dir_ / ("tty" + std::to_string(n) + ".dump"));
            EXPECT_EQ(dump.compare(0, image_.size(), image_), 0);
        }
    }
    // Human text, each line with its port, on stderr.
    EXPECT_NE(r.err.find("[" + Port(3) + "] Problem : Bad checksum"), std::string::npos) << r.err;
}

// Production mode on one port: two phones in a row, the simulator swapping units after each
// switch-off; a record for each.
TEST_F(ProductionTest, LoopFlashesPhoneAfterPhone) {
    StartPhone(1, {"--swap-ms", "2000", "--units", "2", "--dump-dir", (dir_ / "units").string()});
    RunResult r = RunProgram(
        dir_, Cli({"flash", "image.cla", "--port", Port(1), "--loop", "--count", "2", "--json"}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Json> records;
    ASSERT_NO_THROW(records = Lines(r.out)) << r.out;
    ASSERT_EQ(records.size(), 2u);
    for (const Json& j : records)
        EXPECT_EQ(j["result"]["class"], 0) << j.dump();
    EXPECT_LT(r.err.find("Waiting for the phone to be taken away"),
              r.err.find("Waiting for the next phone"));
    const Json report = Report(1);
    EXPECT_EQ(report["units"], 2);
    EXPECT_EQ(report["switchOffs"], 2);
    for (const char* unit : {"unit-1.bin", "unit-2.bin"})
        EXPECT_EQ(ReadFile(dir_ / "units" / unit).compare(0, image_.size(), image_), 0) << unit;
}

// Ctrl-C while three phones are being flashed: every unit ends its sector exchange, is switched
// off and says "interrupted"; exit 130; no phone saw a broken exchange.
TEST_F(ProductionTest, CtrlCStopsEveryUnitBetweenCommands) {
    for (int n = 1; n <= 3; ++n)
        StartPhone(n, {"--pace"});
    const pid_t cli = SpawnProgram(dir_,
                                   Cli({"flash", "image.cla", "--port", Port(1), "--port", Port(2),
                                        "--port", Port(3), "--json"}),
                                   dir_ / "out.txt", dir_ / "err.txt");
    ASSERT_GT(cli, 0);
    // Into the first sector of each (the boot and speed change take well under a second).
    for (int i = 0; i < 300; ++i) {
        const std::string err = ReadFile(dir_ / "err.txt");
        size_t started = 0;
        for (int n = 1; n <= 3; ++n)
            started +=
                err.find("[" + Port(n) + "]  Download sector by sector") != std::string::npos;
        if (started == 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(cli, SIGINT);
    EXPECT_EQ(WaitProgram(cli), 130) << ReadFile(dir_ / "err.txt");
    std::vector<Json> records;
    ASSERT_NO_THROW(records = Lines(ReadFile(dir_ / "out.txt")));
    ASSERT_EQ(records.size(), 3u);
    for (const Json& j : records) {
        EXPECT_TRUE(j["result"]["class"].is_null()) << j.dump();
        EXPECT_TRUE(j["result"]["code"].is_null());
        EXPECT_EQ(j["result"]["message"], "interrupted");
    }
    for (int n = 1; n <= 3; ++n) {
        const Json report = Report(n);
        EXPECT_TRUE(report["violations"].empty()) << report["violations"].dump();
        EXPECT_EQ(report["switchOffs"], 1) << n;
        // Each sector the phone began was finished: no header without its answer.
        for (const Json& session : report["sessions"])
            for (const Json& sector : session["sectors"])
                EXPECT_TRUE(sector.contains("answerUs") && sector["answerUs"].get<double>() > 0)
                    << sector.dump();
    }
}

// On a terminal each port has one row, redrawn in place, that ends with its result.
TEST_F(ProductionTest, LiveRowsOnATerminal) {
    StartPhone(1);
    StartPhone(2, {"--fault", "sector.end=badsum@every"});
    dwltest::PtyPair terminal;
    ASSERT_TRUE(terminal.Open());
    const pid_t cli = SpawnProgram(
        dir_, Cli({"flash", "image.cla", "--port", Port(1), "--port", Port(2), "--speed", "8"}),
        terminal.slavePath(), dir_ / "err.txt");
    std::string screen;
    int status = -1;
    // The terminal must be read, or the program would block on it. A master whose slave is not
    // open yet reads nothing at once: wait a little between the reads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto bytes = terminal.Read(1 << 16, 50);
        screen.append(bytes.begin(), bytes.end());
        if (waitpid(cli, &status, WNOHANG) == cli) break;
        if (bytes.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto rest = terminal.Read(1 << 16, 200);
    screen.append(rest.begin(), rest.end());
    ASSERT_TRUE(WIFEXITED(status)) << screen;
    EXPECT_EQ(WEXITSTATUS(status), 12);
    EXPECT_NE(screen.find("\033[2A"), std::string::npos) << "rows never redrawn in place";
    // The last drawing: one row per port, in --port order, with the rate and the result.
    const size_t last = screen.rfind("\033[2A");
    const std::string rows = screen.substr(last);
    const size_t row1 = rows.find(Port(1));
    const size_t row2 = rows.find(Port(2));
    ASSERT_NE(row1, std::string::npos) << rows;
    ASSERT_NE(row2, std::string::npos) << rows;
    EXPECT_LT(row1, row2);
    const std::string first = rows.substr(row1, row2 - row1);
    EXPECT_NE(first.find("100%"), std::string::npos) << first;
    EXPECT_NE(first.find("302325 baud"), std::string::npos) << first;
    EXPECT_NE(first.find("ok"), std::string::npos) << first;
    EXPECT_NE(rows.substr(row2).find("class 12"), std::string::npos) << rows.substr(row2);
}

// {port} in a read's OUTPUT gives each unit its own file.
TEST_F(ProductionTest, ReadsOfSeveralPortsGoToTheirOwnFiles) {
    StartPhone(1, {"--prefill", "1"});
    StartPhone(2, {"--prefill", "2"});
    RunResult r = RunProgram(dir_, Cli({"read", "flash-{port}.bin", "--port", Port(1), "--port",
                                        Port(2), "--length", "0x10000"}));
    EXPECT_EQ(r.status, 0) << r.err;
    for (int n = 1; n <= 2; ++n) {
        const std::string tty = "tty" + std::to_string(n);
        Report(n); // writes the dump
        const std::string read = ReadFile(dir_ / ("flash-" + tty + ".bin"));
        EXPECT_EQ(read.size(), 0x10000u) << tty;
        EXPECT_EQ(read, ReadFile(dir_ / (tty + ".dump")).substr(0, 0x10000)) << tty;
        EXPECT_NE(
            r.out.find("[" + Port(n) + "] Read 65536 bytes to flash-" + tty + ".bin (sha256 "),
            std::string::npos)
            << r.out;
    }
}

// Names that would collide are refused before anything starts.
TEST_F(ProductionTest, SeveralPortsNeedPortInTheFileNames) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"flash", "image.cla", "--port", "COM1", "--port", "COM2", "--backup", "b.bin"},
             {"read", "out.bin", "--port", "COM1", "--port", "COM2"},
             {"on", "--port", "COM1", "--port", "COM2"},
             {"flash", "image.cla", "--count", "2"},
             {"read", "out.bin", "--loop"},
         }) {
        RunResult r = RunProgram(dir_, Cli(args));
        EXPECT_EQ(r.status, 64) << args[0] << " " << r.err;
    }
}

} // namespace
