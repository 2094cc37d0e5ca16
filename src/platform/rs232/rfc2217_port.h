// Serial ports across the network: a device path rfc2217://HOST:PORT is a TCP connection to
// an access server (ser2net, a terminal server) that runs the port for us, spoken to in
// telnet with COM port control (RFC 2217; framing in telnet_codec.h).
//
// Where the far port cannot give what a local one does:
// - the access server's UART queue is out of sight: the output queue is what this program
//   still holds, and before a change of rate or framing the port waits, after its own queue
//   is empty, for the wire time of the bytes it handed on at the old rate;
// - the driver cannot be asked whether it runs a rate (RS232ProbeRate): every rate counts as
//   taken, as asked, and a rate the far port cannot run shows in the exchange that follows;
// - DTR is asked for with SET-CONTROL; whether the far port has the line is its business.
// A connection the server closes, or that breaks, is a hang-up: a silent line.
#pragma once

#include <cstddef>
#include <string>

// The longest a fresh open may take: name lookup, connection and the COM port agreement.
constexpr double RS232_NET_CONNECT_SECONDS = 5.0;

// Whether `path` names a network port (it starts with "rfc2217://", in any case).
bool RS232IsNetPath(const char* path);

// Splits rfc2217://HOST:PORT (HOST a name, an IPv4 address or an IPv6 address in brackets;
// PORT 1..65535 in decimal). False when the path is not of that form.
bool RS232ParseNetPath(const char* path, std::string* host, int* port);

// The words for an RS232_ERR_NET_* code ("connection refused", ...); nullptr for any other.
const char* RS232NetErrorText(int code);
