// The format of a resource table: panels, controls and menu bars described as data. Every
// toolkit backend builds its widgets (or records) from such tables; the program's own tables
// are in src/resources.
#pragma once

#include <span>

#include "platform/ui/ui.h"

enum class ControlKind {
    Button,      // commit on press
    Ring,        // selector with items (value = item value), value-changed event
    Numeric,     // read-only integer display
    TextBox,     // read-only multi-line text box
    ListBox,     // message list: lines inserted, one selected
    Gauge,       // progress gauge 0..100
    Indicator,   // lamp (value 0 off / 1 on) with a text beside it (ATTR_INDICATOR_TEXT)
    TextMessage, // static or program-set text (ATTR_LABEL_TEXT or SetCtrlVal with a text)
};

// What a panel or a control is to a backend that shows it in a way of its own: the console
// prints a prompt's text and a result window's message, the window keeps result windows clear
// of the main panel's results. The system addresses panels and controls by number; the
// backends never know a particular panel, only these roles.
enum class PanelRole {
    Plain,
    Main,          // the main window: message list, indicators, gauges
    Prompt,        // a notice shown while an operation waits (the switch-on prompt)
    SuccessWindow, // result windows
    TimeoutWindow,
    ErrorWindow,
};

enum class ControlRole {
    None,
    Message,     // the text of a prompt or a result window
    ImageLength, // main panel: length of the loaded image
    ElapsedTime, // main panel: elapsed-time text
};

struct RingItem {
    const char* label;
    int value;
};

struct ControlDef {
    int number;
    ControlKind kind;
    const char* label; // caption (buttons: their text; text messages: the initial text)
    int x, y, w, h;
    CtrlCallbackPtr callback;             // may be nullptr
    std::span<const RingItem> items = {}; // Ring only
    bool initiallyDimmed = false;
    bool closesPanel = false; // the panel's close box runs this control's commit (result windows)
    int initialValue = 0;     // after LoadPanel (a ring with no item of this value: its first item)
    const char* tooltip = nullptr; // help shown when the pointer rests on it (window backend)
    ControlRole role = ControlRole::None;
};

// The optional fields of a control, so that a table can give each control one row: the
// fields every control has as columns, then what only some have by name.
//   ControlRow(5, Button, "Start", 400, 460, 100, 40, OnStart, {.initiallyDimmed = true})
struct ControlOptions {
    std::span<const RingItem> items = {};
    bool initiallyDimmed = false;
    bool closesPanel = false;
    int initialValue = 0;
    const char* tooltip = nullptr;
    ControlRole role = ControlRole::None;
};

constexpr ControlDef ControlRow(int number, ControlKind kind, const char* label, int x, int y,
                                int w, int h, CtrlCallbackPtr callback,
                                const ControlOptions& more = {}) {
    return {.number = number,
            .kind = kind,
            .label = label,
            .x = x,
            .y = y,
            .w = w,
            .h = h,
            .callback = callback,
            .items = more.items,
            .initiallyDimmed = more.initiallyDimmed,
            .closesPanel = more.closesPanel,
            .initialValue = more.initialValue,
            .tooltip = more.tooltip,
            .role = more.role};
}

struct PanelDef {
    const char* resourceFile; // "mmi.uir" or "Utility.uir"
    int number;
    const char* title;
    int w, h;
    // May be nullptr; then a control with closesPanel handles the close box.
    PanelCallbackPtr callback;
    std::span<const ControlDef> controls;
    PanelRole role = PanelRole::Plain;
};

struct MenuItemDef {
    int id; // item number, unique within the menu bar
    const char* label;
    int parent;               // 0 for a top-level menu, else the id of the menu it belongs to
    MenuCallbackPtr callback; // nullptr for a menu title or submenu
    // One of a set of choices: the radio items of one menu show which one is in force, by the
    // check mark the program sets (ATTR_CHECKED).
    bool radio = false;
    // A setting on or off on its own: a check item's mark, set by the program (ATTR_CHECKED),
    // shows whether it is on. Not with radio.
    bool check = false;
};

struct MenuBarDef {
    const char* resourceFile;
    int number;
    std::span<const MenuItemDef> items;
};

struct ResourceTables {
    std::span<const PanelDef> panels;
    std::span<const MenuBarDef> menuBars;
};

// The control of a panel with a role; nullptr when it has none.
const ControlDef* FindControlByRole(const PanelDef& panel, ControlRole role);

// Lookup in a set of tables; nullptr when the pair is unknown. File names compare exactly.
const PanelDef* FindPanelDef(const ResourceTables& tables, const char* resourceFile, int number);
const MenuBarDef* FindMenuBarDef(const ResourceTables& tables, const char* resourceFile,
                                 int number);
