// Names for --trace: the link says what it sends and what it waits for, and in which phase
// of the exchange it is, so a trace reads as the protocol rather than as bytes.
#pragma once

#include <cstdint>

// Phases of the exchange.
constexpr const char* PHASE_ROM = "ROM 38400";       // the ROM boot loader, even parity
constexpr const char* PHASE_BOOTSTRAP = "bootstrap"; // the bootstrap runs, at 38400 baud
constexpr const char* PHASE_FAST = "fast";           // after the speed change

// The names themselves go through RS232TraceName and RS232TracePhase. A sector's step,
// "EA sector 5 header", is formatted only while tracing.
void TraceSectorName(int32_t port, const char* what, uint32_t sector);
