// The program's tables, one array per resource file, gathered by ProgramResourceTables.
#pragma once

#include "platform/ui/panel_tables.h"

// The program's tables (mmi.uir and Utility.uir).
const ResourceTables& ProgramResourceTables();

extern const PanelDef g_MmiPanels[];
extern const int g_MmiPanelCount;
extern const MenuBarDef g_MmiMenuBars[];
extern const int g_MmiMenuBarCount;

extern const PanelDef g_UtilityPanels[];
extern const int g_UtilityPanelCount;
