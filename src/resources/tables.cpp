/*
 * Merges the mmi.uir and Utility.uir panel arrays into one vector, built once on the first call,
 * and pairs it with the mmi.uir menu bars.
 */
#include <vector>

#include "platform/ui/panel_tables.h"
#include "resources/program_tables.h"

const ResourceTables& ProgramResourceTables() {
    static const std::vector<PanelDef> panels = [] {
        std::vector<PanelDef> all(g_MmiPanels.begin(), g_MmiPanels.end());
        all.insert(all.end(), g_UtilityPanels.begin(), g_UtilityPanels.end());
        return all;
    }();
    static const ResourceTables tables{.panels = panels, .menuBars = g_MmiMenuBars};
    return tables;
}
