// Download sequence and sector streaming for a PCF5087 phone whose bootstrap is running.
#pragma once

#include <cstdint>

#include "engine/context.h"

extern int32_t mv_Qlength;
extern int32_t mv_TimeOut;
extern int32_t mv_TimeOutEnd;
extern uint32_t mv_SoftPourcent;
extern DownloadResult mv_ResultDownload;

constexpr int32_t ANSWER_WAIT_SECONDS = 10;
constexpr uint32_t SECTOR_BLOCK_SIZE = 8192;
constexpr int SECTOR_MAX_ATTEMPTS = 3;
constexpr int DOWNLOAD_MAX_FAILURES = 5;

DownloadResult dwl3_0Generic5087(DownloadContext context);
DownloadResult dwl3_1DownloadSoftware(DownloadContext context);

// "3 min 7 sec" for 187 seconds, into buffer of size bytes.
void dwl3_FormatElapsed(uint32_t elapsedSeconds, char* buffer, int size);
