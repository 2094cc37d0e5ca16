// Fuzzes the flash.txt loader: each input becomes flash.txt in a private directory and is
// loaded, then every query runs over what the table holds, so that any read past the file
// buffer, the table or a sector list shows up under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "flash/dwl10fla.h"

namespace {

// mkdtemp replaces the XXXXXX in this array in place, so afterwards it holds the real directory
// name that RemoveScratchDirectory removes.
char scratch[] = "/tmp/dwl-fuzz-flash-XXXXXX";

void RemoveScratchDirectory() {
    // The relative unlink works because the process has already moved into the scratch directory,
    // and rmdir only succeeds once flash.txt is gone.
    unlink("flash.txt");
    rmdir(scratch);
}

bool EnterScratchDirectory() {
    if (mkdtemp(scratch) == nullptr || chdir(scratch) != 0) return false;
    // Cleanup is registered only after the directory exists, so it never acts on the unfilled
    // template.
    std::atexit(RemoveScratchDirectory);
    return true;
}

void QueryChip(uint8_t manufacturer, uint8_t device, uint32_t probe) {
    uint8_t index = 0;
    uint8_t sector = 0;
    uint8_t bank = 0;
    uint32_t size = 0;
    int32_t count = 0;
    SectorList list;
    char maker[FLASH_NAME_SIZE];
    char name[FLASH_NAME_SIZE];
    dwl10_500GetFlashIndex(manufacturer, device, &index);
    dwl10_1GetNumberOfSector(manufacturer, device, &count);
    // s runs from 0 to 255 so that every uint8_t sector number is asked for, including numbers
    // past the chip's listed sectors.
    for (unsigned s = 0; s <= 0xFF; ++s) {
        dwl10_0GetSectorSize(manufacturer, device, static_cast<uint8_t>(s), &size);
        dwl10_4GetSectorBank(manufacturer, device, static_cast<uint16_t>(s), &bank);
    }
    dwl10_4GetSectorBank(manufacturer, device, 0xFFFF, &bank);
    dwl10_5GetFlashSize(manufacturer, device, &size);
    // These are the start, the fuzzed probe, the exact end, the middle, 8192 and the largest
    // offset, where adding a length wraps past 32 bits.
    const uint32_t offsets[] = {0, probe, size, size / 2, 8192, 0xFFFFFFFF};
    for (uint32_t offset : offsets) {
        dwl10_2GetSectorNumberWithStartAddr(manufacturer, device, offset, &sector);
        dwl10_3GetSectorList(manufacturer, device, offset, size, &list);
        dwl10_3GetSectorList(manufacturer, device, offset, 0xFFFFFFFF, &list);
        dwl10_3GetSectorList(manufacturer, device, offset, probe, &list);
        // One list is reused by all three calls, and only the count left by the last call is
        // checked on each pass.
        if (list.count > FLASH_MAX_SECTORS) std::abort();
    }
    if (dwl10_6GetManufacturerAndFlashName(manufacturer, device, maker, name) == FLASH_OK) {
        if (std::strlen(maker) >= FLASH_NAME_SIZE || std::strlen(name) >= FLASH_NAME_SIZE)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!EnterScratchDirectory()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen("flash.txt", "wb");
    if (file == nullptr) std::abort();
    // A zero-size input skips fwrite and leaves an empty flash.txt to load.
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    int result = dwl10_100InitFlashDescription();
    if (result < 1 || result > 17 || result == FLASH_ERR_UNKNOWN_ID) std::abort();
    if (vg_FlashDescritpion.nbFlash > FLASH_MAX_DESCRIPTIONS) std::abort();

    // For input bytes 01 02 03 04, probe is 0x01020304; shorter inputs give 0.
    uint32_t probe =
        size >= 4 ? static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3]
                  : 0;
    for (int i = 0; i < vg_FlashDescritpion.nbFlash; ++i) {
        const FlashDescription& f = vg_FlashDescritpion.flash[i];
        if (f.nbSectors > FLASH_MAX_SECTORS) std::abort();
        QueryChip(f.manufacturerId, f.deviceId, probe);
    }
    // These two id pairs are queried whatever the table holds, even when it is empty.
    QueryChip(0, 0, probe);
    QueryChip(0x89, 0x93, probe);
    return 0;
}
