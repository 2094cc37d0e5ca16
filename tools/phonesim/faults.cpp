// Fault steps and actions, the checks a fault must pass, and the executable's fault syntax
// STEP=ACTION[@COND,COND...] (see README.md).
#include "phonesim/steps.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace phonesim {

namespace {

// Each action's enum value picks one bit, so a step's allowed actions form one mask: Replace (0)
// is 0x1, Noise (3) is 0x8, AnswerOnTry (7) is 0x80. checkFault tests membership with a single
// AND.
constexpr unsigned bit(FaultAction a) {
    return 1u << static_cast<unsigned>(a);
}

// What any answer byte can suffer; two steps take one more kind each.
constexpr unsigned kAnswer = bit(FaultAction::Replace) | bit(FaultAction::Silence) |
                             bit(FaultAction::SkipOnce) | bit(FaultAction::Noise) |
                             bit(FaultAction::HangUp);
// Only sector.end may also answer cd:CODE or send a bad checksum; every other answer step keeps
// kAnswer.
constexpr unsigned kSectorEnd =
    kAnswer | bit(FaultAction::SectorError) | bit(FaultAction::BadChecksum);
// try:N belongs to the speed check (cmd.E9) alone.
constexpr unsigned kSpeedCheck = kAnswer | bit(FaultAction::AnswerOnTry);
// The read's checksum (cmd.E6.sum) may be sent off by one, like the sector checksum.
constexpr unsigned kReadSum = kAnswer | bit(FaultAction::BadChecksum);

using K = StepKind;

// clang-format off
constexpr StepInfo kSteps[] = {
    // step                   name                 kind             actions
    {Step::BootAnnounce,     "boot.announce",     K::Answer,       kAnswer},
    {Step::BootRunning,      "boot.running",      K::Answer,       kAnswer},
    {Step::BootStack,        "boot.stack",        K::Answer,       kAnswer},
    {Step::BootSpare,        "boot.spare",        K::Answer,       kAnswer},
    {Step::BootFlashId,      "boot.flashid",      K::Answer,       kAnswer},
    {Step::BootManufacturer, "boot.manufacturer", K::Answer,       kAnswer},
    {Step::BootDevice,       "boot.device",       K::Answer,       kAnswer},
    {Step::BootExtra,        "boot.extra",        K::Answer,       kAnswer},
    {Step::SpeedAck,         "cmd.E0.ack",        K::Answer,       kAnswer},
    {Step::SpeedParams,      "cmd.E0.params",     K::Answer,       kAnswer},
    {Step::SpeedStatus,      "cmd.E0.status",     K::Answer,       kAnswer},
    {Step::SpeedCheck,       "cmd.E9",            K::Answer,       kSpeedCheck},
    {Step::PmuAck,           "cmd.EF.ack",        K::Answer,       kAnswer},
    {Step::PmuDone,          "cmd.EF.pmu",        K::Answer,       kAnswer},
    {Step::PmuExtra,         "cmd.EF.extra",      K::Answer,       kAnswer},
    {Step::GpioAck,          "cmd.EB.ack",        K::Answer,       kAnswer},
    {Step::GpioDone,         "cmd.EB.gpio",       K::Answer,       kAnswer},
    {Step::SwitchOffAck,     "cmd.E8.ack",        K::Answer,       kAnswer},
    {Step::EraseAllAck,      "cmd.E2.ack",        K::Answer,       kAnswer},
    {Step::EraseSectorAck,   "cmd.E3.ack",        K::Answer,       kAnswer},
    {Step::EraseRangeAck,    "cmd.E4.ack",        K::Answer,       kAnswer},
    {Step::EraseMarker,      "erase.marker",      K::Answer,       kAnswer},
    {Step::EraseStatus,      "erase.status",      K::Answer,       kAnswer},
    {Step::ReadAck,          "cmd.E6.ack",        K::Answer,       kAnswer},
    {Step::ReadParams,       "cmd.E6.params",     K::Answer,       kAnswer},
    {Step::ReadData,         "cmd.E6.data",       K::Answer,       kAnswer},
    {Step::ReadSum,          "cmd.E6.sum",        K::Answer,       kReadSum},
    {Step::SectorStart,      "sector.start",      K::SectorAnswer, kAnswer},
    {Step::SectorEnd,        "sector.end",        K::SectorAnswer, kSectorEnd},
    {Step::SectorSum,        "sector.sum",        K::SectorAnswer, kAnswer},
    {Step::SectorCode,       "sector.code",       K::SectorAnswer, kAnswer},
    {Step::Received,         "rx",                K::Received,     bit(FaultAction::HangUp)},
};

// A row per action: the word in the report and the form --fault accepts, as printed in error
// messages.
struct ActionInfo {
    FaultAction action;
    const char* name;   // in the report
    const char* syntax; // in --fault
};

// Indexed by the action's enum value (see the static_assert below), so actionName and checkFault
// read rows directly instead of searching.
constexpr ActionInfo kActions[] = {
    // action                  name       syntax
    {FaultAction::Replace,     "replace", "BYTE"},
    {FaultAction::Silence,     "silent",  "silent"},
    {FaultAction::SkipOnce,    "skip",    "skip"},
    {FaultAction::Noise,       "noise",   "noise:N"},
    {FaultAction::HangUp,      "hangup",  "hangup[:N]"},
    {FaultAction::SectorError, "cd",      "cd:CODE"},
    {FaultAction::BadChecksum, "badsum",  "badsum"},
    {FaultAction::AnswerOnTry, "try",     "try:N"},
};
// clang-format on

constexpr bool rowsFollowTheEnums() {
    // stepInfo indexes kSteps by the enum, so a missing, extra or reordered row would silently
    // give the wrong step; this is checked at compile time.
    if (std::size(kSteps) != static_cast<size_t>(Step::Count)) return false;
    for (size_t i = 0; i < std::size(kSteps); ++i)
        if (kSteps[i].step != static_cast<Step>(i)) return false;
    for (size_t i = 0; i < std::size(kActions); ++i)
        if (kActions[i].action != static_cast<FaultAction>(i)) return false;
    return true;
}
static_assert(rowsFollowTheEnums(), "one row per step and per action, in enum order");

// Upper bound for noise:N and try:N, applied both when parsing and in checkFault.
constexpr uint32_t kMaxCount = 100000; // noise bytes, speed-check tries

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Signs are refused before strtoull, which would accept "-1" and wrap it to a huge value. An empty
// text would pass the end check as 0, hence the first test. Base 0 takes decimal, 0x hexadecimal
// and a leading 0 as octal, so "010" gives 8.
bool number(const std::string& text, uint64_t max, uint64_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max) return false;
    out = v;
    return true;
}

// Comma-separated names of the steps that keep accepts, used in error messages to say where an
// action or condition is allowed.
template <typename Keep> std::string stepNames(Keep keep) {
    std::string names;
    for (const StepInfo& s : kSteps)
        if (keep(s)) names += (names.empty() ? "" : ", ") + std::string(s.name);
    return names;
}

// Lists the syntax column ("BYTE, silent, skip, noise:N, ...") rather than the report names.
std::string knownActions() {
    std::string out;
    for (const ActionInfo& a : kActions)
        out += (out.empty() ? "" : ", ") + std::string(a.syntax);
    return out;
}

// A byte replaces the answer; the other actions go by their name.
const ActionInfo* findAction(const std::string& name) {
    // Replace is skipped, so the word "replace" is no action: a replacement is written as its
    // byte, and "replace" then fails as a number and is reported unknown.
    for (const ActionInfo& a : kActions)
        if (a.action != FaultAction::Replace && name == a.name) return &a;
    return nullptr;
}

// ACTION[:ARG] into f.action and the field the argument sets.
bool parseAction(const std::string& text, Fault& f, std::string* error) {
    std::string name = text, arg;
    // Split at the first colon: "cd:0x42" gives name "cd" and argument "0x42"; without a colon the
    // whole text is the name.
    if (size_t colon = text.find(':'); colon != std::string::npos) {
        name = text.substr(0, colon);
        arg = text.substr(colon + 1);
    }
    auto unknown = [&] {
        return fail(error, "unknown action: " + text + " (known: " + knownActions() + ")");
    };
    uint64_t v = 0;
    const ActionInfo* a = findAction(name);
    if (!a) {
        // Not a named action, so it must be a bare byte 0..255 with no argument: "0x42" becomes
        // Replace with value 0x42, while "0x42:1" or "300" are refused.
        if (!arg.empty() || !number(name, 255, v)) return unknown();
        f.action = FaultAction::Replace;
        f.value = static_cast<uint8_t>(v);
        return true;
    }
    f.action = a->action;
    switch (a->action) {
    case FaultAction::HangUp:
        // The count is optional; without an argument v stays 0, so plain "hangup" has count 0 and
        // checkFault then keeps it off step rx, while hangup:N is kept to rx.
        if (!arg.empty() && !number(arg, 0xFFFFFFFFu, v)) return fail(error, "bad count: " + arg);
        f.count = static_cast<uint32_t>(v);
        return true;
    case FaultAction::Noise:
    case FaultAction::AnswerOnTry:
        // noise:N and try:N need N from 1 to kMaxCount; "noise" alone fails because an empty
        // argument is no number.
        if (!number(arg, kMaxCount, v) || v == 0) return fail(error, "bad count: " + arg);
        f.count = static_cast<uint32_t>(v);
        // try:N matches every time by default, but conditions are parsed after the action, so "@2"
        // can still set a single occurrence.
        if (a->action == FaultAction::AnswerOnTry) f.occurrence = 0; // counted per speed change
        return true;
    case FaultAction::SectorError:
        if (!number(arg, 255, v)) return fail(error, "bad error code: " + arg);
        f.value = static_cast<uint8_t>(v);
        return true;
    default:
        // Any other action takes no argument; with one, unknown() supplies the false result and
        // the message.
        return arg.empty() || unknown();
    }
}

// COND,COND...: N, n=N, every, first=N, times=N, sector=S, attempt=A.
bool parseConditions(const std::string& conds, Fault& f, std::string* error) {
    bool which = false, first = false; // an occurrence was given; first=N was given
    size_t pos = 0;
    // An empty condition text skips the loop and keeps the defaults. Using pos <= size lets an
    // empty item after a trailing comma be read, so "2," fails as a bad condition.
    while (!conds.empty() && pos <= conds.size()) {
        size_t comma = conds.find(',', pos);
        std::string c =
            conds.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        // After the last item pos moves past the end, which ends the loop.
        pos = comma == std::string::npos ? conds.size() + 1 : comma + 1;
        // A bare value counts as n=value, so "3" and "n=3" are the same; "every" on its own is the
        // key n.
        std::string key = "n", val = c;
        if (size_t e = c.find('='); e != std::string::npos) {
            key = c.substr(0, e);
            val = c.substr(e + 1);
        }
        uint64_t v = 0;
        bool counts = key == "first" || key == "times";
        if (key == "n" && val == "every") {
            f.occurrence = 0;
        } else if (key == "n" || counts || key == "sector" || key == "attempt") {
            // Values run 0 to 1000000; first= and times= need at least 1. n=0 passes and sets
            // occurrence 0, the same as every.
            if (!number(val, 1000000, v) || (counts && v == 0))
                return fail(error, "bad condition: " + c);
            // first=N sets occurrence 1 and times N: "first=3" fires on the first three times the
            // step comes round.
            if (key == "first") f.occurrence = 1;
            if (counts) f.times = static_cast<int>(v);
            if (key == "sector") f.sector = static_cast<int>(v);
            if (key == "attempt") f.attempt = static_cast<int>(v);
            if (key == "n") f.occurrence = static_cast<int>(v);
        } else {
            return fail(error,
                        "unknown condition: " + c +
                            " (known: N, n=N, every, first=N, times=N, sector=S, attempt=A)");
        }
        // first=N is n=1,times=N: it takes no other starting point.
        if ((key == "n" && first) || (key == "first" && which))
            return fail(error, "first=N goes without N, n=N or every: " + conds);
        which = which || key == "n";
        first = first || key == "first";
    }
    return true;
}

} // namespace

// Direct index, valid only for real steps (below Step::Count); the static_assert keeps rows in
// enum order.
const StepInfo& stepInfo(Step step) {
    return kSteps[static_cast<size_t>(step)];
}

const StepInfo* findStep(std::string_view name) {
    for (const StepInfo& s : kSteps)
        if (name == s.name) return &s;
    return nullptr;
}

std::string knownSteps() {
    return stepNames([](const StepInfo&) { return true; });
}

const char* actionName(FaultAction a) {
    size_t i = static_cast<size_t>(a);
    // An action value outside the table reads as "?" instead of indexing past the end.
    return i < std::size(kActions) ? kActions[i].name : "?";
}

bool checkFault(const Fault& f, std::string* error) {
    const StepInfo* s = findStep(f.step);
    if (!s) return fail(error, "unknown step: " + f.step + " (known: " + knownSteps() + ")");
    size_t a = static_cast<size_t>(f.action);
    if (a >= std::size(kActions)) return fail(error, "unknown action for " + f.step);
    // hangup with a nonzero count is the received-bytes form, hangup:N.
    bool counted = f.action == FaultAction::HangUp && f.count != 0;
    // rx accepts only hangup:N; its mask holds HangUp alone, so the count has to be checked here.
    if (s->kind == StepKind::Received && !counted)
        return fail(error, "step rx takes only hangup:N");
    if (!(s->actions & bit(f.action)))
        return fail(error,
                    std::string(kActions[a].name) + " belongs to " +
                        stepNames([&](const StepInfo& t) { return t.actions & bit(f.action); }));
    // The reverse rule: other steps allow HangUp by mask but only without a count.
    if (counted && s->kind != StepKind::Received) return fail(error, "hangup:N belongs to rx");
    if ((f.action == FaultAction::Noise || f.action == FaultAction::AnswerOnTry) &&
        (f.count == 0 || f.count > kMaxCount))
        return fail(error, "bad count: " + std::to_string(f.count));
    if (f.occurrence < 0) return fail(error, "bad occurrence: " + std::to_string(f.occurrence));
    if (f.times < 1) return fail(error, "bad times: " + std::to_string(f.times));
    // times needs a given starting occurrence: "n=2,times=3" passes, "every,times=2" is refused,
    // and try:N with times>1 needs an n=.
    if (f.times > 1 && f.occurrence == 0) return fail(error, "times=N goes without every");
    if (f.sector < -1 || f.attempt < 0) return fail(error, "bad sector or attempt");
    // sector= and attempt= only make sense where a sector is being answered; their defaults -1 and
    // 0 mean any.
    if ((f.sector != -1 || f.attempt != 0) && s->kind != StepKind::SectorAnswer)
        return fail(error, "sector= and attempt= belong to " + stepNames([](const StepInfo& t) {
                               return t.kind == StepKind::SectorAnswer;
                           }) + ", not " +
                               f.step);
    return true;
}

bool parseFault(const std::string& text, Fault& out, std::string* error) {
    Fault f;
    size_t eq = text.find('=');
    // The step is cut at the first '=', so the '=' signs of conditions such as sector=2 stay in
    // the rest.
    if (eq == std::string::npos || eq == 0) return fail(error, "expected STEP=ACTION: " + text);
    f.step = text.substr(0, eq);
    // An unknown step goes straight to checkFault, which refuses it with the list of known steps.
    if (!findStep(f.step)) return checkFault(f, error); // names the known steps
    std::string rest = text.substr(eq + 1), conds;
    // For "sector.end=cd:0x42@sector=2,attempt=1" the action is "cd:0x42" and the conditions
    // "sector=2,attempt=1".
    if (size_t at = rest.find('@'); at != std::string::npos) {
        conds = rest.substr(at + 1);
        rest = rest.substr(0, at);
    }
    // Work is done on a local Fault, so out is untouched unless all three stages pass.
    if (!parseAction(rest, f, error) || !parseConditions(conds, f, error) || !checkFault(f, error))
        return false;
    out = f;
    return true;
}

} // namespace phonesim
