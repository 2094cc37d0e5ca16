// Download sequence for a PCF5087 phone whose bootstrap is running (the sector streaming it
// runs is dwl11_54Download, with the command set).
#pragma once

#include <cstdint>

#include "records/context.h"

DownloadResult dwl3_0Generic5087(DownloadContext context);
DownloadResult dwl3_1DownloadSoftware(DownloadContext context);
// The operator asked to stop while the bootstrap runs: sends the switch-off command (its answer
// does not matter), says so in the message list and returns RESULT_INTERRUPTED.
DownloadResult dwl3_StopInterrupted(const DownloadContext& context);

// "3 min 7 sec" for 187 seconds, into buffer of size bytes.
void dwl3_FormatElapsed(uint32_t elapsedSeconds, char* buffer, int size);
