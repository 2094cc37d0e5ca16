// The only file that includes the kernel's termios definitions.
#include "platform/rs232/termios2_linux.h"

#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

int Termios2SetRate(int fd, uint32_t rate) {
    if (rate == 0) {
        errno = EINVAL;
        return -1;
    }
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return -1;
    // Output rate from c_ospeed; the input rate follows it (CIBAUD cleared would mean "same as
    // output", but spell it out so that no earlier input rate lingers).
    t.c_cflag &= ~(CBAUD | CIBAUD);
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    return ioctl(fd, TCSETS2, &t) == 0 ? 0 : -1;
}

int Termios2ProbeRate(int fd, uint32_t rate, uint32_t* actual) {
    struct termios2 saved {};
    if (ioctl(fd, TCGETS2, &saved) != 0) return -1;
    if (Termios2SetRate(fd, rate) != 0) {
        const int refused = errno;
        ioctl(fd, TCSETS2, &saved); // a driver may have taken part of it
        errno = refused;
        return -1;
    }
    struct termios2 set {};
    const int read = ioctl(fd, TCGETS2, &set);
    const int readError = errno;
    ioctl(fd, TCSETS2, &saved);
    if (read != 0) {
        errno = readError;
        return -1;
    }
    *actual = set.c_ospeed;
    return 0;
}

int Termios2GetRate(int fd, uint32_t* inputRate, uint32_t* outputRate) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return -1;
    if (inputRate != nullptr) *inputRate = t.c_ispeed;
    if (outputRate != nullptr) *outputRate = t.c_ospeed;
    return 0;
}
