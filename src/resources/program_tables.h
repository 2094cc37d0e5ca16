// The program's tables, one array per resource file, gathered by ProgramResourceTables.
#pragma once

#include <span>

#include "platform/ui/panel_tables.h"

// The program's tables (mmi.uir and Utility.uir).
const ResourceTables& ProgramResourceTables();

extern const std::span<const PanelDef> g_MmiPanels;
extern const std::span<const MenuBarDef> g_MmiMenuBars;

extern const std::span<const PanelDef> g_UtilityPanels;
