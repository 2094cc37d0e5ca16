// What the fuzz harnesses share: files in their scratch directory, the headless toolkit
// without its idle wait, and a fresh main panel for every input.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "display/dwl52display.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/panel_tables.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "records/mmi_uir.h"
#include "resources/program_tables.h"
#include "shell/startup.h"

namespace fuzzsupport {

inline void WriteFile(const char* name, const void* bytes, size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr || (size > 0 && std::fwrite(bytes, 1, size, file) != size)) std::abort();
    std::fclose(file);
}

// The headless backend with its idle wait taken out: polling loops run on the test clock
// and must not sleep for real between inputs.
inline UiBackend g_backend;
inline int (*g_headlessEvents)(int, int, bool) = nullptr;

inline int EventsWithoutWait(int, int fd, bool write) {
    return g_headlessEvents(0, fd, write);
}

inline void StartHeadlessWithoutWait() {
    g_backend = HeadlessBackend();
    g_headlessEvents = g_backend.processEvents;
    g_backend.processEvents = EventsWithoutWait;
    UiUseBackend(&g_backend);
    UiUseResourceTables(&ProgramResourceTables());
    if (InitUserInterface(0, nullptr) != 1) std::abort();
}

inline void FreshMainPanel() {
    while (!UiAllPanels().empty())
        DiscardPanel(UiAllPanels().back().handle);
    HeadlessReset();
    mv_NbCommentLine = 0;
    dwl51_ConnectModules();
    v_Panel = LoadPanel(0, MMI_UIR, PANEL_MAIN);
    if (v_Panel <= 0) std::abort();
    DisplayPanel(v_Panel);
    v_MenuBarHandle = LoadMenuBar(v_Panel, MMI_UIR, MENUBAR_MAIN);
}

// The controls that every unlock enables, and the menu bar, are back.
inline bool PanelUnlocked() {
    for (int control : {MAIN_PORT, MAIN_PRODUCT_TYPE, MAIN_LOAD_FILE})
        if (HeadlessDimmed(v_Panel, control)) return false;
    return HeadlessHasMenuBar(v_Panel);
}

} // namespace fuzzsupport
