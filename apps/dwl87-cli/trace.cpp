#include "trace.h"

#include <cstdio>

#include "platform/rs232/rs232.h"
#include "platform/timebase.h"

namespace {

int64_t g_originMs = 0;

// One line per chunk: "[   12.345] COM1 PC>  44 C6 80 ..." (PC> written, <PH read), 16 bytes a
// line.
void PrintChunk(int port, char direction, const uint8_t* bytes, size_t count) {
    double t = static_cast<double>(PlatformMonotonicMs() - g_originMs) / 1000.0;
    const char* arrow = direction == 'W' ? "PC>" : "<PH";
    for (size_t offset = 0; offset < count; offset += 16) {
        std::fprintf(stderr, "[%9.3f] COM%d %s", t, port, arrow);
        for (size_t i = offset; i < count && i < offset + 16; ++i) {
            std::fprintf(stderr, " %02X", bytes[i]);
        }
        std::fputc('\n', stderr);
    }
}

} // namespace

void EnableWireTrace() {
    g_originMs = PlatformMonotonicMs();
    SetRS232Trace(PrintChunk);
}
