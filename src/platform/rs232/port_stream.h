// A port on a non-blocking descriptor that carries the line's bytes as they are (a tty),
// shared by the backends that have one. The descriptor stays O_NONBLOCK and the layer keeps
// its own input buffer and output queue, so no call can hang on stale readiness; waits are
// poll() bounded by the port's time-out. A line that goes away (adapter unplugged, far end
// closed) turns into a silent line: reads time out, queue lengths are 0, writes vanish.
//
// One stream per port number: a port is open on one backend at a time. The functions marked
// "table" fit the backend table as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rs232/port_backend.h"

namespace rs232 {

// Starts the stream of `port` on fd; hungUp: the line died while it was being set up.
void StreamAttach(int port, int fd, bool hungUp, const PortSettings& settings);
// Hands on what the line takes at once, forgets the stream and returns its descriptor (-1
// when none) for the backend to close.
int StreamDetach(int port);
// The descriptor of a live stream; -1 once the line is dead.
int StreamLiveFd(int port);
// Empties the layer's buffer of one direction (the backend flushes the driver's).
void StreamDiscard(int port, PortQueue queue);

int StreamRead(int port, uint8_t* buffer, size_t count);       // table: read
int StreamWrite(int port, const uint8_t* bytes, size_t count); // table: write
int StreamQueueLength(int port, PortQueue queue);              // table: queueLength
// The rate and framing of the line, for the pace of long reads (at attach and at a new rate).
void StreamSetLine(int port, const PortSettings& settings);
void StreamSetTimeout(int port, double seconds);     // table: setTimeout
int StreamDescriptor(int port, bool* outputPending); // table: descriptor
void StreamPushOutput(int port);                     // table: pushOutput

} // namespace rs232
