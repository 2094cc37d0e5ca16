// Kept apart: the kernel's termios2 header clashes with glibc's <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "phonesim/ptylink.h"

namespace phonesim {

uint32_t masterBaud(int masterFd) {
    struct termios2 t {};
    // On a pty master the termios ioctls act on the slave, so this is what the PC set.
    if (ioctl(masterFd, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

} // namespace phonesim
