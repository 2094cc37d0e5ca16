// The program's main panel and menu bar on the headless toolkit, as start-up leaves them,
// with every window handle and the message list back at their start values.
#pragma once

#include <initializer_list>

#include "display/dwl52display.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "records/context.h"
#include "records/mmi_uir.h"
#include "records/utility_uir.h"
#include "shell/startup.h"
#include "support/headless_fixture.h"

class MainPanelFixture : public HeadlessFixture {
  protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        dwl51_ConnectModules();
        v_Panel = LoadPanel(0, MMI_UIR, PANEL_MAIN);
        ASSERT_GT(v_Panel, 0);
        DisplayPanel(v_Panel);
        v_MenuBarHandle = LoadMenuBar(v_Panel, MMI_UIR, MENUBAR_MAIN);
        ASSERT_GT(v_MenuBarHandle, 0);
        for (int* handle :
             {&v_PanelSuccessful, &v_PanelTimeout, &v_PanelGenericErr, &v_PanelFlashFileErr,
              &v_PanelConfFileErr, &v_PanelLibPCErr, &v_PanelBootErr, &v_PanelCommandErr})
            *handle = 0;
        mv_NbCommentLine = 0;
        ContextReleaseImage(&sg_DownloadContext);
        sg_DownloadContext = DownloadContext{};
    }

    void TearDown() override {
        // The lock is the module's own state: a failed test must not hand it on.
        if (dwl52_IsLocked()) {
            HeadlessSetDefaultConfirmAnswer(0);
            dwl52_6UnlockAfterDownload();
        }
        ContextReleaseImage(&sg_DownloadContext);
        HeadlessFixture::TearDown();
    }

    static bool Ready() {
        for (int control :
             {MAIN_START, MAIN_PORT, MAIN_DOWNLOAD_CONFIG, MAIN_PRODUCT_TYPE, MAIN_LOAD_FILE})
            if (HeadlessDimmed(v_Panel, control)) return false;
        return HeadlessHasMenuBar(v_Panel) && !dwl52_IsLocked();
    }

    static bool Locked() {
        for (int control :
             {MAIN_START, MAIN_PORT, MAIN_DOWNLOAD_CONFIG, MAIN_PRODUCT_TYPE, MAIN_LOAD_FILE})
            if (!HeadlessDimmed(v_Panel, control)) return false;
        return !HeadlessHasMenuBar(v_Panel) && dwl52_IsLocked();
    }

    // Every live panel but the main panel.
    static int OtherPanels() { return static_cast<int>(UiAllPanels().size()) - 1; }
};
