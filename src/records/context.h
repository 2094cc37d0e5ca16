// The download context and the result record shared by every step of a download.
#pragma once

#include <cstdint>

// Phone address of the flash's first byte; flash offsets count from here.
constexpr uint32_t FLASH_BASE_ADDRESS = 0x200000;

// Size of the path buffers of the context (260 characters with the terminating NUL).
constexpr int DWL_PATH_SIZE = 260;

struct DownloadContext {
    int32_t comPort = 1;       // serial port number, 1 = COM1
    int32_t simLockOption = 0; // kept, never acted on
    int32_t pmuOption = 0;     // 0: no need to remove the battery after a download
    int32_t speedIndex = 1;    // index into a_PCSpeedValue / a_SpeedParameters (1 = 115200)
    // The operator asked for the fastest rate that works: the link is raised at the fastest
    // rate the adapter takes and falls back rate by rate (speedIndex is then the rate in use).
    bool linkSpeedAuto = false;
    int32_t downloadType = 0;  // 0 = sector by sector, the only type implemented
    int32_t productType = 2;   // 1 or 2: the two PCF5087 product types
    uint8_t csWaitStates[4] = {0, 0, 0, 0};
    uint8_t bootAck = 0; // 0xEB for a PCF5087, 0x9D after a time-out
    uint8_t manufacturerId = 0;
    uint8_t deviceId = 0;
    int32_t startTime = 0; // calendar time, whole seconds
    int32_t endTime = 0;
    char claFileName[DWL_PATH_SIZE] = {};
    char binFileName[DWL_PATH_SIZE] = {};
    char defaultPath[DWL_PATH_SIZE] = {};
    int32_t claFileHandle = 0;
    // After the last sector, read every sector written back and compare it with the image.
    bool verifyAfterDownload = false;
    // Before the first sector, read the whole flash into this file ("" for no backup).
    char backupFileName[DWL_PATH_SIZE] = {};
    uint8_t* softwareImage = nullptr; // owned by sg_DownloadContext only; copies borrow it
    uint32_t softwareLength = 0;
};

struct DownloadResult {
    int32_t resultClass;
    int32_t errorCode;
};

// Result classes (resultClass of DownloadResult).
enum : int32_t {
    RESULT_SUCCESS = 0,
    RESULT_DOWNLOAD_TYPE = 1,       // download type other than sector by sector
    RESULT_FLASH_DESCRIPTION = 2,   // flash description query failed
    RESULT_CONFIG_FILE = 3,         // configuration file save/restore
    RESULT_UNUSED_4 = 4,            // never produced, shows nothing
    RESULT_PC_LIBRARY = 5,          // serial open, bootstrap file, file length
    RESULT_BOOT = 6,                // boot or flash identification
    RESULT_UNUSED_7 = 7,            // never produced, shows nothing
    RESULT_COMMAND = 8,             // a bootstrap command failed
    RESULT_SECTOR_START = 9,        // first answer to a sector header not 0xCB
    RESULT_SECTOR_PHONE_ERROR = 10, // 0xCD and the retries used up
    RESULT_SECTOR_BAD_ANSWER = 11,  // sector ended with an unexpected byte
    RESULT_SECTOR_CHECKSUM = 12,    // checksum mismatch and the retries used up
    RESULT_SECTOR_TIMEOUT = 13,     // no answer within the waiting time
    RESULT_VERIFY = 14,             // the flash read back differs; code: the first offset
    RESULT_INTERRUPTED = 130,       // the operator stopped the operation between two commands
};

// The one context of the program; it owns softwareImage.
extern DownloadContext sg_DownloadContext;

// Releases the image held by the context (if any) and sets its length to 0.
void ContextReleaseImage(DownloadContext* context);

// Releases the held image and allocates a new buffer of length + 1 bytes (zeroed).
// Returns the buffer, or nullptr (image released, length 0) when it cannot be allocated.
uint8_t* ContextAllocateImage(DownloadContext* context, uint32_t length);
