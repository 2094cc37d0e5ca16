/*
 * Keeps the installed download display in a file-local pointer, and hands callers either that
 * display or a built-in one whose callbacks ignore their arguments, so callers never check for
 * null.
 */
#include "link/download_display.h"

namespace {

void NoLine(const char*) {}
void NoSector(uint8_t, uint32_t, uint32_t, const char*, const DownloadContext&) {}
void NoProgress(uint32_t) {}
void NoElapsed(const char*) {}

constexpr DownloadDisplay kSilent = {
    .addMessageLine = NoLine,
    .showSector = NoSector,
    .showProgress = NoProgress,
    .showElapsed = NoElapsed,
};

// Not owned: an installed display must outlive its installation.
const DownloadDisplay* g_display = nullptr;

} // namespace

void SetDownloadDisplay(const DownloadDisplay* display) {
    g_display = display;
}

const DownloadDisplay& CurrentDownloadDisplay() {
    return g_display != nullptr ? *g_display : kSilent;
}
