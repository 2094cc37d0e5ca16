/*
 * Turns argv into a CliOptions and either accepts the line or returns a one-line usage error.
 * CommandLine registers every option and command with CLI11 as a callback that runs the moment
 * CLI11 meets that word. Each callback marks the word it consumed in taken_, checks the value with
 * one of the small parsers above, and throws a Stop at the first bad word. Parse then scans the
 * unmarked words left of the stop for unknown options and command arguments. It finishes with
 * per-command argument counts and the rules on which options go with which command.
 * ParseCliOptions builds a fresh CommandLine for each call, and CliHelpText returns the fixed
 * usage text.
 */
#include "cli_options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/dwl12pclib.h"
#include "platform/rs232/rfc2217_port.h"

namespace {

// Whole decimal number in [low, high]; no sign, no trailing characters.
bool ParseNumber(const char* text, int low, int high, int* value) {
    // Null and "" are rejected before the digit scan, so an empty field never turns into 0.
    if (text == nullptr || *text == '\0') return false;
    // Only the digits 0-9 pass, so a sign, a space, "0x" or any trailing text fails here before
    // strtol, which would accept them, is reached.
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    // errno is cleared so that an ERANGE from a digit string too long for long is seen;
    // "99999999999999999999" returns false instead of a clamped value.
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    // The bounds are inclusive: with low 1 and high 255, "255" passes and "0" or "256" fail.
    if (errno != 0 || v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
}

// A 32-bit count or offset, decimal or 0x hexadecimal; no sign, no trailing characters.
bool ParseSize(const std::string& text, uint32_t* value) {
    // The size test needs at least one character after the prefix, so "0x" alone falls to the
    // decimal branch and then fails on the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Ten digits hold any decimal uint32_t (4294967295), and ten hex digits cannot overflow
    // unsigned long long, so strtoull needs no errno check.
    if (digits.empty() || digits.size() > 10) return false;
    for (char c : digits)
        if (hex ? !std::isxdigit(static_cast<unsigned char>(c)) : (c < '0' || c > '9'))
            return false;
    const unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    // This rejects values that fit the digit limit but not 32 bits, such as "4294967296" or
    // "0x100000000".
    if (v > UINT32_MAX) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

constexpr const char* kUsbSerialPrefix = "usb-serial:";

// "3", "COM3" (any case), a device path, usb-serial:SERIAL (found when the port is bound) or
// a network port rfc2217://HOST:PORT.
bool ParsePort(const char* text, CliOptions* options) {
    // Paths starting with '/' or '.' and network ports are stored as typed, without opening
    // anything; they are tested first so "./x" never reaches the number case.
    if (text[0] == '/' || text[0] == '.' || RS232IsNetPath(text)) {
        options->portPath = text;
        return true;
    }
    const size_t prefix = std::strlen(kUsbSerialPrefix);
    // usb-serial: with nothing after the colon fails; otherwise only portSerial is set and port
    // keeps its value.
    if (std::strncmp(text, kUsbSerialPrefix, prefix) == 0) {
        options->portSerial = text + prefix;
        return !options->portSerial.empty();
    }
    const char* digits = text;
    // The prefix is matched in any case, so "com7" gives port 7; a bare "COM" leaves an empty
    // string, which ParseNumber rejects.
    if (strncasecmp(text, "COM", 3) == 0) digits = text + 3;
    return ParseNumber(digits, 1, 255, &options->port);
}

// An index 0..8, one of the rates of the link's table, or "auto".
bool ParseSpeed(const std::string& text, CliOptions* options) {
    // Every --speed rewrites speedAuto, so a later numeric --speed cancels an earlier auto.
    options->speedAuto = text == "auto";
    if (options->speedAuto) return true;
    int value = 0;
    // The upper bound is INT_MAX so that baud rates get through to the table search below.
    if (!ParseNumber(text.c_str(), 0, INT_MAX, &value)) return false;
    // Small numbers count as indexes before rates, so a rate equal to a valid index number could
    // never be matched as a rate.
    if (value < SPEED_INDEX_COUNT) {
        options->speedIndex = value;
        return true;
    }
    // This is a linear search for an exact rate; the first equal entry gives the index, and any
    // other number fails.
    for (int index = 0; index < SPEED_INDEX_COUNT; ++index) {
        if (a_PCSpeedValue[index] == static_cast<uint32_t>(value)) {
            options->speedIndex = index;
            return true;
        }
    }
    return false;
}

// The list of rates is built from a_PCSpeedValue, so the error text follows the table.
std::string SpeedRule() {
    std::string rule = " (an index 0..8, auto, or one of";
    for (int index = 0; index < SPEED_INDEX_COUNT; ++index)
        rule += " " + std::to_string(a_PCSpeedValue[index]);
    return rule + ")";
}

// Exactly four comma-separated fields, each 0..4: "0,1,0,0" passes, "0,1,0" fails at the third
// field (no comma), "0,1,0,0,0" fails at the fourth (a comma follows), and "0,,0,0" fails on the
// empty field.
bool ParseWaitStates(const char* text, CliOptions* options) {
    int values[4];
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        const char* end = std::strchr(p, ',');
        std::string field = end ? std::string(p, end) : std::string(p);
        if (!ParseNumber(field.c_str(), 0, 4, &values[i])) return false;
        if (i < 3) {
            if (end == nullptr) return false;
            p = end + 1;
        } else if (end != nullptr) {
            return false;
        }
    }
    // The values are copied only after all four fields passed, so a rejected option leaves
    // waitStates as they were.
    std::memcpy(options->waitStates, values, sizeof values);
    return true;
}

// Marks that no command word has been taken yet.
constexpr size_t kNoWord = static_cast<size_t>(-1);

// Where the parse ended early: a usage error, or --help / --version (no error).
struct Stop {
    // Index into words_ where the parse stopped; Parse uses words_.size() for a parse that ran to
    // the end.
    size_t word;
    std::string error;
    CliCommand command = CliCommand::None;
};

// CLI11 recognises the options, their values and the command word, wherever they stand, and
// fills CliOptions as it meets them. Our line is stricter than CLI11: a script sees the leftmost
// problem of the line, only the spellings of the help are options ("--port=3", "-qh" and "--"
// are unknown options), and "++" after the command word is an argument. CLI11 keeps no position
// for the words it does not know and drops "--" and "++" after a command word, so every word it
// takes is marked here the moment it takes it (it consumes the reversed words from the back);
// the words left unmarked are the command's arguments and the unknown words, in their order.
class CommandLine {
  public:
    // pending_ is a reversed copy because CLI11's vector overload consumes from the back, and
    // taken_ runs parallel to words_.
    CommandLine(int argc, char** argv, CliOptions* options)
        : words_(argv + 1, argv + argc), pending_(words_.rbegin(), words_.rend()),
          taken_(words_.size(), false), options_(options) {
        app_.set_help_flag(); // ours: a word like any other, see AddFlag
        // Unknown words are kept instead of failing at once, so Parse can report the leftmost
        // problem in word order.
        app_.allow_extras();
        app_.fallthrough(); // options after the command word are the program's options
        // Zero or one command word; a missing command is reported by Parse with its own message.
        app_.require_subcommand(0, 1);
        // The callbacks capture this raw pointer, so options must outlive the CommandLine.
        CliOptions* o = options;
        AddValue("--port", [o](const std::string& v) -> std::string {
            o->portSet = true;
            o->portArgument = v;
            // portArgument keeps only the last --port, while portArguments keeps them all for the
            // multi-port run; ParsePort updates only the field that matches each spelling.
            o->portArguments.push_back(v);
            if (ParsePort(v.c_str(), o)) return "";
            return "bad port '" + v +
                   "' (a number 1..255, COMn, a device path or usb-serial:SERIAL)";
        });
        AddValue("--product-type", [o](const std::string& v) -> std::string {
            o->productTypeSet = true;
            if (ParseNumber(v.c_str(), 1, 2, &o->productType)) return "";
            return "bad product type '" + v + "' (1 or 2)";
        });
        AddValue("--pmu", [o](const std::string& v) -> std::string {
            o->pmuSet = true;
            if (ParseNumber(v.c_str(), 0, 1, &o->pmu)) return "";
            return "bad PMU option '" + v + "' (0 or 1)";
        });
        AddValue("--wait-states", [o](const std::string& v) -> std::string {
            if (ParseWaitStates(v.c_str(), o)) return "";
            return "bad wait states '" + v + "' (four values 0..4, e.g. 0,1,0,0)";
        });
        AddValue("--speed", [o](const std::string& v) -> std::string {
            o->speedSet = true;
            if (ParseSpeed(v, o)) return "";
            return "bad link speed '" + v + "'" + SpeedRule();
        });
        AddValue("--backup", [o](const std::string& v) -> std::string {
            if (v.empty()) return "--backup needs a file name";
            o->backup = v;
            return "";
        });
        AddValue("--offset", [o](const std::string& v) -> std::string {
            o->offsetSet = true;
            if (ParseSize(v, &o->offset)) return "";
            return "bad offset '" + v + "' (a number of bytes, decimal or 0x)";
        });
        AddValue("--length", [o](const std::string& v) -> std::string {
            o->lengthSet = true;
            // ParseSize accepts 0, so a zero length is rejected here.
            if (ParseSize(v, &o->length) && o->length > 0) return "";
            return "bad length '" + v + "' (a number of bytes above 0, decimal or 0x)";
        });
        AddFlag("--verify", [o] { o->verify = true; });
        AddFlag("--json", [o] { o->json = true; });
        AddFlag("--loop", [o] { o->loop = true; });
        AddFlag("--worker", [o] { o->worker = true; });
        AddValue("--count", [o](const std::string& v) -> std::string {
            if (ParseNumber(v.c_str(), 1, INT_MAX, &o->count)) return "";
            return "bad count '" + v + "' (a number of units above 0)";
        });
        AddValue("--log", [o](const std::string& v) -> std::string {
            if (v.empty()) return "--log needs a file name";
            o->log = v;
            return "";
        });
        AddFlag("--config", [o] { o->config = true; });
        AddFlag("--trace", [o] { o->trace = true; });
        AddFlag("-q,--quiet", [o] { o->quiet = true; });
        // Help and version stop the parse where they stand with an empty error, so the words after
        // them are never checked, though the words before still are.
        AddFlag("-h,--help", [this] { throw Stop{LastTaken(), "", CliCommand::Help}; });
        AddFlag("--version", [this] { throw Stop{LastTaken(), "", CliCommand::Version}; });
        AddCommand("flash", CliCommand::Flash);
        AddCommand("info", CliCommand::Info);
        AddCommand("on", CliCommand::On);
        AddCommand("off", CliCommand::Off);
        AddCommand("read", CliCommand::Read);
        AddCommand("ports", CliCommand::Ports);
    }

    bool Parse(std::string* error) {
        // words_.size() means nothing stopped the parse early.
        Stop stop{words_.size(), ""};
        try {
            // Words taken equal words_.size() minus pending_.size(), which is what LastTaken
            // relies on.
            app_.parse(pending_);
        } catch (const Stop& early) {
            stop = early;
        } catch (const CLI::ParseError&) {
            // At the word CLI11 took last: an option that ends the line without its value.
            stop.word = words_.size() > pending_.size() ? LastTaken() : 0;
            const std::string& word = words_[stop.word];
            const CLI::Option* option = app_.get_option_no_throw(word);
            // For "info --port", the last word taken is --port, a known option that expects a
            // value, so the message is "option --port needs a value"; any other word is reported
            // as unknown.
            if (option != nullptr && option->get_items_expected_min() > 0)
                stop.error = "option " + word + " needs a value";
            else
                stop.error = "unknown option " + word;
        }

        // The words before the stop that no option or command took.
        std::string argument;
        int arguments = 0;
        // Only words left of the stop are scanned, so an earlier unknown word outranks the stop's
        // own error.
        for (size_t i = 0; i < stop.word; ++i) {
            if (taken_[i]) continue;
            const std::string& word = words_[i];
            // A lone "-" is not caught here, because the size must exceed 1, so it becomes a
            // command word or an argument.
            if (word.size() > 1 && word[0] == '-') return Fail("unknown option " + word, error);
            // "x info" fails on x as an unknown command, while "info x" counts x as an argument
            // and fails later as unexpected.
            if (commandWord_ == kNoWord || i < commandWord_)
                return Fail("unknown command '" + word + "' (flash, read, info, on, off or ports)",
                            error);
            argument = word;
            ++arguments;
        }
        // The stop's error is reported only when no earlier leftover word failed, and help or
        // version succeed with their command.
        if (stop.word < words_.size()) {
            if (!stop.error.empty()) return Fail(stop.error, error);
            options_->command = stop.command;
            return true;
        }

        // The command was set by the AddCommand callback when its word was met.
        if (options_->command == CliCommand::None)
            return Fail("no command given (flash, read, info, on, off or ports)", error);
        // argument holds the last leftover word, so it is used only once the count is known to be
        // exactly one.
        if (options_->command == CliCommand::Flash) {
            if (arguments == 0) return Fail("flash needs the IMAGE file", error);
            if (arguments > 1) return Fail("flash takes one IMAGE file", error);
            options_->image = argument;
        } else if (options_->command == CliCommand::Read) {
            if (arguments == 0) return Fail("read needs the OUTPUT file", error);
            if (arguments > 1) return Fail("read takes one OUTPUT file", error);
            options_->output = argument;
        } else if (arguments != 0) {
            return Fail("unexpected argument '" + argument + "'", error);
        }
        // info never raises the link; off talks at the rate the phone was left at.
        if (options_->speedSet && options_->command == CliCommand::Info)
            return Fail("--speed does not apply to info", error);
        // The remaining checks tie options to commands; the first failing rule is the one
        // reported.
        if (options_->speedAuto && options_->command == CliCommand::Off)
            return Fail("off needs the rate the phone runs at, not --speed auto", error);
        const bool flash = options_->command == CliCommand::Flash;
        const bool read = options_->command == CliCommand::Read;
        if (!options_->backup.empty() && !flash) return Fail("--backup applies to flash", error);
        if (options_->verify && !flash) return Fail("--verify applies to flash", error);
        if (options_->offsetSet && !read) return Fail("--offset applies to read", error);
        if (options_->lengthSet && !read) return Fail("--length applies to read", error);
        // Flash, read and info are the commands that produce unit records, which --log and several
        // --port need.
        const bool recorded = flash || read || options_->command == CliCommand::Info;
        if (options_->json && !recorded && options_->command != CliCommand::Ports)
            return Fail("--json applies to flash, read, info and ports", error);
        if (!options_->log.empty() && !recorded)
            return Fail("--log applies to flash, read and info", error);
        if (options_->loop && !flash) return Fail("--loop applies to flash", error);
        // count stays 0 unless --count was given, because its parser accepts only 1 and above.
        if (options_->count > 0 && !options_->loop) return Fail("--count needs --loop", error);
        // With several ports each unit writes its own file, so a shared name must carry {port} to
        // keep the units apart.
        if (options_->portArguments.size() > 1) {
            if (!recorded) return Fail("several --port apply to flash, read and info", error);
            if (!options_->backup.empty() && options_->backup.find("{port}") == std::string::npos)
                return Fail("with several ports, the --backup name must contain {port}", error);
            if (read && options_->output.find("{port}") == std::string::npos)
                return Fail("with several ports, the OUTPUT name must contain {port}", error);
        }
        return true;
    }

  private:
    // Stores the message and returns false, so each check can be a single return statement.
    static bool Fail(const std::string& message, std::string* error) {
        *error = message;
        return false;
    }

    // Index of the word CLI11 took last.
    size_t LastTaken() const { return words_.size() - pending_.size() - 1; }

    // One of the option's own spellings ("-q,--quiet"): not "--quiet=1", not "-qh".
    static bool IsSpelling(const std::string& names, const std::string& word) {
        // Commas around both sides make only whole spellings match: ",-q,--quiet," contains ",-q,"
        // but not ",-qh," or ",--quiet=1,".
        return ("," + names + ",").find("," + word + ",") != std::string::npos;
    }

    void Take(size_t word, const std::string& names) {
        taken_[word] = true;
        // The word is marked before the throw, so the scan in Parse skips it and the Stop's
        // message is the one reported.
        if (!IsSpelling(names, words_[word])) throw Stop{word, "unknown option " + words_[word]};
    }

    // expected(0) makes the option take no value, and trigger_on_parse runs the callback as the
    // word is met, while LastTaken still points at it.
    void AddFlag(const std::string& names, std::function<void()> set) {
        app_.add_option(names,
                        [this, names, set](const CLI::results_t&) {
                            Take(LastTaken(), names);
                            set();
                            return true;
                        })
            ->expected(0)
            ->trigger_on_parse();
    }

    // `set` checks and stores the value; it returns the error line, or "" when the value is good.
    void AddValue(const std::string& name, std::function<std::string(const std::string&)> set) {
        // For "--port 3", the last word "3" equals the value, so the option is the word before it.
        // For "--port=3", the word differs from the value, so both are the same word, and Take
        // rejects it as not a spelling.
        app_.add_option(name,
                        [this, name, set](const CLI::results_t& results) {
                            // "--name value" took two words, "--name=value" one.
                            size_t valueWord = LastTaken();
                            const std::string& value = results.back();
                            size_t optionWord = words_[valueWord] == value && valueWord > 0
                                                    ? valueWord - 1
                                                    : valueWord;
                            // The value word is marked first, so it is not reported again as a
                            // stray argument if Take throws.
                            taken_[valueWord] = true;
                            Take(optionWord, name);
                            std::string problem = set(value);
                            // The error is placed at the option word, so it still counts as
                            // leftmost when the value follows.
                            if (!problem.empty()) throw Stop{optionWord, problem};
                            return true;
                        })
            ->trigger_on_parse();
    }

    void AddCommand(const std::string& name, CliCommand command) {
        // The pre-parse callback runs when CLI11 meets the command word, so LastTaken is that
        // word's index; arguments are recognised by lying after it.
        app_.add_subcommand(name)->preparse_callback([this, command](size_t) {
            commandWord_ = LastTaken();
            taken_[commandWord_] = true;
            options_->command = command;
        });
    }

    // Keeps the original order, which every index in taken_ and Stop refers to.
    std::vector<std::string> words_;   // argv after the program name
    std::vector<std::string> pending_; // reversed; CLI11 takes from the back
    // One flag per word, true once an option, its value, a flag or the command word consumed it.
    std::vector<bool> taken_;
    // Stays kNoWord when no command word appeared, which makes every leftover word an unknown
    // command.
    size_t commandWord_ = kNoWord;
    CliOptions* options_;
    CLI::App app_{"", "dwl87-cli"};
};

} // namespace

bool ParseCliOptions(int argc, char** argv, CliOptions* options, std::string* error) {
    *options = CliOptions{};
    // The parser lives only for this call, and its callbacks write into *options through the
    // pointer given here.
    CommandLine line(argc, argv, options);
    return line.Parse(error);
}

const char* CliHelpText() {
    // The fixed help text is returned as one string literal with static storage, so the pointer
    // stays valid after the call.
    return "usage: dwl87-cli COMMAND [OPTIONS]\n"
           "\n"
           "Programs a software image into the flash of a PCF5087 phone over RS-232.\n"
           "\n"
           "Commands:\n"
           "  flash [OPTIONS] IMAGE   load IMAGE (*.cla) and run a complete download\n"
           "  read  [OPTIONS] OUTPUT  boot, read the flash into OUTPUT, switch the phone off\n"
           "  info  [OPTIONS]         boot, show processor and flash, then switch the phone off\n"
           "  on    [OPTIONS]         switch the phone on into the bootstrap at working speed\n"
           "  off   [OPTIONS]         switch the phone off (exit 0 whatever the phone answers)\n"
           "  ports [--json]          list the serial ports: COM number, device, by-id name,\n"
           "                          USB adapter (vid:pid, maker, product, serial number)\n"
           "\n"
           "Options:\n"
           "  --port PORT            COM number or name (3, COM3), resolved through ports.txt in "
           "the\n"
           "                         current directory (else COMn = /dev/ttyS<n-1>), or a device "
           "path\n"
           "                         (/dev/ttyUSB0), usb-serial:SERIAL: the one USB adapter with\n"
           "                         that serial number (see ports), or a network port\n"
           "                         rfc2217://HOST:PORT; default COM1\n"
           "  --product-type 1|2     PCF5087 product type (chip-select set-up); default 2\n"
           "  --pmu 0|1              1: tell the operator to remove the battery after a download;\n"
           "                         default 0\n"
           "  --wait-states A,B,C,D  wait states of chip selects 0..3, 0..4 each; default 0,0,0,0\n"
           "  --speed S              link speed of flash, read, on and off: an index 0..8 or its "
           "rate\n"
           "                         (38400 115200 162500 203125 220338 240740 260000 270833\n"
           "                         302325), or auto: the fastest the adapter and the phone\n"
           "                         take, falling back rate by rate (the phone is switched\n"
           "                         off and on between two rates); default 115200. off needs\n"
           "                         the rate the phone was left at (on --speed 8, off --speed 8)\n"
           "  --backup FILE          flash: read the whole flash into FILE before the first\n"
           "                         sector is written (no sector is written if it fails)\n"
           "  --verify               flash: read every sector written back and compare it with\n"
           "                         the image; a sector that differs is written again (twice\n"
           "                         at most)\n"
           "  --offset N, --length N read: the range, in bytes from the flash's start (decimal\n"
           "                         or 0x); default the whole flash of the identified chip\n"
           "  --port A --port B ...  flash, read, info: one phone on each port, in parallel (a\n"
           "                         --backup or OUTPUT name then contains {port}); exit status:\n"
           "                         0, or the class of the first failed unit in --port order\n"
           "  --loop [--count N]     flash: production mode; after each unit, wait until it is\n"
           "                         removed and the next phone answers, and flash that one (N\n"
           "                         units per port, else until Ctrl-C)\n"
           "  --json                 flash, read, info: one JSON record per unit on stdout (the\n"
           "                         other text goes to stderr); see the README for its fields.\n"
           "                         ports: the list as one JSON array\n"
           "  --log FILE             flash, read, info: append each unit's record to FILE, one\n"
           "                         JSON object a line\n"
           "  --config               restore config.txt from the current directory first\n"
           "                         (IMAGE and the options above override what it sets)\n"
           "  --trace                every byte exchanged, with time and direction, on stderr\n"
           "  --quiet, -q            print only the result message\n"
           "  -h, --help             this text\n"
           "  --version              program version\n"
           "\n"
           "flash.txt and dwl87.spm are read from the current directory.\n"
           "\n"
           "Exit status: 0 success; 1..13 the result class of a failed download or boot\n"
           "(2 flash description, 3 configuration file, 5 PC side: port, files, 6 boot,\n"
           "8 bootstrap command, 9..13 sector download); 64 usage error.\n"
           "14: flash --verify found the flash different from the image.\n"
           "130: stopped with Ctrl-C or SIGTERM (the command under way finished, then the phone\n"
           "was switched off).\n"
           "OUTPUT and the backup FILE are written under a temporary name and renamed when\n"
           "every byte was read and checked; read prints\n"
           "  Read N bytes to OUTPUT (sha256 HEX)\n";
}
