// phonesim --link PATH [options]: a simulated phone on a pseudo-terminal, for people and scripts.
#include "phonesim/phonesim.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::atomic<bool> g_stop{false};

std::atomic<int> g_signal{0};
std::atomic<int> g_sender{0};

void onSignal(int sig, siginfo_t* info, void*) {
    g_signal = sig;
    g_sender = info ? info->si_pid : 0;
    g_stop = true;
}

void usage(FILE* out) {
    std::fputs(
        "usage: phonesim --link PATH [options]\n"
        "  --link PATH              symlink to create for the phone's end of the cable\n"
        "  --spm FILE               expected bootstrap bytes (default: accept any)\n"
        "  --ids MAN,DEV            flash identifiers the bootstrap reports (0x.. or decimal)\n"
        "  --extra-id BYTE          byte sent after the ids 0x01/0xE3 and 0x01/0xE4\n"
        "  --sectors LIST           flash geometry, e.g. 8192x8,65536x15\n"
        "  --flash-file FILE        take the geometry of --ids from a flash description file\n"
        "  --pace                   move bytes at the wire rate of the current baud\n"
        "  --program-ms N           programming time per sector before 0xCC\n"
        "  --announce-ms N          gap between two 0xEB of the ROM (default 30)\n"
        "  --erase-result WHAT      after an erase: marker (C5 + status, default), status, none\n"
        "  --erase-status BYTE      erase status (default 0xF6)\n"
        "  --fault FAULT            inject a fault (repeatable, see README.md)\n"
        "  --dump FILE              flash dump, written at switch-off and exit\n"
        "  --report FILE            JSON report, written at exit\n"
        "  --exit-after-switch-off  end after the first switch-off\n",
        out);
}

bool byteArg(const char* text, uint8_t& out) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 0);
    if (!*text || *end || v > 255) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

int fail(const std::string& text) {
    std::fprintf(stderr, "phonesim: %s\n", text.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    phonesim::Options opt;
    std::string flashFile, sectors;
    bool exitAfterSwitchOff = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) return nullptr;
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--pace") {
            opt.pace = true;
        } else if (a == "--exit-after-switch-off") {
            exitAfterSwitchOff = true;
        } else if (!(v = value())) {
            usage(stderr);
            return fail("missing value for " + a);
        } else if (a == "--link") {
            opt.linkPath = v;
        } else if (a == "--spm") {
            opt.spmPath = v;
        } else if (a == "--ids") {
            std::string s = v;
            size_t comma = s.find(',');
            if (comma == std::string::npos ||
                !byteArg(s.substr(0, comma).c_str(), opt.manufacturerId) ||
                !byteArg(s.substr(comma + 1).c_str(), opt.deviceId))
                return fail("--ids wants MAN,DEV");
        } else if (a == "--extra-id") {
            if (!byteArg(v, opt.extraIdByte)) return fail("bad --extra-id");
        } else if (a == "--sectors") {
            sectors = v;
        } else if (a == "--flash-file") {
            flashFile = v;
        } else if (a == "--program-ms") {
            opt.programSecondsPerSector = std::atof(v) / 1000.0;
        } else if (a == "--announce-ms") {
            opt.announceIntervalMs = std::max(1, std::atoi(v));
        } else if (a == "--erase-result") {
            std::string s = v;
            if (s != "marker" && s != "status" && s != "none") return fail("bad --erase-result");
            opt.eraseSendsMarker = s == "marker";
            opt.eraseSendsStatus = s != "none";
        } else if (a == "--erase-status") {
            if (!byteArg(v, opt.eraseStatus)) return fail("bad --erase-status");
        } else if (a == "--fault") {
            phonesim::Fault f;
            std::string error;
            if (!phonesim::parseFault(v, f, &error))
                return fail("--fault " + std::string(v) + ": " + error);
            opt.faults.push_back(f);
        } else if (a == "--dump") {
            opt.dumpPath = v;
        } else if (a == "--report") {
            opt.reportPath = v;
        } else {
            usage(stderr);
            return fail("unknown option " + a);
        }
    }
    if (opt.linkPath.empty()) {
        usage(stderr);
        return fail("--link is required");
    }
    std::string error;
    if (!sectors.empty() && !phonesim::parseSectorList(sectors, opt.sectorSizes, &error))
        return fail("--sectors: " + error);
    if (!flashFile.empty() &&
        !phonesim::sectorsFromFlashFile(flashFile, opt.manufacturerId, opt.deviceId,
                                        opt.sectorSizes, &error))
        return fail("--flash-file: " + error);

    struct sigaction sa {};
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    phonesim::Simulator sim(opt);
    if (!sim.start(&error)) return fail(error);
    std::printf("phonesim: ready %s\n", opt.linkPath.c_str());
    std::fflush(stdout);
    // Once a switch-off has happened the wait returns at once: without --exit-after-switch-off
    // it must not be the loop's only pause, or the loop spins a core for the rest of the run.
    while (!g_stop) {
        if (exitAfterSwitchOff) {
            if (sim.waitForSwitchOff(std::chrono::milliseconds(100))) break;
        } else {
            usleep(100 * 1000);
        }
    }
    sim.stop();
    if (g_signal)
        std::fprintf(stderr, "phonesim: stopped by signal %d from pid %d\n", g_signal.load(),
                     g_sender.load());
    phonesim::Report r = sim.report();
    std::fprintf(stderr, "phonesim: %d power-on(s), %d switch-off(s), %zu violation(s)\n",
                 r.powerOns, r.switchOffs, r.violations.size());
    for (const auto& v : r.violations)
        std::fprintf(stderr, "phonesim: violation [%s] %s\n", v.phase.c_str(), v.what.c_str());
    return 0;
}
