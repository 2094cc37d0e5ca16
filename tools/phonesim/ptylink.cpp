#include "phonesim/ptylink.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace phonesim {

PtyLink::~PtyLink() {
    close();
}

bool PtyLink::open(const std::string& linkPath, std::string* error) {
    close();
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        close();
        return false;
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) return fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) return fail("unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return fail("ptsname");
    slavePath_ = name;

    // Raw, so that nothing the phone sends is echoed back before the PC configures the port
    // (termios calls on the master act on the slave).
    struct termios t {};
    if (tcgetattr(master_, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B38400);
        cfsetospeed(&t, B38400);
        tcsetattr(master_, TCSANOW, &t);
    }
    // Packet mode: the PC's flushes show up as status bytes. The boot flushes the port right
    // after opening it, also when the port was already open, so that is our "DTR".
    int one = 1;
    if (ioctl(master_, TIOCPKT, &one) != 0) return fail("TIOCPKT");

    // Opened before the watch, so that only the PC's opens and closes are seen.
    peer_ = ::open(slavePath_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (peer_ < 0) return fail("open slave");

    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return fail("inotify_init1");
    watch_ = inotify_add_watch(inotify_, slavePath_.c_str(),
                               IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    if (watch_ < 0) return fail("inotify_add_watch");

    // Swap the link in one rename, so a reader never finds it missing.
    linkPath_ = linkPath;
    std::string tmp = linkPath + ".tmp" + std::to_string(getpid());
    ::unlink(tmp.c_str());
    if (::symlink(slavePath_.c_str(), tmp.c_str()) != 0) return fail("symlink");
    if (::rename(tmp.c_str(), linkPath.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return fail("rename link");
    }
    return true;
}

void PtyLink::close() {
    if (inotify_ >= 0) ::close(inotify_);
    if (peer_ >= 0) ::close(peer_);
    if (master_ >= 0) ::close(master_);
    inotify_ = peer_ = master_ = watch_ = -1;
}

bool PtyLink::pcHasUnread() const {
    if (peer_ < 0) return false;
    // Polling a slave first moves what the kernel still holds for it into its input queue.
    pollfd p{peer_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

void PtyLink::removeLink() {
    if (linkPath_.empty()) return;
    char target[256];
    ssize_t n = ::readlink(linkPath_.c_str(), target, sizeof target - 1);
    // Only our own link: a newer simulator may have taken the path over.
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == slavePath_)
        ::unlink(linkPath_.c_str());
}

void PtyLink::readEvents(std::vector<int>& events) {
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(inotify_, buf, sizeof buf);
        if (n <= 0) return;
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<struct inotify_event*>(p);
            if (ev->mask & IN_OPEN) events.push_back(+1);
            if (ev->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) events.push_back(-1);
            p += sizeof(struct inotify_event) + ev->len;
        }
    }
}

} // namespace phonesim
