// The program's tables, one array per resource file, gathered by ProgramResourceTables.
#pragma once

#include "resources/panel_tables.h"

extern const PanelDef g_MmiPanels[];
extern const int g_MmiPanelCount;
extern const MenuBarDef g_MmiMenuBars[];
extern const int g_MmiMenuBarCount;

extern const PanelDef g_UtilityPanels[];
extern const int g_UtilityPanelCount;
