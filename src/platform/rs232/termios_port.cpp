// The device backend: serial devices and pseudo-terminals through POSIX termios, on the
// layer's buffered descriptor (port_stream.h). Rates outside the Bxxx table go through
// termios2_linux.cpp.
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/rs232/line_settings.h"
#include "platform/rs232/port_backend.h"
#include "platform/rs232/port_stream.h"
#include "platform/rs232/rs232.h"
#include "platform/rs232/termios2_linux.h"

namespace {

using rs232::PortFlow;
using rs232::PortQueue;
using rs232::PortSettings;

// Not a pseudo-terminal: exclusive mode is used.
std::array<bool, RS232_MAX_PORT + 1> g_realTty{};

bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3; // Unix98 slaves, legacy BSD slaves
}

int SetAttrNow(int fd, const termios* t) {
    return tcsetattr(fd, TCSANOW, t);
}

// Applies framing and rate to an open descriptor. 0 on success, -1 when the driver refused
// them. A pty refuses parity (it has none): only there is the line set up without it.
int ApplySettings(int fd, const PortSettings& s, bool pseudoTerminal) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    if (!RS232BuildLineSettings(&t, s.parity, s.dataBits, s.stopBits)) return -1;
    speed_t standard = RS232StandardSpeed(s.baudRate);
    if (standard != B0) {
        cfsetspeed(&t, standard);
        t.c_cflag &= ~CIBAUD; // input rate follows the output rate, whatever was set before
    }
    if (RS232ApplyLineSettings(fd, t, pseudoTerminal, SetAttrNow) != 0) return -1;
    if (standard == B0 && Termios2SetRate(fd, static_cast<uint32_t>(s.baudRate)) != 0) return -1;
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

void Release(int fd, bool realTty) {
    if (realTty) ioctl(fd, TIOCNXCL);
    close(fd); // also drops the flock
}

int Open(int port, const char* path, const PortSettings& settings) {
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
    if (ApplySettings(fd, settings, !realTty) != 0) {
        if (errno != EIO) {
            Release(fd, realTty);
            return RS232_ERR_BAD_SETTINGS;
        }
        hungUp = true;
    }
    g_realTty[port] = realTty;
    rs232::StreamAttach(port, fd, hungUp, settings);
    return 0;
}

bool Reopen(int port, const PortSettings& settings) {
    int fd = rs232::StreamLiveFd(port);
    if (fd < 0) return false;
    // A refused rate leaves the line as it was; the caller's next exchange will show it.
    if (ApplySettings(fd, settings, !g_realTty[port]) == 0) rs232::StreamSetLine(port, settings);
    return true;
}

void Close(int port) {
    int fd = rs232::StreamDetach(port);
    if (fd >= 0) Release(fd, g_realTty[port]);
    g_realTty[port] = false;
}

int Flush(int port, PortQueue queue) {
    rs232::StreamDiscard(port, queue);
    int fd = rs232::StreamLiveFd(port);
    if (fd >= 0) tcflush(fd, queue == PortQueue::In ? TCIFLUSH : TCOFLUSH);
    return 0;
}

int SetDtr(int port, bool on) {
    int fd = rs232::StreamLiveFd(port);
    if (fd < 0) return 0;
    int dtr = TIOCM_DTR;
    if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &dtr) != 0) {
        // A pty has no modem lines; there is nothing to drive.
        if (errno == ENOTTY || errno == EINVAL) return 0;
        return RS232_ERR_IO;
    }
    return 0;
}

// Flow control on (the flags of setWhenOn) or off (those of clearWhenOff) in one field of the
// line settings.
int ChangeFlowControl(int fd, tcflag_t termios::*field, tcflag_t setWhenOn, tcflag_t clearWhenOff,
                      bool on) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return RS232_ERR_IO;
    if (on) {
        t.*field |= setWhenOn;
    } else {
        t.*field &= ~clearWhenOff;
    }
    return tcsetattr(fd, TCSANOW, &t) == 0 ? 0 : RS232_ERR_BAD_SETTINGS;
}

int SetFlowControl(int port, PortFlow flow, bool on) {
    int fd = rs232::StreamLiveFd(port);
    if (fd < 0) return 0;
    if (flow == PortFlow::Cts)
        return ChangeFlowControl(fd, &termios::c_cflag, CRTSCTS, CRTSCTS, on);
    return ChangeFlowControl(fd, &termios::c_iflag, IXON | IXOFF, IXON | IXOFF | IXANY, on);
}

// A dead line cannot tell: the rate counts as taken, and the exchange that follows times out.
int ProbeRate(int port, long rate, long* actual) {
    *actual = rate;
    int fd = rs232::StreamLiveFd(port);
    if (fd < 0) return 0;
    uint32_t set = 0;
    if (Termios2ProbeRate(fd, static_cast<uint32_t>(rate), &set) != 0)
        return errno == EIO ? 0 : RS232_ERR_BAD_SETTINGS;
    *actual = static_cast<long>(set);
    return 0;
}

} // namespace

namespace rs232 {

const PortBackend kTermiosPortBackend = {
    .claims = nullptr,
    .open = Open,
    .reopen = Reopen,
    .close = Close,
    .read = StreamRead,
    .write = StreamWrite,
    .queueLength = StreamQueueLength,
    .flush = Flush,
    .setDtr = SetDtr,
    .setFlowControl = SetFlowControl,
    .setTimeout = StreamSetTimeout,
    .descriptor = StreamDescriptor,
    .pushOutput = StreamPushOutput,
    .probeRate = ProbeRate,
};

} // namespace rs232
