// Number words of the command line and the option texts.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace phonesim {

// A 32-bit number, decimal or 0x.. hexadecimal: no sign, no spaces, no octal (a leading 0 is
// still decimal), nothing after it.
inline bool parseU32(const std::string& text, uint32_t& out) {
    bool hex = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
    std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > (hex ? 8u : 10u) ||
        !std::all_of(digits.begin(), digits.end(),
                     [hex](unsigned char c) { return hex ? std::isxdigit(c) : std::isdigit(c); }))
        return false;
    unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (v > 0xFFFFFFFFull) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

} // namespace phonesim
