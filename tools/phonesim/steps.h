// The fault steps: every point of the exchange a fault can hit, named after the answer byte it
// touches. One table (faults.cpp) gives the names the fault syntax accepts and the steps the
// engine fires, so the two cannot drift apart.
#pragma once

#include "phonesim/phonesim.h"

#include <string>
#include <string_view>

namespace phonesim {

enum class Step : uint8_t {
    BootAnnounce,     // 0xEB of the ROM
    BootRunning,      // bootstrap start-up: running
    BootStack,        // stack set
    BootSpare,        // the two spare bytes
    BootFlashId,      // ids follow
    BootManufacturer, // manufacturer id
    BootDevice,       // device id
    BootExtra,        // the extra id byte of two chips
    SpeedAck,         // E0: first answer
    SpeedParams,      // E0: parameters received
    SpeedStatus,      // E0: parameter sum status
    SpeedCheck,       // E9
    PmuAck,           // EF: first answer
    PmuDone,          // EF: PMU set
    PmuExtra,         // EF: third byte
    GpioAck,          // EB: first answer
    GpioDone,         // EB: GPIO set
    SwitchOffAck,     // E8
    EraseAllAck,      // E2
    EraseSectorAck,   // E3
    EraseRangeAck,    // E4
    EraseMarker,      // an erase result follows
    EraseStatus,      // the erase status
    ReadAck,          // E6: first answer
    ReadParams,       // E6: parameters received
    ReadData,         // E6: each byte read
    ReadSum,          // E6: checksum bytes (badsum: the whole checksum of a read)
    SectorStart,      // EA: header accepted
    SectorEnd,        // EA: final answer (programmed or failed)
    SectorSum,        // EA: checksum bytes after 0xCC
    SectorCode,       // EA: the code after 0xCD
    Received,         // not an answer: the count of bytes received (hangup:N)
    Count
};

enum class StepKind : uint8_t {
    Answer,       // an answer byte of the boot or of a command
    SectorAnswer, // an answer of the sector exchange: takes the sector= and attempt= conditions
    Received,     // the bytes received: takes only hangup:N
};

struct StepInfo {
    Step step;
    const char* name; // as in --fault and Fault::step
    StepKind kind;
    unsigned actions; // one bit per FaultAction the step takes
};

const StepInfo& stepInfo(Step step);
const StepInfo* findStep(std::string_view name); // nullptr for a name not in the table
std::string knownSteps();                        // "boot.announce, boot.running, ..."
const char* actionName(FaultAction action);      // as the report shows it: "replace", "cd", ...

} // namespace phonesim
