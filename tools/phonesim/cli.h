// The executable's command line, read apart from main() so that tests can run it in-process.
#pragma once

#include "phonesim/phonesim.h"

#include <string>

namespace phonesim {

constexpr int kExitOk = 0;    // ran until stopped, or printed the usage (--help) or version
constexpr int kExitError = 2; // a bad command line, or the phone could not start

struct CommandLine {
    Options options;
    bool exitAfterSwitchOff = false;
    int units = 0; // end after this many switch-offs, one a unit (--units, or 1 with
                   // --exit-after-switch-off); 0: run until stopped
};

struct CommandLineResult {
    bool run = false;     // start the phone with the options read
    int status = kExitOk; // otherwise: end with this status ...
    std::string out;      // ... after printing this on stdout (the usage, or the version)
    std::string err;      // ... and this on stderr (the usage and a "phonesim: ..." line)
};

CommandLineResult parseCommandLine(int argc, const char* const* argv, CommandLine& line);

} // namespace phonesim
