// Gradients along one axis laid on through a kept coverage mask, and kept layers laid on, without
// Cairo.
//
// A retained frame's linear gradients along an axis are one column (or row) of colours that
// Cairo's edge padding stretches across (canvas.cpp, exactGradient). Pixman has no fast path for
// such a source and fetches it pixel by pixel, ten times slower than a plain colour: most of
// what an analyzer's banded curves cost. Here each row (or column) is one colour, laid on with
// pixman's own arithmetic for "over" through a mask, so the pixels are the ones Cairo gives. A
// layer is laid on the same way, sparing Cairo's set-up for each call and changed rectangle.
#include "internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The eight-pixel lanes are passed only between inlined functions: no call ever passes them, so
// GCC's note on how a 64-byte vector would be passed without AVX-512 does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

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

// Eight pixels' channels, a 16-bit lane each, for the same arithmetic eight pixels at a time:
// twice two registers in the baseline build, two in the AVX2 one.
typedef uint16_t EightLanes __attribute__((vector_size(64)));
typedef uint8_t EightBytes __attribute__((vector_size(32)));
typedef uint8_t EightCover __attribute__((vector_size(8)));

[[gnu::always_inline]] inline EightLanes mulEight(EightLanes x, EightLanes a) {
    const EightLanes t = x * a + 0x80;
    return (t + (t >> 8)) >> 8;
}

[[gnu::always_inline]] inline EightLanes eightOf(const uint32_t* px) {
    EightBytes b;
    std::memcpy(&b, px, 32);
    return __builtin_convertvector(b, EightLanes);
}

// Eight coverage bytes, each across its pixel's four channels.
[[gnu::always_inline]] inline EightLanes coverOf(const uint8_t* c) {
    EightCover b;
    std::memcpy(&b, c, 8);
    const EightBytes wide = __builtin_shufflevector(b, b, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5,
                                                    5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
    return __builtin_convertvector(wide, EightLanes);
}

// Premultiplied sources s through coverages m over the eight pixels at d, as overTwo lays two.
// An empty coverage leaves its pixel as it was (d * 255 / 255 rounds back to d).
[[gnu::always_inline]] inline void overEight(uint32_t* d, EightLanes s, EightLanes m) {
    const EightLanes sm = mulEight(s, m);
    const EightLanes ia = 255 - __builtin_shufflevector(sm, sm, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15,
                                                        19, 19, 19, 19, 23, 23, 23, 23, 27, 27, 27, 27, 31, 31, 31, 31);
    EightLanes out = mulEight(eightOf(d), ia) + sm;
    out = out > 255 ? EightLanes{} + 255 : out;
    const EightBytes ob = __builtin_convertvector(out, EightBytes);
    std::memcpy(d, &ob, 32);
}

// Reads a byte of every cache line of `rows` rows of `bytes` bytes from p on, `stride` apart.
// A kept coverage or layer, and the frame beneath, were last touched a frame ago, and a narrow
// changed rectangle takes a line or two of each row: the composites' branches keep the
// processor from reading far ahead, so the lines came in one at a time. A plain pass of loads
// first has many in flight at once. (Prefetch hints a few rows ahead gave nothing measurable.)
void touchRows(const void* p, size_t stride, int rows, size_t bytes) {
    if (rows <= 0 || bytes == 0) return;
    const auto* b = static_cast<const uint8_t*>(p);
    uint32_t sum = 0;
    for (int y = 0; y < rows; ++y, b += stride) {
        for (size_t at = 0; at < bytes; at += 64) sum += b[at];
        sum += b[bytes - 1];
    }
    asm volatile("" ::"r"(sum));  // the loads are the point: kept
}

// Lays colours on through the coverage c of one row from x0 to x1 (c[0] is x0's): eight8(x)
// is the premultiplied colours at x .. x + 7, pair(x) those at x and x + 1, one(x) the one at x.
// Empty coverage is passed over eight pixels at a time or more: a thin stroke crosses a tall
// changed rectangle in a few pixels a row.
// `opaque`, when not 0, is the one colour of the whole row, opaque: where it covers all of eight
// pixels they simply take it (a panel behind a picture).
template <class Eight, class Pair, class One>
[[gnu::always_inline]] inline void overRow(uint32_t* out, const uint8_t* c, int x0, int x1, Eight eight8, Pair pair,
                                           One one, uint32_t opaque = 0) {
    int x = x0;
    while (x + 1 < x1) {
        if (x + 8 <= x1) {
            uint64_t eight;
            std::memcpy(&eight, c + (x - x0), 8);
            if (eight == 0) {
                x += 8;
#if defined(__SSE2__)
                // A kept coverage is mostly empty around its shape: passed sixteen at a time.
                const __m128i zero = _mm_setzero_si128();
                while (x + 16 <= x1 &&
                       _mm_movemask_epi8(_mm_cmpeq_epi8(
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + (x - x0))), zero)) == 0xFFFF)
                    x += 16;
#endif
                continue;
            }
            if (eight == ~uint64_t{0} && opaque) {
                for (int k = 0; k < 8; ++k) out[x + k] = opaque;
                x += 8;
                continue;
            }
            overEight(out + x, eight8(x), coverOf(c + (x - x0)));
            x += 8;
            continue;
        }
        const uint32_t c0 = c[x - x0], c1 = c[x + 1 - x0];
        if (c0 | c1) overTwo(out + x, pair(x), c0, c1);
        x += 2;
    }
    if (x < x1 && c[x - x0]) out[x] = over(out[x], one(x), c[x - x0]);
}

// One colour s through a row of coverage, as overRow lays it.
[[gnu::always_inline]] inline void overRowOf(uint32_t* out, const uint8_t* c, int x0, int x1, uint32_t s) {
    const PixelPair s2 = pairOf(s, s);
    const uint32_t same[8] = {s, s, s, s, s, s, s, s};
    const EightLanes s8 = eightOf(same);
    overRow(out, c, x0, x1, [s8](int) { return s8; }, [s2](int) { return s2; }, [s](int) { return s; },
            s >> 24 == 255 ? s : 0);
}

// Row y of a coverage laid on from x0 to x1 (its first byte is x0's).
inline const uint8_t* coverageRow(const uint8_t* coverage, size_t stride, const ShapeMask& m, int y, int x0) {
    return coverage + size_t(y - m.y) * stride + size_t(x0 - m.x);
}

// The rows y0 .. y1 of a coverage from x0 to x1, read in ahead of the work.
inline void touchCoverage(const uint8_t* coverage, size_t stride, const ShapeMask& m, int x0, int y0, int x1, int y1) {
    touchRows(coverageRow(coverage, stride, m, y0, x0), stride, y1 - y0, size_t(x1 - x0));
}

bool whole(double v) { return v == std::floor(v) && std::fabs(v) < 1e8; }

// Where a composite writes itself: the ARGB32 image under cr, whose clip is whole pixels.
struct Target {
    cairo_surface_t* surface = nullptr;
    uint32_t* pixels = nullptr;
    size_t stride = 0;
    int w = 0, h = 0, dx = 0, dy = 0;  // user (x, y) is the pixel (x + dx, y + dy)
    cairo_rectangle_list_t* clip = nullptr;
    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() {
        if (clip) cairo_rectangle_list_destroy(clip);
    }

    // False for anything else: another kind of surface, a turned or scaled user space, or a
    // clip that is not whole pixels (Cairo's to rasterise).
    bool open(cairo_t* cr) {
        cairo_matrix_t ctm;
        cairo_get_matrix(cr, &ctm);
        if (ctm.xx != 1 || ctm.yy != 1 || ctm.xy != 0 || ctm.yx != 0 || ctm.x0 != 0 || ctm.y0 != 0) return false;
        surface = cairo_get_group_target(cr);
        if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
            cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
            return false;
        double ox = 0, oy = 0;
        cairo_surface_get_device_offset(surface, &ox, &oy);
        if (!whole(ox) || !whole(oy)) return false;
        clip = cairo_copy_clip_rectangle_list(cr);
        if (clip->status != CAIRO_STATUS_SUCCESS) return false;
        for (int i = 0; i < clip->num_rectangles; ++i) {
            const cairo_rectangle_t& r = clip->rectangles[i];
            if (!whole(r.x) || !whole(r.y) || !whole(r.width) || !whole(r.height)) return false;
        }
        cairo_surface_flush(surface);
        pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
        stride = size_t(cairo_image_surface_get_stride(surface) / 4);
        w = cairo_image_surface_get_width(surface);
        h = cairo_image_surface_get_height(surface);
        dx = int(ox);
        dy = int(oy);
        return pixels != nullptr;
    }

    // part(x0, y0, x1, y1) for each piece of the box x0..x1, y0..y1 (user space) inside the clip
    // and the image; the pixels it writes are marked for Cairo.
    template <class Part>
    void forEachPart(int bx0, int by0, int bx1, int by1, Part part) {
        for (int i = 0; i < clip->num_rectangles; ++i) {
            const cairo_rectangle_t& r = clip->rectangles[i];
            const int x0 = std::max({int(r.x), bx0, -dx}), y0 = std::max({int(r.y), by0, -dy});
            const int x1 = std::min({int(r.x + r.width), bx1, w - dx}), y1 = std::min({int(r.y + r.height), by1, h - dy});
            if (x1 <= x0 || y1 <= y0) continue;
            part(x0, y0, x1, y1);
            cairo_surface_mark_dirty_rectangle(surface, x0 + dx, y0 + dy, x1 - x0, y1 - y0);
        }
    }

    uint32_t* row(int y) { return pixels + size_t(y + dy) * stride + size_t(dx); }  // indexed by user x
};

// The pixel work of one part of a composite inside the clip, for each kind.
struct SolidJob {
    const uint8_t* coverage;
    size_t mstride;
    const ShapeMask* m;
    uint32_t s;
};
struct AxisJob {
    const uint8_t* coverage;
    size_t mstride;
    const ShapeMask* m;
    const uint32_t* line;  // the column or row of colours
    size_t cstride;
    int cw, ch, px, py;    // device pixel (x, y) takes colour (x + px, y + py), padded
    bool alongY;
};
struct PictureJob {
    const uint32_t* from;
    size_t fstride;
    const int* box;
};

[[gnu::always_inline]] inline void partOf(Target& t, const SolidJob& j, int x0, int y0, int x1, int y1) {
    touchCoverage(j.coverage, j.mstride, *j.m, x0, y0, x1, y1);
    for (int y = y0; y < y1; ++y) overRowOf(t.row(y), coverageRow(j.coverage, j.mstride, *j.m, y, x0), x0, x1, j.s);
}

[[gnu::always_inline]] inline void partOf(Target& t, const AxisJob& j, int x0, int y0, int x1, int y1) {
    touchCoverage(j.coverage, j.mstride, *j.m, x0, y0, x1, y1);
    for (int y = y0; y < y1; ++y) {
        uint32_t* out = t.row(y);
        const uint8_t* c = coverageRow(j.coverage, j.mstride, *j.m, y, x0);
        if (j.alongY) {
            const uint32_t s = j.line[size_t(std::clamp(y + j.py, 0, j.ch - 1)) * j.cstride];
            if (s != 0) overRowOf(out, c, x0, x1, s);
        } else {
            auto colour = [&](int x) { return j.line[std::clamp(x + j.px, 0, j.cw - 1)]; };
            auto eight = [&](int x) {
                uint32_t px[8];
                for (int k = 0; k < 8; ++k) px[k] = colour(x + k);
                return eightOf(px);
            };
            overRow(out, c, x0, x1, eight, [&](int x) { return pairOf(colour(x), colour(x + 1)); }, colour);
        }
    }
}

[[gnu::always_inline]] inline void partOf(Target& t, const PictureJob& j, int x0, int y0, int x1, int y1) {
    const int* box = j.box;
    const EightLanes whole = EightLanes{} + 255;
    touchRows(j.from + size_t(y0 - box[1]) * j.fstride + (x0 - box[0]), 4 * j.fstride, y1 - y0, 4 * size_t(x1 - x0));
    touchRows(t.row(y0) + x0, 4 * t.stride, y1 - y0, 4 * size_t(x1 - x0));
    for (int y = y0; y < y1; ++y) {
        uint32_t* out = t.row(y);
        const uint32_t* in = j.from + size_t(y - box[1]) * j.fstride;  // from x = box[0] on
        int x = x0;
        for (; x + 8 <= x1; x += 8) {
            const uint32_t* s = in + (x - box[0]);
            uint32_t all = s[0];
            for (int k = 1; k < 8; ++k) all &= s[k];
            if (all >> 24 == 255)
                std::memcpy(out + x, s, 32);  // opaque: the picture's own pixels
            else
                overEight(out + x, eightOf(s), whole);
        }
        for (; x + 1 < x1; x += 2) {
            const uint32_t s0 = in[x - box[0]], s1 = in[x + 1 - box[0]];
            if ((s0 & s1) >> 24 == 255) {
                out[x] = s0, out[x + 1] = s1;
            } else if (s0 | s1) {
                overTwo(out + x, pairOf(s0, s1), 255, 255);
            }
        }
        if (x < x1) {
            const uint32_t s0 = in[x - box[0]];
            if (s0) out[x] = over(out[x], s0, 255);
        }
    }
}

#if defined(KV_WIDE_RESAMPLE)
// The same arithmetic in 256-bit registers, so the same pixels.
template <class Job>
__attribute__((target("avx2"))) void partWide(Target& t, const Job& j, int x0, int y0, int x1, int y1) {
    partOf(t, j, x0, y0, x1, y1);
}
#endif

template <class Job>
void paintPart(Target& t, const Job& j, int x0, int y0, int x1, int y1) {
#if defined(KV_WIDE_RESAMPLE)
    if (wideComposite) return partWide(t, j, x0, y0, x1, y1);
#endif
    partOf(t, j, x0, y0, x1, y1);
}

}  // namespace

bool compositeAlongAxis(cairo_t* cr, cairo_pattern_t* p, const ShapeMask& m) {
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
    cairo_surface_t* colours = nullptr;
    if (cairo_pattern_get_type(p) != CAIRO_PATTERN_TYPE_SURFACE || cairo_pattern_get_surface(p, &colours) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(colours) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(colours) != CAIRO_FORMAT_ARGB32 || cairo_pattern_get_extend(p) != CAIRO_EXTEND_PAD ||
        cairo_pattern_get_filter(p) != CAIRO_FILTER_NEAREST || cairo_image_surface_get_format(m.mask) != CAIRO_FORMAT_A8)
        return false;
    const int cw = cairo_image_surface_get_width(colours), ch = cairo_image_surface_get_height(colours);
    const bool alongY = cw == 1, alongX = !alongY && ch == 1;
    if (!alongY && !alongX) return false;
    cairo_matrix_t pm;
    cairo_pattern_get_matrix(p, &pm);
    if (pm.xx != 1 || pm.yy != 1 || pm.xy != 0 || pm.yx != 0 || !whole(pm.x0) || !whole(pm.y0)) return false;
    Target t;
    if (!t.open(cr)) return false;
    cairo_surface_flush(colours);
    const uint8_t* coverage = cairo_image_surface_get_data(m.mask);
    const size_t mstride = size_t(cairo_image_surface_get_stride(m.mask));
    const auto* line = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(colours));
    const size_t cstride = size_t(cairo_image_surface_get_stride(colours) / 4);
    // Device pixel (x, y) takes colour (x + px, y + py) of the padded column or row.
    const int px = int(pm.x0), py = int(pm.y0);
    const AxisJob job{coverage, mstride, &m, line, cstride, cw, ch, px, py, alongY};
    t.forEachPart(m.x, m.y, m.x + m.w, m.y + m.h,
                  [&](int x0, int y0, int x1, int y1) { paintPart(t, job, x0, y0, x1, y1); });
    return true;
}

bool compositeSolid(cairo_t* cr, cairo_pattern_t* p, const ShapeMask& m) {
    double r, g, b, a;
    if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || cairo_pattern_get_type(p) != CAIRO_PATTERN_TYPE_SOLID ||
        cairo_pattern_get_rgba(p, &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_format(m.mask) != CAIRO_FORMAT_A8)
        return false;
    Target t;
    if (!t.open(cr)) return false;
    // The colour as pixman holds it: Cairo's own rounding, read back from a pixel it paints.
    // A few are kept: a glowing curve's passes lay on several colours in turn.
    struct Known {
        double rgba[4] = {-1, -1, -1, -1};
        uint32_t pixel = 0;
    };
    thread_local Known known[8];
    thread_local unsigned nextKnown = 0;
    const double rgba[4] = {r, g, b, a};
    const Known* hit = nullptr;
    for (const Known& k : known)
        if (std::equal(rgba, rgba + 4, k.rgba)) hit = &k;
    if (!hit) {
        uint32_t one = 0;
        cairo_surface_t* dot =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&one), CAIRO_FORMAT_ARGB32, 1, 1, 4);
        cairo_t* dc = cairo_create(dot);
        cairo_set_operator(dc, CAIRO_OPERATOR_SOURCE);
        cairo_set_source(dc, p);
        cairo_paint(dc);
        cairo_destroy(dc);
        cairo_surface_flush(dot);
        const bool fine = cairo_surface_status(dot) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(dot);
        if (!fine) return false;
        Known& k = known[nextKnown++ % 8];
        std::copy(rgba, rgba + 4, k.rgba);
        k.pixel = one;
        hit = &k;
    }
    const uint32_t s = hit->pixel;
    if (s == 0) return true;  // nothing to lay on
    const uint8_t* coverage = cairo_image_surface_get_data(m.mask);
    const size_t mstride = size_t(cairo_image_surface_get_stride(m.mask));
    const SolidJob job{coverage, mstride, &m, s};
    t.forEachPart(m.x, m.y, m.x + m.w, m.y + m.h,
                  [&](int x0, int y0, int x1, int y1) { paintPart(t, job, x0, y0, x1, y1); });
    return true;
}

bool compositePicture(cairo_t* cr, cairo_surface_t* picture, const int* box) {
    if (cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32 ||
        cairo_image_surface_get_width(picture) < box[2] || cairo_image_surface_get_height(picture) < box[3])
        return false;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(picture, &ox, &oy);
    if (ox != 0 || oy != 0) return false;
    Target t;
    if (!t.open(cr)) return false;
    cairo_surface_flush(picture);
    const auto* from = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture));
    const size_t fstride = size_t(cairo_image_surface_get_stride(picture) / 4);
    const PictureJob job{from, fstride, box};
    t.forEachPart(box[0], box[1], box[0] + box[2], box[1] + box[3],
                  [&](int x0, int y0, int x1, int y1) { paintPart(t, job, x0, y0, x1, y1); });
    return true;
}

}  // namespace kv::canvas::detail
