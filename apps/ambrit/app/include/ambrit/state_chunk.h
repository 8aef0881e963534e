#pragma once
// The app's state in the host's byte chunk: version 2 is the state text behind its length;
// version 1, an older binary form, is still read and turned into state text. Integers are
// 32-bit little-endian. Pure functions; the app object parks what they read and applies it
// on the UI thread later.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// Appends version 2 with the text up to its first zero byte.
void appendStateChunk(std::vector<std::uint8_t>& chunk, std::string_view stateText);

// Reads the state at start. Returns the position after it and fills text, or a negative
// value (text untouched): -1 for an unknown version or truncated data, or the negative
// position a corrupt string length produced.
int readStateChunk(const std::uint8_t* data, int size, int start, std::string& text);

// One length-prefixed string at pos: the next position (start + 4 + length), or -1 when
// fewer than 4 bytes are left or that position does not fit in an int. The text is filled
// only for a non-negative position: the bytes up to the first zero, empty when they run
// past the chunk.
int readChunkString(const std::uint8_t* data, int size, int pos, std::string& text);

}  // namespace kelvane
