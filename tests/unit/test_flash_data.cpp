// Self-check of the shipped data/flash.txt: it loads, every chip's sector map is a plausible
// boot-block NOR layout, names fit, identifier pairs are unique and every manufacturer the
// boot accepts is described.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "flash/dwl10fla.h"
#include "flash_test_files.h"

namespace {

// Reads data/flash.txt two directories above this source file as raw bytes. Binary mode keeps
// every CR so the line-end test can see it, and a missing file gives an empty string.
std::string ShippedFile() {
    std::filesystem::path here(__FILE__);
    std::ifstream in(here.parent_path() / ".." / ".." / "data" / "flash.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ShippedFlashFile : public ::testing::Test {
  protected:
    void SetUp() override {
        bytes_ = ShippedFile();
        ASSERT_FALSE(bytes_.empty()) << "data/flash.txt not found next to the sources";
        ASSERT_EQ(LoadFlashText(bytes_), FLASH_OK);
        // A file that loads with FLASH_OK but describes no chip would let every loop below pass
        // without checking anything, so an empty table fails here.
        ASSERT_GT(vg_FlashDescritpion.nbFlash, 0);
    }
    ScratchDirectory dir_;
    std::string bytes_;
};

TEST_F(ShippedFlashFile, LinesEndInCrLf) {
    ASSERT_GE(bytes_.size(), 2u);
    EXPECT_EQ(bytes_.substr(bytes_.size() - 2), "\r\n");
    // Every LF must follow a CR and every CR must come before an LF. A CR as the very last byte
    // fails because i + 1 reaches the size.
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (bytes_[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes_[i - 1] == '\r') << "LF alone at byte " << i;
        }
        if (bytes_[i] == '\r') {
            ASSERT_TRUE(i + 1 < bytes_.size() && bytes_[i + 1] == '\n') << "CR alone at byte " << i;
        }
    }
}

TEST_F(ShippedFlashFile, SectorMapsAreWholeChips) {
    for (int i = 0; i < vg_FlashDescritpion.nbFlash; ++i) {
        const FlashDescription& f = vg_FlashDescritpion.flash[i];
        SCOPED_TRACE(std::string(f.manufacturerName) + " " + f.deviceName);
        ASSERT_GT(f.nbSectors, 0);
        ASSERT_LE(f.nbSectors, FLASH_MAX_SECTORS);
        // 64 bits, so adding up to 100 sector sizes of 32 bits cannot wrap before offset is
        // compared with flashSize.
        uint64_t offset = 0;
        for (int s = 0; s < f.nbSectors; ++s) {
            uint32_t size = f.sectors[s].size;
            ASSERT_GE(size, 4096u) << "sector " << s;
            // size & (size - 1) clears the lowest set bit, so it is zero only for a power of two.
            // For example 65536 & 65535 = 0, but 12288 & 12287 = 8192.
            EXPECT_EQ(size & (size - 1), 0u) << "sector " << s << " size not a power of two";
            // Erase blocks are aligned on their own size in a NOR array.
            EXPECT_EQ(offset % size, 0u) << "sector " << s << " misaligned";
            EXPECT_LT(f.sectors[s].bank, f.nbBanks) << "sector " << s;
            offset += size;
        }
        EXPECT_EQ(offset, f.flashSize);
        // Each chip's total must be between 1 MiB and 4 MiB.
        EXPECT_GE(f.flashSize, 1u << 20);
        EXPECT_LE(f.flashSize, 4u << 20);
        EXPECT_EQ(f.flashSize & (f.flashSize - 1), 0u) << "size not a power of two";
        uint32_t size = 0;
        // Cross-checks the stored total against what the size query returns for the same
        // identifier pair.
        EXPECT_EQ(dwl10_5GetFlashSize(f.manufacturerId, f.deviceId, &size), FLASH_OK);
        EXPECT_EQ(size, f.flashSize);
        // A whole-chip image maps onto every sector.
        SectorList list{};
        EXPECT_EQ(dwl10_3GetSectorList(f.manufacturerId, f.deviceId, 0, f.flashSize, &list),
                  FLASH_OK);
        EXPECT_EQ(list.count, f.nbSectors);
    }
}

TEST_F(ShippedFlashFile, NamesAndIdentifiers) {
    // insert returns false in .second when the pair is already present, which is how duplicates
    // are caught; manufacturers collects the distinct ids.
    std::set<std::pair<int, int>> pairs;
    std::set<int> manufacturers;
    for (int i = 0; i < vg_FlashDescritpion.nbFlash; ++i) {
        const FlashDescription& f = vg_FlashDescritpion.flash[i];
        SCOPED_TRACE(f.deviceName);
        EXPECT_GT(std::strlen(f.manufacturerName), 0u);
        EXPECT_GT(std::strlen(f.deviceName), 0u);
        EXPECT_TRUE(pairs.insert({f.manufacturerId, f.deviceId}).second)
            << "identifier pair described twice";
        manufacturers.insert(f.manufacturerId);
        // Every entry is the one the lookup answers for its pair.
        uint8_t index = 0xFF;
        // Lookup answers with the first matching entry, so a duplicate pair would also show up
        // here as an index smaller than i.
        EXPECT_EQ(dwl10_500GetFlashIndex(f.manufacturerId, f.deviceId, &index), FLASH_OK);
        EXPECT_EQ(index, i);
    }
    // The manufacturers whose identifiers the boot accepts.
    for (int accepted : {0x01, 0x04, 0x07, 0x20, 0x89, 0x98}) {
        EXPECT_EQ(manufacturers.count(accepted), 1u) << "manufacturer " << accepted;
    }
    // Together with the loop above, a count of exactly six means the file describes the accepted
    // manufacturers and no others.
    EXPECT_EQ(manufacturers.size(), 6u);
}

} // namespace
