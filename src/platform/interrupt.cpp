/*
 * One process-wide sig_atomic_t flag: the signal handler sets it, and the operations poll it and
 * reset it.
 */
#include "platform/interrupt.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_interrupt = 0;

} // namespace

void PlatformRequestInterrupt() {
    g_interrupt = 1;
}

bool PlatformInterruptRequested() {
    return g_interrupt != 0;
}

void PlatformClearInterrupt() {
    g_interrupt = 0;
}
