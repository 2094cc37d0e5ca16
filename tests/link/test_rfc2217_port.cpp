// Network ports (rfc2217://HOST:PORT) through the serial operations, against a scripted
// access server on 127.0.0.1 that records every byte it gets: the commands each operation
// sends, data both ways, the purge, the wait before a change of rate, a server that goes
// away, and the open failures a server or the network can cause.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rs232/rfc2217_port.h"
#include "platform/rs232/rs232.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPort = 9;
constexpr uint8_t IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;
constexpr uint8_t ECHO = 1, COM_PORT = 44;

Bytes ComPort(std::initializer_list<uint8_t> payload) {
    Bytes b = {IAC, SB, COM_PORT};
    b.insert(b.end(), payload);
    b.insert(b.end(), {IAC, SE});
    return b;
}

size_t Find(const Bytes& haystack, const Bytes& needle, size_t from = 0) {
    if (from > haystack.size()) return std::string::npos;
    auto it = std::search(haystack.begin() + static_cast<ptrdiff_t>(from), haystack.end(),
                          needle.begin(), needle.end());
    return it == haystack.end() ? std::string::npos : static_cast<size_t>(it - haystack.begin());
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A listening socket on 127.0.0.1 with a free port; with listen = false the port is only
// reserved, so that a connection to it is refused.
int BindLoopback(bool listen, int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (listen && ::listen(fd, 4) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// The access server: takes one connection at a time (a new one replaces the old), opens it
// as told, keeps what it receives and sends what the test gives it.
class FakeServer {
  public:
    enum class Opening {
        Agree,  // offers binary both ways and asks for COM port control, as ser2net does
        Refuse, // refuses COM port control
        Close,  // closes every connection at once
    };

    explicit FakeServer(Opening opening = Opening::Agree) : opening_(opening) {
        listener_ = BindLoopback(true, &port_);
        if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeServer() {
        stop_ = true;
        (void)!write(wake_[1], "x", 1);
        thread_.join();
        CloseConnection();
        close(listener_);
        close(wake_[0]);
        close(wake_[1]);
    }

    std::string url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }

    Bytes Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    // Waits until the bytes received from `from` on hold `needle`: its offset, or npos.
    size_t WaitFor(const Bytes& needle, size_t from = 0, int timeoutMs = 5000) {
        for (const int64_t end = NowMs() + timeoutMs;;) {
            const size_t at = Find(Received(), needle, from);
            if (at != std::string::npos || NowMs() > end) return at;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void Send(const Bytes& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connection_ >= 0) (void)!send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void CloseConnection() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (connection_ >= 0) close(connection_);
        connection_ = -1;
    }

  private:
    void Run() {
        while (!stop_) {
            int connection;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                connection = connection_;
            }
            pollfd fds[3] = {
                {wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {connection, POLLIN, 0}};
            if (poll(fds, connection >= 0 ? 3 : 2, 100) <= 0) continue;
            if (fds[1].revents & POLLIN) Accept();
            if (connection >= 0 && (fds[2].revents & (POLLIN | POLLHUP))) {
                uint8_t chunk[4096];
                std::lock_guard<std::mutex> lock(mutex_);
                if (connection_ != connection) continue;
                ssize_t n = recv(connection_, chunk, sizeof chunk, MSG_DONTWAIT);
                if (n > 0) {
                    received_.insert(received_.end(), chunk, chunk + n);
                } else if (n == 0) {
                    close(connection_);
                    connection_ = -1;
                }
            }
        }
    }

    void Accept() {
        int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        if (connection_ >= 0) close(connection_);
        connection_ = fd;
        Bytes opening;
        if (opening_ == Opening::Agree)
            opening = {IAC, DO, 0, IAC, WILL, 0, IAC, DO, COM_PORT};
        else if (opening_ == Opening::Refuse)
            opening = {IAC, DO, 0, IAC, WILL, 0, IAC, DONT, COM_PORT};
        if (!opening.empty()) (void)!send(fd, opening.data(), opening.size(), MSG_NOSIGNAL);
        if (opening_ == Opening::Close) {
            close(fd);
            connection_ = -1;
        }
    }

    Opening opening_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    int connection_ = -1;
    Bytes received_;
    std::thread thread_;
};

class NetPortTest : public ::testing::Test {
  protected:
    void TearDown() override { CloseCom(kPort); }
    int Open(const std::string& url, long rate = 38400, int parity = PARITY_EVEN) {
        return OpenComConfig(kPort, url.c_str(), rate, parity, 8, 1, 512, 512);
    }
};

TEST_F(NetPortTest, EachOperationSendsItsComPortCommand) {
    FakeServer server;
    ASSERT_EQ(Open(server.url()), 0);
    // The opening, then the line as asked (38400, 8 bits, even parity, 1 stop bit), no flow
    // control and DTR down, in that order.
    EXPECT_EQ(server.WaitFor({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, COM_PORT}), 0u);
    Bytes settings;
    for (const Bytes& c : {ComPort({1, 0x00, 0x00, 0x96, 0x00}), ComPort({2, 8}), ComPort({3, 3}),
                           ComPort({4, 1}), ComPort({5, 1}), ComPort({5, 9})})
        settings.insert(settings.end(), c.begin(), c.end());
    ASSERT_NE(server.WaitFor(settings), std::string::npos);

    struct Step {
        const char* what;
        int (*operation)();
        Bytes command;
    } steps[] = {
        {"DTR on", [] { return ComSetEscape(kPort, ESCAPE_SETDTR); }, ComPort({5, 8})},
        {"DTR off", [] { return ComSetEscape(kPort, ESCAPE_CLRDTR); }, ComPort({5, 9})},
        {"hardware flow", [] { return SetCTSMode(kPort, 1); }, ComPort({5, 3})},
        {"no flow", [] { return SetCTSMode(kPort, 0); }, ComPort({5, 1})},
        {"flush in", [] { return FlushInQ(kPort); }, ComPort({12, 1})},
        {"flush out", [] { return FlushOutQ(kPort); }, ComPort({12, 2})},
    };
    for (const Step& step : steps) {
        const size_t mark = server.Received().size();
        EXPECT_EQ(step.operation(), 0) << step.what;
        EXPECT_NE(server.WaitFor(step.command, mark), std::string::npos) << step.what;
    }

    // A re-open changes what differs on the same connection: rate and parity, not the rest.
    const size_t mark = server.Received().size();
    ASSERT_EQ(Open(server.url(), 302325, PARITY_NONE), 0);
    EXPECT_NE(server.WaitFor(ComPort({1, 0x00, 0x04, 0x9C, 0xF5}), mark), std::string::npos);
    EXPECT_NE(server.WaitFor(ComPort({3, 1}), mark), std::string::npos);
    const Bytes received = server.Received();
    const Bytes after(received.begin() + static_cast<ptrdiff_t>(mark), received.end());
    EXPECT_EQ(Find(after, {IAC, SB, COM_PORT, 2}), std::string::npos);
    EXPECT_EQ(Find(after, {IAC, SB, COM_PORT, 4}), std::string::npos);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(GetOutQLen(kPort), 0);
}

// Every byte value both ways, 0xFF doubled on the wire only; the server's notifications, a
// request and a split escape between the bytes it sends do not show in the data.
TEST_F(NetPortTest, EveryByteValueCrossesBothWays) {
    FakeServer server;
    ASSERT_EQ(Open(server.url()), 0);
    SetComTime(kPort, 5);
    Bytes all(256), framed;
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<uint8_t>(i);
        framed.push_back(all[i]);
        if (i == 255) framed.push_back(IAC);
    }
    ASSERT_EQ(ComWrt(kPort, all.data(), 256), 256);
    EXPECT_NE(server.WaitFor(framed), std::string::npos);

    Bytes first(framed.begin(), framed.begin() + 128);
    server.Send(first);
    server.Send(ComPort({107, 0x30}));
    server.Send({IAC, DO, ECHO});
    server.Send(Bytes(framed.begin() + 128, framed.end() - 1)); // ... 0xFF, and its double later
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    server.Send({IAC});
    Bytes got(256);
    ASSERT_EQ(ComRd(kPort, got.data(), 256), 256);
    EXPECT_EQ(got, all);
    EXPECT_NE(server.WaitFor({IAC, WONT, ECHO}), std::string::npos) << "echo must be refused";
    EXPECT_EQ(GetInQLen(kPort), 0);
}

// The server's bytes from before it handled a purge are dropped, up to its answer.
TEST_F(NetPortTest, InputPurgeDropsWhatWasOnItsWay) {
    FakeServer server;
    ASSERT_EQ(Open(server.url()), 0);
    SetComTime(kPort, 5);
    const size_t mark = server.Received().size();
    ASSERT_EQ(FlushInQ(kPort), 0);
    ASSERT_NE(server.WaitFor(ComPort({12, 1}), mark), std::string::npos);
    server.Send({0xEB, 0xEB, 0xEB}); // sent before the server purged
    server.Send(ComPort({112, 1}));
    server.Send({0x44});
    EXPECT_EQ(ComRdByte(kPort), 0x44);
    EXPECT_EQ(GetInQLen(kPort), 0);
}

// Before a new rate, the bytes handed on must have left the far port at the old one: after
// the output queue is empty, the re-open waits their wire time (384 bytes of 11 bits at
// 38400 baud: 110 ms) before it asks for the rate.
TEST_F(NetPortTest, ARateChangeWaitsOutTheWireTimeOfWhatWasSent) {
    FakeServer server;
    ASSERT_EQ(Open(server.url()), 0);
    const Bytes block(384, 0x55);
    const int64_t start = NowMs();
    ASSERT_EQ(ComWrt(kPort, block.data(), static_cast<int>(block.size())), 384);
    while (GetOutQLen(kPort) > 0 && NowMs() - start < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Open(server.url(), 115200, PARITY_NONE), 0);
    EXPECT_GE(NowMs() - start, 110);
    const size_t data = server.WaitFor(block);
    const size_t rate = server.WaitFor(ComPort({1, 0x00, 0x01, 0xC2, 0x00}));
    ASSERT_NE(rate, std::string::npos);
    EXPECT_LT(data, rate);
}

// A server that goes away leaves a silent line: reads sleep out their time-out, queues are
// empty, writes vanish, the event loop is given no descriptor. The next open connects afresh.
TEST_F(NetPortTest, AServerThatGoesAwayLeavesASilentLine) {
    FakeServer server;
    ASSERT_EQ(Open(server.url()), 0);
    SetComTime(kPort, 0.3);
    server.CloseConnection();
    const int64_t start = NowMs();
    EXPECT_EQ(ComRdByte(kPort), RS232_TIMEOUT);
    EXPECT_GE(NowMs() - start, 300);
    EXPECT_EQ(ComRdByte(kPort), RS232_TIMEOUT);
    EXPECT_EQ(GetInQLen(kPort), 0);
    EXPECT_EQ(ComWrt(kPort, "abc", 3), 3);
    EXPECT_EQ(GetOutQLen(kPort), 0);
    EXPECT_EQ(RS232ActiveDescriptor(nullptr), -1);

    ASSERT_EQ(Open(server.url()), 0);
    EXPECT_EQ(server.connections(), 2);
    SetComTime(kPort, 5);
    server.Send({0x5A});
    EXPECT_EQ(ComRdByte(kPort), 0x5A);
}

TEST(NetPortOpen, FailuresHaveTheirCodesAndLeaveThePortClosed) {
    FakeServer refusing(FakeServer::Opening::Refuse);
    FakeServer closing(FakeServer::Opening::Close);
    int unused = 0;
    const int reserved = BindLoopback(false, &unused);
    ASSERT_GE(reserved, 0);
    const std::string nobody = "rfc2217://127.0.0.1:" + std::to_string(unused);
    struct Case {
        std::string url;
        int code;
    } cases[] = {
        {refusing.url(), RS232_ERR_NET_NOT_RFC2217},
        {closing.url(), RS232_ERR_NET_CLOSED},
        {nobody, RS232_ERR_NET_REFUSED},
        {"rfc2217://224.0.0.1:4001", RS232_ERR_NET_UNREACHABLE}, // no TCP to a group address
        {"rfc2217://no-such-host.invalid:4001", RS232_ERR_NET_NO_HOST},
        {"rfc2217://127.0.0.1", RS232_ERR_NET_BAD_ADDRESS},
    };
    for (const Case& c : cases) {
        const int64_t start = NowMs();
        EXPECT_EQ(OpenComConfig(kPort, c.url.c_str(), 38400, PARITY_EVEN, 8, 1, 512, 512), c.code)
            << c.url;
        EXPECT_LT(NowMs() - start, 15000) << c.url;
        EXPECT_NE(RS232NetErrorText(c.code), nullptr);
        EXPECT_EQ(GetInQLen(kPort), RS232_ERR_NOT_OPEN) << c.url;
    }
    close(reserved);
}

} // namespace
