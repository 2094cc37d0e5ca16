// In-memory ports for tests and fuzzing (see memory_port.h): a backend of the serial layer
// that claims the ports bound here.
#include "platform/rs232/memory_port.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/rs232/port_backend.h"
#include "platform/rs232/rs232.h"

namespace {

using rs232::PortQueue;
using rs232::PortSettings;

constexpr size_t kReportedQueueMax = 65536; // what a driver's input queue could hold

struct MemoryPort {
    bool bound = false;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t next = 0;
    std::vector<uint8_t>* sink = nullptr;
    RS232MemoryRateFn rates = nullptr;
    RS232MemoryPortState state;
};

std::array<MemoryPort, RS232_MAX_PORT + 1> g_memory;

MemoryPort* Bound(int port) {
    if (port < 1 || port > RS232_MAX_PORT || !g_memory[port].bound) return nullptr;
    return &g_memory[port];
}

// The layer opened the port on its binding: close it there, so that it forgets the backend.
void CloseIfOpen(int port) {
    if (g_memory[port].state.open) CloseCom(port);
}

bool Claims(int port, const char*) {
    return Bound(port) != nullptr;
}

bool Reopen(int port, const PortSettings& settings) {
    RS232MemoryPortState& state = g_memory[port].state;
    state.baudRate = settings.baudRate;
    state.parity = settings.parity;
    return true;
}

int Open(int port, const char*, const PortSettings& settings) {
    RS232MemoryPortState& state = g_memory[port].state;
    state.open = true;
    state.dtr = false; // a fresh open lowers DTR, as on a device
    ++state.opens;
    Reopen(port, settings);
    return 0;
}

void Close(int port) {
    RS232MemoryPortState& state = g_memory[port].state;
    state.open = false;
    state.dtr = false;
    ++state.closes;
}

int Read(int port, uint8_t* buffer, size_t count) {
    MemoryPort& m = g_memory[port];
    size_t n = std::min(count, m.size - m.next);
    if (n > 0) {
        std::memcpy(buffer, m.bytes + m.next, n);
        rs232::TraceBytes(port, 'R', buffer, n);
    }
    m.next += n;
    return static_cast<int>(n);
}

int Write(int port, const uint8_t* bytes, size_t count) {
    MemoryPort& m = g_memory[port];
    if (m.sink != nullptr) m.sink->insert(m.sink->end(), bytes, bytes + count);
    rs232::TraceBytes(port, 'W', bytes, count);
    return static_cast<int>(count);
}

int QueueLength(int port, PortQueue queue) {
    const MemoryPort& m = g_memory[port];
    return queue == PortQueue::In ? static_cast<int>(std::min(m.size - m.next, kReportedQueueMax))
                                  : 0;
}

int SetDtr(int port, bool on) {
    g_memory[port].state.dtr = on;
    return 0;
}

void SetTimeout(int port, double seconds) {
    g_memory[port].state.timeoutSeconds = seconds;
}

int ProbeRate(int port, long rate, long* actual) {
    const RS232MemoryRateFn rates = g_memory[port].rates;
    *actual = rates != nullptr ? rates(rate) : rate;
    return *actual > 0 ? 0 : RS232_ERR_BAD_SETTINGS;
}

} // namespace

namespace rs232 {

// Flush has nothing to do: the far end's bytes arrive only as they are read, and the output
// leaves at once. There is no descriptor to wait on.
const PortBackend kMemoryPortBackend = {
    .claims = Claims,
    .open = Open,
    .reopen = Reopen,
    .close = Close,
    .read = Read,
    .write = Write,
    .queueLength = QueueLength,
    .flush = nullptr,
    .setDtr = SetDtr,
    .setFlowControl = nullptr,
    .setTimeout = SetTimeout,
    .descriptor = nullptr,
    .pushOutput = nullptr,
    .probeRate = ProbeRate,
};

} // namespace rs232

bool RS232BindMemoryPort(int port, const uint8_t* bytes, size_t size, std::vector<uint8_t>* sink) {
    if (port < 1 || port > RS232_MAX_PORT) return false;
    CloseIfOpen(port);
    MemoryPort& m = g_memory[port];
    m = MemoryPort{};
    m.bound = true;
    m.bytes = bytes;
    m.size = bytes != nullptr ? size : 0;
    m.sink = sink;
    return true;
}

void RS232UnbindMemoryPort(int port) {
    if (port < 1 || port > RS232_MAX_PORT) return;
    CloseIfOpen(port);
    g_memory[port] = MemoryPort{};
}

size_t RS232MemoryPortRemaining(int port) {
    MemoryPort* m = Bound(port);
    return m != nullptr ? m->size - m->next : 0;
}

void RS232MemoryPortSetDriverRates(int port, RS232MemoryRateFn rates) {
    if (MemoryPort* m = Bound(port)) m->rates = rates;
}

RS232MemoryPortState RS232MemoryPortInfo(int port) {
    MemoryPort* m = Bound(port);
    return m != nullptr ? m->state : RS232MemoryPortState{};
}
