// Helpers for the flash description tests: a private working directory and flash.txt
// fixtures written byte for byte (CR LF line ends spelled out, never translated).
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>

#include "support/posix_compat.h"
#include <vector>

#include "flash/dwl10fla.h"

// Makes a fresh temporary directory the current one for the life of the object.
class ScratchDirectory {
  public:
    ScratchDirectory() {
        char pattern[] = "/tmp/dwl-flash-XXXXXX";
        char previous[PATH_MAX];
        if (getcwd(previous, sizeof previous) != nullptr) previous_ = previous;
        const char* made = mkdtemp(pattern);
        if (made == nullptr || chdir(made) != 0) {
            ADD_FAILURE() << "cannot make a temporary directory";
            return;
        }
        path_ = made;
    }
    ~ScratchDirectory() {
        if (!previous_.empty() && chdir(previous_.c_str()) != 0) ADD_FAILURE() << "chdir back";
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  private:
    std::string previous_;
    std::string path_;
};

inline void WriteBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
}

// The lines joined, each ended by CR LF.
inline std::string CrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

// The lines of one description block; the defaults describe a valid 4-sector chip.
struct BlockLines {
    std::string manufacturerName = "ACME";
    std::string deviceName = "AC4";
    std::string manufacturerId = "1";
    std::string deviceId = "2";
    std::string nbBanks = "1";
    std::string nbSectors = "4";
    std::vector<std::string> sectors = {"0-3*65536*0"};

    std::vector<std::string> Lines() const {
        std::vector<std::string> lines = {"NEW_FLASH",
                                          "MANUFACTURER_NAME : " + manufacturerName,
                                          "DEVICE_NAME : " + deviceName,
                                          "PHILIPS_PRODUCT : PCF5087",
                                          "MANUFACTURER_ID : " + manufacturerId,
                                          "DEVICE_ID : " + deviceId,
                                          "NB_BANKS : " + nbBanks,
                                          "NB_SECTORS : " + nbSectors,
                                          "START_SECTOR_DESCRITPION"};
        lines.insert(lines.end(), sectors.begin(), sectors.end());
        lines.push_back("END_SECTOR_DESCRIPTION");
        lines.push_back("END_FLASH");
        return lines;
    }
    std::string Text() const { return CrLf(Lines()); }
};

// Writes flash.txt into the current directory and runs the loader.
inline int LoadFlashText(const std::string& bytes) {
    WriteBytes("flash.txt", bytes);
    return dwl10_100InitFlashDescription();
}
