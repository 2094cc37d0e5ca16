// The desktop tool: the system's start-up on the FLTK window backend.
#include <cstdlib>

#include "platform/rs232/port_scan.h"
#include "platform/ui/fltk/fltk_backend.h"
#include "platform/ui/ui_backend.h"
#include "resources/program_tables.h"
#include "shell/dwl51mmi.h"

int main(int argc, char** argv) {
    // Tests show the port selector a machine of their own.
    RS232SetScanRoot(std::getenv(RS232_SCAN_ROOT_VARIABLE));
    UiUseBackend(FltkBackend());
    UiUseResourceTables(&ProgramResourceTables());
    return dwl51_Main(argc, argv);
}
