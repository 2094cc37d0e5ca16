// The serial port scan over a machine built in a temporary directory: which ttys are ports,
// their order, the USB adapter behind each, udev's by-id names, the COM numbers of ports.txt
// and the look-up of an adapter by its serial number.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "platform/rs232/port_scan.h"
#include "platform/rs232/rs232.h"
#include "support/sysfs_tree.h"

using dwltest::SysfsTree;
using dwltest::UsbAdapter;

namespace {

// Two adapters with serial numbers of their own, a pair sharing one, a modem without a serial
// number or by-id link, a UART on the board and the empty slots the 8250 driver lists, and
// ttys that are no ports. The tree is also the current directory (ports.txt).
class PortScanTest : public ::testing::Test {
  protected:
    // The old directory is saved before changing into the tree, so TearDown can return to it and
    // ports.txt written by relative name lands in the tree.
    void SetUp() override {
        ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
        ASSERT_EQ(chdir(tree_.root().c_str()), 0);
        // Only the FTDI adapter's returned by-id path is kept, to compare with the one the scan
        // reports.
        ftdiById_ =
            tree_.AddUsb({"ttyUSB0", "1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3"});
        tree_.AddUsb({"ttyUSB10", "1-3", "067B", "23A3", "Prolific", "USB-Serial", "P7"});
        // These two adapters share serial DUP01, so the serial-number look-up must refuse both.
        tree_.AddUsb({"ttyUSB2", "1-4.1", "1a86", "7523", "QinHeng", "CH340", "DUP01"});
        tree_.AddUsb({"ttyUSB3", "1-4.2", "1a86", "7523", "QinHeng", "CH340", "DUP01"});
        // No manufacturer and no serial, and the trailing false leaves it without a by-id link, as
        // the modem checks expect.
        tree_.AddUsb({"ttyACM0", "1-5", "2341", "0043", "", "Modem", "", false});
        tree_.AddUart("ttyS0", true);
        // These UARTs get false and must not appear in the scan, unlike ttyS0.
        for (const char* empty : {"ttyS1", "ttyS2", "ttyS3"})
            tree_.AddUart(empty, false);
        tree_.AddVirtual("tty1");
        tree_.AddVirtual("console");
        tree_.AddWithoutDriver("ttyAMA0");
        // A link that points at itself; following it without a limit would never end.
        tree_.Link("/dev/serial/by-id/looping", "looping"); // must not hang the scan
    }

    void TearDown() override { EXPECT_EQ(chdir(oldCwd_), 0); }

    // The tree is passed as root, yet devices come back as /dev/... without the root prefix, as
    // Find's names show.
    std::vector<SerialPortInfo> Scan() const { return RS232ScanPorts(tree_.root()); }

    static const SerialPortInfo* Find(const std::vector<SerialPortInfo>& ports,
                                      const std::string& device) {
        for (const SerialPortInfo& p : ports)
            if (p.device == device) return &p;
        return nullptr;
    }

    SysfsTree tree_;
    std::string ftdiById_;
    char oldCwd_[PATH_MAX] = {};
};

// Digit runs compare by value, so ttyUSB10 comes after ttyUSB3; the empty UART slots, tty1,
// console and ttyAMA0 are all left out.
TEST_F(PortScanTest, ListsOnlyRealPortsInNaturalOrder) {
    std::vector<std::string> devices;
    for (const SerialPortInfo& p : Scan())
        devices.push_back(p.device);
    EXPECT_EQ(devices, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0",
                                                 "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyUSB10"}));
}

TEST_F(PortScanTest, ReadsTheUsbDeviceAndItsStableName) {
    const auto ports = Scan();
    const SerialPortInfo* ftdi = Find(ports, "/dev/ttyUSB0");
    ASSERT_NE(ftdi, nullptr);
    EXPECT_TRUE(ftdi->usb);
    EXPECT_EQ(ftdi->vendorId, "0403");
    EXPECT_EQ(ftdi->productId, "6001");
    EXPECT_EQ(ftdi->manufacturer, "FTDI");
    EXPECT_EQ(ftdi->product, "FT232R USB UART");
    EXPECT_EQ(ftdi->serial, "A1B2C3");
    EXPECT_EQ(ftdi->byId, ftdiById_);
    EXPECT_EQ(ftdi->byId, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");

    const SerialPortInfo* prolific = Find(ports, "/dev/ttyUSB10");
    ASSERT_NE(prolific, nullptr);
    // The tree was given "067B" and "23A3"; the scan reports them in lower case.
    EXPECT_EQ(prolific->vendorId + ":" + prolific->productId, "067b:23a3");

    // The modem's tty hangs off the USB interface; it has no serial number and no by-id link.
    const SerialPortInfo* modem = Find(ports, "/dev/ttyACM0");
    ASSERT_NE(modem, nullptr);
    EXPECT_TRUE(modem->usb);
    EXPECT_EQ(modem->vendorId, "2341");
    EXPECT_EQ(modem->product, "Modem");
    EXPECT_EQ(modem->manufacturer, "");
    EXPECT_EQ(modem->serial, "");
    EXPECT_EQ(modem->byId, "");

    const SerialPortInfo* uart = Find(ports, "/dev/ttyS0");
    ASSERT_NE(uart, nullptr);
    EXPECT_FALSE(uart->usb);
    EXPECT_EQ(uart->vendorId, "");
    EXPECT_EQ(uart->byId, "");
}

struct ComCase {
    const char* name;
    const char* portsTxt;                              // nullptr: no ports.txt
    std::vector<std::pair<std::string, int>> expected; // device, COM (0: none)
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const ComCase& c, std::ostream* os) {
    *os << c.name;
}

class PortScanComTest : public PortScanTest, public ::testing::WithParamInterface<ComCase> {};

TEST_P(PortScanComTest, ReportsTheLowestComNumberReachingEachPort) {
    if (GetParam().portsTxt) std::ofstream("ports.txt") << GetParam().portsTxt;
    const auto ports = Scan();
    for (const auto& [device, com] : GetParam().expected) {
        const SerialPortInfo* port = Find(ports, device);
        ASSERT_NE(port, nullptr) << device;
        EXPECT_EQ(port->com, com) << device;
    }
}

// The lambda makes each case's name the suffix of its test name; in TwoNumbersTheLowerWins COM5
// does not move ttyS0 off its default COM1, which is lower.
INSTANTIATE_TEST_SUITE_P(
    PortsTxt, PortScanComTest,
    ::testing::Values(ComCase{"DefaultsOnly", nullptr, {{"/dev/ttyS0", 1}, {"/dev/ttyUSB0", 0}}},
                      ComCase{"DevicePath",
                              "COM2 = /dev/ttyUSB0\n",
                              {{"/dev/ttyS0", 1}, {"/dev/ttyUSB0", 2}, {"/dev/ttyUSB10", 0}}},
                      ComCase{"ByIdPath",
                              "COM3 = /dev/serial/by-id/usb-Prolific_USB-Serial_P7-if00-port0\n",
                              {{"/dev/ttyUSB10", 3}}},
                      // COM1 now means the adapter: nothing reaches the UART any more.
                      ComCase{"MappingTakesTheDefaultsPlace",
                              "COM1 = /dev/ttyUSB3\n",
                              {{"/dev/ttyS0", 0}, {"/dev/ttyUSB3", 1}}},
                      ComCase{"TwoNumbersTheLowerWins",
                              "COM9 = /dev/ttyUSB2\nCOM7 = /dev/ttyUSB2\nCOM5 = /dev/ttyS0\n",
                              {{"/dev/ttyS0", 1}, {"/dev/ttyUSB2", 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortScanTest, FindsAnAdapterBySerialNumberOnlyWhenItIsTheOnlyOne) {
    const auto ports = Scan();
    std::string path, problem;
    // The path found carries the root prefix, unlike the device names in the scan.
    EXPECT_EQ(RS232FindUsbSerial(tree_.root(), ports, "A1B2C3", &path, &problem), 0);
    EXPECT_EQ(path, tree_.root() + "/dev/ttyUSB0");

    path.clear();
    // The match is case-sensitive; on failure the path is left empty and the message names the
    // serial as given.
    EXPECT_EQ(RS232FindUsbSerial(tree_.root(), ports, "a1b2c3", &path, &problem),
              RS232_ERR_NO_ADAPTER);
    EXPECT_EQ(problem, "no USB serial adapter with serial number a1b2c3");
    EXPECT_EQ(path, "");

    // Both adapters share the serial, so neither is picked and the message gives the count and
    // both devices.
    EXPECT_EQ(RS232FindUsbSerial(tree_.root(), ports, "DUP01", &path, &problem),
              RS232_ERR_NO_ADAPTER);
    EXPECT_EQ(problem,
              "2 USB serial adapters have serial number DUP01: /dev/ttyUSB2, /dev/ttyUSB3");
}

TEST_F(PortScanTest, PathReachesAPortThroughLinksUnderTheRoot) {
    const auto ports = Scan();
    const SerialPortInfo* ftdi = Find(ports, "/dev/ttyUSB0");
    ASSERT_NE(ftdi, nullptr);
    EXPECT_TRUE(RS232PathReachesPort(tree_.root(), "/dev/ttyUSB0", *ftdi));
    // The by-id link and a further link to it both resolve inside the tree to the same tty.
    EXPECT_TRUE(RS232PathReachesPort(tree_.root(), ftdi->byId, *ftdi));
    tree_.Link("/dev/phone", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    EXPECT_TRUE(RS232PathReachesPort(tree_.root(), "/dev/phone", *ftdi));
    // ttyUSB1 is not in the tree, and an empty path reaches no port.
    EXPECT_FALSE(RS232PathReachesPort(tree_.root(), "/dev/ttyUSB1", *ftdi));
    EXPECT_FALSE(RS232PathReachesPort(tree_.root(), "", *ftdi));
}

TEST(PortScan, AMachineWithoutTtysHasNoPorts) {
    SysfsTree empty;
    EXPECT_TRUE(RS232ScanPorts(empty.root()).empty());
    // A root that does not exist gives an empty list, not an error.
    EXPECT_TRUE(RS232ScanPorts(empty.root() + "/no-such-directory").empty());
}

TEST(PortScan, NaturalOrder) {
    const std::vector<std::string> sorted = {"ttyACM0",  "ttyS0",     "ttyS1",    "ttyS2",
                                             "ttyS10",   "ttyUSB0",   "ttyUSB1",  "ttyUSB09",
                                             "ttyUSB10", "ttyUSB10a", "ttyUSB100"};
    // Every ordered pair is compared, so the result must be false for equal names and for each
    // reversed pair; ttyUSB1 precedes ttyUSB09 since 1 < 9, and ttyUSB10a falls between ttyUSB10
    // and ttyUSB100.
    for (size_t i = 0; i < sorted.size(); ++i)
        for (size_t j = 0; j < sorted.size(); ++j)
            EXPECT_EQ(RS232NaturalLess(sorted[i], sorted[j]), i < j)
                << sorted[i] << " < " << sorted[j];
}

} // namespace
