// Result windows of the operations beyond the download's result table: the verify failure
// (class RESULT_VERIFY, shown in the generic error window) and a flash read's success.
#pragma once

#include <cstdint>

// Shows what the download's result display leaves out: the verify failure for RESULT_VERIFY,
// nothing for the other classes (they have their windows already).
void DisplayOperationResult(int32_t resultClass, int32_t errorCode);

// The flash read window with text ("Read N bytes to FILE (sha256 ...)").
void DisplayFlashReadDone(const char* text);

// OK button of the flash read window: closes it and clears the gauges.
int FlashReadDoneOkButton(int panel, int control, int event, void* callbackData, int eventData1,
                          int eventData2);
