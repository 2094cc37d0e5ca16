// Fuzzes the phone's side of the link: the input is everything the phone says, played through
// an in-memory port, while the program runs a whole Start (boot, GPIO, speed change, PMU,
// sector streaming, switch-off, result window) on the headless main panel, and then the read
// and erase commands on what is left of it. Once the bytes run out every read times out at
// once and the clock runs fast, so a silent phone costs no real time.
//
// Input: byte 0 picks speed index (low nibble mod 9), product type (bit 4) and PMU option
// (bit 5); byte 1 the length of the memory read; the rest is the phone's byte stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "display/dwl52display.h"
#include "flash/dwl10fla.h"
#include "fuzz_support.h"
#include "link/dwl11command.h"
#include "link/dwl12pclib.h"
#include "platform/rs232/memory_port.h"
#include "platform/rs232/rs232.h"
#include "platform/timebase.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/panel_tables.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "records/context.h"
#include "records/mmi_uir.h"

using namespace fuzzsupport;

namespace {

constexpr int kPort = 1;
constexpr uint32_t kImageLength = 20000; // a whole 8192-byte sector, then most of a 16384 one

// A chip whose first sectors make the streaming cross a block edge and end part-way.
const char kFlashTxt[] = "NEW_FLASH\r\n"
                         "MANUFACTURER_NAME : TESTMAKER\r\n"
                         "DEVICE_NAME : TC40K\r\n"
                         "PHILIPS_PRODUCT : PCF5087\r\n"
                         "MANUFACTURER_ID : 137\r\n"
                         "DEVICE_ID : 200\r\n"
                         "NB_BANKS : 1\r\n"
                         "NB_SECTORS : 3\r\n"
                         "START_SECTOR_DESCRITPION\r\n"
                         "0*8192*0\r\n"
                         "1*16384*0\r\n"
                         "2*16384*0\r\n"
                         "END_SECTOR_DESCRIPTION\r\n"
                         "END_FLASH\r\n";

char scratch[] = "/tmp/dwl-fuzz-link-XXXXXX";

void RemoveScratchDirectory() {
    unlink("flash.txt");
    unlink("dwl87.spm");
    rmdir(scratch);
}

// After a Start the download configuration and Start are enabled again as well.
bool StartUnlocked() {
    return PanelUnlocked() && !HeadlessDimmed(v_Panel, MAIN_DOWNLOAD_CONFIG) &&
           !HeadlessDimmed(v_Panel, MAIN_START);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) std::abort();
    std::atexit(RemoveScratchDirectory);
    WriteFile("flash.txt", kFlashTxt, sizeof kFlashTxt - 1);
    uint8_t spm[64];
    for (size_t i = 0; i < sizeof spm; ++i)
        spm[i] = static_cast<uint8_t>(0xA5 ^ i);
    WriteFile("dwl87.spm", spm, sizeof spm);
    if (dwl10_100InitFlashDescription() != 1) std::abort();

    StartHeadlessWithoutWait();

    DownloadContext& context = sg_DownloadContext;
    std::snprintf(context.claFileName, sizeof context.claFileName, "%s/image.cla", scratch);
    uint8_t* image = ContextAllocateImage(&context, kImageLength);
    if (image == nullptr) std::abort();
    for (uint32_t i = 0; i < kImageLength; ++i)
        image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t options = data[0];
    const uint32_t readLength = data[1];
    std::vector<uint8_t> sent;
    RS232BindMemoryPort(kPort, data + 2, size - 2, &sent);
    PlatformSetTimeScaleForTests(100000); // 10 s of answer wait in about 0.1 ms

    DownloadContext& context = sg_DownloadContext;
    context.comPort = kPort;
    context.speedIndex = (options & 0x0F) % 9;
    context.productType = (options & 0x10) ? 1 : 2;
    context.pmuOption = (options & 0x20) ? 1 : 0;
    context.downloadType = 0;
    FreshMainPanel();
    SetCtrlAttribute(v_Panel, MAIN_DOWNLOAD_CONFIG, ATTR_DIMMED, 0);
    SetCtrlAttribute(v_Panel, MAIN_START, ATTR_DIMMED, 0);

    // The whole Start: it must come back with the panel usable and the port closed.
    if (!HeadlessPress(v_Panel, MAIN_START)) std::abort();
    if (!StartUnlocked()) std::abort();
    if (std::getenv("DWL_FUZZ_VERBOSE") != nullptr) { // to check what a seed reaches
        const auto& shown = HeadlessDisplayHistory();
        std::fprintf(stderr, "last window: %s %d; sectors sent %zu bytes; left %zu\n",
                     shown.empty() ? "-" : shown.back().resourceFile.c_str(),
                     shown.empty() ? 0 : shown.back().panelNumber, sent.size(),
                     RS232MemoryPortRemaining(kPort));
    }
    if (RS232MemoryPortInfo(kPort).open) std::abort();
    if (context.softwareLength != kImageLength) std::abort();
    // Whatever the phone said, the boot answered its announcement (or the silence) first.
    if (sent.empty() || sent[0] != 0x44) std::abort();

    // The commands no download step sends, on what the phone has left to say.
    if (dwl12_0UartInit(kPort, 38400, PARITY_EVEN, 5) != 1) std::abort();
    std::vector<uint8_t> buffer(readLength + 1);
    int read = dwl11_6ReadCommand(FLASH_BASE_ADDRESS, readLength, buffer.data(), kPort);
    if (read != 1 && (read < 17 || read > 19)) std::abort();
    for (uint8_t kind : {CMD_ERASE_E2, CMD_ERASE_E3, CMD_ERASE_E4, uint8_t{0x00}}) {
        int erase = dwl11_4EraseFlash(kind, 0x200000, 0x4000, 1, kPort);
        if (erase != 1 && erase != 11) std::abort();
        int status = dwl11_5FlashEraseResult(kPort, kind & 1);
        if (status != 1 && (status < 12 || status > 16)) std::abort();
    }
    int off = dwl11_7SwitchOffCommand(kPort);
    if (off != 1 && off != 20) std::abort();
    dwl12_1UartStop(kPort);

    RS232UnbindMemoryPort(kPort);
    PlatformSetTimeScaleForTests(1);
    return 0;
}
