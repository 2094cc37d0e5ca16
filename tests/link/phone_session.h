// Test fixture for the boot and command tests: a temporary working directory holding the
// shipped bootstrap file, and the simulated phone on a pty bound to port 1, so that the real
// serial code runs. Every test case runs in its own process under ctest, but the fixture also
// restores the working directory, the port binding and the clock for a run of the whole binary.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "link/dwl12pclib.h"
#include "link/dwl1boot.h"
#include "phonesim/phonesim.h"
#include "platform/rs232/rs232.h"
#include "platform/timebase.h"
#include "records/context.h"

namespace linktest {

constexpr int32_t kPort = 1;

inline std::filesystem::path RepositoryRoot() {
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// A fault on one answer of the phone.
inline phonesim::Fault Fault(const std::string& step, phonesim::FaultAction action,
                             uint8_t value = 0, uint32_t count = 0, int occurrence = 1) {
    phonesim::Fault f;
    f.step = step;
    f.action = action;
    f.value = value;
    f.count = count;
    f.occurrence = occurrence;
    return f;
}

inline phonesim::Fault Replace(const std::string& step, uint8_t value, int occurrence = 1) {
    return Fault(step, phonesim::FaultAction::Replace, value, 0, occurrence);
}

class PhoneSession : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/dwl-link-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        std::filesystem::copy_file(RepositoryRoot() / "data" / "dwl87.spm", dir_ / "dwl87.spm");
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        options.linkPath = (dir_ / "ttyPHONE").string();
        options.spmPath = (dir_ / "dwl87.spm").string();
        context.comPort = kPort;
    }

    void TearDown() override {
        dwl12_1UartStop(kPort);
        if (sim) sim->stop();
        sim.reset();
        BindPortDevice(kPort, nullptr);
        PlatformSetTimeScaleForTests(1);
        if (!oldCwd_.empty()) [[maybe_unused]]
            int rc = chdir(oldCwd_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Starts the phone with `options` and binds port 1 to it.
    void StartPhone() {
        sim = std::make_unique<phonesim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        BindPortDevice(kPort, sim->linkPath().c_str());
    }

    // Starts the phone and boots it; the bootstrap then answers commands at 38400 baud.
    void StartAndBoot() {
        StartPhone();
        DownloadResult r = dwl1_0boot(&context);
        ASSERT_EQ(r.resultClass, RESULT_SUCCESS) << "boot code " << std::hex << r.errorCode;
    }

    phonesim::Session LastSession() const {
        phonesim::Report report = sim->report();
        return report.sessions.empty() ? phonesim::Session{} : report.sessions.back();
    }

    // The phone works on its own thread: waits until its last session satisfies pred.
    template <typename Pred> bool WaitForSession(Pred pred, int timeoutMs = 2000) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred(LastSession())) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Commands the bootstrap received with this opcode, in order.
    std::vector<phonesim::CommandRecord> Received(uint8_t opcode) const {
        std::vector<phonesim::CommandRecord> found;
        for (const auto& c : LastSession().commands)
            if (c.opcode == opcode) found.push_back(c);
        return found;
    }

    void ExpectNoViolations() const {
        for (const auto& v : sim->report().violations)
            ADD_FAILURE() << "phone saw: " << v.what << " (" << v.phase << ")";
    }

    const std::filesystem::path& dir() const { return dir_; }

    phonesim::Options options;
    std::unique_ptr<phonesim::Simulator> sim;
    DownloadContext context;

  private:
    std::filesystem::path dir_;
    std::string oldCwd_;
};

// Seconds of real time spent in fn.
template <typename Fn> double RealSeconds(Fn&& fn) {
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace linktest
