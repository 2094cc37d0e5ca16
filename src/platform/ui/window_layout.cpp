#include "platform/ui/window_layout.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/rs232/port_scan.h"
#include "platform/rs232/rs232.h"

namespace {

constexpr int kGap = 8; // between a window's frame and what it must not hide
// Characters of a port item's adapter text ("FT232R USB UART A1B2C3"): the selector is narrow.
constexpr size_t kAdapterLabelMax = 24;

// The last element of a path: "/dev/serial/by-id/usb-X-port0" gives "usb-X-port0".
std::string LastElement(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash + 1 < path.size()) path = path.substr(slash + 1);
    return path;
}

// At most `max` bytes of text, not cutting a UTF-8 character in two.
std::string Cut(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    while (max > 0 && (static_cast<unsigned char>(text[max]) & 0xC0) == 0x80)
        --max;
    return text.substr(0, max);
}

// The product (else the maker) and the serial number; the serial number is what tells two
// adapters of a kind apart, so the product gives way first ("..." marks the cut).
std::string AdapterLabel(const SerialPortInfo& port) {
    std::string what = !port.product.empty() ? port.product : port.manufacturer;
    const std::string serial = Cut(port.serial, kAdapterLabelMax);
    // What is left for the product beside the serial number and its blank.
    const size_t room = serial.empty() ? kAdapterLabelMax
                        : serial.size() + 1 < kAdapterLabelMax
                            ? kAdapterLabelMax - serial.size() - 1
                            : 0;
    if (room < 4) return serial;
    if (what.size() > room) what = Cut(what, room - 3) + "...";
    if (what.empty() || serial.empty()) return what + serial;
    return what + " " + serial;
}

std::string AdapterTip(const SerialPortInfo& port) {
    std::string tip = port.manufacturer;
    if (!port.product.empty()) tip += (tip.empty() ? "" : " ") + port.product;
    if (!port.serial.empty())
        tip += (tip.empty() ? "" : ", ") + std::string("serial ") + port.serial;
    return tip + (tip.empty() ? "" : ", ") + "USB " + port.vendorId + ":" + port.productId;
}

int64_t OverlapArea(const UiRect& a, const UiRect& b) {
    int64_t w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    int64_t h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

UiRect Bounds(const std::vector<UiRect>& rects) {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (const UiRect& r : rects) {
        left = std::min(left, r.x);
        top = std::min(top, r.y);
        right = std::max(right, r.x + r.w);
        bottom = std::max(bottom, r.y + r.h);
    }
    return {left, top, right - left, bottom - top};
}

// Moves the frame of a window whose client area is at (x, y) onto the screen, as far as it
// fits (a frame larger than the screen keeps its top left corner on it).
UiRect ClampedFrame(int x, int y, int w, int h, const UiFrame& f, const UiRect& screen) {
    UiRect r{x - f.left, y - f.top, w + f.left + f.right, h + f.top + f.bottom};
    r.x = std::max(screen.x, std::min(r.x, screen.x + screen.w - r.w));
    r.y = std::max(screen.y, std::min(r.y, screen.y + screen.h - r.h));
    return r;
}

} // namespace

UiRect UiPlaceClearOf(int w, int h, const UiRect& owner, const std::vector<UiRect>& keepClear,
                      const UiRect& screen, const UiFrame& frame, int cascade) {
    const int centreX = owner.x + owner.w / 2 - w / 2;
    struct Spot {
        int x, y;
        bool beside; // only where it leaves the owner whole
    };
    std::vector<Spot> spots;
    if (keepClear.empty()) {
        spots.push_back({centreX + cascade, owner.y + owner.h / 2 - h / 2 + cascade, false});
    } else {
        const UiRect area = Bounds(keepClear);
        const int below = area.y + area.h + kGap + frame.top;
        const int right = owner.x + owner.w + frame.right + kGap + frame.left;
        const int left = owner.x - frame.left - kGap - frame.right - w;
        const int above = area.y - kGap - frame.bottom - h;
        spots = {
            {centreX + cascade, below + cascade, false},
            {right + cascade, owner.y + cascade, true},
            {left - cascade, owner.y + cascade, true},
            {centreX + cascade, above - cascade, false},
        };
    }

    UiRect best;
    int64_t bestHidden = -1;
    for (const Spot& s : spots) {
        UiRect r = ClampedFrame(s.x, s.y, w, h, frame, screen);
        int64_t hidden = 0;
        for (const UiRect& k : keepClear)
            hidden += OverlapArea(r, k);
        if (bestHidden < 0 || hidden < bestHidden) {
            best = r;
            bestHidden = hidden;
        }
        // A window pushed back onto the owner by the screen's edge is no longer beside it:
        // the spot above is the tidier one then.
        const UiRect ownerFrame{owner.x - frame.left, owner.y - frame.top,
                                owner.w + frame.left + frame.right,
                                owner.h + frame.top + frame.bottom};
        if (hidden == 0 && (!s.beside || OverlapArea(r, ownerFrame) == 0)) {
            best = r;
            break;
        }
    }
    return {best.x + frame.left, best.y + frame.top, w, h};
}

UiPortItemText UiDescribePortItem(const char* itemLabel) {
    UiPortItemText text{itemLabel ? itemLabel : "", "", ""};
    char path[1024];
    if (!itemLabel || !ResolvePortDevice(itemLabel, path, sizeof path)) return text;
    text.device = path;
    std::string reaches = LastElement(text.device);
    const std::string& root = RS232ScanRoot();
    for (const SerialPortInfo& port : RS232ScanPorts(root, false)) {
        if (!RS232PathReachesPort(root, text.device, port)) continue;
        reaches = LastElement(port.device);
        if (port.usb) {
            const std::string adapter = AdapterLabel(port);
            if (!adapter.empty()) reaches += ", " + adapter;
            text.adapter = AdapterTip(port);
        }
        break;
    }
    text.label += " (" + reaches + ")";
    return text;
}
