// Prints where the main panel's controls are, from the program's tables, so the GUI scripts
// click and measure what the window really holds: "panel W H", then "NAME X Y W H" per
// control, in panel coordinates (before any menu bar strip).
#include <cstdio>

#include "platform/ui/panel_tables.h"
#include "records/mmi_uir.h"
#include "resources/program_tables.h"

int main() {
    const PanelDef* panel = FindPanelDef(ProgramResourceTables(), MMI_UIR, PANEL_MAIN);
    if (!panel) return 1;
    std::printf("panel %d %d\n", panel->w, panel->h);
    const struct {
        const char* name;
        int number;
    } controls[] = {
        {"messages", MAIN_MESSAGES},
        {"cpu_led", MAIN_CPU_LED},
        {"flash_led", MAIN_FLASH_LED},
        {"product_type", MAIN_PRODUCT_TYPE},
        {"download_config", MAIN_DOWNLOAD_CONFIG},
        {"start", MAIN_START},
        {"load_file", MAIN_LOAD_FILE},
    };
    for (const auto& c : controls) {
        for (const ControlDef& d : panel->controls)
            if (d.number == c.number) std::printf("%s %d %d %d %d\n", c.name, d.x, d.y, d.w, d.h);
    }
    return 0;
}
