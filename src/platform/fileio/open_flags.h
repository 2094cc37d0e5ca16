// open() flags that differ between the platforms: descriptors are not inherited by programs
// started from ours, and Windows reads and writes bytes as they are (no text translation).
#pragma once

#include <fcntl.h>

#ifdef _WIN32
constexpr int kOpenPrivate = O_BINARY | O_NOINHERIT;
#else
constexpr int kOpenPrivate = O_CLOEXEC;
#endif
