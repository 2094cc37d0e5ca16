// The RS-232 operations: the port table, the checks every operation makes, and the forwarding
// to the backend that opened the port (port_backend.h). The backend is chosen once, at a fresh
// open, by the port and its device path.
#include "platform/rs232/rs232.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "platform/rs232/port_backend.h"
#include "platform/rs232/rfc2217_port.h"

namespace {

using rs232::PortBackend;
using rs232::PortQueue;

constexpr size_t kDefaultQueueSize = 65536;
constexpr size_t kPathMax = 4096;

// Asked in this order at a fresh open; the first that claims the port serves it until it is
// closed. A port that none of them claims is a device (termios).
const PortBackend* const kClaimingBackends[] = {&rs232::kMemoryPortBackend,
#ifndef _WIN32 // no network backend on Windows yet
                                                &rs232::kRfc2217PortBackend
#endif
};

struct Port {
    const PortBackend* backend = nullptr; // nullptr: closed
    std::string path;
    uint64_t openSequence = 0; // of the last open or re-open; the event wait follows the latest
};

// What the trace says of a port's bytes. Written bytes may leave long after they were queued,
// so each run of queued bytes keeps the name it was queued under.
struct TraceNames {
    struct Run {
        uint64_t end; // count of queued bytes at the run's end
        std::string name, phase;
    };
    std::string name, phase;
    uint64_t queued = 0, traced = 0; // bytes written by callers / seen leaving
    std::deque<Run> runs;
};

std::array<Port, RS232_MAX_PORT + 1> g_ports;
// Only while a trace is set: nothing is kept for it otherwise.
std::unique_ptr<std::array<TraceNames, RS232_MAX_PORT + 1>> g_names;
uint64_t g_openCounter = 0;
RS232TraceFn g_trace = nullptr;
uint64_t g_transfers = 0; // see RS232TransferCount

// The open port `port`, or nullptr with *error set.
Port* OpenPort(int port, int* error) {
    if (port < 1 || port > RS232_MAX_PORT) {
        *error = RS232_ERR_BAD_PORT;
        return nullptr;
    }
    Port& p = g_ports[port];
    if (p.backend == nullptr) {
        *error = RS232_ERR_NOT_OPEN;
        return nullptr;
    }
    return &p;
}

bool ValidSettings(long baudRate, int parity, int dataBits, int stopBits) {
    return baudRate > 0 && static_cast<uint64_t>(baudRate) <= UINT32_MAX &&
           rs232::ValidFraming(parity, dataBits, stopBits);
}

size_t QueueSize(int requested) {
    return requested > 0 ? static_cast<size_t>(requested) : kDefaultQueueSize;
}

// A name "COM<n>" goes through the port table; a path (or a network port) is taken as it is.
bool DevicePath(const char* deviceName, char (&path)[kPathMax]) {
    if (deviceName == nullptr || (deviceName[0] != '/' && !RS232IsNetPath(deviceName))) {
        return ResolvePortDevice(deviceName, path, sizeof path);
    }
    if (std::strlen(deviceName) >= sizeof path) return false;
    std::strcpy(path, deviceName);
    return true;
}

const PortBackend& ChooseBackend(int port, const char* path) {
    for (const PortBackend* backend : kClaimingBackends) {
        if (backend->claims(port, path)) return *backend;
    }
#ifdef _WIN32
    return rs232::kWin32PortBackend;
#else
    return rs232::kTermiosPortBackend;
#endif
}

int Queued(int port, PortQueue queue) {
    int error = 0;
    Port* p = OpenPort(port, &error);
    return p != nullptr ? p->backend->queueLength(port, queue) : error;
}

int Flush(int port, PortQueue queue) {
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    return p->backend->flush != nullptr ? p->backend->flush(port, queue) : 0;
}

int SetFlowControl(int port, rs232::PortFlow flow, int mode) {
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    auto* set = p->backend->setFlowControl;
    return set != nullptr ? set(port, flow, mode != 0) : 0;
}

// The trace names of `count` bytes about to be queued on port.
void NameQueuedRun(int port, size_t count) {
    if (g_trace == nullptr) return;
    TraceNames& t = (*g_names)[port];
    t.runs.push_back({t.queued + count, t.name, t.phase});
    t.queued += count;
}

// After the write: what the port did not take (or a dead line's bytes) will never leave.
void EndQueuedRun(int port, size_t count, int accepted) {
    if (g_trace == nullptr) return;
    TraceNames& t = (*g_names)[port];
    const size_t taken = accepted > 0 ? static_cast<size_t>(accepted) : 0;
    t.queued -= count - std::min(count, taken);
    if (!t.runs.empty()) t.runs.back().end = t.queued;
    if (t.traced > t.queued) t.traced = t.queued;
}

// Queued bytes that will never leave (flushed, closed): the names start again from here.
void ForgetQueuedRuns(int port) {
    if (g_names == nullptr) return;
    TraceNames& t = (*g_names)[port];
    t.runs.clear();
    t.queued = t.traced;
}

} // namespace

namespace rs232 {

void TraceBytes(int port, char direction, const uint8_t* bytes, size_t count) {
    if (g_trace == nullptr) return;
    TraceNames& t = (*g_names)[port];
    if (direction != 'W') {
        g_trace(port, direction, bytes, count, t.name.c_str(), t.phase.c_str());
        return;
    }
    // Split what leaves at the boundaries of the runs it was queued in.
    while (count > 0) {
        while (!t.runs.empty() && t.runs.front().end <= t.traced)
            t.runs.pop_front();
        const TraceNames::Run* run = t.runs.empty() ? nullptr : &t.runs.front();
        size_t take = run != nullptr
                          ? static_cast<size_t>(std::min<uint64_t>(count, run->end - t.traced))
                          : count;
        g_trace(port, direction, bytes, take, run ? run->name.c_str() : t.name.c_str(),
                run ? run->phase.c_str() : t.phase.c_str());
        t.traced += take;
        bytes += take;
        count -= take;
    }
}

} // namespace rs232

int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize) {
    if (port < 1 || port > RS232_MAX_PORT) return RS232_ERR_BAD_PORT;
    if (!ValidSettings(baudRate, parity, dataBits, stopBits)) return RS232_ERR_BAD_SETTINGS;
    char path[kPathMax];
    if (!DevicePath(deviceName, path)) return RS232_ERR_OPEN_FAILED;
    const rs232::PortSettings settings{.baudRate = baudRate,
                                       .parity = parity,
                                       .dataBits = dataBits,
                                       .stopBits = stopBits,
                                       .inputQueueSize = QueueSize(inputQueueSize),
                                       .outputQueueSize = QueueSize(outputQueueSize)};
    const PortBackend& backend = ChooseBackend(port, path);

    Port& p = g_ports[port];
    // Re-open: new settings on the same line, no close (the far side would see it).
    if (p.backend == &backend && p.path == path && backend.reopen(port, settings)) {
        p.openSequence = ++g_openCounter;
        return 0;
    }
    if (p.backend != nullptr) CloseCom(port);
    if (int r = backend.open(port, path, settings); r != 0) return r;
    p.backend = &backend;
    p.path = path;
    p.openSequence = ++g_openCounter;
    return 0;
}

int CloseCom(int port) {
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    p->backend->close(port);
    *p = Port{};
    ForgetQueuedRuns(port);
    return 0;
}

int SetCTSMode(int port, int mode) {
    return SetFlowControl(port, rs232::PortFlow::Cts, mode);
}

int SetXMode(int port, int mode) {
    return SetFlowControl(port, rs232::PortFlow::Xon, mode);
}

int FlushInQ(int port) {
    return Flush(port, PortQueue::In);
}

int FlushOutQ(int port) {
    int r = Flush(port, PortQueue::Out);
    if (r == 0) ForgetQueuedRuns(port);
    return r;
}

int ComSetEscape(int port, int code) {
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    if (code != ESCAPE_SETDTR && code != ESCAPE_CLRDTR) return RS232_ERR_BAD_SETTINGS;
    auto* set = p->backend->setDtr;
    return set != nullptr ? set(port, code == ESCAPE_SETDTR) : 0;
}

int SetComTime(int port, double seconds) {
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    if (!(seconds >= 0.0)) return RS232_ERR_BAD_SETTINGS;
    if (p->backend->setTimeout != nullptr) p->backend->setTimeout(port, seconds);
    return 0;
}

int ComWrtByte(int port, int byte) {
    uint8_t b = static_cast<uint8_t>(byte);
    return ComWrt(port, &b, 1);
}

int ComWrt(int port, const void* buffer, int count) {
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    if (count <= 0) return 0;
    if (buffer == nullptr) return RS232_ERR_BAD_SETTINGS;
    NameQueuedRun(port, static_cast<size_t>(count));
    int r =
        p->backend->write(port, static_cast<const uint8_t*>(buffer), static_cast<size_t>(count));
    EndQueuedRun(port, static_cast<size_t>(count), r);
    if (r == rs232::PORT_LINE_DEAD) return count; // nobody listens any more
    if (r > 0) ++g_transfers;
    return r;
}

int ComRdByte(int port) {
    uint8_t byte = 0;
    int r = ComRd(port, &byte, 1);
    if (r < 0) return r;
    return r == 1 ? byte : RS232_TIMEOUT;
}

int ComRd(int port, void* buffer, int count) {
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    if (count <= 0) return 0;
    if (buffer == nullptr) return RS232_ERR_BAD_SETTINGS;
    int r = p->backend->read(port, static_cast<uint8_t*>(buffer), static_cast<size_t>(count));
    if (r > 0) ++g_transfers;
    return r;
}

int GetInQLen(int port) {
    return Queued(port, PortQueue::In);
}

int GetOutQLen(int port) {
    return Queued(port, PortQueue::Out);
}

int RS232ProbeRate(int port, long rate, long* actual) {
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    if (actual == nullptr || rate <= 0 || static_cast<uint64_t>(rate) > UINT32_MAX)
        return RS232_ERR_BAD_SETTINGS;
    *actual = rate;
    auto* probe = p->backend->probeRate;
    return probe != nullptr ? probe(port, rate, actual) : 0;
}

void SetRS232Trace(RS232TraceFn fn) {
    g_trace = fn;
    g_names =
        fn != nullptr ? std::make_unique<std::array<TraceNames, RS232_MAX_PORT + 1>>() : nullptr;
}

bool RS232Tracing() {
    return g_trace != nullptr;
}

void RS232TraceName(int port, const char* name) {
    if (g_trace == nullptr || port < 1 || port > RS232_MAX_PORT) return;
    (*g_names)[port].name = name != nullptr ? name : "";
}

void RS232TracePhase(int port, const char* phase) {
    if (g_trace == nullptr || port < 1 || port > RS232_MAX_PORT) return;
    (*g_names)[port].phase = phase != nullptr ? phase : "";
}

int RS232ActiveDescriptor(bool* outputPending) {
    int best = -1;
    bool bestPending = false;
    uint64_t bestSequence = 0;
    for (int port = 1; port <= RS232_MAX_PORT; ++port) {
        const Port& p = g_ports[port];
        if (p.backend == nullptr || p.backend->descriptor == nullptr) continue;
        bool pending = false;
        int fd = p.backend->descriptor(port, &pending);
        if (fd < 0 || (best >= 0 && p.openSequence < bestSequence)) continue;
        best = fd;
        bestPending = pending;
        bestSequence = p.openSequence;
    }
    if (outputPending != nullptr) *outputPending = bestPending;
    return best;
}

uint64_t RS232TransferCount() {
    return g_transfers;
}

void RS232PushOutput() {
    for (int port = 1; port <= RS232_MAX_PORT; ++port) {
        const Port& p = g_ports[port];
        if (p.backend != nullptr && p.backend->pushOutput != nullptr) p.backend->pushOutput(port);
    }
}
