// The telnet client of network ports without a network: framing both ways, the option
// negotiation, COM port subnegotiations, and the same results whatever pieces the server's
// bytes come in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rs232/rfc2217_port.h"
#include "platform/rs232/telnet_codec.h"

namespace {

using namespace rs232::telnet;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t NOP = 241; // a telnet command that carries nothing
constexpr uint8_t OPT_TERMINAL_TYPE = 24;

struct Decoded {
    Bytes data;
    Bytes answers;
};

// Feeds `stream` in pieces of `piece` bytes (0: at once).
Decoded Feed(ClientSession& session, const Bytes& stream, size_t piece = 0) {
    Decoded d;
    if (piece == 0) piece = stream.size();
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = std::min(piece, stream.size() - at);
        session.Receive(stream.data() + at, n, &d.data, &d.answers);
    }
    return d;
}

ClientSession Started() {
    ClientSession session;
    Bytes opening;
    session.Start(&opening);
    return session;
}

TEST(TelnetFraming, DataAndCommandValuesDoubleEvery0xFF) {
    Bytes out;
    const Bytes data = {0x00, 0xFF, 0x41, 0xFF, 0xFF};
    AppendData(&out, data.data(), data.size());
    EXPECT_EQ(out, (Bytes{0x00, 0xFF, 0xFF, 0x41, 0xFF, 0xFF, 0xFF, 0xFF}));

    out.clear();
    AppendBaudRate(&out, 302325); // 0x00049CF5
    EXPECT_EQ(out, (Bytes{IAC, SB, 44, 1, 0x00, 0x04, 0x9C, 0xF5, IAC, SE}));
    out.clear();
    AppendBaudRate(&out, 0x0001FFFF);
    EXPECT_EQ(out, (Bytes{IAC, SB, 44, 1, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, IAC, SE}));
}

TEST(TelnetSession, OpensWithBinaryBothWaysAndComPortControl) {
    ClientSession session;
    Bytes opening;
    session.Start(&opening);
    EXPECT_EQ(opening, (Bytes{IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 44}));
    EXPECT_EQ(session.comPort(), ClientSession::ComPort::Asked);
}

// An access server's usual opening (this is ser2net's): its own offers and requests are
// answered once, the answers to ours are taken without a reply, so nobody loops.
TEST(TelnetSession, AnswersEachRequestOnceAndTakesTheAnswersToOurs) {
    ClientSession session = Started();
    const Bytes opening = {IAC, WILL, OPT_SGA,  IAC, DO, OPT_SGA,          IAC, WILL, OPT_ECHO,
                           IAC, DONT, OPT_ECHO, IAC, DO, OPT_BINARY,       IAC, WILL, OPT_BINARY,
                           IAC, DO,   44,       IAC, DO, OPT_TERMINAL_TYPE};
    Decoded d = Feed(session, opening);
    EXPECT_TRUE(d.data.empty());
    EXPECT_EQ(d.answers, (Bytes{IAC, DO, OPT_SGA, IAC, WILL, OPT_SGA, IAC, DONT, OPT_ECHO, IAC,
                                WONT, OPT_TERMINAL_TYPE}));
    EXPECT_EQ(session.comPort(), ClientSession::ComPort::Agreed);
    EXPECT_TRUE(session.binaryIn());
    EXPECT_TRUE(session.binaryOut());

    // The same requests again change nothing and get no answer; a refusal of an agreed
    // option is acknowledged once.
    d = Feed(session, {IAC, DO, OPT_BINARY, IAC, WILL, OPT_SGA, IAC, DONT, OPT_ECHO});
    EXPECT_TRUE(d.answers.empty());
    d = Feed(session, {IAC, WONT, OPT_BINARY, IAC, WONT, OPT_BINARY});
    EXPECT_EQ(d.answers, (Bytes{IAC, DONT, OPT_BINARY}));
    EXPECT_FALSE(session.binaryIn());
}

TEST(TelnetSession, AServerThatRefusesComPortControlIsSeenAtOnce) {
    ClientSession session = Started();
    const Decoded d = Feed(session, {IAC, DO, OPT_BINARY, IAC, DONT, 44});
    EXPECT_EQ(session.comPort(), ClientSession::ComPort::Refused);
    EXPECT_TRUE(d.answers.empty()) << "a refusal of what we asked needs no answer";
}

// Data mixed with everything a server may send between its bytes: doubled 0xFF, NOP, option
// requests, line and modem state notifications, answers to our commands, a subnegotiation of
// another option, a doubled 0xFF inside a subnegotiation. Fed whole and in every piece size,
// the data and the answers come out the same.
TEST(TelnetSession, DataComesOutWholeWhateverThePiecesAndCommandsBetween) {
    const Bytes stream = {
        0x01, 0xFF, 0xFF,
        0x02,             // data with an escaped 0xFF
        IAC,  NOP,  0x03, // a command that carries nothing
        IAC,  SB,   44,
        106,  0x60, IAC,
        SE,         // NOTIFY-LINESTATE
        0xFF, 0xFF, // data 0xFF
        IAC,  SB,   44,
        107,  0x30, IAC,
        SE, // NOTIFY-MODEMSTATE
        IAC,  SB,   44,
        101,  0x00, 0x01,
        0xFF, 0xFF, 0xFF,
        0xFF, IAC,  SE, // rate answered
        IAC,  SB,   OPT_TERMINAL_TYPE,
        1,    IAC,  SE,       // another option's subnegotiation
        IAC,  DO,   OPT_ECHO, // a request we refuse
        0x0D, 0x00, 0x0A,
        0xF0, // binary: CR NUL stays, SE as data
    };
    const Bytes wantData = {0x01, 0xFF, 0x02, 0x03, 0xFF, 0x0D, 0x00, 0x0A, 0xF0};
    const Bytes wantAnswers = {IAC, WONT, OPT_ECHO};
    for (size_t piece : {0, 1, 2, 3, 5, 7}) {
        ClientSession session = Started();
        const Decoded d = Feed(session, stream, piece);
        EXPECT_EQ(d.data, wantData) << "pieces of " << piece;
        EXPECT_EQ(d.answers, wantAnswers) << "pieces of " << piece;
        EXPECT_EQ(session.lineState(), 0x60);
        EXPECT_EQ(session.modemState(), 0x30);
        EXPECT_EQ(session.serverBaudRate(), 0x0001FFFFu);
        EXPECT_EQ(session.skipped(), 1) << "the terminal-type subnegotiation";
    }
}

TEST(TelnetSession, BrokenOrOverlongSubnegotiationsDoNotSwallowData) {
    ClientSession session = Started();
    // A subnegotiation broken off by a command: the command counts, data follows.
    Decoded d = Feed(session, {IAC, SB, 44, 101, 0x00, IAC, DO, OPT_ECHO, 0x41});
    EXPECT_EQ(d.data, Bytes{0x41});
    EXPECT_EQ(d.answers, (Bytes{IAC, WONT, OPT_ECHO}));
    EXPECT_EQ(session.serverBaudRate(), 0u);

    Bytes overlong = {IAC, SB, 44, 100};
    overlong.insert(overlong.end(), 1000, 'x');
    overlong.insert(overlong.end(), {IAC, SE, 0x42});
    d = Feed(session, overlong, 100);
    EXPECT_EQ(d.data, Bytes{0x42});
    EXPECT_TRUE(d.answers.empty());
}

TEST(TelnetSession, ASignatureRequestIsAnswered) {
    ClientSession session = Started();
    const Decoded d = Feed(session, {IAC, SB, 44, 100, IAC, SE});
    EXPECT_EQ(d.answers, (Bytes{IAC, SB, 44, 0, 'd', 'w', 'l', '8', '7', IAC, SE}));
}

// After a purge of the input, what the server sent before it handled the purge is dropped:
// everything up to its answer.
TEST(TelnetSession, InputBeforeThePurgeAnswerIsDropped) {
    ClientSession session = Started();
    Bytes request;
    session.PurgeInput(&request);
    EXPECT_EQ(request, (Bytes{IAC, SB, 44, 12, 1, IAC, SE}));
    EXPECT_TRUE(session.AwaitingPurge());
    const Decoded d =
        Feed(session, {0xEB, 0xFF, 0xFF, 0xEB, IAC, SB, 44, 112, 1, IAC, SE, 0x44}, 1);
    EXPECT_EQ(d.data, Bytes{0x44});
    EXPECT_FALSE(session.AwaitingPurge());

    // A server that never answers: the port gives up waiting, data flows again.
    session.PurgeInput(&request);
    session.StopAwaitingPurge();
    EXPECT_EQ(Feed(session, {0x55}).data, Bytes{0x55});
}

TEST(NetPath, HostAndPort) {
    struct Case {
        const char* path;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"rfc2217://127.0.0.1:4001", true, "127.0.0.1", 4001},
        {"RFC2217://bench3:4003", true, "bench3", 4003},
        {"rfc2217://[::1]:65535", true, "::1", 65535},
        {"rfc2217://host:1", true, "host", 1},
        {"rfc2217://host", false, "", 0},
        {"rfc2217://host:", false, "", 0},
        {"rfc2217://:4001", false, "", 0},
        {"rfc2217://host:0", false, "", 0},
        {"rfc2217://host:65536", false, "", 0},
        {"rfc2217://host:04001", false, "", 0},
        {"rfc2217://host:4001/", false, "", 0},
        {"rfc2217://host:40x1", false, "", 0},
        {"rfc2217://::1:4001", false, "", 0},
        {"rfc2217://[::1]", false, "", 0},
        {"rfc2217://a/b:4001", false, "", 0},
        {"telnet://host:4001", false, "", 0},
        {"/dev/ttyUSB0", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        ASSERT_EQ(RS232ParseNetPath(c.path, &host, &port), c.ok) << c.path;
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host) << c.path;
        EXPECT_EQ(port, c.port) << c.path;
    }
}

} // namespace
