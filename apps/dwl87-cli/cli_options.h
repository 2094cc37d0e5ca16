// Command line of dwl87-cli.
#pragma once

#include <string>
#include <vector>

enum class CliCommand { None, Flash, Info, On, Off, Read, Ports, Help, Version };

struct CliOptions {
    CliCommand command = CliCommand::None;
    std::string image;        // flash: the package file
    int port = 1;             // COM number the system works with
    std::string portPath;     // device path given with --port, bound to `port` for the run
    std::string portArgument; // --port as given ("" when not given); the last one
    std::vector<std::string> portArguments; // every --port, in their order (one unit each)
    std::string portSerial; // --port usb-serial:SERIAL: the adapter's device is bound likewise
    int productType = 2;
    int pmu = 0;
    bool portSet = false; // given on the command line (overrides a restored configuration)
    bool productTypeSet = false;
    bool pmuSet = false;
    int waitStates[4] = {0, 0, 0, 0};
    int speedIndex = 1;     // --speed: index into the link's rate table (1 = 115200 baud)
    bool speedAuto = false; // --speed auto: the fastest rate that works
    bool speedSet = false;
    std::string backup;     // flash --backup: the whole flash goes here before the first sector
    bool verify = false;    // flash --verify: read every sector written back and compare
    std::string output;     // read: the file the flash is read into
    bool offsetSet = false; // read --offset: first byte, from the flash's start
    uint32_t offset = 0;
    bool lengthSet = false; // read --length: bytes to read
    uint32_t length = 0;
    bool loop = false; // production: after each unit, wait for the next phone on the port
    int count = 0;     // --count: units per port before the run ends (0: no limit)
    bool worker =
        false;         // internal: one unit of a run over several ports (progress in steps of 1 %)
    bool json = false; // one JSON record per unit on stdout, human text on stderr; ports: JSON
    std::string log;   // --log: each unit's record appended to this file
    bool config = false;
    bool trace = false;
    bool quiet = false;
};

constexpr int EXIT_USAGE = 64;

// Parses argv. Returns true with the options filled, or false with a one-line error in *error.
bool ParseCliOptions(int argc, char** argv, CliOptions* options, std::string* error);

// The text of --help.
const char* CliHelpText();
