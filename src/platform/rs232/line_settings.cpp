/*
 * Builds and applies termios line settings without touching a device except through the setAttr
 * callback, so framing and the parity fallback can be tested.
 */
#include "platform/rs232/line_settings.h"

#include <cstddef>

#include "platform/rs232/port_backend.h"

bool RS232BuildLineSettings(termios* t, int parity, int dataBits, int stopBits) {
    if (t == nullptr || !rs232::ValidFraming(parity, dataBits, stopBits)) return false;
    cfmakeraw(t);
    // With INPCK off, input parity errors are not checked, and no software flow control stays on.
    t->c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    t->c_cflag |= CLOCAL | CREAD;
    // Every size, stop, parity and flow bit is cleared first, so only the framing asked for
    // remains, whatever t held before.
    t->c_cflag &= ~(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    static const tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
    // ValidFraming keeps dataBits in 5..8, so the index is 0..3; 8 data bits pick CS8.
    t->c_cflag |= kSize[dataBits - 5];
    if (stopBits == 2) t->c_cflag |= CSTOPB;
    switch (parity) {
    case 1:
        t->c_cflag |= PARENB | PARODD;
        break;
    case 2:
        t->c_cflag |= PARENB;
        break;
    case 3:
        t->c_cflag |= PARENB | CMSPAR | PARODD;
        break; // parity bit always 1
    case 4:
        t->c_cflag |= PARENB | CMSPAR;
        break; // parity bit always 0
    default:
        break;
    }
    // VMIN 1: an empty non-blocking read fails with EAGAIN, so a read of 0 bytes can only
    // mean the line hung up (with VMIN 0 the tty returns 0 for "nothing yet").
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
    return true;
}

// A linear search for the exact rate; 250000, for one, is not listed and yields B0.
speed_t RS232StandardSpeed(long baudRate) {
    struct Entry {
        long rate;
        speed_t code;
    };
    static const Entry kSpeeds[] = {
        {50, B50},           {75, B75},           {110, B110},         {134, B134},
        {150, B150},         {200, B200},         {300, B300},         {600, B600},
        {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
        {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
        {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
        {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const Entry& e : kSpeeds) {
        if (e.rate == baudRate) return e.code;
    }
    return B0;
}

int RS232ApplyLineSettings(int fd, termios wanted, bool pseudoTerminal, RS232SetAttrFn setAttr) {
    // wanted is a copy, so dropping parity below never changes the caller's settings.
    if (setAttr(fd, &wanted) == 0) return 0;
    // Only a pseudo-terminal that was asked for parity gets a second try; everything else fails at
    // the first refusal.
    if (!pseudoTerminal || (wanted.c_cflag & PARENB) == 0) return -1;
    wanted.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    return setAttr(fd, &wanted) == 0 ? 0 : -1;
}
