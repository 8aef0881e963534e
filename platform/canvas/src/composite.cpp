// A gradient along one axis laid on through a kept coverage mask, without Cairo.
//
// A retained frame's linear gradients along an axis are one column (or row) of colours that
// Cairo's edge padding stretches across (canvas.cpp, exactGradient). Pixman has no fast path for
// such a source and fetches it pixel by pixel, ten times slower than a plain colour: most of
// what an analyzer's banded curves cost. Here each row (or column) is one colour, laid on with
// pixman's own arithmetic for "over" through a mask, so the pixels are the ones Cairo gives.
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kv::canvas::detail {

namespace {

// Two channels at once, in the low bytes of each half: x * a / 255, rounded as pixman rounds it.
inline uint32_t mulPair(uint32_t x, uint32_t a) {
    const uint32_t t = (x & 0xff00ff) * a + 0x800080;
    return ((t + ((t >> 8) & 0xff00ff)) >> 8) & 0xff00ff;
}

// Two channels added, each held at 255.
inline uint32_t addPair(uint32_t x, uint32_t y) {
    const uint32_t t = x + y;
    return (t | (0x1000100 - ((t >> 8) & 0xff00ff))) & 0xff00ff;
}

// Premultiplied source s through coverage m over d.
inline uint32_t over(uint32_t d, uint32_t s, uint32_t m) {
    const uint32_t s1 = mulPair(s, m), s2 = mulPair(s >> 8, m);  // blue, red; green, alpha
    const uint32_t ia = 255 - (s2 >> 16);
    const uint32_t d1 = addPair(mulPair(d, ia), s1), d2 = addPair(mulPair(d >> 8, ia), s2);
    return d1 | (d2 << 8);
}

// Two pixels' channels, a 16-bit lane each: the same arithmetic, two pixels an instruction.
typedef uint16_t PixelPair __attribute__((vector_size(16)));
typedef uint8_t PairBytes __attribute__((vector_size(8)));

inline PixelPair mulPair16(PixelPair x, PixelPair a) {
    const PixelPair t = x * a + 0x80;
    return (t + (t >> 8)) >> 8;
}

// Two premultiplied source pixels s through coverages m0, m1 over the two pixels at d.
inline void overTwo(uint32_t* d, PixelPair s, uint32_t m0, uint32_t m1) {
    PairBytes db;
    std::memcpy(&db, d, 8);
    const PixelPair m = {uint16_t(m0), uint16_t(m0), uint16_t(m0), uint16_t(m0),
                     uint16_t(m1), uint16_t(m1), uint16_t(m1), uint16_t(m1)};
    const PixelPair sm = mulPair16(s, m);
    const PixelPair ia = 255 - __builtin_shufflevector(sm, sm, 3, 3, 3, 3, 7, 7, 7, 7);
    PixelPair out = mulPair16(__builtin_convertvector(db, PixelPair), ia) + sm;
    out = out > 255 ? PixelPair{255, 255, 255, 255, 255, 255, 255, 255} : out;
    const PairBytes ob = __builtin_convertvector(out, PairBytes);
    std::memcpy(d, &ob, 8);
}

inline PixelPair pairOf(uint32_t a, uint32_t b) {
    PairBytes bytes;
    const uint32_t two[2] = {a, b};
    std::memcpy(&bytes, two, 8);
    return __builtin_convertvector(bytes, PixelPair);
}

bool whole(double v) { return v == std::floor(v) && std::fabs(v) < 1e8; }

}  // namespace

bool compositeAlongAxis(cairo_t* cr, cairo_pattern_t* p, const ShapeMask& m) {
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
    cairo_surface_t* colours = nullptr;
    if (cairo_pattern_get_type(p) != CAIRO_PATTERN_TYPE_SURFACE || cairo_pattern_get_surface(p, &colours) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(colours) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(colours) != CAIRO_FORMAT_ARGB32 || cairo_pattern_get_extend(p) != CAIRO_EXTEND_PAD ||
        cairo_pattern_get_filter(p) != CAIRO_FILTER_NEAREST)
        return false;
    const int cw = cairo_image_surface_get_width(colours), ch = cairo_image_surface_get_height(colours);
    const bool alongY = cw == 1, alongX = !alongY && ch == 1;
    if (!alongY && !alongX) return false;
    cairo_matrix_t pm;
    cairo_pattern_get_matrix(p, &pm);
    if (pm.xx != 1 || pm.yy != 1 || pm.xy != 0 || pm.yx != 0 || !whole(pm.x0) || !whole(pm.y0)) return false;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    if (ctm.xx != 1 || ctm.yy != 1 || ctm.xy != 0 || ctm.yx != 0 || ctm.x0 != 0 || ctm.y0 != 0) return false;
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
        cairo_image_surface_get_format(m.mask) != CAIRO_FORMAT_A8)
        return false;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (!whole(ox) || !whole(oy)) return false;
    // The clip must be whole pixels: anything else is Cairo's to rasterise.
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    if (clip->status != CAIRO_STATUS_SUCCESS) {
        cairo_rectangle_list_destroy(clip);
        return false;
    }
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        if (!whole(r.x) || !whole(r.y) || !whole(r.width) || !whole(r.height)) {
            cairo_rectangle_list_destroy(clip);
            return false;
        }
    }
    cairo_surface_flush(target);
    cairo_surface_flush(colours);
    const int tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    const size_t tstride = size_t(cairo_image_surface_get_stride(target) / 4);
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
    const uint8_t* coverage = cairo_image_surface_get_data(m.mask);
    const size_t mstride = size_t(cairo_image_surface_get_stride(m.mask));
    const auto* line = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(colours));
    const size_t cstride = size_t(cairo_image_surface_get_stride(colours) / 4);
    // Device pixel (x, y) takes colour (x + px, y + py) of the padded column or row.
    const int px = int(pm.x0), py = int(pm.y0), dx = int(ox), dy = int(oy);
    for (int i = 0; i < clip->num_rectangles; ++i) {
        const cairo_rectangle_t& r = clip->rectangles[i];
        // In user space: the mask's box, the clip's rectangle and the target's pixels.
        const int x0 = std::max({int(r.x), m.x, -dx}), y0 = std::max({int(r.y), m.y, -dy});
        const int x1 = std::min({int(r.x + r.width), m.x + m.w, tw - dx});
        const int y1 = std::min({int(r.y + r.height), m.y + m.h, th - dy});
        for (int y = y0; y < y1; ++y) {
            uint32_t* out = pixels + size_t(y + dy) * tstride + size_t(dx);
            const uint8_t* cov = coverage + size_t(y - m.y) * mstride;
            const uint8_t* c = cov - m.x;  // indexed by x
            if (alongY) {
                const uint32_t s = line[size_t(std::clamp(y + py, 0, ch - 1)) * cstride];
                if (s == 0) continue;
                const PixelPair s2 = pairOf(s, s);
                int x = x0;
                for (; x + 1 < x1; x += 2)
                    if (c[x] | c[x + 1]) overTwo(out + x, s2, c[x], c[x + 1]);
                if (x < x1 && c[x]) out[x] = over(out[x], s, c[x]);
            } else {
                auto colour = [&](int x) { return line[std::clamp(x + px, 0, cw - 1)]; };
                int x = x0;
                for (; x + 1 < x1; x += 2)
                    if (c[x] | c[x + 1]) overTwo(out + x, pairOf(colour(x), colour(x + 1)), c[x], c[x + 1]);
                if (x < x1 && c[x]) out[x] = over(out[x], colour(x), c[x]);
            }
        }
        if (x1 > x0 && y1 > y0) cairo_surface_mark_dirty_rectangle(target, x0 + dx, y0 + dy, x1 - x0, y1 - y0);
    }
    cairo_rectangle_list_destroy(clip);
    return true;
}

}  // namespace kv::canvas::detail
