// Buttons of the result windows: each closes its own window and resets the indicators.
#pragma once

// Each button handles only EVENT_COMMIT and returns 0: it discards the panel it receives, and when
// the kind's stored handle named that panel it moves the handle to the newest window of that kind
// still open, or to 0. It then resets the main panel's controls.
int dwl51_80MMIDownloadSuccessOk(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int dwl51_81MMIButtonTimeOut(int panel, int control, int event, void* callbackData,
                             int eventData1, int eventData2);
// The utility resource file's kinds are told apart by resource file and panel number, the same way
// as the two kinds from the main resource file.
int dwl54_0GenericErrWindowsButton(int panel, int control, int event, void* callbackData,
                                   int eventData1, int eventData2);
int dwl54_1FlashFileErrButton(int panel, int control, int event, void* callbackData,
                              int eventData1, int eventData2);
int dwl54_2ConfFileErrButton(int panel, int control, int event, void* callbackData,
                             int eventData1, int eventData2);
int dwl54_3PcLibrairiesErrButton(int panel, int control, int event, void* callbackData,
                                 int eventData1, int eventData2);
int dwl54_4BootErrorWindowsButton(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
int dwl54_6CommandErrWindowButton(int panel, int control, int event, void* callbackData,
                                  int eventData1, int eventData2);
