// A long production run: 200 downloads in a row from one process, each a Start on the
// headless main panel against a phonesim process, the operator closing the success window
// after each. After a warm-up, the heap, the resident size and the open descriptors must not
// grow, apart from the message list, which keeps every line by design and is accounted for.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "e2e/engine_fixture.h"
#include "shell/dwl51mmi.h"
#include "support/sanitizers.h"

extern char** environ;

using namespace enginetest;

namespace {

constexpr int kDownloads = 200;
constexpr int kWarmUp = 20;
constexpr uint32_t kImageLength = 3000; // one sector

// Under AddressSanitizer the heap is its own allocator and freed blocks wait in a quarantine:
// the heap and resident figures say nothing there (its leak check covers that build instead).
#ifdef DWL_TEST_ASAN
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Heap the message list holds: the chunks of its line vector and of the lines too long to be
// kept inside their string (glibc: usable size plus the chunk header).
size_t MessageListBytes() {
    const UiControlState* list = HeadlessControl(v_Panel, MAIN_MESSAGES);
    if (list == nullptr) return 0;
    auto chunk = [](const void* p) { return malloc_usable_size(const_cast<void*>(p)) + 8; };
    size_t bytes = list->lines.capacity() > 0 ? chunk(list->lines.data()) : 0;
    const size_t inPlace = std::string().capacity();
    for (const auto& line : list->lines)
        if (line.capacity() > inPlace) bytes += chunk(line.data());
    return bytes;
}

// The simulated phone as a process of its own, so that its per-session records are not
// counted as ours.
class PhoneProcess {
  public:
    bool Start(const fs::path& link, const fs::path& spm) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string linkArg = link.string(), spmArg = spm.string();
        std::vector<std::string> args = {
            DWL_PHONESIM_PATH, "--link",    linkArg,
            "--spm",           spmArg,      "--ids",
            "0x89,0xC8",       "--sectors", "8192,16384,4096,16384x2,32768",
            "--announce-ms",   "2"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, DWL_PHONESIM_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            pid_ = -1;
            return false;
        }
        // "phonesim: ready <link>" once the link exists.
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        return line.rfind("phonesim: ready", 0) == 0;
    }

    // Stops it; its wait status (0: it stopped cleanly on the signal).
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    ~PhoneProcess() { Stop(); }

  private:
    pid_t pid_ = -1;
};

class LongRunTest : public UiFixture {};

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(LongRunTest, TwoHundredDownloadsLeakNeitherMemoryNorDescriptors) {
    const double childrenCpuBefore = ChildrenCpuSeconds();
    const auto realStart = std::chrono::steady_clock::now();
    PhoneProcess phone;
    const fs::path link = dir_ / "com1";
    ASSERT_TRUE(phone.Start(link, dir_ / "dwl87.spm"));
    BindPortDevice(1, link.c_str());
    LoadPackage(Pattern(kImageLength));
    EnableStart();

    size_t heapBefore = 0, residentBefore = 0, listBefore = 0;
    int descriptorsBefore = 0;
    int successes = 0;
    for (int run = 0; run < kDownloads; ++run) {
        if (run == kWarmUp) {
            heapBefore = HeapInUse();
            residentBefore = ResidentBytes();
            listBefore = MessageListBytes();
            descriptorsBefore = OpenDescriptors();
        }
        dwl52_ResetLastDisplayedResult();
        ASSERT_TRUE(HeadlessPress(v_Panel, MAIN_START)) << "run " << run;
        int32_t resultClass = -1, errorCode = -1;
        ASSERT_TRUE(dwl52_LastDisplayedResult(&resultClass, &errorCode));
        ASSERT_EQ(resultClass, 0) << "run " << run << ", code " << errorCode;
        ++successes;
        // The operator acknowledges the result; the test's own recordings are dropped.
        ASSERT_TRUE(HeadlessPress(v_PanelSuccessful, SUCCESSFUL_OK));
        HeadlessReset();
    }
    const size_t heapAfter = HeapInUse();
    const size_t residentAfter = ResidentBytes();
    const size_t listGrowth = MessageListBytes() - listBefore;
    const int descriptorsAfter = OpenDescriptors();

    EXPECT_EQ(successes, kDownloads);
    EXPECT_EQ(Messages().size(), 1u + 3u * kDownloads); // the list keeps every line
    EXPECT_EQ(LiveWindows(), 0);
    EXPECT_EQ(descriptorsAfter, descriptorsBefore);
    // A leak of anything per download (a sector record, a window, the image: 3000 bytes)
    // over 180 downloads would break these bounds many times over.
    if (kPlainAllocator) {
        const long heapGrowth = static_cast<long>(heapAfter) - static_cast<long>(heapBefore) -
                                static_cast<long>(listGrowth);
        EXPECT_LT(heapGrowth, 4 * 1024) << "heap " << heapBefore << " -> " << heapAfter
                                        << ", of which the message list " << listGrowth;
        EXPECT_LT(static_cast<long>(residentAfter) - static_cast<long>(residentBefore), 1024 * 1024)
            << "resident " << residentBefore << " -> " << residentAfter;
    }
    RecordProperty("heap_before", static_cast<int>(heapBefore));
    RecordProperty("heap_after", static_cast<int>(heapAfter));
    RecordProperty("message_list_growth", static_cast<int>(listGrowth));
    RecordProperty("resident_before", static_cast<int>(residentBefore));
    RecordProperty("resident_after", static_cast<int>(residentAfter));
    RecordProperty("descriptors", descriptorsAfter);

    BindPortDevice(1, nullptr);
    const int status = phone.Stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "phonesim status " << status;
    // The phone idles between downloads: it once spun a core after its first switch-off.
    const double phoneCpu = ChildrenCpuSeconds() - childrenCpuBefore;
    const double realSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    EXPECT_LT(phoneCpu, 0.5 * realSeconds) << phoneCpu << " s of CPU over " << realSeconds << " s";
}

} // namespace
