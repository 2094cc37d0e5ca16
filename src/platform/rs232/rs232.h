// RS-232 operations. Ports are numbered 1..255; the device name of port n is "COM<n>",
// resolved to a device path (see ResolvePortDevice) and opened through POSIX termios, unless
// another backend claims the port when it is opened (port_backend.h).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int RS232_MAX_PORT = 255;
constexpr int RS232_TIMEOUT = -99; // result of a read whose time-out passed

// Error codes of ours (all negative; RS232_TIMEOUT is the only one callers test).
enum : int {
    RS232_ERR_BAD_PORT = -2,      // port number outside 1..255
    RS232_ERR_NOT_OPEN = -3,      // operation on a port that is not open
    RS232_ERR_OPEN_FAILED = -6,   // the device does not exist or cannot be opened
    RS232_ERR_ACCESS_DENIED = -7, // permission denied (dialout group)
    RS232_ERR_BUSY = -8,          // another program holds the port
    RS232_ERR_BAD_SETTINGS = -10, // unsupported baud rate, parity, data or stop bits
    RS232_ERR_IO = -11,           // read error other than a time-out
    // Not returned by the layer: the link's check of a rate before it asks the phone for it
    // (the driver refuses the rate, or sets one more than 2 % away).
    RS232_ERR_RATE_REFUSED = -12,
    // Not returned by the port operations: RS232FindUsbSerial (port_scan.h) found no USB
    // adapter with the serial number asked for, or more than one.
    RS232_ERR_NO_ADAPTER = -13,
    // Opening a network port (rfc2217://HOST:PORT, rfc2217_port.h); RS232NetErrorText says
    // each in words.
    RS232_ERR_NET_BAD_ADDRESS = -20, // not of the form rfc2217://HOST:PORT
    RS232_ERR_NET_NO_HOST = -21,     // the host name does not resolve
    RS232_ERR_NET_REFUSED = -22,     // nothing listens on that port
    RS232_ERR_NET_UNREACHABLE = -23, // no route to the host
    RS232_ERR_NET_TIMEOUT = -24,     // no connection within the connect time-out
    RS232_ERR_NET_NOT_RFC2217 = -25, // connected, but the server does not take COM port control
    RS232_ERR_NET_CLOSED = -26,      // the server closed the connection while it was set up
};

// Parity codes.
enum : int { PARITY_NONE = 0, PARITY_ODD = 1, PARITY_EVEN = 2, PARITY_MARK = 3, PARITY_SPACE = 4 };

// ComSetEscape codes.
enum : int { ESCAPE_SETDTR = 5, ESCAPE_CLRDTR = 6 };

// deviceName is "COM<n>" (resolved by ResolvePortDevice), a device path starting with '/', or
// a network port rfc2217://HOST:PORT.
// On a port already open on the same device the new settings are applied to the same
// descriptor (no close, DTR untouched, queues kept); a setting the driver refuses there is
// ignored. A fresh open lowers DTR at once; it fails with RS232_ERR_BAD_SETTINGS only when
// the driver refuses the rate (a pty's refusal of parity is ignored).
int OpenComConfig(int port, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize);
int CloseCom(int port);
int SetCTSMode(int port, int mode);
int SetXMode(int port, int mode);
int FlushInQ(int port);
int FlushOutQ(int port);
int ComSetEscape(int port, int code);
int SetComTime(int port, double seconds);
// Writes hand the device what it takes and queue the rest (output queue size of the open);
// with the queue full they wait for room, each wait bounded by the time-out. They return
// the number of bytes accepted. CloseCom discards what is still queued.
int ComWrtByte(int port, int byte);
int ComWrt(int port, const void* buffer, int count);
// ComRdByte: 0..255, RS232_TIMEOUT when nothing came within the time-out. ComRd: the number
// of bytes read before the count was reached or the time-out passed. After a hang-up
// (adapter unplugged, far end of a pty closed) the port is a silent line: reads time out
// (after sleeping out the time-out), queue lengths are 0, writes are dropped.
int ComRdByte(int port);
int ComRd(int port, void* buffer, int count);
int GetInQLen(int port);
int GetOutQLen(int port);

// Whether the driver of the open port runs it at `rate`: sets the rate, reads back the one the
// driver set into *actual and restores the line's settings, sending nothing. 0 (*actual may
// differ from `rate`: some drivers round, some report what was asked), RS232_ERR_BAD_SETTINGS
// when the driver refuses the rate, or another RS232_ERR_* code. Only while the line is quiet:
// a byte on its way in or out during the check would be garbled.
int RS232ProbeRate(int port, long rate, long* actual);

// --- Linux-specific additions ---

// Resolves a device name "COM<n>" to a device path: an entry "COM<n> = /dev/..." of
// ports.txt in the current directory, a binding made with BindPortDevice, else
// /dev/ttyS<n-1>. Returns false when the name is not of the form COM<n> with n in 1..255.
bool ResolvePortDevice(const char* deviceName, char* path, size_t pathSize);

// Binds port n to a device path for the rest of the run (the command line's --port PATH).
// Takes precedence over ports.txt. Pass nullptr to remove the binding.
void BindPortDevice(int port, const char* path);

// Every byte exchanged on any port, as it is written to or read from the device.
// direction: 'W' written by the PC, 'R' read from the line. `name` says what the bytes are
// (the frame or command the protocol code queued them as, or the answer it was waiting for
// when they arrived) and `phase` the phase of the exchange; both "" when nobody said.
using RS232TraceFn = void (*)(int port, char direction, const uint8_t* bytes, size_t count,
                              const char* name, const char* phase);
void SetRS232Trace(RS232TraceFn fn);
// True while a trace is set: the protocol code only formats names then.
bool RS232Tracing();
// The protocol code names what it queues next on port, or the answer it waits for, and the
// phase of the exchange. Bytes written carry the name and phase in force when they were
// queued; bytes read, those in force when they arrived. Copied; nothing is kept without a
// trace.
void RS232TraceName(int port, const char* name);
void RS232TracePhase(int port, const char* phase);

// For the toolkit's event wait: the descriptor of the port most recently opened (-1 when no
// port is open or the port has hung up), and whether the layer has queued output waiting
// for the descriptor to become writable.
int RS232ActiveDescriptor(bool* outputPending);

// Called while a serial operation waits on the line (a read for its answer or its time-out,
// a write for room in the queue, a caller polling a queue through RS232Idle): at least every
// RS232_IDLE_INTERVAL_MS of real time, never nested in itself. The window sets it while an
// operation holds the main panel's lock, so it keeps repainting during the protocol's long
// waits. nullptr (the default): none. What goes on the wire does not change.
constexpr int RS232_IDLE_INTERVAL_MS = 50;
using RS232IdleFn = void (*)();
void SetRS232IdleHandler(RS232IdleFn fn);
// For callers that poll a queue length in a loop: runs the idle handler when its interval
// has passed since it last ran.
void RS232Idle();

// Hands queued output of every open port to its descriptor as far as it accepts it.
void RS232PushOutput();

// Grows whenever a caller's read takes bytes or a caller's write hands bytes to a live port.
// The toolkit's event wait compares it between two pumps: unchanged means the system is
// polling for something that has not come yet, and the pump may wait a little.
uint64_t RS232TransferCount();
