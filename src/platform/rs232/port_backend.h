// The kinds of port behind the RS-232 operations. rs232.cpp keeps the port table, checks the
// port number and the arguments, and forwards each operation to the backend that opened the
// port: the first of its list that claims the port at a fresh open serves it until it is closed,
// and a port that none claims is a device (termios).
// A backend keeps its own per-port state, indexed by the port number (1..RS232_MAX_PORT), and
// is only called for ports that it opened and that are still open.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

namespace rs232 {

// Line settings of an open, checked by rs232.cpp: parity PARITY_*, data bits 5..8, stop bits
// 1..2, rate 1..UINT32_MAX; the queue sizes in bytes (the caller's, or the default).
struct PortSettings {
    long baudRate;
    int parity;
    int dataBits;
    int stopBits;
    size_t inputQueueSize;
    size_t outputQueueSize;
};

// The framing every backend can be asked for: parity 0..4 (PARITY_*), data bits 5..8, stop
// bits 1..2.
constexpr bool ValidFraming(int parity, int dataBits, int stopBits) {
    return parity >= 0 && parity <= 4 && dataBits >= 5 && dataBits <= 8 && stopBits >= 1 &&
           stopBits <= 2;
}

enum class PortQueue { In, Out };
enum class PortFlow { Cts, Xon };

// write's answer when the line is dead: the bytes were dropped (the caller sees them accepted,
// but nothing moved).
constexpr int PORT_LINE_DEAD = INT_MIN;

// Functions marked optional may be nullptr where the backend has nothing to do; the operation
// then succeeds.
struct PortBackend {
    // Whether the backend serves `port` on `path` (the resolved device path). nullptr for the
    // device backend, which takes the ports that no other claims.
    bool (*claims)(int port, const char* path);
    // A fresh open: 0, or an RS232_ERR_* code and the port stays closed.
    int (*open)(int port, const char* path, const PortSettings& settings);
    // New settings on the port open on the same path, without closing it (the far end would
    // notice). False when the line is dead: the port is then closed and opened afresh.
    bool (*reopen)(int port, const PortSettings& settings);
    // Discards what is still queued beyond what the line takes at once.
    void (*close)(int port);
    // Waits until `count` bytes came or the time-out passed without them (a dead line sleeps
    // its time-out out); the number of bytes read, or an RS232_ERR_* code.
    int (*read)(int port, uint8_t* buffer, size_t count);
    // Hands on or queues up to `count` bytes, waiting for room at most a time-out without
    // progress; the number accepted, PORT_LINE_DEAD, or an RS232_ERR_* code.
    int (*write)(int port, const uint8_t* bytes, size_t count);
    // Bytes waiting in the layer and the driver; 0 on a dead line.
    int (*queueLength)(int port, PortQueue queue);
    int (*flush)(int port, PortQueue queue);                 // optional
    int (*setDtr)(int port, bool on);                        // optional
    int (*setFlowControl)(int port, PortFlow flow, bool on); // optional
    void (*setTimeout)(int port, double seconds);            // optional; seconds >= 0
    // For the event loop: the descriptor to wait on, -1 when there is none or the line is dead;
    // *outputPending: queued output waits for the descriptor to become writable. Optional.
    int (*descriptor)(int port, bool* outputPending);
    // Hands queued output on as far as the line takes it, without waiting. Optional.
    void (*pushOutput)(int port);
    // Sets `rate` on the line, reads back the rate the driver set into *actual and puts the line
    // back as it was: 0, RS232_ERR_BAD_SETTINGS when the driver refuses the rate, or another
    // RS232_ERR_* code. Optional: without it every rate is taken as asked.
    int (*probeRate)(int port, long rate, long* actual);
};

// The backends.
extern const PortBackend kMemoryPortBackend;  // memory_port.cpp
extern const PortBackend kTermiosPortBackend; // termios_port.cpp
extern const PortBackend kRfc2217PortBackend; // rfc2217_port.cpp
extern const PortBackend kWin32PortBackend;   // win32_port.cpp (Windows: instead of termios)

// For backends: reports bytes that crossed the line to the trace hook ('W' written, 'R' read).
void TraceBytes(int port, char direction, const uint8_t* bytes, size_t count);

} // namespace rs232
