// Command set of the running bootstrap, and the sector download used by the engine.
#pragma once

#include <cstdint>

#include "records/context.h"

// Opcodes.
constexpr uint8_t CMD_CHANGE_SPEED = 0xE0;
constexpr uint8_t CMD_SPEED_CHECK = 0xE9;
constexpr uint8_t CMD_SET_PMU = 0xEF;
constexpr uint8_t CMD_SET_GPIO = 0xEB;
constexpr uint8_t CMD_SWITCH_OFF = 0xE8;
constexpr uint8_t CMD_ERASE_E2 = 0xE2;
constexpr uint8_t CMD_ERASE_E3 = 0xE3;
constexpr uint8_t CMD_ERASE_E4 = 0xE4;
constexpr uint8_t CMD_READ = 0xE6;
constexpr uint8_t CMD_SECTOR_DOWNLOAD = 0xEA;

// Acknowledgements.
constexpr uint8_t ACK_ACCEPTED = 0xC0;
constexpr uint8_t ACK_REFUSED = 0xC1;
constexpr uint8_t ACK_SPEED_PARAMS = 0xC3;
constexpr uint8_t ACK_ERASE_START = 0xC5;
constexpr uint8_t ACK_READ_PARAMS = 0xC7;
constexpr uint8_t ACK_GPIO = 0xC9;
constexpr uint8_t ACK_SPEED_CHECK = 0xCA;
constexpr uint8_t ACK_SECTOR_START = 0xCB;
constexpr uint8_t ACK_SECTOR_CHECKSUM = 0xCC;
constexpr uint8_t ACK_SECTOR_ERROR = 0xCD;
constexpr uint8_t ACK_PMU = 0xCF;

// Codes of class 8 (bootstrap commands); 1 is success.
enum : int {
    CMD_ERR_NOT_ACCEPTED = 2,
    CMD_ERR_SPEED_PARAMS = 7,
    CMD_ERR_SPEED_SUM = 8,
    CMD_ERR_SPEED_CHECK = 9,
    CMD_ERR_PMU = 10,
    CMD_ERR_ERASE = 11,
    CMD_ERR_ERASE_MARKER = 12,
    CMD_ERR_ERASE_F3 = 13,
    CMD_ERR_ERASE_F4 = 14,
    CMD_ERR_ERASE_F5 = 15,
    CMD_ERR_ERASE_STATUS = 16,
    CMD_ERR_READ_ACK = 17,
    CMD_ERR_READ_PARAMS = 18,
    CMD_ERR_READ_CHECKSUM = 19,
    CMD_ERR_SWITCH_OFF = 20,
    CMD_ERR_GPIO = 21,
};

int dwl11_0SetSpeedAndPMU(DownloadContext context);
int dwl11_50ChangeSpeed(uint32_t timeoutSeconds, int32_t port, int32_t speedIndex);
int dwl11_51SpeedControl(int32_t port);
// The speed change with a speed check of checkAttempts tries, each waiting checkSeconds (the
// port's time-out is timeoutSeconds again afterwards); dwl11_50ChangeSpeed is 4 tries of
// timeoutSeconds.
int dwl11_ChangeSpeedChecked(uint32_t timeoutSeconds, int32_t port, int32_t speedIndex,
                             int checkAttempts, uint32_t checkSeconds);
int dwl11_52SetPMU(int32_t port);
// dwl11_52SetPMU up to 3 times, as the speed-and-PMU set-up does: 1 or the last error.
int dwl11_SetPMURetried(int32_t port);
int dwl11_8SetGPIO(DownloadContext context);
int dwl11_53SetGPIO(int32_t port);
int dwl11_7SwitchOffCommand(int32_t port);
int dwl11_4EraseFlash(uint8_t kind, uint32_t p1, uint32_t p2, uint8_t p3, int32_t port);
int dwl11_5FlashEraseResult(int32_t port, int expectStartMarker);
// Reads length bytes of phone memory at address into buffer: 1, 17, 18 or 19. A line that
// falls silent in the data ends the read at once with 19 (the bytes after it never come).
int dwl11_6ReadCommand(uint32_t address, uint32_t length, uint8_t* buffer, int32_t port);

// Sector download (the engine's sector streaming) and its state.
extern int32_t mv_Qlength;
extern int32_t mv_TimeOut;
extern int32_t mv_TimeOutEnd;
extern uint32_t mv_SoftPourcent;
extern DownloadResult mv_ResultDownload;

constexpr int32_t ANSWER_WAIT_SECONDS = 10;
constexpr uint32_t SECTOR_BLOCK_SIZE = 8192;
constexpr int SECTOR_MAX_ATTEMPTS = 3;
constexpr int DOWNLOAD_MAX_FAILURES = 5;

int dwl11_3DownloadSectorCommand(uint32_t sectorAddress, uint32_t sectorSize, uint32_t byteCount,
                                 int32_t port);
DownloadResult dwl11_54Download(DownloadContext context, uint32_t length, const uint8_t* image,
                                uint32_t startAddress);

// Waits until the output queue of port is empty, at most timeoutSeconds, pumping the
// toolkit's events when pumpEvents is set. false when it did not drain (dead port).
bool dwl11_WaitOutputDrained(int32_t port, uint32_t timeoutSeconds, bool pumpEvents);
