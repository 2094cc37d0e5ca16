/*
 * Turns an open failure code into a two-line message and advice, using stat only to tell a missing
 * device from a broken one.
 */
#include "platform/rs232/open_hint.h"

#include <sys/stat.h>

#include "platform/rs232/rs232.h"

std::vector<std::string> RS232OpenHints(int error, const char* name, const char* device) {
    // Names the port twice, e.g. "COM1 (/dev/ttyUSB0)"; a null name or device prints as empty.
    const std::string port = std::string(name ? name : "") + " (" + (device ? device : "") + ")";
    struct stat st {};
    switch (error) {
    case RS232_ERR_OPEN_FAILED:
        // A dangling by-id link is a missing device too: stat follows it.
        if (device == nullptr || stat(device, &st) != 0)
            return {"No device at " + port + ".",
                    "Is the adapter plugged in? dwl87-cli ports lists the serial ports."};
        // The path exists, so the device is there but did not open as a serial port.
        return {"Not a working serial port: " + port + ".",
                "Check ports.txt; dwl87-cli ports lists the serial ports."};
    case RS232_ERR_ACCESS_DENIED:
        return {"No permission to open " + port + ".",
                "Join the dialout group (adduser $USER dialout), then log in again."};
    case RS232_ERR_BUSY:
        return {"In use by another program: " + port + ".",
                "Close the other program (a terminal, a modem manager) and try again."};
    default:
        return {};
    }
}
