/*
 * Lists serial ports by reading a sysfs tree, optionally under a root directory, with every link
 * resolved against that root rather than the live filesystem. RS232ScanPorts takes the tty class
 * entries that have a device with a driver and reads USB identity from the nearest ancestor
 * directory with idVendor. It then attaches /dev/serial/by-id links and, when asked, COM numbers
 * from ResolvePortDevice, matching them by resolved paths. RS232SetScanRoot keeps the root in
 * g_scanRoot for callers to fetch, and RS232FindUsbSerial picks a single adapter from a scan by
 * its serial number.
 */
#include "platform/rs232/port_scan.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>

#include "platform/rs232/rs232.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* kTtyClass = "/sys/class/tty";
constexpr const char* kById = "/dev/serial/by-id";
constexpr int kMaxLinkHops = 40; // as the kernel's own limit: a loop of links ends here
constexpr size_t kAttributeMax = 256;

std::string g_scanRoot;

// Empty parts are dropped, so "//dev/./tty" gives dev, ., tty; the loop runs up to pos == size to
// catch the last part.
std::deque<std::string> Split(const std::string& path) {
    std::deque<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        if (end > pos) parts.emplace_back(path, pos, end - pos);
        pos = end + 1;
    }
    return parts;
}

// No parts means the root itself, "/".
std::string Join(const std::vector<std::string>& parts) {
    if (parts.empty()) return "/";
    std::string path;
    for (const std::string& part : parts)
        path += "/" + part;
    return path;
}

// `path` with every link followed as if root were "/": an absolute target starts again at
// root, ".." never climbs above it. Parts that do not exist are kept as they are written.
std::string Resolve(const std::string& root, const std::string& path) {
    std::string absolute = path;
    // A relative path is made absolute against the working directory, not against root.
    if (absolute.empty() || absolute[0] != '/') {
        std::error_code ec;
        absolute = fs::absolute(path, ec).string();
    }
    std::vector<std::string> done;
    std::deque<std::string> todo = Split(absolute);
    int hops = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (!done.empty()) done.pop_back();
            continue;
        }
        done.push_back(std::move(part));
        // After kMaxLinkHops, the remaining parts are appended as written, so a link loop cannot
        // run forever.
        if (hops >= kMaxLinkHops) continue;
        const std::string onDisk = root + Join(done);
        std::error_code ec;
        const fs::path target = fs::read_symlink(onDisk, ec);
        // read_symlink also fails on a missing part, so such a part stays as written.
        if (ec || target.empty()) continue; // not a link
        ++hops;
        // The link is replaced by its target, and a relative target resolves from the link's
        // directory: /dev/serial/by-id/x -> ../../ttyUSB0 gives /dev/ttyUSB0.
        done.pop_back();
        const std::string link = target.generic_string();
        if (link[0] == '/') done.clear();
        std::deque<std::string> parts = Split(link);
        // The target's parts go before the rest, so links inside the target are followed too.
        todo.insert(todo.begin(), parts.begin(), parts.end());
    }
    return Join(done);
}

bool Exists(const std::string& root, const std::string& path) {
    std::error_code ec;
    return fs::exists(root + Resolve(root, path), ec);
}

// A sysfs attribute, blanks and the line end trimmed; false when the file is absent.
bool ReadAttribute(const std::string& root, const std::string& path, std::string* value) {
    std::ifstream in(root + Resolve(root, path), std::ios::binary);
    if (!in) return false;
    char buffer[kAttributeMax];
    in.read(buffer, sizeof buffer);
    std::string text(buffer, static_cast<size_t>(in.gcount()));
    const size_t begin = text.find_first_not_of(" \t\r\n");
    const size_t end = text.find_last_not_of(" \t\r\n");
    *value = begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
    return true;
}

// A missing directory lists nothing; names are sorted naturally, so ttyS2 comes before ttyS10.
std::vector<std::string> ListDirectory(const std::string& root, const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(root + Resolve(root, path), ec), end; !ec && it != end;
         it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end(), RS232NaturalLess);
    return names;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Climbs from the tty's device (a USB adapter's port or interface) to the USB device, the
// first directory with idVendor, and copies its identity.
void ReadUsbIdentity(const std::string& root, std::string dir, SerialPortInfo* port) {
    // Each step drops the last component, and the walk ends at /sys or an empty path; the port
    // stays non-USB when no idVendor was found.
    for (; dir.size() > 1 && dir != "/sys"; dir = dir.substr(0, dir.rfind('/'))) {
        std::string vendor;
        if (!ReadAttribute(root, dir + "/idVendor", &vendor)) continue;
        port->usb = true;
        port->vendorId = Lower(vendor);
        // The IDs are lower-cased so that matches on them do not depend on case.
        if (ReadAttribute(root, dir + "/idProduct", &port->productId))
            port->productId = Lower(port->productId);
        ReadAttribute(root, dir + "/manufacturer", &port->manufacturer);
        ReadAttribute(root, dir + "/product", &port->product);
        ReadAttribute(root, dir + "/serial", &port->serial);
        return;
    }
}

// A tty that is a port: it has a device with a driver, and a UART slot (`type`) holds a UART.
bool IsRealPort(const std::string& root, const std::string& tty) {
    if (!Exists(root, tty + "/device") || !Exists(root, tty + "/device/driver")) return false;
    std::string type;
    // A missing type attribute counts as a port; only a type reading exactly "0" is dropped.
    return !ReadAttribute(root, tty + "/type", &type) || type != "0";
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

bool RS232NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t ie = i, je = j;
            while (ie < a.size() && IsDigit(a[ie]))
                ++ie;
            while (je < b.size() && IsDigit(b[je]))
                ++je;
            // Leading zeros aside, the longer run is the larger number.
            size_t iz = i, jz = j;
            // iz + 1 < ie keeps one digit of an all-zero run, so "007" and "7" compare equal and
            // the scan goes on.
            while (iz + 1 < ie && a[iz] == '0')
                ++iz;
            while (jz + 1 < je && b[jz] == '0')
                ++jz;
            // For example, in "ttyS2" against "ttyS10" the digit runs have lengths 1 and 2, so
            // ttyS2 is less.
            if (ie - iz != je - jz) return ie - iz < je - jz;
            const int c = a.compare(iz, ie - iz, b, jz, je - jz);
            if (c != 0) return c < 0;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // When one string has run out, the one with less left is less; equal leftovers give false, as
    // a strict order needs.
    return a.size() - i < b.size() - j;
}

std::string RS232PathUnderRoot(const std::string& root, const std::string& path) {
    // An empty root leaves path unchanged; otherwise "/tmp/r" and "/dev/ttyUSB0" give
    // "/tmp/r/dev/ttyUSB0".
    return root.empty() ? path : root + path;
}

bool RS232PathReachesPort(const std::string& root, const std::string& path,
                          const SerialPortInfo& port) {
    if (path.empty()) return false;
    // Literal matches are tried first; otherwise both sides are resolved under root, so any link
    // to the same tty counts.
    if (path == port.device || (!port.byId.empty() && path == port.byId)) return true;
    return Resolve(root, path) == Resolve(root, port.device);
}

#ifdef _WIN32
// Windows has no sysfs: the ports are the COM names the system knows (QueryDosDevice), each
// reached by its own number; no USB details. A root (tests) still scans a sysfs tree.
std::vector<SerialPortInfo> ScanComNames(bool comNumbers) {
    std::vector<SerialPortInfo> ports;
    char target[1024];
    for (int n = 1; n <= RS232_MAX_PORT; ++n) {
        const std::string name = "COM" + std::to_string(n);
        // A name the system does not define is skipped.
        if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) continue;
        SerialPortInfo port;
        // This uses the same \\.\COMn form as the Windows default in ResolvePortDevice.
        port.device = "\\\\.\\" + name;
        port.com = comNumbers ? n : 0;
        ports.push_back(port);
    }
    return ports;
}
#endif

std::vector<SerialPortInfo> RS232ScanPorts(const std::string& root, bool comNumbers) {
#ifdef _WIN32
    // Windows asks the system only when no root is set; with a root it scans the sysfs tree like
    // other platforms.
    if (root.empty()) return ScanComNames(comNumbers);
#endif
    std::vector<SerialPortInfo> ports;
    std::vector<std::string> real; // each port's device, links followed
    for (const std::string& name : ListDirectory(root, kTtyClass)) {
        const std::string tty = std::string(kTtyClass) + "/" + name;
        if (!IsRealPort(root, tty)) continue;
        SerialPortInfo port;
        port.device = "/dev/" + name;
        ReadUsbIdentity(root, Resolve(root, tty + "/device"), &port);
        real.push_back(Resolve(root, port.device));
        ports.push_back(std::move(port));
    }

    for (const std::string& name : ListDirectory(root, kById)) {
        const std::string link = std::string(kById) + "/" + name;
        const std::string target = Resolve(root, link);
        // Every port without a by-id link whose resolved device equals the link's target gets the
        // link; links to unlisted ttys are ignored.
        for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].byId.empty() && real[i] == target) ports[i].byId = link;
    }

    for (int n = 1; comNumbers && n <= RS232_MAX_PORT; ++n) {
        char path[PATH_MAX];
        const std::string name = "COM" + std::to_string(n);
        // The path comes from a binding, ports.txt or the /dev/ttyS default, in that order, and is
        // resolved under root below.
        if (!ResolvePortDevice(name.c_str(), path, sizeof path)) continue;
        const std::string target = Resolve(root, path);
        for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].com == 0 && (real[i] == target || ports[i].byId == path)) ports[i].com = n;
    }
    // Listed in name order (the tty class directory is; keep it whatever the order above).
    std::stable_sort(ports.begin(), ports.end(),
                     [](const SerialPortInfo& a, const SerialPortInfo& b) {
                         return RS232NaturalLess(a.device, b.device);
                     });
    return ports;
}

void RS232SetScanRoot(const char* root) {
    g_scanRoot = root != nullptr ? root : "";
    // Trailing slashes are removed, so "/tmp/r/" becomes "/tmp/r"; a lone "/" survives the loop
    // and is cleared next, meaning no root.
    while (g_scanRoot.size() > 1 && g_scanRoot.back() == '/')
        g_scanRoot.pop_back();
    if (g_scanRoot == "/") g_scanRoot.clear();
}

const std::string& RS232ScanRoot() {
    return g_scanRoot;
}

int RS232FindUsbSerial(const std::string& root, const std::vector<SerialPortInfo>& ports,
                       const std::string& serial, std::string* path, std::string* problem) {
    std::vector<const SerialPortInfo*> found;
    // The serial must match exactly, case included, and only USB ports are considered.
    for (const SerialPortInfo& port : ports)
        if (port.usb && port.serial == serial) found.push_back(&port);
    if (found.size() == 1) {
        *path = RS232PathUnderRoot(root, found[0]->device);
        return 0;
    }
    if (found.empty()) {
        *problem = "no USB serial adapter with serial number " + serial;
    } else {
        *problem = std::to_string(found.size()) + " USB serial adapters have serial number " +
                   serial + ":";
        // For example, two matches give "2 USB serial adapters have serial number X: /dev/ttyUSB0,
        // /dev/ttyUSB1".
        for (size_t i = 0; i < found.size(); ++i)
            *problem += (i == 0 ? " " : ", ") + found[i]->device;
    }
    // No match and several matches both yield RS232_ERR_NO_ADAPTER, and path is left untouched.
    return RS232_ERR_NO_ADAPTER;
}
