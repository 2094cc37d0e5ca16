// The one way every operation boots the phone: the switch-on prompt is shown while the boot
// runs and discarded whatever its result. Used by Start, the service switch-on, each command of
// the command-line program, and the link speed's fallback.
#pragma once

#include "records/context.h"

enum class BootIdentity {
    Hide, // the service switch-on shows nothing on success
    Show, // processor and flash on the main panel, with events run after each
};

// Boots the phone of sg_DownloadContext; the boot writes what it learns there.
DownloadResult BootPhoneWithPrompt(BootIdentity identity);

// For the link speed's fallback (installed with dwl3_SetPhoneRestart): closes the port, then
// boots *context behind the switch-on prompt, waiting up to a minute for the phone's
// announcement while the operator switches it off and on.
DownloadResult RestartPhoneWithPrompt(DownloadContext* context);
