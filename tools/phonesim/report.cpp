// The report as JSON. Keys keep the order they are set in (scripts diff reports), and the text
// is one line, as it has always been.
#include "phonesim/phonesim.h"

#include <nlohmann/json.hpp>

namespace phonesim {

namespace {

using Json = nlohmann::ordered_json;

// Builds the report's JSON with nlohmann's ordered_json. toJson writes the top-level counters,
// then one object per session through session(), which uses list with a lambda per record type,
// sector() for the sector exchanges, and bytes() for byte vectors. list maps each element through
// `item` into an array, and gives [] for an empty vector.
template <typename T, typename F> Json list(const std::vector<T>& items, F item) {
    Json out = Json::array();
    for (const T& i : items)
        out.push_back(item(i));
    return out;
}

// Each byte becomes a JSON number rather than a string, so {0x44, 0xA0} gives [68,160] and any
// byte value, zero included, serializes the same way.
Json bytes(const std::vector<uint8_t>& v) {
    return list(v, [](uint8_t b) { return Json(b); });
}

// A braced list of key/value pairs builds an object, and ordered_json keeps these keys in the
// listed order.
Json sector(const SectorRecord& r) {
    return {{"size", r.size},           {"address", r.address},   {"count", r.count},
            {"sector", r.sector},       {"attempt", r.attempt},   {"programming", r.programming},
            {"weakBytes", r.weakBytes}, {"received", r.received}, {"sum", r.sum},
            {"answer", r.answer},       {"code", r.code},         {"sentSum", r.sentSum},
            {"headerUs", r.headerUs},   {"ackUs", r.ackUs},       {"dataUs", r.dataUs},
            {"answerUs", r.answerUs}};
}

// Array fields and scalar fields are interleaved here, and that interleaving is the key order
// every session shows in the output.
Json session(const Session& s) {
    Json j;
    j["phases"] = list(s.phases, [](const PhaseRecord& p) {
        return Json{{"name", p.name}, {"baud", p.baud}};
    });
    j["chipSelects"] = list(s.chipSelects, [](const ChipSelect& c) {
        return Json{{"code", c.code}, {"value", c.value}};
    });
    j["frames"] = list(s.frames, [](const BootFrame& f) {
        return Json{{"kind", f.kind}, {"bytes", bytes(f.header)}, {"value", f.value}};
    });
    j["bootBytes"] = s.bootBytes;
    j["spmMatch"] = s.spmMatch;
    j["productType"] = s.productType;
    j["bootstrapRunning"] = s.bootstrapRunning;
    j["commands"] = list(s.commands, [](const CommandRecord& c) {
        return Json{{"opcode", c.opcode},
                    {"params", bytes(c.params)},
                    {"answers", bytes(c.answers)},
                    {"baud", c.baud}};
    });
    j["sectors"] = list(s.sectors, sector);
    // The kNoSpeedIndex sentinel becomes null, so a session with no index cannot be mistaken for a
    // real index number.
    j["speedIndex"] = s.speedIndex == kNoSpeedIndex ? Json(nullptr) : Json(s.speedIndex);
    j["workingBaud"] = s.workingBaud;
    j["switchedOff"] = s.switchedOff;
    j["deadLink"] = s.deadLink;
    j["unit"] = s.unit;
    return j;
}

} // namespace

// The counters go first, then sessions, violations and faults, which sets the top-level key order.
std::string Report::toJson() const {
    Json j;
    j["bytesReceived"] = bytesReceived;
    j["bytesSent"] = bytesSent;
    j["opens"] = opens;
    j["closes"] = closes;
    j["powerOns"] = powerOns;
    j["switchOffs"] = switchOffs;
    j["hangUps"] = hangUps;
    j["units"] = units;
    j["swaps"] = swaps;
    j["sectorWrites"] = sectorWrites;
    j["sessions"] = list(sessions, session);
    j["violations"] = list(violations, [](const Violation& v) {
        return Json{{"phase", v.phase}, {"what", v.what}, {"atByte", v.atByte}};
    });
    j["faults"] = list(faults, [](const FaultRecord& f) {
        return Json{{"step", f.step}, {"action", f.action}, {"occurrence", f.occurrence}};
    });
    // A text that is not UTF-8 (a path in a violation, say) must not cost the whole report.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

} // namespace phonesim
