// phonesim --link PATH [options]: a simulated phone on a pseudo-terminal, for people and scripts.
#include "phonesim/cli.h"
#include "phonesim/phonesim.h"

#include <atomic>
#include <csignal>
#include <cstdio>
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

int fail(const std::string& text) {
    std::fprintf(stderr, "phonesim: %s\n", text.c_str());
    return phonesim::kExitError;
}

} // namespace

int main(int argc, char** argv) {
    phonesim::CommandLine line;
    phonesim::CommandLineResult parsed = phonesim::parseCommandLine(argc, argv, line);
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    if (!parsed.run) return parsed.status;
    const phonesim::Options& opt = line.options;

    struct sigaction sa {};
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    phonesim::Simulator sim(opt);
    std::string error;
    if (!sim.start(&error)) return fail(error);
    std::printf("phonesim: ready %s\n", opt.linkPath.c_str());
    std::fflush(stdout);
    // Once the switch-offs have happened the wait returns at once: without --units (or
    // --exit-after-switch-off) it must not be the loop's only pause, or the loop spins a core
    // for the rest of the run.
    while (!g_stop) {
        if (line.units > 0) {
            if (sim.waitForSwitchOff(std::chrono::milliseconds(100), line.units)) break;
        } else {
            usleep(100 * 1000);
        }
    }
    sim.stop();
    if (g_signal)
        std::fprintf(stderr, "phonesim: stopped by signal %d from pid %d\n", g_signal.load(),
                     g_sender.load());
    phonesim::Report r = sim.report();
    if (opt.swapMs > 0)
        std::fprintf(stderr, "phonesim: %d unit(s), %d swap(s)\n", r.units, r.swaps);
    std::fprintf(stderr, "phonesim: %d power-on(s), %d switch-off(s), %zu violation(s)\n",
                 r.powerOns, r.switchOffs, r.violations.size());
    for (const auto& v : r.violations)
        std::fprintf(stderr, "phonesim: violation [%s] %s\n", v.phase.c_str(), v.what.c_str());
    return phonesim::kExitOk;
}
