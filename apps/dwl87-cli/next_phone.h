// Production mode's wait between two units on one port: first until the unit just done is
// taken away, then until the next one answers.
#pragma once

#include <cstdint>

// Tries about once a second whether a phone answers on port (the port opened at the boot's
// rate, DTR raised, up to a second for the ROM's announcement, then closed): first until a try
// finds none, then until one does. Says what it waits for in the message list. true when the
// next phone answered, false when the operator stopped the run meanwhile.
bool WaitForNextPhone(int32_t port);

// One try: whether a phone on port announces itself within about a second.
bool PhoneAnswers(int32_t port);
