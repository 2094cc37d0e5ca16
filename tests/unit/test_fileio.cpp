// The file layer: what the loaders rely on for regular files, and that odd paths (missing,
// directory, FIFO) are refused without blocking.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/fileio/fileio.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own new directory under /tmp and removes it with all its
// contents afterwards, so no test sees another test's files.
class FileIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must be a writable array
        // and not a string literal; a null result stops the test before dir_ is set.
        char pattern[] = "/tmp/dwl87-fileio-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

TEST_F(FileIoTest, WriteThenReadBackRawBytes) {
    // CR, LF, NUL and 0xFF bytes show that neither writing nor reading translates line ends or
    // stops at a zero byte.
    const uint8_t bytes[] = {'a', '\r', '\n', 0, 0xFF, 'z'};
    int handle = FileOpen(Path("f.bin").c_str(), FILE_OPEN_WRITE_TRUNCATE);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(FileWrite(handle, bytes, sizeof bytes), static_cast<long>(sizeof bytes));
    EXPECT_EQ(FileClose(handle), 0);

    int64_t size = -1;
    // GetFileInfo returns 1 for a regular file and stores its byte count through the out-argument.
    EXPECT_EQ(GetFileInfo(Path("f.bin").c_str(), &size), 1);
    EXPECT_EQ(size, 6);
    uint8_t buffer[16] = {};
    EXPECT_EQ(FileToArray(Path("f.bin").c_str(), buffer, sizeof buffer), 6); // shorter than asked
    EXPECT_EQ(std::memcmp(buffer, bytes, sizeof bytes), 0);
    EXPECT_EQ(FileToArray(Path("f.bin").c_str(), buffer, 2), 2); // never more than asked
}

TEST_F(FileIoTest, MissingDirectoryAndFifoAreNotFiles) {
    int64_t size = 1234;
    EXPECT_EQ(FileOpen(Path("missing").c_str(), FILE_OPEN_READ), -1);
    EXPECT_EQ(GetFileInfo(Path("missing").c_str(), &size), 0);
    EXPECT_EQ(FileToArray(Path("missing").c_str(), nullptr, 0), -1);

    EXPECT_EQ(GetFileInfo(dir_.c_str(), &size), 0);

    // A named pipe with no writer: a plain read-only open would wait for a writer, so getting a
    // handle back at all shows the layer opens without blocking.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    // Opening a FIFO with no writer must not block the program.
    int handle = FileOpen(Path("fifo").c_str(), FILE_OPEN_READ);
    EXPECT_GE(handle, 0);
    FileClose(handle);
    EXPECT_EQ(GetFileInfo(Path("fifo").c_str(), &size), 0);
    EXPECT_EQ(size, 1234) << "size untouched when the path is not a regular file";
}

TEST_F(FileIoTest, BadHandlesAreRefused) {
    EXPECT_EQ(FileWrite(-1, "x", 1), -1);
    EXPECT_EQ(FileClose(-1), -1);
    EXPECT_EQ(FileOpen(nullptr, FILE_OPEN_READ), -1);
    // Modes 0, 3, 7 and -1 are all refused, and the check after the loop shows that no refused
    // open leaves a file behind.
    for (int mode : {0, 3, 7, -1})
        EXPECT_EQ(FileOpen(Path("x").c_str(), mode), -1) << "mode " << mode;
    EXPECT_FALSE(fs::exists(Path("x"))) << "a refused mode creates nothing";
}

} // namespace
