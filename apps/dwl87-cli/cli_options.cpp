#include "cli_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Whole decimal number in [low, high]; no sign, no trailing characters.
bool ParseNumber(const char* text, int low, int high, int* value) {
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    if (errno != 0 || v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
}

// "3", "COM3" (any case) or a device path.
bool ParsePort(const char* text, CliOptions* options) {
    if (text[0] == '/' || text[0] == '.') {
        options->portPath = text;
        return true;
    }
    const char* digits = text;
    if (strncasecmp(text, "COM", 3) == 0) digits = text + 3;
    return ParseNumber(digits, 1, 255, &options->port);
}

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
    std::memcpy(options->waitStates, values, sizeof values);
    return true;
}

} // namespace

bool ParseCliOptions(int argc, char** argv, CliOptions* options, std::string* error) {
    *options = CliOptions{};
    std::string positional;
    int positionalCount = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](const char** out) {
            if (i + 1 >= argc) {
                *error = "option " + arg + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (arg == "-h" || arg == "--help") {
            options->command = CliCommand::Help;
            return true;
        } else if (arg == "--version") {
            options->command = CliCommand::Version;
            return true;
        } else if (arg == "--port") {
            if (!value(&v)) return false;
            options->portSet = true;
            if (!ParsePort(v, options)) {
                *error =
                    std::string("bad port '") + v + "' (a number 1..255, COMn or a device path)";
                return false;
            }
        } else if (arg == "--product-type") {
            if (!value(&v)) return false;
            options->productTypeSet = true;
            if (!ParseNumber(v, 1, 2, &options->productType)) {
                *error = std::string("bad product type '") + v + "' (1 or 2)";
                return false;
            }
        } else if (arg == "--pmu") {
            if (!value(&v)) return false;
            options->pmuSet = true;
            if (!ParseNumber(v, 0, 1, &options->pmu)) {
                *error = std::string("bad PMU option '") + v + "' (0 or 1)";
                return false;
            }
        } else if (arg == "--wait-states") {
            if (!value(&v)) return false;
            if (!ParseWaitStates(v, options)) {
                *error =
                    std::string("bad wait states '") + v + "' (four values 0..4, e.g. 0,1,0,0)";
                return false;
            }
        } else if (arg == "--config") {
            options->config = true;
        } else if (arg == "--trace") {
            options->trace = true;
        } else if (arg == "--quiet" || arg == "-q") {
            options->quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option " + arg;
            return false;
        } else if (options->command == CliCommand::None) {
            if (arg == "flash")
                options->command = CliCommand::Flash;
            else if (arg == "info")
                options->command = CliCommand::Info;
            else if (arg == "on")
                options->command = CliCommand::On;
            else if (arg == "off")
                options->command = CliCommand::Off;
            else {
                *error = "unknown command '" + arg + "' (flash, info, on or off)";
                return false;
            }
        } else {
            positional = arg;
            ++positionalCount;
        }
    }
    if (options->command == CliCommand::None) {
        *error = "no command given (flash, info, on or off)";
        return false;
    }
    if (options->command == CliCommand::Flash) {
        if (positionalCount != 1) {
            *error =
                positionalCount == 0 ? "flash needs the IMAGE file" : "flash takes one IMAGE file";
            return false;
        }
        options->image = positional;
    } else if (positionalCount != 0) {
        *error = "unexpected argument '" + positional + "'";
        return false;
    }
    return true;
}

const char* CliHelpText() {
    return "usage: dwl87-cli COMMAND [OPTIONS]\n"
           "\n"
           "Programs a software image into the flash of a PCF5087 phone over RS-232.\n"
           "\n"
           "Commands:\n"
           "  flash [OPTIONS] IMAGE   load IMAGE (*.cla) and run a complete download\n"
           "  info  [OPTIONS]         boot, show processor and flash, then switch the phone off\n"
           "  on    [OPTIONS]         switch the phone on into the bootstrap at working speed\n"
           "  off   [OPTIONS]         switch the phone off (exit 0 whatever the phone answers)\n"
           "\n"
           "Options:\n"
           "  --port PORT            COM number or name (3, COM3), resolved through ports.txt in "
           "the\n"
           "                         current directory (else COMn = /dev/ttyS<n-1>), or a device "
           "path\n"
           "                         (/dev/ttyUSB0); default COM1\n"
           "  --product-type 1|2     PCF5087 product type (chip-select set-up); default 2\n"
           "  --pmu 0|1              1: tell the operator to remove the battery after a download;\n"
           "                         default 0\n"
           "  --wait-states A,B,C,D  wait states of chip selects 0..3, 0..4 each; default 0,0,0,0\n"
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
           "8 bootstrap command, 9..13 sector download); 64 usage error.\n";
}
