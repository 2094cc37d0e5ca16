// User-interface toolkit operations. Panels and menu bars are built from the tables of
// src/resources; the active backend (FLTK window, console, headless) draws them.
#pragma once

// Events handed to callbacks.
enum : int {
    EVENT_COMMIT = 1,      // a control was activated
    EVENT_VAL_CHANGED = 2, // a selector's value changed
    EVENT_CLOSE = 11,      // a panel's close box was used
};

// Control attributes.
enum : int {
    ATTR_DIMMED = 500,        // int: 1 dimmed, 0 enabled
    ATTR_LABEL_TEXT = 630,    // text: the elapsed-time text
    ATTR_INDICATOR_TEXT = 940 // text shown with an indicator (lamp)
};

// Menu item attributes.
enum : int {
    ATTR_CHECKED = 1050, // int: 1 the radio or check item is checked, 0 it is not
};

// Error codes of the operations (all negative; callers only test the sign).
enum : int {
    UI_ERR_NO_TABLES = -2,      // no resource tables chosen
    UI_ERR_BAD_HANDLE = -4,     // unknown panel or menu bar handle
    UI_ERR_NOT_FOUND = -6,      // resource file / panel or menu bar number unknown
    UI_ERR_BAD_CONTROL = -13,   // no such control on the panel
    UI_ERR_BAD_ATTRIBUTE = -14, // attribute unknown or of the wrong type for the control
    UI_ERR_WRONG_KIND = -15,    // operation not valid for this kind of control
    UI_ERR_BAD_INDEX = -19,     // list index out of range
    UI_ERR_NULL_ARGUMENT = -20,
    UI_ERR_BAD_MENU_ITEM = -21, // no such item in the menu bar
};

// Buttons of FileSelectPopup: what the chosen file is for.
enum : int {
    VAL_SAVE_BUTTON = 1, // a file to write, which may not exist yet
    VAL_LOAD_BUTTON = 3, // an existing file to read
};

using CtrlCallbackPtr = int (*)(int panel, int control, int event, void* callbackData,
                                int eventData1, int eventData2);
using PanelCallbackPtr = int (*)(int panel, int event, void* callbackData, int eventData1,
                                 int eventData2);
using MenuCallbackPtr = void (*)(int menuBar, int menuItem, void* callbackData, int panel);

// Start-up of the run-time with the process's arguments. 1 when the toolkit can run, 0
// when it cannot (no display for the window backend).
int InitUserInterface(int argc, char** argv);

// Shuts the run-time down (windows closed, display released).
void CloseUserInterface();

// Panels. LoadPanel returns a handle > 0, or a negative number when the file/panel pair
// is unknown. parent is 0 for top-level panels.
int LoadPanel(int parent, const char* resourceFile, int panelNumber);
int DisplayPanel(int panel);
int DiscardPanel(int panel);
int LoadMenuBar(int panel, const char* resourceFile, int menuBarNumber);
int DiscardMenuBar(int menuBar);
// Menu item attributes: ATTR_CHECKED, for radio and check items only (others:
// UI_ERR_WRONG_KIND). Checking a radio item unchecks the other radio items of its menu; a check
// item's mark is its own. A freshly loaded menu bar has none checked. Picking a radio or check
// item runs its callback and changes no mark by itself: the program sets the check marks.
int SetMenuBarAttribute(int menuBar, int menuItem, int attribute, int value);
int GetMenuBarAttribute(int menuBar, int menuItem, int attribute, int* value);

int SetCtrlVal(int panel, int control, int value);
int SetCtrlVal(int panel, int control, const char* text);
int GetCtrlVal(int panel, int control, int* value);
int SetCtrlAttribute(int panel, int control, int attribute, int value);
int SetCtrlAttribute(int panel, int control, int attribute, const char* text);
int InsertListItem(int panel, int control, int index, const char* label, int value);
int SetCtrlIndex(int panel, int control, int index);
int ResetTextBox(int panel, int control, const char* text);
int InsertTextBoxLine(int panel, int control, int index, const char* text);

// Runs pending events and callbacks, then returns. When nothing is pending it may wait a few
// milliseconds for the display or the open serial port, so polling loops do not spin.
int ProcessSystemEvents();
// Runs the event loop until QuitUserInterface; returns its code.
int RunUserInterface();
int QuitUserInterface(int code);

int ConfirmPopup(const char* title, const char* message);
int MessagePopup(const char* title, const char* message);
// Writes the chosen path into path (DWL_PATH_SIZE bytes); returns 1 or more when a file was
// chosen, 0 when cancelled. defaultFileSpec is a pattern ("*.cla") for VAL_LOAD_BUTTON, the
// proposed file name ("flash.bin") for VAL_SAVE_BUTTON; an empty title leaves the backend's.
int FileSelectPopup(const char* defaultDirectory, const char* defaultFileSpec,
                    const char* fileTypeList, const char* title, int buttonLabel,
                    int restrictDirectory, int restrictExtension, int allowCancel,
                    int allowMakeDirectory, char* path);
