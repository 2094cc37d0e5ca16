// What to check when a port does not open: the lines the window adds to its message list and
// the command line prints, worded once here.
#pragma once

#include <string>
#include <vector>

// Two lines for an open that failed with `error` (RS232_ERR_OPEN_FAILED, _ACCESS_DENIED or
// _BUSY) on port `name` ("COM1"), device path `device`: what went wrong, then what to do.
// A device that failed to open is told apart from one that is not there. None for other codes.
std::vector<std::string> RS232OpenHints(int error, const char* name, const char* device);
