// Shared set-up of the operator-flow and download tests: a temporary working directory with
// flash.txt (a small test chip) and dwl87.spm, the main panel on the headless toolkit, a
// fresh download context, and optionally the simulated phone on COM1.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "display/dwl52display.h"
#include "flash/dwl10fla.h"
#include "phonesim/phonesim.h"
#include "platform/rs232/rs232.h"
#include "platform/timebase.h"
#include "platform/ui/headless/headless.h"
#include "platform/ui/panel_tables.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_backend.h"
#include "records/context.h"
#include "records/mmi_uir.h"
#include "records/utility_uir.h"
#include "resources/program_tables.h"
#include "shell/startup.h"

namespace enginetest {

namespace fs = std::filesystem;

// The test chip: six sectors of mixed sizes, so that images cross whole blocks, sectors
// smaller than a block and a partly filled last sector.
constexpr uint8_t kManufacturer = 0x89;
constexpr uint8_t kDevice = 0xC8;
inline const std::vector<uint32_t> kSectors = {8192, 16384, 4096, 16384, 16384, 32768};

inline const char* kFlashTxt = "# test chip\r\n"
                               "\r\n"
                               "NEW_FLASH\r\n"
                               "MANUFACTURER_NAME : TESTMAKER\r\n"
                               "DEVICE_NAME : TC94K\r\n"
                               "PHILIPS_PRODUCT : PCF5087\r\n"
                               "MANUFACTURER_ID : 137\r\n"
                               "DEVICE_ID : 200\r\n"
                               "NB_BANKS : 1\r\n"
                               "NB_SECTORS : 6\r\n"
                               "START_SECTOR_DESCRITPION\r\n"
                               "0*8192*0\r\n"
                               "1*16384*0\r\n"
                               "2*4096*0\r\n"
                               "3-4*16384*0\r\n"
                               "5*32768*0\r\n"
                               "END_SECTOR_DESCRIPTION\r\n"
                               "END_FLASH\r\n";

inline fs::path RepoRoot() {
    return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that differ from sector to sector and from their neighbours, so a shifted or
// repeated block cannot match.
inline std::vector<uint8_t> Pattern(size_t length, uint32_t seed = 1) {
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// Main panel on the headless toolkit in a fresh temporary working directory.
class UiFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        oldCwd_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("dwl87-engine-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);

        WriteText(dir_ / "flash.txt", kFlashTxt);
        const fs::path spm = RepoRoot() / "data" / "dwl87.spm";
        if (fs::exists(spm))
            fs::copy_file(spm, dir_ / "dwl87.spm");
        else
            WriteBytes(dir_ / "dwl87.spm", Pattern(1000, 99));
        ASSERT_EQ(dwl10_100InitFlashDescription(), 1);

        HeadlessReset();
        UiUseResourceTables(&ProgramResourceTables());
        ASSERT_EQ(InitUserInterface(0, nullptr), 1);
        while (!UiAllPanels().empty())
            DiscardPanel(UiAllPanels().back().handle);
        dwl51_ConnectModules();
        v_Panel = LoadPanel(0, MMI_UIR, PANEL_MAIN);
        ASSERT_GT(v_Panel, 0);
        DisplayPanel(v_Panel);
        v_MenuBarHandle = LoadMenuBar(v_Panel, MMI_UIR, MENUBAR_MAIN);

        ContextReleaseImage(&sg_DownloadContext);
        sg_DownloadContext = DownloadContext{};
        mv_NbCommentLine = 0;
    }

    void TearDown() override {
        PlatformSetTimeScaleForTests(1);
        BindPortDevice(1, nullptr);
        CloseCom(1);
        ContextReleaseImage(&sg_DownloadContext);
        fs::current_path(oldCwd_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Writes a package file into the working directory and loads it as the operator would.
    fs::path LoadPackage(const std::vector<uint8_t>& image, const char* name = "image.cla") {
        fs::path path = dir_ / name;
        WriteBytes(path, image);
        HeadlessQueueFileSelection(path.string());
        EXPECT_TRUE(HeadlessPress(v_Panel, MAIN_LOAD_FILE));
        return path;
    }

    // Product type and download configuration chosen: Start becomes usable.
    void EnableStart() {
        ASSERT_TRUE(HeadlessChangeValue(v_Panel, MAIN_PRODUCT_TYPE, 2));
        ASSERT_TRUE(HeadlessChangeValue(v_Panel, MAIN_DOWNLOAD_CONFIG, 0));
    }

    std::vector<std::string> Messages() const { return HeadlessLines(v_Panel, MAIN_MESSAGES); }

    // Message of the most recent live window of a Utility.uir kind, "" when none is open.
    static std::string ErrorWindowText(int panelNumber) {
        int handle = HeadlessFindPanel(UTILITY_UIR, panelNumber);
        return handle > 0 ? HeadlessText(handle, ERR_WINDOW_MESSAGE) : std::string();
    }

    static int LiveWindows() {
        int count = 0;
        for (const auto& p : UiAllPanels())
            if (p.handle != v_Panel) ++count;
        return count;
    }

    static bool PanelUnlocked() {
        for (int control :
             {MAIN_PORT, MAIN_PRODUCT_TYPE, MAIN_LOAD_FILE, MAIN_DOWNLOAD_CONFIG, MAIN_START})
            if (HeadlessDimmed(v_Panel, control)) return false;
        return HeadlessHasMenuBar(v_Panel);
    }

    fs::path dir_;

  private:
    fs::path oldCwd_;
    static inline int counter_ = 0;
};

// The same, with the simulated phone on COM1 (started by StartPhone).
class PhoneFixture : public UiFixture {
  protected:
    void TearDown() override {
        if (sim_) sim_->stop();
        sim_.reset();
        UiFixture::TearDown();
    }

    phonesim::Options PhoneOptions() const {
        phonesim::Options options;
        options.linkPath = (dir_ / "com1").string();
        options.spmPath = (dir_ / "dwl87.spm").string();
        options.manufacturerId = kManufacturer;
        options.deviceId = kDevice;
        options.sectorSizes = kSectors;
        return options;
    }

    void StartPhone(phonesim::Options options) {
        sim_.emplace(std::move(options));
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        BindPortDevice(1, sim_->linkPath().c_str());
    }
    void StartPhone() { StartPhone(PhoneOptions()); }

    phonesim::Simulator& sim() { return *sim_; }

    // Clock milliseconds (at this time scale) of a Start with the loaded package on a new,
    // healthy phone: the whole download and the switch-off, its success window closed. On a
    // loaded machine the exchanges of any Start take longer; a bound on a faulty Start's time
    // adds this, measured just before, rather than a fixed allowance for them.
    int64_t HealthyStartMs(int timeScale) {
        StartPhone(PhoneOptions());
        PlatformSetTimeScaleForTests(timeScale);
        const int64_t start = PlatformMonotonicMs();
        EXPECT_TRUE(HeadlessPress(v_Panel, MAIN_START));
        const int64_t elapsedMs = PlatformMonotonicMs() - start;
        PlatformSetTimeScaleForTests(1);
        int32_t resultClass = -1, errorCode = -1;
        EXPECT_TRUE(dwl52_LastDisplayedResult(&resultClass, &errorCode) && resultClass == 0)
            << "healthy Start: class " << resultClass << ", code " << errorCode;
        EXPECT_TRUE(HeadlessPress(v_PanelSuccessful, SUCCESSFUL_OK));
        dwl52_ResetLastDisplayedResult();
        return elapsedMs;
    }

    // Start pressed with Start enabled: the result the window showed.
    DownloadResult RunStart() {
        EnableStart();
        dwl52_ResetLastDisplayedResult();
        EXPECT_TRUE(HeadlessPress(v_Panel, MAIN_START));
        DownloadResult result{-1, -1};
        EXPECT_TRUE(dwl52_LastDisplayedResult(&result.resultClass, &result.errorCode));
        return result;
    }

    // The phone's sector headers of the last session.
    std::vector<phonesim::SectorRecord> Sectors() const {
        auto report = sim_->report();
        if (report.sessions.empty()) return {};
        return report.sessions.back().sectors;
    }

    std::optional<phonesim::Simulator> sim_;
};

} // namespace enginetest
