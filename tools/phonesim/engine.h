// The simulator's thread and the phone's byte-stream state machine.
#pragma once

#include "phonesim/phonesim.h"
#include "phonesim/ptylink.h"
#include "phonesim/steps.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace phonesim {

class Engine {
  public:
    explicit Engine(Options options);
    ~Engine();

    bool start(std::string* error);
    void stop();
    bool waitFor(const std::function<bool(const Report&)>& done, std::chrono::milliseconds t);
    bool waitForOpenState(bool open, std::chrono::milliseconds t);
    Report report() const;
    std::vector<uint8_t> flash() const;
    std::string slavePath() const;
    const Options& options() const { return opt_; }

  private:
    using Clock = std::chrono::steady_clock;
    enum class Power { Off, Rom, Bootstrap };

    void run();
    void pumpInput(Clock::time_point now);
    void processInput();
    void handleChunk(const uint8_t* data, size_t n, uint32_t baud);
    void flushOutput(Clock::time_point now);
    void onOpenEvents(int opens, int closes);

    // Phone side.
    void wake(); // the PC opened or flushed the port: an off phone powers on, if one is there
    bool unitOnLine();
    void powerOn();
    void powerOff(const char* why);
    void hangUp();
    void killLink();
    void onByte(uint8_t b);
    void onRomByte(uint8_t b);
    void onRomFrame(const std::vector<uint8_t>& frame);
    void onJump();
    void onCommand(uint8_t op);
    void onSectorHeader(const std::vector<uint8_t>& h);
    void finishSector();
    void programmed();
    void eraseRange(uint32_t offset, uint32_t length);
    void sendEraseResult(uint8_t status);
    void setPhase(const char* name);

    // Sends one answer byte through the fault table; returns the byte sent, -1 when none.
    int emit(Step step, uint8_t byte);
    int applyFault(const Fault* f, uint8_t byte);
    // The fault that fires as the step comes round, if any. wholeSum: the checksum of a read as
    // a whole (badsum), not one of its bytes.
    const Fault* matchFault(Step step, bool wholeSum = false);
    bool hasFault(Step step) const;
    void recordFault(const Fault& f, int occurrence);
    void violation(const std::string& what);
    void expect(size_t n, std::function<void(const std::vector<uint8_t>&)> then);

    Session& session();
    CommandRecord* lastCommand();
    double byteSeconds() const;
    int64_t sinceStartUs() const;
    int sectorAt(uint32_t offset, uint32_t* start = nullptr) const;
    void writeDump();
    void freshFlash(); // the flash a new unit comes with
    void takeOut();    // the unit just switched off leaves the line for Options::swapMs

    Options opt_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::thread thread_;
    int wake_[2] = {-1, -1};
    bool stopping_ = false;
    bool started_ = false;
    std::unique_ptr<PtyLink> link_ = std::make_unique<PtyLink>();

    // Line state.
    int openCount_ = 0;
    bool masterDead_ = false;
    std::vector<uint8_t> inbuf_;
    size_t inpos_ = 0;
    std::deque<uint8_t> out_;
    Clock::time_point rxNext_{}, txNext_{};
    bool rxDry_ = true; // the last read found nothing left: the line is idle
    bool txDry_ = true; // everything queued went out: the next answer starts a new burst
    bool hangupPending_ = false;
    Clock::time_point hangupDeadline_{}; // hang up by then even if the PC has not read all

    // Phone state.
    Power power_ = Power::Off;
    bool muted_ = false;
    bool deadLink_ = false; // the line fails at the working rate: nothing gets through
    bool announcing_ = false;
    Clock::time_point nextAnnounce_{};
    uint32_t workingBaud_ = 38400; // until the first speed change
    bool parity_ = true;           // the boot runs with even parity
    std::vector<uint8_t> ram_;
    uint32_t ramAddress_ = 0;
    int addressFrames_ = 0;
    bool blockLoaded_ = false;
    std::vector<uint8_t> spm_;
    bool haveSpm_ = false;

    // Collecting a fixed number of bytes for the current frame or command.
    std::vector<uint8_t> collect_;
    size_t want_ = 0;
    std::function<void(const std::vector<uint8_t>&)> then_;

    // Sector in progress.
    bool inSector_ = false;
    SectorRecord sector_;
    uint32_t sectorOffset_ = 0;
    bool sectorValid_ = false;
    std::map<int, int> attempts_;
    int64_t headerUs_ = -1; // when the last 0xEA arrived
    std::function<void()> deferred_;
    Clock::time_point deferredAt_{};

    int speedTries_ = 0;
    uint32_t lineBaud_ = 0; // as read with the last chunk
    std::vector<uint8_t> flash_;
    std::vector<uint32_t> unitWrites_; // programmings of each sector on this unit

    // Units on a production line (Options::swapMs).
    int unit_ = 0;          // the unit last powered on
    bool freshUnit_ = true; // the unit on the line has not been powered on yet
    bool removed_ = false;  // no unit on the line until pluggedInAt_
    Clock::time_point pluggedInAt_{};
    std::vector<Step> faultSteps_; // the step of each fault, resolved at start
    std::vector<int> faultSeen_;
    std::map<std::string, bool> baudViolationSeen_;
    Report report_;
    Clock::time_point startedAt_ = Clock::now();
};

} // namespace phonesim
