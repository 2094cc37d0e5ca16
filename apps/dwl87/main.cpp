// The desktop tool: the system's start-up on the FLTK window backend.
#include "platform/ui/fltk/fltk_backend.h"
#include "platform/ui/ui_backend.h"
#include "resources/program_tables.h"
#include "shell/dwl51mmi.h"

int main(int argc, char** argv) {
    UiUseBackend(FltkBackend());
    UiUseResourceTables(&ProgramResourceTables());
    return dwl51_Main(argc, argv);
}
