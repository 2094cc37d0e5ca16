// --trace: every byte exchanged with the phone, with a timestamp and direction, on stderr.
#pragma once

void EnableWireTrace();
