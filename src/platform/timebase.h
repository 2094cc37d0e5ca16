// Clocks of the platform layer: the calendar clock the download steps read, and the
// monotonic clock behind the serial time-outs.
#pragma once

#include <cstdint>

// Calendar time in whole seconds.
int32_t PlatformClockSeconds();

// Monotonic time in milliseconds, for time-outs and rates.
int64_t PlatformMonotonicMs();

// Converts a time-out given in seconds to the milliseconds actually waited.
int64_t PlatformTimeoutMs(double seconds);

// Waits up to waitMs for `fd` to become readable (or writable with `writable`); fd < 0 just
// sleeps. Windows has no descriptors to wait on: there it always sleeps.
void PlatformWait(int waitMs, int fd = -1, bool writable = false);

// Test-only: makes both clocks run `factor` times faster (time-outs shrink by that factor),
// so that the protocol's multi-second silences can be tested quickly. 1 restores real time.
void PlatformSetTimeScaleForTests(int factor);
