// PC library: speed tables, bootstrap file, byte order, file length, directory of a path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "link/dwl12pclib.h"
#include "records/context.h"

namespace fs = std::filesystem;

namespace {

// A fresh temporary directory as the current directory ("dwl87.spm" is read from there).
class PcLibDir : public ::testing::Test {
  protected:
    // Changing into the new directory lets the loader find dwl87.spm by its bare name; TearDown
    // goes back to the saved directory before deleting this one.
    void SetUp() override {
        char tmpl[] = "/tmp/dwl_pclib_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Adding i >> 8 shifts each 256-byte run, so bytes 256 apart differ (byte 0 is 0, byte 256 is
    // (3328 + 1) & 0xFF = 1) and a block copied to the wrong offset shows up.
    static std::vector<uint8_t> Pattern(size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
        return v;
    }

    std::string dir_;
    fs::path old_;
};

// --- speed tables ---------------------------------------------------------------------------

TEST(PcLibSpeedTables, PhoneDivisorsGiveThePcRates) {
    // Each speed index takes three bytes: a fraction f, a middle byte that must be 0xFF, and a
    // whole part r read as signed.
    for (int i = 0; i < SPEED_INDEX_COUNT; ++i) {
        uint8_t f = a_SpeedParameters[3 * i];
        auto r = static_cast<int8_t>(a_SpeedParameters[3 * i + 2]);
        EXPECT_EQ(a_SpeedParameters[3 * i + 1], 0xFF) << i;
        // The divisor is -r + f / 256 and the rate 13000000 over 16 times it; for example r = -3
        // and f = 64 give 13000000 / (16 * 3.25) = 250000.
        double phoneRate = 13000000.0 / (16.0 * (-r + f / 256.0));
        // From index 2 on, the table holds the computed rate truncated to an integer; the two
        // lowest only have to lie within 0.8 percent of it.
        if (i >= 2) {
            EXPECT_EQ(static_cast<uint32_t>(phoneRate), a_PCSpeedValue[i]) << i;
        } else {
            EXPECT_NEAR(phoneRate, a_PCSpeedValue[i], a_PCSpeedValue[i] * 0.008) << i;
        }
    }
    EXPECT_EQ(a_PCSpeedValue[0], 38400u);
    EXPECT_EQ(a_PCSpeedValue[1], 115200u);
    // Entries with no PC rate.
    const uint8_t unused[] = {0xA0, 0xFF, 0xFE, 0x90, 0xFF, 0xFE,
                              0x80, 0xFF, 0xFE, 0x70, 0xFF, 0xFE};
    // Offset 27 = 3 * 9 is just past the first nine entries; the four entries after them are
    // compared byte for byte.
    EXPECT_EQ(std::memcmp(a_SpeedParameters + 27, unused, sizeof unused), 0);
}

// --- bootstrap file -----------------------------------------------------------------------

TEST_F(PcLibDir, LoadSpmSizesAndProductTypes) {
    // As the cases show: result 1 is a load, 3 a product type other than 1 or 2 or no file at all,
    // 4 a file of 8192 bytes or more.
    struct Case {
        size_t fileSize; // SIZE_MAX: no file
        int32_t productType;
        int result;
        uint32_t length;
    } cases[] = {
        {8191, 2, 1, 8191}, {8191, 1, 1, 8191},  {8192, 2, 4, 0}, {20000, 1, 4, 0},
        {0, 2, 1, 0},       {1, 1, 1, 1},        {100, 0, 3, 0},  {100, 3, 3, 0},
        {100, -1, 3, 0},    {SIZE_MAX, 2, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.fileSize << " type " << c.productType);
        // Removed on every round so a file from an earlier case cannot stand in for the missing
        // one.
        fs::remove("dwl87.spm");
        std::vector<uint8_t> content;
        if (c.fileSize != SIZE_MAX) {
            content = Pattern(c.fileSize);
            Write("dwl87.spm", content);
        }
        // The 16 extra 0xEE bytes are the marker the final loop looks for.
        std::vector<uint8_t> buffer(SPM_BUFFER_SIZE + 16, 0xEE);
        uint32_t length = 0;
        EXPECT_EQ(dwl12_4LoadSpmFile(&length, buffer.data(), c.productType), c.result);
        // Content is compared only after a load; for result 4 the length is not checked.
        if (c.result == 1) {
            ASSERT_EQ(length, c.length);
            EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin()));
        }
        if (c.result == 3) {
            EXPECT_EQ(length, 0u);
        }
        // Never a byte beyond the caller's 8192.
        for (size_t i = SPM_BUFFER_SIZE; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xEE);
    }
}

TEST_F(PcLibDir, ShippedBootstrapLoads) {
    // The shipped file is found from this source file's own path, three directories up and then
    // into data.
    fs::path shipped =
        fs::path(__FILE__).parent_path().parent_path().parent_path() / "data" / "dwl87.spm";
    fs::copy_file(shipped, fs::path(dir_) / "dwl87.spm");
    std::vector<uint8_t> buffer(SPM_BUFFER_SIZE);
    uint32_t length = 0;
    ASSERT_EQ(dwl12_4LoadSpmFile(&length, buffer.data(), 2), 1);
    EXPECT_EQ(length, fs::file_size(shipped));
    EXPECT_GT(length, 0u);
    EXPECT_LE(length, SPM_MAX_LENGTH);
}

// --- byte order ---------------------------------------------------------------------------

TEST(PcLibConversion, ReversesTheLowBytes) {
    // Status 1 for a count of 1 to 4; any other count gives 5 and sets the result to 0, which the
    // 0xDEADBEEF start makes visible.
    struct Case {
        uint32_t value;
        int32_t count;
        int status;
        uint32_t result;
    } cases[] = {
        {0x000000AB, 1, 1, 0x000000AB}, {0x0000ABCD, 2, 1, 0x0000CDAB},
        {0x00123456, 3, 1, 0x00563412}, {0x12345678, 4, 1, 0x78563412},
        {0x00000100, 2, 1, 0x00000001}, {0xFFFFFFFF, 4, 1, 0xFFFFFFFF},
        {0x12345678, 0, 5, 0},          {0x12345678, 5, 5, 0},
        {0x12345678, -1, 5, 0},
    };
    // For example 0x00000100 with count 2: the low two bytes 01 00 are swapped to 00 01, giving
    // 0x00000001, and the bytes above them end up 0.
    for (const Case& c : cases) {
        uint32_t result = 0xDEADBEEF;
        EXPECT_EQ(dwl12_5ConversionLittleBig(c.value, &result, c.count), c.status) << c.count;
        EXPECT_EQ(result, c.result) << std::hex << c.value << " " << c.count;
    }
}

// --- directory of a path ------------------------------------------------------------------

TEST(PcLibDefaultPath, DirectoryPartOfAPath) {
    struct Case {
        const char* previous;
        const char* path;
        const char* directory;
    } cases[] = {
        {"", "D:\\soft\\phone\\image.cla", "D:\\soft\\phone"},
        {"D:\\long\\dir", "D:\\a\\b.cla", "D:\\a"}, // replaced whole
        {"/old", "image.cla", "/old"},              // no separator: unchanged
        {"/old", "\\image.cla", "/old"},            // only a leading one: unchanged
        {"/old", "/image.cla", "/old"},
        {"", "/home/op/images/v2.cla", "/home/op/images"},
        {"", "C:\\x/y\\z.cla", "C:\\x/y"},
        {"", "a/b\\c/d.cla", "a/b\\c"},
        {"keep", "", "keep"},
    };
    for (const Case& c : cases) {
        char directory[DWL_PATH_SIZE];
        std::strcpy(directory, c.previous);
        // Returns 1 in every case here, an empty path included.
        EXPECT_EQ(dwl12_6InitializeDefaultPath(directory, c.path), 1);
        EXPECT_STREQ(directory, c.directory) << c.path;
    }
}

TEST(PcLibDefaultPath, LongPathStaysWithinTheBuffer) {
    // The directory part is longer than the buffer, so it is cut to DWL_PATH_SIZE - 1 characters
    // and a NUL, and the '#' bytes after the buffer must stay.
    std::string path = "/" + std::string(400, 'd') + "/file.cla";
    std::vector<char> buffer(DWL_PATH_SIZE + 8, '#');
    EXPECT_EQ(dwl12_6InitializeDefaultPath(buffer.data(), path.c_str()), 1);
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(DWL_PATH_SIZE - 1));
    for (size_t i = DWL_PATH_SIZE; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], '#');
}

// --- file length --------------------------------------------------------------------------

TEST_F(PcLibDir, LengthOfFile) {
    std::string regular = Write("image.cla", Pattern(1000));
    std::string empty = Write("empty.cla", {});
    struct Case {
        std::string path;
        int result;
        uint32_t length; // untouched (7) when the length is not known
    } cases[] = {
        {regular, 1, 1000},  {empty, 1, 0}, {dir_ + "/missing.cla", 2, 7},
        {dir_, 2, 7},        // a directory
        {"/dev/null", 2, 7}, // a device
    };
    // Anything that is not a regular file (missing, a directory, a device) gives 2 and leaves the
    // length at its 7.
    for (const Case& c : cases) {
        uint32_t length = 7;
        EXPECT_EQ(dwl12_2CalculateLengthOfFile(c.path.c_str(), &length), c.result) << c.path;
        EXPECT_EQ(length, c.length) << c.path;
    }
}

TEST_F(PcLibDir, LengthOfFileAt32BitLimit) {
    // Sparse files: no disk space needed.
    struct Case {
        off_t size;
        int result;
    } cases[] = {{0xFFFFFFFFLL, 1}, {0x100000000LL, 2}};
    for (const Case& c : cases) {
        std::string path = dir_ + "/big.cla";
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the size without writing data; where the filesystem refuses, GTEST_SKIP
        // returns from the test.
        if (ftruncate(fd, c.size) != 0) {
            close(fd);
            GTEST_SKIP() << "no sparse files here";
        }
        close(fd);
        uint32_t length = 0;
        EXPECT_EQ(dwl12_2CalculateLengthOfFile(path.c_str(), &length), c.result);
        if (c.result == 1) {
            EXPECT_EQ(length, 0xFFFFFFFFu);
        }
    }
}

} // namespace
