#include "next_phone.h"

#include <ctime>

#include "display/dwl52display.h"
#include "link/dwl11command.h"
#include "link/dwl12pclib.h"
#include "link/dwl1boot.h"
#include "platform/interrupt.h"
#include "platform/rs232/rs232.h"
#include "platform/timebase.h"

namespace {

constexpr uint32_t BOOT_RATE = 38400;
constexpr uint32_t TRY_SECONDS = 1;
constexpr int64_t TRY_PERIOD_MS = 1000;
constexpr int ANNOUNCE_BYTES_READ = 64; // a line of noise must not hold a try up

// Waits out the rest of a try's period, in short steps so a stop is seen at once.
void SleepUntil(int64_t endMs) {
    while (!PlatformInterruptRequested() && PlatformMonotonicMs() < endMs) {
        const timespec step{0, 20 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
}

// Tries until PhoneAnswers gives `wanted`; false when stopped first.
bool TryUntil(int32_t port, bool wanted) {
    while (!PlatformInterruptRequested()) {
        const int64_t periodEnd = PlatformMonotonicMs() + TRY_PERIOD_MS;
        if (PhoneAnswers(port) == wanted) return true;
        SleepUntil(periodEnd);
    }
    return false;
}

} // namespace

bool PhoneAnswers(int32_t port) {
    if (dwl12_0UartInit(port, BOOT_RATE, PARITY_EVEN, TRY_SECONDS) != 1) return false;
    ComSetEscape(port, ESCAPE_SETDTR);
    bool answered = false;
    for (int i = 0; i < ANNOUNCE_BYTES_READ && !answered; ++i) {
        const int byte = ComRdByte(port);
        if (byte < 0) break; // a second of silence
        answered = byte == BOOT_ANNOUNCE;
    }
    ComSetEscape(port, ESCAPE_CLRDTR);
    dwl12_1UartStop(static_cast<uint8_t>(port));
    return answered;
}

bool WaitForNextPhone(int32_t port) {
    dwl52_AddMessageLine("Waiting for the phone to be taken away");
    if (!TryUntil(port, false)) return false;
    dwl52_AddMessageLine("Waiting for the next phone");
    return TryUntil(port, true);
}
