#include "trace.h"

#include <cstdio>

#include "platform/rs232/rs232.h"
#include "platform/timebase.h"

namespace {

int64_t g_originMs = 0;

constexpr size_t kBytesPerLine = 16;

// One line per chunk, 16 bytes a line, the phase and what the bytes are on its first line:
// "[    0.512] COM1 PC> E0                                               bootstrap: E0 change
// speed" (PC> written, <PH read).
void PrintChunk(int port, char direction, const uint8_t* bytes, size_t count, const char* name,
                const char* phase) {
    double t = static_cast<double>(PlatformMonotonicMs() - g_originMs) / 1000.0;
    const char* arrow = direction == 'W' ? "PC>" : "<PH";
    for (size_t offset = 0; offset < count; offset += kBytesPerLine) {
        std::fprintf(stderr, "[%9.3f] COM%d %s", t, port, arrow);
        size_t i = offset;
        for (; i < count && i < offset + kBytesPerLine; ++i)
            std::fprintf(stderr, " %02X", bytes[i]);
        if (offset == 0 && (*name != '\0' || *phase != '\0')) {
            for (; i < offset + kBytesPerLine; ++i)
                std::fputs("   ", stderr);
            std::fprintf(stderr, "  %s%s%s", phase, *phase != '\0' && *name != '\0' ? ": " : "",
                         name);
        }
        std::fputc('\n', stderr);
    }
}

} // namespace

void EnableWireTrace() {
    g_originMs = PlatformMonotonicMs();
    SetRS232Trace(PrintChunk);
}
