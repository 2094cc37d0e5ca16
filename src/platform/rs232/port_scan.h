// The machine's serial ports, found in sysfs (/sys/class/tty) and udev's stable names
// (/dev/serial/by-id), with the USB adapter behind each and the COM number that reaches it.
#pragma once

#include <string>
#include <vector>

// One serial port. Paths are as the system sees them ("/dev/ttyUSB0"), whatever the scan's root.
struct SerialPortInfo {
    std::string device; // "/dev/ttyUSB0", "/dev/ttyS0"
    std::string byId;   // "/dev/serial/by-id/usb-..." linking to it; "" when none
    int com = 0;        // lowest COM number resolving to it (ports.txt, else the default); 0: none
    bool usb = false;   // the fields below come from the USB device's attributes
    std::string vendorId, productId;           // 4 lower-case hex digits each
    std::string manufacturer, product, serial; // "" when the device does not say
    bool network = false; // a network port (rfc2217://HOST:PORT) that ports.txt names
};

// The serial ports under `root` ("" = "/"; tests point it at a tree of their own), sorted by
// name, numbers compared as numbers (ttyS2 < ttyS10 < ttyUSB0). A port is a tty of
// <root>/sys/class/tty with a device that has a driver; a tty with a `type` attribute
// (the serial core's UART slots, such as the 32 ttyS the 8250 driver lists) only when the type
// is not 0, which means no UART answered at that slot. Symbolic links are followed inside root
// (an absolute link target is taken under root too). COM numbers: ResolvePortDevice for
// COM1..COM255, both paths resolved the same way, so a by-id path in ports.txt counts; without
// comNumbers every com is left 0.
std::vector<SerialPortInfo> RS232ScanPorts(const std::string& root, bool comNumbers = true);

// Whether `path` (a device path as the system sees it, e.g. from ports.txt) reaches `port`:
// the same file once links are followed under root.
bool RS232PathReachesPort(const std::string& root, const std::string& path,
                          const SerialPortInfo& port);

// The environment variable the programs take the scan's root from, for tests (the layer itself
// never reads it).
constexpr const char* RS232_SCAN_ROOT_VARIABLE = "DWL87_SYSFS_ROOT";

// The root the window's port selector scans ("" unless set: the real "/").
void RS232SetScanRoot(const char* root);
const std::string& RS232ScanRoot();

// `path` with the scan's root in front: the file to open for a device path of the system.
std::string RS232PathUnderRoot(const std::string& root, const std::string& path);

// The one USB adapter among `ports` whose serial number is `serial`: 0 with *path set to its
// device path (under root), or RS232_ERR_NO_ADAPTER with *problem set to one line saying
// whether none or several have it.
int RS232FindUsbSerial(const std::string& root, const std::vector<SerialPortInfo>& ports,
                       const std::string& serial, std::string* path, std::string* problem);

// Natural order of names: digit runs compare as numbers.
bool RS232NaturalLess(const std::string& a, const std::string& b);
