/*
 * Converts the window's link speed choice to and from the one line of linkspeed.txt and reads or
 * writes that file. Reading checks the size first, reads into a fixed buffer and hands the bytes
 * to the parser. Writing formats first, refuses an empty result, then goes through a temporary
 * file renamed over the real one. Parsing and formatting share KEY, AUTO and the rate table
 * a_PCSpeedValue.
 */
#include "files/link_speed_file.h"

#include <cstdio>

#include "link/dwl12pclib.h"
#include "platform/fileio/fileio.h"

namespace {

constexpr const char* LINK_SPEED_TEMP_FILE = "linkspeed.txt.tmp";
constexpr std::string_view KEY = "Link speed : ";
constexpr std::string_view AUTO = "auto";
// Longer than any valid file: a longer one is not read whole.
constexpr size_t MAX_FILE_BYTES = 64;

} // namespace

std::string FormatLinkSpeedFile(const LinkSpeedChoice& choice) {
    std::string value;
    if (choice.automatic)
        value = AUTO;
    else if (choice.speedIndex >= 0 && choice.speedIndex < SPEED_INDEX_COUNT)
        value = std::to_string(a_PCSpeedValue[choice.speedIndex]);
    else
        return "";
    // Line ends as in config.txt.
    return std::string(KEY) + value + "\r\n";
}

bool ParseLinkSpeedFile(std::string_view text, LinkSpeedChoice* choice) {
    if (!text.starts_with(KEY)) return false;
    std::string_view value = text.substr(KEY.size());
    // Only one line end is stripped, so a lone CR or a second line stays in value and matches
    // nothing: "auto\r\n\r\n" leaves "auto\r\n".
    if (value.ends_with('\n')) {
        value.remove_suffix(1);
        if (value.ends_with('\r')) value.remove_suffix(1);
    }
    if (value == AUTO) {
        // Only the flag is set; speedIndex keeps the caller's value.
        choice->automatic = true;
        return true;
    }
    // The rate exactly as written: no sign, no leading zero, no space.
    for (int index = 0; index < SPEED_INDEX_COUNT; ++index) {
        // The first index whose rate text matches wins.
        if (value == std::to_string(a_PCSpeedValue[index])) {
            *choice = {index, false};
            return true;
        }
    }
    return false;
}

bool ReadLinkSpeedFile(LinkSpeedChoice* choice) {
    // A regular file only: a directory or a device of that name is no choice.
    int64_t size = 0;
    if (GetFileInfo(LINK_SPEED_FILE, &size) != 1 || size >= static_cast<int64_t>(MAX_FILE_BYTES))
        return false;
    uint8_t bytes[MAX_FILE_BYTES];
    const long got = FileToArray(LINK_SPEED_FILE, bytes, sizeof bytes);
    // A read that fills the whole buffer means the file grew past the limit after the size check,
    // so it is refused rather than parsed cut short.
    if (got < 0 || got >= static_cast<long>(sizeof bytes)) return false;
    return ParseLinkSpeedFile(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(got)), choice);
}

bool WriteLinkSpeedFile(const LinkSpeedChoice& choice) {
    const std::string content = FormatLinkSpeedFile(choice);
    // Empty content means speedIndex is outside the table: nothing is written and the old file
    // stays.
    if (content.empty()) return false;
    const int handle = FileOpen(LINK_SPEED_TEMP_FILE, FILE_OPEN_WRITE_TRUNCATE);
    if (handle == -1) return false;
    const bool written =
        FileWrite(handle, content.data(), content.size()) == static_cast<long>(content.size());
    const bool closed = FileClose(handle) == 0;
    if (!written || !closed || FileReplace(LINK_SPEED_TEMP_FILE, LINK_SPEED_FILE) != 0) {
        std::remove(LINK_SPEED_TEMP_FILE);
        return false;
    }
    return true;
}
