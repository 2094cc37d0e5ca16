// Names for --trace: the link says what it sends and what it waits for, and in which phase
// of the exchange it is, so a trace reads as the protocol rather than as bytes.
#pragma once

#include <cstdint>

// Phases of the exchange.
constexpr const char* PHASE_ROM = "ROM 38400";       // the ROM boot loader, even parity
constexpr const char* PHASE_BOOTSTRAP = "bootstrap"; // the bootstrap runs, at 38400 baud
constexpr const char* PHASE_FAST = "fast";           // after the speed change

// Names what comes next on port (see RS232TraceName); nothing without a trace.
void TraceName(int32_t port, const char* name);
// "EA sector 5 header": a sector's step, formatted only while tracing.
void TraceSectorName(int32_t port, const char* what, uint32_t sector);
void TracePhase(int32_t port, const char* phase);
