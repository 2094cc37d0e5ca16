// A pseudo-terminal pair for tests: the test plays the far end on the master, the code under
// test opens the slave by its path (or by a symlink to it, like a real device name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dwltest {

class PtyPair {
  public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Opens a master (raw, non-blocking) and its slave path; with a non-empty linkPath also
    // creates that symlink to the slave (replacing an old one). False on failure.
    bool Open(const std::string& linkPath = "");

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    const std::string& linkPath() const { return linkPath_; }
    // The path to hand to the code under test: the symlink when there is one.
    const std::string& devicePath() const { return linkPath_.empty() ? slavePath_ : linkPath_; }

    // Closes the master: the slave side hangs up. Also done by the destructor, which removes
    // the symlink too.
    void CloseMaster();

    // Writes all bytes to the master (waits while the pty is full, up to timeoutMs).
    bool Write(const void* bytes, size_t count, int timeoutMs = 2000);
    bool Write(const std::vector<uint8_t>& bytes, int timeoutMs = 2000) {
        return Write(bytes.data(), bytes.size(), timeoutMs);
    }

    // Reads from the master until `count` bytes have come or timeoutMs of silence passed.
    std::vector<uint8_t> Read(size_t count, int timeoutMs = 2000);

    // Everything already waiting on the master, without waiting.
    std::vector<uint8_t> Drain();

    // The rate the slave side set (seen through the master with termios2); 0 on failure.
    uint32_t SlaveRate() const;

  private:
    int master_ = -1;
    std::string slavePath_;
    std::string linkPath_;
};

} // namespace dwltest
