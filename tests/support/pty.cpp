/*
 * Drives a pseudo-terminal master for tests. Open creates the master non-blocking, unlocks its
 * slave, puts the master in raw mode and can point a symlink at the slave path. Write and Read
 * loop over the non-blocking descriptor and wait with poll only when no progress was made, so
 * timeoutMs bounds each wait, not the whole call. Drain takes only what is already queued. The
 * destructor closes the master and removes the symlink.
 */
#include "support/pty.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/rs232/termios2_linux.h"

namespace dwltest {

PtyPair::~PtyPair() {
    CloseMaster();
    if (!linkPath_.empty()) unlink(linkPath_.c_str());
}

bool PtyPair::Open(const std::string& linkPath) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) return false;
    const char* name = ptsname(master_);
    // Any failure closes the master again, leaving master_ at -1.
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || name == nullptr) {
        CloseMaster();
        return false;
    }
    slavePath_ = name;
    // The master's own line discipline must not echo or translate what the slave writes.
    termios t{};
    if (tcgetattr(master_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
    }
    if (!linkPath.empty()) {
        // An existing name at linkPath is removed first because symlink fails when the name
        // already exists.
        unlink(linkPath.c_str());
        if (symlink(slavePath_.c_str(), linkPath.c_str()) != 0) {
            CloseMaster();
            return false;
        }
        linkPath_ = linkPath;
    }
    return true;
}

void PtyPair::CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

bool PtyPair::Write(const void* bytes, size_t count, int timeoutMs) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        ssize_t n = write(master_, p, count);
        if (n > 0) {
            p += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        // A zero-byte write, EAGAIN or EINTR falls through to poll; a poll timeout or error
        // returns false with part of the bytes possibly written.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd pfd{master_, POLLOUT, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) return false;
    }
    return true;
}

std::vector<uint8_t> PtyPair::Read(size_t count, int timeoutMs) {
    std::vector<uint8_t> got;
    uint8_t chunk[4096];
    while (got.size() < count) {
        ssize_t n = read(master_, chunk, std::min(sizeof chunk, count - got.size()));
        if (n > 0) {
            got.insert(got.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Reading stops short of count when the slave side is gone, on other errors, or after
        // timeoutMs without data; the bytes got so far are returned.
        if (n == 0 || (n < 0 && errno != EAGAIN)) break; // EIO: the slave is closed
        pollfd pfd{master_, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) break;
    }
    return got;
}

std::vector<uint8_t> PtyPair::Drain() {
    std::vector<uint8_t> got;
    uint8_t chunk[4096];
    for (;;) {
        ssize_t n = read(master_, chunk, sizeof chunk);
        if (n > 0) {
            got.insert(got.end(), chunk, chunk + n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return got;
}

uint32_t PtyPair::SlaveRate() const {
    uint32_t in = 0, out = 0;
    // Both directions are read; only the output rate is returned.
    if (Termios2GetRate(master_, &in, &out) != 0) return 0;
    return out;
}

} // namespace dwltest
