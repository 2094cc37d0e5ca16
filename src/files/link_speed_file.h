// linkspeed.txt: the window's link speed choice, kept beside config.txt (whose format other
// tools read, so it carries no speed). One line, "Link speed : 302325\r\n" (a rate of the
// link's table) or "Link speed : auto\r\n" (the fastest that works). The command line never
// reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr const char* LINK_SPEED_FILE = "linkspeed.txt";

struct LinkSpeedChoice {
    int32_t speedIndex; // index into a_PCSpeedValue; kept as it is by "auto"
    bool automatic;     // the fastest rate that works
    bool operator==(const LinkSpeedChoice&) const = default;
};

// The file's content for a choice; empty when speedIndex has no rate.
std::string FormatLinkSpeedFile(const LinkSpeedChoice& choice);

// Parses a whole file: its one line, ending in CR LF, LF or the end of the text. false, and
// *choice untouched, for anything else (another rate, an index, a second line, ...).
bool ParseLinkSpeedFile(std::string_view text, LinkSpeedChoice* choice);

// Reads LINK_SPEED_FILE in the current directory into *choice; false, *choice untouched, when
// it is missing, unreadable or bad.
bool ReadLinkSpeedFile(LinkSpeedChoice* choice);

// Writes LINK_SPEED_FILE in the current directory through a temporary file renamed over it,
// so a failed write keeps the old file. false on failure.
bool WriteLinkSpeedFile(const LinkSpeedChoice& choice);
