// FLTK 1.3 backend: an Fl_Double_Window per panel, built from the panel's table, kept in
// step with the model through controlChanged, and feeding the operator's actions back
// through UiDispatch*.
//
// Callbacks run the system's code, which may discard the very window the event came from
// and pump events again. So widgets only carry (handle, number) pairs, windows and menu bars
// are deleted through Fl::delete_widget, and nothing holds a pointer into the model (or into
// our own panel list) across a callback or an Fl::wait.
#include "platform/ui/fltk/fltk_backend.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#ifndef _WIN32
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/window_layout.h"

namespace {

constexpr int kMenuBarHeight = 25;
constexpr int kCaptionHeight = 20;   // a caption drawn above its control
constexpr int kCascadeStep = 24;     // offset between result windows shown together, pixels
constexpr double kExposeWaitS = 2.0; // longest wait for a shown window to be mapped
constexpr int kLeastTitle = 20;      // room FLTK keeps above a window it maps
constexpr int kLeastBorder = 1;      // ... and beside and below it

// A round lamp, green when on and grey when off, with its text to the right.
class Lamp : public Fl_Widget {
  public:
    Lamp(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
    void set(bool on, const std::string& text) {
        if (on == on_ && text == text_) return;
        on_ = on;
        text_ = text;
        redraw();
    }

  protected:
    void draw() override {
        fl_push_clip(x(), y(), w(), h());
        fl_color(color());
        fl_rectf(x(), y(), w(), h());
        int d = std::min(h() - 4, 18);
        int lx = x() + 2, ly = y() + (h() - d) / 2;
        Fl_Color lit = on_ ? fl_rgb_color(40, 200, 60) : fl_rgb_color(160, 160, 160);
        fl_color(active_r() ? lit : fl_inactive(lit));
        fl_pie(lx, ly, d, d, 0, 360);
        fl_color(on_ ? fl_rgb_color(20, 110, 30) : fl_rgb_color(110, 110, 110));
        fl_arc(lx, ly, d, d, 0, 360);
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        fl_font(labelfont(), labelsize());
        int tx = lx + d + 8;
        fl_draw(text_.c_str(), tx, y(), x() + w() - tx, h(), FL_ALIGN_LEFT | FL_ALIGN_CLIP, nullptr,
                0);
        fl_pop_clip();
    }

  private:
    bool on_ = false;
    std::string text_;
};

// A panel's window; notes its first drawing, which is when the panel is really on screen.
class PanelWindow : public Fl_Double_Window {
  public:
    PanelWindow(int w, int h) : Fl_Double_Window(w, h) {}
    bool drawn = false;

  protected:
    void draw() override {
        Fl_Double_Window::draw();
        drawn = true;
    }
};

struct FlControl {
    const ControlDef* def;
    Fl_Widget* widget;
    std::vector<int> itemValues;         // Ring: value of each menu entry
    std::vector<std::string> itemDevice; // Ring: device path (and adapter) of each entry, or ""
    std::string tooltip;                 // Ring: what the widget's tooltip points to
};

struct FlPanel {
    int handle;
    const PanelDef* def;
    PanelWindow* window;
    std::vector<FlControl> controls;
    bool menuStrip = false; // the window grew a strip for a menu bar
    Fl_Menu_Bar* menuBar = nullptr;
    int menuBarHandle = 0;
};

std::map<int, std::unique_ptr<FlPanel>> g_panels;

// Widgets carry two numbers (panel or menu bar handle, control or item number) in their
// user data, never a pointer into our lists.
void* Pack(int a, int b) {
    return reinterpret_cast<void*>((static_cast<uintptr_t>(static_cast<uint32_t>(a)) << 32) |
                                   static_cast<uint32_t>(b));
}
int High(void* data) {
    return static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data) >> 32));
}
int Low(void* data) {
    return static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
}

FlPanel* Find(int handle) {
    auto it = g_panels.find(handle);
    return it == g_panels.end() ? nullptr : it->second.get();
}

FlControl* FindControl(FlPanel& p, int number) {
    for (auto& c : p.controls)
        if (c.def->number == number) return &c;
    return nullptr;
}

bool IsMainPanel(const PanelDef& def) {
    return def.role == PanelRole::Main;
}

// Result windows: no panel callback, the close box runs their button.
bool IsResultWindow(const PanelDef& def) {
    if (def.callback) return false;
    return std::any_of(def.controls.begin(), def.controls.end(),
                       [](const ControlDef& c) { return c.closesPanel; });
}

// Texts shown as FLTK labels: '&' would underline the next letter and a leading '@' would
// draw a symbol.
std::string LabelText(const std::string& text) {
    std::string out;
    if (!text.empty() && text[0] == '@') out += '@';
    for (char ch : text) {
        out += ch;
        if (ch == '&') out += '&';
    }
    return out;
}

// Menu entry texts: '/' and '\' are path syntax, a leading '_' a divider, '&' a shortcut.
std::string MenuText(const char* text) {
    std::string out;
    for (const char* s = text ? text : ""; *s; ++s) {
        if (*s == '/' || *s == '\\' || (*s == '_' && s == text)) out += '\\';
        out += *s;
        if (*s == '&') out += '&';
    }
    return out;
}

// --- Operator actions ---

void ButtonCb(Fl_Widget*, void* data) {
    UiDispatchControlEvent(High(data), Low(data), EVENT_COMMIT);
}

void ChoiceCb(Fl_Widget* w, void* data) {
    int handle = High(data), number = Low(data);
    FlPanel* p = Find(handle);
    FlControl* c = p ? FindControl(*p, number) : nullptr;
    int index = static_cast<Fl_Choice*>(w)->value();
    if (!c || index < 0 || index >= static_cast<int>(c->itemValues.size())) return;
    UiDispatchValueChange(handle, number, c->itemValues[index]);
}

void MenuCb(Fl_Widget*, void* data) {
    UiDispatchMenuItem(High(data), Low(data));
}

// Close box, and Escape (FLTK calls the window callback for both; its default hides the
// window, which the model would never hear of).
void WindowCb(Fl_Widget*, void* data) {
    int handle = High(data);
    FlPanel* p = Find(handle);
    if (!p) return;
    bool escape =
        (Fl::event() == FL_KEYBOARD || Fl::event() == FL_SHORTCUT) && Fl::event_key() == FL_Escape;
    if (escape && !IsMainPanel(*p->def) && !IsResultWindow(*p->def)) return;
    UiDispatchPanelClose(handle);
}

// --- Building ---

Fl_Widget* MakeWidget(int handle, const ControlDef& def, FlControl& fc) {
    const int x = def.x, y = def.y, w = def.w, h = def.h;
    const std::string label = LabelText(def.label ? def.label : "");
    Fl_Widget* widget = nullptr;
    switch (def.kind) {
    case ControlKind::Button: {
        auto* b = new Fl_Button(x, y, w, h);
        b->copy_label(label.c_str());
        b->callback(ButtonCb, Pack(handle, def.number));
        return b;
    }
    case ControlKind::Ring: {
        auto* ch = new Fl_Choice(x, y, w, h);
        // "COM3 (ttyUSB0)": which adapter a port number means, short enough to fit.
        for (const RingItem& item : def.items) {
            UiPortItemText text = UiDescribePortItem(item.label);
            ch->add(MenuText(text.label.c_str()).c_str(), 0, nullptr, nullptr, 0);
            fc.itemValues.push_back(item.value);
            fc.itemDevice.push_back(text.adapter.empty() ? text.device
                                                         : text.device + "\n" + text.adapter);
        }
        ch->callback(ChoiceCb, Pack(handle, def.number));
        // A pick is an answer even when it is the item already shown (a selector with a
        // single item could never be answered otherwise); the program's own changes
        // (value()) run no callback.
        ch->when(FL_WHEN_RELEASE | FL_WHEN_NOT_CHANGED);
        widget = ch;
        break;
    }
    case ControlKind::Numeric:
        widget = new Fl_Output(x, y, w, h);
        widget->visible_focus(0); // displays only: no caret, not in the Tab order
        break;
    case ControlKind::TextBox:
        widget = new Fl_Multiline_Output(x, y, w, h);
        widget->visible_focus(0);
        break;
    case ControlKind::ListBox: {
        auto* br = new Fl_Hold_Browser(x, y, w, h);
        br->textsize(13);
        widget = br;
        break;
    }
    case ControlKind::Gauge: {
        if (!label.empty()) { // the caption above; the bar's own label is the percentage
            // Inside labels are drawn 3 pixels in: line the caption up with the bar.
            auto* caption = new Fl_Box(x - 3, y - kCaptionHeight, w, kCaptionHeight);
            caption->copy_label(label.c_str());
            caption->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        }
        auto* g = new Fl_Progress(x, y, w, h);
        g->minimum(0);
        g->maximum(100);
        g->selection_color(fl_rgb_color(60, 120, 200));
        g->labelsize(12);
        return g; // its label is the percentage, drawn inside
    }
    case ControlKind::Indicator:
        return new Lamp(x, y, w, h);
    case ControlKind::TextMessage: {
        // Flat box: a shorter text must paint over a longer one.
        auto* box = new Fl_Box(FL_FLAT_BOX, x, y, w, h, nullptr);
        box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
        return box;
    }
    }
    if (widget && !label.empty()) {
        widget->copy_label(label.c_str());
        widget->align(FL_ALIGN_TOP_LEFT);
    }
    return widget;
}

void Refresh(FlControl& fc, const UiControlState& state) {
    Fl_Widget* w = fc.widget;
    if (!w) return;
    if (state.dimmed && w->active())
        w->deactivate();
    else if (!state.dimmed && !w->active())
        w->activate();

    switch (fc.def->kind) {
    case ControlKind::Button:
        break;
    case ControlKind::Ring: {
        auto* ch = static_cast<Fl_Choice*>(w);
        auto it = std::find(fc.itemValues.begin(), fc.itemValues.end(), state.value);
        std::string tip = fc.def->tooltip ? fc.def->tooltip : "";
        if (it == fc.itemValues.end()) {
            ch->value(static_cast<const Fl_Menu_Item*>(nullptr));
        } else {
            size_t index = static_cast<size_t>(it - fc.itemValues.begin());
            ch->value(static_cast<int>(index));
            // The whole device path, which the item's text may show only the end of, and the
            // adapter behind it in full.
            const std::string& device = fc.itemDevice[index];
            if (!device.empty())
                tip = std::string(fc.def->items[index].label) + " = " + device +
                      (tip.empty() ? "" : "\n" + tip);
        }
        if (tip != fc.tooltip) {
            fc.tooltip = tip;
            ch->copy_tooltip(tip.empty() ? nullptr : tip.c_str());
        }
        ch->redraw();
        break;
    }
    case ControlKind::Numeric:
        static_cast<Fl_Output*>(w)->value(std::to_string(state.value).c_str());
        break;
    case ControlKind::TextBox:
        static_cast<Fl_Multiline_Output*>(w)->value(state.text.c_str());
        break;
    case ControlKind::ListBox: {
        auto* br = static_cast<Fl_Hold_Browser*>(w);
        const int have = br->size();
        const int want = static_cast<int>(state.lines.size());
        // Lines are appended in the normal case; anything else rebuilds the list. "@."
        // keeps the browser from reading '@' in a message as formatting.
        bool prefix = have <= want;
        for (int i = 0; prefix && i < have; ++i)
            prefix = state.lines[i] == std::string(br->text(i + 1)).substr(2);
        if (!prefix) br->clear();
        for (int i = prefix ? have : 0; i < want; ++i)
            br->add(("@." + state.lines[i]).c_str());
        if (state.selectedIndex >= 0 && state.selectedIndex < want) {
            int line = state.selectedIndex + 1;
            br->select(line);
            if (!br->displayed(line)) br->bottomline(line);
        } else {
            br->deselect();
        }
        break;
    }
    case ControlKind::Gauge: {
        auto* g = static_cast<Fl_Progress*>(w);
        int v = std::clamp(state.value, 0, 100);
        g->value(static_cast<float>(v));
        char text[16];
        std::snprintf(text, sizeof text, "%d %%", v);
        g->copy_label(text);
        break;
    }
    case ControlKind::Indicator:
        static_cast<Lamp*>(w)->set(state.value != 0, state.indicatorText.empty() && fc.def->label
                                                         ? fc.def->label
                                                         : state.indicatorText);
        break;
    case ControlKind::TextMessage: {
        w->copy_label(LabelText(state.text).c_str());
        // Centred when it fits; a text longer than its box shows its beginning.
        int tw = w->w() - 6, th = 0;
        fl_font(w->labelfont(), w->labelsize());
        fl_measure(w->label(), tw, th);
        Fl_Align vertical = th > w->h() ? FL_ALIGN_TOP : 0;
        w->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP | vertical);
        break;
    }
    }
    w->redraw();
}

void PanelLoaded(const UiPanelState& state) {
    const PanelDef& def = *state.def;
    Fl_Group::current(nullptr); // never nest a panel in whatever group is open
    auto panel = std::make_unique<FlPanel>();
    panel->handle = state.handle;
    panel->def = state.def;
    auto* win = new PanelWindow(def.w, def.h);
    win->copy_label(def.title ? def.title : "");
    win->xclass("dwl87");
    // A raised edge keeps a result window apart from the main panel behind it, also on a
    // display without window manager (no frames).
    win->box(FL_UP_BOX);
    win->callback(WindowCb, Pack(state.handle, 0));
    for (const auto& cs : state.controls) {
        FlControl fc{cs.def, nullptr, {}, {}, {}};
        fc.widget = MakeWidget(state.handle, *cs.def, fc);
        if (fc.widget && cs.def->tooltip) fc.widget->tooltip(cs.def->tooltip);
        panel->controls.push_back(std::move(fc));
    }
    win->end();
    win->resizable(nullptr); // fixed layout: growing for the menu bar must not scale controls
    panel->window = win;
    for (size_t i = 0; i < state.controls.size(); ++i)
        Refresh(panel->controls[i], state.controls[i]);
    g_panels[state.handle] = std::move(panel);
}

FlPanel* ShownMainPanel() {
    for (auto& [handle, p] : g_panels)
        if (IsMainPanel(*p->def) && p->window->shown()) return p.get();
    return nullptr;
}

// What the operator reads on the main panel, in screen coordinates: the message list, the
// indicators and the gauges, with their captions.
std::vector<UiRect> ResultAreas(const FlPanel& main) {
    std::vector<UiRect> areas;
    const Fl_Window* win = main.window;
    for (const FlControl& c : main.controls) {
        ControlKind kind = c.def->kind;
        if (!c.widget || (kind != ControlKind::ListBox && kind != ControlKind::Indicator &&
                          kind != ControlKind::Gauge))
            continue;
        const Fl_Widget* w = c.widget;
        int caption =
            c.def->label && *c.def->label && kind != ControlKind::Indicator ? kCaptionHeight : 0;
        areas.push_back({win->x() + w->x(), win->y() + w->y() - caption, w->w(), w->h() + caption});
    }
    return areas;
}

// Where a window other than the main panel opens: clear of the main panel's results (the
// message the technician must act on, the flash found), never under the mouse, on the
// screen; cascaded when other windows are open. Without a main panel: mid-screen.
void PlaceSecondary(Fl_Window* win, const Fl_Window* except) {
    int others = 0;
    for (auto& [handle, p] : g_panels)
        if (p->window != except && p->window->shown() && !IsMainPanel(*p->def)) ++others;
    const FlPanel* main = ShownMainPanel();
    UiRect owner{0, 0, Fl::w(), Fl::h()};
    std::vector<UiRect> keepClear;
    UiFrame frame;
    if (main) {
        Fl_Window* mw = main->window;
        owner = {mw->x(), mw->y(), mw->w(), mw->h()};
        keepClear = ResultAreas(*main);
        // The main window's decorations stand for those the new window will get.
        int side = std::max(0, (mw->decorated_w() - mw->w()) / 2);
        int top = std::max(0, mw->decorated_h() - mw->h() - side);
        frame = {side, top, side, side};
    }
    UiRect screen;
    Fl::screen_work_area(screen.x, screen.y, screen.w, screen.h, owner.x + owner.w / 2,
                         owner.y + owner.h / 2);
    // FLTK moves a window it maps until a least border would be on the screen (there may be
    // no window manager to do it): keep within those limits, or it moves ours.
    int inLeft = std::max(0, kLeastBorder - frame.left);
    int inTop = std::max(0, kLeastTitle - frame.top);
    int inRight = std::max(0, kLeastBorder - frame.right);
    int inBottom = std::max(0, kLeastBorder - frame.bottom);
    screen = {screen.x + inLeft, screen.y + inTop, screen.w - inLeft - inRight,
              screen.h - inTop - inBottom};
    UiRect r =
        UiPlaceClearOf(win->w(), win->h(), owner, keepClear, screen, frame, others * kCascadeStep);
    win->position(r.x, r.y);
}

// Where a panel first appears: the main panel in the middle of the screen, the others clear
// of what it shows.
void Place(FlPanel& p) {
    Fl_Window* win = p.window;
    if (!IsMainPanel(*p.def)) {
        PlaceSecondary(win, win);
        return;
    }
    int sx, sy, sw, sh;
    Fl::screen_work_area(sx, sy, sw, sh);
    win->position(sx + std::max(0, (sw - win->w()) / 2), sy + std::max(0, (sh - win->h()) / 2));
}

void PanelDisplayed(const UiPanelState& state) {
    FlPanel* p = Find(state.handle);
    if (!p) return;
    if (!p->window->shown()) Place(*p);
    PanelWindow* win = p->window;
    win->show();
    // The panel must be on screen when we return: the switch-on prompt is followed by a boot
    // that pumps no events. Events handled meanwhile may discard this very window.
    Fl_Widget_Tracker alive(win);
    auto start = std::chrono::steady_clock::now();
    while (alive.exists() && win->shown() && !win->drawn) {
        std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        if (waited.count() > kExposeWaitS) break;
        Fl::wait(0.02);
    }
    Fl::flush();
}

void PanelDiscarded(int handle) {
    auto it = g_panels.find(handle);
    if (it == g_panels.end()) return;
    PanelWindow* win = it->second->window;
    g_panels.erase(it);
    win->hide();
    Fl::delete_widget(win); // we may be inside one of its widgets' callbacks
    Fl::flush();
}

// Builds the FLTK menu from the table: every item by its path ("Menu/Submenu/Item"); items
// that have children only become the submenus their children's paths create.
void FillMenu(Fl_Menu_Bar* bar, int menuBarHandle, const MenuBarDef& def) {
    auto byId = [&](int id) -> const MenuItemDef* {
        for (const MenuItemDef& item : def.items)
            if (item.id == id) return &item;
        return nullptr;
    };
    for (const MenuItemDef& item : def.items) {
        bool hasChildren = std::any_of(def.items.begin(), def.items.end(),
                                       [&](const MenuItemDef& c) { return c.parent == item.id; });
        if (hasChildren) continue;
        std::string path = MenuText(item.label);
        int depth = 0;
        for (const MenuItemDef* up = byId(item.parent); up && depth < 16;
             up = byId(up->parent), ++depth)
            path = MenuText(up->label) + "/" + path;
        const int kind = item.radio ? FL_MENU_RADIO : item.check ? FL_MENU_TOGGLE : 0;
        bar->add(path.c_str(), 0, MenuCb, Pack(menuBarHandle, item.id), kind);
    }
}

// The radio and check items' marks as the model has them. FLTK moves a radio mark or flips a
// toggle itself when the operator picks the item; the model has the last word.
void ShowChecks(Fl_Menu_Bar* bar, const UiMenuBarState& state) {
    for (int i = 0; i < bar->size(); ++i) {
        const Fl_Menu_Item& entry = bar->menu()[i];
        if (!entry.label() || entry.callback() != MenuCb) continue;
        if (!entry.radio() && !entry.checkbox()) continue;
        const int id = Low(entry.user_data());
        bool checked = false;
        for (size_t k = 0; k < state.def->items.size(); ++k)
            if (state.def->items[k].id == id) checked = state.checked[k];
        const int flags = bar->mode(i);
        bar->mode(i, checked ? flags | FL_MENU_VALUE : flags & ~FL_MENU_VALUE);
    }
    bar->redraw();
}

void MenuBarLoaded(const UiPanelState& state, int menuBarHandle, const MenuBarDef& def) {
    FlPanel* p = Find(state.handle);
    if (!p) return;
    PanelWindow* win = p->window;
    if (!p->menuStrip) {
        // The menu bar goes above the controls; the window grows for it unless the layout
        // left the room. The strip stays when the bar is discarded, so nothing jumps.
        int top = win->h();
        for (int i = 0; i < win->children(); ++i) {
            Fl_Widget* c = win->child(i);
            bool captionAbove = c->label() && *c->label() && (c->align() & FL_ALIGN_TOP) &&
                                !(c->align() & FL_ALIGN_INSIDE);
            top = std::min(top, c->y() - (captionAbove ? kCaptionHeight : 0));
        }
        if (top < kMenuBarHeight + 4) {
            for (int i = 0; i < win->children(); ++i) {
                Fl_Widget* c = win->child(i);
                c->position(c->x(), c->y() + kMenuBarHeight);
            }
            win->size(win->w(), win->h() + kMenuBarHeight);
        }
        auto* strip = new Fl_Box(FL_UP_BOX, 0, 0, win->w(), kMenuBarHeight, nullptr);
        win->insert(*strip, 0);
        p->menuStrip = true;
    }
    if (p->menuBar) {
        p->menuBar->hide();
        Fl::delete_widget(p->menuBar);
    }
    auto* bar = new Fl_Menu_Bar(0, 0, win->w(), kMenuBarHeight);
    FillMenu(bar, menuBarHandle, def);
    if (const UiMenuBarState* state = UiFindMenuBar(menuBarHandle)) ShowChecks(bar, *state);
    win->add(bar);
    p->menuBar = bar;
    p->menuBarHandle = menuBarHandle;
    win->redraw();
}

void MenuBarDiscarded(int panelHandle, int menuBarHandle) {
    FlPanel* p = Find(panelHandle);
    if (!p || p->menuBarHandle != menuBarHandle || !p->menuBar) return;
    // A menu item's own callback may discard the bar: delete it later, hide it now.
    p->menuBar->hide();
    Fl::delete_widget(p->menuBar);
    p->menuBar = nullptr;
    p->menuBarHandle = 0;
    p->window->redraw();
}

void MenuChecksChanged(const UiMenuBarState& state) {
    FlPanel* p = Find(state.panel);
    if (!p || p->menuBarHandle != state.handle || !p->menuBar) return;
    ShowChecks(p->menuBar, state);
}

void ControlChanged(const UiPanelState& panel, const UiControlState& control) {
    FlPanel* p = Find(panel.handle);
    if (!p) return;
    if (FlControl* c = FindControl(*p, control.def->number)) Refresh(*c, control);
}

// --- Event loop ---

#ifdef _WIN32
// No descriptors on Windows: the serial layer waits in short slices instead.
int ProcessEvents(int waitMs, int, bool) {
    return Fl::wait(waitMs / 1000.0) > 0 ? 1 : 0;
}
#else
bool g_fdWoke = false;
// Input that woke the loop and has not been read since: waking on it again would spin a
// core while nobody reads the port (an open port after the service switch-on).
int g_staleFd = -1;
int g_staleCount = 0;

void FdReadable(int, void*) {
    g_fdWoke = true;
}
void FdWritable(int, void*) {}

int PendingInput(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

int ProcessEvents(int waitMs, int fd, bool waitWrite) {
    bool watchRead = false;
    if (fd >= 0) {
        int pending = PendingInput(fd);
        watchRead = !(fd == g_staleFd && pending > 0 && pending >= g_staleCount);
        if (watchRead) Fl::add_fd(fd, FL_READ, FdReadable);
        if (waitWrite) Fl::add_fd(fd, FL_WRITE, FdWritable);
    }
    g_fdWoke = false;
    int rc = Fl::wait(waitMs / 1000.0);
    if (fd >= 0) {
        Fl::remove_fd(fd);
        if (g_fdWoke) {
            g_staleFd = fd;
            g_staleCount = PendingInput(fd);
        } else if (watchRead) {
            g_staleFd = -1;
        }
    }
    return rc > 0 ? 1 : 0;
}
#endif

// --- Start and end ---

int Init(int argc, char** argv) {
    // Standard toolkit options (-display, -scheme, ...); the system has none of its own.
    for (int i = 1; i < argc;)
        if (!Fl::arg(argc, argv, i)) ++i;
#ifndef _WIN32
    // fl_open_display would end the process through Fl::fatal when there is no display.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    fl_open_display(display);
#endif
    Fl::scheme("gtk+");
    return 1;
}

void Shutdown() {
    for (auto& [handle, p] : g_panels) {
        p->window->hide();
        Fl::delete_widget(p->window);
    }
    g_panels.clear();
    Fl::do_widget_deletion();
    Fl::flush();
}

// --- Popups ---

// A modal popup of ours rather than fl_choice/fl_message, which open under the mouse (over
// the message list) and make the last button the Return one. Returns the index of the
// button pressed; Escape and the close box answer `cancel`, Return the button `byReturn`.
class Popup : public Fl_Double_Window {
  public:
    struct Button {
        const char* label;
        int shortcut; // a key besides the click, 0 for none
    };

    Popup(const char* title, const char* message, const char* icon,
          const std::vector<Button>& buttons, int byReturn, int cancel)
        : Fl_Double_Window(kMinW, kMinH), cancel_(cancel) {
        copy_label(title);
        xclass("dwl87");
        box(FL_UP_BOX); // apart from the windows behind it, as the panels are
        // The message's size decides the window's: wrapped at kTextMaxW.
        text_ = LabelText(message);
        int tw = kTextMaxW, th = 0;
        fl_font(FL_HELVETICA, kTextSize);
        fl_measure(text_.c_str(), tw, th);
        const int bw = kButtonW * static_cast<int>(buttons.size()) +
                       kPad * static_cast<int>(buttons.size() - 1);
        const int W = std::max({kMinW, kPad * 3 + kIcon + tw, kPad * 2 + bw});
        const int textH = std::max(kIcon, th);
        const int H = kPad * 3 + textH + kButtonH;
        size(W, H);
        begin();
        auto* iconBox = new Fl_Box(FL_THIN_UP_BOX, kPad, kPad, kIcon, kIcon, icon);
        iconBox->labelfont(FL_TIMES_BOLD);
        iconBox->labelsize(34);
        iconBox->color(FL_WHITE);
        iconBox->labelcolor(FL_BLUE);
        auto* textBox = new Fl_Box(kPad * 2 + kIcon, kPad, W - kPad * 3 - kIcon, textH);
        textBox->label(text_.c_str());
        textBox->labelsize(kTextSize);
        textBox->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        // Buttons on the right, the first one leftmost.
        int bx = W - kPad - bw;
        for (size_t i = 0; i < buttons.size(); ++i, bx += kButtonW + kPad) {
            Fl_Button* b = static_cast<int>(i) == byReturn
                               ? new Fl_Return_Button(bx, H - kPad - kButtonH, kButtonW, kButtonH)
                               : new Fl_Button(bx, H - kPad - kButtonH, kButtonW, kButtonH);
            b->copy_label(buttons[i].label);
            if (buttons[i].shortcut) b->shortcut(buttons[i].shortcut);
            b->callback(Pressed, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
            if (static_cast<int>(i) == byReturn) b->take_focus();
        }
        end();
        callback(Closed); // Escape and the close box
        set_modal();
    }

    int Run() {
        PlaceSecondary(this, nullptr);
        show();
        Fl_Widget_Tracker alive(this);
        while (alive.exists() && shown() && answer_ < 0)
            Fl::wait();
        hide();
        return answer_ < 0 ? cancel_ : answer_;
    }

  private:
    static constexpr int kPad = 10, kIcon = 50, kButtonW = 90, kButtonH = 25;
    static constexpr int kMinW = 300, kMinH = 100, kTextMaxW = 520, kTextSize = 14;

    static void Pressed(Fl_Widget* w, void* data) {
        auto* popup = static_cast<Popup*>(w->window());
        popup->answer_ = static_cast<int>(reinterpret_cast<intptr_t>(data));
    }
    static void Closed(Fl_Widget* w, void*) {
        auto* popup = static_cast<Popup*>(w);
        popup->answer_ = popup->cancel_;
    }

    std::string text_;
    int cancel_;
    int answer_ = -1;
};

// "No" is the default: Return, Escape and the close box all answer No, so keys meant for
// something else (an Escape too many out of a menu) never confirm. Yes is a click, or 'y'.
int Confirm(const char* title, const char* message) {
    Popup popup(title, message, "?", {{"Yes", 'y'}, {"No", 0}}, 1, 1);
    return popup.Run() == 0 ? 1 : 0;
}

void Message(const char* title, const char* message) {
    Popup popup(title, message, "i", {{fl_close, 0}}, 0, 0);
    popup.Run();
}

// To load: a software package by default, of the pattern asked for. To save: the proposed
// name, a question before an existing file is replaced.
void SetUpChooser(Fl_Native_File_Chooser& chooser, const UiFileRequest& request) {
    if (request.save) {
        chooser.title(*request.title ? request.title : "Save as");
        chooser.type(Fl_Native_File_Chooser::BROWSE_SAVE_FILE);
        chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM |
                        Fl_Native_File_Chooser::NEW_FOLDER);
        if (*request.nameOrPattern) chooser.preset_file(request.nameOrPattern);
        return;
    }
    chooser.title(*request.title ? request.title : "Select the software package");
    chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
    const std::string filter = std::string("Software package\t") +
                               (*request.nameOrPattern ? request.nameOrPattern : "*.cla");
    chooser.filter(filter.c_str()); // copied by the chooser
}

int FileSelect(const UiFileRequest& request, char* path, int pathSize) {
    Fl_Native_File_Chooser chooser;
    SetUpChooser(chooser, request);
    // No package loaded yet: start where the program runs (flash.txt, config.txt live there).
    char cwd[4096];
    if (*request.directory)
        chooser.directory(request.directory);
    else if (getcwd(cwd, sizeof cwd))
        chooser.directory(cwd);
    if (chooser.show() != 0 || !chooser.filename() || !*chooser.filename()) return 0;
    if (static_cast<int>(std::strlen(chooser.filename())) >= pathSize) return 0;
    std::snprintf(path, static_cast<size_t>(pathSize), "%s", chooser.filename());
    return 1;
}

const UiBackend kFltkBackend = {
    .name = "fltk",
    .init = Init,
    .shutdown = Shutdown,
    .panelLoaded = PanelLoaded,
    .panelDisplayed = PanelDisplayed,
    .panelDiscarded = PanelDiscarded,
    .menuBarLoaded = MenuBarLoaded,
    .menuBarDiscarded = MenuBarDiscarded,
    .menuChecksChanged = MenuChecksChanged,
    .controlChanged = ControlChanged,
    .processEvents = ProcessEvents,
    .confirmPopup = Confirm,
    .messagePopup = Message,
    .fileSelectPopup = FileSelect,
};

} // namespace

const UiBackend* FltkBackend() {
    return &kFltkBackend;
}
