// The toolkit model: every panel, control and menu bar the system loaded, and the operations
// of ui.h on it. The active backend is told about each change and feeds operator actions
// back through UiDispatch*.
//
// Callbacks run user code that may load or discard panels (its own included) and pump
// events again, so the panel list can change under any callback: nothing here keeps a
// pointer or reference into the model across a callback.
#include "platform/ui/ui.h"

#include <algorithm>
#include <cstring>

#include "platform/rs232/rs232.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/ui_backend.h"
#include "records/context.h"

namespace {

// Wait of one ProcessSystemEvents when nothing is pending: short enough that a polling loop
// stays responsive, long enough that it does not spin a core.
constexpr int kPumpWaitMs = 3;
// Wait of one turn of RunUserInterface; any event ends it early.
constexpr int kLoopWaitMs = 50;

const UiBackend* g_backend = nullptr; // nullptr: the headless backend
const ResourceTables* g_tables = nullptr;
std::vector<UiPanelState> g_panels;
std::vector<UiMenuBarState> g_menuBars;
int g_lastHandle = 0; // panels and menu bars share the counter, so their handles never meet
bool g_quit = false;
int g_quitCode = 0;
uint64_t g_transfersAtLastPump = 0; // RS232TransferCount at the last ProcessSystemEvents

const UiBackend& Backend() {
    return g_backend ? *g_backend : HeadlessBackend();
}

UiPanelState* FindPanel(int handle) {
    for (auto& p : g_panels)
        if (p.handle == handle) return &p;
    return nullptr;
}

UiMenuBarState* FindMenuBar(int handle) {
    for (auto& m : g_menuBars)
        if (m.handle == handle) return &m;
    return nullptr;
}

// Index of an item in its menu bar's table, -1 when it has none of that id.
int ItemIndex(const MenuBarDef& def, int item) {
    for (size_t i = 0; i < def.items.size(); ++i)
        if (def.items[i].id == item) return static_cast<int>(i);
    return -1;
}

bool CarriesMark(const MenuItemDef& item) {
    return item.radio || item.check;
}

// Looks up a menu bar and one of its radio or check items; returns 0 or the error code.
int LookupMarkedItem(int menuBar, int item, int attribute, UiMenuBarState** outBar,
                     size_t* outIndex) {
    UiMenuBarState* m = FindMenuBar(menuBar);
    if (!m) return UI_ERR_BAD_HANDLE;
    int index = ItemIndex(*m->def, item);
    if (index < 0) return UI_ERR_BAD_MENU_ITEM;
    if (attribute != ATTR_CHECKED) return UI_ERR_BAD_ATTRIBUTE;
    if (!CarriesMark(m->def->items[index])) return UI_ERR_WRONG_KIND;
    *outBar = m;
    *outIndex = static_cast<size_t>(index);
    return 0;
}

// Looks up panel and control; returns 0 or the error code.
int Lookup(int panel, int control, UiPanelState** outPanel, UiControlState** outControl) {
    UiPanelState* p = FindPanel(panel);
    if (!p) return UI_ERR_BAD_HANDLE;
    for (auto& c : p->controls) {
        if (c.def->number == control) {
            *outPanel = p;
            *outControl = &c;
            return 0;
        }
    }
    return UI_ERR_BAD_CONTROL;
}

void NotifyChanged(const UiPanelState& p, const UiControlState& c) {
    if (Backend().controlChanged) Backend().controlChanged(p, c);
}

int InitialValue(const ControlDef& def) {
    if (def.kind != ControlKind::Ring || def.items.empty()) return def.initialValue;
    for (const RingItem& item : def.items)
        if (item.value == def.initialValue) return def.initialValue;
    return def.items.front().value;
}

std::vector<std::string> SplitLines(const char* text) {
    std::vector<std::string> lines;
    if (!text || !*text) return lines;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == '\0') {
            lines.emplace_back(start, p);
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

// -1 (or any index past the end) appends; a negative index other than -1 inserts first.
size_t ClampInsertIndex(int index, size_t size) {
    if (index == -1 || index > static_cast<int>(size)) return size;
    return index < 0 ? 0 : static_cast<size_t>(index);
}

void DetachMenuBar(int menuBarHandle) {
    auto it = std::find_if(g_menuBars.begin(), g_menuBars.end(),
                           [&](const UiMenuBarState& m) { return m.handle == menuBarHandle; });
    if (it == g_menuBars.end()) return;
    int panel = it->panel;
    g_menuBars.erase(it);
    if (UiPanelState* p = FindPanel(panel); p && p->menuBar == menuBarHandle) p->menuBar = 0;
    if (Backend().menuBarDiscarded) Backend().menuBarDiscarded(panel, menuBarHandle);
}

int PumpOnce(int waitMs) {
    RS232PushOutput();
    bool outputPending = false;
    int fd = RS232ActiveDescriptor(&outputPending);
    if (Backend().processEvents) return Backend().processEvents(waitMs, fd, outputPending);
    return 0;
}

} // namespace

void UiUseBackend(const UiBackend* backend) {
    g_backend = backend;
}

void UiUseResourceTables(const ResourceTables* tables) {
    g_tables = tables;
}

const UiPanelState* UiFindPanel(int panelHandle) {
    return FindPanel(panelHandle);
}

const std::vector<UiPanelState>& UiAllPanels() {
    return g_panels;
}

const UiMenuBarState* UiFindMenuBar(int menuBarHandle) {
    return FindMenuBar(menuBarHandle);
}

bool UiQuitRequested() {
    return g_quit;
}

int InitUserInterface(int argc, char** argv) {
    g_quit = false;
    g_quitCode = 0;
    if (Backend().init) return Backend().init(argc, argv) ? 1 : 0;
    return 1;
}

void CloseUserInterface() {
    while (!g_panels.empty())
        DiscardPanel(g_panels.back().handle);
    if (Backend().shutdown) Backend().shutdown();
}

int LoadPanel(int parent, const char* resourceFile, int panelNumber) {
    if (parent != 0 && !FindPanel(parent)) return UI_ERR_BAD_HANDLE;
    if (!g_tables) return UI_ERR_NO_TABLES;
    if (!resourceFile) return UI_ERR_NULL_ARGUMENT;
    const PanelDef* def = FindPanelDef(*g_tables, resourceFile, panelNumber);
    if (!def) return UI_ERR_NOT_FOUND;

    UiPanelState panel;
    panel.handle = ++g_lastHandle;
    panel.def = def;
    panel.controls.reserve(def->controls.size());
    for (const ControlDef& cd : def->controls) {
        UiControlState c;
        c.def = &cd;
        c.value = InitialValue(cd);
        c.dimmed = cd.initiallyDimmed;
        if (cd.kind == ControlKind::TextMessage && cd.label) c.text = cd.label;
        panel.controls.push_back(std::move(c));
    }
    g_panels.push_back(std::move(panel));
    int handle = g_lastHandle;
    if (Backend().panelLoaded) Backend().panelLoaded(g_panels.back());
    return handle;
}

int DisplayPanel(int panel) {
    UiPanelState* p = FindPanel(panel);
    if (!p) return UI_ERR_BAD_HANDLE;
    p->displayed = true;
    if (Backend().panelDisplayed) Backend().panelDisplayed(*p);
    return 0;
}

int DiscardPanel(int panel) {
    UiPanelState* p = FindPanel(panel);
    if (!p) return UI_ERR_BAD_HANDLE;
    if (p->menuBar) DetachMenuBar(p->menuBar);
    auto it = std::find_if(g_panels.begin(), g_panels.end(),
                           [&](const UiPanelState& s) { return s.handle == panel; });
    if (it != g_panels.end()) g_panels.erase(it);
    if (Backend().panelDiscarded) Backend().panelDiscarded(panel);
    return 0;
}

int LoadMenuBar(int panel, const char* resourceFile, int menuBarNumber) {
    if (!FindPanel(panel)) return UI_ERR_BAD_HANDLE;
    if (!g_tables) return UI_ERR_NO_TABLES;
    if (!resourceFile) return UI_ERR_NULL_ARGUMENT;
    const MenuBarDef* def = FindMenuBarDef(*g_tables, resourceFile, menuBarNumber);
    if (!def) return UI_ERR_NOT_FOUND;

    // A panel carries one menu bar: a new one replaces the old.
    if (int old = FindPanel(panel)->menuBar) DetachMenuBar(old);
    int handle = ++g_lastHandle;
    g_menuBars.push_back(
        UiMenuBarState{handle, panel, def, std::vector<bool>(def->items.size(), false)});
    UiPanelState* p = FindPanel(panel);
    p->menuBar = handle;
    if (Backend().menuBarLoaded) Backend().menuBarLoaded(*p, handle, *def);
    return handle;
}

int DiscardMenuBar(int menuBar) {
    if (!FindMenuBar(menuBar)) return UI_ERR_BAD_HANDLE;
    DetachMenuBar(menuBar);
    return 0;
}

int SetMenuBarAttribute(int menuBar, int menuItem, int attribute, int value) {
    UiMenuBarState* m;
    size_t index;
    if (int rc = LookupMarkedItem(menuBar, menuItem, attribute, &m, &index)) return rc;
    const std::span<const MenuItemDef> items = m->def->items;
    // One check mark per menu among radio items: the others lose theirs.
    if (value && items[index].radio)
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].radio && items[i].parent == items[index].parent) m->checked[i] = false;
    m->checked[index] = value != 0;
    if (Backend().menuChecksChanged) Backend().menuChecksChanged(*m);
    return 0;
}

int GetMenuBarAttribute(int menuBar, int menuItem, int attribute, int* value) {
    UiMenuBarState* m;
    size_t index;
    if (int rc = LookupMarkedItem(menuBar, menuItem, attribute, &m, &index)) return rc;
    if (!value) return UI_ERR_NULL_ARGUMENT;
    *value = m->checked[index] ? 1 : 0;
    return 0;
}

int SetCtrlVal(int panel, int control, int value) {
    UiPanelState* p;
    UiControlState* c;
    if (int rc = Lookup(panel, control, &p, &c)) return rc;
    switch (c->def->kind) {
    case ControlKind::TextMessage:
    case ControlKind::TextBox:
        c->text = std::to_string(value);
        c->lines = {c->text};
        break;
    default:
        // A ring keeps a value none of its items has (a restored port beyond the list):
        // GetCtrlVal must give back what the system set.
        c->value = value;
        break;
    }
    NotifyChanged(*p, *c);
    return 0;
}

int SetCtrlVal(int panel, int control, const char* text) {
    UiPanelState* p;
    UiControlState* c;
    if (int rc = Lookup(panel, control, &p, &c)) return rc;
    if (!text) return UI_ERR_NULL_ARGUMENT;
    switch (c->def->kind) {
    case ControlKind::TextMessage:
        c->text = text;
        break;
    case ControlKind::TextBox:
        c->text = text;
        c->lines = SplitLines(text);
        break;
    default:
        return UI_ERR_WRONG_KIND;
    }
    NotifyChanged(*p, *c);
    return 0;
}

int GetCtrlVal(int panel, int control, int* value) {
    UiPanelState* p;
    UiControlState* c;
    if (int rc = Lookup(panel, control, &p, &c)) return rc;
    if (!value) return UI_ERR_NULL_ARGUMENT;
    *value = c->value;
    return 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, int value) {
    UiPanelState* p;
    UiControlState* c;
    if (int rc = Lookup(panel, control, &p, &c)) return rc;
    if (attribute != ATTR_DIMMED) return UI_ERR_BAD_ATTRIBUTE;
    c->dimmed = value != 0;
    NotifyChanged(*p, *c);
    return 0;
}

int SetCtrlAttribute(int panel, int control, int attribute, const char* text) {
    UiPanelState* p;
    UiControlState* c;
    if (int rc = Lookup(panel, control, &p, &c)) return rc;
    if (!text) return UI_ERR_NULL_ARGUMENT;
    switch (attribute) {
    case ATTR_LABEL_TEXT:
        c->text = text;
        break;
    case ATTR_INDICATOR_TEXT:
        c->indicatorText = text;
        break;
    default:
        return UI_ERR_BAD_ATTRIBUTE;
    }
    NotifyChanged(*p, *c);
    return 0;
}

int InsertListItem(int panel, int control, int index, const char* label, int /*value*/) {
    UiPanelState* p;
    UiControlState* c;
    if (int rc = Lookup(panel, control, &p, &c)) return rc;
    if (!label) return UI_ERR_NULL_ARGUMENT;
    if (c->def->kind != ControlKind::ListBox) return UI_ERR_WRONG_KIND;
    size_t at = ClampInsertIndex(index, c->lines.size());
    c->lines.insert(c->lines.begin() + at, label);
    // The selection stays on the line it was on.
    if (c->selectedIndex >= static_cast<int>(at)) ++c->selectedIndex;
    NotifyChanged(*p, *c);
    return 0;
}

int SetCtrlIndex(int panel, int control, int index) {
    UiPanelState* p;
    UiControlState* c;
    if (int rc = Lookup(panel, control, &p, &c)) return rc;
    switch (c->def->kind) {
    case ControlKind::ListBox:
        if (index < 0 || index >= static_cast<int>(c->lines.size())) return UI_ERR_BAD_INDEX;
        c->selectedIndex = index;
        break;
    case ControlKind::Ring:
        if (index < 0 || index >= static_cast<int>(c->def->items.size())) return UI_ERR_BAD_INDEX;
        c->value = c->def->items[index].value;
        break;
    default:
        return UI_ERR_WRONG_KIND;
    }
    NotifyChanged(*p, *c);
    return 0;
}

int ResetTextBox(int panel, int control, const char* text) {
    UiPanelState* p;
    UiControlState* c;
    if (int rc = Lookup(panel, control, &p, &c)) return rc;
    if (!text) return UI_ERR_NULL_ARGUMENT;
    if (c->def->kind != ControlKind::TextBox) return UI_ERR_WRONG_KIND;
    c->lines = SplitLines(text);
    c->text = text;
    NotifyChanged(*p, *c);
    return 0;
}

int InsertTextBoxLine(int panel, int control, int index, const char* text) {
    UiPanelState* p;
    UiControlState* c;
    if (int rc = Lookup(panel, control, &p, &c)) return rc;
    if (!text) return UI_ERR_NULL_ARGUMENT;
    if (c->def->kind != ControlKind::TextBox) return UI_ERR_WRONG_KIND;
    c->lines.insert(c->lines.begin() + ClampInsertIndex(index, c->lines.size()), text);
    c->text = JoinLines(c->lines);
    NotifyChanged(*p, *c);
    return 0;
}

int ProcessSystemEvents() {
    // Wait only when the system is polling: nothing moved on the serial line since the last
    // pump. The pump the sector loop makes after each sector, or Start between its steps,
    // handles what is pending and returns; waiting there would hold up the phone, which is
    // waiting for us.
    const uint64_t transfers = RS232TransferCount();
    PumpOnce(transfers == g_transfersAtLastPump ? kPumpWaitMs : 0);
    g_transfersAtLastPump = transfers;
    return 0;
}

int RunUserInterface() {
    while (!g_quit)
        PumpOnce(kLoopWaitMs);
    g_quit = false;
    return g_quitCode;
}

int QuitUserInterface(int code) {
    g_quit = true;
    g_quitCode = code;
    return 0;
}

int ConfirmPopup(const char* title, const char* message) {
    if (!Backend().confirmPopup) return 0;
    return Backend().confirmPopup(title ? title : "", message ? message : "");
}

int MessagePopup(const char* title, const char* message) {
    if (Backend().messagePopup) Backend().messagePopup(title ? title : "", message ? message : "");
    return 0;
}

int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec,
                    const char* /*fileTypeList*/, const char* title, int buttonLabel,
                    int /*restrictDirectory*/, int /*restrictExtension*/, int /*allowCancel*/,
                    int /*allowMakeDirectory*/, char* path) {
    if (!path) return UI_ERR_NULL_ARGUMENT;
    if (!Backend().fileSelectPopup) return 0;
    const UiFileRequest request = {.directory = defaultDirectory ? defaultDirectory : "",
                                   .nameOrPattern = defaultFileSpec ? defaultFileSpec : "",
                                   .title = title ? title : "",
                                   .save = buttonLabel == VAL_SAVE_BUTTON};
    char chosen[DWL_PATH_SIZE] = {};
    int rc = Backend().fileSelectPopup(request, chosen, DWL_PATH_SIZE);
    if (rc >= 1) {
        chosen[DWL_PATH_SIZE - 1] = '\0';
        std::strcpy(path, chosen);
    }
    return rc;
}

void UiDispatchControlEvent(int panelHandle, int control, int event) {
    UiPanelState* p;
    UiControlState* c;
    if (Lookup(panelHandle, control, &p, &c)) return;
    CtrlCallbackPtr cb = c->def->callback;
    if (cb) cb(panelHandle, control, event, nullptr, 0, 0);
}

void UiDispatchValueChange(int panelHandle, int control, int newValue) {
    UiPanelState* p;
    UiControlState* c;
    if (Lookup(panelHandle, control, &p, &c)) return;
    c->value = newValue;
    NotifyChanged(*p, *c);
    UiDispatchControlEvent(panelHandle, control, EVENT_VAL_CHANGED);
}

void UiDispatchPanelClose(int panelHandle) {
    UiPanelState* p = FindPanel(panelHandle);
    if (!p) return;
    if (PanelCallbackPtr cb = p->def->callback) {
        cb(panelHandle, EVENT_CLOSE, nullptr, 0, 0);
        return;
    }
    for (const auto& c : p->controls) {
        if (c.def->closesPanel) {
            UiDispatchControlEvent(panelHandle, c.def->number, EVENT_COMMIT);
            return;
        }
    }
}

void UiDispatchMenuItem(int menuBarHandle, int item) {
    UiMenuBarState* m = FindMenuBar(menuBarHandle);
    if (!m) return;
    const int panel = m->panel;
    const int index = ItemIndex(*m->def, item);
    if (index < 0) return;
    const MenuItemDef& entry = m->def->items[index]; // in the table, not the model
    if (entry.callback) entry.callback(menuBarHandle, item, nullptr, panel);
    // The callback may have discarded the bar; if not, its marks are shown as the model has
    // them, also when the callback checked nothing.
    if (!CarriesMark(entry) || !Backend().menuChecksChanged) return;
    if (const UiMenuBarState* after = FindMenuBar(menuBarHandle))
        Backend().menuChecksChanged(*after);
}
