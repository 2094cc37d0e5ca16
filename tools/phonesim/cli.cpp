// phonesim --link PATH [options]: the options, read with CLI11. The messages and exit statuses
// are what scripts see, so a bad value keeps its own line and every mistake exits with 2.
#include "phonesim/cli.h"
#include "phonesim/numbers.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace phonesim {

namespace {

// The left column is printed two spaces in, padded to kNameColumn - 1, then followed by one space.
// Descriptions therefore start after 27 characters unless a name and its type are longer.
constexpr int kNameColumn = 25;           // width of the option column in the usage
// Used by baudArg and quoted in its error message.
constexpr uint32_t kTopBaud = 4000000;    // highest --max-baud: beyond any UART the PC may have
constexpr uint32_t kTopSwapMs = 86400000; // a day: more is a slip, not a production line
// The upper bound of --units.
constexpr uint32_t kTopUnits = 1000000;

// Each line shows every name of an option (for example "-h,--help"), its type name if it has one,
// and its description. Lines are formatted into 512 bytes, so a longer line is cut short.
std::string usage(const CLI::App& app) {
    std::string out = "usage: phonesim --link PATH [options]\n";
    auto line = [&out](const CLI::Option* o) {
        std::string left = o->get_name(false, true);
        if (!o->get_type_name().empty()) left += " " + o->get_type_name();
        char buf[512];
        std::snprintf(buf, sizeof buf, "  %-*s %s\n", kNameColumn - 1, left.c_str(),
                      o->get_description().c_str());
        out += buf;
    };
    // Help is skipped here and added after the loop, so it always comes last, whatever order the
    // options were registered in.
    for (const CLI::Option* o : app.get_options())
        if (o != app.get_help_ptr()) line(o);
    line(app.get_help_ptr());
    return out;
}

// The phone does not run, the exit status is 2, stdout is empty, and stderr gets one "phonesim:
// ..." line.
CommandLineResult error(const std::string& text) {
    return {false, kExitError, "", "phonesim: " + text + "\n"};
}

// The usage goes before the message, so the message is the last line the user sees.
CommandLineResult usageError(const CLI::App& app, const std::string& text) {
    CommandLineResult r = error(text);
    r.err = usage(app) + r.err;
    return r;
}

// Base 0 accepts 0x.. hex, leading-0 octal and decimal: "0xE3" gives 227, "256" fails, and "12a"
// fails because end stops at 'a'. "-1" becomes ULONG_MAX through strtoul's wrap-around and is
// rejected by the > 255 test.
bool byteArg(const std::string& text, uint8_t& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end || v > 255) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

// A rate in decimal digits only: "0x1C200" or "1e5" is more likely a slip than a rate.
bool baudArg(const std::string& text, uint32_t& out) {
    // Seven digits at most is 9,999,999, so strtoul cannot overflow. The range test then rejects
    // "0" and "4000001".
    if (text.empty() || text.size() > 7 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // No end check is needed here: every character was already shown to be a digit.
    unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v < 1 || v > kTopBaud) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// A count in decimal digits only, from `low` to `high`.
bool decimalArg(const std::string& text, uint32_t low, uint32_t high, uint32_t& out) {
    // Ten digits fit easily in unsigned long long, so the low and high test sees the true value.
    // For example, --swap-ms 86400001 fails.
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v < low || v > high) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// The text is split at the first comma: "0x01,0xE3" gives 1 and 227. A second comma stays in the
// device part, and byteArg rejects it as a trailing character.
bool idsArg(const std::string& text, Options& opt) {
    size_t comma = text.find(',');
    return comma != std::string::npos && byteArg(text.substr(0, comma), opt.manufacturerId) &&
           byteArg(text.substr(comma + 1), opt.deviceId);
}

} // namespace

// Every value is read as text, and checked only after CLI11 has finished. The order of the checks
// below decides which error is reported when several are wrong.
CommandLineResult parseCommandLine(int argc, const char* const* argv, CommandLine& line) {
    Options& opt = line.options;
    std::string ids, extraId, programMs, announceMs, eraseResult, eraseStatus, sectors, flashFile,
        maxBaud, prefill, swapMs, units;
    std::vector<std::string> faults, weak;

    CLI::App app("a simulated phone on a pseudo-terminal", "phonesim");
    app.set_help_flag("-h,--help", "this text");
    // Unknown words are left in remaining() instead of raising an exception, so the check after
    // parsing can name the first one.
    app.allow_extras(); // an unknown word gets our own message below
    // A repeated option keeps its last value. --weak and --fault override this with TakeAll.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Values are read as text and checked below, so that --help wins over a bad value and each
    // bad value keeps its message.
    // clang-format off
    app.add_option("--link", opt.linkPath, "symlink to create for the phone's end of the cable")->type_name("PATH");
    app.add_option("--spm", opt.spmPath, "expected bootstrap bytes (default: accept any)")->type_name("FILE");
    // Keeping the Option pointer lets *idsOpt tell later whether the option was given at all.
    auto* idsOpt = app.add_option("--ids", ids, "flash identifiers the bootstrap reports (0x.. or decimal)")->type_name("MAN,DEV");
    auto* extraOpt = app.add_option("--extra-id", extraId, "byte sent after the ids 0x01/0xE3 and 0x01/0xE4")->type_name("BYTE");
    app.add_option("--sectors", sectors, "flash geometry, e.g. 8192x8,65536x15")->type_name("LIST");
    app.add_option("--flash-file", flashFile, "take the geometry of --ids from a flash description file")->type_name("FILE");
    auto* prefillOpt = app.add_option("--prefill", prefill, "the flash starts with known contents from this seed, not erased")->type_name("SEED");
    app.add_option("--weak", weak, "a flash byte its sector's first N programmings get wrong (no N: all; repeatable)")->type_name("OFFSET:VALUE[:N]")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--pace", opt.pace, "move bytes at the wire rate of the current baud");
    auto* programOpt = app.add_option("--program-ms", programMs, "programming time per sector before 0xCC")->type_name("N");
    auto* announceOpt = app.add_option("--announce-ms", announceMs, "gap between two 0xEB of the ROM (default 30)")->type_name("N");
    auto* resultOpt = app.add_option("--erase-result", eraseResult, "after an erase: marker (C5 + status, default), status, none")->type_name("WHAT");
    auto* statusOpt = app.add_option("--erase-status", eraseStatus, "erase status (default 0xF6)")->type_name("BYTE");
    auto* maxBaudOpt = app.add_option("--max-baud", maxBaud, "the link dies after a speed change above this rate")->type_name("N");
    app.add_option("--fault", faults, "inject a fault (repeatable, see README.md)")->type_name("FAULT")->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--dump", opt.dumpPath, "flash dump, written at switch-off and exit")->type_name("FILE");
    app.add_option("--report", opt.reportPath, "JSON report, written at exit")->type_name("FILE");
    auto* dumpDirOpt = app.add_option("--dump-dir", opt.dumpDir, "unit-<n>.bin, the flash of unit n, written at its switch-off and exit")->type_name("DIR");
    app.add_flag("--exit-after-switch-off", line.exitAfterSwitchOff, "end after the first switch-off");
    auto* swapOpt = app.add_option("--swap-ms", swapMs, "after a switch-off the next unit is on the line this much later")->type_name("N");
    auto* unitsOpt = app.add_option("--units", units, "end after the N-th unit's switch-off (needs --swap-ms from 2 on)")->type_name("N");
    // clang-format on
    app.set_version_flag("--version", "phonesim " DWL_VERSION, "program version");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // --help prints the usage on stdout and exits with 0, even when other values are bad.
        return {false, kExitOk, usage(app), ""};
    } catch (const CLI::CallForVersion& e) {
        // The exception's text is the version string set by set_version_flag.
        return {false, kExitOk, std::string(e.what()) + "\n", ""};
    } catch (const CLI::ArgumentMismatch&) {
        // Raised when the words run out before an option's value: the last word is the option.
        return usageError(app, "missing value for " + std::string(argv[argc - 1]));
    } catch (const CLI::ParseError& e) {
        // Any other CLI11 parse error: its own message, after the usage.
        return usageError(app, e.what());
    }
    // Only the first leftover word is named.
    if (!app.remaining().empty()) return usageError(app, "unknown option " + app.remaining()[0]);

    if (*idsOpt && !idsArg(ids, opt)) return error("--ids wants MAN,DEV");
    if (*extraOpt && !byteArg(extraId, opt.extraIdByte)) return error("bad --extra-id");
    // atof gives 0 for text that is not a number. Milliseconds become seconds, so 250 gives 0.25.
    // The engine defers a sector's answer only when this is above 0.
    if (*programOpt) opt.programSecondsPerSector = std::atof(programMs.c_str()) / 1000.0;
    // atoi with a floor of 1, so "0", a negative value or text that is not a number each give a 1
    // ms gap.
    if (*announceOpt) opt.announceIntervalMs = std::max(1, std::atoi(announceMs.c_str()));
    if (*resultOpt) {
        // marker sends marker and status, status sends only the status, and none sends neither.
        if (eraseResult != "marker" && eraseResult != "status" && eraseResult != "none")
            return error("bad --erase-result");
        opt.eraseSendsMarker = eraseResult == "marker";
        opt.eraseSendsStatus = eraseResult != "none";
    }
    if (*statusOpt && !byteArg(eraseStatus, opt.eraseStatus)) return error("bad --erase-status");
    if (*maxBaudOpt && !baudArg(maxBaud, opt.maxBaud))
        return error("--max-baud wants a rate from 1 to " + std::to_string(kTopBaud));
    // The seed is stored only when --prefill is given; without it the flash starts erased.
    if (*prefillOpt) {
        uint32_t seed = 0;
        if (!parseU32(prefill, seed))
            return error("--prefill wants a 32-bit seed, decimal or 0x..");
        opt.prefillSeed = seed;
    }
    // 0 is allowed and means no swap: the engine takes a unit out only when swapMs is above 0.
    if (*swapOpt && !decimalArg(swapMs, 0, kTopSwapMs, opt.swapMs))
        return error("--swap-ms wants milliseconds from 0 to " + std::to_string(kTopSwapMs));
    // Catches an explicitly empty value such as --dump-dir "".
    if (*dumpDirOpt && opt.dumpDir.empty()) return error("--dump-dir wants a directory");
    // This depends on --swap-ms, which was read above. Without swaps only one unit is ever on the
    // line, so more than one switch-off could not come from different units.
    if (*unitsOpt) {
        uint32_t n = 0;
        if (!decimalArg(units, 1, kTopUnits, n))
            return error("--units wants a count from 1 to " + std::to_string(kTopUnits));
        if (line.exitAfterSwitchOff && n != 1)
            return error("--exit-after-switch-off is --units 1, not --units " + units);
        if (n > 1 && opt.swapMs == 0)
            return error("--units " + units + " needs --swap-ms: without swaps one unit stays");
        line.units = static_cast<int>(n);
    } else if (line.exitAfterSwitchOff) {
        line.units = 1;
    }
    // Each --weak is parsed in the order given, and the first bad one is reported with its text.
    // Offsets are checked against the flash size further down.
    for (const std::string& text : weak) {
        WeakByte w;
        std::string why;
        if (!parseWeakByte(text, w, &why)) return error("--weak " + text + ": " + why);
        opt.weak.push_back(w);
    }
    // Faults are parsed in the same way, one per --fault, in the order given.
    for (const std::string& text : faults) {
        Fault f;
        std::string why;
        if (!parseFault(text, f, &why)) return error("--fault " + text + ": " + why);
        opt.faults.push_back(f);
    }
    // --link is checked only after the values, so a bad value is reported before a missing link.
    if (opt.linkPath.empty()) return usageError(app, "--link is required");
    std::string why;
    // --flash-file is read after --ids has set the identifiers it looks up. It writes into the
    // same sector list that --sectors fills.
    if (!sectors.empty() && !parseSectorList(sectors, opt.sectorSizes, &why))
        return error("--sectors: " + why);
    if (!flashFile.empty() &&
        !sectorsFromFlashFile(flashFile, opt.manufacturerId, opt.deviceId, opt.sectorSizes, &why))
        return error("--flash-file: " + why);
    // Only now is the flash size known.
    if (!checkWeakBytes(opt.weak, opt.sectorSizes, &why)) return error("--weak: " + why);
    // Every check passed: the caller starts the phone with line.options.
    return {true, kExitOk, "", ""};
}

} // namespace phonesim
