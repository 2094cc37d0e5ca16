// Fuzzes the telnet client of network ports with what a server may send: the first byte picks
// the size of the pieces the rest arrives in. Whatever the bytes, the pieces must not change
// the data or the answers, and data framed by the client comes back as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/rs232/telnet_codec.h"

using rs232::telnet::ClientSession;

namespace {

struct Decoded {
    std::vector<uint8_t> data, answers;
};

Decoded Feed(const uint8_t* bytes, size_t size, size_t piece) {
    ClientSession session;
    std::vector<uint8_t> opening;
    session.Start(&opening);
    Decoded d;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = size - at < piece ? size - at : piece;
        session.Receive(bytes + at, n, &d.data, &d.answers);
    }
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const size_t piece = input[0] % 16 + 1;
    const Decoded whole = Feed(input + 1, size - 1, size);
    const Decoded pieces = Feed(input + 1, size - 1, piece);
    if (whole.data != pieces.data || whole.answers != pieces.answers) std::abort();

    // Framed as data, any bytes decode to themselves.
    std::vector<uint8_t> framed;
    rs232::telnet::AppendData(&framed, input + 1, size - 1);
    const Decoded back = Feed(framed.data(), framed.size(), piece);
    if (back.data != std::vector<uint8_t>(input + 1, input + size) || !back.answers.empty())
        std::abort();
    return 0;
}
