// Running the programs as processes for the end-to-end tests: dwl87-cli with its output
// captured, phonesim in the background.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts a program in dir with stdout and stderr going to the two files; -1 when it cannot.
inline pid_t SpawnProgram(const fs::path& dir, const std::vector<std::string>& args,
                          const fs::path& outPath, const fs::path& errPath) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (errPath == outPath)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status of a started program (128 + the signal when a signal ended it).
inline int WaitProgram(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a program in dir with stdout and stderr captured in files; waits for it.
inline RunResult RunProgram(const fs::path& dir, const std::vector<std::string>& args) {
    const fs::path outPath = dir / "run.out";
    const fs::path errPath = dir / "run.err";
    RunResult result;
    result.status = WaitProgram(SpawnProgram(dir, args, outPath, errPath));
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

// A phonesim process: started with its arguments (its log in logPath), ready once it says so.
class SimProcess {
  public:
    SimProcess() = default;
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess() { Stop(); }

    // false (with the log in *log) when it did not become ready within 2 s.
    bool Start(const fs::path& dir, std::vector<std::string> args, const fs::path& logPath,
               std::string* log) {
        pid_ = SpawnProgram(dir, args, logPath, logPath);
        for (int i = 0; i < 200 && ReadFile(logPath).find("ready") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        *log = ReadFile(logPath);
        return pid_ > 0 && log->find("ready") != std::string::npos;
    }

    // Ends it with SIGINT (it writes its dump and report) and waits.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGINT);
        WaitProgram(pid_);
        pid_ = -1;
    }

    // Waits for it to end on its own (--units, --exit-after-switch-off).
    int Wait() {
        const int status = WaitProgram(pid_);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
};

} // namespace e2e
