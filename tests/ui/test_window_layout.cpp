// What the window backend decides without the toolkit: where a result window or popup opens
// (clear of the main panel's message list, indicators and gauges, on the screen), and how
// the serial port selector names its items.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rs232/port_scan.h"
#include "platform/ui/window_layout.h"
#include "support/headless_fixture.h"
#include "support/sysfs_tree.h"

namespace {

// --- Placement ---

int64_t Overlap(const UiRect& a, const UiRect& b) {
    int64_t w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    int64_t h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

UiRect WithFrame(const UiRect& r, const UiFrame& f) {
    return {r.x - f.left, r.y - f.top, r.w + f.left + f.right, r.h + f.top + f.bottom};
}

// The main panel, 640 x 520 with its top left corner at (x, y), and what it shows results
// in: the indicators, the message list with its caption, the gauges with their captions.
struct Scene {
    UiRect owner;
    std::vector<UiRect> keepClear;
};
Scene MainPanelAt(int x, int y) {
    return {{x, y, 640, 520},
            {{x + 20, y + 175, 600, 25}, {x + 20, y + 210, 600, 180}, {x + 20, y + 395, 600, 42}}};
}
constexpr int kClearTop = 175, kClearBottom = 437; // of the scene's keepClear, from its top

enum class Where { Below, Right, Left, Above, LeastHidden };

struct PlaceCase {
    const char* name;
    UiRect owner; // x, y of the main panel; w and h unused
    UiRect screen;
    UiFrame frame;
    int w, h, cascade;
    Where where;
};

const PlaceCase kPlaceCases[] = {
    // 1024 x 768: room below the gauges, also for windows cascaded over the first one (the
    // last pushed back up by the screen's bottom edge, still below the gauges).
    {"RoomBelow", {192, 124}, {0, 0, 1024, 768}, {}, 500, 170, 0, Where::Below},
    {"RoomBelowCascaded", {192, 124}, {0, 0, 1024, 768}, {}, 500, 170, 24, Where::Below},
    {"RoomBelowCascadedTwice", {192, 124}, {0, 0, 1024, 768}, {}, 500, 170, 48, Where::Below},
    // A title bar goes above the client area and must not land on the gauges.
    {"TitleBarBelowTheGauges",
     {192, 100},
     {0, 0, 1024, 768},
     {4, 28, 4, 4},
     500,
     170,
     0,
     Where::Below},
    // The second screen of two side by side.
    {"SecondScreen", {1216, 124}, {1024, 0, 1024, 768}, {}, 500, 170, 0, Where::Below},
    // Too short below: beside the panel, on the side with room.
    {"ShortWideScreen", {640, 40}, {0, 0, 1920, 600}, {}, 500, 170, 0, Where::Right},
    {"PanelAtTheRightEdge", {740, 40}, {0, 0, 1400, 600}, {}, 500, 170, 0, Where::Left},
    // Neither below nor beside (the screen's edge would push it back onto the panel): over
    // the panel's settings, above the indicators.
    {"ShortNarrowScreen", {80, 40}, {0, 0, 800, 600}, {}, 500, 170, 0, Where::Above},
    {"BesideWouldBePushedOntoThePanel",
     {230, 40},
     {0, 0, 1100, 600},
     {},
     500,
     170,
     0,
     Where::Above},
    {"ShortNarrowScreenCascaded", {80, 40}, {0, 0, 800, 600}, {}, 500, 170, 24, Where::Above},
    // No spot hides nothing: on the screen, hiding less than the middle of the panel would.
    {"NoRoomAnywhere", {30, 0}, {0, 0, 700, 400}, {}, 500, 200, 0, Where::LeastHidden},
};

class PlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTest, OpensClearOfTheResultsAndOnTheScreen) {
    const PlaceCase& c = GetParam();
    const Scene scene = MainPanelAt(c.owner.x, c.owner.y);
    const UiRect r =
        UiPlaceClearOf(c.w, c.h, scene.owner, scene.keepClear, c.screen, c.frame, c.cascade);
    const UiRect framed = WithFrame(r, c.frame);
    SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
    EXPECT_EQ(r.w, c.w);
    EXPECT_EQ(r.h, c.h);
    EXPECT_GE(framed.x, c.screen.x);
    EXPECT_GE(framed.y, c.screen.y);
    EXPECT_LE(framed.x + framed.w, c.screen.x + c.screen.w);
    EXPECT_LE(framed.y + framed.h, c.screen.y + c.screen.h);

    int64_t hidden = 0;
    for (const UiRect& k : scene.keepClear)
        hidden += Overlap(framed, k);
    const UiRect ownerFramed = WithFrame(scene.owner, c.frame);
    const int centred = c.owner.x + (640 - c.w) / 2 + c.cascade;
    switch (c.where) {
    case Where::Below:
        EXPECT_GE(framed.y, c.owner.y + kClearBottom);
        EXPECT_EQ(r.x, centred);
        break;
    case Where::Above:
        EXPECT_LE(framed.y + framed.h, c.owner.y + kClearTop);
        EXPECT_EQ(r.x, centred);
        break;
    case Where::Right:
        EXPECT_GE(framed.x, ownerFramed.x + ownerFramed.w);
        break;
    case Where::Left:
        EXPECT_LE(framed.x + framed.w, ownerFramed.x);
        break;
    case Where::LeastHidden: {
        UiRect middle{scene.owner.x + (640 - c.w) / 2, scene.owner.y + (520 - c.h) / 2, c.w, c.h};
        int64_t hiddenInTheMiddle = 0;
        for (const UiRect& k : scene.keepClear)
            hiddenInTheMiddle += Overlap(middle, k);
        EXPECT_GT(hidden, 0);
        EXPECT_LT(hidden, hiddenInTheMiddle);
        return;
    }
    }
    EXPECT_EQ(hidden, 0);
}

INSTANTIATE_TEST_SUITE_P(Window, PlaceTest, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Place, WithNothingToKeepClearCentresOverTheOwner) {
    const UiRect owner{100, 50, 640, 520};
    UiRect r = UiPlaceClearOf(400, 150, owner, {}, {0, 0, 1024, 768}, {}, 0);
    EXPECT_EQ(r.x, 100 + 120);
    EXPECT_EQ(r.y, 50 + 185);
    // A window larger than the screen keeps its top left corner on it.
    r = UiPlaceClearOf(1200, 900, owner, {}, {0, 0, 1024, 768}, {}, 0);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
}

// --- Port selector items ---

struct PortCase {
    const char* name;
    const char* portsTxt; // nullptr: no ports.txt
    const char* item;
    const char* label;
    const char* device;
};

const PortCase kPortCases[] = {
    {"DefaultDevice", nullptr, "COM1", "COM1 (ttyS0)", "/dev/ttyS0"},
    {"MappedDevice", "COM3 = /dev/ttyUSB0\n", "COM3", "COM3 (ttyUSB0)", "/dev/ttyUSB0"},
    {"LongPathShowsItsLastElement",
     "# adapters\nCOM2 = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50-if00-port0\n", "COM2",
     "COM2 (usb-FTDI_FT232R_USB_UART_A50-if00-port0)",
     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50-if00-port0"},
    {"TrailingSlash", "COM4 = /dev/ttyACM0/\n", "COM4", "COM4 (ttyACM0)", "/dev/ttyACM0/"},
    {"PathWithoutSlash", "COM4 = ttyACM1\n", "COM4", "COM4 (ttyACM1)", "ttyACM1"},
    {"NetworkPort", "COM3 = rfc2217://bench3:4003\n", "COM3", "COM3 (bench3:4003)",
     "rfc2217://bench3:4003"},
    {"OtherPortsMappingLeavesTheDefault", "COM3 = /dev/ttyUSB0\n", "COM2", "COM2 (ttyS1)",
     "/dev/ttyS1"},
    {"NotAPortName", "COM1 = /dev/ttyUSB0\n", "PCF5087 type 1", "PCF5087 type 1", ""},
};

// The scan looks at a machine of the test's own: an empty one here.
class PortItemTest : public HeadlessFixture, public ::testing::WithParamInterface<PortCase> {
  protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        RS232SetScanRoot(machine_.root().c_str());
    }
    void TearDown() override {
        RS232SetScanRoot(nullptr);
        HeadlessFixture::TearDown();
    }
    dwltest::SysfsTree machine_;
};

TEST_P(PortItemTest, ShowsTheNameAndTheDevicesLastPathElement) {
    const PortCase& c = GetParam();
    if (c.portsTxt) WriteFile("ports.txt", c.portsTxt);
    UiPortItemText text = UiDescribePortItem(c.item);
    EXPECT_EQ(text.label, c.label);
    EXPECT_EQ(text.device, c.device);
}

INSTANTIATE_TEST_SUITE_P(Window, PortItemTest, ::testing::ValuesIn(kPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What each item reaches on a machine with adapters: the tty, and the adapter's product and
// serial number, cut to fit the selector; the tooltip has the adapter in full.
struct AdapterCase {
    const char* name;
    const char* portsTxt;
    const char* item;
    const char* label;
    const char* adapter;
};

const AdapterCase kAdapterCases[] = {
    {"UsbAdapter", "COM1 = /dev/ttyUSB0\n", "COM1", "COM1 (ttyUSB0, FT232R USB UART A1B2C3)",
     "FTDI FT232R USB UART, serial A1B2C3, USB 0403:6001"},
    {"ByIdPathShowsTheTtyItLinksTo",
     "COM2 = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\n", "COM2",
     "COM2 (ttyUSB0, FT232R USB UART A1B2C3)",
     "FTDI FT232R USB UART, serial A1B2C3, USB 0403:6001"},
    {"LongProductGivesWayToTheSerialNumber", "COM3 = /dev/ttyUSB1\n", "COM3",
     "COM3 (ttyUSB1, USB-to-Seria... SN123456)",
     "Cables Inc USB-to-Serial Cable of Some Length, serial SN123456, USB 067b:2303"},
    {"MakerWhenNoProductNorSerial", "COM4 = /dev/ttyACM0\n", "COM4", "COM4 (ttyACM0, Arduino)",
     "Arduino, USB 2341:0043"},
    {"BoardUartHasNoAdapter", nullptr, "COM1", "COM1 (ttyS0)", ""},
};

class PortItemAdapterTest : public PortItemTest {
  protected:
    void SetUp() override {
        PortItemTest::SetUp();
        machine_.AddUsb({"ttyUSB0", "1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3"});
        machine_.AddUsb({"ttyUSB1", "1-3", "067b", "2303", "Cables Inc",
                         "USB-to-Serial Cable of Some Length", "SN123456"});
        machine_.AddUsb({"ttyACM0", "1-4", "2341", "0043", "Arduino", "", "", false});
        machine_.AddUart("ttyS0", true);
    }
};

TEST_F(PortItemAdapterTest, ShowsTheTtyAndTheAdapterItReaches) {
    for (const AdapterCase& c : kAdapterCases) {
        SCOPED_TRACE(c.name);
        std::remove("ports.txt");
        if (c.portsTxt) WriteFile("ports.txt", c.portsTxt);
        UiPortItemText text = UiDescribePortItem(c.item);
        EXPECT_EQ(text.label, c.label);
        EXPECT_EQ(text.adapter, c.adapter);
    }
}

} // namespace
