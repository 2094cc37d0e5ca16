// The simulator's end of the cable: a pty master in packet mode, a symlink to its slave, and an
// inotify watch that sees the PC open and close the slave (a pty has no DTR to power the phone).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace phonesim {

class PtyLink {
  public:
    PtyLink() = default;
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // New pty, raw, packet mode; points `linkPath` at its slave (atomically replacing the old
    // link) and watches the slave node. Closes a previous pty first.
    bool open(const std::string& linkPath, std::string* error);
    void close(); // master, watch; the link stays
    void removeLink();

    int master() const { return master_; }
    // True while bytes sent to the PC wait unread at its end of the pty (including those the
    // kernel has not yet handed over to it).
    bool pcHasUnread() const;
    int inotify() const { return inotify_; }
    const std::string& slavePath() const { return slavePath_; }

    // Reads pending inotify events: appends the opens (+1) and closes (-1) of the slave, in the
    // order they happened.
    void readEvents(std::vector<int>& events);

  private:
    int master_ = -1;
    int peer_ = -1; // our own descriptor of the slave, to see what the PC has not read yet
    int inotify_ = -1;
    int watch_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

// Baud rate the PC set on the slave, read through the master (0 when unknown). Lives in
// baud.cpp, the one file that sees the kernel's termios2.
uint32_t masterBaud(int masterFd);

} // namespace phonesim
