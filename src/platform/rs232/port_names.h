// Port names "COM<n>" and the ports.txt file that maps them to device paths.
#pragma once

#include <cstddef>

// Port number of a name "COM<n>" (n in 1..255, decimal, no leading zero, no trailing text);
// 0 for any other name. The prefix is matched without regard to case.
int RS232ParseComName(const char* name, size_t length);

// The device path for port n in the ports.txt text `text` (length bytes): the first line
// "COM<n> = path" for it, blanks around the '=' and at line ends tolerated, CR LF or LF,
// '#' lines and '#' after a blank are comments. Returns 1 with the path copied into path
// (NUL-terminated), 0 when there is no entry, -1 when the entry's path does not fit.
int RS232FindPortInText(const char* text, size_t length, int port, char* path, size_t pathSize);
