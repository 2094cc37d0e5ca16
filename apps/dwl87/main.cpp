// The desktop tool: the system's start-up on the FLTK window backend.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/rs232/port_scan.h"
#include "platform/ui/fltk/fltk_backend.h"
#include "platform/ui/ui_backend.h"
#include "resources/program_tables.h"
#include "shell/dwl51mmi.h"

namespace {

constexpr const char* kUsage =
    "usage: dwl87 [TOOLKIT OPTIONS]\n"
    "\n"
    "The desktop tool that programs a software image into the flash of a PCF5087 phone over\n"
    "RS-232. flash.txt, dwl87.spm, config.txt, linkspeed.txt and ports.txt are read from the\n"
    "current directory. The toolkit's options are taken (-display HOST:N, -geometry WxH+X+Y,\n"
    "-scheme NAME, ...). Without a display the program ends at once with status 255;\n"
    "dwl87-cli does the same work from a terminal.\n"
    "\n"
    "  -h, --help   this text\n"
    "  --version    program version\n";

// Answered before the toolkit starts, so that they work without a display.
bool AnswerInfoOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("dwl87 " DWL_VERSION);
        } else {
            continue;
        }
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (AnswerInfoOption(argc, argv)) return 0;
    // Tests show the port selector a machine of their own.
    RS232SetScanRoot(std::getenv(RS232_SCAN_ROOT_VARIABLE));
    UiUseBackend(FltkBackend());
    UiUseResourceTables(&ProgramResourceTables());
    const int status = dwl51_Main(argc, argv);
    if (status == -1)
        std::fputs("dwl87: cannot open the display; dwl87-cli runs without one\n", stderr);
    return status;
}
