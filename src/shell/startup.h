// Start-up and quit of the window program (dwl51_Main, dwl51_51MMIQuit and
// dwl51_MainPanelCallback are declared with the other operator actions in dwl51mmi.h).
#pragma once

// A quit asked for while the main panel was locked waits for the end of the operation:
// the unlock calls this, which asks for the confirmation then. Does nothing otherwise.
void dwl51_RunDeferredQuit();
// True while such a quit waits.
bool dwl51_QuitDeferred();

// Connects the modules whose calls run from a lower layer to a higher one: the download's
// reports to the main panel, the restore to the package loader, the unlock to the deferred
// quit, a newly loaded main menu bar to the check marks of the link speed and the verify. Every
// program (and test set-up) calls it once before the first operation.
void dwl51_ConnectModules();
