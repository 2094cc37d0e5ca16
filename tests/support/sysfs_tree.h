// A machine's serial ports as sysfs and udev lay them out, built in a temporary directory for
// the port scan to read: tty class links, device directories, drivers, USB attributes,
// /dev/serial/by-id links. Links are written as the kernel writes them, relative, except the
// drivers', which are absolute (so a scan must take them under its root).
#pragma once

#include <string>

namespace dwltest {

struct UsbAdapter {
    std::string tty;     // "ttyUSB0", or "ttyACM0" for a CDC ACM modem
    std::string usbPath; // where it sits on the bus: "1-2", "1-3.4"
    std::string vendorId, productId;
    std::string manufacturer, product, serial; // "" leaves the attribute out
    bool byId = true;                          // udev's stable link
};

class SysfsTree {
  public:
    SysfsTree();
    ~SysfsTree();
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    const std::string& root() const { return root_; }

    // A USB serial adapter; returns its by-id path as the system sees it ("" without one).
    std::string AddUsb(const UsbAdapter& adapter);
    // A legacy port of the 8250 driver: a UART found on the board (pnp, type 4), or one of
    // the empty slots the driver lists anyway (platform serial8250, type 0).
    void AddUart(const std::string& tty, bool present);
    // A tty with no device: a virtual console.
    void AddVirtual(const std::string& tty);
    // A tty whose device has no driver bound.
    void AddWithoutDriver(const std::string& tty);
    // <root>/dev/<tty> as a link to `target` (an absolute path of this machine: a pty).
    void LinkDeviceNode(const std::string& tty, const std::string& target);
    // Any link under root (path as the system sees it).
    void Link(const std::string& path, const std::string& target);

  private:
    void Write(const std::string& path, const std::string& text) const;
    void MakeDir(const std::string& path) const;
    void ClassLink(const std::string& tty, const std::string& ttyDir);

    std::string root_;
};

} // namespace dwltest
