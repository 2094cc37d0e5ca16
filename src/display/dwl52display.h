// Operator displays: main panel lock, indicators, message list, result windows.
#pragma once

#include <cstdint>

#include "link/download_display.h"
#include "records/context.h"

extern int v_Panel;         // main panel
extern int v_MenuBarHandle; // main menu bar (a new handle after every unlock)
extern int v_PanelTurnOn;   // switch-on prompt, shown while Start or the service switch-on boots

// Result window handles (the most recently shown window of each kind).
extern int v_PanelSuccessful;
extern int v_PanelTimeout;
extern int v_PanelGenericErr;
extern int v_PanelFlashFileErr;
extern int v_PanelConfFileErr;
extern int v_PanelLibPCErr;
extern int v_PanelBootErr;
extern int v_PanelCommandErr;

// Message list.
constexpr int COMMENT_SIZE = 100;
extern int32_t mv_NbCommentLine;
extern char ma_Comment[COMMENT_SIZE];
extern int32_t mv_NbSectorsDisplay;

// Appends " <message> " to the main panel's message list and selects it.
void dwl52_AddMessageLine(const char* message);

void dwl52_0DisplaySector(uint8_t sector, uint32_t sectorSize, uint32_t byteCount,
                          const char* state, DownloadContext context, int32_t* nbSectorsDisplay);
void dwl52_1DisplayTypeFlash(uint8_t manufacturerId, uint8_t deviceId);
void dwl52_2DisplayTypeCPU(uint8_t bootAck);
void dwl52_4InitControls();
void dwl52_5LockDuringDownload();
void dwl52_6UnlockAfterDownload();
// True while the main panel is locked (a download, a file load or a service command runs).
bool dwl52_IsLocked();
// Runs after every unlock (the shell's deferred quit); nullptr: nothing.
void dwl52_SetAfterUnlock(void (*afterUnlock)());
// Loads the main menu bar onto the main panel (v_MenuBarHandle), then runs the function
// installed with dwl52_SetMenuBarLoaded: the shell puts its check marks on the new bar. Start-up
// and every unlock load the bar here.
void dwl52_LoadMainMenuBar();
// nullptr: nothing runs.
void dwl52_SetMenuBarLoaded(void (*menuBarLoaded)(int menuBar));

// The download's reports (message lines, sectors, gauges, elapsed time) shown on the main
// panel; installed with SetDownloadDisplay at start-up.
const DownloadDisplay& dwl52_DownloadDisplay();

void dwl52_10DisplayResult(int32_t resultClass, int32_t errorCode);
// The class and code of the last dwl52_10DisplayResult call since the last reset; false when
// there was none. The command-line program turns it into its exit status.
bool dwl52_LastDisplayedResult(int32_t* resultClass, int32_t* errorCode);
void dwl52_ResetLastDisplayedResult();
// A port that did not open (class 5, RS232_ERR_OPEN_FAILED, _ACCESS_DENIED, _BUSY) also puts
// what to check in the message list (RS232OpenHints), before its result window. On unless
// turned off: the command line prints the same lines on stderr instead.
void dwl52_SetOpenHints(bool inMessageList);
void dwl52_11DisplayFlashFileErr(int32_t errorCode);
void dwl52_12DisplayConfigFileErr(int32_t errorCode);

// The exact message a result window shows for a class and code; nullptr when the class shows
// no window or a window without a message (classes 0, 4, 7, 6/4, out of range). buffer
// (COMMENT_SIZE bytes) holds formatted messages.
const char* dwl52_ResultMessage(int32_t resultClass, int32_t errorCode, char* buffer);
