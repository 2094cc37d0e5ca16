// The report as JSON: hand-written, the shapes are small and fixed.
#include "phonesim/phonesim.h"

#include <cstdio>
#include <sstream>

namespace phonesim {

namespace {

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string bytes(const std::vector<uint8_t>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ",";
        out += std::to_string(v[i]);
    }
    return out + "]";
}

template <typename T, typename F> std::string list(const std::vector<T>& v, F item) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ",";
        out += item(v[i]);
    }
    return out + "]";
}

} // namespace

std::string Report::toJson() const {
    std::ostringstream o;
    o << "{\"bytesReceived\":" << bytesReceived << ",\"bytesSent\":" << bytesSent
      << ",\"opens\":" << opens << ",\"closes\":" << closes << ",\"powerOns\":" << powerOns
      << ",\"switchOffs\":" << switchOffs << ",\"hangUps\":" << hangUps;
    o << ",\"sessions\":" << list(sessions, [](const Session& s) {
        std::ostringstream j;
        j << "{\"phases\":" << list(s.phases, [](const PhaseRecord& p) {
            return "{\"name\":" + quote(p.name) + ",\"baud\":" + std::to_string(p.baud) + "}";
        });
        j << ",\"chipSelects\":" << list(s.chipSelects, [](const ChipSelect& c) {
            return "{\"code\":" + std::to_string(c.code) + ",\"value\":" + std::to_string(c.value) +
                   "}";
        });
        j << ",\"frames\":" << list(s.frames, [](const BootFrame& f) {
            return "{\"kind\":" + quote(f.kind) + ",\"bytes\":" + bytes(f.header) +
                   ",\"value\":" + std::to_string(f.value) + "}";
        });
        j << ",\"bootBytes\":" << s.bootBytes << ",\"spmMatch\":" << (s.spmMatch ? "true" : "false")
          << ",\"productType\":" << s.productType
          << ",\"bootstrapRunning\":" << (s.bootstrapRunning ? "true" : "false");
        j << ",\"commands\":" << list(s.commands, [](const CommandRecord& c) {
            return "{\"opcode\":" + std::to_string(c.opcode) + ",\"params\":" + bytes(c.params) +
                   ",\"answers\":" + bytes(c.answers) + ",\"baud\":" + std::to_string(c.baud) + "}";
        });
        j << ",\"sectors\":" << list(s.sectors, [](const SectorRecord& r) {
            std::ostringstream k;
            k << "{\"size\":" << r.size << ",\"address\":" << r.address << ",\"count\":" << r.count
              << ",\"sector\":" << r.sector << ",\"attempt\":" << r.attempt
              << ",\"received\":" << r.received << ",\"sum\":" << r.sum
              << ",\"answer\":" << int(r.answer) << ",\"code\":" << int(r.code)
              << ",\"sentSum\":" << r.sentSum << ",\"headerUs\":" << r.headerUs
              << ",\"ackUs\":" << r.ackUs << ",\"dataUs\":" << r.dataUs
              << ",\"answerUs\":" << r.answerUs << "}";
            return k.str();
        });
        j << ",\"speedIndex\":"
          << (s.speedIndex == 0xFFFFFFFFu ? std::string("null") : std::to_string(s.speedIndex))
          << ",\"workingBaud\":" << s.workingBaud
          << ",\"switchedOff\":" << (s.switchedOff ? "true" : "false") << "}";
        return j.str();
    });
    o << ",\"violations\":" << list(violations, [](const Violation& v) {
        return "{\"phase\":" + quote(v.phase) + ",\"what\":" + quote(v.what) +
               ",\"atByte\":" + std::to_string(v.atByte) + "}";
    });
    o << ",\"faults\":" << list(faults, [](const FaultRecord& f) {
        return "{\"step\":" + quote(f.step) + ",\"action\":" + quote(f.action) +
               ",\"occurrence\":" + std::to_string(f.occurrence) + "}";
    });
    o << "}\n";
    return o.str();
}

} // namespace phonesim
