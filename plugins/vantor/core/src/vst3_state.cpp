/*
 * Reads and writes a state made of two parts, component then controller, each preceded by its size
 * as four little-endian bytes.
 */
#include "pc/vst3_state.h"

namespace pc {

namespace {
bool ReadU32(const std::vector<std::uint8_t>& in, std::size_t at, std::uint32_t& v) {
    if (at > in.size() || in.size() - at < 4) return false;
    v = std::uint32_t(in[at]) | std::uint32_t(in[at + 1]) << 8 | std::uint32_t(in[at + 2]) << 16 |
        std::uint32_t(in[at + 3]) << 24;
    return true;
}
}  // namespace

bool SplitVst3State(const std::vector<std::uint8_t>& bytes, Vst3StateParts& parts) {
    std::uint32_t c = 0, k = 0;
    // The size is read first, so subtracting 4 cannot wrap below zero. Parts of 3 and 2 bytes end
    // up at offsets 4 and 11. Bytes after the second part are accepted.
    if (!ReadU32(bytes, 0, c) || bytes.size() - 4 < c) return false;
    if (!ReadU32(bytes, 4 + std::size_t(c), k) || bytes.size() - 8 - c < k) return false;
    parts.componentOffset = 4;
    parts.componentSize = c;
    parts.controllerOffset = 8 + std::size_t(c);
    parts.controllerSize = k;
    return true;
}

void AppendVst3Part(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t size) {
    const auto n = std::uint32_t(size);
    for (int b = 0; b < 4; ++b) out.push_back(std::uint8_t(n >> (8 * b)));
    out.insert(out.end(), data, data + size);
}

}  // namespace pc
