// The simulated phone: a PCF5087 ROM boot loader, our bootstrap's command set and a NOR flash,
// played on the master side of a pseudo-terminal. The PC program opens the slave through a
// symlink, so its real serial code runs. Used in-process by tests and the benchmark, and by the
// `phonesim` executable.
#pragma once

#include "phonesim/wire.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace phonesim {

// What an injected fault does when its step comes round.
enum class FaultAction {
    Replace,     // send `value` instead of the step's byte
    Silence,     // answer nothing at this step and from then on, until the phone is powered down
    SkipOnce,    // leave out this one answer byte, carry on afterwards
    Noise,       // send `count` other bytes before the step's byte
    HangUp,      // close the master at this step (or, for step "rx", after `count` received bytes)
    SectorError, // step "sector.end": answer 0xCD + `value` instead of 0xCC + checksum
    BadChecksum, // steps "sector.end", "cmd.E6.sum": send a checksum that is off by one
    AnswerOnTry, // step "cmd.E9": stay silent until the `count`-th speed check after a speed change
};

// One fault. `step` names the answer it touches ("boot.announce", "cmd.E0.ack", "sector.end",
// ...; "rx" for a hang-up after a number of received bytes): the step table in faults.cpp,
// listed in README.md. Simulator::start refuses a fault that checkFault refuses.
struct Fault {
    std::string step;
    FaultAction action = FaultAction::Replace;
    uint8_t value = 0;  // Replace: the byte sent; SectorError: the error code
    uint32_t count = 0; // Noise: bytes; HangUp on "rx": received bytes; AnswerOnTry: the try
    int occurrence = 1; // which time the step comes round (1 = first), 0 = every time
    int sector = -1;    // sector steps: sector number in the flash geometry, -1 = any
    int attempt = 0;    // sector steps: attempt on that sector (1 = first), 0 = any
    int times = 1;      // how many times in a row from `occurrence` on (first=N: 1, N)
};

// Parses the executable's fault syntax (see README.md), e.g.
// "sector.end=cd:0x42@sector=2,attempt=1". Refuses what checkFault refuses.
bool parseFault(const std::string& text, Fault& out, std::string* error = nullptr);
// Whether the step is known and the other fields fit it (cd only on sector.end, badsum only on
// sector.end and cmd.E6.sum, try only on cmd.E9, rx only with hangup:N, sector= and attempt=
// only on sector steps, times only from a given occurrence, counts in range). The error names
// the unknown word and what is known.
bool checkFault(const Fault& fault, std::string* error = nullptr);

// Known flash contents (--prefill): byte `offset` of a flash prefilled from `seed`. A hash of
// the two, so any byte can be recomputed on its own; README.md gives the formula for scripts.
uint8_t prefillByte(uint32_t seed, uint32_t offset);
// The first `size` bytes of a flash prefilled from `seed`.
std::vector<uint8_t> prefillFlash(uint32_t seed, size_t size);

// A weak flash byte (--weak): each of the first `count` programmings of the sector holding it
// leaves it holding `value` instead of what was written (or erased); later ones work. 0: all
// of them. Programmings count across sessions, as the flash keeps its wear: over the whole run,
// or with Options::swapMs over each unit's life.
struct WeakByte {
    uint32_t offset = 0; // from the flash's start
    uint8_t value = 0;
    uint32_t count = 0;
};

// "OFFSET:VALUE[:N]", numbers decimal or 0x..; VALUE a byte, N at least 1.
bool parseWeakByte(const std::string& text, WeakByte& out, std::string* error = nullptr);
// Whether each weak byte lies inside a flash of this geometry, and no offset comes twice.
bool checkWeakBytes(const std::vector<WeakByte>& weak, const std::vector<uint32_t>& sectorSizes,
                    std::string* error = nullptr);

struct Options {
    std::string linkPath;          // symlink to create for the slave (replaced if present)
    std::string spmPath;           // expected bootstrap bytes; empty: accept any
    uint8_t manufacturerId = 0x89; // what the bootstrap reports
    uint8_t deviceId = 0x18;       //
    uint8_t extraIdByte = 0x00;    // sent after the ids for 0x01 with 0xE3 / 0xE4
    std::vector<uint32_t> sectorSizes = std::vector<uint32_t>(32, 0x20000); // NOR geometry
    std::optional<uint32_t> prefillSeed;    // the flash starts as prefillFlash(seed), not erased
    std::vector<WeakByte> weak;             // bytes that programming gets wrong
    bool pace = false;                      // move bytes at the wire rate of the current baud
    double programSecondsPerSector = 0.0;   // programming time before 0xCC
    int announceIntervalMs = 30;            // ROM: gap between two 0xEB
    bool eraseSendsMarker = true;           // after an erase: 0xC5 first
    bool eraseSendsStatus = true;           // after an erase: the status byte
    uint8_t eraseStatus = wire::kEraseDone; // F6 done; F3, F4, F5 failures
    uint32_t maxBaud = 0; // the fastest rate the line carries; a speed change above it kills the
                          // link until the phone is powered down. 0: no limit
    std::vector<Fault> faults;
    std::string dumpPath;   // flash dump, written at every switch-off and on stop()
    std::string reportPath; // JSON report, written on stop()
    // A production line: after each switch-off the unit is taken out and the next one plugged
    // in this many milliseconds later. Meanwhile nothing on the line wakes a phone; then the
    // next open or flush powers on a new unit with a fresh flash (erased or prefilled, its weak
    // bytes' programmings counted from 0). 0: one unit for the whole run.
    uint32_t swapMs = 0;
    std::string dumpDir; // "<dir>/unit-<n>.bin", the flash of unit n, at each switch-off and on
                         // stop() (the directory is created)
};

// Geometry helpers. "8192x8,65536x15" (size x count, also "65536" alone; sizes decimal or 0x..).
bool parseSectorList(const std::string& text, std::vector<uint32_t>& out,
                     std::string* error = nullptr);
// Picks the block with these ids out of a flash description file (the CR LF format of flash.txt).
bool sectorsFromFlashFile(const std::string& path, uint8_t manufacturerId, uint8_t deviceId,
                          std::vector<uint32_t>& out, std::string* error = nullptr);

// What the simulator saw. One session runs from a power-on to the power-down.
struct ChipSelect {
    uint8_t code = 0;
    uint8_t value = 0;
};

struct BootFrame {
    std::string kind;            // "chipselect", "address", "block", "jump"
    std::vector<uint8_t> header; // the frame's bytes without block data
    uint32_t value = 0;          // address, or block length
};

struct CommandRecord {
    uint8_t opcode = 0;
    std::vector<uint8_t> params;  // bytes received after the opcode (sector data left out)
    std::vector<uint8_t> answers; // bytes sent (E6 data left out)
    uint32_t baud = 0;            // line rate seen when the opcode arrived
};

struct SectorRecord {
    uint32_t size = 0, address = 0, count = 0; // the header
    int sector = -1;                           // sector number at the address, -1 outside
    int attempt = 0;                           // 1 = first header for this sector in the session
    uint32_t programming = 0; // the sector's programmings on this unit (the run without swaps),
                              // this one included; 0 when its data did not all arrive or it
                              // lies outside the flash
    uint32_t weakBytes = 0;   // weak bytes this programming left wrong
    uint32_t received = 0;    // data bytes received
    uint32_t sum = 0;         // their 32-bit sum
    uint8_t answer = 0;       // 0xCC, 0xCD, or 0 when none was sent
    uint8_t code = 0;         // 0xCD's code
    uint32_t sentSum = 0;     // checksum sent with 0xCC
    // When things happened, in microseconds since the simulator started (-1: not yet or never):
    // the header's 0xEA arrived, 0xCB was answered, the first data byte arrived, the final
    // answer (0xCC / 0xCD) was given. Answers leave in the same turn of the loop they are given.
    int64_t headerUs = -1, ackUs = -1, dataUs = -1, answerUs = -1;
};

struct PhaseRecord {
    std::string name; // "rom", "bootstrap", "off"
    uint32_t baud = 0;
};

constexpr uint32_t kNoSpeedIndex = 0xFFFFFFFF; // no speed change accepted (null in the report)

struct Session {
    std::vector<PhaseRecord> phases;
    std::vector<ChipSelect> chipSelects;
    std::vector<BootFrame> frames;
    uint32_t bootBytes = 0; // bytes loaded into RAM
    bool spmMatch = false;  // loaded bytes equal the expected bootstrap
    int productType = 0;    // 1 or 2 from the chip-select codes, 0 when neither
    bool bootstrapRunning = false;
    std::vector<CommandRecord> commands;
    std::vector<SectorRecord> sectors;
    uint32_t speedIndex = kNoSpeedIndex; // after an accepted speed change
    uint32_t workingBaud = 38400;
    bool switchedOff = false;
    bool deadLink = false; // the link died at workingBaud, which is above Options::maxBaud
    int unit = 0;          // the unit powered on: 1 for the first, one more after each swap
};

struct FaultRecord {
    std::string step;
    std::string action;
    int occurrence = 0;
};

struct Violation {
    std::string phase;
    std::string what;
    uint64_t atByte = 0; // bytes received so far
};

struct Report {
    std::vector<Session> sessions;
    std::vector<Violation> violations;
    std::vector<FaultRecord> faults;
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;
    int opens = 0, closes = 0, powerOns = 0, switchOffs = 0, hangUps = 0;
    int units = 0; // units powered on (the highest Session::unit; 0 before the first power-on)
    int swaps = 0; // units taken out: one at each switch-off with Options::swapMs
    std::vector<uint32_t> sectorWrites; // programmings of each sector of the geometry in the run,
                                        // all units together
    std::string toJson() const;
};

class Engine;

class Simulator {
  public:
    explicit Simulator(Options options);
    ~Simulator(); // stops
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Creates the pty and the link, starts the thread. False with a reason on failure.
    bool start(std::string* error = nullptr);
    // Stops the thread, removes the link, writes the dump and the report. Safe to repeat.
    void stop();
    // Waits until `count` switch-offs have happened since start (true) or the time passed.
    bool waitForSwitchOff(std::chrono::milliseconds timeout, int count = 1);
    // Waits until the PC has the link open (or closed).
    bool waitForOpen(std::chrono::milliseconds timeout);
    bool waitForClose(std::chrono::milliseconds timeout);

    Report report() const;
    // The flash of the unit last powered on (before the first power-on: the first unit's).
    std::vector<uint8_t> flash() const;
    const std::string& linkPath() const;
    std::string slavePath() const; // the /dev/pts/N the link points at

  private:
    std::unique_ptr<Engine> engine_;
};

} // namespace phonesim
