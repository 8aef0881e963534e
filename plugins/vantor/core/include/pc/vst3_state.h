#pragma once
// The state bytes of a VST3 slot: the component's length and bytes, then the controller's
// length and bytes, lengths as unsigned 32-bit little-endian values. Pure functions.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc {

struct Vst3StateParts {
    std::size_t componentOffset = 0, componentSize = 0;
    std::size_t controllerOffset = 0, controllerSize = 0;
};

// False when the bytes are shorter than 4, a part runs past the end or the controller's
// length word is missing.
bool SplitVst3State(const std::vector<std::uint8_t>& bytes, Vst3StateParts& parts);
// Appends a part: its length, then its bytes.
void AppendVst3Part(std::vector<std::uint8_t>& out, const std::uint8_t* data, std::size_t size);

}  // namespace pc
