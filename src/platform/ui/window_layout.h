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

// What a selector item named "COM<n>" shows: the name and the last element of the device
// path ports.txt maps it to ("COM1 (ttyUSB0)"), and the whole path, for the tooltip. Other
// names are shown as they are, with no device.
struct UiPortItemText {
    std::string label;
    std::string device;
};
UiPortItemText UiDescribePortItem(const char* itemLabel);
