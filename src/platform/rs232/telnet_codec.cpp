// Telnet framing and the client's option negotiation (see telnet_codec.h).
#include "platform/rs232/telnet_codec.h"

#include <cstring>

namespace rs232::telnet {

namespace {

constexpr size_t kSubnegotiationMax = 256; // longer payloads are skipped, not kept
constexpr char kSignature[] = "dwl87";     // what we tell a server that asks who we are

// Options we accept on our side when the server sends DO. An unwanted option in state No is
// refused with WONT by Negotiate.
bool WantOurs(uint8_t option) {
    return option == OPT_BINARY || option == OPT_COM_PORT || option == OPT_SGA;
}

// Options we accept the server enabling. COM port control is not among them, so a WILL COM-PORT
// from the server in state No gets DONT.
bool WantTheirs(uint8_t option) {
    return option == OPT_BINARY || option == OPT_SGA;
}

// Network byte order. The caller must have four bytes at p; for example 00 00 25 80 gives 9600.
uint32_t BigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

} // namespace

// Doubles every IAC so a data byte 255 is not read as a command. For example, 41 FF goes out as 41
// FF FF.
void AppendData(std::vector<uint8_t>* out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out->push_back(bytes[i]);
        if (bytes[i] == IAC) out->push_back(IAC);
    }
}

void AppendNegotiation(std::vector<uint8_t>* out, uint8_t verb, uint8_t option) {
    out->insert(out->end(), {IAC, verb, option});
}

// The command and value go through AppendData, so an IAC inside them (say a rate byte 0xFF) is
// doubled. The framing IAC SB and IAC SE stay single.
void AppendComPort(std::vector<uint8_t>* out, uint8_t command, const uint8_t* value, size_t count) {
    out->insert(out->end(), {IAC, SB, OPT_COM_PORT});
    AppendData(out, &command, 1);
    AppendData(out, value, count);
    out->insert(out->end(), {IAC, SE});
}

void AppendComPortByte(std::vector<uint8_t>* out, uint8_t command, uint8_t value) {
    AppendComPort(out, command, &value, 1);
}

// Four bytes, most significant first; 115200 goes out as 00 01 C2 00.
void AppendBaudRate(std::vector<uint8_t>* out, uint32_t rate) {
    const uint8_t value[4] = {static_cast<uint8_t>(rate >> 24), static_cast<uint8_t>(rate >> 16),
                              static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate)};
    AppendComPort(out, CPC_SET_BAUDRATE, value, sizeof value);
}

// States are marked Asked before the requests go out. The server's agreeing WILL or DO then turns
// them to Yes without a reply, and comPort_ follows the answer to WILL COM-PORT.
void ClientSession::Start(std::vector<uint8_t>* out) {
    ours_[OPT_BINARY] = State::Asked;
    theirs_[OPT_BINARY] = State::Asked;
    ours_[OPT_COM_PORT] = State::Asked;
    comPort_ = ComPort::Asked;
    AppendNegotiation(out, WILL, OPT_BINARY);
    AppendNegotiation(out, DO, OPT_BINARY);
    AppendNegotiation(out, WILL, OPT_COM_PORT);
}

// Data received after this is dropped until the server acknowledges the receive purge, since it
// may predate the purge. The counter lets several purges be in flight; data flows again only when
// every one is acknowledged.
void ClientSession::PurgeInput(std::vector<uint8_t>* out) {
    AppendComPortByte(out, CPC_PURGE_DATA, PURGE_RECEIVE);
    ++purgesAwaited_;
}

void ClientSession::Receive(const uint8_t* bytes, size_t count, std::vector<uint8_t>* data,
                            std::vector<uint8_t>* out) {
    for (size_t i = 0; i < count; ++i)
        Step(bytes[i], data, out);
}

// Byte-at-a-time state machine kept in parse_, so a sequence split across Receive calls resumes
// where the last call stopped.
void ClientSession::Step(uint8_t b, std::vector<uint8_t>* data, std::vector<uint8_t>* out) {
    switch (parse_) {
    case Parse::Data:
        if (b == IAC) {
            parse_ = Parse::Command;
        } else if (purgesAwaited_ == 0) {
            data->push_back(b);
        }
        break;
    case Parse::Command:
        parse_ = Parse::Data;
        // IAC IAC is one data byte 255, held back like other data while a purge is awaited.
        if (b == IAC) {
            if (purgesAwaited_ == 0) data->push_back(IAC);
        } else if (b >= WILL && b <= DONT) {
            verb_ = b;
            parse_ = Parse::Option;
        } else if (b == SB) {
            parse_ = Parse::SubOption;
        }
        // Any other command (NOP, data mark, go-ahead, a stray SE, ...) carries nothing.
        break;
    // The byte after a verb is its option; the exchange is complete here.
    case Parse::Option:
        Negotiate(verb_, b, out);
        parse_ = Parse::Data;
        break;
    case Parse::SubOption:
        subOption_ = b;
        sub_.clear();
        subOverflow_ = false;
        parse_ = Parse::SubData;
        break;
    case Parse::SubData:
        if (b == IAC) {
            parse_ = Parse::SubCommand;
        } else if (sub_.size() < kSubnegotiationMax) {
            sub_.push_back(b);
        } else {
            subOverflow_ = true;
        }
        break;
    case Parse::SubCommand:
        if (b == IAC) {
            if (sub_.size() < kSubnegotiationMax) sub_.push_back(IAC);
            parse_ = Parse::SubData;
        } else if (b == SE) {
            Subnegotiation(out);
            parse_ = Parse::Data;
        } else {
            // A command inside a subnegotiation: the server broke it off. Drop what was read
            // and take the byte as the command it is.
            ++skipped_;
            // Re-dispatched as a command: for IAC SB ... IAC WILL x, the WILL x is negotiated
            // normally.
            parse_ = Parse::Command;
            Step(b, data, out);
        }
        break;
    }
}

// RFC 1143's rules, for the options we use: answer a request only when it changes the
// option's state, so that two sides can never loop on each other's answers.
void ClientSession::Negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t>* out) {
    // WILL and WONT speak of the server's side (theirs_), DO and DONT of ours (ours_).
    const bool theirSide = verb == WILL || verb == WONT;
    const bool enable = verb == WILL || verb == DO;
    State& state = theirSide ? theirs_[option] : ours_[option];
    const bool wanted = theirSide ? WantTheirs(option) : WantOurs(option);
    const uint8_t yes = theirSide ? DO : WILL;
    const uint8_t no = theirSide ? DONT : WONT;

    if (enable) {
        // An enable that answers our own request needs no reply. An enable on an option already
        // Yes also gets none, which stops loops.
        if (state == State::Asked) {
            state = State::Yes;
        } else if (state == State::No) {
            if (wanted) {
                state = State::Yes;
                AppendNegotiation(out, yes, option);
            } else {
                AppendNegotiation(out, no, option);
            }
        }
    } else {
        // A disable is acknowledged only when the option was on. From Asked it just becomes No, so
        // a DONT COM-PORT answering our WILL ends with comPort_ Refused and nothing sent.
        if (state == State::Yes) AppendNegotiation(out, no, option);
        state = State::No;
    }
    // Any verb about our side of COM port control updates comPort_, so a DONT after agreement
    // turns it Refused.
    if (!theirSide && option == OPT_COM_PORT)
        comPort_ = state == State::Yes ? ComPort::Agreed : ComPort::Refused;
}

// sub_[0] is the command; server replies carry it plus CPC_SERVER_OFFSET. Other options, empty or
// overflowed payloads are counted in skipped_.
void ClientSession::Subnegotiation(std::vector<uint8_t>* out) {
    if (subOption_ != OPT_COM_PORT || sub_.empty() || subOverflow_) {
        ++skipped_;
        return;
    }
    const uint8_t* value = sub_.data() + 1;
    const size_t size = sub_.size() - 1;
    switch (sub_[0]) {
    case CPC_SERVER_OFFSET + CPC_SIGNATURE:
        // An empty signature asks for ours.
        if (size == 0) {
            AppendComPort(out, CPC_SIGNATURE, reinterpret_cast<const uint8_t*>(kSignature),
                          std::strlen(kSignature));
        }
        break;
    case CPC_SERVER_OFFSET + CPC_SET_BAUDRATE:
        // A reply of any other length is ignored without counting it as skipped.
        if (size == 4) serverBaudRate_ = BigEndian32(value);
        break;
    case CPC_SERVER_OFFSET + CPC_NOTIFY_LINESTATE:
        if (size == 1) lineState_ = value[0];
        break;
    case CPC_SERVER_OFFSET + CPC_NOTIFY_MODEMSTATE:
        if (size == 1) modemState_ = value[0];
        break;
    case CPC_SERVER_OFFSET + CPC_PURGE_DATA:
        // Only an acknowledgement with the receive bit lowers the count, and never below zero.
        if (size == 1 && (value[0] & PURGE_RECEIVE) != 0 && purgesAwaited_ > 0) --purgesAwaited_;
        break;
    case CPC_SERVER_OFFSET + CPC_SET_DATASIZE:
    case CPC_SERVER_OFFSET + CPC_SET_PARITY:
    case CPC_SERVER_OFFSET + CPC_SET_STOPSIZE:
    case CPC_SERVER_OFFSET + CPC_SET_CONTROL:
    case CPC_SERVER_OFFSET + CPC_FLOWCONTROL_SUSPEND:
    case CPC_SERVER_OFFSET + CPC_FLOWCONTROL_RESUME:
    case CPC_SERVER_OFFSET + CPC_SET_LINESTATE_MASK:
    case CPC_SERVER_OFFSET + CPC_SET_MODEMSTATE_MASK:
        break; // acknowledgements; TCP carries the flow control
    default:
        ++skipped_;
        break;
    }
}

} // namespace rs232::telnet
