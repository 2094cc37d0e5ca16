// Fuzzes the configuration restore: each input becomes config.txt in a private directory and
// is restored into the headless main panel, loading the package it names. The restore only
// reads (config.txt and the package); the directory holds packages of a few kinds to name,
// a FIFO among them, which must be refused without blocking.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "display/dwl52display.h"
#include "files/dwl56conf.h"
#include "fuzz_support.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/panel_tables.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "records/context.h"
#include "records/mmi_uir.h"

using namespace fuzzsupport;

namespace {

char scratch[] = "/tmp/dwl-fuzz-config-XXXXXX";

void RemoveScratchDirectory() {
    for (const char* name : {"config.txt", "a.cla", "empty.cla", "fifo.cla"})
        unlink(name);
    rmdir("dir.cla");
    rmdir(scratch);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) std::abort();
    std::atexit(RemoveScratchDirectory);
    WriteFile("a.cla", "0123456789", 10);
    WriteFile("empty.cla", "", 0);
    if (mkdir("dir.cla", 0700) != 0 || mkfifo("fifo.cla", 0600) != 0) std::abort();
    StartHeadlessWithoutWait();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteFile("config.txt", data, size);
    ContextReleaseImage(&sg_DownloadContext);
    sg_DownloadContext = DownloadContext{};
    FreshMainPanel();

    const int result = dwl56_0RestoreConfig();
    switch (result) {
    case 1:
    case 3:
    case 5:
    case 6:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        break;
    default:
        std::abort(); // 2 only without a readable config.txt, which is there
    }
    const DownloadContext& context = sg_DownloadContext;
    if (std::memchr(context.claFileName, 0, sizeof context.claFileName) == nullptr) std::abort();
    if (std::memchr(context.defaultPath, 0, sizeof context.defaultPath) == nullptr) std::abort();
    if (!PanelUnlocked()) std::abort();
    if (context.softwareImage == nullptr && context.softwareLength != 0) std::abort();
    if (context.comPort > 4 && result == 1) std::abort();
    return 0;
}
