// Pieces of the window backend that need no toolkit: where a secondary window opens, and
// how a serial port selector names its items. Kept here so they can be tested headless.
#pragma once

#include <string>
#include <vector>

struct UiRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Pixels the window manager adds around a window's client area (all 0 without one).
struct UiFrame {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Client area of a w x h window opened for the main window `owner`, so that its frame hides
// none of `keepClear` (what the operator must read: message list, indicators, gauges), all
// in screen coordinates. Tried in turn: below keepClear, right of the owner, left of it,
// above keepClear; the first that fits on `screen` wins, else the one hiding the least.
// `cascade` (pixels) shifts a window shown with others away from keepClear, so windows shown
// together do not hide each other.
UiRect UiPlaceClearOf(int w, int h, const UiRect& owner, const std::vector<UiRect>& keepClear,
                      const UiRect& screen, const UiFrame& frame, int cascade);

// What a selector item named "COM<n>" shows: the name and what it reaches. That is the port
// the scan (port_scan.h, under RS232ScanRoot) finds behind the device path ports.txt maps it to,
// with its USB adapter's product and serial number, cut short to fit the selector
// ("COM1 (ttyUSB0, FT232R USB UART A1B2C3)"), or else the path's last element ("COM1 (ttyS0)").
// For the tooltip: the whole path, and the adapter in full. Other names are shown as they
// are, with no device.
struct UiPortItemText {
    std::string label;
    std::string device;
    std::string adapter; // "FTDI FT232R USB UART, serial A1B2C3, USB 0403:6001"; "" for none
};
UiPortItemText UiDescribePortItem(const char* itemLabel);
