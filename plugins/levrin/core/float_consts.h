// Float sentinels shared by the meters, the slots and the saved state.
#pragma once

#include <limits>

namespace levrin {

// Silence in dB, and "no value yet".
inline constexpr float kNegInfF = -std::numeric_limits<float>::infinity();
inline constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();

}  // namespace levrin
