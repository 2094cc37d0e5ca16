// The lines that say what to check when a port does not open (window and command line).
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/rs232/open_hint.h"
#include "platform/rs232/rs232.h"

namespace {

TEST(OpenHintTest, EachFailureSaysWhatWentWrongAndWhatToDo) {
    // mkdtemp fills in the XXXXXX in place, so dir then holds the real directory name that every
    // path below is built on.
    char dir[] = "/tmp/dwl87-hint-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/plain";
    std::ofstream(file) << "not a tty";
    const std::string missing = std::string(dir) + "/gone";
    const std::string dangling = std::string(dir) + "/by-id-link";
    // The link points at a name that is never created, so it dangles; its hint must match the one
    // for the missing path, not the one for the plain file.
    ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);

    struct Case {
        int error;
        std::string device;
        std::vector<std::string> lines;
    };
    // The access-denied and busy hints are expected whatever the named device is on the test
    // machine, so these lines come from the error code and the two strings alone.
    const std::vector<Case> cases = {
        {RS232_ERR_OPEN_FAILED,
         missing,
         {"No device at COM2 (" + missing + ").",
          "Is the adapter plugged in? dwl87-cli ports lists the serial ports."}},
        {RS232_ERR_OPEN_FAILED,
         dangling,
         {"No device at COM2 (" + dangling + ").",
          "Is the adapter plugged in? dwl87-cli ports lists the serial ports."}},
        {RS232_ERR_OPEN_FAILED,
         file,
         {"Not a working serial port: COM2 (" + file + ").",
          "Check ports.txt; dwl87-cli ports lists the serial ports."}},
        {RS232_ERR_ACCESS_DENIED,
         "/dev/ttyS1",
         {"No permission to open COM2 (/dev/ttyS1).",
          "Join the dialout group (adduser $USER dialout), then log in again."}},
        {RS232_ERR_BUSY,
         "/dev/ttyUSB0",
         {"In use by another program: COM2 (/dev/ttyUSB0).",
          "Close the other program (a terminal, a modem manager) and try again."}},
        {RS232_ERR_BAD_SETTINGS, "/dev/ttyUSB0", {}},
        {RS232_ERR_NO_ADAPTER, "", {}},
    };
    // Only the error code, the COM name and the device path go in; the bad-settings and no-adapter
    // errors must give an empty list of lines.
    for (const Case& c : cases)
        EXPECT_EQ(RS232OpenHints(c.error, "COM2", c.device.c_str()), c.lines)
            << c.error << " " << c.device;

    unlink(dangling.c_str());
    unlink(file.c_str());
    rmdir(dir);
}

} // namespace
