// The desktop tool: the system's start-up on the FLTK window backend.
#include "platform/ui/fltk/fltk_backend.h"
#include "shell/dwl51mmi.h"

int main(int argc, char** argv) {
    UiUseBackend(FltkBackend());
    return dwl51_Main(argc, argv);
}
