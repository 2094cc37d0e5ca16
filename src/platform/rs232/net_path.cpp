// The network port's name and its failures in words: no sockets here, so that every build
// (the Windows one too, which has no network backend yet) can tell such a name and its codes.
#include <cstdlib>
#include <string>
#include <strings.h>

#include "platform/rs232/rfc2217_port.h"
#include "platform/rs232/rs232.h"

namespace {

constexpr char kScheme[] = "rfc2217://";
// sizeof counts the NUL, so the length is the 10 visible characters.
constexpr size_t kSchemeLength = sizeof kScheme - 1;

} // namespace

bool RS232IsNetPath(const char* path) {
    return path != nullptr && strncasecmp(path, kScheme, kSchemeLength) == 0;
}

bool RS232ParseNetPath(const char* path, std::string* host, int* port) {
    if (!RS232IsNetPath(path)) return false;
    const std::string rest = path + kSchemeLength;
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        // close < 2 rejects the empty "[]".
        if (close == std::string::npos || close < 2) return false;
        *host = rest.substr(1, close - 1);
        colon = close + 1;
        if (colon >= rest.size() || rest[colon] != ':') return false;
    } else {
        colon = rest.find(':');
        if (colon == std::string::npos || colon == 0) return false;
        *host = rest.substr(0, colon);
        // Without brackets, "fe80::1:4001" yields host "fe80" and port text ":1:4001", which the
        // port check below rejects.
        if (host->find_first_of("/[]@ ") != std::string::npos) return false;
    }
    const std::string digits = rest.substr(colon + 1);
    // At most five digits and no leading zero, so atoi cannot overflow and "0" or "080" are
    // refused; 65536 to 99999 fail the range check below.
    if (digits.empty() || digits.size() > 5 || digits[0] == '0') return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    *port = std::atoi(digits.c_str());
    return *port >= 1 && *port <= 65535;
}

const char* RS232NetErrorText(int code) {
    switch (code) {
    case RS232_ERR_NET_BAD_ADDRESS:
        return "not a network port of the form rfc2217://HOST:PORT";
    case RS232_ERR_NET_NO_HOST:
        return "host name not found";
    case RS232_ERR_NET_REFUSED:
        return "connection refused";
    case RS232_ERR_NET_UNREACHABLE:
        return "host unreachable";
    case RS232_ERR_NET_TIMEOUT:
        return "no connection within 5 s";
    case RS232_ERR_NET_NOT_RFC2217:
        return "the server does not speak RFC 2217 (no COM port control)";
    case RS232_ERR_NET_CLOSED:
        return "the server closed the connection (is its serial device there and free?)";
    // A code that is not a network failure gets nullptr rather than text.
    default:
        return nullptr;
    }
}
