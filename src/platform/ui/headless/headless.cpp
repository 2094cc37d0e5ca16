/*
 * Implements a backend that draws nothing and logs what it is asked to do. processEvents runs
 * actions the tests posted. Popups take their answers from queues that fall back to defaults, and
 * every popup is recorded. Displayed panels are logged. The remaining functions act as the
 * operator or read state through the toolkit model (UiFindPanel, UiFindMenuBar, UiAllPanels), and
 * they refuse unknown targets and dimmed controls. All state lives in file-level globals, so
 * HeadlessReset between tests is what keeps one test's queues and recordings out of the next.
 */
#include "platform/ui/headless/headless.h"

#include <cstring>
#include <deque>

#include "platform/timebase.h"

namespace {

// A posted operator action. When ready is set, ProcessEvents polls it on each pass until it
// returns true.
struct Posted {
    std::function<bool()> ready; // empty: ready at once
    std::function<void()> action;
};

std::vector<HeadlessPopup> g_popups;
std::deque<int> g_confirmAnswers;
// 1 means confirmed; this answer is used whenever the queue of answers is empty.
int g_defaultConfirm = 1;
std::deque<std::string> g_fileSelections;
std::string g_defaultFileSelection; // empty: cancel
std::vector<HeadlessDisplayed> g_displayed;
std::vector<Posted> g_posted;

void WaitOn(int waitMs, int waitFd, bool waitWrite) {
    PlatformWait(waitMs, waitFd, waitWrite);
}

// Returns how many actions ran, and waits on the platform only when none ran. A caller looping on
// events therefore runs posted actions back to back without sleeping between them. Example: two
// actions are posted, one of them ready; the pass runs that one, returns 1 and skips the wait.
int ProcessEvents(int waitMs, int waitFd, bool waitWrite) {
    // Take the ready actions out first: an action may pump events again (nested), and must
    // neither run twice nor see the actions posted while it runs.
    std::vector<std::function<void()>> due;
    for (auto it = g_posted.begin(); it != g_posted.end();) {
        if (!it->ready || it->ready()) {
            due.push_back(std::move(it->action));
            // Removing the entry before any action runs means a nested ProcessEvents inside an
            // action cannot find it again.
            it = g_posted.erase(it);
        } else {
            ++it;
        }
    }
    // Actions posted by these calls land in g_posted and are only considered on a later pass.
    for (auto& action : due)
        action();
    if (due.empty()) WaitOn(waitMs, waitFd, waitWrite);
    return static_cast<int>(due.size());
}

void PanelDisplayed(const UiPanelState& panel) {
    // The file name is copied into a std::string, so the history stays readable after the panel is
    // discarded.
    g_displayed.push_back({panel.handle, panel.def->resourceFile, panel.def->number});
}

// Each call consumes at most one queued answer. Example: with 0 queued, two calls return 0, then
// the default 1.
int Confirm(const char* title, const char* message) {
    int answer = g_defaultConfirm;
    if (!g_confirmAnswers.empty()) {
        answer = g_confirmAnswers.front();
        g_confirmAnswers.pop_front();
    }
    g_popups.push_back({HeadlessPopupKind::Confirm, title, message, "", answer});
    return answer;
}

void Message(const char* title, const char* message) {
    g_popups.push_back({HeadlessPopupKind::Message, title, message, "", 0});
}

// An empty chosen path, or a pathSize of 0 or less, returns 0 and leaves path untouched. Otherwise
// the text is cut to pathSize-1 characters and always terminated; for example, "abcdef" with
// pathSize 4 gives "abc". The popup is recorded either way, with the request's pattern or name in
// the message slot.
int FileSelect(const UiFileRequest& request, char* path, int pathSize) {
    std::string chosen = g_defaultFileSelection;
    if (!g_fileSelections.empty()) {
        chosen = g_fileSelections.front();
        g_fileSelections.pop_front();
    }
    int answer = 0;
    if (!chosen.empty() && pathSize > 0) {
        std::strncpy(path, chosen.c_str(), pathSize - 1);
        path[pathSize - 1] = '\0';
        answer = 1;
    }
    g_popups.push_back({HeadlessPopupKind::FileSelect, request.title, request.nameOrPattern,
                        request.directory, answer, request.save});
    return answer;
}

// Only panelDisplayed, the event pump and the three popups are filled in; the inspection functions
// read panel, control and menu state straight from the model instead.
const UiBackend kHeadless = {
    .name = "headless",
    .init = nullptr,
    .shutdown = nullptr,
    .panelLoaded = nullptr,
    .panelDisplayed = PanelDisplayed,
    .panelDiscarded = nullptr,
    .menuBarLoaded = nullptr,
    .menuBarDiscarded = nullptr,
    .menuChecksChanged = nullptr, // the model holds the marks; HeadlessCheckedMenuItems reads them
    .controlChanged = nullptr,
    .processEvents = ProcessEvents,
    .confirmPopup = Confirm,
    .messagePopup = Message,
    .fileSelectPopup = FileSelect,
};

// A null name matches no panel.
bool SameFile(const PanelDef* def, const char* resourceFile) {
    return resourceFile && std::strcmp(def->resourceFile, resourceFile) == 0;
}

// "Menu/Submenu/Item" path of an item.
std::string PathOf(const MenuBarDef& def, const MenuItemDef& item) {
    std::string path = item.label;
    int parent = item.parent;
    // Depth is capped at 16 parents so that a parent cycle in a table cannot loop forever. A
    // parent id with no matching item stops the walk and returns the partial path.
    for (int depth = 0; parent != 0 && depth < 16; ++depth) {
        const MenuItemDef* up = nullptr;
        // When ids repeat, the last matching item in table order wins.
        for (const MenuItemDef& other : def.items)
            if (other.id == parent) up = &other;
        if (!up) break;
        path = std::string(up->label) + "/" + path;
        parent = up->parent;
    }
    return path;
}

// Finds a menu item by label, or by a "Menu/Submenu/Item" path.
const MenuItemDef* FindItemByLabel(const MenuBarDef& def, const char* label) {
    // A plain label matches only items with a callback, the first in table order. A path is tried
    // against each item whose label equals its last segment. Example: for "Options/Size/Large",
    // Large's parent must be labelled Size, Size's parent Options, and Options must be top-level.
    const char* slash = std::strrchr(label, '/');
    if (!slash) {
        for (const MenuItemDef& item : def.items)
            if (item.callback && std::strcmp(item.label, label) == 0) return &item;
        return nullptr;
    }
    for (const MenuItemDef& item : def.items) {
        if (std::strcmp(item.label, slash + 1) != 0) continue;
        // Walk up the parents, matching the path from its end.
        std::string rest(label, slash - label);
        int parent = item.parent;
        bool ok = true;
        while (!rest.empty()) {
            size_t cut = rest.rfind('/');
            std::string part = cut == std::string::npos ? rest : rest.substr(cut + 1);
            rest = cut == std::string::npos ? "" : rest.substr(0, cut);
            const MenuItemDef* up = nullptr;
            for (const MenuItemDef& other : def.items)
                if (other.id == parent) up = &other;
            if (!up || part != up->label) {
                ok = false;
                break;
            }
            parent = up->parent;
        }
        // The parent == 0 check rejects a path that stops short of the top, such as "Size/Large"
        // when Size sits under Options.
        if (ok && parent == 0) return &item;
    }
    return nullptr;
}

} // namespace

const UiBackend& HeadlessBackend() {
    return kHeadless;
}

// Restores the defaults too: confirm answers 1 and file selection cancels.
void HeadlessReset() {
    g_popups.clear();
    g_confirmAnswers.clear();
    g_defaultConfirm = 1;
    g_fileSelections.clear();
    g_defaultFileSelection.clear();
    g_displayed.clear();
    g_posted.clear();
}

const std::vector<HeadlessPopup>& HeadlessPopups() {
    return g_popups;
}
void HeadlessQueueConfirmAnswer(int answer) {
    g_confirmAnswers.push_back(answer);
}
void HeadlessSetDefaultConfirmAnswer(int answer) {
    g_defaultConfirm = answer;
}
void HeadlessQueueFileSelection(const std::string& path) {
    g_fileSelections.push_back(path);
}
void HeadlessSetDefaultFileSelection(const std::string& path) {
    g_defaultFileSelection = path;
}

const std::vector<HeadlessDisplayed>& HeadlessDisplayHistory() {
    return g_displayed;
}

int HeadlessDisplayCount(const char* resourceFile, int panelNumber) {
    int n = 0;
    for (const auto& d : g_displayed)
        if (d.resourceFile == resourceFile && d.panelNumber == panelNumber) ++n;
    return n;
}

void HeadlessPostAction(std::function<void()> action) {
    // A null ready makes the action due on the very next ProcessEvents.
    g_posted.push_back({nullptr, std::move(action)});
}

void HeadlessPostActionWhen(std::function<bool()> ready, std::function<void()> action) {
    g_posted.push_back({std::move(ready), std::move(action)});
}

int HeadlessPendingActions() {
    return static_cast<int>(g_posted.size());
}

bool HeadlessPress(int panel, int control) {
    const UiControlState* c = HeadlessControl(panel, control);
    // A dimmed control refuses the press and nothing is dispatched.
    if (!c || c->dimmed) return false;
    UiDispatchControlEvent(panel, control, EVENT_COMMIT);
    return true;
}

bool HeadlessChangeValue(int panel, int control, int value) {
    const UiControlState* c = HeadlessControl(panel, control);
    if (!c || c->dimmed) return false;
    UiDispatchValueChange(panel, control, value);
    return true;
}

bool HeadlessClosePanel(int panel) {
    if (!UiFindPanel(panel)) return false;
    UiDispatchPanelClose(panel);
    return true;
}

bool HeadlessChooseMenuItem(int menuBar, MenuCallbackPtr callback) {
    const UiMenuBarState* m = UiFindMenuBar(menuBar);
    if (!m || !callback) return false;
    // When several items share the callback, the first in table order is chosen.
    for (const MenuItemDef& item : m->def->items) {
        if (item.callback == callback) {
            UiDispatchMenuItem(menuBar, item.id);
            return true;
        }
    }
    return false;
}

bool HeadlessChooseMenuItem(int menuBar, const char* label) {
    const UiMenuBarState* m = UiFindMenuBar(menuBar);
    if (!m || !label) return false;
    const MenuItemDef* item = FindItemByLabel(*m->def, label);
    // Needed because a path lookup can land on a menu title or submenu, which has no callback.
    if (!item || !item->callback) return false;
    UiDispatchMenuItem(menuBar, item->id);
    return true;
}

std::vector<int> HeadlessFindPanels(const char* resourceFile, int panelNumber) {
    std::vector<int> handles;
    for (const auto& p : UiAllPanels())
        if (SameFile(p.def, resourceFile) && p.def->number == panelNumber)
            handles.push_back(p.handle);
    return handles;
}

int HeadlessFindPanel(const char* resourceFile, int panelNumber) {
    std::vector<int> handles = HeadlessFindPanels(resourceFile, panelNumber);
    // Returns the last handle in UiAllPanels order, or 0 when no panel matches.
    return handles.empty() ? 0 : handles.back();
}

bool HeadlessPanelDisplayed(int panel) {
    const UiPanelState* p = UiFindPanel(panel);
    return p && p->displayed;
}

const UiControlState* HeadlessControl(int panel, int control) {
    const UiPanelState* p = UiFindPanel(panel);
    if (!p) return nullptr;
    // The first control with that number in the panel's control list is returned.
    for (const auto& c : p->controls)
        if (c.def->number == control) return &c;
    return nullptr;
}

std::string HeadlessText(int panel, int control) {
    const UiControlState* c = HeadlessControl(panel, control);
    return c ? c->text : std::string();
}

std::string HeadlessIndicatorText(int panel, int control) {
    const UiControlState* c = HeadlessControl(panel, control);
    return c ? c->indicatorText : std::string();
}

int HeadlessValue(int panel, int control) {
    const UiControlState* c = HeadlessControl(panel, control);
    return c ? c->value : 0;
}

bool HeadlessDimmed(int panel, int control) {
    const UiControlState* c = HeadlessControl(panel, control);
    return c && c->dimmed;
}

std::vector<std::string> HeadlessLines(int panel, int control) {
    const UiControlState* c = HeadlessControl(panel, control);
    return c ? c->lines : std::vector<std::string>();
}

int HeadlessSelectedIndex(int panel, int control) {
    const UiControlState* c = HeadlessControl(panel, control);
    // -1 stands for an unknown panel or control.
    return c ? c->selectedIndex : -1;
}

int HeadlessMenuBarOf(int panel) {
    const UiPanelState* p = UiFindPanel(panel);
    return p ? p->menuBar : 0;
}

bool HeadlessHasMenuBar(int panel) {
    return HeadlessMenuBarOf(panel) != 0;
}

std::vector<std::string> HeadlessCheckedMenuItems(int menuBar) {
    std::vector<std::string> paths;
    const UiMenuBarState* m = UiFindMenuBar(menuBar);
    if (!m) return paths;
    // checked is indexed in step with def->items, so the paths come out in table order.
    for (size_t i = 0; i < m->def->items.size(); ++i)
        if (m->checked[i]) paths.push_back(PathOf(*m->def, m->def->items[i]));
    return paths;
}
