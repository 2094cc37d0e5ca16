// RS-232 operations over POSIX termios.
//
// Every descriptor stays O_NONBLOCK: the layer keeps its own input buffer and output queue,
// so no call can hang on stale readiness, and waits are poll() bounded by the port's
// time-out. A port whose line went away (adapter unplugged, pty closed) turns into a silent
// line: reads time out, queue lengths are 0, writes vanish.
#include "platform/rs232/rs232.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/rs232/line_settings.h"
#include "platform/rs232/memory_port.h"
#include "platform/rs232/termios2_linux.h"
#include "platform/timebase.h"

namespace {

constexpr size_t kDefaultQueueSize = 65536;
constexpr double kDefaultTimeoutSeconds = 10.0;
constexpr size_t kReadChunk = 4096;
constexpr size_t kPathMax = 4096;

// Bytes in arrival order; consumed from the front.
class ByteFifo {
  public:
    size_t size() const { return bytes_.size() - head_; }
    bool empty() const { return size() == 0; }
    const uint8_t* data() const { return bytes_.data() + head_; }
    void append(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    void consume(size_t n) {
        head_ += n;
        if (head_ == bytes_.size()) {
            clear();
        } else if (head_ >= 16384 && head_ * 2 >= bytes_.size()) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    void clear() {
        bytes_.clear();
        head_ = 0;
    }

  private:
    std::vector<uint8_t> bytes_;
    size_t head_ = 0;
};

struct Port {
    int fd = -1;
    bool hungUp = false;
    bool realTty = false; // not a pseudo-terminal: exclusive mode is used
    uint64_t openSequence = 0;
    double timeoutSeconds = kDefaultTimeoutSeconds;
    size_t inCapacity = kDefaultQueueSize;
    size_t outCapacity = kDefaultQueueSize;
    std::string path;
    ByteFifo in;
    ByteFifo out;
};

std::array<Port, RS232_MAX_PORT + 1> g_ports;
uint64_t g_openCounter = 0;
RS232TraceFn g_trace = nullptr;
uint64_t g_transfers = 0; // see RS232TransferCount
RS232IdleFn g_idle = nullptr;
bool g_idleRunning = false;
int64_t g_idleLastUs = 0;

int64_t RealMicroseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A time-out on the platform clock. The clock may run faster than real time in tests, so
// the real time to sleep is derived from the pace the clock shows during the wait itself.
class Deadline {
  public:
    explicit Deadline(double seconds) : seconds_(seconds) { Restart(); }

    void Restart() {
        start_ = PlatformMonotonicMs();
        end_ = start_ + PlatformTimeoutMs(seconds_);
        realStartUs_ = RealMicroseconds();
    }

    bool Passed() const { return PlatformMonotonicMs() >= end_; }

    // Real milliseconds to wait next: 0 once passed, otherwise at least 1.
    int NextWaitMs() const {
        constexpr int64_t kPaceProbeUs = 4000; // first short wait, to measure the clock's pace
        int64_t now = PlatformMonotonicMs();
        int64_t remaining = end_ - now;
        if (remaining <= 0) return 0;
        int64_t realUs = RealMicroseconds() - realStartUs_;
        if (realUs < kPaceProbeUs) {
            return static_cast<int>(std::clamp<int64_t>(remaining, 1, kPaceProbeUs / 1000));
        }
        double pace =
            std::max(1.0, static_cast<double>(now - start_) * 1000.0 / static_cast<double>(realUs));
        // A pace measured over a few milliseconds is a little off: aim short of the end and
        // measure again over the longer interval, rather than overshoot by that error.
        constexpr double kPaceMargin = 1.05;
        if (pace > 1.0) pace *= kPaceMargin;
        double wait = std::ceil(static_cast<double>(remaining) / pace);
        return static_cast<int>(std::clamp(wait, 1.0, 60000.0));
    }

  private:
    double seconds_;
    int64_t start_ = 0;
    int64_t end_ = 0;
    int64_t realStartUs_ = 0;
};

Port* OpenPort(int port, int* error) {
    if (port < 1 || port > RS232_MAX_PORT) {
        *error = RS232_ERR_BAD_PORT;
        return nullptr;
    }
    Port& p = g_ports[port];
    if (p.fd < 0) {
        *error = RS232_ERR_NOT_OPEN;
        return nullptr;
    }
    return &p;
}

// Real milliseconds a wait may last before the idle handler is due again; -1 without one.
int IdleSliceMs() {
    if (g_idle == nullptr || g_idleRunning) return -1;
    int64_t due = g_idleLastUs + RS232_IDLE_INTERVAL_MS * 1000 - RealMicroseconds();
    return static_cast<int>(std::clamp<int64_t>((due + 999) / 1000, 0, RS232_IDLE_INTERVAL_MS));
}

// A wait of waitMs cut at the idle handler's next turn.
int SliceWait(int waitMs) {
    int slice = IdleSliceMs();
    return slice < 0 ? waitMs : std::min(waitMs, std::max(slice, 1));
}

void Trace(const Port& p, char direction, const uint8_t* bytes, size_t count) {
    if (g_trace == nullptr) return;
    int port = static_cast<int>(&p - g_ports.data());
    g_trace(port, direction, bytes, count);
}

// The line went away: from now on the port is silent.
void MarkHungUp(Port& p) {
    p.hungUp = true;
    p.in.clear();
    p.out.clear();
}

void SleepOut(const Deadline& deadline) {
    while (!deadline.Passed()) {
        poll(nullptr, 0, SliceWait(deadline.NextWaitMs()));
        RS232Idle();
    }
}

// Hands queued output to the descriptor as far as it accepts it. True when bytes moved.
bool PushOut(Port& p) {
    bool moved = false;
    while (!p.hungUp && !p.out.empty()) {
        ssize_t n = write(p.fd, p.out.data(), p.out.size());
        if (n > 0) {
            Trace(p, 'W', p.out.data(), static_cast<size_t>(n));
            p.out.consume(static_cast<size_t>(n));
            moved = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) MarkHungUp(p);
        break;
    }
    return moved;
}

// Moves whatever the descriptor holds into the input buffer, without waiting.
void PullIn(Port& p) {
    uint8_t chunk[kReadChunk];
    while (!p.hungUp && p.in.size() < p.inCapacity) {
        size_t want = std::min(sizeof chunk, p.inCapacity - p.in.size());
        ssize_t n = read(p.fd, chunk, want);
        if (n > 0) {
            Trace(p, 'R', chunk, static_cast<size_t>(n));
            p.in.append(chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // 0 (end of file) on a non-blocking tty, or EIO: the line hung up.
        MarkHungUp(p);
    }
}

// Waits until input arrives, the line hangs up or the deadline passes, pushing queued
// output meanwhile. Returns with p.in non-empty, p.hungUp set or the deadline passed.
void WaitForInput(Port& p, const Deadline& deadline) {
    for (;;) {
        PushOut(p);
        PullIn(p);
        if (!p.in.empty() || p.hungUp) return;
        int waitMs = deadline.NextWaitMs();
        if (waitMs == 0) return;
        pollfd pfd{p.fd, static_cast<short>(POLLIN | (p.out.empty() ? 0 : POLLOUT)), 0};
        int r = poll(&pfd, 1, SliceWait(waitMs));
        if (r > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            PullIn(p); // a last byte may still be there
            if (p.in.empty()) MarkHungUp(p);
        }
        RS232Idle();
        // The handler may have closed the port (a quit): a closed port is a dead line.
        if (p.fd < 0) {
            p.hungUp = true;
            return;
        }
    }
}

bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3; // Unix98 slaves, legacy BSD slaves
}

void ReleaseDescriptor(Port& p) {
    if (p.fd >= 0) {
        if (p.realTty) ioctl(p.fd, TIOCNXCL);
        close(p.fd); // also drops the flock
    }
    p = Port{};
}

int SetAttrNow(int fd, const termios* t) {
    return tcsetattr(fd, TCSANOW, t);
}

// Applies framing and rate to an open descriptor. 0 on success, -1 when the driver refused
// them. A pty refuses parity (it has none): only there is the line set up without it.
int ApplySettings(int fd, long baudRate, int parity, int dataBits, int stopBits,
                  bool pseudoTerminal) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    if (!RS232BuildLineSettings(&t, parity, dataBits, stopBits)) return -1;
    speed_t standard = RS232StandardSpeed(baudRate);
    if (standard != B0) {
        cfsetspeed(&t, standard);
        t.c_cflag &= ~CIBAUD; // input rate follows the output rate, whatever was set before
    }
    if (RS232ApplyLineSettings(fd, t, pseudoTerminal, SetAttrNow) != 0) return -1;
    if (standard == B0 && Termios2SetRate(fd, static_cast<uint32_t>(baudRate)) != 0) return -1;
    return 0;
}

int OpenError(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return RS232_ERR_ACCESS_DENIED;
    case EBUSY:
        return RS232_ERR_BUSY;
    default:
        return RS232_ERR_OPEN_FAILED;
    }
}

} // namespace

int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize) {
    if (port < 1 || port > RS232_MAX_PORT) return RS232_ERR_BAD_PORT;
    termios probe{};
    if (baudRate <= 0 || baudRate > UINT32_MAX ||
        !RS232BuildLineSettings(&probe, parity, dataBits, stopBits)) {
        return RS232_ERR_BAD_SETTINGS;
    }
    if (int r = 0; rs232memory::Open(port, baudRate, parity, &r)) return r;
    // A name "COM<n>" goes through the port table; a path is taken as it is.
    char path[kPathMax];
    if (deviceName != nullptr && deviceName[0] == '/') {
        if (std::strlen(deviceName) >= sizeof path) return RS232_ERR_OPEN_FAILED;
        std::strcpy(path, deviceName);
    } else if (!ResolvePortDevice(deviceName, path, sizeof path)) {
        return RS232_ERR_OPEN_FAILED;
    }

    Port& p = g_ports[port];
    if (p.fd >= 0 && !p.hungUp && p.path == path) {
        // Re-open: new settings on the same descriptor, no close (the far side would see it).
        // A refused rate leaves the line as it was; the caller's next exchange will show it.
        ApplySettings(p.fd, baudRate, parity, dataBits, stopBits, !p.realTty);
        p.openSequence = ++g_openCounter;
        return 0;
    }
    if (p.fd >= 0) CloseCom(port);

    int fd;
    do {
        fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return OpenError(errno);
    if (!isatty(fd)) {
        close(fd);
        return RS232_ERR_OPEN_FAILED;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return RS232_ERR_BUSY;
    }
    bool realTty = !IsPseudoTerminal(fd);
    if (realTty && ioctl(fd, TIOCEXCL) != 0 && errno == EBUSY) {
        close(fd);
        return RS232_ERR_BUSY;
    }
    // The driver raised DTR on open; drop it at once so the phone is not switched on early.
    // (A pty has no modem lines: ENOTTY.)
    int dtr = TIOCM_DTR;
    ioctl(fd, TIOCMBIC, &dtr);
    // A line that hangs up between the open and its settings (adapter pulled, other side of
    // a pty closed) is open but dead: it behaves as a silent line, like a later hang-up.
    bool hungUp = false;
    errno = 0;
    if (ApplySettings(fd, baudRate, parity, dataBits, stopBits, !realTty) != 0) {
        if (errno != EIO) {
            if (realTty) ioctl(fd, TIOCNXCL);
            close(fd);
            return RS232_ERR_BAD_SETTINGS;
        }
        hungUp = true;
    }

    p = Port{};
    p.fd = fd;
    p.hungUp = hungUp;
    p.realTty = realTty;
    p.path = path;
    p.inCapacity = inputQueueSize > 0 ? static_cast<size_t>(inputQueueSize) : kDefaultQueueSize;
    p.outCapacity = outputQueueSize > 0 ? static_cast<size_t>(outputQueueSize) : kDefaultQueueSize;
    p.openSequence = ++g_openCounter;
    return 0;
}

int CloseCom(int port) {
    if (int r = 0; rs232memory::Close(port, &r)) return r;
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    // Whatever the driver takes now still leaves (it drains its own buffer on close); the
    // rest of our queue only exists after a transfer that failed, and is not waited for.
    if (!p->hungUp) PushOut(*p);
    ReleaseDescriptor(*p);
    return 0;
}

namespace {

// Flow control on (the flags of setWhenOn) or off (those of clearWhenOff) in one field of
// the line settings.
int ChangeFlowControl(int port, tcflag_t termios::*field, tcflag_t setWhenOn, tcflag_t clearWhenOff,
                      bool on) {
    if (int r = 0; rs232memory::Control(port, &r)) return r;
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    if (p->hungUp) return 0;
    termios t{};
    if (tcgetattr(p->fd, &t) != 0) return RS232_ERR_IO;
    if (on) {
        t.*field |= setWhenOn;
    } else {
        t.*field &= ~clearWhenOff;
    }
    return tcsetattr(p->fd, TCSANOW, &t) == 0 ? 0 : RS232_ERR_BAD_SETTINGS;
}

} // namespace

int SetCTSMode(int port, int mode) {
    return ChangeFlowControl(port, &termios::c_cflag, CRTSCTS, CRTSCTS, mode != 0);
}

int SetXMode(int port, int mode) {
    return ChangeFlowControl(port, &termios::c_iflag, IXON | IXOFF, IXON | IXOFF | IXANY,
                             mode != 0);
}

int FlushInQ(int port) {
    if (int r = 0; rs232memory::FlushIn(port, &r)) return r;
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    p->in.clear();
    if (!p->hungUp) tcflush(p->fd, TCIFLUSH);
    return 0;
}

int FlushOutQ(int port) {
    if (int r = 0; rs232memory::Control(port, &r)) return r;
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    p->out.clear();
    if (!p->hungUp) tcflush(p->fd, TCOFLUSH);
    return 0;
}

int ComSetEscape(int port, int code) {
    if (int r = 0; rs232memory::Escape(port, code, &r)) return r;
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    if (code != ESCAPE_SETDTR && code != ESCAPE_CLRDTR) return RS232_ERR_BAD_SETTINGS;
    if (p->hungUp) return 0;
    int dtr = TIOCM_DTR;
    if (ioctl(p->fd, code == ESCAPE_SETDTR ? TIOCMBIS : TIOCMBIC, &dtr) != 0) {
        // A pty has no modem lines; there is nothing to drive.
        if (errno == ENOTTY || errno == EINVAL) return 0;
        return RS232_ERR_IO;
    }
    return 0;
}

int SetComTime(int port, double seconds) {
    if (int r = 0; rs232memory::SetTime(port, seconds, &r)) return r;
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    if (!(seconds >= 0.0)) return RS232_ERR_BAD_SETTINGS;
    p->timeoutSeconds = seconds;
    return 0;
}

int ComWrtByte(int port, int byte) {
    uint8_t b = static_cast<uint8_t>(byte);
    return ComWrt(port, &b, 1);
}

int ComWrt(int port, const void* buffer, int count) {
    if (int r = 0; rs232memory::Write(port, buffer, count, &r)) return r;
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    if (count <= 0) return 0;
    if (buffer == nullptr) return RS232_ERR_BAD_SETTINGS;
    if (p->hungUp) return count; // nobody listens any more
    ++g_transfers;

    const auto* bytes = static_cast<const uint8_t*>(buffer);
    size_t left = static_cast<size_t>(count);
    PushOut(*p);
    // Nothing queued ahead: the descriptor takes what it can straight away.
    while (p->out.empty() && left > 0 && !p->hungUp) {
        ssize_t n = write(p->fd, bytes, left);
        if (n > 0) {
            Trace(*p, 'W', bytes, static_cast<size_t>(n));
            bytes += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) MarkHungUp(*p);
        break;
    }
    if (p->hungUp) return count;

    // The rest goes to our queue; when it is full, wait for the line to take more. The
    // time-out bounds a wait without progress, not the whole write.
    Deadline deadline(p->timeoutSeconds);
    while (left > 0) {
        size_t take = std::min(left, p->outCapacity - std::min(p->outCapacity, p->out.size()));
        p->out.append(bytes, take);
        bytes += take;
        left -= take;
        if (left == 0) break;
        int waitMs = deadline.NextWaitMs();
        if (waitMs == 0) break;
        // Keep reading meanwhile: a UART's receive buffer is small and has no flow control.
        short events = POLLOUT | (p->in.size() < p->inCapacity ? POLLIN : 0);
        pollfd pfd{p->fd, events, 0};
        poll(&pfd, 1, SliceWait(waitMs));
        RS232Idle();
        if (p->fd < 0) return count - static_cast<int>(left);
        PullIn(*p);
        if (PushOut(*p)) deadline.Restart();
        if (p->hungUp) return count;
    }
    return count - static_cast<int>(left);
}

int ComRdByte(int port) {
    if (int r = 0; rs232memory::ReadByte(port, &r)) return r;
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    Deadline deadline(p->timeoutSeconds);
    if (!p->hungUp) WaitForInput(*p, deadline);
    if (p->in.empty()) {
        SleepOut(deadline); // a dead line answers like a silent one
        return RS232_TIMEOUT;
    }
    int byte = p->in.data()[0];
    p->in.consume(1);
    ++g_transfers;
    return byte;
}

int ComRd(int port, void* buffer, int count) {
    if (int r = 0; rs232memory::Read(port, buffer, count, &r)) return r;
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    if (count <= 0) return 0;
    if (buffer == nullptr) return RS232_ERR_BAD_SETTINGS;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t want = static_cast<size_t>(count);
    size_t got = 0;
    Deadline deadline(p->timeoutSeconds);
    while (got < want) {
        if (!p->hungUp) WaitForInput(*p, deadline);
        if (p->in.empty()) {
            SleepOut(deadline);
            break;
        }
        size_t n = std::min(want - got, p->in.size());
        std::memcpy(out + got, p->in.data(), n);
        p->in.consume(n);
        got += n;
        ++g_transfers;
    }
    return static_cast<int>(got);
}

namespace {

// Bytes waiting in one direction: what the layer holds plus what the driver reports for
// `request` (FIONREAD received, TIOCOUTQ unsent). 0 on a dead line.
int QueueLength(int port, unsigned long request) {
    int error = 0;
    Port* p = OpenPort(port, &error);
    if (p == nullptr) return error;
    if (p->hungUp) return 0;
    PushOut(*p);
    int pending = 0;
    if (ioctl(p->fd, request, &pending) != 0) {
        if (errno == EIO) MarkHungUp(*p);
        pending = 0;
    }
    if (p->hungUp) return 0;
    const size_t held = request == FIONREAD ? p->in.size() : p->out.size();
    return static_cast<int>(held) + std::max(pending, 0);
}

} // namespace

int GetInQLen(int port) {
    if (int r = 0; rs232memory::InQueue(port, &r)) return r;
    return QueueLength(port, FIONREAD);
}

int GetOutQLen(int port) {
    if (int r = 0; rs232memory::OutQueue(port, &r)) return r;
    return QueueLength(port, TIOCOUTQ);
}

void SetRS232Trace(RS232TraceFn fn) {
    g_trace = fn;
}

int RS232ActiveDescriptor(bool* outputPending) {
    Port* best = nullptr;
    for (Port& p : g_ports) {
        if (p.fd < 0 || p.hungUp) continue;
        // Catch a hang-up here too, or the event wait would wake on POLLHUP forever.
        pollfd pfd{p.fd, 0, 0};
        if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            PullIn(p);
            if (!p.hungUp) MarkHungUp(p);
            continue;
        }
        if (best == nullptr || p.openSequence > best->openSequence) best = &p;
    }
    if (outputPending != nullptr) *outputPending = best != nullptr && !best->out.empty();
    return best != nullptr ? best->fd : -1;
}

uint64_t RS232TransferCount() {
    return g_transfers;
}

void SetRS232IdleHandler(RS232IdleFn fn) {
    g_idle = fn;
    g_idleLastUs = RealMicroseconds();
}

void RS232Idle() {
    if (g_idle == nullptr || g_idleRunning) return;
    const int64_t now = RealMicroseconds();
    if (now - g_idleLastUs < RS232_IDLE_INTERVAL_MS * 1000) return;
    g_idleRunning = true;
    g_idle();
    g_idleRunning = false;
    g_idleLastUs = RealMicroseconds();
}

void RS232PushOutput() {
    for (Port& p : g_ports) {
        if (p.fd >= 0 && !p.hungUp && !p.out.empty()) PushOut(p);
    }
}
