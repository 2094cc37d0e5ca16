#include "phonesim/engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace phonesim {

namespace {

using namespace wire;

constexpr std::chrono::seconds kHangUpWait{1};      // for the PC to read before a hang-up
constexpr std::chrono::milliseconds kHangUpPoll{2}; // how often to look meanwhile

constexpr uint32_t kBootBaud = 38400;    // ROM and bootstrap until the first speed change
constexpr double kBaudTolerance = 0.015; // a UART copes with about 2 %
constexpr size_t kMaxInbuf = 65536;      // stop reading the pty beyond this backlog
constexpr uint32_t kMaxRead = 32u << 20; // largest memory read we answer
constexpr std::chrono::milliseconds kPaceSlack{20}; // wake-up slack a paced line may catch up

// The phone's UART divisor: 13 MHz / (16 x (-R + F/256)).
uint32_t divisorRate(uint8_t f, uint8_t r) {
    double d = 16.0 * (-static_cast<double>(static_cast<int8_t>(r)) + f / 256.0);
    return d > 0 ? static_cast<uint32_t>(kUartClockHz / d) : 0;
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// An answer replaced by a fault is the phone's own word: it says no and goes back to waiting
// for a command. (A skipped answer is a lost byte; the phone carries on.)
bool refused(int sent, uint8_t expected) {
    return sent >= 0 && sent != expected;
}

std::string hex(uint32_t v, int width = 2) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", width, v);
    return buf;
}

} // namespace

Engine::Engine(Options options) : opt_(std::move(options)) {}

Engine::~Engine() {
    stop();
}

bool Engine::start(std::string* error) {
    std::lock_guard lk(mu_);
    if (started_) return true;
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (opt_.linkPath.empty()) return fail("no link path");
    faultSteps_.clear();
    for (size_t i = 0; i < opt_.faults.size(); ++i) {
        std::string why;
        if (!checkFault(opt_.faults[i], &why))
            return fail("fault " + std::to_string(i + 1) + ": " + why);
        faultSteps_.push_back(findStep(opt_.faults[i].step)->step);
    }
    if (opt_.sectorSizes.empty()) return fail("no flash sectors");
    uint64_t total = 0;
    for (uint32_t s : opt_.sectorSizes)
        total += s;
    if (total == 0 || total > (256u << 20)) return fail("flash size out of range");
    if (std::string why; !checkWeakBytes(opt_.weak, opt_.sectorSizes, &why)) return fail(why);
    report_.sectorWrites.assign(opt_.sectorSizes.size(), 0);
    freshFlash();
    if (!opt_.dumpDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(opt_.dumpDir, ec);
        if (ec) return fail("cannot create " + opt_.dumpDir + ": " + ec.message());
    }
    if (!opt_.spmPath.empty()) {
        std::ifstream f(opt_.spmPath, std::ios::binary);
        if (!f) return fail("cannot read " + opt_.spmPath);
        spm_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        haveSpm_ = true;
    }
    faultSeen_.assign(opt_.faults.size(), 0);
    startedAt_ = Clock::now();
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) return fail("pipe");
    if (!link_->open(opt_.linkPath, error)) return false;
    started_ = true;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void Engine::stop() {
    {
        std::lock_guard lk(mu_);
        if (!started_) return;
        stopping_ = true;
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &c, 1);
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard lk(mu_);
    powerOff("stop");
    writeDump();
    if (!opt_.reportPath.empty()) {
        std::ofstream(opt_.reportPath, std::ios::binary | std::ios::trunc) << report_.toJson();
    }
    link_->removeLink();
    link_->close();
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    started_ = false;
    cv_.notify_all();
}

bool Engine::waitFor(const std::function<bool(const Report&)>& done, std::chrono::milliseconds t) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, t, [&] { return done(report_); });
}

bool Engine::waitForOpenState(bool open, std::chrono::milliseconds t) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, t, [&] { return (openCount_ > 0) == open; });
}

Report Engine::report() const {
    std::lock_guard lk(mu_);
    return report_;
}

std::vector<uint8_t> Engine::flash() const {
    std::lock_guard lk(mu_);
    return flash_;
}

std::string Engine::slavePath() const {
    std::lock_guard lk(mu_);
    return link_->slavePath();
}

// ---- the thread -------------------------------------------------------------------------

void Engine::run() {
    std::unique_lock lk(mu_);
    while (!stopping_) {
        auto now = Clock::now();
        unitOnLine(); // so that the wait below does not end at a plug-in long past
        if (deferred_ && now >= deferredAt_) {
            auto f = std::move(deferred_);
            deferred_ = nullptr;
            f();
        }
        // What arrived is taken first: a ROM that has its answer announces no more, even when
        // this thread ran late and the next announcement is already due.
        processInput();
        if (announcing_ && openCount_ > 0 && !masterDead_ && now >= nextAnnounce_) {
            emit(Step::BootAnnounce, kAnnounce);
            nextAnnounce_ = now + std::chrono::milliseconds(opt_.announceIntervalMs);
        }
        flushOutput(now);
        // Hang up once what was answered before the step has left and reached the PC: closing
        // the master throws away whatever the PC has not read yet, and a loaded PC may be slow
        // to read. One that stops reading holds the line up for a while only.
        if (hangupPending_ && (out_.empty() || openCount_ == 0 || masterDead_)) {
            if (hangupDeadline_ == Clock::time_point{}) hangupDeadline_ = now + kHangUpWait;
            if (openCount_ == 0 || masterDead_ || !link_->pcHasUnread() || now >= hangupDeadline_)
                hangUp();
        }
        cv_.notify_all();

        // What to wait for.
        bool lineUp = openCount_ > 0 && !masterDead_ && link_->master() >= 0;
        bool wantRead =
            lineUp && inbuf_.size() - inpos_ < kMaxInbuf && (!opt_.pace || now >= rxNext_);
        bool wantWrite = lineUp && !out_.empty() && (!opt_.pace || now >= txNext_);
        Clock::time_point until = now + std::chrono::seconds(1);
        if (deferred_) until = std::min(until, deferredAt_);
        if (removed_) until = std::min(until, pluggedInAt_);
        if (announcing_ && lineUp) until = std::min(until, nextAnnounce_);
        if (hangupPending_) until = std::min(until, now + kHangUpPoll); // is the PC done reading?
        if (opt_.pace && lineUp && !out_.empty() && !wantWrite) until = std::min(until, txNext_);
        if (opt_.pace && lineUp && !wantRead && now < rxNext_) until = std::min(until, rxNext_);

        pollfd fds[3] = {{wake_[0], POLLIN, 0}, {link_->inotify(), POLLIN, 0}, {-1, 0, 0}};
        int nfds = 2;
        if (wantRead || wantWrite) {
            fds[2] = {link_->master(), short((wantRead ? POLLIN : 0) | (wantWrite ? POLLOUT : 0)),
                      0};
            nfds = 3;
        }
        // To the microsecond: a wait rounded up to whole milliseconds would make the paced line
        // slower than the wire, by more the faster the rate.
        auto waitUs = std::chrono::ceil<std::chrono::microseconds>(until - now).count();
        if (waitUs < 0) waitUs = 0;
        const timespec wait{static_cast<time_t>(waitUs / 1000000),
                            static_cast<long>(waitUs % 1000000) * 1000};
        lk.unlock();
        ::ppoll(fds, static_cast<nfds_t>(nfds), &wait, nullptr);
        lk.lock();

        if (fds[0].revents) {
            char buf[64];
            while (::read(wake_[0], buf, sizeof buf) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) {
            // One at a time, in their order: a close and the open right behind it are the
            // operator's off and on, not nothing.
            std::vector<int> events;
            link_->readEvents(events);
            for (int event : events)
                onOpenEvents(event > 0 ? 1 : 0, event < 0 ? 1 : 0);
        }
        if (nfds == 3 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) pumpInput(Clock::now());
    }
}

void Engine::onOpenEvents(int opens, int closes) {
    report_.opens += opens;
    report_.closes += closes;
    openCount_ = std::max(0, openCount_ + opens - closes);
    if (opens > 0) {
        masterDead_ = false;
        // A pty has no DTR: the PC opening the port is what switches the phone on.
        wake();
    }
    if (openCount_ == 0) {
        out_.clear(); // nobody listens
        // A phone in its ROM (or one gone dead, or cut off by a dead link) is switched off with
        // the cable: the operator would switch it off and on. A running bootstrap holds its own
        // power until told to switch off.
        if (power_ == Power::Rom || muted_) powerOff("port closed");
    }
}

void Engine::pumpInput(Clock::time_point now) {
    double bt = byteSeconds();
    auto btDur = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bt));
    for (int round = 0; round < 16; ++round) {
        size_t budget = 4096;
        if (opt_.pace) {
            // Idle time gives little credit (the wire does not store it), but enough to
            // cover the poll's wake-up slack. None once the PC's bytes ran out: what it
            // writes next cannot have been on the wire before it wrote it, so a PC slow to
            // follow up loses that time as it would on a real line.
            rxNext_ = std::max(rxNext_, rxDry_ ? now : now - kPaceSlack);
            if (now < rxNext_) return;
            budget = std::min<size_t>(budget, 1 + (now - rxNext_) / btDur);
        }
        uint8_t buf[4097];
        ssize_t n = ::read(link_->master(), buf, budget + 1);
        if (n < 0) {
            // EIO: the PC closed the slave. Wait for inotify instead of spinning on POLLHUP.
            if (errno != EAGAIN && errno != EINTR) masterDead_ = true;
            if (errno == EAGAIN) rxDry_ = true;
            return;
        }
        if (n == 0) {
            masterDead_ = true;
            return;
        }
        if (buf[0] != TIOCPKT_DATA) {
            // The PC flushed its input: a boot is starting (also on an already open port).
            if (buf[0] & TIOCPKT_FLUSHREAD) wake();
            continue;
        }
        size_t count = static_cast<size_t>(n - 1);
        if (count == 0) continue;
        if (opt_.pace) {
            rxNext_ += count * btDur;
            // Nothing left behind what we took: the line goes idle here (a read that takes
            // the last byte exactly sees no EAGAIN).
            int left = 0;
            rxDry_ = ::ioctl(link_->master(), FIONREAD, &left) == 0 && left == 0;
        }
        handleChunk(buf + 1, count, masterBaud(link_->master()));
        if (hangupPending_) return;
    }
}

void Engine::handleChunk(const uint8_t* data, size_t n, uint32_t baud) {
    uint64_t before = report_.bytesReceived;
    report_.bytesReceived += n;
    for (size_t i = 0; i < opt_.faults.size(); ++i) {
        const Fault& f = opt_.faults[i];
        if (faultSteps_[i] != Step::Received || f.count <= before || f.count > before + n ||
            faultSeen_[i])
            continue;
        faultSeen_[i] = 1;
        recordFault(f, 1);
        n = f.count - before; // the bytes after it never arrive
        hangupPending_ = true;
    }
    // A dead link loses everything the PC sends, whatever the rate: it is no garbage to check.
    if (power_ == Power::Off || deadLink_) return;
    lineBaud_ = baud;
    if (baud != 0 &&
        std::fabs(double(baud) - double(workingBaud_)) > kBaudTolerance * workingBaud_) {
        // Garbage on a real line: the phone never sees these bytes.
        std::string key = std::to_string(report_.sessions.size()) + ":" +
                          std::to_string(workingBaud_) + ":" + std::to_string(baud);
        if (!baudViolationSeen_[key]) {
            baudViolationSeen_[key] = true;
            violation("PC sends at " + std::to_string(baud) + " baud, phone expects " +
                      std::to_string(workingBaud_));
        }
        return;
    }
    inbuf_.insert(inbuf_.end(), data, data + n);
}

void Engine::processInput() {
    while (inpos_ < inbuf_.size() && !deferred_ && !hangupPending_ && power_ != Power::Off) {
        if (inSector_) {
            // Sector data in bulk: program as NOR does (bits only go from 1 to 0).
            size_t take =
                std::min<size_t>(inbuf_.size() - inpos_, sector_.count - sector_.received);
            if (sector_.received == 0) sector_.dataUs = sinceStartUs();
            for (size_t i = 0; i < take; ++i) {
                uint8_t b = inbuf_[inpos_ + i];
                sector_.sum += b;
                if (sectorValid_) flash_[sectorOffset_ + sector_.received + i] &= b;
            }
            sector_.received += static_cast<uint32_t>(take);
            inpos_ += take;
            if (sector_.received == sector_.count) finishSector();
            continue;
        }
        onByte(inbuf_[inpos_++]);
    }
    if (inpos_ >= inbuf_.size()) {
        inbuf_.clear();
        inpos_ = 0;
    } else if (inpos_ > kMaxInbuf) {
        inbuf_.erase(inbuf_.begin(), inbuf_.begin() + static_cast<std::ptrdiff_t>(inpos_));
        inpos_ = 0;
    }
}

void Engine::flushOutput(Clock::time_point now) {
    if (out_.empty()) return;
    if (openCount_ == 0 || masterDead_ || link_->master() < 0) return;
    auto btDur =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(byteSeconds()));
    size_t allowed = out_.size();
    if (opt_.pace) {
        // After a silence the line has nothing to catch up on: an answer is not credited with
        // time before the end of what it answers on the wire (and never held back past now:
        // the phone's bytes are queued once it has them).
        const Clock::time_point earliest =
            txDry_ ? std::max(std::min(rxNext_, now), now - kPaceSlack) : now - kPaceSlack;
        txNext_ = std::max(txNext_, earliest);
        txDry_ = false;
        if (now < txNext_) return;
        allowed = std::min<size_t>(allowed, 1 + (now - txNext_) / btDur);
    }
    while (allowed > 0 && !out_.empty()) {
        uint8_t buf[4096];
        size_t k = std::min({allowed, out_.size(), sizeof buf});
        std::copy_n(out_.begin(), k, buf);
        ssize_t n = ::write(link_->master(), buf, k);
        if (n <= 0) return; // full: POLLOUT brings us back
        out_.erase(out_.begin(), out_.begin() + n);
        allowed -= static_cast<size_t>(n);
        report_.bytesSent += static_cast<uint64_t>(n);
        if (opt_.pace) txNext_ += n * btDur;
    }
    if (out_.empty()) txDry_ = true;
}

// ---- power and sessions ---------------------------------------------------------------

Session& Engine::session() {
    if (report_.sessions.empty()) report_.sessions.emplace_back();
    return report_.sessions.back();
}

CommandRecord* Engine::lastCommand() {
    if (report_.sessions.empty() || report_.sessions.back().commands.empty()) return nullptr;
    return &report_.sessions.back().commands.back();
}

void Engine::setPhase(const char* name) {
    session().phases.push_back({name, workingBaud_});
}

// What the PC does to switch the phone on. Only that moment counts: an open or flush while no
// unit is on the line is lost, and the unit plugged in afterwards waits for the next one, as a
// phone switched off on an open port does.
void Engine::wake() {
    if (power_ == Power::Off && unitOnLine()) powerOn();
}

// Whether a unit is on the line: the next is plugged in once the swap time has passed, also when
// the PC's open or flush wakes this thread before the timer does.
bool Engine::unitOnLine() {
    if (removed_ && Clock::now() >= pluggedInAt_) removed_ = false;
    return !removed_;
}

void Engine::powerOn() {
    if (freshUnit_) {
        freshUnit_ = false;
        if (++unit_ > 1) freshFlash(); // the first unit's flash is made at start
        report_.units = unit_;
    }
    power_ = Power::Rom;
    muted_ = false;
    deadLink_ = false;
    announcing_ = true;
    nextAnnounce_ = Clock::now();
    workingBaud_ = kBootBaud;
    parity_ = true;
    ram_.clear();
    ramAddress_ = 0;
    addressFrames_ = 0;
    blockLoaded_ = false;
    collect_.clear();
    want_ = 0;
    then_ = nullptr;
    inSector_ = false;
    attempts_.clear();
    speedTries_ = 0;
    deferred_ = nullptr;
    report_.powerOns++;
    report_.sessions.emplace_back().unit = unit_;
    setPhase("rom");
}

void Engine::powerOff(const char* why) {
    if (power_ == Power::Off) return;
    power_ = Power::Off;
    announcing_ = false;
    muted_ = false;
    deadLink_ = false;
    want_ = 0;
    collect_.clear();
    then_ = nullptr;
    inSector_ = false;
    deferred_ = nullptr;
    inbuf_.clear();
    inpos_ = 0;
    setPhase("off");
    session().phases.back().name = std::string("off (") + why + ")";
}

// The speed change was answered at the old rate, but the line cannot carry the new one: from
// here on the phone hears nothing and says nothing, until it is powered down.
void Engine::killLink() {
    deadLink_ = true;
    muted_ = true;
    session().deadLink = true;
    inbuf_.clear(); // whatever followed the parameters is lost as well
    inpos_ = 0;
}

void Engine::hangUp() {
    hangupPending_ = false;
    hangupDeadline_ = {};
    report_.hangUps++;
    powerOff("hang-up");
    out_.clear();
    // The PC's descriptor dies with the old master; a fresh pty behind the same link lets
    // the next open find a phone again.
    // Open the new pty before closing the old one, so it gets another number.
    std::string error;
    auto fresh = std::make_unique<PtyLink>();
    if (fresh->open(opt_.linkPath, &error)) {
        link_ = std::move(fresh); // closes the old master
    } else {
        link_->close();
        violation("cannot recreate the pty: " + error);
    }
    openCount_ = 0;
    masterDead_ = false;
}

void Engine::violation(const std::string& what) {
    std::string phase = "off";
    if (!report_.sessions.empty() && !report_.sessions.back().phases.empty())
        phase = report_.sessions.back().phases.back().name;
    report_.violations.push_back({phase, what, report_.bytesReceived});
}

double Engine::byteSeconds() const {
    return (parity_ ? 11.0 : 10.0) / static_cast<double>(workingBaud_ ? workingBaud_ : kBootBaud);
}

int64_t Engine::sinceStartUs() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - startedAt_).count();
}

void Engine::expect(size_t n, std::function<void(const std::vector<uint8_t>&)> then) {
    collect_.clear();
    want_ = n;
    then_ = std::move(then);
}

// ---- faults ---------------------------------------------------------------------------

void Engine::recordFault(const Fault& f, int occurrence) {
    std::string action = actionName(f.action);
    if (f.action == FaultAction::Replace || f.action == FaultAction::SectorError)
        action += ":" + hex(f.value);
    if (f.action == FaultAction::Noise || f.action == FaultAction::AnswerOnTry ||
        (f.action == FaultAction::HangUp && f.count))
        action += ":" + std::to_string(f.count);
    report_.faults.push_back({f.step, action, occurrence});
}

const Fault* Engine::matchFault(Step step, bool wholeSum) {
    const Fault* fired = nullptr;
    bool sectorStep = stepInfo(step).kind == StepKind::SectorAnswer;
    for (size_t i = 0; i < opt_.faults.size(); ++i) {
        const Fault& f = opt_.faults[i];
        if (faultSteps_[i] != step) continue;
        // A read's checksum: badsum comes round once a read, the others once a byte.
        if (step == Step::ReadSum && (f.action == FaultAction::BadChecksum) != wholeSum) continue;
        if (f.action == FaultAction::AnswerOnTry) {
            if (speedTries_ < static_cast<int>(f.count) && !fired) {
                recordFault(f, speedTries_);
                fired = &f;
            }
            continue;
        }
        if (sectorStep && f.sector >= 0 && f.sector != sector_.sector) continue;
        if (sectorStep && f.attempt > 0 && f.attempt != sector_.attempt) continue;
        int seen = ++faultSeen_[i];
        if (!fired &&
            (f.occurrence == 0 || (seen >= f.occurrence && seen - f.occurrence < f.times))) {
            recordFault(f, seen);
            fired = &f;
        }
    }
    return fired;
}

bool Engine::hasFault(Step step) const {
    return std::find(faultSteps_.begin(), faultSteps_.end(), step) != faultSteps_.end();
}

int Engine::emit(Step step, uint8_t byte) {
    return applyFault(matchFault(step), byte);
}

int Engine::applyFault(const Fault* f, uint8_t byte) {
    if (muted_ || hangupPending_) return -1;
    if (f) {
        switch (f->action) {
        case FaultAction::Replace:
            byte = f->value;
            break;
        case FaultAction::Silence:
            muted_ = true;
            return -1;
        case FaultAction::SkipOnce:
        case FaultAction::AnswerOnTry:
            return -1;
        case FaultAction::Noise:
            out_.insert(out_.end(), f->count, kNoise);
            break;
        case FaultAction::HangUp:
            hangupPending_ = true;
            return -1;
        default:
            break;
        }
    }
    out_.push_back(byte);
    if (power_ == Power::Bootstrap)
        if (CommandRecord* c = lastCommand()) c->answers.push_back(byte);
    return byte;
}

// ---- the ROM boot loader --------------------------------------------------------------

void Engine::onByte(uint8_t b) {
    if (want_ > 0) {
        collect_.push_back(b);
        if (power_ == Power::Bootstrap)
            if (CommandRecord* c = lastCommand()) c->params.push_back(b);
        if (collect_.size() == want_) {
            auto then = std::move(then_);
            auto data = std::move(collect_);
            want_ = 0;
            collect_.clear();
            then_ = nullptr;
            then(data);
        }
        return;
    }
    if (power_ == Power::Rom)
        onRomByte(b);
    else
        onCommand(b);
}

void Engine::onRomByte(uint8_t b) {
    if (announcing_) {
        if (b == kBootAnswer) {
            announcing_ = false;
            session().frames.push_back({"answer", {b}, 0});
        } else {
            violation("ROM got " + hex(b) + " instead of the boot answer " + hex(kBootAnswer));
        }
        return;
    }
    if (b == kFrameAddress || b == kFrameJump || b >= kFrameChipSelect) {
        size_t rest = b == kFrameAddress ? kAddressFrameRest : kShortFrameRest;
        expect(rest, [this, b](const std::vector<uint8_t>& r) {
            std::vector<uint8_t> frame{b};
            frame.insert(frame.end(), r.begin(), r.end());
            onRomFrame(frame);
        });
    } else if (b >= kFrameBlockFirst && b <= kFrameBlockLast) {
        expect(1, [this, b](const std::vector<uint8_t>& r) {
            uint32_t n = ((uint32_t(b) - kFrameBlockFirst) << 8 | r[0]) + 1;
            expect(n, [this, b, l = r[0]](const std::vector<uint8_t>& data) {
                session().frames.push_back({"block", {b, l}, uint32_t(data.size())});
                if (addressFrames_ == 0) violation("block before a start address");
                if (ram_.size() < ramAddress_ + data.size()) ram_.resize(ramAddress_ + data.size());
                std::copy(data.begin(), data.end(), ram_.begin() + ramAddress_);
                ramAddress_ += static_cast<uint32_t>(data.size());
                session().bootBytes += static_cast<uint32_t>(data.size());
                blockLoaded_ = true;
            });
        });
    } else {
        violation("ROM got unknown frame byte " + hex(b));
    }
}

void Engine::onRomFrame(const std::vector<uint8_t>& frame) {
    Session& s = session();
    uint8_t first = frame[0];
    if (first >= kFrameChipSelect) {
        s.frames.push_back({"chipselect", frame, frame[1]});
        if (addressFrames_ > 0) violation("chip-select set-up after the start address");
        s.chipSelects.push_back({frame[0], frame[1]});
        return;
    }
    if (first == kFrameAddress) {
        uint32_t address = be32(&frame[2]);
        s.frames.push_back({"address", frame, address});
        if (frame[1] != kAddressTag) violation("set-start-address frame 00 " + hex(frame[1]));
        if (address != 0) violation("start address " + hex(address, 8) + ", bootstrap lives at 0");
        if (addressFrames_ == 0) {
            // The chip selects are complete once the first address arrives.
            int type = 0;
            if (s.chipSelects.size() == 4) {
                for (int t = 0; t < 2 && !type; ++t) {
                    bool same = true;
                    for (int i = 0; i < 4; ++i)
                        same = same && s.chipSelects[i].code == kCsCodes[t][i];
                    if (same) type = t + 1;
                }
                for (int i = 0; i < 4; ++i) {
                    uint8_t v = s.chipSelects[i].value;
                    bool wantHigh = i == 0 || i == 3;
                    if ((v & kCsReservedBits) || bool(v & kCsHighBit) != wantHigh)
                        violation("CS" + std::to_string(i) + " value " + hex(v));
                }
            } else {
                violation(std::to_string(s.chipSelects.size()) + " chip-select pairs, expected 4");
            }
            s.productType = type;
            if (s.chipSelects.size() == 4 && !type) violation("chip-select codes of no product");
        } else if (!blockLoaded_) {
            violation("second start address without a block");
        }
        ++addressFrames_;
        ramAddress_ = address;
        return;
    }
    // 60 00: jump
    s.frames.push_back({"jump", frame, ramAddress_});
    if (frame[1] != kJumpTag) violation("jump frame 60 " + hex(frame[1]));
    onJump();
}

void Engine::onJump() {
    Session& s = session();
    if (addressFrames_ != 2)
        violation(std::to_string(addressFrames_) +
                  " start-address frames before the jump, expected 2");
    s.spmMatch = blockLoaded_ && (!haveSpm_ || ram_ == spm_);
    if (!blockLoaded_) {
        violation("jump with nothing loaded");
    } else if (!s.spmMatch) {
        violation("loaded " + std::to_string(ram_.size()) +
                  " bytes that differ from the bootstrap file (" + std::to_string(spm_.size()) +
                  " bytes)");
    }
    if (!s.spmMatch) {
        muted_ = true; // it runs whatever it got, and that says nothing
        return;
    }
    power_ = Power::Bootstrap;
    s.bootstrapRunning = true;
    setPhase("bootstrap");
    emit(Step::BootRunning, kRunning);
    emit(Step::BootStack, kStackSet);
    emit(Step::BootSpare, kSpare[0]);
    emit(Step::BootSpare, kSpare[1]);
    emit(Step::BootFlashId, kFlashIdFollows);
    emit(Step::BootManufacturer, opt_.manufacturerId);
    emit(Step::BootDevice, opt_.deviceId);
    if (opt_.manufacturerId == kExtraIdMaker &&
        (opt_.deviceId == kExtraIdDevices[0] || opt_.deviceId == kExtraIdDevices[1]))
        emit(Step::BootExtra, opt_.extraIdByte);
}

// ---- the bootstrap's command set ------------------------------------------------------

int Engine::sectorAt(uint32_t offset, uint32_t* start) const {
    uint64_t at = 0;
    for (size_t i = 0; i < opt_.sectorSizes.size(); ++i) {
        if (offset < at + opt_.sectorSizes[i]) {
            if (start) *start = static_cast<uint32_t>(at);
            return static_cast<int>(i);
        }
        at += opt_.sectorSizes[i];
    }
    return -1;
}

void Engine::eraseRange(uint32_t offset, uint32_t length) {
    uint64_t at = 0;
    uint64_t end = uint64_t(offset) + std::max<uint32_t>(length, 1);
    for (uint32_t size : opt_.sectorSizes) {
        if (at < end && at + size > offset)
            std::fill_n(flash_.begin() + static_cast<std::ptrdiff_t>(at), size, kErased);
        at += size;
    }
}

void Engine::sendEraseResult(uint8_t status) {
    if (opt_.eraseSendsMarker) emit(Step::EraseMarker, kEraseMarker);
    if (opt_.eraseSendsStatus) emit(Step::EraseStatus, status);
}

void Engine::onCommand(uint8_t op) {
    session().commands.push_back({op, {}, {}, lineBaud_});
    switch (op) {
    case kCmdSpeed:
        if (emit(Step::SpeedAck, kAck) != kAck) return;
        expect(kSpeedParams, [this](const std::vector<uint8_t>& p) {
            uint16_t sum = static_cast<uint16_t>(p[0] + p[1] + p[2]);
            bool ok = (uint16_t(p[3] << 8) | p[4]) == sum;
            if (!ok)
                violation("speed parameters' sum " + hex(uint16_t(p[3] << 8) | p[4], 4) +
                          ", expected " + hex(sum, 4));
            if (refused(emit(Step::SpeedParams, kSpeedParamsIn), kSpeedParamsIn)) return;
            if (emit(Step::SpeedStatus, ok ? kSpeedSumOk : kSpeedSumBad) != kSpeedSumOk) return;
            uint32_t rate = 0;
            int index = -1;
            for (size_t i = 0; i < std::size(kSpeeds); ++i)
                if (std::equal(p.begin(), p.begin() + 3, kSpeeds[i].p)) index = static_cast<int>(i);
            rate = index >= 0 && kSpeeds[index].pcRate ? kSpeeds[index].pcRate
                                                       : divisorRate(p[0], p[2]);
            if (index < 0)
                violation("unknown speed parameters " + hex(p[0]) + " " + hex(p[1]) + " " +
                          hex(p[2]));
            if (rate == 0) {
                violation("speed parameters give no rate");
                return;
            }
            workingBaud_ = rate;
            parity_ = false;
            speedTries_ = 0;
            session().speedIndex = index >= 0 ? uint32_t(index) : kNoSpeedIndex;
            session().workingBaud = rate;
            setPhase("bootstrap");
            if (opt_.maxBaud > 0 && rate > opt_.maxBaud) killLink();
        });
        return;
    case kCmdSpeedCheck:
        ++speedTries_;
        emit(Step::SpeedCheck, kSpeedCheckOk);
        return;
    case kCmdPmu:
        if (emit(Step::PmuAck, kAck) != kAck) return;
        if (refused(emit(Step::PmuDone, kPmuDone), kPmuDone)) return;
        emit(Step::PmuExtra, kPmuExtra);
        return;
    case kCmdGpio:
        if (emit(Step::GpioAck, kAck) != kAck) return;
        emit(Step::GpioDone, kGpioDone);
        return;
    case kCmdSwitchOff:
        emit(Step::SwitchOffAck, kAck);
        session().switchedOff = true;
        report_.switchOffs++;
        powerOff("switch-off");
        writeDump();
        if (opt_.swapMs > 0) takeOut();
        return;
    case kCmdEraseAll:
        if (emit(Step::EraseAllAck, kAck) != kAck) return;
        eraseRange(0, static_cast<uint32_t>(flash_.size()));
        sendEraseResult(opt_.eraseStatus);
        return;
    case kCmdEraseSector:
    case kCmdEraseRange: {
        bool one = op == kCmdEraseSector;
        int ack = emit(one ? Step::EraseSectorAck : Step::EraseRangeAck, kAck);
        if (ack == kRefused) return; // the PC sends no parameters then
        expect(one ? kEraseSectorParams : kEraseRangeParams,
               [this, one, ack](const std::vector<uint8_t>& p) {
                   if (ack != kAck) return;
                   uint32_t address = one ? be32(&p[0]) : be32(&p[5]);
                   uint32_t length = one ? 1 : be32(&p[1]);
                   bool inside = address >= kFlashBase && address - kFlashBase < flash_.size();
                   if (inside) eraseRange(address - kFlashBase, length);
                   sendEraseResult(inside ? opt_.eraseStatus : kEraseOutside);
               });
        return;
    }
    case kCmdRead:
        if (emit(Step::ReadAck, kAck) != kAck) return;
        expect(kReadParams, [this](const std::vector<uint8_t>& p) {
            uint32_t length = be32(&p[0]), address = be32(&p[4]);
            if (refused(emit(Step::ReadParams, kReadParamsIn), kReadParamsIn)) return;
            if (length > kMaxRead) {
                violation("read of " + std::to_string(length) + " bytes refused");
                return;
            }
            bool plain = !hasFault(Step::ReadData);
            uint32_t sum = 0;
            for (uint32_t i = 0; i < length; ++i) {
                uint64_t a = uint64_t(address) + i;
                uint8_t b = a >= kFlashBase && a - kFlashBase < flash_.size()
                                ? flash_[a - kFlashBase]
                                : kErased;
                sum += b;
                if (plain) {
                    if (!muted_ && !hangupPending_) out_.push_back(b);
                } else {
                    emit(Step::ReadData, b);
                }
            }
            if (matchFault(Step::ReadSum, true)) sum += 1; // badsum
            for (int i = 0; i < 4; ++i)
                emit(Step::ReadSum, uint8_t(sum >> (8 * i)));
        });
        return;
    case kCmdSector:
        headerUs_ = sinceStartUs();
        expect(kSectorHeader, [this](const std::vector<uint8_t>& h) { onSectorHeader(h); });
        return;
    default:
        violation("unknown command " + hex(op));
        return;
    }
}

void Engine::onSectorHeader(const std::vector<uint8_t>& h) {
    SectorRecord r;
    r.size = be32(&h[0]);
    r.address = be32(&h[4]);
    r.count = be32(&h[8]);
    r.headerUs = headerUs_;
    uint32_t start = 0;
    bool inside = r.address >= kFlashBase && r.address - kFlashBase < flash_.size();
    sectorOffset_ = inside ? r.address - kFlashBase : 0;
    r.sector = inside ? sectorAt(sectorOffset_, &start) : -1;
    r.attempt = ++attempts_[r.sector];
    sectorValid_ = inside && uint64_t(sectorOffset_) + r.count <= flash_.size();
    if (!sectorValid_) {
        violation("sector " + hex(r.address, 8) + " + " + std::to_string(r.count) +
                  " bytes is outside the flash");
    } else {
        uint32_t geometry = opt_.sectorSizes[static_cast<size_t>(r.sector)];
        if (start != sectorOffset_)
            violation("sector address " + hex(r.address, 8) + " is not a sector start");
        if (r.size != geometry)
            violation("sector " + std::to_string(r.sector) + " announced with size " +
                      std::to_string(r.size) + ", flash has " + std::to_string(geometry));
        if (r.count > r.size)
            violation("sector byte count " + std::to_string(r.count) + " exceeds its size");
        // NOR: the sector is erased when its header arrives, then programmed.
        eraseRange(sectorOffset_, std::max(r.size, r.count));
    }
    sector_ = r;
    session().sectors.push_back(r);
    if (emit(Step::SectorStart, kSectorReady) != kSectorReady) return; // the PC gives up otherwise
    sector_.ackUs = session().sectors.back().ackUs = sinceStartUs();
    inSector_ = true;
    if (r.count == 0) finishSector();
}

void Engine::finishSector() {
    inSector_ = false;
    if (sectorValid_) programmed();
    session().sectors.back() = sector_;
    auto answer = [this] {
        SectorRecord& rec = session().sectors.back();
        const Fault* f = matchFault(Step::SectorEnd);
        int sent = -1;
        uint32_t sum = rec.sum;
        if ((f && f->action == FaultAction::SectorError) || (!f && !sectorValid_)) {
            uint8_t code = f ? f->value : kSectorOutside;
            sent = applyFault(nullptr, kSectorFailed);
            if (sent >= 0) rec.code = static_cast<uint8_t>(emit(Step::SectorCode, code));
        } else {
            if (f && f->action == FaultAction::BadChecksum) {
                sent = applyFault(nullptr, kSectorDone);
                sum += 1;
            } else {
                sent = applyFault(f, kSectorDone);
            }
            if (sent == kSectorDone) {
                rec.sentSum = sum;
                for (int i = 0; i < 4; ++i)
                    emit(Step::SectorSum, uint8_t(sum >> (8 * i)));
            }
        }
        rec.answer = sent < 0 ? 0 : static_cast<uint8_t>(sent);
        if (sent >= 0) rec.answerUs = sinceStartUs();
    };
    if (opt_.programSecondsPerSector > 0) {
        deferred_ = answer;
        deferredAt_ =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(opt_.programSecondsPerSector));
    } else {
        answer();
    }
}

// The sector's data is all in: one more programming of it, which its weak bytes may fail.
void Engine::programmed() {
    auto at = static_cast<size_t>(sector_.sector);
    ++report_.sectorWrites[at];
    uint32_t n = ++unitWrites_[at]; // a weak byte wears with its own unit's flash
    sector_.programming = n;
    for (const WeakByte& w : opt_.weak) {
        if (sectorAt(w.offset) != sector_.sector || (w.count != 0 && n > w.count)) continue;
        flash_[w.offset] = w.value;
        ++sector_.weakBytes;
    }
}

void Engine::writeDump() {
    auto write = [this](const std::string& path) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(flash_.data()),
                static_cast<std::streamsize>(flash_.size()));
    };
    if (!opt_.dumpPath.empty()) write(opt_.dumpPath);
    if (!opt_.dumpDir.empty() && unit_ > 0)
        write(opt_.dumpDir + "/unit-" + std::to_string(unit_) + ".bin");
}

void Engine::freshFlash() {
    size_t total = 0;
    for (uint32_t s : opt_.sectorSizes)
        total += s;
    if (opt_.prefillSeed)
        flash_ = prefillFlash(*opt_.prefillSeed, total);
    else
        flash_.assign(total, kErased);
    unitWrites_.assign(opt_.sectorSizes.size(), 0);
}

// The operator takes the switched-off unit out and plugs the next one in after swapMs. Its
// flash is made when it first powers on, so the dump at exit and flash() keep showing the unit
// the PC last had.
void Engine::takeOut() {
    report_.swaps++;
    removed_ = true;
    freshUnit_ = true;
    pluggedInAt_ = Clock::now() + std::chrono::milliseconds(opt_.swapMs);
}

} // namespace phonesim
