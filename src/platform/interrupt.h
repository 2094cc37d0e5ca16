// The operator's request to stop (Ctrl-C, a termination signal). Set from a signal handler; the
// operations look at it between two commands to the phone, so an exchange already begun is
// finished and the phone can be switched off cleanly.
#pragma once

// Async-signal-safe.
void PlatformRequestInterrupt();
bool PlatformInterruptRequested();
void PlatformClearInterrupt();
