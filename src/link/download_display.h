// What a running download tells the operator: message lines, the state of a sector, the
// percentage programmed and the elapsed time. The sector loop and the download sequence call
// it; the display implements it and installs it at start-up. Neither caller knows a panel.
#pragma once

#include <cstdint>

#include "records/context.h"

struct DownloadDisplay {
    // One line of the message list.
    void (*addMessageLine)(const char* message);
    // A sector's state ("N. A.", "Downloaded", "Wait...", "wait...", "Error").
    void (*showSector)(uint8_t sector, uint32_t sectorSize, uint32_t byteCount, const char* state,
                       const DownloadContext& context);
    // Percentage of the image programmed, 0..100.
    void (*showProgress)(uint32_t percent);
    // The elapsed-time text.
    void (*showElapsed)(const char* text);
};

// Installs the display (nullptr: none; every report is then dropped).
void SetDownloadDisplay(const DownloadDisplay* display);
// The installed display; one that drops every report when none is installed.
const DownloadDisplay& CurrentDownloadDisplay();
