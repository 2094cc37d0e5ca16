// Configuration file config.txt: save and restore of the operator's settings.
#pragma once

int dwl56_1SaveConfig();
int dwl56_0RestoreConfig();
