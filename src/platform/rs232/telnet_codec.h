// The client side of a telnet connection that carries a serial line (RFC 854 framing, RFC 856
// binary transmission, RFC 2217 COM port control), kept free of sockets so that every byte
// of it can be checked without a network: what to send to open the session, how data and
// commands are framed, and what the server's bytes mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rs232::telnet {

// Telnet commands (RFC 854).
constexpr uint8_t IAC = 255;  // "interpret as command": starts every command; doubled in data
constexpr uint8_t DONT = 254; // asks the other side to stop an option
constexpr uint8_t DO = 253;   // asks the other side to use an option
constexpr uint8_t WONT = 252; // refuses or stops an option of ours
constexpr uint8_t WILL = 251; // offers an option of ours
constexpr uint8_t SB = 250;   // subnegotiation begins
constexpr uint8_t SE = 240;   // subnegotiation ends

// Options.
constexpr uint8_t OPT_BINARY = 0;    // 8-bit data, no CR/NUL rules (RFC 856)
constexpr uint8_t OPT_ECHO = 1;      // refused: an echo would come back as received data
constexpr uint8_t OPT_SGA = 3;       // suppress go-ahead; harmless, taken both ways
constexpr uint8_t OPT_COM_PORT = 44; // COM-PORT-OPTION (RFC 2217)

// COM-PORT-OPTION commands, client to server; the server answers each with its code + 100.
enum ComPortCommand : uint8_t {
    CPC_SIGNATURE = 0,
    CPC_SET_BAUDRATE = 1, // 4 bytes, network order
    CPC_SET_DATASIZE = 2, // 5..8
    CPC_SET_PARITY = 3,   // 1 none, 2 odd, 3 even, 4 mark, 5 space
    CPC_SET_STOPSIZE = 4, // 1 one, 2 two, 3 one and a half
    CPC_SET_CONTROL = 5,  // see CONTROL_*
    CPC_NOTIFY_LINESTATE = 6,
    CPC_NOTIFY_MODEMSTATE = 7,
    CPC_FLOWCONTROL_SUSPEND = 8,
    CPC_FLOWCONTROL_RESUME = 9,
    CPC_SET_LINESTATE_MASK = 10,
    CPC_SET_MODEMSTATE_MASK = 11,
    CPC_PURGE_DATA = 12, // see PURGE_*
};
constexpr uint8_t CPC_SERVER_OFFSET = 100; // server to client: the command's code + 100

// SET-CONTROL values.
constexpr uint8_t CONTROL_FLOW_NONE = 1;
constexpr uint8_t CONTROL_FLOW_XON = 2;
constexpr uint8_t CONTROL_FLOW_HARDWARE = 3;
constexpr uint8_t CONTROL_DTR_ON = 8;
constexpr uint8_t CONTROL_DTR_OFF = 9;

// PURGE-DATA values: the access server's buffers.
constexpr uint8_t PURGE_RECEIVE = 1;  // what its port received and has not sent us yet
constexpr uint8_t PURGE_TRANSMIT = 2; // what we sent that its port has not sent yet

// Appends `count` data bytes with every 0xFF doubled.
void AppendData(std::vector<uint8_t>* out, const uint8_t* bytes, size_t count);
// Appends IAC verb option.
void AppendNegotiation(std::vector<uint8_t>* out, uint8_t verb, uint8_t option);
// Appends IAC SB COM-PORT-OPTION command value IAC SE, with 0xFF doubled in the value.
void AppendComPort(std::vector<uint8_t>* out, uint8_t command, const uint8_t* value, size_t count);
void AppendComPortByte(std::vector<uint8_t>* out, uint8_t command, uint8_t value);
void AppendBaudRate(std::vector<uint8_t>* out, uint32_t rate);

// The client's session: negotiates binary transmission both ways and COM-PORT-OPTION for our
// side, refuses every other option but suppress-go-ahead, decodes the server's stream into
// data bytes, and keeps what the server reported.
class ClientSession {
  public:
    enum class ComPort { Asked, Agreed, Refused };

    // What opens the session: WILL BINARY, DO BINARY, WILL COM-PORT-OPTION.
    void Start(std::vector<uint8_t>* out);

    // Decodes bytes from the server, in any pieces: data bytes are appended to *data (except
    // those discarded by a purge, see PurgeInput), the answers the negotiation needs to *out.
    void Receive(const uint8_t* bytes, size_t count, std::vector<uint8_t>* data,
                 std::vector<uint8_t>* out);

    // Asks the server to purge its receive buffer; data still on its way from before the
    // purge is discarded as it arrives, up to the server's answer.
    void PurgeInput(std::vector<uint8_t>* out);
    // The server never answered a purge: stop discarding.
    void StopAwaitingPurge() { purgesAwaited_ = 0; }
    bool AwaitingPurge() const { return purgesAwaited_ > 0; }

    ComPort comPort() const { return comPort_; }
    bool binaryIn() const { return theirs_[OPT_BINARY] == State::Yes; }
    bool binaryOut() const { return ours_[OPT_BINARY] == State::Yes; }
    // The rate the server last said it set (0: none yet).
    uint32_t serverBaudRate() const { return serverBaudRate_; }
    // The last line and modem states the server notified (NOTIFY-LINESTATE/MODEMSTATE).
    uint8_t lineState() const { return lineState_; }
    uint8_t modemState() const { return modemState_; }
    // Commands and subnegotiations received that were not understood, skipped.
    int skipped() const { return skipped_; }

  private:
    enum class State : uint8_t { No, Asked, Yes };
    enum class Parse : uint8_t { Data, Command, Option, SubOption, SubData, SubCommand };

    void Step(uint8_t b, std::vector<uint8_t>* data, std::vector<uint8_t>* out);
    void Negotiate(uint8_t verb, uint8_t option, std::vector<uint8_t>* out);
    void Subnegotiation(std::vector<uint8_t>* out);

    State ours_[256] = {};   // options on our side (WILL/WONT from us, DO/DONT from them)
    State theirs_[256] = {}; // options on the server's side
    ComPort comPort_ = ComPort::Asked;
    Parse parse_ = Parse::Data;
    uint8_t verb_ = 0;
    uint8_t subOption_ = 0;
    std::vector<uint8_t> sub_; // payload of the subnegotiation being read
    bool subOverflow_ = false;
    int purgesAwaited_ = 0;
    uint32_t serverBaudRate_ = 0;
    uint8_t lineState_ = 0;
    uint8_t modemState_ = 0;
    int skipped_ = 0;
};

} // namespace rs232::telnet
