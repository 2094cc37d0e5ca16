/*
 * Toggles the verify flag of the shared download context and mirrors it on the menu's check mark.
 * The mark is written both on and off, so a newly loaded bar matches the flag.
 */
#include "shell/verify_menu.h"

#include "display/dwl52display.h"
#include "platform/ui/ui.h"
#include "records/context.h"
#include "records/mmi_uir.h"

void VerifyMenuPicked(int menuBar, int, void*, int) {
    bool& verify = sg_DownloadContext.verifyAfterDownload;
    verify = !verify;
    ShowVerifyChoice(menuBar);
    dwl52_AddMessageLine(verify ? "Verify after download: on" : "Verify after download: off");
}

void ShowVerifyChoice(int menuBar) {
    SetMenuBarAttribute(menuBar, MENU_VERIFY_AFTER_DOWNLOAD, ATTR_CHECKED,
                        sg_DownloadContext.verifyAfterDownload ? 1 : 0);
}
