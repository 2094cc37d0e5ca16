// Time-outs and the idle handler of the serial layer (see port_wait.h).
#include "platform/rs232/port_wait.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/rs232/rs232.h"
#include "platform/timebase.h"

namespace {

RS232IdleFn g_idle = nullptr;
bool g_idleRunning = false;
int64_t g_idleLastUs = 0;

int64_t RealMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Real milliseconds a wait may last before the idle handler is due again; -1 without one.
int IdleSliceMs() {
    if (g_idle == nullptr || g_idleRunning) return -1;
    int64_t due = g_idleLastUs + RS232_IDLE_INTERVAL_MS * 1000 - RealMicroseconds();
    return static_cast<int>(std::clamp<int64_t>((due + 999) / 1000, 0, RS232_IDLE_INTERVAL_MS));
}

} // namespace

namespace rs232 {

void Deadline::Restart() {
    start_ = PlatformMonotonicMs();
    end_ = start_ + PlatformTimeoutMs(seconds_);
    realStartUs_ = RealMicroseconds();
}

bool Deadline::Passed() const {
    return PlatformMonotonicMs() >= end_;
}

int Deadline::NextWaitMs() const {
    constexpr int64_t kPaceProbeUs = 4000; // first short wait, to measure the clock's pace
    int64_t now = PlatformMonotonicMs();
    int64_t remaining = end_ - now;
    if (remaining <= 0) return 0;
    int64_t realUs = RealMicroseconds() - realStartUs_;
    if (realUs < kPaceProbeUs) {
        return static_cast<int>(std::clamp<int64_t>(remaining, 1, kPaceProbeUs / 1000));
    }
    double pace =
        std::max(1.0, static_cast<double>(now - start_) * 1000.0 / static_cast<double>(realUs));
    // A pace measured over a few milliseconds is a little off: aim short of the end and
    // measure again over the longer interval, rather than overshoot by that error.
    constexpr double kPaceMargin = 1.05;
    if (pace > 1.0) pace *= kPaceMargin;
    double wait = std::ceil(static_cast<double>(remaining) / pace);
    return static_cast<int>(std::clamp(wait, 1.0, 60000.0));
}

int SliceWait(int waitMs) {
    int slice = IdleSliceMs();
    return slice < 0 ? waitMs : std::min(waitMs, std::max(slice, 1));
}

void SleepOut(const Deadline& deadline) {
    while (!deadline.Passed()) {
        PlatformWait(SliceWait(deadline.NextWaitMs()));
        RS232Idle();
    }
}

} // namespace rs232

void SetRS232IdleHandler(RS232IdleFn fn) {
    g_idle = fn;
    g_idleLastUs = RealMicroseconds();
}

void RS232Idle() {
    if (g_idle == nullptr || g_idleRunning) return;
    const int64_t now = RealMicroseconds();
    if (now - g_idleLastUs < RS232_IDLE_INTERVAL_MS * 1000) return;
    g_idleRunning = true;
    g_idle();
    g_idleRunning = false;
    g_idleLastUs = RealMicroseconds();
}
