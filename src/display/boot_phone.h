// The one way every operation boots the phone: the switch-on prompt is shown while the boot
// runs and discarded whatever its result. Used by Start, the service switch-on and each
// command of the command-line program.
#pragma once

#include "records/context.h"

enum class BootIdentity {
    Hide, // the service switch-on shows nothing on success
    Show, // processor and flash on the main panel, with events run after each
};

DownloadResult BootPhoneWithPrompt(BootIdentity identity);
