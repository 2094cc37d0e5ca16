// Headless toolkit backend for the tests: draws nothing, records what was shown and asked,
// answers popups from a script, and plays the operator (press, choose, close) on request.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui_backend.h"

const UiBackend& HeadlessBackend();

// Forgets every recording, scripted answer and posted action (the model is not touched).
void HeadlessReset();

// --- Popups ---

enum class HeadlessPopupKind { Confirm, Message, FileSelect };

struct HeadlessPopup {
    HeadlessPopupKind kind;
    std::string title;
    std::string message;   // FileSelect: the pattern ("*.cla") or the proposed name to save
    std::string directory; // FileSelect only: the directory it opened in
    int answer;            // what the popup returned
    bool save = false;     // FileSelect only: a file to write (VAL_SAVE_BUTTON)
};

// Every popup in the order it was shown.
const std::vector<HeadlessPopup>& HeadlessPopups();

// ConfirmPopup answers: queued answers first, then the default (1 = confirmed).
void HeadlessQueueConfirmAnswer(int answer);
void HeadlessSetDefaultConfirmAnswer(int answer);

// FileSelectPopup answers: queued paths first (an empty path cancels), then the default
// (cancel, unless HeadlessSetDefaultFileSelection gave a path).
void HeadlessQueueFileSelection(const std::string& path);
void HeadlessSetDefaultFileSelection(const std::string& path);

// --- Panels shown ---

struct HeadlessDisplayed {
    int handle;
    std::string resourceFile;
    int panelNumber;
};

// Every DisplayPanel call in order (also for panels discarded since).
const std::vector<HeadlessDisplayed>& HeadlessDisplayHistory();
// How many times a panel of (file, number) was displayed.
int HeadlessDisplayCount(const char* resourceFile, int panelNumber);

// --- Operator actions run inside a later ProcessSystemEvents ---

// Runs `action` inside the next ProcessSystemEvents (or RunUserInterface turn).
void HeadlessPostAction(std::function<void()> action);
// Runs `action` inside the first ProcessSystemEvents in which `ready()` is true.
void HeadlessPostActionWhen(std::function<bool()> ready, std::function<void()> action);
// Actions posted and not yet run.
int HeadlessPendingActions();

// --- Operator actions run at once ---
// Each returns false (and runs nothing) when the target does not exist or, like a real
// window, cannot be operated: a dimmed control, a menu bar that was discarded.

bool HeadlessPress(int panel, int control); // commit
bool HeadlessChangeValue(int panel, int control, int value);
bool HeadlessClosePanel(int panel); // the close box
bool HeadlessChooseMenuItem(int menuBar, MenuCallbackPtr callback);
// By label; "Wait states/Chip select 2/3 wait states" names an item by its menu path.
bool HeadlessChooseMenuItem(int menuBar, const char* label);

// --- Inspection ---

// Handle of the most recently loaded live panel of (file, number), 0 when there is none.
int HeadlessFindPanel(const char* resourceFile, int panelNumber);
// Handles of every live panel of (file, number), oldest first.
std::vector<int> HeadlessFindPanels(const char* resourceFile, int panelNumber);
bool HeadlessPanelDisplayed(int panel);

// State of one control; nullptr when the panel or control does not exist.
const UiControlState* HeadlessControl(int panel, int control);
// Shortcuts on HeadlessControl; an unknown control reads as empty / 0 / false.
std::string HeadlessText(int panel, int control);
std::string HeadlessIndicatorText(int panel, int control);
int HeadlessValue(int panel, int control);
bool HeadlessDimmed(int panel, int control);
std::vector<std::string> HeadlessLines(int panel, int control);
int HeadlessSelectedIndex(int panel, int control);

// Menu bar handle attached to a panel, 0 when none.
int HeadlessMenuBarOf(int panel);
bool HeadlessHasMenuBar(int panel);
// The checked items of a menu bar by their menu paths ("Options/Size/Large"), in table order;
// empty for an unknown or discarded bar.
std::vector<std::string> HeadlessCheckedMenuItems(int menuBar);
