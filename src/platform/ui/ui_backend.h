// Between the toolkit operations and the backends. The operations of ui.h keep the state of
// every panel and control (the model, in ui.cpp); a backend shows that state (FLTK window,
// console lines, or nothing for the headless tests) and feeds the operator's actions back
// through the UiDispatch* functions.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/panel_tables.h"

// State of one control as the system set it.
struct UiControlState {
    const ControlDef* def;
    int value = 0;
    std::string text;          // SetCtrlVal with a text, ATTR_LABEL_TEXT, text box content
    std::string indicatorText; // ATTR_INDICATOR_TEXT
    bool dimmed = false;
    std::vector<std::string> lines; // list box lines / text box lines
    int selectedIndex = -1;         // list box
};

struct UiPanelState {
    int handle;
    const PanelDef* def;
    bool displayed = false;
    int menuBar = 0;                      // handle of the attached menu bar, 0 when none
    std::vector<UiControlState> controls; // same order as def->controls
};

// A loaded menu bar and the panel it is attached to.
struct UiMenuBarState {
    int handle;
    int panel;
    const MenuBarDef* def;
    std::vector<bool> checked; // same order as def->items: the radio and check items' marks
};

// What FileSelectPopup asks of a backend.
struct UiFileRequest {
    const char* directory;     // where the selector opens; "": the current directory
    const char* nameOrPattern; // to load: a pattern ("*.cla"); to save: the proposed file name
    const char* title;         // "": the backend's own
    bool save;                 // a file to write, which may not exist yet
};

// What a backend implements. Every function may be nullptr where the backend has nothing to do.
struct UiBackend {
    const char* name;
    int (*init)(int argc, char** argv); // 1 ok, 0 the toolkit cannot run
    void (*shutdown)();
    void (*panelLoaded)(const UiPanelState& panel);
    void (*panelDisplayed)(const UiPanelState& panel); // must be drawn when it returns
    void (*panelDiscarded)(int panelHandle);
    void (*menuBarLoaded)(const UiPanelState& panel, int menuBarHandle, const MenuBarDef& def);
    void (*menuBarDiscarded)(int panelHandle, int menuBarHandle);
    // A menu bar's check marks are to be shown as the state has them: the program set one,
    // or the operator picked a radio or check item (a backend that moved or flipped its own mark
    // on the pick shows the model's again, whatever the callback made of the pick).
    void (*menuChecksChanged)(const UiMenuBarState& menuBar);
    // A control's value, text, dimming or lines changed; what changed is in the state.
    void (*controlChanged)(const UiPanelState& panel, const UiControlState& control);
    // Runs pending operator events (which may call UiDispatch*), waiting at most waitMs for one
    // to arrive; also wakes when waitFd (>= 0) is readable, or writable when waitWrite is set.
    // Returns the number of events handled.
    int (*processEvents)(int waitMs, int waitFd, bool waitWrite);
    int (*confirmPopup)(const char* title, const char* message);
    void (*messagePopup)(const char* title, const char* message);
    int (*fileSelectPopup)(const UiFileRequest& request, char* path, int pathSize);
};

// Chooses the backend; call before InitUserInterface. The headless backend is the default.
void UiUseBackend(const UiBackend* backend);
// Chooses the resource tables that LoadPanel/LoadMenuBar read. The programs pass
// &ProgramResourceTables(); tests may pass tables of their own.
void UiUseResourceTables(const ResourceTables* tables);

// Read access to the model, for backends and tests.
const UiPanelState* UiFindPanel(int panelHandle);
const std::vector<UiPanelState>& UiAllPanels();
const UiMenuBarState* UiFindMenuBar(int menuBarHandle);

// Operator actions, called by backends (and tests). Each runs the callback of the table with
// the event, after updating the model (value changes).
void UiDispatchControlEvent(int panelHandle, int control, int event);
void UiDispatchValueChange(int panelHandle, int control, int newValue); // then EVENT_VAL_CHANGED
void UiDispatchPanelClose(
    int panelHandle); // panel callback with EVENT_CLOSE, or the closesPanel control
void UiDispatchMenuItem(int menuBarHandle, int item);
// True when RunUserInterface was asked to end.
bool UiQuitRequested();
