// Service commands: switch the phone on into the bootstrap at working speed, switch it off.
#pragma once

extern int v_ServicePanel; // -1 when no service panel is open

int dwl53_10SwitchOnMobile(int panel, int control, int event, void* callbackData,
                           int eventData1, int eventData2);
int dwl53_11SwitchOffMobile(int panel, int control, int event, void* callbackData,
                            int eventData1, int eventData2);
int dwl53_16ServicePanelQuit(int panel, int event, void* callbackData, int eventData1,
                             int eventData2);
// Menu item of ours that opens the service panel.
void dwl53_OpenServicePanel(int menuBar, int menuItem, void* callbackData, int panel);
