// Reading the flash against the simulated phone: a read into a file (whole chip, a range, the
// retries of a block and their limit, a hang-up, a range beyond the chip), the backup before a
// download and the verify after it.
#include <numeric>

#include "display/dwl54util.h"
#include "e2e/engine_fixture.h"
#include "engine/flash_read.h"
#include "engine/link_speed.h"
#include "link/dwl11command.h"
#include "platform/fileio/sha256.h"
#include "shell/flash_to_file.h"

using namespace enginetest;

namespace {

constexpr uint32_t kSeed = 0x5eed;
const uint32_t kFlashSize = std::accumulate(kSectors.begin(), kSectors.end(), 0u);

phonesim::Fault BadReadSums(int times) {
    phonesim::Fault fault;
    fault.step = "cmd.E6.sum";
    fault.action = phonesim::FaultAction::BadChecksum;
    fault.times = times;
    return fault;
}

size_t ReadCommands(const phonesim::Report& report) {
    size_t count = 0;
    for (const auto& session : report.sessions)
        for (const auto& c : session.commands)
            count += c.opcode == CMD_READ;
    return count;
}

size_t SectorsWritten(const phonesim::Report& report) {
    size_t count = 0;
    for (const auto& session : report.sessions)
        count += session.sectors.size();
    return count;
}

class FlashReadTest : public PhoneFixture {
  protected:
    void SetUp() override {
        PhoneFixture::SetUp();
        dwl3_ForgetLinkRates();
    }

    phonesim::Options Prefilled() const {
        phonesim::Options options = PhoneOptions();
        options.prefillSeed = kSeed;
        return options;
    }

    DownloadResult Read(const fs::path& path, FlashRange range = {}) {
        dwl52_ResetLastDisplayedResult();
        return dwl51_ReadFlashToFile(path.c_str(), range);
    }

    // Whether the message list has the line, from its line `first` on.
    bool HasLine(const std::string& line, size_t first = 0) const {
        auto lines = Messages();
        if (first > lines.size()) return false;
        return std::find(lines.begin() + static_cast<long>(first), lines.end(), " " + line + " ") !=
               lines.end();
    }
};

// The whole chip and a range across sector boundaries, at the default and the fastest rate:
// the file holds the phone's bytes, the result window names the count, the file and its digest,
// and the phone was switched off.
TEST_F(FlashReadTest, ReadsWholeChipAndRangesIntoTheFile) {
    const auto flash = phonesim::prefillFlash(kSeed, kFlashSize);
    struct Case {
        FlashRange range;
        uint32_t offset, length;
        int speedIndex;
    };
    const Case cases[] = {
        {{}, 0, kFlashSize, 1},
        {{true, 8000, true, 40000}, 8000, 40000, 8},          // sectors 0 to 3, two blocks
        {{true, kFlashSize - 100}, kFlashSize - 100, 100, 1}, // offset alone: to the end
        {{false, 0, true, 5}, 0, 5, 1},                       // length alone: from 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
        StartPhone(Prefilled());
        sg_DownloadContext.speedIndex = c.speedIndex;
        const fs::path out = dir_ / "flash.bin";
        const DownloadResult result = Read(out, c.range);
        ASSERT_EQ(result.resultClass, RESULT_SUCCESS) << result.errorCode;
        const std::vector<uint8_t> expected(flash.begin() + c.offset,
                                            flash.begin() + c.offset + c.length);
        EXPECT_EQ(ReadBytes(out), expected);
        const int window = HeadlessFindPanel(UTILITY_UIR, PANEL_FLASH_READ_DONE);
        ASSERT_GT(window, 0);
        EXPECT_EQ(HeadlessText(window, ERR_WINDOW_MESSAGE),
                  "Read " + std::to_string(c.length) + " bytes to " + out.string() + " (sha256 " +
                      Sha256HexOf(expected.data(), expected.size()) + ")");
        EXPECT_TRUE(HeadlessPress(window, ERR_WINDOW_OK));
        EXPECT_TRUE(PanelUnlocked());
        const auto report = sim().report();
        EXPECT_EQ(report.switchOffs, 1);
        EXPECT_TRUE(report.violations.empty());
        sim().stop();
        sim_.reset();
        fs::remove(out);
    }
}

// A block whose checksum comes wrong is read again; after the fourth wrong one the read fails
// with the command's code, and neither the file nor a temporary one is left (an older file of
// the name stays as it was).
TEST_F(FlashReadTest, BlockRetriesAndTheirLimit) {
    const fs::path out = dir_ / "flash.bin";
    {
        phonesim::Options options = Prefilled();
        options.faults = {BadReadSums(2)};
        StartPhone(options);
        ASSERT_EQ(Read(out, {false, 0, true, 1000}).resultClass, RESULT_SUCCESS);
        EXPECT_EQ(ReadBytes(out), phonesim::prefillFlash(kSeed, 1000));
        EXPECT_EQ(ReadCommands(sim().report()), 3u);
        sim().stop();
        sim_.reset();
    }
    WriteText(out, "older file");
    phonesim::Options options = Prefilled();
    options.faults = {BadReadSums(4)};
    StartPhone(options);
    const DownloadResult result = Read(out, {false, 0, true, 1000});
    EXPECT_EQ(result.resultClass, RESULT_COMMAND);
    EXPECT_EQ(result.errorCode, CMD_ERR_READ_CHECKSUM);
    EXPECT_EQ(ErrorWindowText(PANEL_COMMAND_ERR),
              "COMMAND : Checksum error during the read command ");
    EXPECT_EQ(ReadCommands(sim().report()), 4u);
    EXPECT_EQ(sim().report().switchOffs, 0);
    EXPECT_EQ(ReadText(out), "older file");
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_))
        files += entry.path().filename().string().rfind("flash.bin", 0) == 0;
    EXPECT_EQ(files, 1u);
}

// The cable pulled in the middle of the data: every retry meets a silent line, the read fails
// as a command error in bounded time, and no file is left.
TEST_F(FlashReadTest, HangUpInTheMiddleLeavesNoFile) {
    phonesim::Options options = Prefilled();
    phonesim::Fault hangUp;
    hangUp.step = "cmd.E6.data";
    hangUp.action = phonesim::FaultAction::HangUp;
    hangUp.occurrence = 40000;
    options.faults = {hangUp};
    StartPhone(options);
    PlatformSetTimeScaleForTests(20);
    const fs::path out = dir_ / "flash.bin";
    const DownloadResult result = Read(out);
    PlatformSetTimeScaleForTests(1);
    EXPECT_EQ(result.resultClass, RESULT_COMMAND);
    EXPECT_TRUE(result.errorCode == CMD_ERR_READ_CHECKSUM || result.errorCode == CMD_ERR_READ_ACK)
        << result.errorCode;
    EXPECT_FALSE(fs::exists(out));
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find("flash.bin"), std::string::npos)
            << entry.path();
}

// A range beyond the chip is known after the boot: flash description code 20, no read command.
TEST_F(FlashReadTest, RangeBeyondTheChipReadsNothing) {
    const FlashRange ranges[] = {{true, kFlashSize + 1},
                                 {true, kFlashSize},
                                 {true, 10, true, kFlashSize - 9},
                                 {false, 0, true, kFlashSize + 1}};
    for (const FlashRange& range : ranges) {
        StartPhone(Prefilled());
        const fs::path out = dir_ / "flash.bin";
        const DownloadResult result = Read(out, range);
        EXPECT_EQ(result.resultClass, RESULT_FLASH_DESCRIPTION);
        EXPECT_EQ(result.errorCode, FLASH_ERR_NOT_ENOUGH_SECTORS);
        EXPECT_EQ(ErrorWindowText(PANEL_FLASH_FILE_ERR),
                  "FLASH DESCRIPTION : Not enough sector to download this software");
        EXPECT_EQ(ReadCommands(sim().report()), 0u);
        EXPECT_FALSE(fs::exists(out));
        sim().stop();
        sim_.reset();
    }
}

// The backup holds the flash as it was before the download, then the download goes on.
TEST_F(FlashReadTest, BackupBeforeTheDownload) {
    StartPhone(Prefilled());
    const auto image = Pattern(kSectors[0] + kSectors[1] + 100);
    LoadPackage(image);
    const fs::path backup = dir_ / "backup.bin";
    std::snprintf(sg_DownloadContext.backupFileName, DWL_PATH_SIZE, "%s", backup.c_str());
    const DownloadResult result = RunStart();
    ASSERT_EQ(result.resultClass, RESULT_SUCCESS) << result.errorCode;
    const auto before = phonesim::prefillFlash(kSeed, kFlashSize);
    EXPECT_EQ(ReadBytes(backup), before);
    const auto flash = sim().flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(HasLine("Backup: " + std::to_string(kFlashSize) + " bytes, sha256 " +
                        Sha256HexOf(before.data(), before.size())));
}

// A backup that fails writes no sector and leaves no file; the run ends as a failed download
// (elapsed time, the battery line, no switch-off).
TEST_F(FlashReadTest, FailedBackupWritesNoSector) {
    phonesim::Options options = Prefilled();
    options.faults = {BadReadSums(4)};
    StartPhone(options);
    LoadPackage(Pattern(5000));
    const fs::path backup = dir_ / "backup.bin";
    std::snprintf(sg_DownloadContext.backupFileName, DWL_PATH_SIZE, "%s", backup.c_str());
    const DownloadResult result = RunStart();
    EXPECT_EQ(result.resultClass, RESULT_COMMAND);
    EXPECT_EQ(result.errorCode, CMD_ERR_READ_CHECKSUM);
    const auto report = sim().report();
    EXPECT_EQ(SectorsWritten(report), 0u);
    EXPECT_EQ(report.switchOffs, 0);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(HasLine("Remove the battery of the mobile "));
    EXPECT_FALSE(HasLine("Download sector by sector"));
}

// Verify: a clean flash passes; a weak byte that one rewrite heals passes with its sector
// written twice; a byte that never takes fails with its offset, after two rewrites.
TEST_F(FlashReadTest, VerifyAfterTheDownload) {
    const auto image = Pattern(kSectors[0] + kSectors[1] + kSectors[2] + 10);
    const uint32_t weakOffset = kSectors[0] + 0x123; // in sector 1
    struct Case {
        const char* name;
        std::vector<phonesim::WeakByte> weak;
        int32_t resultClass;
        std::vector<uint32_t> writes; // programmings of sectors 0..3
    };
    const uint8_t wrong = static_cast<uint8_t>(image[weakOffset] ^ 0x5A);
    const Case cases[] = {
        {"clean", {}, RESULT_SUCCESS, {1, 1, 1, 1}},
        {"healed by one rewrite", {{weakOffset, wrong, 1}}, RESULT_SUCCESS, {1, 2, 1, 1}},
        {"never takes", {{weakOffset, wrong, 0}}, RESULT_VERIFY, {1, 3, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phonesim::Options options = PhoneOptions();
        options.weak = c.weak;
        StartPhone(options);
        LoadPackage(image);
        sg_DownloadContext.verifyAfterDownload = true;
        const size_t first = Messages().size();
        const DownloadResult result = RunStart();
        EXPECT_EQ(result.resultClass, c.resultClass);
        const auto report = sim().report();
        EXPECT_EQ(
            std::vector<uint32_t>(report.sectorWrites.begin(), report.sectorWrites.begin() + 4),
            c.writes);
        if (c.resultClass == RESULT_SUCCESS) {
            EXPECT_TRUE(HasLine("Verify: the flash holds the software file", first));
            EXPECT_EQ(report.switchOffs, 1);
            EXPECT_TRUE(HeadlessPress(v_PanelSuccessful, SUCCESSFUL_OK));
        } else {
            EXPECT_EQ(result.errorCode, static_cast<int32_t>(weakOffset));
            EXPECT_EQ(ErrorWindowText(PANEL_GENERIC_ERR),
                      "Verify error: the flash differs from the software file at offset 0x002123");
            EXPECT_FALSE(HasLine("Verify: the flash holds the software file", first));
            EXPECT_TRUE(HasLine("Remove the battery of the mobile ", first));
            EXPECT_EQ(report.switchOffs, 0);
            EXPECT_TRUE(HeadlessPress(v_PanelGenericErr, ERR_WINDOW_OK));
        }
        sim().stop();
        sim_.reset();
    }
}

} // namespace
