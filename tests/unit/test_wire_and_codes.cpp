// The link's byte order, and every named result code against the number operators, stored
// files and scripts know it by.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "flash/dwl10fla.h"
#include "link/dwl11command.h"
#include "link/dwl1boot.h"
#include "link/wire.h"
#include "platform/fileio/pclib_files.h"
#include "records/conf_codes.h"

namespace {

// Each case is checked both ways: its bytes are what WirePutBigEndian32 must write, and the same
// bytes in reverse order are what WireGetLittleEndian32 must read back as the value. For example,
// 0x12345678 is written as 12 34 56 78 and read from 78 56 34 12.
TEST(Wire, BigEndianOutLittleEndianIn) {
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bigEndian;
    } cases[] = {
        {0x00000000u, {0x00, 0x00, 0x00, 0x00}},
        {0x00200000u, {0x00, 0x20, 0x00, 0x00}}, // the flash's first address
        {0x12345678u, {0x12, 0x34, 0x56, 0x78}},
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x80000001u, {0x80, 0x00, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        // The buffer starts zeroed, so a put that leaves bytes unwritten still compares against
        // known contents.
        uint8_t out[4] = {};
        WirePutBigEndian32(out, c.value);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), c.bigEndian) << std::hex << c.value;
        // The little-endian input is made by reversing the expected big-endian bytes, so a single
        // table covers both directions.
        const uint8_t littleEndian[4] = {c.bigEndian[3], c.bigEndian[2], c.bigEndian[1],
                                         c.bigEndian[0]};
        EXPECT_EQ(WireGetLittleEndian32(littleEndian), c.value) << std::hex << c.value;
    }
}

// One table entry holds a constant's spelling for the failure message, the value the header gives
// it, and the number it must keep.
struct NamedCode {
    const char* name;
    int value;  // the name's value
    int number; // what it must be
};

// #name turns the identifier into its text and name gives its value. A constant whose value
// changes therefore fails under its own name.
#define CODE(name, number)                                                                         \
    { #name, name, number }
// Numbers repeat across the classes: 1 and 2, for example, each appear several times. The table
// checks every name on its own and does not check that numbers are unique within a class.
const NamedCode kCodes[] = {
    // Flash description (class 2).
    CODE(FLASH_OK, 1),
    CODE(FLASH_ERR_FILE_NOT_FOUND, 2),
    CODE(FLASH_ERR_NEW_FLASH, 3),
    CODE(FLASH_ERR_MANUFACTURER_NAME, 4),
    CODE(FLASH_ERR_DEVICE_NAME, 5),
    CODE(FLASH_ERR_PRODUCT, 6),
    CODE(FLASH_ERR_MANUFACTURER_ID, 7),
    CODE(FLASH_ERR_DEVICE_ID, 8),
    CODE(FLASH_ERR_NB_BANKS, 9),
    CODE(FLASH_ERR_NB_SECTORS, 10),
    CODE(FLASH_ERR_START_SECTOR, 11),
    CODE(FLASH_ERR_END_FLASH, 12),
    CODE(FLASH_ERR_BAD_SECTOR_START, 13),
    CODE(FLASH_ERR_BAD_SECTOR_END, 14),
    CODE(FLASH_ERR_UNKNOWN_ID, 15),
    CODE(FLASH_ERR_TOO_MANY_FLASH, 16),
    CODE(FLASH_ERR_TOO_MANY_SECTORS, 17),
    CODE(FLASH_ERR_NO_SECTOR_AT_OFFSET, 18),
    CODE(FLASH_ERR_BAD_SECTOR_NUMBER, 19),
    CODE(FLASH_ERR_NOT_ENOUGH_SECTORS, 20),
    // Configuration file (class 3).
    CODE(CONF_OK, 1),
    CODE(CONF_ERR_NO_FILE, 2),
    CODE(CONF_ERR_CLA_FILE, 3),
    CODE(CONF_ERR_PACKAGE_FILE, 4),
    CODE(CONF_ERR_COM_VALUE, 5),
    CODE(CONF_ERR_COM, 6),
    CODE(CONF_ERR_PMU_VALUE, 9),
    CODE(CONF_ERR_PMU, 10),
    CODE(CONF_ERR_PRODUCT_VALUE, 11),
    CODE(CONF_ERR_PRODUCT, 12),
    CODE(CONF_ERR_DOWNLOAD_VALUE, 13),
    CODE(CONF_ERR_DOWNLOAD, 14),
    // PC library (class 5).
    CODE(PCLIB_ERR_FILE_SIZE, 2),
    CODE(PCLIB_ERR_NOT_FOUND, 3),
    CODE(PCLIB_ERR_SPM_TOO_LONG, 4),
    CODE(PCLIB_ERR_BYTE_COUNT, 5),
    // Boot (class 6).
    CODE(BOOT_ERR_SPM_MISSING, 2),
    CODE(BOOT_ERR_SPM_TOO_LONG, 3),
    CODE(BOOT_ERR_NO_ANNOUNCE, 4),
    CODE(BOOT_ERR_WRONG_PRODUCT, 7),
    CODE(BOOT_ERR_NOT_PCF5087, 8),
    CODE(BOOT_ERR_BAD_PRODUCT, 9),
    CODE(BOOT_ERR_BAD_ACK, 10),
    CODE(BOOT_ERR_NO_STACK, 11),
    CODE(BOOT_ERR_NO_FLASH_ID, 12),
    CODE(BOOT_ERR_NO_MANUFACTURER, 13),
    CODE(BOOT_ERR_UNKNOWN_DEVICE, 14),
    CODE(BOOT_ERR_UNKNOWN_MANUFACTURER, 15),
    CODE(BOOT_ERR_NO_RUNNING_BASE, 0xA0000),
    // Bootstrap commands (class 8).
    CODE(CMD_ERR_NOT_ACCEPTED, 2),
    CODE(CMD_ERR_SPEED_PARAMS, 7),
    CODE(CMD_ERR_SPEED_SUM, 8),
    CODE(CMD_ERR_SPEED_CHECK, 9),
    CODE(CMD_ERR_PMU, 10),
    CODE(CMD_ERR_ERASE, 11),
    CODE(CMD_ERR_ERASE_MARKER, 12),
    CODE(CMD_ERR_ERASE_F3, 13),
    CODE(CMD_ERR_ERASE_F4, 14),
    CODE(CMD_ERR_ERASE_F5, 15),
    CODE(CMD_ERR_ERASE_STATUS, 16),
    CODE(CMD_ERR_READ_ACK, 17),
    CODE(CMD_ERR_READ_PARAMS, 18),
    CODE(CMD_ERR_READ_CHECKSUM, 19),
    CODE(CMD_ERR_SWITCH_OFF, 20),
    CODE(CMD_ERR_GPIO, 21),
};
#undef CODE

// EXPECT rather than ASSERT: one run reports every mismatched code, not only the first.
TEST(ResultCodes, EachNameHasItsNumber) {
    for (const NamedCode& c : kCodes)
        EXPECT_EQ(c.value, c.number) << c.name;
}

} // namespace
