/*
 * Builds a fake /sys and /dev tree under a temporary root so device-discovery code can be tested;
 * every path handed to its methods is absolute and gets root_ prefixed. AddUsb, AddUart and
 * AddWithoutDriver each lay out a device directory, a /sys/class/tty entry and the tty's device
 * link back up. AddUsb and AddUart also add a driver link, and AddUsb can add a /dev/serial/by-id
 * link. AddVirtual makes only the class entry. Link targets are stored as given, without root_.
 */
#include "support/sysfs_tree.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace dwltest {

namespace {

constexpr const char* kUsbHost = "/sys/devices/pci0000:00/0000:00:14.0/usb1";

// udev's by-id name: usb-<manufacturer>_<product>_<serial>-if00-port0, blanks as '_'.
std::string ByIdName(const UsbAdapter& a) {
    // E.g. manufacturer "My Maker", product "Cable", serial "A1" on ttyUSB0 gives
    // "usb-My_Maker_Cable_A1-if00-port0"; a ttyACM name gets no "-port0".
    std::string name = "usb-" + a.manufacturer + "_" + a.product + "_" + a.serial + "-if00";
    if (a.tty.rfind("ttyUSB", 0) == 0) name += "-port0";
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

} // namespace

SysfsTree::SysfsTree() {
    std::string pattern = (fs::temp_directory_path() / "dwl87-sysfs-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place inside pattern's buffer.
    if (mkdtemp(pattern.data()) != nullptr) root_ = pattern;
    MakeDir("/sys/class/tty");
    MakeDir("/dev/serial/by-id");
}

SysfsTree::~SysfsTree() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
}

void SysfsTree::Write(const std::string& path, const std::string& text) const {
    fs::create_directories(fs::path(root_ + path).parent_path());
    // A trailing newline is added to each written value.
    std::ofstream(root_ + path, std::ios::binary) << text << "\n";
}

void SysfsTree::MakeDir(const std::string& path) const {
    fs::create_directories(root_ + path);
}

void SysfsTree::Link(const std::string& path, const std::string& target) {
    fs::create_directories(fs::path(root_ + path).parent_path());
    std::error_code ec;
    // The old entry is removed, ignoring errors, so relinking replaces it; create_symlink throws
    // if it still fails.
    fs::remove(root_ + path, ec);
    fs::create_symlink(target, root_ + path);
}

// /sys/class/tty/<tty> -> ../../devices/.../tty/<tty>
void SysfsTree::ClassLink(const std::string& tty, const std::string& ttyDir) {
    MakeDir(ttyDir);
    // E.g. ttyDir "/sys/devices/virtual/tty/ttyS0": substr(4) drops "/sys", giving
    // "../../devices/virtual/tty/ttyS0", relative to /sys/class/tty.
    Link("/sys/class/tty/" + tty, "../.." + ttyDir.substr(4));
}

std::string SysfsTree::AddUsb(const UsbAdapter& a) {
    const std::string device = std::string(kUsbHost) + "/" + a.usbPath;
    // E.g. usbPath "1-2" gives interface directory "1-2/1-2:1.0" under the host.
    const std::string interface = device + "/" + a.usbPath + ":1.0";
    Write(device + "/idVendor", a.vendorId);
    Write(device + "/idProduct", a.productId);
    if (!a.manufacturer.empty()) Write(device + "/manufacturer", a.manufacturer);
    if (!a.product.empty()) Write(device + "/product", a.product);
    if (!a.serial.empty()) Write(device + "/serial", a.serial);
    Write(interface + "/bInterfaceNumber", "00");
    const bool acm = a.tty.rfind("ttyACM", 0) == 0;
    if (acm) {
        // cdc_acm: the tty hangs off the interface itself.
        MakeDir("/sys/bus/usb/drivers/cdc_acm");
        Link(interface + "/driver", "/sys/bus/usb/drivers/cdc_acm");
        ClassLink(a.tty, interface + "/tty/" + a.tty);
        // From .../1-2:1.0/tty/ttyACM0, three levels up is the device directory, so the link
        // resolves to the interface.
        Link(interface + "/tty/" + a.tty + "/device", "../../../" + a.usbPath + ":1.0");
    } else {
        // usb-serial: a port device between the interface and the tty.
        const std::string port = interface + "/" + a.tty;
        MakeDir("/sys/bus/usb-serial/drivers/ftdi_sio");
        Link(port + "/driver", "/sys/bus/usb-serial/drivers/ftdi_sio");
        ClassLink(a.tty, port + "/tty/" + a.tty);
        // Three levels up from the port's tty directory is the interface, so this resolves to the
        // port directory.
        Link(port + "/tty/" + a.tty + "/device", "../../../" + a.tty);
    }
    if (!a.byId) return "";
    const std::string byId = "/dev/serial/by-id/" + ByIdName(a);
    // From /dev/serial/by-id, "../../ttyUSB0" resolves to /dev/ttyUSB0, which LinkDeviceNode can
    // create.
    Link(byId, "../../" + a.tty);
    return byId;
}

void SysfsTree::AddUart(const std::string& tty, bool present) {
    // Present UARTs get their own device, e.g. ttyS0 gives "00:00"; absent ones all share the
    // serial8250 platform device.
    const std::string device =
        present ? "/sys/devices/pnp0/00:0" + tty.substr(4) : "/sys/devices/platform/serial8250";
    const std::string driver =
        present ? "/sys/bus/pnp/drivers/serial" : "/sys/bus/platform/drivers/serial8250";
    MakeDir(driver);
    Link(device + "/driver", driver);
    const std::string ttyDir = device + "/tty/" + tty;
    ClassLink(tty, ttyDir);
    // The last path component, e.g. "00:00" or "serial8250", so the link climbs back to the device
    // directory.
    Link(ttyDir + "/device", "../../../" + device.substr(device.rfind('/') + 1));
    Write(ttyDir + "/type", present ? "4" : "0");
}

void SysfsTree::AddVirtual(const std::string& tty) {
    ClassLink(tty, "/sys/devices/virtual/tty/" + tty);
}

void SysfsTree::AddWithoutDriver(const std::string& tty) {
    // Unlike the other layouts, no driver link is created here.
    const std::string device = "/sys/devices/platform/unbound." + tty;
    MakeDir(device);
    ClassLink(tty, device + "/tty/" + tty);
    Link(device + "/tty/" + tty + "/device", "../../../unbound." + tty);
}

void SysfsTree::LinkDeviceNode(const std::string& tty, const std::string& target) {
    // /dev/<tty> points at target exactly as given.
    Link("/dev/" + tty, target);
}

} // namespace dwltest
