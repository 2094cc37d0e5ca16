// Start-up of the window program and the confirmed quit.
//
// A quit (Quit button or the main panel's close box) while the main panel is locked must
// not release the image the download is streaming, nor stop the transfer behind a modal
// question: the phone would time out while the operator reads it. So it is deferred: a line
// in the message list says so, and the confirmation is asked when the operation unlocks the
// panel (dwl51_RunDeferredQuit).
#include "shell/startup.h"

#include "display/boot_phone.h"
#include "display/dwl52display.h"
#include "engine/link_speed.h"
#include "files/dwl56conf.h"
#include "flash/dwl10fla.h"
#include "link/download_display.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "records/context.h"
#include "records/mmi_uir.h"
#include "shell/dwl51mmi.h"
#include "shell/link_speed_menu.h"
#include "shell/verify_menu.h"

namespace {

bool mv_QuitDeferred = false;

void AskToQuit() {
    if (!ConfirmPopup("Confirm to quit", "Do you really want to quit?")) return;
    ContextReleaseImage(&sg_DownloadContext);
    QuitUserInterface(0);
}

void RequestQuit() {
    if (dwl52_IsLocked()) {
        if (!mv_QuitDeferred)
            dwl52_AddMessageLine("Quit requested: it will be asked at the end of the operation");
        mv_QuitDeferred = true;
        return;
    }
    mv_QuitDeferred = false;
    AskToQuit();
}

// The operator's choices of the Configuration menu on a main menu bar just loaded: it comes
// without marks.
void ShowMenuChoices(int menuBar) {
    ShowLinkSpeedChoice(menuBar);
    ShowVerifyChoice(menuBar);
}

} // namespace

void dwl51_ConnectModules() {
    SetDownloadDisplay(&dwl52_DownloadDisplay());
    dwl56_SetPackageLoader(dwl51_0InitLoadFile);
    dwl52_SetAfterUnlock(dwl51_RunDeferredQuit);
    dwl52_SetMenuBarLoaded(ShowMenuChoices);
    dwl3_SetPhoneRestart(RestartPhoneWithPrompt);
}

int dwl51_Main(int argc, char** argv) {
    dwl51_ConnectModules();
    if (!InitUserInterface(argc, argv)) return -1;

    v_Panel = LoadPanel(0, MMI_UIR, PANEL_MAIN);
    DisplayPanel(v_Panel);
    // The command line never reads linkspeed.txt: only the window keeps a choice there.
    RestoreLinkSpeedChoice();
    dwl52_LoadMainMenuBar();

    int status = dwl10_100InitFlashDescription();
    if (status != FLASH_OK) dwl52_11DisplayFlashFileErr(status);

    RunUserInterface();
    CloseUserInterface();
    return 0;
}

int dwl51_51MMIQuit(int, int, int event, void*, int, int) {
    if (event == EVENT_COMMIT) RequestQuit();
    return 0;
}

int dwl51_MainPanelCallback(int, int event, void*, int, int) {
    if (event == EVENT_CLOSE) RequestQuit();
    return 0;
}

void dwl51_RunDeferredQuit() {
    if (!mv_QuitDeferred) return;
    mv_QuitDeferred = false;
    AskToQuit();
}

bool dwl51_QuitDeferred() {
    return mv_QuitDeferred;
}
