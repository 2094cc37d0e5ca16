/*
 * Supplies the calendar and monotonic clocks, time-out conversion and a bounded wait. While a test
 * scale above 1 is set, both clocks count elapsed real time from the origin captured by
 * PlatformSetTimeScaleForTests, multiplied by the scale.
 */
#include "platform/timebase.h"

#include <ctime>
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

namespace {
int g_scale = 1;
int64_t g_scaleOriginMs = 0;
int32_t g_scaleOriginSeconds = 0;

int64_t RealMonotonicMs() {
#ifdef _WIN32
    return static_cast<int64_t>(GetTickCount64());
#else
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
}
} // namespace

int32_t PlatformClockSeconds() {
    if (g_scale == 1) return static_cast<int32_t>(std::time(nullptr));
    // With scale 10, 2500 real ms past the origin give 25000 ms, so the calendar clock reads
    // origin seconds + 25.
    int64_t elapsedMs = (RealMonotonicMs() - g_scaleOriginMs) * g_scale;
    return g_scaleOriginSeconds + static_cast<int32_t>(elapsedMs / 1000);
}

int64_t PlatformMonotonicMs() {
    if (g_scale == 1) return RealMonotonicMs();
    // Anchored at the origin, the scaled clock starts from the real reading at that moment instead
    // of jumping ahead.
    return g_scaleOriginMs + (RealMonotonicMs() - g_scaleOriginMs) * g_scale;
}

int64_t PlatformTimeoutMs(double seconds) {
    if (seconds <= 0) return 0;
    return static_cast<int64_t>(seconds * 1000.0);
}

void PlatformSetTimeScaleForTests(int factor) {
    // Any factor below 1 becomes 1, and scale 1 makes both clocks skip the origins and read real
    // time again.
    if (factor < 1) factor = 1;
    g_scaleOriginMs = RealMonotonicMs();
    g_scaleOriginSeconds = static_cast<int32_t>(std::time(nullptr));
    g_scale = factor;
}

void PlatformWait(int waitMs, int fd, bool writable) {
    if (waitMs <= 0) return;
#ifdef _WIN32
    (void)fd;
    (void)writable;
    Sleep(static_cast<DWORD>(waitMs));
#else
    pollfd pfd{};
    pfd.fd = fd; // poll ignores a negative descriptor and just waits
    pfd.events = static_cast<short>(POLLIN | (writable ? POLLOUT : 0));
    poll(&pfd, 1, waitMs);
#endif
}
