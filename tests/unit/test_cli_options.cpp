// dwl87-cli's command line: what each spelling sets, every usage error's exact line, and which
// problem is reported when a line has several (the first one from the left, as scripts see it).
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_options.h"

namespace {

// Holds one parse's outcome: the success flag, the options the parser filled and its error line,
// so each case can check all three together.
struct Parsed {
    bool ok = false;
    CliOptions options;
    std::string error;
};

// Builds argv the way main receives it: the program name goes in front as argv[0] and a null
// pointer ends the array, while argc counts the name and the words but not the null. For example
// {"info"} gives argc 2 and argv {"dwl87-cli", "info", nullptr}.
Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "dwl87-cli");
    // The pointers point into the strings of args, which is a by-value copy that lives until Parse
    // returns, so they stay valid for the whole parse; data() on a non-const string gives the
    // writable char* that argv needs.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Parsed p;
    // argc comes from args.size() after the program name was added, so it is one more than the
    // number of words given to Parse.
    p.ok = ParseCliOptions(static_cast<int>(args.size()), argv.data(), &p.options, &p.error);
    return p;
}

// Prints the words as a shell-like line for failure messages, each one in single quotes so that
// empty and blank words stay visible; {"--port", ""} prints dwl87-cli '--port' ''.
std::string Describe(const std::vector<std::string>& args) {
    std::string line = "dwl87-cli";
    for (const auto& a : args)
        line += " '" + a + "'";
    return line;
}

// Every field on one line, so that a mismatch shows all of them.
std::string Fields(const CliOptions& o) {
    // Two CliOptions are compared through this string rather than field by field, so one mismatch
    // shows the whole picture. "set=" prints the three set flags back to back, e.g. 101 when port
    // and PMU were given but product type was not, and speed prints as index/auto/set.
    std::ostringstream s;
    s << "command=" << static_cast<int>(o.command) << " image=" << o.image << " port=" << o.port
      << " portPath=" << o.portPath << " portSerial=" << o.portSerial
      << " productType=" << o.productType << " pmu=" << o.pmu << " set=" << o.portSet
      << o.productTypeSet << o.pmuSet << " waitStates=" << o.waitStates[0] << "," << o.waitStates[1]
      << "," << o.waitStates[2] << "," << o.waitStates[3] << " config=" << o.config
      << " trace=" << o.trace << " quiet=" << o.quiet << " speed=" << o.speedIndex << "/"
      << o.speedAuto << "/" << o.speedSet << " backup=" << o.backup << " verify=" << o.verify
      << " output=" << o.output << " offset=" << o.offsetSet << "/" << o.offset
      << " length=" << o.lengthSet << "/" << o.length << " json=" << o.json;
    return s.str();
}

// Pairs an accepted line with the changes it makes to a default-built CliOptions. The expectation
// is built by applying expect to fresh defaults, so a field the parser touches beyond those
// changes shows up as a mismatch.
struct Accepted {
    std::vector<std::string> args;
    std::function<void(CliOptions&)> expect; // changes from the defaults
};

TEST(CliOptionsTest, AcceptedLinesSetExactlyTheirFields) {
    const std::vector<Accepted> cases = {
        {{"flash", "image.cla"},
         [](CliOptions& o) {
             o.command = CliCommand::Flash;
             o.image = "image.cla";
         }},
        {{"info"}, [](CliOptions& o) { o.command = CliCommand::Info; }},
        {{"on"}, [](CliOptions& o) { o.command = CliCommand::On; }},
        {{"off"}, [](CliOptions& o) { o.command = CliCommand::Off; }},
        // Options before, after and around the command word and the image.
        {{"--port", "3", "flash", "--pmu", "1", "a.cla", "--product-type", "1"},
         [](CliOptions& o) {
             o.command = CliCommand::Flash;
             o.image = "a.cla";
             o.port = 3;
             o.portSet = true;
             o.pmu = 1;
             o.pmuSet = true;
             o.productType = 1;
             o.productTypeSet = true;
         }},
        // Set flags also when the value given is the default.
        {{"info", "--port", "1", "--product-type", "2", "--pmu", "0"},
         [](CliOptions& o) {
             o.command = CliCommand::Info;
             // The values given here are the defaults (port 1, product type 2, PMU 0), so only the
             // three set flags differ from a plain CliOptions.
             o.portSet = o.productTypeSet = o.pmuSet = true;
         }},
        {{"--config", "--trace", "-q", "on", "--wait-states", "0,1,2,4"},
         [](CliOptions& o) {
             o.command = CliCommand::On;
             o.config = o.trace = o.quiet = true;
             // Entry 0 is not listed because the default wait states are all 0, as the
             // repeated-option case below also relies on.
             o.waitStates[1] = 1;
             o.waitStates[2] = 2;
             o.waitStates[3] = 4;
         }},
        {{"off", "--quiet"},
         [](CliOptions& o) {
             o.command = CliCommand::Off;
             o.quiet = true;
         }},
        // Port spellings: number, COMn in any case, leading zeros are decimal, device paths.
        {{"on", "--port", "COM3"},
         [](CliOptions& o) {
             o.command = CliCommand::On;
             // A COMn spelling becomes the number in port and leaves portPath empty; only
             // path-like values go to portPath.
             o.port = 3;
             o.portSet = true;
         }},
        {{"on", "--port", "cOm255"},
         [](CliOptions& o) {
             o.command = CliCommand::On;
             o.port = 255;
             o.portSet = true;
         }},
        {{"on", "--port", "010"},
         [](CliOptions& o) {
             o.command = CliCommand::On;
             // The leading zero does not switch to octal: "010" is ten, not eight.
             o.port = 10;
             o.portSet = true;
         }},
        {{"on", "--port", "/dev/ttyUSB0"},
         [](CliOptions& o) {
             o.command = CliCommand::On;
             // A device path is kept as written in portPath, and port keeps its default.
             o.portPath = "/dev/ttyUSB0";
             o.portSet = true;
         }},
        {{"on", "--port", "./tty"},
         [](CliOptions& o) {
             o.command = CliCommand::On;
             o.portPath = "./tty";
             o.portSet = true;
         }},
        {{"on", "--port", "rfc2217://bench3:4003"},
         [](CliOptions& o) {
             o.command = CliCommand::On;
             // A URL-like value counts as a path too and is kept as written.
             o.portPath = "rfc2217://bench3:4003";
             o.portSet = true;
         }},
        // The last of a repeated option counts.
        {{"on", "--pmu", "1", "--pmu", "0", "--wait-states", "4,4,4,4", "--wait-states", "0,0,0,1"},
         [](CliOptions& o) {
             o.command = CliCommand::On;
             // Only the last values survive: pmu returns to 0 while pmuSet stays true, and nothing
             // of the first 4,4,4,4 remains.
             o.pmuSet = true;
             o.waitStates[3] = 1;
         }},
        // A lone "-" is a file name; a value may look like an option or a command.
        {{"flash", "-"},
         [](CliOptions& o) {
             o.command = CliCommand::Flash;
             o.image = "-";
         }},
        {{"flash", "a.cla", "--speed", "302325"},
         [](CliOptions& o) {
             o.command = CliCommand::Flash;
             o.image = "a.cla";
             // A rate is turned into its place in the list of kSpeedRule: 302325 is the ninth
             // rate, so index 8.
             o.speedIndex = 8;
             o.speedSet = true;
         }},
        {{"on", "--speed", "0"},
         [](CliOptions& o) {
             o.command = CliCommand::On;
             // Index 0 equals the default, so only speedSet tells it apart from a line without
             // --speed.
             o.speedIndex = 0;
             o.speedSet = true;
         }},
        {{"on", "--speed", "38400"},
         [](CliOptions& o) {
             o.command = CliCommand::On;
             // 38400 is the first rate in the list, so it gives the same fields as "--speed 0".
             o.speedIndex = 0;
             o.speedSet = true;
         }},
        {{"--speed", "auto", "flash", "a.cla"},
         [](CliOptions& o) {
             o.command = CliCommand::Flash;
             o.image = "a.cla";
             // "auto" sets speedAuto and leaves speedIndex at its default.
             o.speedAuto = true;
             o.speedSet = true;
         }},
        {{"read", "out.bin", "--offset", "0x10000", "--length", "4096", "--speed", "8"},
         [](CliOptions& o) {
             o.command = CliCommand::Read;
             o.output = "out.bin";
             o.offsetSet = true;
             // Hex with a 0x prefix is accepted for offset: 0x10000 is 65536.
             o.offset = 0x10000;
             o.lengthSet = true;
             o.length = 4096;
             o.speedIndex = 8;
             o.speedSet = true;
         }},
        {{"read", "--length", "0XFFFFFFFF", "out.bin"},
         [](CliOptions& o) {
             o.command = CliCommand::Read;
             o.output = "out.bin";
             o.lengthSet = true;
             // An upper-case 0X prefix is accepted, and 0xFFFFFFFF, the largest 32-bit value,
             // still fits; 4294967296 is rejected in the error cases below.
             o.length = 0xFFFFFFFF;
         }},
        {{"flash", "--verify", "a.cla", "--backup", "old.bin"},
         [](CliOptions& o) {
             o.command = CliCommand::Flash;
             o.image = "a.cla";
             o.verify = true;
             o.backup = "old.bin";
         }},
        {{"off", "--speed", "auto", "--speed", "7"},
         [](CliOptions& o) {
             o.command = CliCommand::Off;
             // A later --speed clears an earlier auto, and off accepts this line even though "off
             // --speed auto" alone is rejected, so that check uses the final value.
             o.speedIndex = 7;
             o.speedSet = true;
         }},
        {{"ports"}, [](CliOptions& o) { o.command = CliCommand::Ports; }},
        {{"--json", "ports"},
         [](CliOptions& o) {
             o.command = CliCommand::Ports;
             o.json = true;
         }},
        // The serial number is taken as written, up to any character.
        {{"info", "--port", "usb-serial:A1:b 2"},
         [](CliOptions& o) {
             o.command = CliCommand::Info;
             // The usb-serial: prefix is removed and the rest is kept as written, colons and
             // blanks included; portPath stays empty.
             o.portSerial = "A1:b 2";
             o.portSet = true;
         }},
        {{"flash", "--port", "/dev/x", "info"},
         [](CliOptions& o) {
             o.command = CliCommand::Flash;
             // Once flash is the command, the next plain word is its IMAGE even when it spells a
             // command.
             o.image = "info";
             o.portPath = "/dev/x";
             o.portSet = true;
         }},
    };
    // ASSERT stops the test at the first rejected line, since comparing the fields of a failed
    // parse would only add noise.
    for (const auto& c : cases) {
        Parsed p = Parse(c.args);
        CliOptions expected;
        c.expect(expected);
        ASSERT_TRUE(p.ok) << Describe(c.args) << ": " << p.error;
        EXPECT_EQ(Fields(p.options), Fields(expected)) << Describe(c.args);
    }
}

TEST(CliOptionsTest, HelpAndVersionIgnoreWhatFollows) {
    // Help and version succeed despite what follows them: bad options, stray words and an option
    // missing its value are not reported, and with both given the one further left wins. Problems
    // before them are still reported, as TheLeftmostProblemIsReported shows.
    const std::vector<std::pair<std::vector<std::string>, CliCommand>> cases = {
        {{"--help"}, CliCommand::Help},
        {{"-h"}, CliCommand::Help},
        {{"flash", "--help"}, CliCommand::Help}, // no IMAGE needed
        {{"info", "a", "b", "-h"}, CliCommand::Help},
        {{"--help", "--bogus", "frobnicate"}, CliCommand::Help},
        {{"--version"}, CliCommand::Version},
        {{"off", "--version", "--help"}, CliCommand::Version},
        {{"--config", "--version", "--port"}, CliCommand::Version},
    };
    for (const auto& [args, command] : cases) {
        Parsed p = Parse(args);
        ASSERT_TRUE(p.ok) << Describe(args) << ": " << p.error;
        EXPECT_EQ(p.options.command, command) << Describe(args);
    }
}

// A rejected line and its whole expected error line, compared exactly.
struct Rejected {
    std::vector<std::string> args;
    std::string error;
};

// Starts with a blank because it follows the quoted word directly, e.g. "unknown command 'FLASH'
// (flash, read, ...)".
const std::string kCommands = " (flash, read, info, on, off or ports)";
// These rules begin with the closing quote of the bad value, so an expected line reads "bad port
// '" + value + kPortRule, giving e.g. "bad port '0' (a number 1..255, ...)".
const std::string kPortRule = "' (a number 1..255, COMn, a device path or usb-serial:SERIAL)";
const std::string kWaitRule = "' (four values 0..4, e.g. 0,1,0,0)";
// The nine rates are listed in index order: 38400 is index 0 and 302325 is index 8, as the
// accepted cases show.
const std::string kSpeedRule = "' (an index 0..8, auto, or one of 38400 115200 162500 203125 "
                               "220338 240740 260000 270833 302325)";

TEST(CliOptionsTest, UsageErrorsGiveTheirExactLine) {
    // Each expected line is the bare message, with no program name in front; it covers the
    // line-wide problems, the spellings that are not options, and each value rule together with
    // its bounds.
    const std::vector<Rejected> cases = {
        {{}, "no command given" + kCommands},
        {{"--trace", "-q"}, "no command given" + kCommands},
        {{"frobnicate"}, "unknown command 'frobnicate'" + kCommands},
        {{"FLASH", "a.cla"}, "unknown command 'FLASH'" + kCommands},
        {{"-", "flash"}, "unknown command '-'" + kCommands},
        {{"flash"}, "flash needs the IMAGE file"},
        {{"flash", "a.cla", "b.cla"}, "flash takes one IMAGE file"},
        {{"flash", "a.cla", "info"}, "flash takes one IMAGE file"},
        {{"info", "a", "b"}, "unexpected argument 'b'"},
        {{"on", "x"}, "unexpected argument 'x'"},
        {{"off", "off"}, "unexpected argument 'off'"},
        {{"--port"}, "option --port needs a value"},
        {{"flash", "a.cla", "--wait-states"}, "option --wait-states needs a value"},
        {{"info", "--product-type"}, "option --product-type needs a value"},
        {{"info", "--pmu"}, "option --pmu needs a value"},
        // Only the spellings of the help are options: no "=value", no grouped flags, no "--".
        {{"--bogus"}, "unknown option --bogus"},
        {{"info", "-x"}, "unknown option -x"},
        {{"flash", "a.cla", "--port=3"}, "unknown option --port=3"},
        {{"flash", "a.cla", "--port=", "3"}, "unknown option --port="},
        {{"info", "--quiet=1"}, "unknown option --quiet=1"},
        {{"info", "--trace=no"}, "unknown option --trace=no"},
        {{"info", "-qh"}, "unknown option -qh"},
        {{"info", "-hq"}, "unknown option -hq"},
        {{"flash", "--", "a.cla"}, "unknown option --"},
        {{"flash", "-5"}, "unknown option -5"},
        {{"flash", "---x"}, "unknown option ---x"},
        {{"--Port", "3", "info"}, "unknown option --Port"},
        {{"--help=1"}, "unknown option --help=1"},
        // Tokens some parsers treat specially are plain arguments here.
        {{"info", "++"}, "unexpected argument '++'"},
        {{"flash", "++", "a.cla"}, "flash takes one IMAGE file"},
        // Values are taken as given, also when they look like an option.
        {{"--port", "--help", "info"}, "bad port '--help" + kPortRule},
        {{"--port", "-3", "info"}, "bad port '-3" + kPortRule},
        {{"info", "--port", "0"}, "bad port '0" + kPortRule},
        {{"info", "--port", "256"}, "bad port '256" + kPortRule},
        {{"info", "--port", "COM0"}, "bad port 'COM0" + kPortRule},
        {{"info", "--port", "COM"}, "bad port 'COM" + kPortRule},
        {{"info", "--port", ""}, "bad port '" + kPortRule},
        {{"info", "--port", "+3"}, "bad port '+3" + kPortRule},
        {{"info", "--port", " 3"}, "bad port ' 3" + kPortRule},
        {{"info", "--port", "3x"}, "bad port '3x" + kPortRule},
        {{"info", "--port", "0x10"}, "bad port '0x10" + kPortRule},
        {{"info", "--port", "COM-1"}, "bad port 'COM-1" + kPortRule},
        {{"info", "--port", "usb-serial:"}, "bad port 'usb-serial:" + kPortRule},
        {{"info", "--port", "USB-SERIAL:A1"}, "bad port 'USB-SERIAL:A1" + kPortRule},
        {{"ports", "COM1"}, "unexpected argument 'COM1'"},
        {{"on", "--json"}, "--json applies to flash, read, info and ports"},
        {{"info", "--port", "99999999999999999999"}, "bad port '99999999999999999999" + kPortRule},
        {{"info", "--product-type", "0"}, "bad product type '0' (1 or 2)"},
        {{"info", "--product-type", "3"}, "bad product type '3' (1 or 2)"},
        {{"info", "--product-type", "two"}, "bad product type 'two' (1 or 2)"},
        {{"info", "--pmu", "2"}, "bad PMU option '2' (0 or 1)"},
        {{"info", "--pmu", "-0"}, "bad PMU option '-0' (0 or 1)"},
        {{"info", "--wait-states", "0,0,5,0"}, "bad wait states '0,0,5,0" + kWaitRule},
        {{"info", "--wait-states", "0,0,0"}, "bad wait states '0,0,0" + kWaitRule},
        {{"info", "--wait-states", "0,0,0,0,"}, "bad wait states '0,0,0,0," + kWaitRule},
        {{"info", "--wait-states", "0,0,0,0,0"}, "bad wait states '0,0,0,0,0" + kWaitRule},
        {{"info", "--wait-states", ",0,0,0"}, "bad wait states ',0,0,0" + kWaitRule},
        {{"info", "--wait-states", "0,,0,0"}, "bad wait states '0,,0,0" + kWaitRule},
        {{"info", "--wait-states", "0, 1,0,0"}, "bad wait states '0, 1,0,0" + kWaitRule},
        {{"info", "--wait-states", "0;0;0;0"}, "bad wait states '0;0;0;0" + kWaitRule},
        {{"info", "--wait-states", "0"}, "bad wait states '0" + kWaitRule},
        {{"on", "--speed", "9"}, "bad link speed '9" + kSpeedRule},
        {{"on", "--speed", "115201"}, "bad link speed '115201" + kSpeedRule},
        {{"on", "--speed", "300000"}, "bad link speed '300000" + kSpeedRule},
        {{"on", "--speed", "-1"}, "bad link speed '-1" + kSpeedRule},
        {{"on", "--speed", "Auto"}, "bad link speed 'Auto" + kSpeedRule},
        {{"on", "--speed", ""}, "bad link speed '" + kSpeedRule},
        {{"on", "--speed", "0x8"}, "bad link speed '0x8" + kSpeedRule},
        {{"on", "--speed"}, "option --speed needs a value"},
        {{"off", "--speed", "auto"}, "off needs the rate the phone runs at, not --speed auto"},
        {{"info", "--speed", "1"}, "--speed does not apply to info"},
        {{"read"}, "read needs the OUTPUT file"},
        {{"read", "a", "b"}, "read takes one OUTPUT file"},
        {{"read", "a", "--offset", "1x0"}, "bad offset '1x0' (a number of bytes, decimal or 0x)"},
        {{"read", "a", "--offset", "0x"}, "bad offset '0x' (a number of bytes, decimal or 0x)"},
        {{"read", "a", "--offset", "4294967296"},
         "bad offset '4294967296' (a number of bytes, decimal or 0x)"},
        {{"read", "a", "--length", "0"},
         "bad length '0' (a number of bytes above 0, decimal or 0x)"},
        {{"read", "a", "--length", "+5"},
         "bad length '+5' (a number of bytes above 0, decimal or 0x)"},
        {{"read", "a", "--verify"}, "--verify applies to flash"},
        {{"read", "a", "--backup", "b"}, "--backup applies to flash"},
        {{"flash", "a.cla", "--offset", "1"}, "--offset applies to read"},
        {{"info", "--length", "1"}, "--length applies to read"},
        {{"flash", "a.cla", "--backup", ""}, "--backup needs a file name"},
    };
    // EXPECT rather than ASSERT, so one run reports every case that fails and not just the first.
    for (const auto& c : cases) {
        Parsed p = Parse(c.args);
        EXPECT_FALSE(p.ok) << Describe(c.args);
        EXPECT_EQ(p.error, c.error) << Describe(c.args);
    }
}

// A line with several problems reports the leftmost; problems of the whole line (no command,
// how many arguments) only when every word parsed.
TEST(CliOptionsTest, TheLeftmostProblemIsReported) {
    // Each line has at least two problems; the expected error is the leftmost word-level one, and
    // options after a stray argument are still checked.
    const std::vector<Rejected> cases = {
        {{"--bogus", "--port", "COM0", "info"}, "unknown option --bogus"},
        {{"--port", "COM0", "--bogus", "info"}, "bad port 'COM0" + kPortRule},
        {{"frobnicate", "--bogus"}, "unknown command 'frobnicate'" + kCommands},
        {{"--bogus", "frobnicate"}, "unknown option --bogus"},
        {{"frobnicate", "flash", "a.cla"}, "unknown command 'frobnicate'" + kCommands},
        {{"--pmu", "7", "frobnicate"}, "bad PMU option '7' (0 or 1)"},
        {{"frobnicate", "--help"}, "unknown command 'frobnicate'" + kCommands},
        {{"--bogus", "--version"}, "unknown option --bogus"},
        {{"--port", "0", "--help"}, "bad port '0" + kPortRule},
        {{"--pmu", "1", "--port=2", "--pmu", "9", "info"}, "unknown option --port=2"},
        {{"info", "x", "--bogus"}, "unknown option --bogus"},
        {{"info", "x", "--pmu", "5"}, "bad PMU option '5' (0 or 1)"},
        {{"flash", "a", "b", "--bogus"}, "unknown option --bogus"},
        {{"flash", "a", "b", "--port"}, "option --port needs a value"},
        {{"--bogus", "--port"}, "unknown option --bogus"},
        {{"flash", "--", "--port"}, "unknown option --"},
        {{"info", "-qh", "--pmu", "5"}, "unknown option -qh"},
    };
    for (const auto& c : cases) {
        Parsed p = Parse(c.args);
        EXPECT_FALSE(p.ok) << Describe(c.args);
        EXPECT_EQ(p.error, c.error) << Describe(c.args);
    }
}

// The help is checked by substring, so the words around these can change, but each piece must
// appear exactly, and the exit-status paragraph must keep its line breaks.
TEST(CliOptionsTest, HelpListsEveryCommandOptionAndTheExitStatuses) {
    const std::string help = CliHelpText();
    for (const char* word :
         {"usage: dwl87-cli COMMAND [OPTIONS]",
          "flash [OPTIONS] IMAGE",
          "info  [OPTIONS]",
          "on    [OPTIONS]",
          "off   [OPTIONS]",
          "ports [--json]",
          "usb-serial:SERIAL",
          "read  [OPTIONS] OUTPUT",
          "--backup FILE",
          "--verify",
          "--offset N, --length N",
          "Read N bytes to OUTPUT (sha256 HEX)",
          "14: flash --verify",
          "--port PORT",
          "ports.txt",
          "/dev/ttyUSB0",
          "--product-type 1|2",
          "--pmu 0|1",
          "--wait-states A,B,C,D",
          "--config",
          "--trace",
          "--quiet, -q",
          "-h, --help",
          "--version",
          "Exit status: 0 success; 1..13 the result class of a failed download or boot\n"
          "(2 flash description, 3 configuration file, 5 PC side: port, files, 6 boot,\n"
          "8 bootstrap command, 9..13 sector download); 64 usage error.\n"}) {
        // find returns npos when the piece is absent, and the message names that piece.
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

} // namespace
