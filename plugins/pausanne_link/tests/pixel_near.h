// Pixel comparison shared by the drawing and view tests.
#pragma once

#include <cstdlib>

#include "kv/canvas.h"

namespace link_test {

// Every channel of the pixel within tolerance of (r, g, b).
inline bool near(const kv::canvas::Rgba& a, int r, int g, int b, int tolerance) {
    return std::abs(a.r - r) <= tolerance && std::abs(a.g - g) <= tolerance && std::abs(a.b - b) <= tolerance;
}

}  // namespace link_test
