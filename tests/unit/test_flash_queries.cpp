// Queries on the flash description table: lookup, sector at an offset, sector lists, sizes,
// banks and names, and what the out-arguments hold when a query fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flash/dwl10fla.h"
#include "flash_test_files.h"

namespace {

// Ids 1/2: sectors 8192, 8192, 65536 (banks 0, 0, 1). A second block with the same ids,
// a chip with no sectors (3/4), and a full 100-sector chip with 14-character names (5/6).
class FlashQueries : public ::testing::Test {
  protected:
    // Table order: small at index 0 (sizes 8192, 8192, 65536 in banks 0, 0, 1, total 81920),
    // duplicate with the same ids at 1, empty (3/4, no sectors) at 2, and full (5/6, 100 sectors
    // in bank 3) at 3.
    void SetUp() override {
        BlockLines small;
        small.manufacturerName = "FIRST";
        small.nbBanks = "2";
        small.nbSectors = "3";
        small.sectors = {"0-1*8192*0", "2*65536*1"};
        BlockLines duplicate;
        duplicate.manufacturerName = "SECOND";
        duplicate.nbSectors = "1";
        duplicate.sectors = {"0*4096*0"};
        BlockLines empty;
        empty.manufacturerId = "3";
        empty.deviceId = "4";
        // A count of 0 and no sector lines override the defaults, so this entry has no sectors and
        // a total of zero.
        empty.nbSectors = "0";
        empty.sectors = {};
        BlockLines full;
        full.manufacturerName = "MANUFACTURER14";
        full.deviceName = "DEVICE-NAME-14";
        full.manufacturerId = "5";
        full.deviceId = "6";
        full.nbSectors = "100";
        full.sectors = {"0-99*65536*3"};
        ASSERT_EQ(LoadFlashText(small.Text() + duplicate.Text() + empty.Text() + full.Text()),
                  FLASH_OK);
    }
    ScratchDirectory dir_;
};

TEST_F(FlashQueries, LookupFindsTheFirstMatchingEntry) {
    struct Case {
        uint8_t manufacturer, device;
        int result;
        uint8_t index;
    };
    // Ids 1/2 always resolve to index 0, never to the duplicate at 1. A miss returns 15 and leaves
    // the 77 sentinel untouched.
    const Case cases[] = {{1, 2, 1, 0},   {3, 4, 1, 2},   {5, 6, 1, 3},
                          {2, 1, 15, 77}, {1, 4, 15, 77}, {0, 0, 15, 77}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.manufacturer) << "/" << int(c.device));
        uint8_t index = 77;
        EXPECT_EQ(dwl10_500GetFlashIndex(c.manufacturer, c.device, &index), c.result);
        EXPECT_EQ(index, c.index);
    }
    char maker[FLASH_NAME_SIZE] = {};
    char device[FLASH_NAME_SIZE] = {};
    // The name FIRST confirms that the name query also reads the first matching entry.
    ASSERT_EQ(dwl10_6GetManufacturerAndFlashName(1, 2, maker, device), FLASH_OK);
    EXPECT_STREQ(maker, "FIRST");
}

TEST_F(FlashQueries, UnknownChipGives15FromEveryQueryAndLeavesOutputs) {
    uint8_t byte = 0xAA;
    uint32_t word = 0xAAAAAAAA;
    int32_t count = -5;
    EXPECT_EQ(dwl10_0GetSectorSize(9, 9, 0, &word), FLASH_ERR_UNKNOWN_ID);
    EXPECT_EQ(word, 0xAAAAAAAAu);
    EXPECT_EQ(dwl10_1GetNumberOfSector(9, 9, &count), FLASH_ERR_UNKNOWN_ID);
    EXPECT_EQ(count, -5);
    EXPECT_EQ(dwl10_2GetSectorNumberWithStartAddr(9, 9, 0, &byte), FLASH_ERR_UNKNOWN_ID);
    EXPECT_EQ(byte, 0xAA);
    EXPECT_EQ(dwl10_4GetSectorBank(9, 9, 0, &byte), FLASH_ERR_UNKNOWN_ID);
    EXPECT_EQ(byte, 0xAA);
    char maker[FLASH_NAME_SIZE] = "keep";
    char device[FLASH_NAME_SIZE] = "keep";
    EXPECT_EQ(dwl10_6GetManufacturerAndFlashName(9, 9, maker, device), FLASH_ERR_UNKNOWN_ID);
    EXPECT_STREQ(maker, "keep");
    EXPECT_STREQ(device, "keep");
    // These two reset part of their output before the lookup.
    EXPECT_EQ(dwl10_5GetFlashSize(9, 9, &word), FLASH_ERR_UNKNOWN_ID);
    // dwl10_5GetFlashSize zeroes its output before looking up, and dwl10_3GetSectorList zeroes
    // count and totalSize before looking up.
    EXPECT_EQ(word, 0u);
    SectorList list;
    // The 0xAA fill makes any field the call does not reset easy to spot.
    std::memset(&list, 0xAA, sizeof list);
    EXPECT_EQ(dwl10_3GetSectorList(9, 9, 0, 10, &list), FLASH_ERR_UNKNOWN_ID);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.totalSize, 0u);
}

TEST_F(FlashQueries, EmptyTableKnowsNoChip) {
    // An empty text replaces the fixture's table, so even ids 1/2 become unknown.
    ASSERT_EQ(LoadFlashText(""), FLASH_OK);
    uint8_t index = 0;
    int32_t count = 0;
    EXPECT_EQ(dwl10_500GetFlashIndex(0, 0, &index), FLASH_ERR_UNKNOWN_ID);
    EXPECT_EQ(dwl10_1GetNumberOfSector(1, 2, &count), FLASH_ERR_UNKNOWN_ID);
}

TEST_F(FlashQueries, SectorStartingAtAnOffset) {
    struct Case {
        uint32_t offset;
        int result;
        uint8_t sector;
    };
    // Sectors start at 0, 8192 and 16384, and the chip ends at 81920. An offset equal to the end
    // answers with sector 3, one past the last; offsets inside a sector or past the end give 18.
    const Case cases[] = {{0, 1, 0},        {8192, 1, 1},      {16384, 1, 2},
                          {4096, 18, 0xEE}, {81920, 1, 3},     {90000, 18, 0xEE},
                          {1, 18, 0xEE},    {81919, 18, 0xEE}, {0xFFFFFFFF, 18, 0xEE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        uint8_t sector = 0xEE;
        EXPECT_EQ(dwl10_2GetSectorNumberWithStartAddr(1, 2, c.offset, &sector), c.result);
        EXPECT_EQ(sector, c.sector); // written only on success
    }
}

TEST_F(FlashQueries, SectorList) {
    struct Case {
        uint32_t start, length;
        int result;
        std::vector<uint8_t> sectors;
        uint32_t total;
    };
    // The list starts at the sector beginning at start and adds sectors until their sum covers
    // length. So 0+10000 takes sectors 0 and 1 (16384 bytes), and 8192+8193 takes sectors 1 and 2
    // (8192 + 65536 = 73728). A start inside a sector gives 18, running past the end gives 20, and
    // length 0 gives an empty list.
    const Case cases[] = {
        {0, 10000, 1, {0, 1}, 16384},  {0, 81920, 1, {0, 1, 2}, 81920},
        {0, 81921, 20, {}, 0},         {0, 0, 1, {}, 0},
        {0, 1, 1, {0}, 8192},          {8192, 8193, 1, {1, 2}, 73728},
        {16384, 65536, 1, {2}, 65536}, {81920, 0, 1, {}, 0},
        {81920, 1, 20, {}, 0},         {4096, 10, 18, {}, 0},
        {0, 0xFFFFFFFF, 20, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.length);
        SectorList list;
        std::memset(&list, 0xAA, sizeof list);
        ASSERT_EQ(dwl10_3GetSectorList(1, 2, c.start, c.length, &list), c.result);
        // totalSize is checked even on failure, where it must have been reset to 0.
        EXPECT_EQ(list.totalSize, c.total);
        if (c.result != FLASH_OK) continue;
        EXPECT_EQ(std::vector<uint8_t>(list.sectorNumbers, list.sectorNumbers + list.count),
                  c.sectors);
    }
}

TEST_F(FlashQueries, FullChipListsAllHundredSectors) {
    SectorList list{};
    // All 100 slots fit in the list, and one byte more gives 20. Like the small chip, the offset
    // at the chip's end answers with the count, 100.
    ASSERT_EQ(dwl10_3GetSectorList(5, 6, 0, 100u * 65536u, &list), FLASH_OK);
    ASSERT_EQ(list.count, 100);
    EXPECT_EQ(list.sectorNumbers[99], 99);
    EXPECT_EQ(list.totalSize, 100u * 65536u);
    EXPECT_EQ(dwl10_3GetSectorList(5, 6, 0, 100u * 65536u + 1, &list),
              FLASH_ERR_NOT_ENOUGH_SECTORS);
    uint8_t sector = 0;
    EXPECT_EQ(dwl10_2GetSectorNumberWithStartAddr(5, 6, 100u * 65536u, &sector), FLASH_OK);
    EXPECT_EQ(sector, 100);
}

TEST_F(FlashQueries, SectorSizeBankAndCount) {
    int32_t count = 0;
    ASSERT_EQ(dwl10_1GetNumberOfSector(1, 2, &count), FLASH_OK);
    EXPECT_EQ(count, 3);
    uint32_t size = 0;
    EXPECT_EQ(dwl10_0GetSectorSize(1, 2, 2, &size), FLASH_OK);
    EXPECT_EQ(size, 65536u);
    uint8_t bank = 0;
    EXPECT_EQ(dwl10_4GetSectorBank(1, 2, 2, &bank), FLASH_OK);
    EXPECT_EQ(bank, 1);

    // 3 is the small chip's count, and 99, 100 and 65535 lie beyond it. dwl10_0GetSectorSize is
    // called only when the value fits its 8-bit argument, while dwl10_4GetSectorBank receives the
    // 16-bit value itself. Both refuse every value without touching their outputs.
    for (uint16_t beyond : {uint16_t{3}, uint16_t{99}, uint16_t{100}, uint16_t{65535}}) {
        SCOPED_TRACE(beyond);
        size = 0xAAAAAAAA;
        bank = 0xAA;
        if (beyond <= 0xFF) {
            EXPECT_EQ(dwl10_0GetSectorSize(1, 2, static_cast<uint8_t>(beyond), &size),
                      FLASH_ERR_BAD_SECTOR_NUMBER);
            EXPECT_EQ(size, 0xAAAAAAAAu);
        }
        EXPECT_EQ(dwl10_4GetSectorBank(1, 2, beyond, &bank), FLASH_ERR_BAD_SECTOR_NUMBER);
        EXPECT_EQ(bank, 0xAA);
    }
    // The full chip's last slot is readable, the one after it is not.
    EXPECT_EQ(dwl10_4GetSectorBank(5, 6, 99, &bank), FLASH_OK);
    EXPECT_EQ(bank, 3);
    EXPECT_EQ(dwl10_0GetSectorSize(5, 6, 100, &size), FLASH_ERR_BAD_SECTOR_NUMBER);
}

TEST_F(FlashQueries, FlashSize) {
    uint32_t size = 0;
    EXPECT_EQ(dwl10_5GetFlashSize(1, 2, &size), FLASH_OK);
    EXPECT_EQ(size, 81920u);
    EXPECT_EQ(dwl10_5GetFlashSize(5, 6, &size), FLASH_OK);
    EXPECT_EQ(size, 100u * 65536u);
}

TEST_F(FlashQueries, ChipWithoutSectors) {
    uint8_t sector = 0xEE;
    // With no sectors, offset 0 is the chip's end, so it answers sector 0 just as 81920 answers 3
    // above; any other offset gives 18.
    EXPECT_EQ(dwl10_2GetSectorNumberWithStartAddr(3, 4, 0, &sector), FLASH_OK);
    EXPECT_EQ(sector, 0);
    EXPECT_EQ(dwl10_2GetSectorNumberWithStartAddr(3, 4, 1, &sector), FLASH_ERR_NO_SECTOR_AT_OFFSET);
    SectorList list{};
    EXPECT_EQ(dwl10_3GetSectorList(3, 4, 0, 0, &list), FLASH_OK);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(dwl10_3GetSectorList(3, 4, 0, 1, &list), FLASH_ERR_NOT_ENOUGH_SECTORS);
    uint32_t size = 1;
    EXPECT_EQ(dwl10_5GetFlashSize(3, 4, &size), FLASH_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(dwl10_0GetSectorSize(3, 4, 0, &size), FLASH_ERR_BAD_SECTOR_NUMBER);
}

// The check before the download or the service switch-on talks to a chip.
TEST_F(FlashQueries, CheckDescribedGivesEverySectorSizeOrTheFirstFailure) {
    int32_t count = -1;
    uint32_t sizes[FLASH_MAX_SECTORS] = {};
    EXPECT_EQ(dwl10_CheckDescribed(1, 2, &count, sizes), FLASH_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<uint32_t>(sizes, sizes + 3), (std::vector<uint32_t>{8192, 8192, 65536}));

    EXPECT_EQ(dwl10_CheckDescribed(5, 6, &count, sizes), FLASH_OK);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(sizes[99], 65536u);
    EXPECT_EQ(dwl10_CheckDescribed(3, 4, &count, nullptr), FLASH_OK);
    EXPECT_EQ(count, 0);

    count = -1;
    EXPECT_EQ(dwl10_CheckDescribed(2, 1, &count, sizes), FLASH_ERR_UNKNOWN_ID);
    EXPECT_EQ(count, 0);
}

TEST_F(FlashQueries, NamesFitFifteenByteBuffers) {
    // Guard bytes after the 15 bytes the caller promises must stay untouched.
    char maker[FLASH_NAME_SIZE + 4];
    char device[FLASH_NAME_SIZE + 4];
    std::memset(maker, '#', sizeof maker);
    std::memset(device, '#', sizeof device);
    // The 14-character names plus their NUL fill the bytes up to FLASH_NAME_SIZE, and the
    // untouched guard bytes show nothing more was written.
    ASSERT_EQ(dwl10_6GetManufacturerAndFlashName(5, 6, maker, device), FLASH_OK);
    EXPECT_STREQ(maker, "MANUFACTURER14");
    EXPECT_STREQ(device, "DEVICE-NAME-14");
    for (int i = FLASH_NAME_SIZE; i < FLASH_NAME_SIZE + 4; ++i) {
        EXPECT_EQ(maker[i], '#');
        EXPECT_EQ(device[i], '#');
    }
    // The same buffers are reused, so the shorter names must end with their own NUL over the
    // longer ones.
    ASSERT_EQ(dwl10_6GetManufacturerAndFlashName(3, 4, maker, device), FLASH_OK);
    EXPECT_STREQ(maker, "ACME");
    EXPECT_STREQ(device, "AC4");
}

} // namespace
