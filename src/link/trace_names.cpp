/*
 * Formats a sector step's name from the format what, and only while tracing is on.
 */
#include "link/trace_names.h"

#include <cstdio>

#include "platform/rs232/rs232.h"

void TraceSectorName(int32_t port, const char* what, uint32_t sector) {
    if (!RS232Tracing()) return;
    char name[48];
    std::snprintf(name, sizeof name, what, static_cast<unsigned>(sector));
    RS232TraceName(port, name);
}
