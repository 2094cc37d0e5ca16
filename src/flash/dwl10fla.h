// Flash description table (loaded from flash.txt) and the queries on chip identity and
// sector geometry.
#pragma once

#include <cstdint>

constexpr int FLASH_MAX_DESCRIPTIONS = 20;
constexpr int FLASH_MAX_SECTORS = 100;
constexpr int FLASH_NAME_SIZE = 15; // 14 characters and the NUL

struct SectorDescription {
    uint8_t bank;
    uint32_t size;
};

struct FlashDescription {
    char manufacturerName[FLASH_NAME_SIZE];
    char deviceName[FLASH_NAME_SIZE];
    uint8_t manufacturerId;
    uint8_t deviceId;
    uint8_t nbBanks;
    uint16_t nbSectors;
    uint32_t flashSize;
    SectorDescription sectors[FLASH_MAX_SECTORS];
};

struct FlashDescriptionTable {
    uint8_t nbFlash;
    uint32_t flashBaseAddress;
    FlashDescription flash[FLASH_MAX_DESCRIPTIONS];
};

extern FlashDescriptionTable vg_FlashDescritpion;

struct SectorList {
    uint8_t count;
    uint32_t totalSize;
    uint8_t sectorNumbers[FLASH_MAX_SECTORS];
};

// Result codes of the loader and the queries (1 is success).
enum : int {
    FLASH_OK = 1,
    FLASH_ERR_FILE_NOT_FOUND = 2,
    FLASH_ERR_NEW_FLASH = 3,
    FLASH_ERR_MANUFACTURER_NAME = 4,
    FLASH_ERR_DEVICE_NAME = 5,
    FLASH_ERR_PRODUCT = 6,
    FLASH_ERR_MANUFACTURER_ID = 7,
    FLASH_ERR_DEVICE_ID = 8,
    FLASH_ERR_NB_BANKS = 9,
    FLASH_ERR_NB_SECTORS = 10,
    FLASH_ERR_START_SECTOR = 11,
    FLASH_ERR_END_FLASH = 12,
    FLASH_ERR_BAD_SECTOR_START = 13,
    FLASH_ERR_BAD_SECTOR_END = 14,
    FLASH_ERR_UNKNOWN_ID = 15,
    FLASH_ERR_TOO_MANY_FLASH = 16,
    FLASH_ERR_TOO_MANY_SECTORS = 17,
    FLASH_ERR_NO_SECTOR_AT_OFFSET = 18,
    FLASH_ERR_BAD_SECTOR_NUMBER = 19,
    FLASH_ERR_NOT_ENOUGH_SECTORS = 20,
};

// Loads "flash.txt" from the current directory into vg_FlashDescritpion.
int dwl10_100InitFlashDescription();

int dwl10_500GetFlashIndex(uint8_t manufacturerId, uint8_t deviceId, uint8_t* index);
int dwl10_0GetSectorSize(uint8_t manufacturerId, uint8_t deviceId, uint8_t sector, uint32_t* size);
int dwl10_1GetNumberOfSector(uint8_t manufacturerId, uint8_t deviceId, int32_t* count);
int dwl10_2GetSectorNumberWithStartAddr(uint8_t manufacturerId, uint8_t deviceId, uint32_t offset,
                                        uint8_t* sector);
int dwl10_3GetSectorList(uint8_t manufacturerId, uint8_t deviceId, uint32_t startOffset,
                         uint32_t length, SectorList* list);
int dwl10_4GetSectorBank(uint8_t manufacturerId, uint8_t deviceId, uint16_t sector, uint8_t* bank);
// The check made before a phone's flash is worked on: the chip's sector count, then every
// sector's size. FLASH_OK, or the code of the first query that failed. *count gets the
// number of sectors; sizes (FLASH_MAX_SECTORS entries, may be nullptr) the sizes.
int dwl10_CheckDescribed(uint8_t manufacturerId, uint8_t deviceId, int32_t* count, uint32_t* sizes);
int dwl10_5GetFlashSize(uint8_t manufacturerId, uint8_t deviceId, uint32_t* size);
// Both buffers must hold at least FLASH_NAME_SIZE bytes.
int dwl10_6GetManufacturerAndFlashName(uint8_t manufacturerId, uint8_t deviceId,
                                       char* manufacturerName, char* deviceName);
