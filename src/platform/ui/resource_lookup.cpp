// Lookup in a set of resource tables. Kept apart from the program's tables so that code
// using tables of its own (the toolkit's tests) does not pull in the program's callbacks.
#include <cstring>

#include "platform/ui/panel_tables.h"

const ControlDef* FindControlByRole(const PanelDef& panel, ControlRole role) {
    for (const ControlDef& c : panel.controls)
        if (c.role == role) return &c;
    return nullptr;
}

const PanelDef* FindPanelDef(const ResourceTables& tables, const char* resourceFile, int number) {
    if (!resourceFile) return nullptr;
    for (const PanelDef& p : tables.panels) {
        if (p.number == number && std::strcmp(p.resourceFile, resourceFile) == 0) return &p;
    }
    return nullptr;
}

const MenuBarDef* FindMenuBarDef(const ResourceTables& tables, const char* resourceFile,
                                 int number) {
    if (!resourceFile) return nullptr;
    for (const MenuBarDef& m : tables.menuBars) {
        if (m.number == number && std::strcmp(m.resourceFile, resourceFile) == 0) return &m;
    }
    return nullptr;
}
