// Arbitrary line rates through the kernel's termios2 (TCSETS2 / BOTHER). Kept apart from
// everything else because the kernel's termios header clashes with the C library's.
#pragma once

#include <cstdint>

// Sets input and output rate of the tty open on fd to `rate` baud (any value the driver
// accepts). Returns 0, or -1 with errno set.
int Termios2SetRate(int fd, uint32_t rate);

// Reads the input and output rate of the tty open on fd. On a pty master this is the rate
// the slave side set. Returns 0, or -1 with errno set.
int Termios2GetRate(int fd, uint32_t* inputRate, uint32_t* outputRate);

// Asks the driver for `rate` and reads back the output rate it actually set, then puts the
// line's settings back as they were. Returns 0 with *actual, or -1 with errno set (EINVAL and
// the like: the driver refuses the rate).
int Termios2ProbeRate(int fd, uint32_t rate, uint32_t* actual);
