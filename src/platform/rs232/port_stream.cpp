// The buffered, non-blocking descriptor behind a port (see port_stream.h).
#include "platform/rs232/port_stream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/rs232/byte_fifo.h"
#include "platform/rs232/port_wait.h"
#include "platform/rs232/rs232.h"

namespace {

using rs232::ByteFifo;
using rs232::Deadline;
using rs232::PortQueue;

constexpr double kDefaultTimeoutSeconds = 10.0;
constexpr size_t kReadChunk = 4096;
constexpr int64_t kGatherMaxNs = 10 * 1000 * 1000; // a long read wakes at least every 10 ms

struct Stream {
    int port = 0;
    int fd = -1;
    bool hungUp = false;
    double timeoutSeconds = kDefaultTimeoutSeconds;
    int64_t byteNs = 0; // one character's time on the line at the port's rate
    size_t inCapacity = 0;
    size_t outCapacity = 0;
    ByteFifo in;
    ByteFifo out;
};

std::array<Stream, RS232_MAX_PORT + 1> g_streams;

// The line went away: from now on the port is silent.
void MarkHungUp(Stream& s) {
    s.hungUp = true;
    s.in.clear();
    s.out.clear();
}

// Hands queued output to the descriptor as far as it accepts it. True when bytes moved.
bool PushOut(Stream& s) {
    bool moved = false;
    while (!s.hungUp && !s.out.empty()) {
        ssize_t n = write(s.fd, s.out.data(), s.out.size());
        if (n > 0) {
            rs232::TraceBytes(s.port, 'W', s.out.data(), static_cast<size_t>(n));
            s.out.consume(static_cast<size_t>(n));
            moved = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) MarkHungUp(s);
        break;
    }
    return moved;
}

// Moves whatever the descriptor holds into the input buffer, without waiting.
void PullIn(Stream& s) {
    uint8_t chunk[kReadChunk];
    while (!s.hungUp && s.in.size() < s.inCapacity) {
        size_t want = std::min(sizeof chunk, s.inCapacity - s.in.size());
        ssize_t n = read(s.fd, chunk, want);
        if (n > 0) {
            rs232::TraceBytes(s.port, 'R', chunk, static_cast<size_t>(n));
            s.in.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // 0 (end of file) on a non-blocking tty, or EIO: the line hung up.
        MarkHungUp(s);
    }
}

bool HangUpEvent(short revents) {
    return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Waits until input arrives, the line hangs up or the deadline passes, pushing queued output
// meanwhile. Returns with s.in non-empty, s.hungUp set or the deadline passed.
void WaitForInput(Stream& s, const Deadline& deadline) {
    for (;;) {
        PushOut(s);
        PullIn(s);
        if (!s.in.empty() || s.hungUp) return;
        int waitMs = deadline.NextWaitMs();
        if (waitMs == 0) return;
        pollfd pfd{s.fd, static_cast<short>(POLLIN | (s.out.empty() ? 0 : POLLOUT)), 0};
        int r = poll(&pfd, 1, rs232::SliceWait(waitMs));
        if (r > 0 && HangUpEvent(pfd.revents)) {
            PullIn(s); // a last byte may still be there
            if (s.in.empty()) MarkHungUp(s);
        }
        RS232Idle();
        // The handler may have closed the port (a quit): a closed port is a dead line.
        if (s.fd < 0) {
            s.hungUp = true;
            return;
        }
    }
}

// A long read on a line that delivers a byte at a time: rather than waking for each, lets the
// bytes still missing gather for their time on the line (at most kGatherMaxNs, never past the
// deadline). Nothing is waited for when more is already there.
void GatherMore(Stream& s, size_t missing, const Deadline& deadline) {
    PullIn(s);
    if (!s.in.empty() || s.hungUp || s.byteNs <= 0 || deadline.Passed()) return;
    const int64_t wait = std::min<int64_t>(static_cast<int64_t>(missing) * s.byteNs, kGatherMaxNs);
    const timespec pause{0, static_cast<long>(wait)};
    nanosleep(&pause, nullptr);
}

// Hands the descriptor what it takes of `bytes` while nothing is queued ahead; returns the
// number taken.
size_t WriteDirect(Stream& s, const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (s.out.empty() && done < count && !s.hungUp) {
        ssize_t n = write(s.fd, bytes + done, count - done);
        if (n > 0) {
            rs232::TraceBytes(s.port, 'W', bytes + done, static_cast<size_t>(n));
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) MarkHungUp(s);
        break;
    }
    return done;
}

ByteFifo& Buffer(Stream& s, PortQueue queue) {
    return queue == PortQueue::In ? s.in : s.out;
}

} // namespace

namespace rs232 {

void StreamAttach(int port, int fd, bool hungUp, const PortSettings& settings) {
    Stream& s = g_streams[port];
    s = Stream{};
    s.port = port;
    s.fd = fd;
    s.hungUp = hungUp;
    s.inCapacity = settings.inputQueueSize;
    s.outCapacity = settings.outputQueueSize;
    StreamSetLine(port, settings);
}

void StreamSetLine(int port, const PortSettings& settings) {
    Stream& s = g_streams[port];
    const int64_t bits =
        1 + settings.dataBits + (settings.parity != PARITY_NONE ? 1 : 0) + settings.stopBits;
    s.byteNs = settings.baudRate > 0 ? bits * 1000000000 / settings.baudRate : 0;
}

int StreamDetach(int port) {
    Stream& s = g_streams[port];
    // Whatever the driver takes now still leaves (it drains its own buffer on close); the rest
    // of our queue only exists after a transfer that failed, and is not waited for.
    PushOut(s);
    int fd = s.fd;
    s = Stream{};
    return fd;
}

int StreamLiveFd(int port) {
    const Stream& s = g_streams[port];
    return s.hungUp ? -1 : s.fd;
}

void StreamDiscard(int port, PortQueue queue) {
    Buffer(g_streams[port], queue).clear();
}

int StreamRead(int port, uint8_t* buffer, size_t count) {
    Stream& s = g_streams[port];
    size_t got = 0;
    Deadline deadline(s.timeoutSeconds);
    while (got < count) {
        if (!s.hungUp) WaitForInput(s, deadline);
        if (s.in.empty()) {
            SleepOut(deadline); // a dead line answers like a silent one
            break;
        }
        size_t n = std::min(count - got, s.in.size());
        std::memcpy(buffer + got, s.in.data(), n);
        s.in.consume(n);
        got += n;
        if (got < count) GatherMore(s, count - got, deadline);
    }
    return static_cast<int>(got);
}

int StreamWrite(int port, const uint8_t* bytes, size_t count) {
    Stream& s = g_streams[port];
    if (s.hungUp) return PORT_LINE_DEAD; // nobody listens any more
    PushOut(s);
    size_t done = WriteDirect(s, bytes, count);
    if (s.hungUp) return static_cast<int>(count);

    // The rest goes to our queue; when it is full, wait for the line to take more. The
    // time-out bounds a wait without progress, not the whole write.
    Deadline deadline(s.timeoutSeconds);
    while (done < count) {
        size_t room = s.outCapacity - std::min(s.outCapacity, s.out.size());
        size_t take = std::min(count - done, room);
        s.out.append(bytes + done, take);
        done += take;
        if (done == count) break;
        int waitMs = deadline.NextWaitMs();
        if (waitMs == 0) break;
        // Keep reading meanwhile: a UART's receive buffer is small and has no flow control.
        short events = POLLOUT | (s.in.size() < s.inCapacity ? POLLIN : 0);
        pollfd pfd{s.fd, events, 0};
        poll(&pfd, 1, SliceWait(waitMs));
        RS232Idle();
        if (s.fd < 0) return static_cast<int>(done); // the handler closed the port
        PullIn(s);
        if (PushOut(s)) deadline.Restart();
        if (s.hungUp) return static_cast<int>(count);
    }
    return static_cast<int>(done);
}

// What the layer holds plus what the driver reports (FIONREAD received, TIOCOUTQ unsent; the
// same requests answer for a socket).
int StreamQueueLength(int port, PortQueue queue) {
    Stream& s = g_streams[port];
    if (s.hungUp) return 0;
    PushOut(s);
    int pending = 0;
    if (ioctl(s.fd, queue == PortQueue::In ? FIONREAD : TIOCOUTQ, &pending) != 0) {
        if (errno == EIO) MarkHungUp(s);
        pending = 0;
    }
    if (s.hungUp) return 0;
    return static_cast<int>(Buffer(s, queue).size()) + std::max(pending, 0);
}

void StreamSetTimeout(int port, double seconds) {
    g_streams[port].timeoutSeconds = seconds;
}

int StreamDescriptor(int port, bool* outputPending) {
    Stream& s = g_streams[port];
    if (s.hungUp) return -1;
    // Catch a hang-up here too, or the event wait would wake on POLLHUP forever.
    pollfd pfd{s.fd, 0, 0};
    if (poll(&pfd, 1, 0) > 0 && HangUpEvent(pfd.revents)) {
        PullIn(s);
        if (!s.hungUp) MarkHungUp(s);
        return -1;
    }
    *outputPending = !s.out.empty();
    return s.fd;
}

void StreamPushOutput(int port) {
    Stream& s = g_streams[port];
    if (!s.out.empty()) PushOut(s);
}

} // namespace rs232
