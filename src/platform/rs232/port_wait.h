// How the serial layer waits: time-outs on the platform clock (which tests may speed up) and the
// idle handler's turns (SetRS232IdleHandler) during long waits.
#pragma once

#include <cstdint>

namespace rs232 {

// A time-out on the platform clock. The clock may run faster than real time in tests, so the
// real time to sleep is derived from the pace the clock shows during the wait itself.
class Deadline {
  public:
    explicit Deadline(double seconds) : seconds_(seconds) { Restart(); }
    void Restart();
    bool Passed() const;
    // Real milliseconds to wait next: 0 once passed, otherwise at least 1.
    int NextWaitMs() const;

  private:
    double seconds_;
    int64_t start_ = 0;
    int64_t end_ = 0;
    int64_t realStartUs_ = 0;
};

// A wait of waitMs real milliseconds cut at the idle handler's next turn.
int SliceWait(int waitMs);

// Sleeps until the deadline passes, giving the idle handler its turns.
void SleepOut(const Deadline& deadline);

} // namespace rs232
