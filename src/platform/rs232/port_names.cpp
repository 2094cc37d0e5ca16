/*
 * Maps COM<n> names to device paths: a binding set by BindPortDevice wins, then the first matching
 * ports.txt line, then a platform default. The ports.txt scanner works on a byte range, not a C
 * string.
 */
#include "platform/rs232/port_names.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fileio/fileio.h"
#include "platform/rs232/rs232.h"

namespace {

constexpr const char* kPortsFile = "ports.txt";
constexpr size_t kPortsFileMax = 64 * 1024; // a hand-written table; anything longer is cut

// The per-port path set by BindPortDevice, indexed by port number; an empty string means unbound.
std::array<std::string, RS232_MAX_PORT + 1> g_bindings;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool CopyOut(const char* from, size_t length, char* path, size_t pathSize) {
    // Returns false both for a null buffer and for a path that would not fit with its NUL.
    if (path == nullptr || length + 1 > pathSize) return false;
    std::memcpy(path, from, length);
    path[length] = '\0';
    return true;
}

} // namespace

int RS232ParseComName(const char* name, size_t length) {
    // Four to six characters: COM plus one to three digits.
    if (name == nullptr || length < 4 || length > 6) return 0;
    // OR with 0x20 lowers an ASCII capital, so "Com3" and "com3" both match.
    if ((name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm') return 0;
    if (name[3] == '0') return 0;
    int n = 0;
    for (size_t i = 3; i < length; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= RS232_MAX_PORT ? n : 0;
}

int RS232FindPortInText(const char* text, size_t length, int port, char* path, size_t pathSize) {
    size_t pos = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n')
            ++end;
        // This points past the end when the last line has no newline, which ends the loop.
        size_t next = end + 1;
        size_t b = pos, e = end;
        while (b < e && IsBlank(text[b]))
            ++b;
        // A '#' at the start or after a blank begins a comment.
        for (size_t i = b; i < e; ++i) {
            if (text[i] == '#' && (i == b || IsBlank(text[i - 1]))) {
                e = i;
                break;
            }
        }
        while (e > b && (IsBlank(text[e - 1]) || text[e - 1] == '\r'))
            --e;
        const char* eq = static_cast<const char*>(std::memchr(text + b, '=', e - b));
        if (eq != nullptr) {
            size_t nameEnd = static_cast<size_t>(eq - text);
            while (nameEnd > b && IsBlank(text[nameEnd - 1]))
                --nameEnd;
            size_t valueBegin = static_cast<size_t>(eq - text) + 1;
            while (valueBegin < e && IsBlank(text[valueBegin]))
                ++valueBegin;
            // A line with an empty value or a name other than this port's is skipped, so a later
            // line can still match.
            if (valueBegin < e && RS232ParseComName(text + b, nameEnd - b) == port) {
                return CopyOut(text + valueBegin, e - valueBegin, path, pathSize) ? 1 : -1;
            }
        }
        pos = next;
    }
    return 0;
}

bool ResolvePortDevice(const char* deviceName, char* path, size_t pathSize) {
    if (deviceName == nullptr || path == nullptr || pathSize == 0) return false;
    int port = RS232ParseComName(deviceName, std::strlen(deviceName));
    if (port == 0) return false;
    const std::string& bound = g_bindings[port];
    // A binding too long for path fails here without looking at ports.txt.
    if (!bound.empty()) return CopyOut(bound.data(), bound.size(), path, pathSize);
    static char text[kPortsFileMax];
    long n = FileToArray(kPortsFile, reinterpret_cast<uint8_t*>(text), sizeof text);
    if (n > 0) {
        int found = RS232FindPortInText(text, static_cast<size_t>(n), port, path, pathSize);
        // An entry that does not fit returns false instead of falling back to the default path.
        if (found != 0) return found > 0;
    }
    char fallback[32];
#ifdef _WIN32
    int len = std::snprintf(fallback, sizeof fallback, "\\\\.\\COM%d", port);
#else
    // The ttyS devices are numbered from zero, so COM1 becomes /dev/ttyS0.
    int len = std::snprintf(fallback, sizeof fallback, "/dev/ttyS%d", port - 1);
#endif
    return CopyOut(fallback, static_cast<size_t>(len), path, pathSize);
}

void BindPortDevice(int port, const char* path) {
    if (port < 1 || port > RS232_MAX_PORT) return;
    // A null path clears the binding, so ports.txt applies again.
    g_bindings[port] = path != nullptr ? path : "";
}
