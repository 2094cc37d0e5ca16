// Flash description: loads flash.txt into vg_FlashDescritpion once at start-up and answers the
// questions about a chip's identity and sector geometry from that table.
#include "flash/dwl10fla.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/fileio/fileio.h"
#include "platform/fileio/pclib_files.h"
#include "records/context.h"

FlashDescriptionTable vg_FlashDescritpion;

namespace {

constexpr char FLASH_FILE_NAME[] = "flash.txt";
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;

// Longest value the file may hold: names fit their 15-byte fields, numbers and sector lines
// are short by format.
constexpr size_t MAX_NAME_LENGTH = FLASH_NAME_SIZE - 1;
constexpr size_t MAX_NUMBER_LENGTH = 39;
constexpr size_t MAX_SECTOR_LINE_LENGTH = 39;

constexpr char KW_NEW_FLASH[] = "NEW_FLASH";
constexpr char KW_MANUFACTURER_NAME[] = "MANUFACTURER_NAME : ";
constexpr char KW_DEVICE_NAME[] = "DEVICE_NAME : ";
constexpr char KW_PRODUCT[] = "PHILIPS_PRODUCT : ";
constexpr char KW_MANUFACTURER_ID[] = "MANUFACTURER_ID : ";
constexpr char KW_DEVICE_ID[] = "DEVICE_ID : ";
constexpr char KW_NB_BANKS[] = "NB_BANKS : ";
constexpr char KW_NB_SECTORS[] = "NB_SECTORS : ";
constexpr char KW_START_SECTORS[] = "START_SECTOR_DESCRITPION"; // spelled as the file has it
constexpr char KW_END_SECTORS[] = "END_SECTOR_DESCRIPTION";
constexpr char KW_END_FLASH[] = "END_FLASH";

// The file's bytes and the read position. Every access checks against size.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t p;
};

size_t Remaining(const Cursor& c) {
    return c.p < c.size ? c.size - c.p : 0;
}

void Advance(Cursor* c, size_t n) {
    c->p = n < Remaining(*c) ? c->p + n : c->size;
}

// Position of the first byte equal to 'byte' in [from, to), or 'to' when there is none.
size_t FindByte(const uint8_t* data, size_t from, size_t to, uint8_t byte) {
    for (size_t i = from; i < to; ++i) {
        if (data[i] == byte) return i;
    }
    return to;
}

template <size_t N> bool StartsWith(const uint8_t* data, size_t length, const char (&keyword)[N]) {
    constexpr size_t k = N - 1;
    return length >= k && std::memcmp(data, keyword, k) == 0;
}

template <size_t N> bool AtKeyword(const Cursor& c, const char (&keyword)[N]) {
    return StartsWith(c.data + c.p, Remaining(c), keyword);
}

// Decimal text as the C library's atoi reads it (leading white space, a sign, digits up to the
// first non-digit, no digits = 0), limited to [from, to). Overflow wraps modulo 2^32 instead of
// being undefined; callers keep only the low bits anyway.
uint32_t DecimalValue(const uint8_t* data, size_t from, size_t to) {
    size_t i = from;
    while (i < to && (data[i] == ' ' || (data[i] >= '\t' && data[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < to && (data[i] == '+' || data[i] == '-')) {
        negative = data[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < to && data[i] >= '0' && data[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(data[i] - '0');
    }
    return negative ? 0u - value : value;
}

// Reads a "KEYWORD : value" line: the keyword must stand at p, the value runs to the next CR,
// and p moves past the CR and the byte after it (the LF). Returns false, leaving the cursor
// where it was, when the keyword is missing, the file ends before the CR, or the value is
// longer than maxLength.
template <size_t N>
bool ReadValueLine(Cursor* c, const char (&keyword)[N], size_t maxLength, size_t* valueStart,
                   size_t* valueLength) {
    if (!AtKeyword(*c, keyword)) return false;
    size_t start = c->p + (N - 1);
    size_t cr = FindByte(c->data, start, c->size, CR);
    if (cr == c->size || cr - start > maxLength) return false;
    *valueStart = start;
    *valueLength = cr - start;
    c->p = cr;
    Advance(c, 2);
    return true;
}

template <size_t N>
bool ReadName(Cursor* c, const char (&keyword)[N], char (&name)[FLASH_NAME_SIZE]) {
    size_t start = 0;
    size_t length = 0;
    if (!ReadValueLine(c, keyword, MAX_NAME_LENGTH, &start, &length)) return false;
    std::memcpy(name, c->data + start, length);
    name[length] = '\0';
    return true;
}

template <size_t N> bool ReadNumber(Cursor* c, const char (&keyword)[N], uint32_t* value) {
    size_t start = 0;
    size_t length = 0;
    if (!ReadValueLine(c, keyword, MAX_NUMBER_LENGTH, &start, &length)) return false;
    *value = DecimalValue(c->data, start, start + length);
    return true;
}

// A line that holds only its keyword: the keyword, then exactly two bytes (its CR LF) skipped.
template <size_t N> bool ReadKeywordLine(Cursor* c, const char (&keyword)[N]) {
    if (!AtKeyword(*c, keyword)) return false;
    Advance(c, (N - 1) + 2);
    return true;
}

// One sector line "first*size*bank" or "first-last*size*bank" (text before its CR).
// Malformed lines are rejected rather than guessed at: no CR before the LF, more than 39
// characters, or a missing separator give 13, except a range whose last number has no "*"
// after it, which gives 14 (the element being read). The range checks are those of the file
// format: first or last not below nbSectors give 13 or 14.
int ParseSectorLine(const uint8_t* line, size_t length, FlashDescription* flash) {
    size_t cr = FindByte(line, 0, length, CR);
    if (cr == length || cr > MAX_SECTOR_LINE_LENGTH) return FLASH_ERR_BAD_SECTOR_START;
    size_t firstEnd = 0;
    while (firstEnd < cr && line[firstEnd] != '-' && line[firstEnd] != '*')
        ++firstEnd;
    if (firstEnd == cr) return FLASH_ERR_BAD_SECTOR_START;

    auto first = static_cast<uint8_t>(DecimalValue(line, 0, firstEnd));
    if (first >= flash->nbSectors) return FLASH_ERR_BAD_SECTOR_START;
    uint8_t last = first;
    size_t sizeStart = firstEnd + 1;
    if (line[firstEnd] == '-') {
        size_t lastEnd = FindByte(line, sizeStart, cr, '*');
        if (lastEnd == cr) return FLASH_ERR_BAD_SECTOR_END;
        last = static_cast<uint8_t>(DecimalValue(line, sizeStart, lastEnd));
        if (last >= flash->nbSectors) return FLASH_ERR_BAD_SECTOR_END;
        sizeStart = lastEnd + 1;
    }
    size_t sizeEnd = FindByte(line, sizeStart, cr, '*');
    if (sizeEnd == cr) return FLASH_ERR_BAD_SECTOR_START;
    uint32_t size = DecimalValue(line, sizeStart, sizeEnd);
    auto bank = static_cast<uint8_t>(DecimalValue(line, sizeEnd + 1, cr));

    // last < nbSectors <= FLASH_MAX_SECTORS here; a range written backwards names no sector.
    for (unsigned s = first; s <= last; ++s) {
        flash->sectors[s].size = size;
        flash->sectors[s].bank = bank;
    }
    return FLASH_OK;
}

// Reads one block after its "NEW_FLASH" line into flash. On a fault the fields read so far stay.
// Input is bounded by the buffer and by the limits of each field (names 14 characters,
// numbers 39, sector lines 39 before their CR); anything longer, a missing CR, or a file that
// ends inside the block is rejected with the code of the element being read. A file that ends
// inside the sector section (no "END_SECTOR_DESCRIPTION") gives 12: the block has no end.
int ReadBlock(Cursor* c, FlashDescription* flash) {
    uint32_t number = 0;
    size_t ignoredStart = 0;
    size_t ignoredLength = 0;
    if (!ReadName(c, KW_MANUFACTURER_NAME, flash->manufacturerName))
        return FLASH_ERR_MANUFACTURER_NAME;
    if (!ReadName(c, KW_DEVICE_NAME, flash->deviceName)) return FLASH_ERR_DEVICE_NAME;
    // The product line is read and discarded, so its length does not matter.
    if (!ReadValueLine(c, KW_PRODUCT, SIZE_MAX, &ignoredStart, &ignoredLength))
        return FLASH_ERR_PRODUCT;
    if (!ReadNumber(c, KW_MANUFACTURER_ID, &number)) return FLASH_ERR_MANUFACTURER_ID;
    flash->manufacturerId = static_cast<uint8_t>(number);
    if (!ReadNumber(c, KW_DEVICE_ID, &number)) return FLASH_ERR_DEVICE_ID;
    flash->deviceId = static_cast<uint8_t>(number);
    if (!ReadNumber(c, KW_NB_BANKS, &number)) return FLASH_ERR_NB_BANKS;
    flash->nbBanks = static_cast<uint8_t>(number);
    if (!ReadNumber(c, KW_NB_SECTORS, &number)) return FLASH_ERR_NB_SECTORS;
    // A count above the sector slots is not kept: the description stays with no sectors, so
    // no query can look past the slots.
    if (static_cast<uint16_t>(number) > FLASH_MAX_SECTORS) return FLASH_ERR_TOO_MANY_SECTORS;
    flash->nbSectors = static_cast<uint16_t>(number);
    if (!ReadKeywordLine(c, KW_START_SECTORS)) return FLASH_ERR_START_SECTOR;

    for (;;) {
        if (Remaining(*c) == 0) return FLASH_ERR_END_FLASH;
        size_t lineStart = c->p;
        size_t lf = FindByte(c->data, lineStart, c->size, LF);
        c->p = lf;
        Advance(c, 1);
        const uint8_t* line = c->data + lineStart;
        size_t length = lf - lineStart;
        if (StartsWith(line, length, KW_END_SECTORS)) break;
        int result = ParseSectorLine(line, length, flash);
        if (result != FLASH_OK) return result;
    }

    if (!ReadKeywordLine(c, KW_END_FLASH)) return FLASH_ERR_END_FLASH;
    uint32_t total = 0;
    for (unsigned s = 0; s < flash->nbSectors; ++s)
        total += flash->sectors[s].size;
    flash->flashSize = total;
    return FLASH_OK;
}

int ParseFlashFile(Cursor* c) {
    while (c->p < c->size) {
        uint8_t first = c->data[c->p];
        if (first == '#' || first == CR) {
            c->p = FindByte(c->data, c->p, c->size, LF);
            Advance(c, 1);
            continue;
        }
        if (!ReadKeywordLine(c, KW_NEW_FLASH)) return FLASH_ERR_NEW_FLASH;
        if (vg_FlashDescritpion.nbFlash >= FLASH_MAX_DESCRIPTIONS) return FLASH_ERR_TOO_MANY_FLASH;
        ++vg_FlashDescritpion.nbFlash;
        int result = ReadBlock(c, &vg_FlashDescritpion.flash[vg_FlashDescritpion.nbFlash - 1]);
        if (result != FLASH_OK) return result;
    }
    return FLASH_OK;
}

// The entry for an identifier pair, or nullptr. The counts are clamped to the table's slots
// so that a query never reads past them, whatever the table holds.
const FlashDescription* FindFlash(uint8_t manufacturerId, uint8_t deviceId, uint8_t* index) {
    unsigned count = vg_FlashDescritpion.nbFlash;
    if (count > FLASH_MAX_DESCRIPTIONS) count = FLASH_MAX_DESCRIPTIONS;
    for (unsigned i = 0; i < count; ++i) {
        const FlashDescription& flash = vg_FlashDescritpion.flash[i];
        if (flash.manufacturerId == manufacturerId && flash.deviceId == deviceId) {
            if (index != nullptr) *index = static_cast<uint8_t>(i);
            return &flash;
        }
    }
    return nullptr;
}

unsigned SectorCount(const FlashDescription& flash) {
    return flash.nbSectors < FLASH_MAX_SECTORS ? flash.nbSectors : FLASH_MAX_SECTORS;
}

// Number of the sector that begins exactly at offset (nbSectors for the end of the flash).
bool SectorAtOffset(const FlashDescription& flash, uint32_t offset, unsigned* sector) {
    if (offset == 0) {
        *sector = 0;
        return true;
    }
    uint64_t sum = 0;
    unsigned count = SectorCount(flash);
    for (unsigned i = 0; i < count; ++i) {
        sum += flash.sectors[i].size;
        if (sum >= offset) {
            *sector = i + 1;
            return sum == offset;
        }
    }
    return false;
}

} // namespace

int dwl10_100InitFlashDescription() {
    std::memset(&vg_FlashDescritpion, 0, sizeof vg_FlashDescritpion);
    vg_FlashDescritpion.flashBaseAddress = FLASH_BASE_ADDRESS;

    int handle = FileOpen(FLASH_FILE_NAME, FILE_OPEN_READ);
    if (handle < 0) return FLASH_ERR_FILE_NOT_FOUND;
    FileClose(handle);

    // A failed size query leaves the size at 0: nothing is read and the table stays empty.
    uint32_t size = 0;
    dwl12_2CalculateLengthOfFile(FLASH_FILE_NAME, &size);
    if (size == 0) return FLASH_OK;
    auto* buffer = static_cast<uint8_t*>(std::malloc(size));
    if (buffer == nullptr) return FLASH_ERR_FILE_NOT_FOUND; // cannot be read, as good as missing
    long read = FileToArray(FLASH_FILE_NAME, buffer, size);
    // The file may have shrunk since its size was taken: parse only what was read.
    Cursor cursor{buffer, read > 0 ? static_cast<size_t>(read) : 0, 0};
    int result = ParseFlashFile(&cursor);
    std::free(buffer);
    return result;
}

int dwl10_500GetFlashIndex(uint8_t manufacturerId, uint8_t deviceId, uint8_t* index) {
    return FindFlash(manufacturerId, deviceId, index) != nullptr ? FLASH_OK : FLASH_ERR_UNKNOWN_ID;
}

int dwl10_0GetSectorSize(uint8_t manufacturerId, uint8_t deviceId, uint8_t sector, uint32_t* size) {
    const FlashDescription* flash = FindFlash(manufacturerId, deviceId, nullptr);
    if (flash == nullptr) return FLASH_ERR_UNKNOWN_ID;
    if (sector >= SectorCount(*flash)) return FLASH_ERR_BAD_SECTOR_NUMBER;
    *size = flash->sectors[sector].size;
    return FLASH_OK;
}

int dwl10_1GetNumberOfSector(uint8_t manufacturerId, uint8_t deviceId, int32_t* count) {
    const FlashDescription* flash = FindFlash(manufacturerId, deviceId, nullptr);
    if (flash == nullptr) return FLASH_ERR_UNKNOWN_ID;
    *count = flash->nbSectors;
    return FLASH_OK;
}

// The out-argument is written only on success.
int dwl10_2GetSectorNumberWithStartAddr(uint8_t manufacturerId, uint8_t deviceId, uint32_t offset,
                                        uint8_t* sector) {
    const FlashDescription* flash = FindFlash(manufacturerId, deviceId, nullptr);
    if (flash == nullptr) return FLASH_ERR_UNKNOWN_ID;
    unsigned found = 0;
    if (!SectorAtOffset(*flash, offset, &found)) return FLASH_ERR_NO_SECTOR_AT_OFFSET;
    *sector = static_cast<uint8_t>(found);
    return FLASH_OK;
}

int dwl10_3GetSectorList(uint8_t manufacturerId, uint8_t deviceId, uint32_t startOffset,
                         uint32_t length, SectorList* list) {
    list->count = 0;
    list->totalSize = 0;
    const FlashDescription* flash = FindFlash(manufacturerId, deviceId, nullptr);
    if (flash == nullptr) return FLASH_ERR_UNKNOWN_ID;
    unsigned sector = 0;
    if (!SectorAtOffset(*flash, startOffset, &sector)) return FLASH_ERR_NO_SECTOR_AT_OFFSET;

    // At most SectorCount() numbers are appended, so the list's slots always suffice.
    unsigned count = SectorCount(*flash);
    uint64_t covered = 0;
    while (covered < length) {
        if (sector >= count) return FLASH_ERR_NOT_ENOUGH_SECTORS;
        list->sectorNumbers[list->count] = static_cast<uint8_t>(sector);
        ++list->count;
        covered += flash->sectors[sector].size;
        ++sector;
    }
    list->totalSize = static_cast<uint32_t>(covered);
    return FLASH_OK;
}

// A sector number outside 0 to nbSectors - 1 gives 19, as for the sector size, and leaves the
// bank untouched.
int dwl10_4GetSectorBank(uint8_t manufacturerId, uint8_t deviceId, uint16_t sector, uint8_t* bank) {
    const FlashDescription* flash = FindFlash(manufacturerId, deviceId, nullptr);
    if (flash == nullptr) return FLASH_ERR_UNKNOWN_ID;
    if (sector >= SectorCount(*flash)) return FLASH_ERR_BAD_SECTOR_NUMBER;
    *bank = flash->sectors[sector].bank;
    return FLASH_OK;
}

int dwl10_5GetFlashSize(uint8_t manufacturerId, uint8_t deviceId, uint32_t* size) {
    *size = 0;
    const FlashDescription* flash = FindFlash(manufacturerId, deviceId, nullptr);
    if (flash == nullptr) return FLASH_ERR_UNKNOWN_ID;
    uint32_t total = 0;
    unsigned count = SectorCount(*flash);
    for (unsigned s = 0; s < count; ++s)
        total += flash->sectors[s].size;
    *size = total;
    return FLASH_OK;
}

int dwl10_6GetManufacturerAndFlashName(uint8_t manufacturerId, uint8_t deviceId,
                                       char* manufacturerName, char* deviceName) {
    const FlashDescription* flash = FindFlash(manufacturerId, deviceId, nullptr);
    if (flash == nullptr) return FLASH_ERR_UNKNOWN_ID;
    size_t length = strnlen(flash->manufacturerName, MAX_NAME_LENGTH);
    std::memcpy(manufacturerName, flash->manufacturerName, length);
    manufacturerName[length] = '\0';
    length = strnlen(flash->deviceName, MAX_NAME_LENGTH);
    std::memcpy(deviceName, flash->deviceName, length);
    deviceName[length] = '\0';
    return FLASH_OK;
}

int dwl10_CheckDescribed(uint8_t manufacturerId, uint8_t deviceId, int32_t* count,
                         uint32_t* sizes) {
    int32_t sectors = 0;
    int status = dwl10_1GetNumberOfSector(manufacturerId, deviceId, &sectors);
    if (count != nullptr) *count = 0;
    if (status != FLASH_OK) return status;
    for (int32_t sector = 0; sector < sectors; ++sector) {
        uint32_t size = 0;
        status =
            dwl10_0GetSectorSize(manufacturerId, deviceId, static_cast<uint8_t>(sector), &size);
        if (status != FLASH_OK) return status;
        if (sizes != nullptr && sector < FLASH_MAX_SECTORS) sizes[sector] = size;
    }
    if (count != nullptr) *count = sectors;
    return FLASH_OK;
}
