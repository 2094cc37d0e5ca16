// In-memory ports for tests and fuzzing (see memory_port.h).
#include "platform/rs232/memory_port.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/rs232/rs232.h"

namespace {

struct MemoryPort {
    bool bound = false;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t next = 0;
    std::vector<uint8_t>* sink = nullptr;
    RS232MemoryPortState state;
};

std::array<MemoryPort, RS232_MAX_PORT + 1> g_memory;

MemoryPort* Bound(int port) {
    if (port < 1 || port > RS232_MAX_PORT || !g_memory[port].bound) return nullptr;
    return &g_memory[port];
}

// A bound port that is not open answers like a closed device.
MemoryPort* BoundOpen(int port, int* result) {
    MemoryPort* m = Bound(port);
    if (m != nullptr && !m->state.open) *result = RS232_ERR_NOT_OPEN;
    return m;
}

// The checks a block transfer starts with. Returns the port when bytes may move; otherwise
// nullptr with *handled telling whether the memory port answered (result set) or the call
// belongs to the real port.
MemoryPort* BlockTransfer(int port, const void* buffer, int count, int* result, bool* handled) {
    MemoryPort* m = BoundOpen(port, result);
    *handled = m != nullptr;
    if (m == nullptr || !m->state.open) return nullptr;
    if (count <= 0) {
        *result = 0;
        return nullptr;
    }
    if (buffer == nullptr) {
        *result = RS232_ERR_BAD_SETTINGS;
        return nullptr;
    }
    return m;
}

} // namespace

bool RS232BindMemoryPort(int port, const uint8_t* bytes, size_t size, std::vector<uint8_t>* sink) {
    if (port < 1 || port > RS232_MAX_PORT) return false;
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
    g_memory[port] = MemoryPort{};
}

size_t RS232MemoryPortRemaining(int port) {
    MemoryPort* m = Bound(port);
    return m != nullptr ? m->size - m->next : 0;
}

RS232MemoryPortState RS232MemoryPortInfo(int port) {
    MemoryPort* m = Bound(port);
    return m != nullptr ? m->state : RS232MemoryPortState{};
}

namespace rs232memory {

bool Open(int port, long baudRate, int parity, int* result) {
    MemoryPort* m = Bound(port);
    if (m == nullptr) return false;
    if (!m->state.open) {
        m->state.dtr = false; // a fresh open lowers DTR, as on a device
        ++m->state.opens;
    }
    m->state.open = true;
    m->state.baudRate = baudRate;
    m->state.parity = parity;
    *result = 0;
    return true;
}

bool Close(int port, int* result) {
    MemoryPort* m = BoundOpen(port, result);
    if (m == nullptr) return false;
    if (m->state.open) {
        m->state.open = false;
        m->state.dtr = false;
        ++m->state.closes;
        *result = 0;
    }
    return true;
}

bool Control(int port, int* result) {
    MemoryPort* m = BoundOpen(port, result);
    if (m == nullptr) return false;
    if (m->state.open) *result = 0;
    return true;
}

bool FlushIn(int port, int* result) {
    return Control(port, result); // the far end's bytes arrive only as they are read
}

bool Escape(int port, int code, int* result) {
    MemoryPort* m = BoundOpen(port, result);
    if (m == nullptr) return false;
    if (!m->state.open) return true;
    if (code != ESCAPE_SETDTR && code != ESCAPE_CLRDTR) {
        *result = RS232_ERR_BAD_SETTINGS;
        return true;
    }
    m->state.dtr = code == ESCAPE_SETDTR;
    *result = 0;
    return true;
}

bool SetTime(int port, double seconds, int* result) {
    MemoryPort* m = BoundOpen(port, result);
    if (m == nullptr) return false;
    if (!m->state.open) return true;
    if (!(seconds >= 0.0)) {
        *result = RS232_ERR_BAD_SETTINGS;
        return true;
    }
    m->state.timeoutSeconds = seconds;
    *result = 0;
    return true;
}

bool Write(int port, const void* buffer, int count, int* result) {
    bool handled = false;
    MemoryPort* m = BlockTransfer(port, buffer, count, result, &handled);
    if (m == nullptr) return handled;
    if (m->sink != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        m->sink->insert(m->sink->end(), bytes, bytes + count);
    }
    *result = count;
    return true;
}

bool ReadByte(int port, int* result) {
    MemoryPort* m = BoundOpen(port, result);
    if (m == nullptr) return false;
    if (!m->state.open) return true;
    *result = m->next < m->size ? m->bytes[m->next++] : RS232_TIMEOUT;
    return true;
}

bool Read(int port, void* buffer, int count, int* result) {
    bool handled = false;
    MemoryPort* m = BlockTransfer(port, buffer, count, result, &handled);
    if (m == nullptr) return handled;
    size_t n = std::min(static_cast<size_t>(count), m->size - m->next);
    if (n > 0) std::memcpy(buffer, m->bytes + m->next, n);
    m->next += n;
    *result = static_cast<int>(n);
    return true;
}

bool InQueue(int port, int* result) {
    MemoryPort* m = BoundOpen(port, result);
    if (m == nullptr) return false;
    if (m->state.open) *result = static_cast<int>(std::min<size_t>(m->size - m->next, 65536));
    return true;
}

bool OutQueue(int port, int* result) {
    MemoryPort* m = BoundOpen(port, result);
    if (m == nullptr) return false;
    if (m->state.open) *result = 0;
    return true;
}

} // namespace rs232memory
