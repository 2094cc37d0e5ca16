// Raising the link of a booted phone to its working rate: the rate the operator chose, or the
// fastest that works, falling back rate by rate.
#pragma once

#include <cstdint>

#include "records/context.h"

// How long a boot after a fallback waits for the phone's announcement: the operator has to
// switch the phone off and on first.
constexpr uint32_t LINK_FALLBACK_ANNOUNCE_SECONDS = 60;
// The speed check that calls a rate failed during a fallback: one try of this many seconds.
constexpr uint32_t LINK_FALLBACK_CHECK_SECONDS = 1;

// Asks the operator to switch the phone off and on again and boots it afresh into *context
// (the port closed first, the announcement awaited up to LINK_FALLBACK_ANNOUNCE_SECONDS). The
// boot's result. Installed at start-up by the layer that owns the switch-on prompt.
using PhoneRestartFn = DownloadResult (*)(DownloadContext* context);
void dwl3_SetPhoneRestart(PhoneRestartFn restart);

// GPIO set-up when the rate needs it, speed change and check, PMU set-up, for the phone whose
// bootstrap runs on context->comPort; context->speedIndex is left at the rate the link runs at.
//
// With a chosen rate (linkSpeedAuto false) this is the sequence's own: the GPIO command for
// indexes above 2, up to 4 speed changes with 4 checks of 10 s each, up to 3 PMU set-ups; a
// failure is class 8 with the command's code. Before the phone is asked for a rate other than
// 115200, the adapter is asked whether it runs at it: if not, class 5 RS232_ERR_RATE_REFUSED
// with a message line naming the rate and the device, and nothing is sent.
//
// With linkSpeedAuto, the rates the adapter takes are tried from the fastest (or from the one
// that last worked on this port during the run) down to 115200, one attempt each, a speed check
// of LINK_FALLBACK_CHECK_SECONDS calling a rate failed. After a failed speed change or check the
// phone may be deaf at the old rate: the operator is asked to switch it off and on, it is booted
// again (the restart function) and the next rate is tried. The last attempt, at 115200, is the
// chosen-rate sequence unchanged; its result is the result.
//
// At any rate other than 115200, the line "Link speed: N baud" follows the speed check.
DownloadResult dwl3_RaiseLink(DownloadContext* context);

// The rate that last worked on port with linkSpeedAuto during this run, 0 when none.
uint32_t dwl3_RememberedLinkRate(int32_t port);
// Forgets every remembered rate.
void dwl3_ForgetLinkRates();
