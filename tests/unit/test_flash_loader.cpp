// Loader of flash.txt: every result code, what stays in the table after a fault, the limits,
// and input that must be refused without reading or writing out of bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "flash/dwl10fla.h"
#include "flash_test_files.h"

namespace {

// Reads any slot of the global table, including slots past nbFlash; the fault tests use this to
// see that later slots stay zero.
const FlashDescription& Entry(int i) {
    return vg_FlashDescritpion.flash[i];
}

// A valid first block (ids 1/2) and the block under test (ids 3/4, two banks, 4 sectors).
BlockLines SecondBlock() {
    BlockLines b;
    b.manufacturerName = "BETA";
    b.deviceName = "B-CHIP";
    b.manufacturerId = "3";
    b.deviceId = "4";
    b.nbBanks = "2";
    b.sectors = {"0-3*65536*1"};
    return b;
}

class FlashLoader : public ::testing::Test {
  protected:
    ScratchDirectory dir_;
};

TEST_F(FlashLoader, MissingFileGives2AndEmptiesTheTable) {
    // A one-entry table is loaded first so the test can see that a failed load clears it and does
    // not keep the earlier content.
    ASSERT_EQ(LoadFlashText(BlockLines().Text()), FLASH_OK);
    ASSERT_EQ(vg_FlashDescritpion.nbFlash, 1);
    // Removing flash.txt from the current directory leaves dwl10_100InitFlashDescription nothing
    // to open.
    std::remove("flash.txt");
    EXPECT_EQ(dwl10_100InitFlashDescription(), FLASH_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(vg_FlashDescritpion.nbFlash, 0);
    // Slot 0 is zeroed along with the count, yet the base address still receives its value
    // 0x200000 on this path.
    EXPECT_EQ(vg_FlashDescritpion.flash[0].manufacturerId, 0);
    EXPECT_EQ(vg_FlashDescritpion.flashBaseAddress, 0x200000u);
}

TEST_F(FlashLoader, FilesWithoutBlocksLoadEmpty) {
    // An empty file, a file of comments and blank lines, a lone CR, and a comment that ends
    // without CR LF all load as an empty table.
    const std::vector<std::string> files = {
        "",
        CrLf({"# only a comment", "", "#", ""}),
        "# a comment that ends the file without its line end",
        "\r",
    };
    for (const std::string& text : files) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(LoadFlashText(text), FLASH_OK);
        EXPECT_EQ(vg_FlashDescritpion.nbFlash, 0);
        EXPECT_EQ(vg_FlashDescritpion.flashBaseAddress, 0x200000u);
    }
}

TEST_F(FlashLoader, ValidBlockFillsItsEntry) {
    BlockLines b;
    b.manufacturerName = "INTEL";
    b.deviceName = "28F800B3B";
    b.manufacturerId = "137";
    b.deviceId = "147";
    b.nbBanks = "1";
    b.nbSectors = "23";
    b.sectors = {"0-7*8192*0", "8-22*65536*0"};
    // Comment and blank lines before and after the block are skipped.
    ASSERT_EQ(LoadFlashText(CrLf({"# comment", ""}) + b.Text() + CrLf({"", "# trailer"})),
              FLASH_OK);
    ASSERT_EQ(vg_FlashDescritpion.nbFlash, 1);
    const FlashDescription& f = Entry(0);
    EXPECT_STREQ(f.manufacturerName, "INTEL");
    EXPECT_STREQ(f.deviceName, "28F800B3B");
    // Identifiers are written in decimal: 137 is stored as 0x89 and 147 as 0x93.
    EXPECT_EQ(f.manufacturerId, 0x89);
    EXPECT_EQ(f.deviceId, 0x93);
    EXPECT_EQ(f.nbBanks, 1);
    EXPECT_EQ(f.nbSectors, 23);
    // 0-7*8192*0 fills sectors 0 to 7 and 8-22*65536*0 fills sectors 8 to 22, so slot 23 stays
    // zero and the total is 8 * 8192 + 15 * 65536 = 1048576.
    EXPECT_EQ(f.sectors[7].size, 8192u);
    EXPECT_EQ(f.sectors[8].size, 65536u);
    EXPECT_EQ(f.sectors[22].size, 65536u);
    EXPECT_EQ(f.sectors[23].size, 0u);
    EXPECT_EQ(f.flashSize, 1048576u);
}

// How far the faulty block got: its entry holds what was read before the fault, zero after.
enum FieldsRead {
    // The order follows the field lines of a block, so read >= X means field X was stored before
    // the fault.
    READ_NOTHING,
    READ_MANUFACTURER_NAME,
    READ_DEVICE_NAME,
    READ_MANUFACTURER_ID,
    READ_DEVICE_ID,
    READ_NB_BANKS,
    READ_NB_SECTORS,
    READ_SECTOR_MAP,
};

// Checks slot 1 against SecondBlock's values up to the given stage and against zero after it.
// flashSize is expected to be zero in every case, even when the whole sector map was read and only
// the block end failed.
void ExpectPartialEntry(const FlashDescription& f, FieldsRead read) {
    EXPECT_STREQ(f.manufacturerName, read >= READ_MANUFACTURER_NAME ? "BETA" : "");
    EXPECT_STREQ(f.deviceName, read >= READ_DEVICE_NAME ? "B-CHIP" : "");
    EXPECT_EQ(f.manufacturerId, read >= READ_MANUFACTURER_ID ? 3 : 0);
    EXPECT_EQ(f.deviceId, read >= READ_DEVICE_ID ? 4 : 0);
    EXPECT_EQ(f.nbBanks, read >= READ_NB_BANKS ? 2 : 0);
    EXPECT_EQ(f.nbSectors, read >= READ_NB_SECTORS ? 4 : 0);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(f.sectors[s].size, read >= READ_SECTOR_MAP ? 65536u : 0u) << "sector " << s;
        EXPECT_EQ(f.sectors[s].bank, read >= READ_SECTOR_MAP ? 1 : 0) << "sector " << s;
    }
    EXPECT_EQ(f.flashSize, 0u);
}

TEST_F(FlashLoader, EachFaultStopsWithItsCodeAndKeepsWhatWasRead) {
    // Each case replaces one line of the second block. nbFlash is 1 only when the NEW_FLASH line
    // itself fails; once that line is accepted the block is counted, even if it then fails.
    struct Case {
        const char* what;
        size_t line; // index in the second block's lines
        std::string replacement;
        int code;
        int nbFlash;
        // The product case fails with 6 after the device name was read, and the manufacturer id
        // case also shows READ_DEVICE_NAME, because the product line in between stores nothing.
        FieldsRead read;
    };
    // Lines: 0 NEW_FLASH, 1 names..., 7 NB_SECTORS, 8 START, 9 sector line, 10 END_SECTOR,
    // 11 END_FLASH.
    const Case cases[] = {
        {"block keyword", 0, "NEW_FLASK", 3, 1, READ_NOTHING},
        {"comment inside a block", 1, "# note\r\nMANUFACTURER_NAME : BETA", 4, 2, READ_NOTHING},
        {"manufacturer name", 1, "MANUFACTURER NAME : BETA", 4, 2, READ_NOTHING},
        {"device name", 2, "DEVICE_NAME: B-CHIP", 5, 2, READ_MANUFACTURER_NAME},
        {"product", 3, "PRODUCT : PCF5087", 6, 2, READ_DEVICE_NAME},
        {"manufacturer id", 4, "MANUFACTURER_ID :3", 7, 2, READ_DEVICE_NAME},
        {"device id", 5, "device_id : 4", 8, 2, READ_MANUFACTURER_ID},
        {"banks", 6, "NB_BANK : 2", 9, 2, READ_DEVICE_ID},
        {"sector count", 7, "NB_SECTOR : 4", 10, 2, READ_NB_BANKS},
        // A count over the slots is not kept, so no query can look past them.
        {"too many sectors", 7, "NB_SECTORS : 101", 17, 2, READ_NB_BANKS},
        {"start keyword spelled right", 8, "START_SECTOR_DESCRIPTION", 11, 2, READ_NB_SECTORS},
        {"first sector out of range", 9, "4*65536*1", 13, 2, READ_NB_SECTORS},
        {"last sector out of range", 9, "2-4*65536*1", 14, 2, READ_NB_SECTORS},
        {"end keyword", 11, "END FLASH", 12, 2, READ_SECTOR_MAP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy of the lines for each case, so replacements never add up.
        std::vector<std::string> second = SecondBlock().Lines();
        second[c.line] = c.replacement;
        // The third block differs from the default only in manufacturer id 5, so a zero id in slot
        // 2 shows that loading stopped at the fault.
        BlockLines third;
        third.manufacturerId = "5";
        // The first block is a default BlockLines: ids 1/2, device AC4, four sectors of 65536
        // bytes.
        EXPECT_EQ(LoadFlashText(BlockLines().Text() + CrLf(second) + third.Text()), c.code);
        EXPECT_EQ(vg_FlashDescritpion.nbFlash, c.nbFlash);
        // The block before the fault stays whole and usable.
        EXPECT_STREQ(Entry(0).deviceName, "AC4");
        EXPECT_EQ(Entry(0).flashSize, 4u * 65536u);
        uint32_t size = 0;
        // The entry before the fault still answers queries, not just field reads.
        EXPECT_EQ(dwl10_5GetFlashSize(1, 2, &size), FLASH_OK);
        EXPECT_EQ(size, 4u * 65536u);
        ExpectPartialEntry(Entry(1), c.read);
        // Nothing after the fault is read.
        EXPECT_EQ(Entry(2).manufacturerId, 0);
    }
}

// Only the block-end keyword is misspelled. The load reports FLASH_ERR_END_FLASH, yet the chip is
// already counted and its sector map can be queried.
TEST_F(FlashLoader, FaultAtEndFlashStillFindsTheChip) {
    std::vector<std::string> second = SecondBlock().Lines();
    second.back() = "END_FLAS";
    ASSERT_EQ(LoadFlashText(CrLf(second)), FLASH_ERR_END_FLASH);
    uint8_t index = 99;
    EXPECT_EQ(dwl10_500GetFlashIndex(3, 4, &index), FLASH_OK);
    EXPECT_EQ(index, 0);
    uint32_t size = 1;
    EXPECT_EQ(dwl10_0GetSectorSize(3, 4, 3, &size), FLASH_OK);
    EXPECT_EQ(size, 65536u);
}

TEST_F(FlashLoader, TooManySectorsLeavesNoSectorToRead) {
    BlockLines b;
    b.nbSectors = "255";
    // 255 is over the limit, so the count is not stored. The count query then answers 0, and
    // sector 150 is refused without writing the bank.
    ASSERT_EQ(LoadFlashText(b.Text()), FLASH_ERR_TOO_MANY_SECTORS);
    int32_t count = -1;
    EXPECT_EQ(dwl10_1GetNumberOfSector(1, 2, &count), FLASH_OK);
    EXPECT_EQ(count, 0);
    uint8_t bank = 7;
    EXPECT_EQ(dwl10_4GetSectorBank(1, 2, 150, &bank), FLASH_ERR_BAD_SECTOR_NUMBER);
    EXPECT_EQ(bank, 7);
}

// 100 is the largest accepted count: 0-99*8192*0 gives 100 * 8192 = 819200 bytes. 101 fails before
// the sector section, which is why its sector lines can be left empty.
TEST_F(FlashLoader, SectorCountLimitIs100) {
    BlockLines b;
    b.nbSectors = "100";
    b.sectors = {"0-99*8192*0"};
    ASSERT_EQ(LoadFlashText(b.Text()), FLASH_OK);
    EXPECT_EQ(Entry(0).nbSectors, 100);
    EXPECT_EQ(Entry(0).flashSize, 100u * 8192u);
    b.nbSectors = "101";
    b.sectors = {};
    EXPECT_EQ(LoadFlashText(b.Text()), FLASH_ERR_TOO_MANY_SECTORS);
}

// Twenty blocks that differ only in device id 0 to 19 fill the table. A 21st block is refused with
// FLASH_ERR_TOO_MANY_FLASH, the count stays 20, and ids 1/20 cannot be found.
TEST_F(FlashLoader, BlockLimitIs20) {
    std::string text;
    for (int i = 0; i < 20; ++i) {
        BlockLines b;
        b.deviceId = std::to_string(i);
        text += b.Text();
    }
    ASSERT_EQ(LoadFlashText(text), FLASH_OK);
    EXPECT_EQ(vg_FlashDescritpion.nbFlash, 20);

    BlockLines extra;
    extra.deviceId = "20";
    EXPECT_EQ(LoadFlashText(text + extra.Text()), FLASH_ERR_TOO_MANY_FLASH);
    EXPECT_EQ(vg_FlashDescritpion.nbFlash, 20);
    EXPECT_EQ(Entry(19).deviceId, 19);
    EXPECT_EQ(Entry(19).flashSize, 4u * 65536u);
    uint8_t index = 0;
    EXPECT_EQ(dwl10_500GetFlashIndex(1, 20, &index), FLASH_ERR_UNKNOWN_ID);
}

TEST_F(FlashLoader, NumbersAreDecimalAndKeepTheirLowBits) {
    // Values are parsed as decimal. Leading blanks and a sign are skipped, parsing stops at the
    // first non-digit, and only the low 8 bits are kept: 393 = 256 + 137, -119 + 256 = 137, 2^32 +
    // 137 wraps to 137, 0x89 stops after the 0, and an empty value gives 0.
    struct Case {
        std::string text;
        uint8_t stored;
    };
    const Case cases[] = {
        {"137", 0x89},  {"0x89", 0},      {"393", 0x89}, {"  +137", 0x89},
        {"-119", 0x89}, {"137abc", 0x89}, {"", 0},       {"4294967433", 0x89}, // 2^32 + 137
        {"\t12", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BlockLines b;
        b.manufacturerId = c.text;
        ASSERT_EQ(LoadFlashText(b.Text()), FLASH_OK);
        EXPECT_EQ(Entry(0).manufacturerId, c.stored);
    }
}

// A sector line is first-last*size*bank or single*size*bank. Each case loads one 8-sector chip,
// then checks slots 0 to 7 and checks that flashSize is their sum.
TEST_F(FlashLoader, SectorLines) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int code;
        // A range whose end is below its start names no sector, a sector number of 257 keeps its
        // low 8 bits and lands in slot 1, and a later line overwrites an earlier one.
        std::vector<uint32_t> sizes; // sectors 0 to 7 when the code is 1
    };
    const Case cases[] = {
        {"range and single lines",
         {"0-3*8192*0", "4*65536*1", "7*4096*0"},
         1,
         {8192, 8192, 8192, 8192, 65536, 0, 0, 4096}},
        {"a later line overwrites",
         {"0-7*8192*0", "2*100*1"},
         1,
         {8192, 8192, 100, 8192, 8192, 8192, 8192, 8192}},
        {"backward range names no sector", {"5-2*8192*0"}, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty section", {}, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"sector numbers keep 8 bits", {"257*512*0"}, 1, {0, 512, 0, 0, 0, 0, 0, 0}},
        {"last sector", {"7*1*0"}, 1, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"first not below the count", {"8*1*0"}, 13, {}},
        {"range end not below the count", {"6-8*1*0"}, 14, {}},
        {"no separators", {"0 65536 0"}, 13, {}},
        {"range without a size", {"0-3"}, 14, {}},
        {"single without a bank separator", {"0*65536"}, 13, {}},
        {"range without a bank separator", {"0-3*65536"}, 13, {}},
        {"empty line", {""}, 13, {}},
        {"comment line", {"# no comments here"}, 13, {}},
        {"39 characters",
         {"0-7*" + std::string(29, '0') + "8192*0"},
         1,
         {8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192}},
        {"40 characters", {"0-7*" + std::string(30, '0') + "8192*0"}, 13, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockLines b;
        b.nbSectors = "8";
        b.sectors = c.lines;
        // 13 is reported for a bad first number, a bad separator, or an empty or comment line; 14
        // for a bad range end, including a range with nothing after it. A line of 40 characters is
        // refused where 39 are accepted.
        ASSERT_EQ(LoadFlashText(b.Text()), c.code);
        if (c.code != FLASH_OK) continue;
        uint32_t total = 0;
        for (int s = 0; s < 8; ++s) {
            EXPECT_EQ(Entry(0).sectors[s].size, c.sizes[s]) << "sector " << s;
            total += c.sizes[s];
        }
        // For the first case: 4 * 8192 + 65536 + 4096 = 102400.
        EXPECT_EQ(Entry(0).flashSize, total);
    }
}

TEST_F(FlashLoader, EndOfSectionLineMayCarryTrailingText) {
    std::string text = BlockLines().Text();
    size_t at = text.find("END_SECTOR_DESCRIPTION\r\n");
    // 22 is the length of END_SECTOR_DESCRIPTION, so the blanks land between the keyword and its
    // CR LF, and the line is still accepted.
    text.insert(at + 22, "   ");
    EXPECT_EQ(LoadFlashText(text), FLASH_OK);
    EXPECT_EQ(Entry(0).flashSize, 4u * 65536u);
}

// Names hold at most 14 characters and number fields at most 39. One character more fails with
// that field's own code.
TEST_F(FlashLoader, NameAndNumberLengthLimits) {
    struct Case {
        const char* what;
        BlockLines block;
        int code;
    };
    // Builds a default BlockLines with just the one change applied.
    auto with = [](auto change) {
        BlockLines b;
        change(b);
        return b;
    };
    // 36 zeros plus 137 makes 39 characters, which still parse to 137 = 0x89, as the check after
    // the loop shows.
    const std::string id39 = std::string(36, '0') + "137";
    const Case cases[] = {
        {"14-character manufacturer",
         with([](BlockLines& b) { b.manufacturerName = "ABCDEFGHIJKLMN"; }), 1},
        {"15-character manufacturer",
         with([](BlockLines& b) { b.manufacturerName = "ABCDEFGHIJKLMNO"; }), 4},
        {"14-character device", with([](BlockLines& b) { b.deviceName = "ABCDEFGHIJKLMN"; }), 1},
        {"15-character device", with([](BlockLines& b) { b.deviceName = "ABCDEFGHIJKLMNO"; }), 5},
        {"39-character id", with([&](BlockLines& b) { b.manufacturerId = id39; }), 1},
        {"40-character manufacturer id",
         with([&](BlockLines& b) { b.manufacturerId = "0" + id39; }), 7},
        {"40-character device id", with([&](BlockLines& b) { b.deviceId = "0" + id39; }), 8},
        {"40-character bank count", with([&](BlockLines& b) { b.nbBanks = "0" + id39; }), 9},
        {"40-character sector count",
         with([&](BlockLines& b) { b.nbSectors = std::string(39, '0') + "4"; }), 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(LoadFlashText(c.block.Text()), c.code);
        // Names are compared only when the load succeeded, since a failed load leaves the entry
        // partial.
        if (c.code == FLASH_OK) {
            EXPECT_STREQ(Entry(0).manufacturerName, c.block.manufacturerName.c_str());
            EXPECT_STREQ(Entry(0).deviceName, c.block.deviceName.c_str());
        }
    }
    BlockLines b;
    b.manufacturerId = id39;
    ASSERT_EQ(LoadFlashText(b.Text()), FLASH_OK);
    EXPECT_EQ(Entry(0).manufacturerId, 0x89);
}

// Files cut short or malformed: refused with the code of the element being read, and nothing
// beyond the file's bytes is read (the sanitizer builds catch any overread).
TEST_F(FlashLoader, MalformedFilesAreRefused) {
    const std::string block = BlockLines().Text();
    // Cuts the default block just before the first occurrence of marker, giving a file that ends
    // partway through the block.
    auto upTo = [&](const std::string& marker) { return block.substr(0, block.find(marker)); };
    // With every CR dropped, each line ends in LF alone; the loader refuses this at the first name
    // line with 4.
    std::string lfOnly;
    for (char ch : block)
        if (ch != '\r') lfOnly += ch;
    // All 256 byte values from 255 down to 0; refused at the block keyword with 3.
    std::string garbage;
    for (int i = 0; i < 256; ++i)
        garbage += static_cast<char>(255 - i);
    // A NUL inside ACME: the load still succeeds, and the stored name ends at the NUL, as the
    // final check shows.
    std::string nulInName = block;
    nulInName.replace(nulInName.find("ACME"), 4, std::string("AC\0ME", 5));
    std::string lfInSection = block;
    // 13 is the length of 0-3*65536*0 followed by CR LF; the replacement keeps only the LF.
    lfInSection.replace(lfInSection.find("0-3*65536*0\r\n"), 13, "0-3*65536*0\n");

    struct Case {
        const char* what;
        std::string text;
        int code;
    };
    // A file cut off reports the code of the element being read when the bytes ran out. A file
    // ending right after END_FLASH without CR LF still loads, but a name or sector line without
    // its CR does not.
    const Case cases[] = {
        {"ends after the block keyword", "NEW_FLASH", 4},
        {"ends after the block line", "NEW_FLASH\r\n", 4},
        {"name without its CR", "NEW_FLASH\r\nMANUFACTURER_NAME : ACME", 4},
        {"sector count without its CR", upTo("\r\nSTART_SECTOR"), 10},
        {"ends before the section", upTo("START_SECTOR"), 11},
        {"ends after the section start", upTo("0-3*"), 12},
        {"ends after a sector line", upTo("END_SECTOR"), 12},
        {"sector line without its line end", upTo("\r\nEND_SECTOR"), 13},
        {"ends inside the section end", upTo("END_SECTOR") + "END_SECTOR_DESCRIPTION", 12},
        {"ends before the block end", upTo("END_FLASH"), 12},
        {"ends inside the block end", upTo("END_FLASH") + "END_FL", 12},
        {"block end without its line end", upTo("END_FLASH") + "END_FLASH", 1},
        {"LF-only line ends", lfOnly, 4},
        {"sector line ended by LF alone", lfInSection, 13},
        {"binary bytes", garbage, 3},
        {"NUL first", std::string("\0NEW_FLASH\r\n", 12), 3},
        {"NUL inside a name", nulInName, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadFlashText(c.text), c.code);
    }
    // The NUL case is loaded again to inspect its entry, since the loop keeps no result per case.
    ASSERT_EQ(LoadFlashText(nulInName), FLASH_OK);
    EXPECT_STREQ(Entry(0).manufacturerName, "AC");
}

} // namespace
