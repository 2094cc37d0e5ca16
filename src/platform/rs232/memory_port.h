// Test and fuzz only: a port that reads from a byte buffer and writes to a sink instead of a
// device, so a protocol can be driven by arbitrary bytes without a pty or a simulator.
//
// The buffer is everything the far end will ever send; its bytes "arrive" as they are read,
// so flushing the input queue discards nothing. Once it is exhausted every read times out at
// once (-99, no sleeping), and the port never hangs up. Open, close, DTR and settings
// succeed and are recorded; the rest of the RS-232 operations behave as on an idle line
// whose output leaves at once. The bytes both ways show on the trace hook, as a device's do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the port saw since it was bound.
struct RS232MemoryPortState {
    bool open = false;
    int opens = 0, closes = 0;
    long baudRate = 0;
    int parity = 0;
    double timeoutSeconds = 0;
    bool dtr = false;
};

// What the port's "driver" makes of a rate asked for: the rate it sets, or 0 when it refuses
// it. Without one every rate is taken as asked.
using RS232MemoryRateFn = long (*)(long asked);

// Binds port n (1..255) to `bytes` (not copied: it must outlive the binding) and `sink`
// (nullptr drops the writes); the port's next fresh open uses them. Replaces an earlier binding
// of that port (an open memory port is closed first); a device the port has open stays in use
// until the port is opened again. Returns false for a port number outside 1..255.
bool RS232BindMemoryPort(int port, const uint8_t* bytes, size_t size, std::vector<uint8_t>* sink);
// Back to the device: the port is closed and unbound.
void RS232UnbindMemoryPort(int port);
// Bytes of the buffer not read yet; 0 when the port is not bound.
size_t RS232MemoryPortRemaining(int port);
RS232MemoryPortState RS232MemoryPortInfo(int port);
// The driver's answer to a rate check (RS232ProbeRate) on the bound port; nullptr: every rate.
void RS232MemoryPortSetDriverRates(int port, RS232MemoryRateFn rates);
