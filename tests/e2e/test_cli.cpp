// End-to-end runs of the dwl87-cli executable against a phonesim process over a pty: what a
// script on a production line sees (exit status, exact messages, the simulated flash).
#include <gtest/gtest.h>

#include "e2e/cli_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/sysfs_tree.h"

extern char** environ;

namespace fs = std::filesystem;

using namespace e2e;

namespace {

// A technician's directory: flash.txt, dwl87.spm, an image, ports.txt mapping COM1 to a
// phonesim process started with the options of the test.
class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/dwl87-cli-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::copy_file(fs::path(DWL_SOURCE_DIR) / "data/flash.txt", dir_ / "flash.txt");
        fs::copy_file(fs::path(DWL_SOURCE_DIR) / "data/dwl87.spm", dir_ / "dwl87.spm");
        WriteFile(dir_ / "ports.txt", "COM1 = " + (dir_ / "tty").string() + "\n");
    }

    void TearDown() override {
        StopSim();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Image of n bytes, not a repeating pattern (a shifted sector would show).
    std::string MakeImage(size_t n) {
        std::string image(n, '\0');
        uint32_t x = 0x12345678;
        for (auto& c : image) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        WriteFile(dir_ / "image.cla", image);
        return image;
    }

    // Intel 28F160B3B (0x89 / 0x91) of the shipped flash.txt unless ids are given.
    void StartSim(std::vector<std::string> extra = {}, std::string ids = "0x89,0x91") {
        std::vector<std::string> args = {DWL_PHONESIM_PATH,
                                         "--link",
                                         (dir_ / "tty").string(),
                                         "--spm",
                                         (dir_ / "dwl87.spm").string(),
                                         "--ids",
                                         ids,
                                         "--dump",
                                         (dir_ / "dump.bin").string(),
                                         "--report",
                                         (dir_ / "report.json").string()};
        if (ids == "0x89,0x91") {
            args.insert(args.end(), {"--flash-file", (dir_ / "flash.txt").string()});
        } else {
            args.insert(args.end(), {"--sectors", "65536x4"});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        fs::path log = dir_ / "sim.log";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(posix_spawn(&simPid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 200 && ReadFile(log).find("ready") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(ReadFile(log).find("ready"), std::string::npos) << ReadFile(log);
    }

    // Ends the simulator (it writes its dump and report) and returns the report.
    std::string StopSim() {
        if (simPid_ > 0) {
            kill(simPid_, SIGINT);
            int status = 0;
            waitpid(simPid_, &status, 0);
            simPid_ = -1;
        }
        return ReadFile(dir_ / "report.json");
    }

    RunResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), DWL_CLI_PATH);
        return RunProgram(dir_, args);
    }

    fs::path dir_;
    pid_t simPid_ = -1;
};

TEST_F(CliTest, FlashProgramsTheImageAndSaysSo) {
    std::string image = MakeImage(3 * 8192 + 70000 + 17); // 8 KB boot sectors, then 64 KB
    StartSim();
    RunResult r = Cli({"flash", "image.cla"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" Check the compatibility "), std::string::npos);
    EXPECT_NE(r.out.find(" Download sector by sector "), std::string::npos);
    EXPECT_NE(r.out.find(" You do not need to remove the battery to start the mobile "),
              std::string::npos);
    EXPECT_NE(r.out.find("Download successful"), std::string::npos);
    EXPECT_NE(r.out.find("BOOT FROM A PCF5087"), std::string::npos);
    std::string report = StopSim();
    std::string dump = ReadFile(dir_ / "dump.bin");
    ASSERT_GE(dump.size(), image.size());
    EXPECT_TRUE(dump.compare(0, image.size(), image) == 0) << "flash does not hold the image";
    EXPECT_EQ(dump[image.size()], '\xFF') << "bytes after the image must stay erased";
    EXPECT_NE(report.find("\"switchedOff\":true"), std::string::npos) << report;
}

// --speed auto on a cable that fails above 280000 baud: one fallback, its two lines in order,
// the download at 270833 baud.
TEST_F(CliTest, FlashAtTheFastestSpeedThatWorks) {
    std::string image = MakeImage(20000);
    StartSim({"--max-baud", "280000"});
    RunResult r = Cli({"flash", "--speed", "auto", "image.cla"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const size_t failed = r.out.find(" Link speed 302325 baud failed, trying 270833 baud ");
    const size_t offOn = r.out.find(" Switch the phone off and on again ");
    const size_t rate = r.out.find(" Link speed: 270833 baud ");
    const size_t check = r.out.find(" Check the compatibility ");
    ASSERT_NE(failed, std::string::npos) << r.out;
    EXPECT_TRUE(failed < offOn && offOn < rate && rate < check) << r.out;
    std::string report = StopSim();
    std::string dump = ReadFile(dir_ / "dump.bin");
    ASSERT_GE(dump.size(), image.size());
    EXPECT_TRUE(dump.compare(0, image.size(), image) == 0) << "flash does not hold the image";
    EXPECT_NE(report.find("\"deadLink\":true"), std::string::npos) << report;
    EXPECT_NE(report.find("\"workingBaud\":270833"), std::string::npos) << report;
}

// read: the whole flash of the identified chip, the line scripts rely on, the phone switched
// off; a range beyond the chip is known after the boot and reads nothing.
TEST_F(CliTest, ReadTheFlashIntoAFile) {
    StartSim({"--prefill", "77"});
    RunResult r = Cli({"read", "--speed", "8", "out.bin"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string report = StopSim();
    const std::string dump = ReadFile(dir_ / "dump.bin");
    const std::string read = ReadFile(dir_ / "out.bin");
    EXPECT_EQ(read.size(), 2097152u);
    EXPECT_EQ(read, dump);
    const size_t line = r.out.find("Read 2097152 bytes to out.bin (sha256 ");
    ASSERT_NE(line, std::string::npos) << r.out;
    const std::string digest = r.out.substr(line + 38, 64);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
    EXPECT_EQ(r.out.substr(line + 38 + 64, 2), ")\n");
    EXPECT_NE(report.find("\"switchOffs\":1"), std::string::npos) << report;

    StartSim({"--prefill", "77"});
    r = Cli({"read", "--offset", "0x1FFFFF", "--length", "2", "beyond.bin"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("FLASH DESCRIPTION : Not enough sector to download this software"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "beyond.bin"));
}

// Ctrl-C in the middle of a read: the block under way ends, the phone is switched off, and
// neither OUTPUT nor its temporary file is left.
TEST_F(CliTest, InterruptedReadLeavesNoFile) {
    StartSim({"--prefill", "3", "--pace"});
    const pid_t cli = SpawnProgram(dir_, {DWL_CLI_PATH, "read", "out.bin", "--length", "262144"},
                                   dir_ / "read.out", dir_ / "read.err");
    ASSERT_GT(cli, 0);
    for (int i = 0; i < 400 && ReadFile(dir_ / "read.out").find("progress: ") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    kill(cli, SIGINT);
    EXPECT_EQ(WaitProgram(cli), 130) << ReadFile(dir_ / "read.out") << ReadFile(dir_ / "read.err");
    EXPECT_NE(
        ReadFile(dir_ / "read.out").find("Stopped by the operator: the phone was switched off"),
        std::string::npos);
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().rfind("out.bin", 0), std::string::npos)
            << entry.path();
    std::string report = StopSim();
    EXPECT_NE(report.find("\"switchOffs\":1"), std::string::npos) << report;
    EXPECT_NE(report.find("\"violations\":[]"), std::string::npos) << report;
}

// flash --verify against a byte that never takes: exit 14, the offset, no switch-off; the
// backup taken before is complete all the same.
TEST_F(CliTest, VerifyFailureExits14WithTheOffset) {
    std::string image = MakeImage(70000);
    const char wrong = static_cast<char>(image[0x10005] ^ 0x01);
    StartSim(
        {"--prefill", "5", "--weak", "0x10005:" + std::to_string(static_cast<uint8_t>(wrong))});
    RunResult r = Cli({"flash", "--verify", "--backup", "backup.bin", "image.cla"});
    EXPECT_EQ(r.status, 14) << r.out << r.err;
    EXPECT_NE(r.err.find("Verify error: the flash differs from the software file at offset "
                         "0x010005\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Verify: the flash holds the software file"), std::string::npos);
    EXPECT_NE(r.out.find("Remove the battery of the mobile"), std::string::npos) << r.out;
    std::string report = StopSim();
    EXPECT_NE(report.find("\"switchOffs\":0"), std::string::npos) << report;
    EXPECT_EQ(ReadFile(dir_ / "backup.bin").size(), 2097152u);
}

struct FailureCase {
    const char* name;
    std::vector<std::string> simArgs;
    std::string ids;
    int exitStatus;
    const char* message; // exact text of the result window (printed by the console)
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class CliFailureTest : public CliTest, public ::testing::WithParamInterface<FailureCase> {};

// One failure of each family: exit status = result class, and the window's exact message.
TEST_P(CliFailureTest, ExitStatusAndMessage) {
    const FailureCase& c = GetParam();
    MakeImage(40000);
    StartSim(c.simArgs, c.ids);
    RunResult r = Cli({"flash", "image.cla"});
    EXPECT_EQ(r.status, c.exitStatus) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Download successful"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Families, CliFailureTest,
    ::testing::Values(
        FailureCase{
            "BootTimeout", {"--fault", "boot.announce=silent"}, "0x89,0x91", 6, "did not answer"},
        FailureCase{"FlashNotDescribed",
                    {},
                    "0x89,0x55",
                    2,
                    "FLASH DESCRIPTION : The flash id is not known (Not description in the file "
                    "flash.txt)"},
        FailureCase{"ChecksumExhausted",
                    {"--fault", "sector.end=badsum@every"},
                    "0x89,0x91",
                    12,
                    "Problem : Bad checksum"},
        FailureCase{"TimeoutAfterData",
                    {"--fault", "sector.end=silent"},
                    "0x89,0x91",
                    13,
                    "Timeout during the download"}),
    [](const auto& info) { return std::string(info.param.name); });

// Usage errors: exit 64, a hint, and the port is never opened.
TEST_F(CliTest, UsageErrorsExit64WithoutOpeningThePort) {
    MakeImage(100);
    StartSim();
    const std::vector<std::vector<std::string>> cases = {
        {"flash"},
        {"flash", "--bogus", "image.cla"},
        {"flash", "--port", "COM0", "image.cla"},
        {"flash", "--product-type", "3", "image.cla"},
        {"flash", "--pmu", "2", "image.cla"},
        {"flash", "--wait-states", "0,0,5,0", "image.cla"},
        {"flash", "--wait-states", "0,0,0", "image.cla"},
        {"flash", "--speed", "9", "image.cla"},
        {"flash", "--speed", "115201", "image.cla"},
        {"off", "--speed", "auto"},
        {"read"},
        {"read", "a.bin", "b.bin"},
        {"read", "a.bin", "--length", "0"},
        {"read", "a.bin", "--offset", "-1"},
        {"read", "a.bin", "--offset", "0x100000000"},
        {"read", "a.bin", "--verify"},
        {"flash", "--offset", "4", "image.cla"},
        {"info", "--backup", "b.bin"},
        {"frobnicate"},
        {"info", "extra"},
        {},
    };
    for (const auto& args : cases) {
        RunResult r = Cli(args);
        EXPECT_EQ(r.status, 64) << (args.empty() ? "(none)" : args[0]) << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    }
    std::string report = StopSim();
    EXPECT_NE(report.find("\"opens\":0"), std::string::npos) << report;
}

// The lines a script sees for the command line itself, and their exit statuses.
TEST_F(CliTest, UsageErrorHelpAndVersionLines) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> usage = {
        {{"info", "--port", "COM0"},
         "bad port 'COM0' (a number 1..255, COMn, a device path or usb-serial:SERIAL)"},
        {{"flash", "image.cla", "--port"}, "option --port needs a value"},
        {{"info", "--pmu=1"}, "unknown option --pmu=1"},
    };
    for (const auto& [args, line] : usage) {
        RunResult r = Cli(args);
        EXPECT_EQ(r.status, 64) << line;
        EXPECT_EQ(r.err, "dwl87-cli: " + line + "\nTry 'dwl87-cli --help'.\n");
        EXPECT_EQ(r.out, "");
    }
    RunResult help = Cli({"flash", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: dwl87-cli COMMAND [OPTIONS]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("64 usage error."), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    RunResult version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "dwl87-cli 1.0.0\n");
}

// --config restores COM2 (a device that does not exist); --port on the line wins over it.
TEST_F(CliTest, PortOnTheLineOverridesTheRestoredConfiguration) {
    WriteFile(dir_ / "ports.txt", "COM1 = " + (dir_ / "tty").string() +
                                      "\nCOM2 = " + (dir_ / "no-such-tty").string() + "\n");
    WriteFile(dir_ / "config.txt", "* ***********************\r\n"
                                   "* Configuration save file\r\n"
                                   "* ***********************\r\n"
                                   "CLA File : \r\nCOM : 2\r\nPMU : 0\r\nProduct Type : 2\r\n"
                                   "Download Type : 0\r\n");
    StartSim();
    RunResult restored = Cli({"info", "--config"});
    EXPECT_EQ(restored.status, 5) << restored.out << restored.err;
    EXPECT_NE(restored.err.find("no-such-tty"), std::string::npos) << restored.err;
    RunResult overridden = Cli({"info", "--config", "--port", "1"});
    EXPECT_EQ(overridden.status, 0) << overridden.out << overridden.err;
    EXPECT_NE(StopSim().find("\"switchedOff\":true"), std::string::npos);
}

TEST_F(CliTest, MissingImageFailsLikeTheWindowBeforeThePortOpens) {
    StartSim();
    RunResult r = Cli({"flash", "missing.cla"});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE((r.out + r.err).find("LIB_PC : File not found"), std::string::npos) << r.out << r.err;
    EXPECT_NE(StopSim().find("\"opens\":0"), std::string::npos);
}

// The command line works in the current directory: without a flash.txt there, the error is
// followed by where the installed copy is; a flash.txt that is there but wrong is the user's to
// mend, with no such line.
TEST_F(CliTest, MissingFlashDescriptionNamesTheInstalledOne) {
    const std::string notFound = "FLASH DESCRIPTION : The file flash.txt not found\n";
    const std::string shipped = "dwl87-cli: no flash.txt here; the shipped one is " +
                                std::string(DWL_SHIPPED_DATA_DIR) + "/flash.txt\n";
    fs::remove(dir_ / "flash.txt");
    RunResult missing = Cli({"info"});
    EXPECT_EQ(missing.status, 5) << missing.err; // COM1 has no phone behind it
    EXPECT_NE(missing.err.find(notFound + shipped), std::string::npos) << missing.err;

    WriteFile(dir_ / "flash.txt", "NEW_FLASH\r\nMANUFACTURER_NAME\r\n");
    RunResult broken = Cli({"info"});
    EXPECT_NE(broken.err.find("FLASH DESCRIPTION : "), std::string::npos) << broken.err;
    EXPECT_EQ(broken.err.find("the shipped one"), std::string::npos) << broken.err;
}

TEST_F(CliTest, TraceShowsTheBootFrames) {
    MakeImage(1000);
    StartSim();
    RunResult r = Cli({"flash", "--trace", "--wait-states", "0,1,2,3", "image.cla"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Product type 2: C6/96/C7/D7 with the wait states, bit 7 on CS0 and CS3.
    EXPECT_NE(r.err.find("<PH EB"), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_NE(r.err.find("PC> 44"), std::string::npos);
    EXPECT_NE(r.err.find("C6 80 96 01 C7 02 D7 83"), std::string::npos) << r.err.substr(0, 2000);
    // Each line names what it carries and the phase, as the protocol code queued or awaited it.
    const std::pair<const char*, const char*> lines[] = {
        {"PC> 00 03   ", "ROM 38400: set start address"}, {"PC> 60 00   ", "ROM 38400: jump"},
        {"PC> E0   ", "bootstrap: E0 change speed"},      {"PC> E9   ", "fast: E9 speed check"},
        {"PC> EA   ", "fast: EA sector 0 header"},
    };
    for (const auto& [bytes, name] : lines) {
        const size_t at = r.err.find(bytes);
        ASSERT_NE(at, std::string::npos) << bytes;
        const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(line.find(name), std::string::npos) << line;
    }
    EXPECT_NE(r.err.find("fast: sector 0 data"), std::string::npos);
    EXPECT_NE(r.err.find("<PH CC"), std::string::npos);
}

TEST_F(CliTest, InfoShowsTheFlashAndSwitchesOff) {
    StartSim();
    RunResult r = Cli({"info"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("BOOT FROM A PCF5087"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("28F160B3B"), std::string::npos) << r.out;
    EXPECT_NE(StopSim().find("\"switchedOff\":true"), std::string::npos);
}

// "on" leaves the phone in the bootstrap at working speed; "off" switches it off from there.
TEST_F(CliTest, OnThenOffAcrossTwoProcesses) {
    StartSim();
    RunResult on = Cli({"on"});
    EXPECT_EQ(on.status, 0) << on.out << on.err;
    RunResult off = Cli({"off"});
    EXPECT_EQ(off.status, 0) << off.out << off.err;
    EXPECT_NE(StopSim().find("\"switchedOff\":true"), std::string::npos);
}

// The same at the fastest rate: "off" must be told the rate "on" left the phone at.
TEST_F(CliTest, OnAndOffAtTheFastestRate) {
    StartSim();
    RunResult on = Cli({"on", "--speed", "8"});
    EXPECT_EQ(on.status, 0) << on.out << on.err;
    EXPECT_NE(on.out.find("Link speed: 302325 baud"), std::string::npos) << on.out;
    EXPECT_NE(on.out.find("the bootstrap runs at 302325 baud"), std::string::npos) << on.out;
    RunResult off = Cli({"off", "--speed", "302325"});
    EXPECT_EQ(off.status, 0) << off.out << off.err;
    const std::string report = StopSim();
    EXPECT_NE(report.find("\"switchedOff\":true"), std::string::npos) << report;
    EXPECT_NE(report.find("\"workingBaud\":302325"), std::string::npos) << report;
    EXPECT_EQ(report.find("\"violations\":[{"), std::string::npos) << report;
}

// The window keeps its link speed in linkspeed.txt; the command line's is --speed alone.
TEST_F(CliTest, TheWindowsLinkSpeedFileIsNotRead) {
    WriteFile(dir_ / "linkspeed.txt", "Link speed : 302325\r\n");
    StartSim();
    RunResult on = Cli({"on"});
    EXPECT_EQ(on.status, 0) << on.out << on.err;
    EXPECT_NE(on.out.find("the bootstrap runs at 115200 baud"), std::string::npos) << on.out;
    EXPECT_EQ(on.out.find("Link speed"), std::string::npos) << on.out;
    RunResult off = Cli({"off"});
    EXPECT_EQ(off.status, 0) << off.out << off.err;
    EXPECT_NE(StopSim().find("\"switchedOff\":true"), std::string::npos);
}

TEST_F(CliTest, DevicePathThatCannotBeOpenedGivesClass5AndAHint) {
    MakeImage(100);
    const std::string device = (dir_ / "no-such-tty").string();
    RunResult r = Cli({"flash", "--port", device, "image.cla"});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE((r.out + r.err).find("LIB_PC : Default error number _ 0x"), std::string::npos);
    EXPECT_NE(r.err.find("hint: No device at COM1 (" + device +
                         ").\nhint: Is the adapter plugged in? dwl87-cli ports lists the serial "
                         "ports.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("No device at"), std::string::npos) << r.out; // not twice
}

// --- Serial ports by their adapter ---

// A machine's sysfs and /dev in a directory of its own, handed to the program through
// DWL87_SYSFS_ROOT: a UART on the board and its empty slots, an adapter whose device node is
// the simulated phone's pty, and two adapters sharing a serial number.
class CliPortsTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        machine_.AddUart("ttyS0", true);
        machine_.AddUart("ttyS1", false);
        phoneById_ = machine_.AddUsb(
            {"ttyUSB1", "1-2", "0403", "6001", "FTDI", "FT232R USB UART", "PHONE1"});
        machine_.LinkDeviceNode("ttyUSB1", (dir_ / "tty").string());
        machine_.AddUsb({"ttyUSB2", "1-3.1", "1a86", "7523", "QinHeng", "CH340", "DUP01"});
        machine_.AddUsb({"ttyUSB10", "1-3.2", "1a86", "7523", "QinHeng", "CH340", "DUP01"});
        machine_.AddVirtual("tty1");
    }

    RunResult CliOn(const dwltest::SysfsTree& machine, const std::vector<std::string>& args) {
        setenv("DWL87_SYSFS_ROOT", machine.root().c_str(), 1);
        RunResult r = Cli(args);
        unsetenv("DWL87_SYSFS_ROOT");
        return r;
    }
    RunResult CliOn(const std::vector<std::string>& args) { return CliOn(machine_, args); }

    dwltest::SysfsTree machine_;
    std::string phoneById_;
};

TEST_F(CliPortsTest, JsonListsEveryPortWithItsComNumberAndAdapter) {
    WriteFile(dir_ / "ports.txt", "COM3 = " + phoneById_ + "\n");
    RunResult r = CliOn({"ports", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const nlohmann::json ports = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(ports.is_array()) << r.out;
    ASSERT_EQ(ports.size(), 4u) << r.out;
    EXPECT_EQ(ports[0], nlohmann::json::parse(R"({"com": 1, "device": "/dev/ttyS0",
                                                  "by_id": null, "usb": null})"));
    EXPECT_EQ(ports[1]["com"], 3);
    EXPECT_EQ(ports[1]["device"], "/dev/ttyUSB1");
    EXPECT_EQ(ports[1]["by_id"], phoneById_);
    EXPECT_EQ(ports[1]["usb"], nlohmann::json::parse(R"({"vendor_id": "0403",
        "product_id": "6001", "manufacturer": "FTDI", "product": "FT232R USB UART",
        "serial": "PHONE1"})"));
    EXPECT_EQ(ports[2]["device"], "/dev/ttyUSB2");
    EXPECT_EQ(ports[2]["com"], nullptr);
    EXPECT_EQ(ports[3]["device"], "/dev/ttyUSB10");
    EXPECT_EQ(ports[3]["usb"]["serial"], "DUP01");
}

// A network port that ports.txt names is listed as such, after the machine's own.
TEST_F(CliPortsTest, NetworkPortsOfPortsTxtAreListed) {
    WriteFile(dir_ / "ports.txt", "COM7 = rfc2217://bench3:4003\n");
    RunResult r = CliOn({"ports", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const nlohmann::json ports = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(ports.is_array() && !ports.empty()) << r.out;
    EXPECT_EQ(ports.back(), nlohmann::json::parse(R"({"com": 7, "device": "rfc2217://bench3:4003",
        "by_id": null, "usb": null, "network": true})"));
    r = CliOn({"ports"});
    EXPECT_NE(r.out.find("COM7  rfc2217://bench3:4003"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("network port (RFC 2217)"), std::string::npos) << r.out;
}

TEST_F(CliPortsTest, TextIsOneAlignedLinePerPort) {
    std::filesystem::remove(dir_ / "ports.txt");
    RunResult r = CliOn({"ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    // udev keeps one by-id link of the two adapters that share a serial number.
    // clang-format off
    EXPECT_EQ(r.out,
        "COM1  /dev/ttyS0     -\n"
        "-     /dev/ttyUSB1   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_PHONE1-if00-port0  0403:6001  FTDI     FT232R USB UART  PHONE1\n"
        "-     /dev/ttyUSB2   -                                                             1a86:7523  QinHeng  CH340            DUP01\n"
        "-     /dev/ttyUSB10  /dev/serial/by-id/usb-QinHeng_CH340_DUP01-if00-port0          1a86:7523  QinHeng  CH340            DUP01\n");
    // clang-format on

    dwltest::SysfsTree empty;
    r = CliOn(empty, {"ports"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "no serial ports found\n");
    r = CliOn(empty, {"ports", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(nlohmann::json::parse(r.out, nullptr, false), nlohmann::json::array());
}

// The adapter with the serial number is the phone's: nothing else reaches it (ports.txt sends
// COM1 elsewhere).
TEST_F(CliPortsTest, UsbSerialNumberReachesTheOneAdapterWithIt) {
    WriteFile(dir_ / "ports.txt", "COM1 = " + (dir_ / "elsewhere").string() + "\n");
    StartSim();
    RunResult r = CliOn({"info", "--port", "usb-serial:PHONE1", "--json"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("28F160B3B"), std::string::npos) << r.err;
    // The unit's record names the adapter it went through.
    const auto record = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(record.is_object()) << r.out;
    EXPECT_EQ(record["port"], "usb-serial:PHONE1");
    EXPECT_EQ(record["adapter"]["serial"], "PHONE1") << record.dump();
    EXPECT_EQ(record["result"]["class"], 0);
    EXPECT_EQ(record["result"]["message"], "Phone switched off.");
    EXPECT_TRUE(record["image"].is_null());
    EXPECT_NE(StopSim().find("\"switchedOff\":true"), std::string::npos);
}

TEST_F(CliPortsTest, UsbSerialNumberOfNoneOrSeveralAdaptersIsAPortError) {
    MakeImage(100);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NOPE", "dwl87-cli: no USB serial adapter with serial number NOPE\n"},
        {"DUP01", "dwl87-cli: 2 USB serial adapters have serial number DUP01: /dev/ttyUSB2, "
                  "/dev/ttyUSB10\n"},
    };
    for (const auto& [serial, line] : cases) {
        RunResult r = CliOn({"flash", "image.cla", "--port", "usb-serial:" + serial});
        EXPECT_EQ(r.status, 5) << serial;
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("LIB_PC : Default error number _ 0xfffffff3"), std::string::npos)
            << r.err;
    }
    // A unit whose adapter cannot be found still has its record.
    RunResult r = CliOn({"flash", "image.cla", "--port", "usb-serial:NOPE", "--json"});
    EXPECT_EQ(r.status, 5);
    const auto record = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(record.is_object()) << r.out;
    EXPECT_EQ(record["port"], "usb-serial:NOPE");
    EXPECT_EQ(record["result"]["class"], 5);
    EXPECT_EQ(record["result"]["code"], -13);
}

} // namespace
