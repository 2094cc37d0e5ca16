/*
 * Lists the serial ports found by scanning sysfs and /dev under a root, plus the network ports
 * that ports.txt maps to COM numbers, as a padded table or as JSON. The same scan turns --port
 * usb-serial:SERIAL into a device, and it finds the USB adapter behind a device for a unit's
 * record. ScanRoot reapplies the environment before each scan, so every scan and every path
 * comparison uses the same root.
 */
#include "ports_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_options.h"
#include "display/dwl52display.h"
#include "platform/rs232/open_hint.h"
#include "platform/rs232/port_scan.h"
#include "platform/rs232/rfc2217_port.h"
#include "platform/rs232/rs232.h"
#include "records/context.h"

namespace {

// Where the scan looks for sysfs and /dev: DWL87_SYSFS_ROOT when set (for tests, which build a
// machine's tree in a directory), else "/".
std::string ScanRoot() {
    const char* root = std::getenv(RS232_SCAN_ROOT_VARIABLE);
    // The scan layer's own idea of the root is returned, so callers compare paths against the root
    // the scan actually used.
    RS232SetScanRoot(root);
    return RS232ScanRoot();
}

// The pointer is valid only while text lives.
const char* OrDash(const std::string& text) {
    return text.empty() ? "-" : text.c_str();
}

nlohmann::ordered_json OrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

void PrintJson(const std::vector<SerialPortInfo>& ports) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SerialPortInfo& port : ports) {
        nlohmann::ordered_json usb = nullptr;
        if (port.usb) {
            usb = {{"vendor_id", port.vendorId},
                   {"product_id", port.productId},
                   {"manufacturer", OrNull(port.manufacturer)},
                   {"product", OrNull(port.product)},
                   {"serial", OrNull(port.serial)}};
        }
        // A COM number of 0 means none, written as null.
        list.push_back({{"com", port.com != 0 ? nlohmann::ordered_json(port.com) : nullptr},
                        {"device", port.device},
                        {"by_id", OrNull(port.byId)},
                        {"usb", usb}});
        // The "network" key appears only on network ports.
        if (port.network) list.back()["network"] = true;
    }
    // A device's strings are whatever its firmware says: bytes that are no UTF-8 become U+FFFD.
    const std::string text = list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
}

// Columns padded to their widest cell; a port without USB ends after its by-id name.
void PrintTable(const std::vector<SerialPortInfo>& ports) {
    std::vector<std::vector<std::string>> rows;
    for (const SerialPortInfo& port : ports) {
        std::vector<std::string> row = {port.com != 0 ? "COM" + std::to_string(port.com) : "-",
                                        port.device, OrDash(port.byId)};
        if (port.network) row.push_back("network port (RFC 2217)");
        if (port.usb) {
            row.insert(row.end(), {port.vendorId + ":" + port.productId, OrDash(port.manufacturer),
                                   OrDash(port.product), OrDash(port.serial)});
        }
        rows.push_back(std::move(row));
    }
    // Rows can differ in length, so widths grows to fit the longest row. For example, "COM1" in a
    // column whose widest cell is "COM12" gets 3 spaces after it; the last cell of a row is never
    // padded.
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        std::printf("%s\n", line.c_str());
    }
}

} // namespace

// The network ports ports.txt names (COMn = rfc2217://HOST:PORT), in COM order.
std::vector<SerialPortInfo> NetworkPorts() {
    std::vector<SerialPortInfo> found;
    // Checks COM1 to RS232_MAX_PORT through the port mapping only, without scanning, and keeps the
    // ones that resolve to a network path.
    for (int com = 1; com <= RS232_MAX_PORT; ++com) {
        char path[1024];
        const std::string name = "COM" + std::to_string(com);
        if (!ResolvePortDevice(name.c_str(), path, sizeof path) || !RS232IsNetPath(path)) continue;
        SerialPortInfo port;
        port.device = path;
        port.com = com;
        port.network = true;
        found.push_back(port);
    }
    return found;
}

int RunPorts(const CliOptions& options) {
    // Local ports come first, then network ports. With --json and no ports, an empty array is
    // printed.
    std::vector<SerialPortInfo> ports = RS232ScanPorts(ScanRoot());
    for (SerialPortInfo& remote : NetworkPorts())
        ports.push_back(std::move(remote));
    if (options.json) {
        PrintJson(ports);
    } else if (ports.empty()) {
        std::fprintf(stderr, "no serial ports found\n");
    } else {
        PrintTable(ports);
    }
    return 0;
}

int BindPortOption(const CliOptions& options) {
    // When a serial number is also given, the device found for it is bound afterwards.
    if (!options.portPath.empty()) BindPortDevice(options.port, options.portPath.c_str());
    if (options.portSerial.empty()) return 0;
    const std::string root = ScanRoot();
    std::string path, problem;
    // A non-zero result means no adapter, or more than one, has this serial number; problem says
    // which.
    if (RS232FindUsbSerial(root, RS232ScanPorts(root), options.portSerial, &path, &problem) != 0) {
        std::fprintf(stderr, "dwl87-cli: %s\n", problem.c_str());
        dwl52_10DisplayResult(RESULT_PC_LIBRARY, RS232_ERR_NO_ADAPTER);
        return RESULT_PC_LIBRARY;
    }
    BindPortDevice(options.port, path.c_str());
    return 0;
}

void PrintOpenHints(int32_t errorCode, int comPort) {
    char device[1024];
    const std::string name = "COM" + std::to_string(comPort);
    // Nothing is printed when COMn resolves to no device.
    if (!ResolvePortDevice(name.c_str(), device, sizeof device)) return;
    for (const std::string& line : RS232OpenHints(errorCode, name.c_str(), device))
        std::fprintf(stderr, "hint: %s\n", line.c_str());
}

nlohmann::ordered_json AdapterOf(const std::string& device) {
    if (device.empty()) return nullptr;
    const std::string root = ScanRoot();
    // A usb-serial: port was bound to its device under the scan's root.
    std::string path = device;
    // With root "/tmp/t", the device "/tmp/t/dev/ttyUSB0" becomes "/dev/ttyUSB0".
    if (!root.empty() && root != "/" && path.rfind(root + "/", 0) == 0) path.erase(0, root.size());
    for (const SerialPortInfo& port : RS232ScanPorts(root, false)) {
        // The first USB port the path reaches is the one returned.
        if (!port.usb || !RS232PathReachesPort(root, path, port)) continue;
        return {{"vendor", OrNull(port.manufacturer)},
                {"product", OrNull(port.product)},
                {"serial", OrNull(port.serial)},
                {"vendor_id", port.vendorId},
                {"product_id", port.productId}};
    }
    return nullptr;
}
