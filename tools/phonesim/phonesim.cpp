/*
 * Simulator owns one Engine, builds it in the constructor and forwards every call to it, so the
 * phone's state, thread and pty live only in the engine. The waits differ only in what they hand
 * on: waitForSwitchOff gives a predicate over the Report, while waitForOpen and waitForClose pass
 * true or false to waitForOpenState. The destructor calls stop, so dropping a Simulator always
 * stops the engine first.
 */
#include "phonesim/phonesim.h"

#include "phonesim/engine.h"

namespace phonesim {

Simulator::Simulator(Options options) : engine_(std::make_unique<Engine>(std::move(options))) {}

Simulator::~Simulator() {
    stop();
}

bool Simulator::start(std::string* error) {
    return engine_->start(error);
}

void Simulator::stop() {
    engine_->stop();
}

bool Simulator::waitForSwitchOff(std::chrono::milliseconds timeout, int count) {
    // The predicate is checked against the engine's report, so count 2 returns true once
    // Report::switchOffs reaches 2, counting from start.
    return engine_->waitFor([count](const Report& r) { return r.switchOffs >= count; }, timeout);
}

bool Simulator::waitForOpen(std::chrono::milliseconds timeout) {
    return engine_->waitForOpenState(true, timeout);
}

bool Simulator::waitForClose(std::chrono::milliseconds timeout) {
    return engine_->waitForOpenState(false, timeout);
}

Report Simulator::report() const {
    return engine_->report();
}

std::vector<uint8_t> Simulator::flash() const {
    return engine_->flash();
}

const std::string& Simulator::linkPath() const {
    return engine_->options().linkPath;
}

std::string Simulator::slavePath() const {
    return engine_->slavePath();
}

} // namespace phonesim
