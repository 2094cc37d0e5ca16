// Operator actions of the main panel and its menu bar.
#pragma once

#include "records/context.h"

// Control callbacks.
int dwl51_50MMIStart(int panel, int control, int event, void* callbackData, int eventData1,
                     int eventData2);
int dwl51_51MMIQuit(int panel, int control, int event, void* callbackData, int eventData1,
                    int eventData2);
int dwl51_52MMILoadFile(int panel, int control, int event, void* callbackData, int eventData1,
                        int eventData2);
int dwl51_56MMISelectPort(int panel, int control, int event, void* callbackData, int eventData1,
                          int eventData2);
int dwl51_57MMISelectSimLock(int panel, int control, int event, void* callbackData, int eventData1,
                             int eventData2);
int dwl51_59MMISelectProjectType(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int dwl51_60MMIDownloadConfiguration(int panel, int control, int event, void* callbackData,
                                     int eventData1, int eventData2);
int dwl51_61MMIInterfacePanelFunction(int panel, int control, int event, void* callbackData,
                                      int eventData1, int eventData2);
// Panel callback of the main panel: its close box asks like the Quit button.
int dwl51_MainPanelCallback(int panel, int event, void* callbackData, int eventData1,
                            int eventData2);

// Loads the file named by claFileName into the context.
void dwl51_0InitLoadFile();
// Case-sensitive comparison of two texts (0 when equal).
int CompareStrings(const char* a, int startA, const char* b, int startB, int caseSensitive);

// Menu callbacks.
void dwl51_100MMIMenuRestore(int menuBar, int menuItem, void* callbackData, int panel);
void dwl51_101MMIMenuSave(int menuBar, int menuItem, void* callbackData, int panel);
void dwl51_102MMIMenuQuit(int menuBar, int menuItem, void* callbackData, int panel);
void dwl51_150MMIMenuService(int menuBar, int menuItem, void* callbackData, int panel);
#define DWL_WAIT_STATE_ITEM(name)                                                                  \
    void name(int menuBar, int menuItem, void* callbackData, int panel)
DWL_WAIT_STATE_ITEM(dwl51_110MMIMenuCS0_0WaitState);
DWL_WAIT_STATE_ITEM(dwl51_111MMIMenuCS0_1WaitState);
DWL_WAIT_STATE_ITEM(dwl51_112MMIMenuCS0_2WaitState);
DWL_WAIT_STATE_ITEM(dwl51_113MMIMenuCS0_3WaitState);
DWL_WAIT_STATE_ITEM(dwl51_114MMIMenuCS0_4WaitState);
DWL_WAIT_STATE_ITEM(dwl51_120MMIMenuCS1_0WaitState);
DWL_WAIT_STATE_ITEM(dwl51_121MMIMenuCS1_1WaitState);
DWL_WAIT_STATE_ITEM(dwl51_122MMIMenuCS1_2WaitState);
DWL_WAIT_STATE_ITEM(dwl51_123MMIMenuCS1_3WaitState);
DWL_WAIT_STATE_ITEM(dwl51_124MMIMenuCS1_4WaitState);
DWL_WAIT_STATE_ITEM(dwl51_130MMIMenuCS2_0WaitState);
DWL_WAIT_STATE_ITEM(dwl51_131MMIMenuCS2_1WaitState);
DWL_WAIT_STATE_ITEM(dwl51_132MMIMenuCS2_2WaitState);
DWL_WAIT_STATE_ITEM(dwl51_133MMIMenuCS2_3WaitState);
DWL_WAIT_STATE_ITEM(dwl51_134MMIMenuCS2_4WaitState);
DWL_WAIT_STATE_ITEM(dwl51_140MMIMenuCS3_0WaitState);
DWL_WAIT_STATE_ITEM(dwl51_141MMIMenuCS3_1WaitState);
DWL_WAIT_STATE_ITEM(dwl51_142MMIMenuCS3_2WaitState);
DWL_WAIT_STATE_ITEM(dwl51_143MMIMenuCS3_3WaitState);
DWL_WAIT_STATE_ITEM(dwl51_144MMIMenuCS3_4WaitState);
#undef DWL_WAIT_STATE_ITEM

// Start-up of the window program, on the resource tables chosen with UiUseResourceTables:
// returns the process exit status (0, or -1 when the toolkit cannot start).
int dwl51_Main(int argc, char** argv);
