/*
 * Turns the app's state text into a versioned byte chunk and back. Writing produces version 2;
 * reading checks the version first, then either takes the version 2 text or collects the fields of
 * version 1 in a PresetData and converts them to text. Both paths read strings through one
 * bounds-checked helper, whose negative result is passed straight up as the refusal. The caller's
 * text is assigned last.
 */
#include "ambrit/state_chunk.h"

#include <climits>
#include <cstring>

#include "ambrit/preset_text.h"

namespace kelvane {

namespace {

void appendInt(std::vector<std::uint8_t>& out, std::int32_t v) {
    // Shifting the unsigned value fixes the byte order on any machine: 2 is stored as 02 00 00 00.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(u >> (8 * i)));
}

std::int32_t intAt(const std::uint8_t* p) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= std::uint32_t(p[i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

double doubleAt(const std::uint8_t* p) {
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= std::uint64_t(p[i]) << (8 * i);
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

}  // namespace

void appendStateChunk(std::vector<std::uint8_t>& chunk, std::string_view stateText) {
    const auto zero = stateText.find('\0');
    // The reader stops at the first zero byte, so the stored length must not count anything behind
    // it.
    if (zero != std::string_view::npos) stateText = stateText.substr(0, zero);
    appendInt(chunk, 2);
    appendInt(chunk, std::int32_t(stateText.size()));
    chunk.insert(chunk.end(), stateText.begin(), stateText.end());
}

int readChunkString(const std::uint8_t* data, int size, int pos, std::string& text) {
    if (pos < 0 || std::int64_t(size) - pos < 4) return -1;
    const std::int32_t length = intAt(data + pos);
    // In 64 bits: a huge corrupt length must not wrap into a plausible position.
    const std::int64_t next = std::int64_t(pos) + 4 + length;
    if (next > INT_MAX) return -1;
    // At pos 4 a length of -100 gives -92, which is returned as the refusal.
    if (next < 0) return int(next);
    text.clear();
    if (next <= size && length > 0) {
        const char* s = reinterpret_cast<const char*>(data + pos + 4);
        text.assign(s, strnlen(s, std::size_t(length)));
    }
    return int(next);
}

int readStateChunk(const std::uint8_t* data, int size, int start, std::string& text) {
    if (start < 0 || std::int64_t(size) - start < 4) return -1;
    const std::int32_t version = intAt(data + start);
    if (version == 2) {
        std::string t;
        const int next = readChunkString(data, size, start + 4, t);
        if (next < 0) return next;
        text = std::move(t);
        return next;  // the app has no parameters: its block is empty
    }
    if (version != 1) return -1;
    PresetData p;
    int pos = start + 4;
    for (std::string* field : {&p.a, &p.folder, &p.b}) {
        pos = readChunkString(data, size, pos, *field);
        if (pos < 0) return pos;
    }
    // The fixed tail is two 4-byte flags and four 8-byte cues, 40 bytes. If a string's length ran
    // past the chunk, pos is beyond size and the difference is negative, so that is refused here
    // too.
    if (std::int64_t(size) - pos < 40) return -1;
    p.matching = intAt(data + pos) != 0;
    p.referencing = intAt(data + pos + 4) != 0;
    for (int i = 0; i < 4; ++i) p.cues[i] = doubleAt(data + pos + 8 + 8 * i);
    text = presetToText(p);
    return pos + 40;
}

}  // namespace kelvane
