/*
 * Runs one worker process of this same program per port and merges what the workers report into
 * one display. RunParallel starts each worker with Spawn and WorkerArguments, then loops: it polls
 * every open pipe for up to 200 ms, Drain cuts what arrived into lines, and stdout lines go to
 * Display::Record while stderr lines go to Display::HumanLine. A unit whose two pipes have both
 * ended is reaped with waitpid and reported through Display::Exited, then Draw repaints the rows.
 * A stop request is noted by the signal handler, and the loop itself sends one SIGTERM to each
 * live worker. The units vector is shared by the loop and the Display.
 */
#include "parallel_run.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/dwl12pclib.h"
#include "platform/interrupt.h"
#include "platform/timebase.h"

namespace {

#ifndef _WIN32
// Serves as the poll timeout and as the shortest gap between two redraws, so rows are repainted at
// most about five times a second.
constexpr int kRedrawMs = 200;
// The phase text is cut to this many characters and padded to the same width in Row, which keeps
// the columns aligned.
constexpr size_t kPhaseWidth = 40;

// One port's worker and what it has told so far.
struct Unit {
    std::string port;
    pid_t pid = -1;
    int outFd = -1; // its records
    int errFd = -1; // its human text
    // The part of a pipe's data after its last newline, kept here until the rest of that line
    // arrives.
    std::string outPending, errPending;
    std::string phase = "starting";
    // -1 until the first progress line arrives; Row then shows "-".
    int percent = -1;
    // The highest tenth already printed in line mode, so a run from 0 to 100 prints at most 11
    // progress lines.
    int lastDecile = -1;
    // 0 means the speed is not yet known.
    uint32_t baud = 0;
    // The time and percent at which the current count began; the ETA is measured from here. -1
    // means no progress has been seen yet.
    int64_t progressStartMs = -1;
    int progressStartPercent = 0;
    // Empty until a result record arrives, or until Exited or a failed start fills it in.
    std::string result;
    bool exited = false;
    // The exit code, or 128 plus the signal number when the worker was killed.
    int status = 0;
};
#endif

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. For example, ("out-{port}.bin", "{port}", "ttyUSB0") gives "out-ttyUSB0.bin".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

#ifndef _WIN32
// Strips spaces only, not tabs. A string made only of spaces gives "".
std::string Trim(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Only raises the flag. The main loop does the killing, because it knows which workers are still
// running.
void OnStopSignal(int) {
    PlatformRequestInterrupt();
}

void CatchStopSignals() {
    // sa_flags stay zero, so a read cut short by the signal fails with EINTR, which Drain treats
    // as nothing read.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

#endif

// The workers must be this same program, so this is the running executable's path. The bare name
// is used when that path cannot be found.
std::string SelfPath() {
#ifdef _WIN32
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return "dwl87-cli";
    return path;
#else
    char path[PATH_MAX];
    // readlink does not terminate its result, so one byte is kept free for the '\0' added below.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "dwl87-cli";
    path[n] = '\0';
    return path;
#endif
}

#ifndef _WIN32

// Starts the worker in a process group of its own: a Ctrl-C at the terminal reaches this
// process only, which passes one stop on to each worker.
bool Spawn(Unit* unit, const std::vector<std::string>& args, std::string* error) {
    int out[2], err[2];
    // O_CLOEXEC stops later workers from inheriting the read ends of earlier units. The dup2
    // copies made in the child lack the flag, so they survive execv as stdout and stderr.
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return false;
    }
    // The argv pointers point into args, which must stay alive until execv.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::strerror(errno);
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        return false;
    }
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM); // a parent that dies stops its workers
        // Exec would reset the caught signals anyway. Resetting them here covers the gap between
        // fork and execv, so a stop in that gap ends the child instead of setting its copy of the
        // flag.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. No record follows, so the unit reads "ended without a
        // result (status 127)".
        _exit(127);
    }
    // The parent drops its write ends. Otherwise a pipe would never reach its end, and the unit
    // would never be reaped.
    close(out[1]);
    close(err[1]);
    unit->pid = pid;
    unit->outFd = out[0];
    unit->errFd = err[0];
    return true;
}

// Has two modes. In rows mode it repaints a table in place with ANSI escapes and prints nothing
// else; in line mode it prints each event as "[port] text".
class Display {
  public:
    Display(std::vector<Unit>* units, FILE* out, bool rows)
        : units_(units), out_(out), rows_(rows) {}

    // A progress line updates the percent, and in line mode it is printed only when a new tenth is
    // reached: 5%, 9%, 12% prints 5% and 12%. Any other line becomes the phase and may set the
    // baud, either from "Link speed" or, while the baud is still unknown, as a_PCSpeedValue[1] on
    // the compatibility or flash-read line.
    void HumanLine(Unit& unit, const std::string& line) {
        int percent = 0;
        if (std::sscanf(line.c_str(), "progress: %d %%", &percent) == 1) {
            Progress(unit, percent);
            if (!rows_ && percent / 10 > unit.lastDecile) {
                unit.lastDecile = percent / 10;
                Print(unit, line);
            }
            return;
        }
        const std::string text = Trim(line);
        unsigned long baud = 0;
        if (std::sscanf(text.c_str(), "Link speed: %lu baud", &baud) == 1)
            unit.baud = static_cast<uint32_t>(baud);
        else if ((text == "Check the compatibility" || text.rfind("Read the flash", 0) == 0) &&
                 unit.baud == 0)
            unit.baud = a_PCSpeedValue[1];
        // Blank lines keep the phase that was already there.
        if (!text.empty()) unit.phase = text;
        if (!rows_) Print(unit, line);
    }

    // Lines that are not JSON, or that have no "result", are skipped; parsing without exceptions
    // marks them discarded. A null class gives "interrupted", 0 gives "ok", and any other number
    // gives "class N" and takes the record's message as the phase when one is present.
    void Record(Unit& unit, const std::string& line) {
        const auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.contains("result")) return;
        const auto& result = record["result"];
        unit.result = result["class"].is_null() ? "interrupted"
                      : result["class"] == 0    ? "ok"
                                                : "class " + result["class"].dump();
        if (result["class"].is_number() && result["class"] != 0)
            unit.phase = result.value("message", unit.phase);
    }

    void Exited(Unit& unit) {
        if (unit.result.empty())
            unit.result = "ended without a result (status " + std::to_string(unit.status) + ")";
        if (!rows_) Print(unit, "result: " + unit.result);
    }

    // Does nothing in line mode, and skips calls that come within kRedrawMs of the last draw
    // unless force is set.
    void Draw(bool force) {
        if (!rows_) return;
        const int64_t now = PlatformMonotonicMs();
        if (!force && now - lastDrawMs_ < kRedrawMs) return;
        lastDrawMs_ = now;
        // Moves the cursor up one line per unit so the new table overwrites the old one. Each row
        // clears to the end of its line first.
        if (drawn_) std::fprintf(out_, "\033[%zuA", units_->size());
        for (const Unit& unit : *units_)
            std::fprintf(out_, "\r\033[K%s\n", Row(unit, now).c_str());
        drawn_ = true;
        std::fflush(out_);
    }

  private:
    // A percent below the previous one restarts the ETA base. For example, a download that ends at
    // 100 followed by a verify reporting 3 starts a new count at 3.
    void Progress(Unit& unit, int percent) {
        const int64_t now = PlatformMonotonicMs();
        if (percent < unit.percent || unit.progressStartMs < 0) {
            unit.progressStartMs = now; // a new phase (download, verify) starts its own count
            unit.progressStartPercent = percent;
        }
        unit.percent = percent;
    }

    // The ETA is elapsed time times the percent left, divided by the percent gained. Going from 10
    // to 40 in 30000 ms leaves 60, so 30000*60/30/1000 = 60 s, shown as "01:00". No ETA is shown
    // once there is a result, at 100, or before any gain.
    std::string Row(const Unit& unit, int64_t now) const {
        std::string phase = unit.phase.substr(0, kPhaseWidth);
        char percent[16] = "   -"; // room for any int, though it is 0..100
        if (unit.percent >= 0) std::snprintf(percent, sizeof percent, "%3d%%", unit.percent);
        char baud[12] = "      -";
        if (unit.baud != 0) std::snprintf(baud, sizeof baud, "%7u", unit.baud);
        char eta[40] = "    -";
        const int gained = unit.percent - unit.progressStartPercent;
        if (unit.result.empty() && unit.progressStartMs >= 0 && gained > 0 && unit.percent < 100) {
            const int64_t left =
                (now - unit.progressStartMs) * (100 - unit.percent) / gained / 1000;
            std::snprintf(eta, sizeof eta, "%02lld:%02lld", static_cast<long long>(left / 60),
                          static_cast<long long>(left % 60));
        }
        // snprintf cuts a row that would be longer than the buffer.
        char row[256];
        std::snprintf(row, sizeof row, "%-16s %-*s %s %s baud  ETA %s  %s", unit.port.c_str(),
                      static_cast<int>(kPhaseWidth), phase.c_str(), percent, baud, eta,
                      unit.result.c_str());
        return row;
    }

    // Flushes after every line so the ports' lines appear as they happen.
    void Print(const Unit& unit, const std::string& line) {
        std::fprintf(out_, "[%s] %s\n", unit.port.c_str(), line.c_str());
        std::fflush(out_);
    }

    std::vector<Unit>* units_;
    FILE* out_;
    bool rows_;
    bool drawn_ = false;
    // Starting at -kRedrawMs lets the first throttled Draw through.
    int64_t lastDrawMs_ = -kRedrawMs;
};

// Splits what came on a pipe into whole lines; false at the end of the pipe.
template <typename OnLine> bool Drain(int* fd, std::string* pending, OnLine onLine) {
    // Does a single read, since poll has reported the fd ready.
    char buffer[4096];
    const ssize_t n = read(*fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    // At the end of the pipe or on a hard error, an unfinished last line is still delivered. The
    // fd is closed and set to -1 so the loop stops polling it.
    if (n <= 0) {
        if (!pending->empty()) onLine(*pending);
        pending->clear();
        close(*fd);
        *fd = -1;
        return false;
    }
    pending->append(buffer, static_cast<size_t>(n));
    // One read can carry several lines, and each is delivered. Any unfinished tail stays in
    // pending.
    for (size_t end = pending->find('\n'); end != std::string::npos; end = pending->find('\n')) {
        onLine(pending->substr(0, end));
        pending->erase(0, end + 1);
    }
    return true;
}

#endif
} // namespace

std::string PortFileTag(const std::string& port) {
    std::string tag = port;
    const size_t slash = tag.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < tag.size()) tag = tag.substr(slash + 1);
    for (char& c : tag)
        if (c == '/' || c == ':' || c == '\\') c = '-';
    return tag;
}

std::vector<std::string> WorkerArguments(const CliOptions& options, const std::string& port) {
    const std::string tag = PortFileTag(port);
    std::vector<std::string> args = {SelfPath()};
    // Any command other than flash or read gives the worker info.
    switch (options.command) {
    case CliCommand::Flash:
        args.insert(args.end(), {"flash", options.image});
        break;
    case CliCommand::Read:
        args.insert(args.end(), {"read", Replace(options.output, "{port}", tag)});
        break;
    default:
        args.push_back("info");
        break;
    }
    args.insert(args.end(), {"--port", port, "--json", "--worker"});
    // Each option is passed only when it was set, so options that were not set are left to the
    // worker's own defaults.
    if (options.productTypeSet)
        args.insert(args.end(), {"--product-type", std::to_string(options.productType)});
    if (options.pmuSet) args.insert(args.end(), {"--pmu", std::to_string(options.pmu)});
    const int* w = options.waitStates;
    // Wait states are passed only when at least one of the four is non-zero.
    if (w[0] != 0 || w[1] != 0 || w[2] != 0 || w[3] != 0)
        args.insert(args.end(),
                    {"--wait-states", std::to_string(w[0]) + "," + std::to_string(w[1]) + "," +
                                          std::to_string(w[2]) + "," + std::to_string(w[3])});
    if (options.speedSet)
        args.insert(args.end(),
                    {"--speed", options.speedAuto ? "auto" : std::to_string(options.speedIndex)});
    if (options.config) args.push_back("--config");
    if (options.trace) args.push_back("--trace");
    if (!options.backup.empty())
        args.insert(args.end(), {"--backup", Replace(options.backup, "{port}", tag)});
    if (options.verify) args.push_back("--verify");
    if (options.offsetSet) args.insert(args.end(), {"--offset", std::to_string(options.offset)});
    if (options.lengthSet) args.insert(args.end(), {"--length", std::to_string(options.length)});
    if (!options.log.empty()) args.insert(args.end(), {"--log", options.log});
    if (options.loop) args.push_back("--loop");
    if (options.count > 0) args.insert(args.end(), {"--count", std::to_string(options.count)});
    return args;
}

int RunParallel(const CliOptions& options) {
#ifdef _WIN32
    (void)options;
    std::fprintf(stderr, "dwl87-cli: several --port is not supported on Windows yet\n");
    // 64 is the status for a run Windows cannot do.
    return 64;
#else
    CatchStopSignals();
    // With --json, stdout carries the records, so the human text moves to stderr.
    FILE* human = options.json ? stderr : stdout;
    // Rows are drawn only on a terminal and only without --quiet, because the redraw relies on
    // cursor escapes.
    const bool rows = isatty(fileno(human)) != 0 && !options.quiet;
    // Sized once and never resized, because the Display and the poll owners hold pointers into it.
    std::vector<Unit> units(options.portArguments.size());
    Display display(&units, human, rows);
    for (size_t i = 0; i < units.size(); ++i) {
        units[i].port = options.portArguments[i];
        std::string error;
        // A unit that cannot be started is marked as exited with status 1. The loop then neither
        // polls it, waits for it nor signals its pid of -1.
        if (!Spawn(&units[i], WorkerArguments(options, units[i].port), &error)) {
            std::fprintf(stderr, "dwl87-cli: cannot start the worker for %s: %s\n",
                         units[i].port.c_str(), error.c_str());
            units[i].exited = true;
            units[i].status = 1;
            units[i].result = "not started";
        }
    }

    bool stopSent = false;
    for (;;) {
        // Sent only once, so a second Ctrl-C does not send each worker another SIGTERM.
        if (PlatformInterruptRequested() && !stopSent) {
            for (const Unit& unit : units)
                if (!unit.exited) kill(unit.pid, SIGTERM);
            stopSent = true;
        }
        // Rebuilt on every pass, because pipes close as workers finish.
        std::vector<pollfd> fds;
        std::vector<std::pair<Unit*, bool>> owners; // the unit, and whether it is the records pipe
        for (Unit& unit : units) {
            if (unit.outFd >= 0) {
                fds.push_back({unit.outFd, POLLIN, 0});
                owners.emplace_back(&unit, true);
            }
            if (unit.errFd >= 0) {
                fds.push_back({unit.errFd, POLLIN, 0});
                owners.emplace_back(&unit, false);
            }
        }
        bool running = false;
        for (const Unit& unit : units)
            running = running || !unit.exited;
        // The loop ends only when no pipe is open and no worker is left unreaped.
        if (fds.empty() && !running) break;
        // The result is ignored. The timeout keeps the stop check and the redraws going while the
        // workers are quiet, and after EINTR every revents is zero.
        poll(fds.data(), fds.size(), kRedrawMs);
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Unit& unit = *owners[i].first;
            if (owners[i].second) {
                Drain(&unit.outFd, &unit.outPending, [&](const std::string& line) {
                    display.Record(unit, line);
                    // Each record is copied to stdout as it arrives, so the records of different
                    // ports interleave line by line.
                    if (options.json) {
                        std::fprintf(stdout, "%s\n", line.c_str());
                        std::fflush(stdout);
                    }
                });
            } else {
                Drain(&unit.errFd, &unit.errPending,
                      [&](const std::string& line) { display.HumanLine(unit, line); });
            }
        }
        // A worker is done once its pipes are at their end and it has exited.
        for (Unit& unit : units) {
            if (unit.exited || unit.outFd >= 0 || unit.errFd >= 0) continue;
            int wstatus = 0;
            // Blocks only after both pipes have ended, which normally means the worker is exiting.
            if (waitpid(unit.pid, &wstatus, 0) == unit.pid) {
                // A worker killed by SIGTERM (15) gets status 143.
                unit.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
                unit.exited = true;
                display.Exited(unit);
            }
        }
        display.Draw(false);
    }
    // A final forced draw shows the state each unit ended in.
    display.Draw(true);

    // 130 whenever a stop was requested, even if every unit finished. Otherwise the first non-zero
    // status in port order is returned.
    if (PlatformInterruptRequested()) return 130;
    for (const Unit& unit : units)
        if (unit.status != 0) return unit.status;
    return 0;
#endif
}
