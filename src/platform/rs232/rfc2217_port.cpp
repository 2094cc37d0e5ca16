// The network backend: rfc2217://HOST:PORT through an access server (see rfc2217_port.h).
// Like the device backend, the socket stays non-blocking and the layer keeps its own input
// buffer and output queue; every wait is a poll() bounded by the port's time-out.
#include "platform/rs232/rfc2217_port.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/rs232/byte_fifo.h"
#include "platform/rs232/port_backend.h"
#include "platform/rs232/port_wait.h"
#include "platform/rs232/rs232.h"
#include "platform/rs232/telnet_codec.h"

namespace {

namespace telnet = rs232::telnet;
using rs232::ByteFifo;
using rs232::Deadline;
using rs232::PortFlow;
using rs232::PortQueue;
using rs232::PortSettings;

constexpr double kDefaultTimeoutSeconds = 10.0;
constexpr size_t kReadChunk = 4096;
// Data bytes framed for the socket at a time: the trace and the wire-time estimate follow
// the bytes in steps of this size.
constexpr size_t kFrameBatch = 1024;
// How long input is discarded after a purge when the server does not answer it.
constexpr int64_t kPurgeAnswerUs = 2000000;
// Added to the wire time waited before a change of rate: the far UART's own holding register
// and the jitter between the data and the command on the network.
constexpr int64_t kSettleUs = 5000;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct NetPort {
    int fd = -1;
    bool dead = false; // the connection ended: a silent line from now on
    double timeoutSeconds = kDefaultTimeoutSeconds;
    PortSettings settings{};
    bool ctsFlow = false, xonFlow = false;
    telnet::ClientSession session;
    ByteFifo in;              // data received, not read yet
    ByteFifo queue;           // data written, not framed for the socket yet
    ByteFifo wire;            // framed bytes (data and commands) the socket has not taken yet
    size_t wireData = 0;      // data bytes of the batch in `wire`
    int64_t lineFreeUs = 0;   // when the data handed on has left the far port, estimated
    int64_t purgeAskedUs = 0; // when input was last purged
};

// The serial layer's per-port table of this backend.
std::array<NetPort, RS232_MAX_PORT + 1> g_net;

// Microseconds a byte takes on the line at the port's settings.
int64_t ByteTimeUs(const PortSettings& s) {
    const int bits = 1 + s.dataBits + (s.parity != PARITY_NONE ? 1 : 0) + s.stopBits;
    return std::max<int64_t>(1, bits * 1000000LL / std::max(1L, s.baudRate));
}

void MarkDead(NetPort& p) {
    p.dead = true;
    p.in.clear();
    p.queue.clear();
    p.wire.clear();
    p.wireData = 0;
}

void AppendWire(NetPort& p, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) p.wire.append(bytes.data(), bytes.size());
}

// Hands framed bytes to the socket, framing queued data a batch at a time while the socket
// takes them. True when bytes moved.
bool PushOut(int port, NetPort& p) {
    bool moved = false;
    while (!p.dead) {
        if (p.wire.empty()) {
            if (p.wireData > 0) {
                p.lineFreeUs = std::max(p.lineFreeUs, NowUs()) +
                               static_cast<int64_t>(p.wireData) * ByteTimeUs(p.settings);
                p.wireData = 0;
            }
            if (p.queue.empty()) break;
            const size_t take = std::min(p.queue.size(), kFrameBatch);
            std::vector<uint8_t> framed;
            telnet::AppendData(&framed, p.queue.data(), take);
            rs232::TraceBytes(port, 'W', p.queue.data(), take);
            p.queue.consume(take);
            AppendWire(p, framed);
            p.wireData = take;
        }
        ssize_t n = send(p.fd, p.wire.data(), p.wire.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p.wire.consume(static_cast<size_t>(n));
            moved = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) MarkDead(p);
        break;
    }
    return moved;
}

// Reads what the socket holds, without waiting, as far as the input buffer has room.
void PullIn(int port, NetPort& p) {
    uint8_t chunk[kReadChunk];
    std::vector<uint8_t> data, answers;
    while (!p.dead && p.in.size() < p.settings.inputQueueSize) {
        // Decoding never yields more data bytes than it was given.
        const size_t want = std::min(sizeof chunk, p.settings.inputQueueSize - p.in.size());
        ssize_t n = recv(p.fd, chunk, want, MSG_DONTWAIT);
        if (n > 0) {
            data.clear();
            answers.clear();
            p.session.Receive(chunk, static_cast<size_t>(n), &data, &answers);
            if (!data.empty()) {
                rs232::TraceBytes(port, 'R', data.data(), data.size());
                p.in.append(data.data(), data.size());
            }
            AppendWire(p, answers);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        MarkDead(p); // 0: the server closed the connection; an error: it broke
    }
    if (p.session.AwaitingPurge() && NowUs() - p.purgeAskedUs > kPurgeAnswerUs)
        p.session.StopAwaitingPurge();
    if (!p.wire.empty()) PushOut(port, p);
}

// Waits until data arrives, the connection ends or the deadline passes, pushing queued output
// meanwhile.
void WaitForInput(int port, NetPort& p, const Deadline& deadline) {
    for (;;) {
        PushOut(port, p);
        PullIn(port, p);
        if (!p.in.empty() || p.dead) return;
        int waitMs = deadline.NextWaitMs();
        if (waitMs == 0) return;
        const bool sending = !p.wire.empty() || !p.queue.empty();
        pollfd pfd{p.fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        poll(&pfd, 1, rs232::SliceWait(waitMs));
        RS232Idle();
        // The handler may have closed the port (a quit): a closed port is a dead line.
        if (p.fd < 0) {
            p.dead = true;
            return;
        }
    }
}

// --- connecting ----------------------------------------------------------------------------

// A name lookup that a deadline can abandon. The resolver works on the request in a thread of
// its own: a lookup still running when it is abandoned keeps its request, which is left to it.
struct Lookup {
    std::string host, service;
    addrinfo hints{};
    gaicb request{};
};

int LookUp(const std::string& host, int portNumber, const Deadline& deadline, addrinfo** result) {
    auto lookup = std::make_unique<Lookup>();
    lookup->host = host;
    lookup->service = std::to_string(portNumber);
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    // Not AI_ADDRCONFIG: on a machine without a network it would drop localhost.
    lookup->hints.ai_flags = AI_NUMERICSERV;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_service = lookup->service.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[1] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return RS232_ERR_NET_NO_HOST;
    while (gai_error(&lookup->request) == EAI_INPROGRESS) {
        const int waitMs = deadline.NextWaitMs();
        if (waitMs == 0) {
            if (gai_cancel(&lookup->request) == EAI_NOTCANCELED) {
                (void)lookup.release(); // still in the resolver's hands
                return RS232_ERR_NET_NO_HOST;
            }
            break;
        }
        const int slice = rs232::SliceWait(waitMs);
        const timespec wait{slice / 1000, (slice % 1000) * 1000000L};
        gai_suspend(list, 1, &wait);
        RS232Idle();
    }
    if (gai_error(&lookup->request) != 0) {
        if (lookup->request.ar_result != nullptr) freeaddrinfo(lookup->request.ar_result);
        return RS232_ERR_NET_NO_HOST;
    }
    *result = lookup->request.ar_result;
    return 0;
}

int ConnectError(int err) {
    switch (err) {
    case ECONNREFUSED:
        return RS232_ERR_NET_REFUSED;
    case ETIMEDOUT:
        return RS232_ERR_NET_TIMEOUT;
    default: // ENETUNREACH, EHOSTUNREACH, EHOSTDOWN, ENETDOWN, EACCES (a broadcast address) ...
        return RS232_ERR_NET_UNREACHABLE;
    }
}

// A connected, non-blocking socket to one of the addresses, or an RS232_ERR_NET_* code.
int Connect(const addrinfo* addresses, const Deadline& deadline, int* fdOut) {
    int error = RS232_ERR_NET_UNREACHABLE;
    for (const addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
        int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int err = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            while (err == EINPROGRESS || err == EINTR) {
                const int waitMs = deadline.NextWaitMs();
                if (waitMs == 0) {
                    err = ETIMEDOUT;
                    break;
                }
                pollfd pfd{fd, POLLOUT, 0};
                if (poll(&pfd, 1, rs232::SliceWait(waitMs)) > 0) {
                    socklen_t length = sizeof err;
                    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
                }
                RS232Idle();
            }
        }
        if (err == 0) {
            // The boot answers the phone byte by byte: no waiting to fill segments.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            *fdOut = fd;
            return 0;
        }
        close(fd);
        // A refusal says more than a path that failed: something answered.
        if (error != RS232_ERR_NET_REFUSED) error = ConnectError(err);
        if (error == RS232_ERR_NET_TIMEOUT) break;
    }
    return error;
}

// Waits for the server's answer to our COM port option.
int Agree(int port, NetPort& p, const Deadline& deadline) {
    while (p.session.comPort() == telnet::ClientSession::ComPort::Asked) {
        PushOut(port, p);
        PullIn(port, p);
        if (p.session.comPort() != telnet::ClientSession::ComPort::Asked) break;
        if (p.dead) return RS232_ERR_NET_CLOSED;
        const int waitMs = deadline.NextWaitMs();
        if (waitMs == 0) return RS232_ERR_NET_NOT_RFC2217;
        const bool sending = !p.wire.empty();
        pollfd pfd{p.fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        poll(&pfd, 1, rs232::SliceWait(waitMs));
        RS232Idle();
    }
    return p.session.comPort() == telnet::ClientSession::ComPort::Agreed
               ? 0
               : RS232_ERR_NET_NOT_RFC2217;
}

// --- line settings -------------------------------------------------------------------------

uint8_t ParityValue(int parity) {
    switch (parity) {
    case PARITY_ODD:
        return 2;
    case PARITY_EVEN:
        return 3;
    case PARITY_MARK:
        return 4;
    case PARITY_SPACE:
        return 5;
    default:
        return 1;
    }
}

uint8_t FlowValue(const NetPort& p) {
    if (p.ctsFlow) return telnet::CONTROL_FLOW_HARDWARE;
    return p.xonFlow ? telnet::CONTROL_FLOW_XON : telnet::CONTROL_FLOW_NONE;
}

// The commands that set the line as `to` where it differs from `from` (all of them when
// `from` is nullptr).
void AppendSettings(std::vector<uint8_t>* out, const PortSettings& to, const PortSettings* from) {
    if (from == nullptr || from->baudRate != to.baudRate)
        telnet::AppendBaudRate(out, static_cast<uint32_t>(to.baudRate));
    if (from == nullptr || from->dataBits != to.dataBits)
        telnet::AppendComPortByte(out, telnet::CPC_SET_DATASIZE, static_cast<uint8_t>(to.dataBits));
    if (from == nullptr || from->parity != to.parity)
        telnet::AppendComPortByte(out, telnet::CPC_SET_PARITY, ParityValue(to.parity));
    if (from == nullptr || from->stopBits != to.stopBits)
        telnet::AppendComPortByte(out, telnet::CPC_SET_STOPSIZE, static_cast<uint8_t>(to.stopBits));
}

bool SameLine(const PortSettings& a, const PortSettings& b) {
    return a.baudRate == b.baudRate && a.parity == b.parity && a.dataBits == b.dataBits &&
           a.stopBits == b.stopBits;
}

void SendCommand(int port, NetPort& p, uint8_t command, uint8_t value) {
    if (p.dead) return;
    std::vector<uint8_t> bytes;
    telnet::AppendComPortByte(&bytes, command, value);
    AppendWire(p, bytes);
    PushOut(port, p);
}

// --- the backend's operations --------------------------------------------------------------

bool Claims(int, const char* path) {
    return RS232IsNetPath(path);
}

int Open(int port, const char* path, const PortSettings& settings) {
    std::string host;
    int portNumber = 0;
    if (!RS232ParseNetPath(path, &host, &portNumber)) return RS232_ERR_NET_BAD_ADDRESS;
    const Deadline deadline(RS232_NET_CONNECT_SECONDS);
    addrinfo* addresses = nullptr;
    if (int r = LookUp(host, portNumber, deadline, &addresses); r != 0) return r;
    int fd = -1;
    const int connected = Connect(addresses, deadline, &fd);
    freeaddrinfo(addresses);
    if (connected != 0) return connected;

    NetPort& p = g_net[port];
    p = NetPort{};
    p.fd = fd;
    p.settings = settings;
    std::vector<uint8_t> bytes;
    p.session.Start(&bytes);
    AppendWire(p, bytes);
    if (int r = Agree(port, p, deadline); r != 0) {
        close(fd);
        p = NetPort{};
        return r;
    }
    // The line as asked, no flow control, and DTR down at once (a device's driver raises it
    // on open; the access server may have done the same).
    bytes.clear();
    AppendSettings(&bytes, settings, nullptr);
    telnet::AppendComPortByte(&bytes, telnet::CPC_SET_CONTROL, telnet::CONTROL_FLOW_NONE);
    telnet::AppendComPortByte(&bytes, telnet::CPC_SET_CONTROL, telnet::CONTROL_DTR_OFF);
    AppendWire(p, bytes);
    PushOut(port, p);
    return 0;
}

// Before the far port changes its rate, what we sent must have left it at the old one: our
// queue is empty (the caller drained it), so wait out the wire time of what was handed on.
void WaitLineFree(NetPort& p) {
    const Deadline deadline(p.timeoutSeconds);
    const int64_t until = p.lineFreeUs + kSettleUs + 2 * ByteTimeUs(p.settings);
    while (!p.dead && p.fd >= 0 && NowUs() < until && !deadline.Passed()) {
        const int64_t leftMs = (until - NowUs() + 999) / 1000;
        poll(nullptr, 0, rs232::SliceWait(static_cast<int>(std::clamp<int64_t>(leftMs, 1, 1000))));
        RS232Idle();
    }
}

bool Reopen(int port, const PortSettings& settings) {
    NetPort& p = g_net[port];
    if (p.dead || p.fd < 0) return false;
    PushOut(port, p);
    if (!SameLine(p.settings, settings)) {
        // Bytes still queued here are not waited for: as on a device, the new line applies
        // to them.
        if (p.wireData == 0 && p.queue.empty()) WaitLineFree(p);
        std::vector<uint8_t> bytes;
        AppendSettings(&bytes, settings, &p.settings);
        AppendWire(p, bytes);
    }
    p.settings = settings;
    PushOut(port, p);
    return !p.dead;
}

void Close(int port) {
    NetPort& p = g_net[port];
    if (p.fd >= 0) {
        // What the socket takes now still leaves; unread input would make the close a reset
        // that could drop it.
        PushOut(port, p);
        uint8_t chunk[kReadChunk];
        while (recv(p.fd, chunk, sizeof chunk, MSG_DONTWAIT) > 0) {
        }
        shutdown(p.fd, SHUT_WR);
        close(p.fd);
    }
    p = NetPort{};
}

int Read(int port, uint8_t* buffer, size_t count) {
    NetPort& p = g_net[port];
    size_t got = 0;
    Deadline deadline(p.timeoutSeconds);
    while (got < count) {
        if (!p.dead) WaitForInput(port, p, deadline);
        if (p.in.empty()) {
            rs232::SleepOut(deadline); // a dead line answers like a silent one
            break;
        }
        const size_t n = std::min(count - got, p.in.size());
        std::memcpy(buffer + got, p.in.data(), n);
        p.in.consume(n);
        got += n;
    }
    return static_cast<int>(got);
}

int Write(int port, const uint8_t* bytes, size_t count) {
    NetPort& p = g_net[port];
    if (p.dead) return rs232::PORT_LINE_DEAD;
    PushOut(port, p);
    size_t done = 0;
    Deadline deadline(p.timeoutSeconds);
    const size_t capacity = p.settings.outputQueueSize;
    while (done < count) {
        const size_t room = capacity - std::min(capacity, p.queue.size());
        const size_t take = std::min(count - done, room);
        p.queue.append(bytes + done, take);
        done += take;
        if (PushOut(port, p)) deadline.Restart();
        if (p.dead) return static_cast<int>(count);
        if (done == count) break;
        const int waitMs = deadline.NextWaitMs();
        if (waitMs == 0) break;
        // Keep reading meanwhile, as on a device: the far end may be answering already.
        const bool roomIn = p.in.size() < p.settings.inputQueueSize;
        pollfd pfd{p.fd, static_cast<short>(POLLOUT | (roomIn ? POLLIN : 0)), 0};
        poll(&pfd, 1, rs232::SliceWait(waitMs));
        RS232Idle();
        if (p.fd < 0) return static_cast<int>(done); // the handler closed the port
        PullIn(port, p);
    }
    return static_cast<int>(done);
}

int QueueLength(int port, PortQueue queue) {
    NetPort& p = g_net[port];
    if (p.dead) return 0;
    PushOut(port, p);
    if (queue == PortQueue::Out) return static_cast<int>(p.queue.size() + p.wireData);
    PullIn(port, p);
    return p.dead ? 0 : static_cast<int>(p.in.size());
}

int Flush(int port, PortQueue queue) {
    NetPort& p = g_net[port];
    if (p.dead) return 0;
    std::vector<uint8_t> bytes;
    if (queue == PortQueue::In) {
        p.in.clear();
        p.session.PurgeInput(&bytes);
        p.purgeAskedUs = NowUs();
    } else {
        p.queue.clear(); // a batch already framed still leaves: the stream must stay whole
        telnet::AppendComPortByte(&bytes, telnet::CPC_PURGE_DATA, telnet::PURGE_TRANSMIT);
    }
    AppendWire(p, bytes);
    PushOut(port, p);
    return 0;
}

int SetDtr(int port, bool on) {
    SendCommand(port, g_net[port], telnet::CPC_SET_CONTROL,
                on ? telnet::CONTROL_DTR_ON : telnet::CONTROL_DTR_OFF);
    return 0;
}

int SetFlowControl(int port, PortFlow flow, bool on) {
    NetPort& p = g_net[port];
    (flow == PortFlow::Cts ? p.ctsFlow : p.xonFlow) = on;
    SendCommand(port, p, telnet::CPC_SET_CONTROL, FlowValue(p));
    return 0;
}

void SetTimeout(int port, double seconds) {
    g_net[port].timeoutSeconds = seconds;
}

int Descriptor(int port, bool* outputPending) {
    NetPort& p = g_net[port];
    if (p.dead) return -1;
    // Catch the server's close here too, or the event wait would wake on it forever.
    pollfd pfd{p.fd, POLLRDHUP, 0};
    if (poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        PullIn(port, p);
        if (p.dead) return -1;
    }
    *outputPending = !p.wire.empty() || !p.queue.empty();
    return p.fd;
}

void PushOutput(int port) {
    NetPort& p = g_net[port];
    if (!p.wire.empty() || !p.queue.empty()) PushOut(port, p);
}

} // namespace

namespace rs232 {

const PortBackend kRfc2217PortBackend = {
    .claims = Claims,
    .open = Open,
    .reopen = Reopen,
    .close = Close,
    .read = Read,
    .write = Write,
    .queueLength = QueueLength,
    .flush = Flush,
    .setDtr = SetDtr,
    .setFlowControl = SetFlowControl,
    .setTimeout = SetTimeout,
    .descriptor = Descriptor,
    .pushOutput = PushOutput,
    .probeRate = nullptr, // the far port's driver cannot be asked: every rate as asked
};

} // namespace rs232
