#pragma once
// Pixel probes over a canvas frame.
#include "kv/canvas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace probe {

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive; x1 < x0 when empty
    bool empty() const { return x1 < x0; }
};

// Bounds of the pixels whose alpha exceeds the threshold.
inline Box ink(NVGcontext* vg, int threshold = 40) {
    Box b;
    for (int y = 0; y < kv::canvas::pixelHeight(vg); ++y)
        for (int x = 0; x < kv::canvas::pixelWidth(vg); ++x)
            if (kv::canvas::pixel(vg, x, y).a > threshold) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

inline bool near(kv::canvas::Rgba c, kv::canvas::Rgba want, int tol = 6) {
    return std::abs(c.r - want.r) <= tol && std::abs(c.g - want.g) <= tol && std::abs(c.b - want.b) <= tol &&
           std::abs(c.a - want.a) <= tol;
}

inline std::string str(kv::canvas::Rgba c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

inline const char* testFont() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

}  // namespace probe
