#pragma once
// Pixel probes over a canvas frame.
#include "kv/canvas.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace probe {

// Every pixel of the frame, row after row, as the canvas holds it (premultiplied ARGB).
inline std::vector<uint32_t> pixels(NVGcontext* vg) {
    auto* s = static_cast<cairo_surface_t*>(kv::canvas::cairoSurface(vg));
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::vector<uint32_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(out.data() + size_t(y) * size_t(w), cairo_image_surface_get_data(s) + y * stride, size_t(w) * 4);
    return out;
}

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
