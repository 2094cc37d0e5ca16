#include <vector>

#include "platform/ui/panel_tables.h"
#include "resources/program_tables.h"

const ResourceTables& ProgramResourceTables() {
    static const std::vector<PanelDef> panels = [] {
        std::vector<PanelDef> all(g_MmiPanels, g_MmiPanels + g_MmiPanelCount);
        all.insert(all.end(), g_UtilityPanels, g_UtilityPanels + g_UtilityPanelCount);
        return all;
    }();
    static const ResourceTables tables{panels.data(), static_cast<int>(panels.size()),
                                       g_MmiMenuBars, g_MmiMenuBarCount};
    return tables;
}
