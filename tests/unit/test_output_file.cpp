// Files written whole or not at all, and the SHA-256 digests printed with them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fileio/output_file.h"
#include "platform/fileio/sha256.h"

namespace fs = std::filesystem;

namespace {

// Feeds the data to the hasher in slices of piece bytes, the last one shorter (100 bytes by 64 go
// in as 64 then 36), so each digest is checked against how the input was cut.
std::string HexOf(const std::string& data, size_t piece) {
    Sha256 sha;
    Sha256Init(&sha);
    for (size_t at = 0; at < data.size(); at += piece)
        Sha256Update(&sha, data.data() + at, std::min(piece, data.size() - at));
    uint8_t digest[32];
    Sha256Final(&sha, digest);
    // 64 hex digits for the 32-byte digest plus the terminating NUL.
    char hex[65];
    Sha256Hex(digest, hex);
    return hex;
}

TEST(Sha256Test, KnownDigestsWhateverThePieces) {
    struct Case {
        std::string data;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // 63, 64 and 65 sit around the 64-byte block size, so partial blocks carried between
        // Update calls are exercised; 1 and 4096 are the extremes.
        for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{4096}}) {
            if (c.data.size() > 100000 && piece < 64) continue; // slow, and covered above
            EXPECT_EQ(HexOf(c.data, piece), c.digest) << c.data.size() << " bytes by " << piece;
        }
    }
}

// Each test gets a directory of its own under /tmp, so Entries counts only what OutputFile leaves
// there.
class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/dwl87-output-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // A test may have left the directory at 0500; write permission is restored first, or
        // remove_all could not delete its entries.
        chmod(dir_.c_str(), 0700);
        fs::remove_all(dir_);
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    // Counts the names in the directory; one more than the files a test made means a temporary
    // file is still there.
    size_t Entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_;
};

TEST_F(OutputFileTest, CommitReplacesTheFileOnlyWhenComplete) {
    std::ofstream(Path("out.bin")) << "old contents";
    {
        OutputFile file;
        ASSERT_TRUE(OutputFileOpen(&file, Path("out.bin").c_str())) << file.error;
        ASSERT_TRUE(OutputFileWrite(&file, "new ", 4));
        // Until the commit the old file is there as it was, the new one under another name.
        EXPECT_EQ(Read(Path("out.bin")), "old contents");
        // Two entries: the old out.bin and the temporary file that takes the writes.
        EXPECT_EQ(Entries(), 2u);
        ASSERT_TRUE(OutputFileWrite(&file, "contents", 8));
        ASSERT_TRUE(OutputFileCommit(&file)) << file.error;
    }
    EXPECT_EQ(Read(Path("out.bin")), "new contents");
    // Back to one entry, so the commit moved the temporary file onto out.bin rather than leaving a
    // copy.
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileTest, DiscardedOrAbandonedWritesLeaveNothing) {
    std::ofstream(Path("kept.bin")) << "kept";
    {
        OutputFile file;
        ASSERT_TRUE(OutputFileOpen(&file, Path("kept.bin").c_str()));
        ASSERT_TRUE(OutputFileWrite(&file, "partial", 7));
        OutputFileDiscard(&file);
        OutputFileDiscard(&file); // twice is harmless
    }
    {
        // Leaving the scope with neither commit nor discard must still remove the temporary file,
        // which the entry count below checks.
        OutputFile file; // goes out of scope uncommitted
        ASSERT_TRUE(OutputFileOpen(&file, Path("new.bin").c_str()));
        ASSERT_TRUE(OutputFileWrite(&file, "partial", 7));
    }
    EXPECT_EQ(Read(Path("kept.bin")), "kept");
    EXPECT_FALSE(fs::exists(Path("new.bin")));
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(OutputFileTest, UnusableNamesAreRefusedWithTheReason) {
    OutputFile file;
    EXPECT_FALSE(OutputFileOpen(&file, ""));
    // The reason is matched as a substring of the system's error text, so these checks rely on the
    // platform's wording.
    EXPECT_FALSE(OutputFileOpen(&file, dir_.c_str()));
    EXPECT_NE(file.error.find("is a directory"), std::string::npos) << file.error;
    EXPECT_FALSE(OutputFileOpen(&file, Path("no/such/dir/out.bin").c_str()));
    EXPECT_NE(file.error.find("No such file or directory"), std::string::npos) << file.error;
    if (geteuid() != 0) { // root writes anywhere
        // Without write permission on the directory no temporary file can be created in it.
        ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
        EXPECT_FALSE(OutputFileOpen(&file, Path("out.bin").c_str()));
        EXPECT_NE(file.error.find("Permission denied"), std::string::npos) << file.error;
    }
    // After a failed open the object has nothing to write to, so write and commit both refuse.
    EXPECT_FALSE(OutputFileWrite(&file, "x", 1));
    EXPECT_FALSE(OutputFileCommit(&file));
    chmod(dir_.c_str(), 0700);

    // The final name turned into a directory meanwhile: the commit fails and cleans up.
    ASSERT_TRUE(OutputFileOpen(&file, Path("late.bin").c_str()));
    ASSERT_TRUE(OutputFileWrite(&file, "x", 1));
    fs::create_directory(Path("late.bin"));
    // The rename onto a directory fails; the one entry left is that directory, so the temporary
    // file was removed.
    EXPECT_FALSE(OutputFileCommit(&file));
    EXPECT_NE(file.error.find("cannot rename"), std::string::npos) << file.error;
    EXPECT_EQ(Entries(), 1u);
}

} // namespace
