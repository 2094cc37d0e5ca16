// Line settings of a port as termios flags, kept pure so that they can be checked where the
// device itself hides them (a pty drops PARENB).
#pragma once

#include <termios.h>

// Turns `t` into the raw 8-bit line the layer uses: cfmakeraw, receiver on, modem lines
// ignored, no hardware or XON/XOFF flow control, VMIN 1 / VTIME 0 (the descriptor is
// O_NONBLOCK, so reads never wait: an empty read is EAGAIN, 0 bytes is a hang-up), and
// the given framing. Parity codes 0 none, 1 odd, 2 even, 3 mark, 4 space (CMSPAR).
// Returns false (t untouched) for a parity, data-bit or stop-bit value outside the ranges
// 0..4, 5..8, 1..2. The rate is not touched.
bool RS232BuildLineSettings(termios* t, int parity, int dataBits, int stopBits);

// The Bxxx constant of a rate that cfsetspeed knows, or B0 for a rate that needs termios2.
speed_t RS232StandardSpeed(long baudRate);

// Applies `wanted` to a descriptor through `setAttr` (tcsetattr in the layer; tests pass their
// own). A pseudo-terminal cannot carry parity and its driver may refuse a parity change: only
// there is the line set up again without parity. A real serial device that refuses the
// settings is refused, never silently run without the parity the phone expects.
// Returns 0 when the settings were applied, -1 when they were refused.
using RS232SetAttrFn = int (*)(int fd, const termios* t);
int RS232ApplyLineSettings(int fd, termios wanted, bool pseudoTerminal, RS232SetAttrFn setAttr);
