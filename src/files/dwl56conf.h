// Configuration file config.txt: save and restore of the operator's settings.
#pragma once

#include "records/conf_codes.h"

int dwl56_1SaveConfig();
int dwl56_0RestoreConfig();

// The package loader the restore runs (the shell's dwl51_0InitLoadFile), installed at
// start-up; without one the restore loads nothing.
void dwl56_SetPackageLoader(void (*loader)());
