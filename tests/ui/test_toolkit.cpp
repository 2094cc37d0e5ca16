// The toolkit layer on tables of its own: the model, callbacks and their re-entrancy, the
// headless backend's scripting, and the console backend's output.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/rs232/rs232.h"
#include "platform/ui/console/console.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/panel_tables.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "records/context.h"
#include "records/mmi_uir.h"
#include "records/utility_uir.h"
#include "support/pty.h"

namespace {

// --- What the callbacks saw ---

struct Call {
    int panel;
    int control; // 0 for panel callbacks, the item for menu callbacks
    int event;   // -1 for menu callbacks
};
std::vector<Call> g_calls;

int RecordCtrl(int panel, int control, int event, void*, int, int) {
    g_calls.push_back({panel, control, event});
    return 0;
}
int RecordPanel(int panel, int event, void*, int, int) {
    g_calls.push_back({panel, 0, event});
    return 0;
}
void RecordMenu(int menuBar, int item, void*, int panel) {
    g_calls.push_back({panel, item, -1});
    (void)menuBar;
}
int DiscardOwnPanel(int panel, int control, int event, void*, int, int) {
    g_calls.push_back({panel, control, event});
    DiscardPanel(panel);
    return 0;
}
int DiscardOnClose(int panel, int event, void*, int, int) {
    g_calls.push_back({panel, 0, event});
    if (event == EVENT_CLOSE) DiscardPanel(panel);
    return 0;
}
// Loads enough panels to move the model's storage, then discards its own panel.
int ChurnAndDiscard(int panel, int control, int event, void*, int, int) {
    g_calls.push_back({panel, control, event});
    for (int i = 0; i < 64; ++i)
        LoadPanel(0, "test.uir", 1);
    DiscardPanel(panel);
    return 0;
}
// Pumps events from inside a callback.
int PumpInside(int panel, int control, int event, void*, int, int) {
    g_calls.push_back({panel, control, event});
    ProcessSystemEvents();
    g_calls.push_back({panel, control, 100 + event}); // after the nested pump
    return 0;
}
void QuitMenu(int, int, void*, int) {
    QuitUserInterface(7);
}
void DiscardBarMenu(int menuBar, int item, void*, int panel) {
    g_calls.push_back({panel, item, -1});
    DiscardMenuBar(menuBar);
}
// Turns its own check item's mark over, as a program's setting does.
void ToggleMenu(int menuBar, int item, void*, int panel) {
    g_calls.push_back({panel, item, -1});
    int on = 0;
    if (GetMenuBarAttribute(menuBar, item, ATTR_CHECKED, &on) == 0)
        SetMenuBarAttribute(menuBar, item, ATTR_CHECKED, !on);
}
// What the backend was asked to show of the check marks, one entry per request.
std::vector<std::vector<bool>> g_shownChecks;
void RecordChecks(const UiMenuBarState& bar) {
    g_shownChecks.push_back(bar.checked);
}

// --- Test tables ---

constexpr ControlDef Ctl(int number, ControlKind kind, const char* label,
                         CtrlCallbackPtr callback = nullptr) {
    return ControlDef{number, kind, label, 0, 0, 10, 10, callback};
}
constexpr ControlDef Dimmed(ControlDef c) {
    c.initiallyDimmed = true;
    return c;
}
constexpr ControlDef ClosesPanel(ControlDef c) {
    c.closesPanel = true;
    return c;
}
constexpr ControlDef Ring(int number, std::span<const RingItem> items, int initial,
                          CtrlCallbackPtr callback) {
    ControlDef c = Ctl(number, ControlKind::Ring, "ring", callback);
    c.items = items;
    c.initialValue = initial;
    return c;
}
constexpr PanelDef Panel(const char* file, int number, PanelCallbackPtr callback,
                         std::span<const ControlDef> controls) {
    return PanelDef{file, number, "title", 100, 100, callback, controls};
}

const RingItem kRingItems[] = {{"one", 1}, {"two", 2}, {"five", 5}};

enum { BTN = 2, RING = 3, NUM = 4, TEXTBOX = 5, LIST = 6, GAUGE = 7, LED = 8, MSG = 9 };

const ControlDef kControls[] = {
    Ctl(BTN, ControlKind::Button, "Go", RecordCtrl), Ring(RING, kRingItems, 2, RecordCtrl),
    Dimmed(Ctl(NUM, ControlKind::Numeric, "N")),     Ctl(TEXTBOX, ControlKind::TextBox, "Box"),
    Ctl(LIST, ControlKind::ListBox, "List"),         Ctl(GAUGE, ControlKind::Gauge, "G"),
    Ctl(LED, ControlKind::Indicator, "Lamp"),        Ctl(MSG, ControlKind::TextMessage, "initial"),
};

// A ring whose initial value is none of its items' starts on its first item.
const ControlDef kOddRing[] = {Ring(2, kRingItems, 4, nullptr)};

const ControlDef kSelfDiscard[] = {
    ClosesPanel(Ctl(2, ControlKind::Button, "Close me", DiscardOwnPanel)),
    Ring(3, kRingItems, 1, ChurnAndDiscard),
    Ctl(4, ControlKind::Button, "Pump", PumpInside),
};

const PanelDef kPanels[] = {
    Panel("test.uir", 1, RecordPanel, kControls),
    Panel("test.uir", 2, nullptr, kOddRing),
    // No panel callback: the close box presses the closesPanel button.
    Panel("test.uir", 3, nullptr, kSelfDiscard),
    Panel("test.uir", 4, DiscardOnClose, std::span(kSelfDiscard).first(1)),
};

// Radio items: two in Options/Size beside a plain one, and the Mode menu's; check items
// among both.
const MenuItemDef kMenuItems[] = {
    {1, "File", 0, nullptr},
    {10, "Open", 1, RecordMenu},
    {2, "Options", 0, nullptr},
    {20, "Speed", 2, nullptr},
    {21, "Fast", 20, RecordMenu},
    {30, "Size", 2, nullptr},
    {31, "Fast", 30, RecordMenu},
    {32, "Small", 30, RecordMenu, true},
    {33, "Large", 30, RecordMenu, true},
    {34, "Grid", 30, RecordMenu, false, true},
    {3, "Quit", 0, nullptr},
    {40, "Quit", 3, QuitMenu},
    {4, "Mode", 0, nullptr},
    {50, "Slow", 4, RecordMenu, true},
    {51, "Quick", 4, RecordMenu, true},
    {52, "Reset", 4, RecordMenu},
    {53, "Lock", 4, DiscardBarMenu, true},
    {54, "Beep", 4, RecordMenu, false, true},
    {55, "Auto", 4, ToggleMenu, false, true},
};

const MenuBarDef kMenuBars[] = {{"test.uir", 1, kMenuItems}};

const ResourceTables kTables = {kPanels, kMenuBars};

class Toolkit : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        UiUseBackend(&HeadlessBackend());
        UiUseResourceTables(&kTables);
        HeadlessReset();
        ASSERT_EQ(InitUserInterface(0, nullptr), 1);
    }
    void TearDown() override {
        CloseUserInterface();
        HeadlessReset();
    }
};

TEST_F(Toolkit, LoadDisplayDiscard) {
    int p = LoadPanel(0, "test.uir", 1);
    ASSERT_GT(p, 0);
    EXPECT_FALSE(HeadlessPanelDisplayed(p)) << "a loaded panel stays hidden";
    EXPECT_EQ(HeadlessDisplayCount("test.uir", 1), 0);

    EXPECT_EQ(DisplayPanel(p), 0);
    EXPECT_TRUE(HeadlessPanelDisplayed(p));
    ASSERT_EQ(HeadlessDisplayHistory().size(), 1u);
    EXPECT_EQ(HeadlessDisplayHistory()[0].handle, p);
    EXPECT_EQ(HeadlessDisplayHistory()[0].resourceFile, "test.uir");
    EXPECT_EQ(HeadlessDisplayHistory()[0].panelNumber, 1);
    EXPECT_EQ(HeadlessFindPanel("test.uir", 1), p);

    // Controls in table order, with their initial state.
    const UiPanelState* s = UiFindPanel(p);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->controls.size(), 8u);
    for (size_t i = 0; i < s->controls.size(); ++i)
        EXPECT_EQ(s->controls[i].def, &kControls[i]);
    EXPECT_EQ(HeadlessValue(p, RING), 2);
    EXPECT_TRUE(HeadlessDimmed(p, NUM));
    EXPECT_FALSE(HeadlessDimmed(p, BTN));
    EXPECT_EQ(HeadlessText(p, MSG), "initial");
    EXPECT_EQ(HeadlessSelectedIndex(p, LIST), -1);

    int odd = LoadPanel(0, "test.uir", 2);
    EXPECT_EQ(HeadlessValue(odd, 2), 1) << "initial value not among the items: first item";

    EXPECT_EQ(DiscardPanel(p), 0);
    EXPECT_EQ(UiFindPanel(p), nullptr);
    EXPECT_EQ(HeadlessFindPanel("test.uir", 1), 0);
    EXPECT_LT(DisplayPanel(p), 0);
    EXPECT_LT(DiscardPanel(p), 0);
    EXPECT_EQ(HeadlessDisplayHistory().size(), 1u) << "the history keeps discarded panels";
}

TEST_F(Toolkit, UnknownResourcesAndMissingTables) {
    EXPECT_LT(LoadPanel(0, "test.uir", 99), 0);
    EXPECT_LT(LoadPanel(0, "TEST.UIR", 1), 0) << "file names compare exactly";
    EXPECT_LT(LoadPanel(0, nullptr, 1), 0);
    EXPECT_LT(LoadPanel(12345, "test.uir", 1), 0) << "unknown parent";
    int p = LoadPanel(0, "test.uir", 1);
    EXPECT_LT(LoadMenuBar(p, "test.uir", 2), 0);
    EXPECT_LT(LoadMenuBar(p + 1000, "test.uir", 1), 0);
    UiUseResourceTables(nullptr);
    EXPECT_LT(LoadPanel(0, "test.uir", 1), 0);
    UiUseResourceTables(&kTables);
    EXPECT_EQ(UiAllPanels().size(), 1u);
}

TEST_F(Toolkit, HandlesAreUniqueAndNeverReused) {
    std::vector<int> seen;
    for (int round = 0; round < 5; ++round) {
        int p = LoadPanel(0, "test.uir", 1);
        int m = LoadMenuBar(p, "test.uir", 1);
        int m2 = LoadMenuBar(p, "test.uir", 1); // replaces m
        ASSERT_GT(p, 0);
        ASSERT_GT(m, 0);
        ASSERT_GT(m2, 0);
        EXPECT_EQ(UiFindMenuBar(m), nullptr) << "a second menu bar replaces the first";
        EXPECT_EQ(HeadlessMenuBarOf(p), m2);
        for (int h : {p, m, m2}) {
            for (int old : seen)
                EXPECT_NE(h, old);
            seen.push_back(h);
        }
        DiscardPanel(p);
        EXPECT_EQ(UiFindMenuBar(m2), nullptr) << "discarding a panel drops its menu bar";
    }
}

TEST_F(Toolkit, ValuesTextsAndAttributes) {
    int p = LoadPanel(0, "test.uir", 1);
    int v = 0;

    EXPECT_EQ(SetCtrlVal(p, RING, 5), 0);
    EXPECT_EQ(GetCtrlVal(p, RING, &v), 0);
    EXPECT_EQ(v, 5);
    // A value none of the items has is kept as set (a restored port beyond the list).
    EXPECT_EQ(SetCtrlVal(p, RING, -1), 0);
    EXPECT_EQ(GetCtrlVal(p, RING, &v), 0);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(SetCtrlIndex(p, RING, 2), 0);
    EXPECT_EQ(HeadlessValue(p, RING), 5);
    EXPECT_LT(SetCtrlIndex(p, RING, 3), 0);

    EXPECT_EQ(SetCtrlVal(p, NUM, 1000), 0);
    EXPECT_EQ(HeadlessValue(p, NUM), 1000);
    EXPECT_EQ(SetCtrlVal(p, GAUGE, 42), 0);
    EXPECT_EQ(HeadlessValue(p, GAUGE), 42);

    EXPECT_EQ(SetCtrlVal(p, MSG, "hello"), 0);
    EXPECT_EQ(HeadlessText(p, MSG), "hello");
    EXPECT_LT(SetCtrlVal(p, RING, "text"), 0) << "a ring takes no text";
    EXPECT_EQ(HeadlessValue(p, RING), 5);
    EXPECT_LT(GetCtrlVal(p, RING, nullptr), 0);

    EXPECT_EQ(SetCtrlAttribute(p, BTN, ATTR_DIMMED, 1), 0);
    EXPECT_TRUE(HeadlessDimmed(p, BTN));
    EXPECT_EQ(SetCtrlAttribute(p, BTN, ATTR_DIMMED, 0), 0);
    EXPECT_FALSE(HeadlessDimmed(p, BTN));
    EXPECT_EQ(SetCtrlAttribute(p, MSG, ATTR_LABEL_TEXT, "3 min 7 sec"), 0);
    EXPECT_EQ(HeadlessText(p, MSG), "3 min 7 sec");
    EXPECT_EQ(SetCtrlAttribute(p, LED, ATTR_INDICATOR_TEXT, "BOOT FROM A PCF5087"), 0);
    EXPECT_EQ(HeadlessIndicatorText(p, LED), "BOOT FROM A PCF5087");
    EXPECT_EQ(SetCtrlVal(p, LED, 1), 0);
    EXPECT_EQ(HeadlessValue(p, LED), 1);
    EXPECT_EQ(HeadlessIndicatorText(p, LED), "BOOT FROM A PCF5087") << "the lamp keeps its text";

    EXPECT_LT(SetCtrlAttribute(p, BTN, 12345, 1), 0);
    EXPECT_LT(SetCtrlAttribute(p, BTN, ATTR_DIMMED, "1"), 0) << "dimming takes an integer";
    EXPECT_LT(SetCtrlAttribute(p, MSG, ATTR_INDICATOR_TEXT, nullptr), 0);
    EXPECT_FALSE(HeadlessDimmed(p, BTN));
}

TEST_F(Toolkit, ListInsertionAndSelection) {
    int p = LoadPanel(0, "test.uir", 1);
    using Lines = std::vector<std::string>;

    EXPECT_LT(SetCtrlIndex(p, LIST, 0), 0) << "nothing to select in an empty list";
    EXPECT_EQ(InsertListItem(p, LIST, 0, " first ", 0), 0);
    EXPECT_EQ(SetCtrlIndex(p, LIST, 0), 0);
    EXPECT_EQ(HeadlessSelectedIndex(p, LIST), 0);
    EXPECT_EQ(InsertListItem(p, LIST, -1, "end", 0), 0);
    EXPECT_EQ(InsertListItem(p, LIST, 99, "clamped", 0), 0);
    EXPECT_EQ(InsertListItem(p, LIST, 0, "top", 0), 0);
    EXPECT_EQ(InsertListItem(p, LIST, -5, "top2", 0), 0);
    EXPECT_EQ(InsertListItem(p, LIST, 2, "middle", 0), 0);
    EXPECT_EQ(HeadlessLines(p, LIST),
              (Lines{"top2", "top", "middle", " first ", "end", "clamped"}));
    EXPECT_EQ(HeadlessSelectedIndex(p, LIST), 3) << "the selection follows its line";
    EXPECT_EQ(SetCtrlIndex(p, LIST, 5), 0);
    EXPECT_EQ(HeadlessSelectedIndex(p, LIST), 5);
    EXPECT_LT(SetCtrlIndex(p, LIST, 6), 0);
    EXPECT_LT(SetCtrlIndex(p, LIST, -1), 0);
    EXPECT_EQ(HeadlessSelectedIndex(p, LIST), 5);
    EXPECT_LT(InsertListItem(p, BTN, -1, "x", 0), 0) << "only lists take items";
    EXPECT_LT(InsertListItem(p, LIST, -1, nullptr, 0), 0);
    EXPECT_EQ(HeadlessLines(p, LIST).size(), 6u);

    // Text box: emptied, then the path as its line 0.
    EXPECT_EQ(ResetTextBox(p, TEXTBOX, "old\ncontent"), 0);
    EXPECT_EQ(HeadlessLines(p, TEXTBOX), (Lines{"old", "content"}));
    EXPECT_EQ(ResetTextBox(p, TEXTBOX, ""), 0);
    EXPECT_TRUE(HeadlessLines(p, TEXTBOX).empty());
    EXPECT_EQ(InsertTextBoxLine(p, TEXTBOX, 0, "D:\\soft\\image.cla"), 0);
    EXPECT_EQ(HeadlessText(p, TEXTBOX), "D:\\soft\\image.cla");
    EXPECT_EQ(InsertTextBoxLine(p, TEXTBOX, -1, "second"), 0);
    EXPECT_EQ(HeadlessText(p, TEXTBOX), "D:\\soft\\image.cla\nsecond");
    EXPECT_LT(ResetTextBox(p, LIST, ""), 0);
}

TEST_F(Toolkit, OperationsOnBadHandlesChangeNothing) {
    int p = LoadPanel(0, "test.uir", 1);
    int m = LoadMenuBar(p, "test.uir", 1);
    const int badPanel = p + 500;
    const int badControl = 77;
    int v = 123;
    for (int panel : {badPanel, 0, -1, m}) { // a menu bar handle is no panel
        SCOPED_TRACE(panel);
        EXPECT_LT(SetCtrlVal(panel, BTN, 1), 0);
        EXPECT_LT(SetCtrlVal(panel, MSG, "x"), 0);
        EXPECT_LT(GetCtrlVal(panel, RING, &v), 0);
        EXPECT_LT(SetCtrlAttribute(panel, BTN, ATTR_DIMMED, 1), 0);
        EXPECT_LT(SetCtrlAttribute(panel, MSG, ATTR_LABEL_TEXT, "x"), 0);
        EXPECT_LT(InsertListItem(panel, LIST, -1, "x", 0), 0);
        EXPECT_LT(SetCtrlIndex(panel, LIST, 0), 0);
        EXPECT_LT(ResetTextBox(panel, TEXTBOX, ""), 0);
        EXPECT_LT(InsertTextBoxLine(panel, TEXTBOX, 0, "x"), 0);
        EXPECT_LT(DisplayPanel(panel), 0);
        EXPECT_LT(DiscardPanel(panel), 0);
        EXPECT_LT(LoadMenuBar(panel, "test.uir", 1), 0);
    }
    EXPECT_LT(SetCtrlVal(p, badControl, 1), 0);
    EXPECT_LT(SetCtrlVal(p, badControl, "x"), 0);
    EXPECT_LT(GetCtrlVal(p, badControl, &v), 0);
    EXPECT_LT(SetCtrlAttribute(p, badControl, ATTR_DIMMED, 1), 0);
    EXPECT_LT(InsertListItem(p, badControl, -1, "x", 0), 0);
    EXPECT_LT(DiscardMenuBar(p), 0) << "a panel handle is no menu bar";
    EXPECT_LT(DiscardMenuBar(m + 500), 0);
    EXPECT_EQ(v, 123);

    // Operator actions on unknown targets are ignored.
    UiDispatchControlEvent(badPanel, BTN, EVENT_COMMIT);
    UiDispatchValueChange(p, badControl, 3);
    UiDispatchPanelClose(badPanel);
    UiDispatchMenuItem(m + 500, 10);
    UiDispatchMenuItem(m, 999);
    EXPECT_TRUE(g_calls.empty());

    // The panel and its menu bar are as they were.
    EXPECT_EQ(UiAllPanels().size(), 1u);
    EXPECT_EQ(HeadlessMenuBarOf(p), m);
    EXPECT_FALSE(HeadlessDimmed(p, BTN));
    EXPECT_EQ(HeadlessValue(p, RING), 2);
    EXPECT_TRUE(HeadlessLines(p, LIST).empty());
}

TEST_F(Toolkit, CallbacksGetTheirEvents) {
    int p = LoadPanel(0, "test.uir", 1);
    ASSERT_TRUE(HeadlessPress(p, BTN));
    ASSERT_TRUE(HeadlessChangeValue(p, RING, 5));
    ASSERT_TRUE(HeadlessClosePanel(p));
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].panel, p);
    EXPECT_EQ(g_calls[0].control, BTN);
    EXPECT_EQ(g_calls[0].event, EVENT_COMMIT);
    EXPECT_EQ(g_calls[1].control, RING);
    EXPECT_EQ(g_calls[1].event, EVENT_VAL_CHANGED);
    EXPECT_EQ(HeadlessValue(p, RING), 5) << "the value is in the model before the callback";
    EXPECT_EQ(g_calls[2].panel, p);
    EXPECT_EQ(g_calls[2].control, 0);
    EXPECT_EQ(g_calls[2].event, EVENT_CLOSE);
    EXPECT_NE(UiFindPanel(p), nullptr) << "closing only tells the callback";

    // A dimmed control cannot be operated; unknown controls neither.
    SetCtrlAttribute(p, BTN, ATTR_DIMMED, 1);
    SetCtrlAttribute(p, RING, ATTR_DIMMED, 1);
    EXPECT_FALSE(HeadlessPress(p, BTN));
    EXPECT_FALSE(HeadlessChangeValue(p, RING, 1));
    EXPECT_FALSE(HeadlessPress(p, 99));
    EXPECT_FALSE(HeadlessClosePanel(p + 100));
    EXPECT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(HeadlessValue(p, RING), 5);
}

TEST_F(Toolkit, CallbackMayDiscardItsOwnPanel) {
    // Close box of a panel without callback: its closesPanel button, which discards.
    int a = LoadPanel(0, "test.uir", 3);
    int keep = LoadPanel(0, "test.uir", 1);
    ASSERT_TRUE(HeadlessClosePanel(a));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].control, 2);
    EXPECT_EQ(g_calls[0].event, EVENT_COMMIT);
    EXPECT_EQ(UiFindPanel(a), nullptr);

    // A panel callback that discards on close.
    int b = LoadPanel(0, "test.uir", 4);
    ASSERT_TRUE(HeadlessClosePanel(b));
    EXPECT_EQ(UiFindPanel(b), nullptr);

    // A value change whose callback loads many panels (the model grows) and discards its own.
    int c = LoadPanel(0, "test.uir", 3);
    ASSERT_TRUE(HeadlessChangeValue(c, 3, 2));
    EXPECT_EQ(UiFindPanel(c), nullptr);
    EXPECT_EQ(HeadlessFindPanels("test.uir", 1).size(), 65u);
    EXPECT_NE(UiFindPanel(keep), nullptr);
}

TEST_F(Toolkit, PostedActionsRunInsideProcessSystemEvents) {
    int p = LoadPanel(0, "test.uir", 3);
    int order = 0;
    int firstAt = 0, secondAt = 0, thirdAt = 0;
    // The first action presses a button whose callback pumps events: the second action runs
    // inside that nested pump, before the callback returns.
    HeadlessPostAction([&] {
        firstAt = ++order;
        HeadlessPress(p, 4);
    });
    HeadlessPostAction([&] { secondAt = ++order; });
    // Held back until its condition holds.
    bool ready = false;
    HeadlessPostActionWhen([&] { return ready; }, [&] { thirdAt = ++order; });
    EXPECT_EQ(HeadlessPendingActions(), 3);

    ProcessSystemEvents();
    EXPECT_EQ(firstAt, 1);
    EXPECT_EQ(secondAt, 2);
    EXPECT_EQ(thirdAt, 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].event, EVENT_COMMIT);
    EXPECT_EQ(g_calls[1].event, 100 + EVENT_COMMIT) << "the callback finished after its pump";
    EXPECT_EQ(HeadlessPendingActions(), 1);

    ProcessSystemEvents();
    EXPECT_EQ(thirdAt, 0);
    ready = true;
    ProcessSystemEvents();
    EXPECT_EQ(thirdAt, 3);
    EXPECT_EQ(HeadlessPendingActions(), 0);

    // An action posted while actions run waits for the next pump, so a pump always returns.
    int reposts = 0;
    std::function<void()> again = [&] {
        ++reposts;
        HeadlessPostAction(again);
    };
    HeadlessPostAction(again);
    ProcessSystemEvents();
    EXPECT_EQ(reposts, 1);
    ProcessSystemEvents();
    EXPECT_EQ(reposts, 2);
}

TEST_F(Toolkit, RunUserInterfaceEndsOnQuit) {
    int p = LoadPanel(0, "test.uir", 1);
    int m = LoadMenuBar(p, "test.uir", 1);
    HeadlessPostAction([&] { HeadlessChooseMenuItem(m, "Quit"); });
    EXPECT_EQ(RunUserInterface(), 7);
    EXPECT_FALSE(UiQuitRequested()) << "the loop consumes the request";
    QuitUserInterface(0);
    EXPECT_TRUE(UiQuitRequested());
    EXPECT_EQ(RunUserInterface(), 0);
}

TEST_F(Toolkit, MenuBarItemsByCallbackLabelAndPath) {
    int p = LoadPanel(0, "test.uir", 1);
    int m = LoadMenuBar(p, "test.uir", 1);
    ASSERT_GT(m, 0);
    EXPECT_NE(m, p);
    EXPECT_TRUE(HeadlessHasMenuBar(p));
    ASSERT_NE(UiFindMenuBar(m), nullptr);
    EXPECT_EQ(UiFindMenuBar(m)->panel, p);

    EXPECT_TRUE(HeadlessChooseMenuItem(m, RecordMenu)); // first item with that callback
    EXPECT_TRUE(HeadlessChooseMenuItem(m, "Options/Size/Fast"));
    EXPECT_TRUE(HeadlessChooseMenuItem(m, "Fast")); // first "Fast"
    EXPECT_FALSE(HeadlessChooseMenuItem(m, "Options/Fast")) << "a path must be complete";
    EXPECT_FALSE(HeadlessChooseMenuItem(m, "Options")) << "a menu title runs nothing";
    EXPECT_FALSE(HeadlessChooseMenuItem(m, "Nothing"));
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].control, 10);
    EXPECT_EQ(g_calls[0].panel, p) << "menu callbacks get the panel";
    EXPECT_EQ(g_calls[1].control, 31);
    EXPECT_EQ(g_calls[2].control, 21);

    EXPECT_EQ(DiscardMenuBar(m), 0);
    EXPECT_FALSE(HeadlessHasMenuBar(p));
    EXPECT_FALSE(HeadlessChooseMenuItem(m, "File/Open")) << "a discarded bar runs nothing";
    UiDispatchMenuItem(m, 10);
    EXPECT_EQ(g_calls.size(), 3u);
    EXPECT_LT(DiscardMenuBar(m), 0);

    int m2 = LoadMenuBar(p, "test.uir", 1);
    EXPECT_GT(m2, m) << "reloaded under a new handle";
    EXPECT_TRUE(HeadlessChooseMenuItem(m2, "File/Open"));
}

TEST_F(Toolkit, RadioItemsCarryOneCheckMarkPerMenu) {
    static UiBackend recorder; // still in use if an assertion ends the test early
    recorder = HeadlessBackend();
    recorder.menuChecksChanged = RecordChecks;
    UiUseBackend(&recorder);
    g_shownChecks.clear();
    using Paths = std::vector<std::string>;
    int p = LoadPanel(0, "test.uir", 1);
    int m = LoadMenuBar(p, "test.uir", 1);
    EXPECT_TRUE(HeadlessCheckedMenuItems(m).empty()) << "a new bar has no mark";

    EXPECT_EQ(SetMenuBarAttribute(m, 50, ATTR_CHECKED, 1), 0);
    EXPECT_EQ(SetMenuBarAttribute(m, 33, ATTR_CHECKED, 1), 0);
    EXPECT_EQ(HeadlessCheckedMenuItems(m), (Paths{"Options/Size/Large", "Mode/Slow"}));
    EXPECT_EQ(SetMenuBarAttribute(m, 51, ATTR_CHECKED, 1), 0);
    EXPECT_EQ(HeadlessCheckedMenuItems(m), (Paths{"Options/Size/Large", "Mode/Quick"}))
        << "the mark moves within its menu only";
    int v = -1;
    EXPECT_EQ(GetMenuBarAttribute(m, 51, ATTR_CHECKED, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(GetMenuBarAttribute(m, 50, ATTR_CHECKED, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(SetMenuBarAttribute(m, 33, ATTR_CHECKED, 0), 0);
    EXPECT_EQ(HeadlessCheckedMenuItems(m), (Paths{"Mode/Quick"})) << "a menu may have no mark";
    // The backend was asked to show every change, with the marks after it.
    ASSERT_EQ(g_shownChecks.size(), 4u);
    EXPECT_EQ(g_shownChecks.back(), UiFindMenuBar(m)->checked);

    // Errors change nothing.
    v = 7;
    EXPECT_EQ(SetMenuBarAttribute(m, 52, ATTR_CHECKED, 1), UI_ERR_WRONG_KIND) << "a plain item";
    EXPECT_EQ(SetMenuBarAttribute(m, 4, ATTR_CHECKED, 1), UI_ERR_WRONG_KIND) << "a menu title";
    EXPECT_EQ(GetMenuBarAttribute(m, 31, ATTR_CHECKED, &v), UI_ERR_WRONG_KIND);
    EXPECT_EQ(SetMenuBarAttribute(m, 999, ATTR_CHECKED, 1), UI_ERR_BAD_MENU_ITEM);
    EXPECT_EQ(SetMenuBarAttribute(m, 50, ATTR_DIMMED, 1), UI_ERR_BAD_ATTRIBUTE);
    EXPECT_EQ(SetMenuBarAttribute(p, 50, ATTR_CHECKED, 1), UI_ERR_BAD_HANDLE) << "a panel";
    EXPECT_EQ(GetMenuBarAttribute(m, 50, ATTR_CHECKED, nullptr), UI_ERR_NULL_ARGUMENT);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(HeadlessCheckedMenuItems(m), (Paths{"Mode/Quick"}));
    EXPECT_EQ(g_shownChecks.size(), 4u);

    // A pick runs the callback and moves no mark by itself; the backend is asked to show the
    // model's marks again (it may have moved its own). A plain item leaves them alone.
    ASSERT_TRUE(HeadlessChooseMenuItem(m, "Mode/Slow"));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].control, 50);
    EXPECT_EQ(HeadlessCheckedMenuItems(m), (Paths{"Mode/Quick"}));
    ASSERT_EQ(g_shownChecks.size(), 5u);
    EXPECT_EQ(g_shownChecks.back(), UiFindMenuBar(m)->checked);
    ASSERT_TRUE(HeadlessChooseMenuItem(m, "Mode/Reset"));
    EXPECT_EQ(g_shownChecks.size(), 5u);

    // A radio item whose callback discards the bar: nothing left to show.
    ASSERT_TRUE(HeadlessChooseMenuItem(m, "Mode/Lock"));
    EXPECT_FALSE(HeadlessHasMenuBar(p));
    EXPECT_EQ(g_shownChecks.size(), 5u);
    EXPECT_EQ(SetMenuBarAttribute(m, 51, ATTR_CHECKED, 1), UI_ERR_BAD_HANDLE);
    EXPECT_TRUE(HeadlessCheckedMenuItems(m).empty());
    // Loaded again, the bar starts without marks: the program puts its own back.
    int m2 = LoadMenuBar(p, "test.uir", 1);
    EXPECT_TRUE(HeadlessCheckedMenuItems(m2).empty());
    UiUseBackend(&HeadlessBackend());
}

// A check item's mark is its own: neither the radio items of its menu nor other check items
// move it, and a pick flips it only when the callback does.
TEST_F(Toolkit, CheckItemsCarryTheirOwnMark) {
    static UiBackend recorder; // still in use if an assertion ends the test early
    recorder = HeadlessBackend();
    recorder.menuChecksChanged = RecordChecks;
    UiUseBackend(&recorder);
    g_shownChecks.clear();
    using Paths = std::vector<std::string>;
    int p = LoadPanel(0, "test.uir", 1);
    int m = LoadMenuBar(p, "test.uir", 1);

    for (int item : {51, 54, 34, 33})
        EXPECT_EQ(SetMenuBarAttribute(m, item, ATTR_CHECKED, 1), 0) << item;
    EXPECT_EQ(HeadlessCheckedMenuItems(m),
              (Paths{"Options/Size/Large", "Options/Size/Grid", "Mode/Quick", "Mode/Beep"}));
    EXPECT_EQ(SetMenuBarAttribute(m, 50, ATTR_CHECKED, 1), 0);
    EXPECT_EQ(SetMenuBarAttribute(m, 32, ATTR_CHECKED, 1), 0);
    EXPECT_EQ(HeadlessCheckedMenuItems(m),
              (Paths{"Options/Size/Small", "Options/Size/Grid", "Mode/Slow", "Mode/Beep"}))
        << "the radio marks move, the check marks stay";
    EXPECT_EQ(SetMenuBarAttribute(m, 54, ATTR_CHECKED, 0), 0);
    int v = -1;
    EXPECT_EQ(GetMenuBarAttribute(m, 54, ATTR_CHECKED, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(GetMenuBarAttribute(m, 34, ATTR_CHECKED, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(GetMenuBarAttribute(m, 50, ATTR_CHECKED, &v), 0);
    EXPECT_EQ(v, 1) << "unchecking a check item leaves the radio mark";
    EXPECT_EQ(SetMenuBarAttribute(m, 54, ATTR_DIMMED, 1), UI_ERR_BAD_ATTRIBUTE);
    EXPECT_EQ(g_shownChecks.size(), 7u);

    // A pick of a check item runs its callback and flips no mark by itself; the backend shows
    // the model's marks after it (it may have flipped its own).
    ASSERT_TRUE(HeadlessChooseMenuItem(m, "Mode/Beep"));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].control, 54);
    EXPECT_EQ(GetMenuBarAttribute(m, 54, ATTR_CHECKED, &v), 0);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(g_shownChecks.size(), 8u);
    EXPECT_EQ(g_shownChecks.back(), UiFindMenuBar(m)->checked);
    // A callback that turns its mark over: on, then off again.
    for (int expected : {1, 0}) {
        ASSERT_TRUE(HeadlessChooseMenuItem(m, "Mode/Auto"));
        EXPECT_EQ(GetMenuBarAttribute(m, 55, ATTR_CHECKED, &v), 0);
        EXPECT_EQ(v, expected);
        EXPECT_EQ(g_shownChecks.back(), UiFindMenuBar(m)->checked);
    }
    EXPECT_EQ(HeadlessCheckedMenuItems(m),
              (Paths{"Options/Size/Small", "Options/Size/Grid", "Mode/Slow"}));

    EXPECT_EQ(DiscardMenuBar(m), 0);
    EXPECT_EQ(SetMenuBarAttribute(m, 34, ATTR_CHECKED, 1), UI_ERR_BAD_HANDLE);
    EXPECT_TRUE(HeadlessCheckedMenuItems(LoadMenuBar(p, "test.uir", 1)).empty())
        << "a bar loaded again starts without marks";
    UiUseBackend(&HeadlessBackend());
}

TEST_F(Toolkit, PopupsAnsweredFromTheScript) {
    EXPECT_EQ(ConfirmPopup("Confirm to quit", "Do you really want to quit?"), 1) << "default";
    HeadlessQueueConfirmAnswer(0);
    HeadlessSetDefaultConfirmAnswer(0);
    HeadlessQueueConfirmAnswer(1);
    EXPECT_EQ(ConfirmPopup("a", "b"), 0);
    EXPECT_EQ(ConfirmPopup("a", "b"), 1);
    EXPECT_EQ(ConfirmPopup("a", "b"), 0);
    MessagePopup("DOWNLOAD", "PLEASE LOAD A FILE BEFORE START");

    char path[DWL_PATH_SIZE] = "unchanged";
    EXPECT_EQ(FileSelectPopup("D:\\soft", "*.cla", "", "", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), 0);
    EXPECT_STREQ(path, "unchanged") << "a cancelled selection writes nothing";
    HeadlessQueueFileSelection("/tmp/a.cla");
    HeadlessQueueFileSelection("");
    HeadlessSetDefaultFileSelection("/tmp/default.cla");
    EXPECT_EQ(FileSelectPopup("", "*.cla", "", "", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), 1);
    EXPECT_STREQ(path, "/tmp/a.cla");
    EXPECT_EQ(FileSelectPopup("", "*.cla", "", "", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), 0);
    EXPECT_EQ(FileSelectPopup("", "*.cla", "", "", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), 1);
    EXPECT_STREQ(path, "/tmp/default.cla");
    // A path longer than the buffer is cut, never written past it.
    HeadlessQueueFileSelection(std::string(400, 'x'));
    EXPECT_EQ(FileSelectPopup("", "*.cla", "", "", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), 1);
    EXPECT_EQ(std::strlen(path), sizeof path - 1);
    // A file to write: the proposed name and the title reach the backend.
    HeadlessQueueFileSelection("/tmp/out.bin");
    EXPECT_EQ(
        FileSelectPopup("/data", "flash.bin", "", "Save it", VAL_SAVE_BUTTON, 0, 0, 1, 1, path), 1);
    EXPECT_STREQ(path, "/tmp/out.bin");

    const auto& popups = HeadlessPopups();
    ASSERT_EQ(popups.size(), 11u);
    EXPECT_EQ(popups[0].kind, HeadlessPopupKind::Confirm);
    EXPECT_EQ(popups[0].title, "Confirm to quit");
    EXPECT_EQ(popups[0].message, "Do you really want to quit?");
    EXPECT_EQ(popups[4].kind, HeadlessPopupKind::Message);
    EXPECT_EQ(popups[4].title, "DOWNLOAD");
    EXPECT_EQ(popups[4].message, "PLEASE LOAD A FILE BEFORE START");
    EXPECT_EQ(popups[5].kind, HeadlessPopupKind::FileSelect);
    EXPECT_EQ(popups[5].directory, "D:\\soft");
    EXPECT_EQ(popups[5].message, "*.cla");
    EXPECT_EQ(popups[5].answer, 0);
    EXPECT_FALSE(popups[5].save);
    EXPECT_EQ(popups[6].answer, 1);
    EXPECT_EQ(popups[10].kind, HeadlessPopupKind::FileSelect);
    EXPECT_TRUE(popups[10].save);
    EXPECT_EQ(popups[10].title, "Save it");
    EXPECT_EQ(popups[10].message, "flash.bin");
    EXPECT_EQ(popups[10].directory, "/data");

    HeadlessReset();
    EXPECT_TRUE(HeadlessPopups().empty());
    EXPECT_EQ(ConfirmPopup("a", "b"), 1) << "reset restores the default answer";
}

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

TEST_F(Toolkit, PollingLoopDoesNotSpin) {
    using Clock = std::chrono::steady_clock;
    double cpu0 = CpuSeconds();
    auto t0 = Clock::now();
    int calls = 0;
    while (Clock::now() - t0 < std::chrono::milliseconds(300)) {
        ProcessSystemEvents();
        ++calls;
    }
    double cpu = CpuSeconds() - cpu0;
    EXPECT_LT(cpu, 0.1) << calls << " calls";
    EXPECT_LT(calls, 1000) << "each idle call waits a little";
    EXPECT_GT(calls, 10) << "but only a few milliseconds";
}

TEST_F(Toolkit, HeadlessWaitWakesOnDescriptor) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    using Clock = std::chrono::steady_clock;
    // Nothing to read: waits the whole time.
    auto t0 = Clock::now();
    HeadlessBackend().processEvents(50, fds[0], false);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(45));
    // Readable: returns at once.
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    t0 = Clock::now();
    HeadlessBackend().processEvents(5000, fds[0], false);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
    // Writable, when output is pending: returns at once.
    t0 = Clock::now();
    HeadlessBackend().processEvents(5000, fds[1], true);
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
    close(fds[0]);
    close(fds[1]);
}

std::vector<int> g_pumpWaits;
int RecordPumpWait(int waitMs, int, bool) {
    g_pumpWaits.push_back(waitMs);
    return 0;
}

TEST_F(Toolkit, PumpWaitsOnlyWhenNothingMovedOnTheLine) {
    // A pump right after a transfer (the sector loop's, once per sector) must not hold up a
    // phone that waits for us; a pump in a polling loop may wait a little.
    UiBackend recorder = HeadlessBackend();
    recorder.processEvents = RecordPumpWait;
    UiUseBackend(&recorder);
    dwltest::PtyPair pty;
    ASSERT_TRUE(pty.Open());
    ASSERT_EQ(OpenComConfig(7, pty.slavePath().c_str(), 115200, PARITY_NONE, 8, 1, 512, 512), 0);
    ProcessSystemEvents();
    g_pumpWaits.clear();

    ProcessSystemEvents(); // nothing moved
    ComWrtByte(7, 0x55);
    ProcessSystemEvents(); // a byte written
    ProcessSystemEvents(); // polling again
    ASSERT_TRUE(pty.Write({0x42}));
    EXPECT_EQ(ComRdByte(7), 0x42);
    ProcessSystemEvents(); // a byte read
    CloseCom(7);
    UiUseBackend(&HeadlessBackend());

    ASSERT_EQ(g_pumpWaits.size(), 4u);
    EXPECT_GT(g_pumpWaits[0], 0);
    EXPECT_EQ(g_pumpWaits[1], 0);
    EXPECT_GT(g_pumpWaits[2], 0);
    EXPECT_EQ(g_pumpWaits[3], 0);
}

// --- Console backend, on stand-ins of the main panel and result windows ---

constexpr ControlDef WithRole(ControlDef c, ControlRole role) {
    c.role = role;
    return c;
}
constexpr PanelDef WithRole(PanelDef p, PanelRole role) {
    p.role = role;
    return p;
}

// The console knows these panels by their roles only.
const ControlDef kMainStandIn[] = {
    Ctl(MAIN_MESSAGES, ControlKind::ListBox, "Messages"),
    Ctl(MAIN_GAUGE_1, ControlKind::Gauge, "G1"),
    Ctl(MAIN_GAUGE_2, ControlKind::Gauge, "G2"),
    WithRole(Ctl(MAIN_ELAPSED, ControlKind::TextMessage, ""), ControlRole::ElapsedTime),
    Ctl(MAIN_FLASH_LED, ControlKind::Indicator, "Flash"),
    Ctl(MAIN_CPU_LED, ControlKind::Indicator, "Processor"),
    WithRole(Ctl(MAIN_LENGTH, ControlKind::Numeric, "Length"), ControlRole::ImageLength),
};
const ControlDef kPromptStandIn[] = {
    WithRole(Ctl(TURN_ON_TEXT, ControlKind::TextMessage, "Switch the phone ON now."),
             ControlRole::Message),
};
const ControlDef kResultStandIn[] = {
    ClosesPanel(Ctl(2, ControlKind::Button, "OK")),
    WithRole(Ctl(3, ControlKind::TextMessage, "Download successful here"), ControlRole::Message),
};
const PanelDef kConsolePanels[] = {
    WithRole(Panel(MMI_UIR, PANEL_MAIN, nullptr, kMainStandIn), PanelRole::Main),
    WithRole(Panel(MMI_UIR, PANEL_TURN_ON, nullptr, kPromptStandIn), PanelRole::Prompt),
    WithRole(Panel(MMI_UIR, PANEL_SUCCESSFUL, nullptr, kResultStandIn), PanelRole::SuccessWindow),
    WithRole(Panel(UTILITY_UIR, PANEL_BOOT_ERR, nullptr, kResultStandIn), PanelRole::ErrorWindow),
};
const ResourceTables kConsoleTables = {kConsolePanels, {}};

class Console : public ::testing::Test {
  protected:
    void SetUp() override {
        out_ = std::tmpfile();
        err_ = std::tmpfile();
        ASSERT_NE(out_, nullptr);
        ASSERT_NE(err_, nullptr);
        UiUseBackend(&ConsoleBackend());
        UiUseResourceTables(&kConsoleTables);
        ConsoleSetImageLength(0);
        Options({});
        ASSERT_EQ(InitUserInterface(0, nullptr), 1);
        main_ = LoadPanel(0, MMI_UIR, PANEL_MAIN);
        DisplayPanel(main_);
    }
    void TearDown() override {
        CloseUserInterface();
        UiUseBackend(nullptr);
        std::fclose(out_);
        std::fclose(err_);
    }
    void Options(ConsoleOptions o) {
        o.out = out_;
        o.err = err_;
        if (o.progress == ConsoleProgressStyle::Auto) o.progress = ConsoleProgressStyle::Lines;
        ConsoleSetOptions(o);
    }
    static std::string Read(FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        return s;
    }
    void Progress(int percent) {
        SetCtrlVal(main_, MAIN_GAUGE_2, percent);
        SetCtrlVal(main_, MAIN_GAUGE_1, percent);
    }
    FILE* out_ = nullptr;
    FILE* err_ = nullptr;
    int main_ = 0;
};

TEST_F(Console, PrintsWhatTheOperatorWouldSee) {
    int prompt = LoadPanel(0, MMI_UIR, PANEL_TURN_ON);
    DisplayPanel(prompt);
    DiscardPanel(prompt);

    InsertListItem(main_, MAIN_MESSAGES, 0, " Check the compatibility ", 0);
    SetCtrlIndex(main_, MAIN_MESSAGES, 0);
    InsertListItem(main_, MAIN_MESSAGES, 1, " Download sector by sector ", 0);

    // Text first, then the lamp: printed once, when the lamp goes on.
    SetCtrlAttribute(main_, MAIN_CPU_LED, ATTR_INDICATOR_TEXT, "BOOT FROM A PCF5087");
    SetCtrlVal(main_, MAIN_CPU_LED, 1);
    SetCtrlAttribute(main_, MAIN_FLASH_LED, ATTR_INDICATOR_TEXT, " Flash AMD AM29LV160BB");
    SetCtrlVal(main_, MAIN_FLASH_LED, 1);
    SetCtrlVal(main_, MAIN_FLASH_LED, 1);

    // Plain progress lines, at most one per 10 %, both gauges making one.
    Progress(0);
    for (int p : {3, 9, 10, 14, 25, 26, 60, 99, 100})
        Progress(p);
    SetCtrlAttribute(main_, MAIN_ELAPSED, ATTR_LABEL_TEXT, " ");
    SetCtrlAttribute(main_, MAIN_ELAPSED, ATTR_LABEL_TEXT, "0 min 12 sec");
    SetCtrlAttribute(main_, MAIN_ELAPSED, ATTR_LABEL_TEXT, "0 min 12 sec");

    int ok = LoadPanel(0, MMI_UIR, PANEL_SUCCESSFUL);
    DisplayPanel(ok);

    EXPECT_EQ(Read(out_), "Switch the phone ON now.\n"
                          " Check the compatibility \n"
                          " Download sector by sector \n"
                          "Processor: BOOT FROM A PCF5087\n"
                          "Flash: AMD AM29LV160BB\n"
                          "progress: 10 %\n"
                          "progress: 25 %\n"
                          "progress: 60 %\n"
                          "progress: 99 %\n"
                          "progress: 100 %\n"
                          "Elapsed time: 0 min 12 sec\n"
                          "Download successful here\n");
    EXPECT_EQ(Read(err_), "");
    EXPECT_EQ(ConsoleLastResult().kind, ConsoleResultKind::Success);
    EXPECT_EQ(ConsoleLastResult().message, "Download successful here");
}

TEST_F(Console, ErrorWindowsAndPopupsGoToStderr) {
    ConsoleOptions quiet;
    quiet.quiet = true;
    quiet.confirmAnswer = 0;
    quiet.filePath = "/data/x.cla";
    Options(quiet);
    InsertListItem(main_, MAIN_MESSAGES, -1, " hidden when quiet ", 0);
    SetCtrlAttribute(main_, MAIN_CPU_LED, ATTR_INDICATOR_TEXT, "Unknown boot");
    SetCtrlVal(main_, MAIN_CPU_LED, 1);
    Progress(50);

    int err = LoadPanel(0, UTILITY_UIR, PANEL_BOOT_ERR);
    SetCtrlVal(err, ERR_WINDOW_MESSAGE, "BOOT : Problem during the boot sequence");
    DisplayPanel(err);
    MessagePopup("DOWNLOAD", "PLEASE LOAD A FILE BEFORE START");
    EXPECT_EQ(ConfirmPopup("Confirm to quit", "Do you really want to quit?"), 0);
    char path[300] = "";
    EXPECT_EQ(FileSelectPopup("", "*.cla", "", "", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), 1);
    EXPECT_STREQ(path, "/data/x.cla");

    EXPECT_EQ(Read(out_), "");
    EXPECT_EQ(Read(err_), "BOOT : Problem during the boot sequence\n"
                          "DOWNLOAD: PLEASE LOAD A FILE BEFORE START\n");
    EXPECT_EQ(ConsoleLastResult().kind, ConsoleResultKind::Error);
    EXPECT_EQ(ConsoleLastResult().resourceFile, UTILITY_UIR);
    EXPECT_EQ(ConsoleLastResult().panelNumber, PANEL_BOOT_ERR);
    EXPECT_EQ(ConsoleLastResult().message, "BOOT : Problem during the boot sequence");
    ConsoleClearResult();
    EXPECT_EQ(ConsoleLastResult().kind, ConsoleResultKind::None);

    Options({});
    EXPECT_EQ(FileSelectPopup("", "*.cla", "", "", VAL_LOAD_BUTTON, 0, 0, 1, 0, path), 0)
        << "no path given: cancelled";
}

TEST_F(Console, ProgressBarRedrawsOneLine) {
    ConsoleOptions bar;
    bar.progress = ConsoleProgressStyle::Bar;
    Options(bar);
    SetCtrlVal(main_, MAIN_LENGTH, 200000); // what the package loading shows
    Progress(0);
    Progress(50);
    InsertListItem(main_, MAIN_MESSAGES, -1, " a line ", 0); // printed above the bar
    Progress(100);
    std::string out = Read(out_);
    EXPECT_NE(out.find("\r["), std::string::npos);
    EXPECT_NE(out.find(" 50 %  100000 / 200000 bytes"), std::string::npos) << out;
    EXPECT_NE(out.find("\r\033[K a line \n"), std::string::npos) << out;
    EXPECT_NE(out.find("100 %  200000 / 200000 bytes"), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n') << "the finished bar ends its line";
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);

    ConsoleSetImageLength(1000); // the program's figure wins
    Progress(0);
    Progress(40);
    EXPECT_NE(Read(out_).find(" 40 %  400 / 1000 bytes"), std::string::npos);
}

} // namespace
