// The executable's fault syntax: STEP=ACTION[@COND,COND...] (see README.md).
#include "phonesim/phonesim.h"

#include <cerrno>
#include <cstdlib>

namespace phonesim {

namespace {

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

bool number(const std::string& text, uint64_t max, uint64_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

} // namespace

bool parseFault(const std::string& text, Fault& out, std::string* error) {
    Fault f;
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return fail(error, "expected STEP=ACTION: " + text);
    f.step = text.substr(0, eq);
    std::string rest = text.substr(eq + 1);
    std::string conds;
    if (size_t at = rest.find('@'); at != std::string::npos) {
        conds = rest.substr(at + 1);
        rest = rest.substr(0, at);
    }
    std::string action = rest, arg;
    if (size_t colon = rest.find(':'); colon != std::string::npos) {
        action = rest.substr(0, colon);
        arg = rest.substr(colon + 1);
    }
    uint64_t v = 0;
    if (action == "silent" && arg.empty()) {
        f.action = FaultAction::Silence;
    } else if (action == "skip" && arg.empty()) {
        f.action = FaultAction::SkipOnce;
    } else if (action == "badsum" && arg.empty()) {
        f.action = FaultAction::BadChecksum;
    } else if (action == "hangup") {
        f.action = FaultAction::HangUp;
        if (!arg.empty() && !number(arg, 0xFFFFFFFFu, v)) return fail(error, "bad count: " + arg);
        f.count = static_cast<uint32_t>(v);
    } else if (action == "noise" || action == "try") {
        f.action = action == "noise" ? FaultAction::Noise : FaultAction::AnswerOnTry;
        if (!number(arg, 100000, v) || v == 0) return fail(error, "bad count: " + arg);
        f.count = static_cast<uint32_t>(v);
        if (f.action == FaultAction::AnswerOnTry) f.occurrence = 0;
    } else if (action == "cd") {
        f.action = FaultAction::SectorError;
        if (!number(arg, 255, v)) return fail(error, "bad error code: " + arg);
        f.value = static_cast<uint8_t>(v);
    } else if (arg.empty() && number(action, 255, v)) {
        f.action = FaultAction::Replace;
        f.value = static_cast<uint8_t>(v);
    } else {
        return fail(error, "unknown action: " + rest);
    }
    if (f.step == "rx" && (f.action != FaultAction::HangUp || f.count == 0))
        return fail(error, "step rx takes only hangup:N");
    if ((f.action == FaultAction::SectorError || f.action == FaultAction::BadChecksum) &&
        f.step != "sector.end")
        return fail(error, "cd and badsum belong to sector.end");
    if (f.action == FaultAction::AnswerOnTry && f.step != "cmd.E9")
        return fail(error, "try belongs to cmd.E9");

    size_t pos = 0;
    while (!conds.empty() && pos <= conds.size()) {
        size_t comma = conds.find(',', pos);
        std::string c =
            conds.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma == std::string::npos ? conds.size() + 1 : comma + 1;
        std::string key = "n", val = c;
        if (size_t e = c.find('='); e != std::string::npos) {
            key = c.substr(0, e);
            val = c.substr(e + 1);
        }
        if (key == "n" && val == "every") {
            f.occurrence = 0;
        } else if (key == "n" || key == "sector" || key == "attempt") {
            if (!number(val, 1000000, v)) return fail(error, "bad condition: " + c);
            if (key == "n") f.occurrence = static_cast<int>(v);
            if (key == "sector") f.sector = static_cast<int>(v);
            if (key == "attempt") f.attempt = static_cast<int>(v);
        } else {
            return fail(error, "unknown condition: " + c);
        }
    }
    out = f;
    return true;
}

} // namespace phonesim
