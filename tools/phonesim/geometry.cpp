// Flash geometry for the simulator: a sector list from a short text or from a flash
// description file. Our own small readers: the simulator must not depend on the system's code.
#include "phonesim/phonesim.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace phonesim {

namespace {

bool setError(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Whole unsigned number, decimal or 0x.. hexadecimal, nothing else around it.
bool parseNumber(const std::string& text, uint64_t& out) {
    // end == start catches text with no digits; '-' is refused because strtoull would wrap a
    // negative number. Base 0 reads 0x as hexadecimal and a leading 0 as octal.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || text[0] == '-') return false;
    out = value;
    return true;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool startsWith(const std::string& s, const char* prefix) {
    // rfind anchored at 0 only matches at the start, so this is a prefix test.
    return s.rfind(prefix, 0) == 0;
}

std::string valueAfterColon(const std::string& line) {
    size_t colon = line.find(':');
    // Lines without a colon give "", which strtol reads as 0.
    return colon == std::string::npos ? "" : trim(line.substr(colon + 1));
}

} // namespace

bool parseSectorList(const std::string& text, std::vector<uint32_t>& out, std::string* error) {
    std::vector<uint32_t> sizes;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        item = trim(item);
        uint64_t size = 0, count = 1;
        // The x search starts after a leading "0x", so "0x2000x4" gives size 0x2000 and count 4,
        // while "65536" alone has no x and count 1.
        size_t x = item.find_first_of("xX", item.rfind("0x", 0) == 0 ? 2 : 0);
        std::string sizeText = x == std::string::npos ? item : item.substr(0, x);
        if (!parseNumber(trim(sizeText), size) || size == 0 || size > 0xFFFFFFFFu)
            return setError(error, "bad sector size in \"" + item + "\"");
        if (x != std::string::npos &&
            (!parseNumber(trim(item.substr(x + 1)), count) || count == 0 || count > 100000))
            return setError(error, "bad sector count in \"" + item + "\"");
        // Each item adds count copies: "8192x8,65536x15" yields 23 sizes.
        sizes.insert(sizes.end(), count, static_cast<uint32_t>(size));
    }
    // Empty text yields no items and is refused here.
    if (sizes.empty()) return setError(error, "no sectors");
    out = std::move(sizes);
    return true;
}

bool sectorsFromFlashFile(const std::string& path, uint8_t manufacturerId, uint8_t deviceId,
                          std::vector<uint32_t>& out, std::string* error) {
    // Binary mode keeps the CR of CR LF lines, and trim removes it.
    std::ifstream file(path, std::ios::binary);
    if (!file) return setError(error, "cannot open " + path);
    std::string line;
    bool inBlock = false, inSectors = false;
    long mid = -1, did = -1;
    std::vector<uint32_t> sizes;
    while (std::getline(file, line)) {
        line = trim(line);
        // Each NEW_FLASH starts a block afresh. Lines outside a block are skipped, and the first
        // block whose ids match is returned at its END_FLASH.
        if (startsWith(line, "NEW_FLASH")) {
            inBlock = true;
            inSectors = false;
            mid = did = -1;
            sizes.clear();
        } else if (!inBlock) {
            continue;
        } else if (startsWith(line, "MANUFACTURER_ID")) {
            // Ids are read as decimal and cut to a byte; mid and did start at -1, so a block
            // missing either id never matches.
            mid = std::strtol(valueAfterColon(line).c_str(), nullptr, 10) & 0xFF;
        } else if (startsWith(line, "DEVICE_ID")) {
            did = std::strtol(valueAfterColon(line).c_str(), nullptr, 10) & 0xFF;
        } else if (startsWith(line, "START_SECTOR_DESCRITPION")) {
            inSectors = true;
        } else if (startsWith(line, "END_SECTOR_DESCRIPTION")) {
            inSectors = false;
        } else if (startsWith(line, "END_FLASH")) {
            inBlock = false;
            if (mid == manufacturerId && did == deviceId) {
                if (sizes.empty()) return setError(error, "flash block without sectors");
                out = std::move(sizes);
                return true;
            }
        } else if (inSectors) {
            // first[-last]*size*bank
            unsigned first = 0, last = 0;
            unsigned long size = 0;
            char* p = nullptr;
            first = static_cast<unsigned>(std::strtoul(line.c_str(), &p, 10));
            last = first;
            // "3-5*65536*0" sets sectors 3, 4 and 5 to 65536; what follows the size is ignored.
            if (*p == '-') last = static_cast<unsigned>(std::strtoul(p + 1, &p, 10));
            if (*p != '*') return setError(error, "bad sector line \"" + line + "\"");
            size = std::strtoul(p + 1, &p, 10);
            // Sector numbers stay below 1000, which caps the resize below.
            if (last < first || last >= 1000) return setError(error, "bad range \"" + line + "\"");
            // Sectors never named in a block stay 0 in the list.
            if (sizes.size() < last + 1) sizes.resize(last + 1, 0);
            for (unsigned s = first; s <= last; ++s)
                sizes[s] = static_cast<uint32_t>(size);
        }
    }
    // Reached at end of file when no block matched, including a block left without END_FLASH.
    return setError(error, "no flash block with these ids in " + path);
}

} // namespace phonesim
