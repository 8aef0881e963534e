// Filtered picture stretches of retained frames, without Cairo's general resampling path.
//
// Cairo resamples a shrunk picture through its general convolution path, tens of nanoseconds a
// pixel, and a glowing picture changes every frame. A stretch along the axes (or turned by a
// quarter) is separable: each device column reads a few picture columns, each device row a few
// picture rows, with the same weights all along. As with Cairo's good filter, a device pixel
// averages the picture over a box as wide as the step between two device pixels there (a pixel
// wide when the picture is enlarged, or shrunk by less than a third), each picture pixel
// weighing what of it lies inside the box: bilinear at a pixel's width. Weights are integers
// summing to one exactly, so a colour never passes its alpha.
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv::canvas::detail {

namespace {

// Weights in 128ths between two pixels, as Cairo's bilinear filter takes them, and in 2048ths
// over a shrinking box: after both passes a level is at most 255 * 2^22, within 32 bits.
constexpr int kBilinearBits = 7;
constexpr int kBoxBits = 11;

using Taps = StretchScratch::Taps;
using Lanes = StretchScratch::Lanes;

// Taps of `n` device pixels whose centres land at `start + step * i` in the picture. A picture
// pixel [k, k + 1] weighs what of it lies inside the device pixel's box, the box of `box`
// picture pixels centred where the device pixel lands.
void makeTaps(Taps& t, int n, double start, double step) {
    const double scale = std::fabs(step);
    const double box = scale < 1.0 / 0.75 ? 1.0 : scale;
    const double half = box * 0.5;
    t.bilinear = box == 1.0;
    t.bits = t.bilinear ? kBilinearBits : kBoxBits;
    const int32_t one = int32_t(1) << t.bits;
    t.width = t.bilinear ? 2 : int(std::ceil(box)) + 1;
    t.first.assign(size_t(n), 0);
    t.count.assign(size_t(n), 0);
    t.weight.assign(size_t(n) * size_t(t.width), 0);
    double w[64];
    if (t.width > 64) return;  // never: a box is at most 16 picture pixels wide (see resampleInto)
    for (int i = 0; i < n; ++i) {
        const double u = start + step * i, lo = u - half, hi = u + half;
        int32_t* out = &t.weight[size_t(i) * size_t(t.width)];
        if (t.bilinear) {
            // Between the two nearest pixel centres.
            const double p = u - 0.5;
            const int k0 = int(std::floor(p));
            const auto f = int32_t(std::floor((p - k0) * one));
            t.first[size_t(i)] = k0;
            t.count[size_t(i)] = f == 0 ? 1 : 2;  // on a pixel centre: that pixel alone
            out[0] = one - f;
            out[1] = f;
            continue;
        }
        const int k0 = int(std::floor(lo));
        double sum = 0;
        int count = 0;
        for (int k = k0; k < hi && count < t.width; ++k, ++count) {
            w[count] = std::max(0.0, std::min(hi, k + 1.0) - std::max(lo, double(k)));
            sum += w[count];
        }
        int32_t given = 0;
        int biggest = 0;
        for (int c = 0; c < count; ++c) {
            out[c] = sum > 0 ? int32_t(std::lround(w[c] / sum * one)) : (c == 0 ? one : 0);
            given += out[c];
            if (out[c] > out[biggest]) biggest = c;
        }
        out[biggest] += one - given;  // they sum to one exactly
        t.first[size_t(i)] = k0;
        t.count[size_t(i)] = count;
    }
}

// A picture pixel index past the edges: the edge pixel (padded), or wrapped round (repeated).
inline int edgeIndex(int k, int size, bool repeat) {
    if (k >= 0 && k < size) return k;
    if (repeat) return ((k % size) + size) % size;
    return k < 0 ? 0 : size - 1;
}

typedef uint8_t Bytes __attribute__((vector_size(4)));

// A pixel's bytes widened at once, in memory order (each channel is filtered alike). The
// compilers widen a four-byte vector a lane at a time; SSE2's unpacking does it in two steps.
inline Lanes lanesOf(uint32_t p) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    return Lanes(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p)), zero), zero));
#else
    Bytes b;
    std::memcpy(&b, &p, 4);
    return __builtin_convertvector(b, Lanes);
#endif
}

// The pixel of lanes, each held within 0..255.
inline uint32_t pixelOf(Lanes v) {
#if defined(__SSE2__)
    // Saturating packs: to 16 bits, then to 8 bits unsigned, which holds every lane in 0..255.
    const __m128i w = _mm_packs_epi32(__m128i(v), __m128i(v));
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
#else
    v = v < 0 ? 0 : v;
    v = v > 255 ? 255 : v;
    const Bytes b = __builtin_convertvector(v, Bytes);
    uint32_t p;
    std::memcpy(&p, &b, 4);
    return p;
#endif
}

// Four rows of four pixels, `from` rows `fromStride` apart, written as four columns:
// to[x * toStride + y] = from[y * fromStride + x].
[[gnu::always_inline]] inline void transpose4(const uint32_t* from, size_t fromStride, uint32_t* to, size_t toStride) {
    typedef uint32_t Four __attribute__((vector_size(16)));
    Four r[4];
    for (int k = 0; k < 4; ++k) std::memcpy(&r[k], from + size_t(k) * fromStride, 16);
    const Four a = __builtin_shufflevector(r[0], r[1], 0, 4, 1, 5), b = __builtin_shufflevector(r[2], r[3], 0, 4, 1, 5);
    const Four c = __builtin_shufflevector(r[0], r[1], 2, 6, 3, 7), d = __builtin_shufflevector(r[2], r[3], 2, 6, 3, 7);
    const Four out[4] = {__builtin_shufflevector(a, b, 0, 1, 4, 5), __builtin_shufflevector(a, b, 2, 3, 6, 7),
                         __builtin_shufflevector(c, d, 0, 1, 4, 5), __builtin_shufflevector(c, d, 2, 3, 6, 7)};
    for (int k = 0; k < 4; ++k) std::memcpy(to + size_t(k) * toStride, &out[k], 16);
}

// One device row's filter of a picture row: taps W a device pixel, their picture pixels in
// `index` (edges resolved), weights in `weight`, zero past a pixel's own count. A fixed count
// lets the compiler unroll it; a zero weight adds nothing.
template <int W>
[[gnu::always_inline]] inline void filterAcross(const uint32_t* row, const int32_t* index, const int32_t* weight,
                                                int width, int n, Lanes* out) {
    for (int i = 0; i < n; ++i) {
        const int32_t* ix = index + size_t(i) * size_t(W ? W : width);
        const int32_t* wt = weight + size_t(i) * size_t(W ? W : width);
        Lanes acc{0, 0, 0, 0};
        for (int c = 0; c < (W ? W : width); ++c) acc += wt[c] * lanesOf(row[ix[c]]);
        out[i] = acc;
    }
}

// A device row from filtered picture rows: the taps' weighted sum, rounded, shifted and held.
template <int N>
[[gnu::always_inline]] inline void filterDown(const Lanes* const* lines, const int32_t* weight, int taps, Lanes start,
                                              int shift, int n, uint32_t* out) {
    for (int i = 0; i < n; ++i) {
        Lanes v = start;
        for (int c = 0; c < (N ? N : taps); ++c) v += weight[c] * lines[c][i];
        out[i] = pixelOf(v >> shift);
    }
}

}  // namespace

bool separableStretch(const cairo_matrix_t& toPicture, cairo_matrix_t& m, bool& turned) {
    // A quarter turn in floats leaves a few 1e-8 where zeros belong: less than a thousandth of a
    // level across the widest picture.
    m = toPicture;
    for (double* v : {&m.xx, &m.yx, &m.xy, &m.yy})
        if (std::fabs(*v) < 1e-6) *v = 0;
    const bool straight = m.xy == 0 && m.yx == 0 && m.xx != 0 && m.yy != 0;
    turned = m.xx == 0 && m.yy == 0 && m.xy != 0 && m.yx != 0;
    // Cairo caps its box at 16 picture pixels; a picture shrunk more is left to it.
    return (straight || turned) && std::fabs(m.xx + m.xy) <= 16 && std::fabs(m.yx + m.yy) <= 16;
}

namespace {

// The stretch itself, built twice below.
[[gnu::always_inline]] inline bool resample(StretchScratch& scratch, cairo_surface_t* picture,
                                            const cairo_matrix_t& toPicture, int ix0, int iy0, bool repeat,
                                            cairo_surface_t* area, const int* rows) {
    bool turned = false;
    cairo_matrix_t m;
    if (!separableStretch(toPicture, m, turned) || (rows && turned)) return false;
    if (cairo_image_surface_get_format(picture) != CAIRO_FORMAT_ARGB32 ||
        cairo_image_surface_get_format(area) != CAIRO_FORMAT_ARGB32)
        return false;
    cairo_surface_flush(picture);
    cairo_surface_flush(area);
    const int pw = cairo_image_surface_get_width(picture), ph = cairo_image_surface_get_height(picture);
    const int w = cairo_image_surface_get_width(area), h = cairo_image_surface_get_height(area);
    if (pw <= 0 || ph <= 0 || w <= 0 || h <= 0) return false;
    const size_t pstride = size_t(cairo_image_surface_get_stride(picture) / 4);
    const size_t stride = size_t(cairo_image_surface_get_stride(area) / 4);
    const uint32_t* src = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture));
    uint32_t* dst = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(area));
    if (!src || !dst) return false;

    // Picture x of a device pixel depends on its x alone (straight) or its y alone (turned);
    // picture y the other way. Device centres are at ix0 + i + 0.5, iy0 + j + 0.5.
    const int sw = turned ? ph : pw, sh = turned ? pw : ph;  // the picture turned back
    // The turned-back picture's x is the picture's y, taken from device x; its y from device y.
    const double xStep = turned ? m.yx : m.xx, yStep = turned ? m.xy : m.yy;
    const double xAt = turned ? m.y0 : m.x0, yAt = turned ? m.x0 : m.y0;
    Taps& across = scratch.across;  // picture columns
    Taps& down = scratch.down;      // picture rows
    makeTaps(across, w, xStep * (ix0 + 0.5) + xAt, xStep);
    makeTaps(down, h, yStep * (iy0 + 0.5) + yAt, yStep);
    auto single = [](const Taps& t) {
        return std::all_of(t.count.begin(), t.count.end(), [](int32_t n) { return n == 1; });
    };
    // Whether device row j is to be done: all of them, or those reading a changed picture row.
    auto wanted = [&](int j) {
        if (!rows) return true;
        const int k0 = down.first[size_t(j)];
        for (int c = 0; c < down.count[size_t(j)]; ++c) {
            const int r = edgeIndex(k0 + c, sh, repeat);
            if (r >= rows[0] && r < rows[1]) return true;
        }
        return false;
    };
    if (single(across) && single(down)) {
        // Every device pixel lands on a picture pixel's centre (a scrolling picture drawn a pixel
        // to a pixel): copied, a turned one in tiles that stay in the cache.
        auto& col = scratch.cols;
        col.resize(size_t(w));
        for (int i = 0; i < w; ++i) col[size_t(i)] = edgeIndex(across.first[size_t(i)], sw, repeat);
        auto& row = scratch.rows;
        row.resize(size_t(h));
        for (int j = 0; j < h; ++j) row[size_t(j)] = edgeIndex(down.first[size_t(j)], sh, repeat);
        constexpr int kTile = 32;
        for (int j0 = 0; j0 < h; j0 += kTile)
            for (int i0 = 0; i0 < w; i0 += kTile)
                for (int j = j0; j < std::min(h, j0 + kTile); ++j) {
                    if (!wanted(j)) continue;
                    uint32_t* out = dst + size_t(j) * stride;
                    const size_t r = size_t(row[size_t(j)]);
                    if (turned)
                        for (int i = i0; i < std::min(w, i0 + kTile); ++i) out[i] = src[size_t(col[size_t(i)]) * pstride + r];
                    else
                        for (int i = i0; i < std::min(w, i0 + kTile); ++i) out[i] = src[r * pstride + size_t(col[size_t(i)])];
                }
        cairo_surface_mark_dirty(area);
        return true;
    }
    size_t sstride = pstride;
    if (turned) {
        // Turned back: swapped across its diagonal, in tiles that stay in the cache, which makes
        // its stretch a straight one.
        scratch.swapped.resize(size_t(pw) * size_t(ph));
        uint32_t* to = scratch.swapped.data();
        const size_t tstride = size_t(ph);
        constexpr int kTile = 32;
        for (int y0 = 0; y0 < ph; y0 += kTile)
            for (int x0 = 0; x0 < pw; x0 += kTile) {
                const int y1 = std::min(ph, y0 + kTile), x1 = std::min(pw, x0 + kTile);
                int y = y0;
                for (; y + 4 <= y1; y += 4) {  // four by four in vector registers
                    int x = x0;
                    for (; x + 4 <= x1; x += 4)
                        transpose4(src + size_t(y) * pstride + size_t(x), pstride, to + size_t(x) * tstride + size_t(y),
                                   tstride);
                    for (; x < x1; ++x)
                        for (int k = 0; k < 4; ++k)
                            to[size_t(x) * tstride + size_t(y + k)] = src[size_t(y + k) * pstride + size_t(x)];
                }
                for (; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        to[size_t(x) * tstride + size_t(y)] = src[size_t(y) * pstride + size_t(x)];
            }
        src = scratch.swapped.data();
        sstride = size_t(ph);
    }
    // Enlarged both ways, the last bits are dropped, as Cairo's bilinear filter drops them; else
    // rounded, as its convolutions round.
    const int shift = across.bits + down.bits;
    const int32_t half = across.bilinear && down.bilinear ? 0 : int32_t(1) << (shift - 1);

    // Picture rows filtered across into device columns, each once, in a few slots that the
    // device rows walk down through.
    const int slots = down.width + 1;
    scratch.lines.resize(size_t(slots) * size_t(w));
    scratch.lineOf.assign(size_t(slots), -1);
    const int W = across.width;
    auto& taps = scratch.taps;
    taps.resize(size_t(w) * size_t(W));
    for (int i = 0; i < w; ++i) {
        const int k0 = across.first[size_t(i)], n = across.count[size_t(i)];
        for (int c = 0; c < W; ++c)
            taps[size_t(i) * size_t(W) + size_t(c)] = edgeIndex(k0 + std::min(c, n - 1), sw, repeat);
    }
    // Tap u (a picture row before the edges are resolved) has a slot of its own: a device row's
    // taps are consecutive, so they never share one, also where the picture repeats.
    auto line = [&](int u) __attribute__((always_inline)) -> const Lanes* {
        const int slot = ((u % slots) + slots) % slots, r = edgeIndex(u, sh, repeat);
        Lanes* out = &scratch.lines[size_t(slot) * size_t(w)];
        if (scratch.lineOf[size_t(slot)] == r) return out;
        scratch.lineOf[size_t(slot)] = r;
        const uint32_t* row = src + size_t(r) * sstride;
        const int32_t* wt = across.weight.data();
        switch (W) {
            case 2: filterAcross<2>(row, taps.data(), wt, W, w, out); break;
            case 3: filterAcross<3>(row, taps.data(), wt, W, w, out); break;
            case 4: filterAcross<4>(row, taps.data(), wt, W, w, out); break;
            default: filterAcross<0>(row, taps.data(), wt, W, w, out); break;
        }
        return out;
    };
    const Lanes start{half, half, half, half};
    const Lanes* lines[64];  // a box is at most 17 taps (the 16-pixel cap above)
    for (int j = 0; j < h; ++j) {
        if (!wanted(j)) continue;
        const int32_t* wt = &down.weight[size_t(j) * size_t(down.width)];
        const int k0 = down.first[size_t(j)], n = down.count[size_t(j)];
        for (int c = 0; c < n; ++c) lines[c] = line(k0 + c);
        uint32_t* out = dst + size_t(j) * stride;
        switch (n) {
            case 1: filterDown<1>(lines, wt, n, start, shift, w, out); break;
            case 2: filterDown<2>(lines, wt, n, start, shift, w, out); break;
            case 3: filterDown<3>(lines, wt, n, start, shift, w, out); break;
            default: filterDown<0>(lines, wt, n, start, shift, w, out); break;
        }
    }
    cairo_surface_mark_dirty(area);
    return true;
}

bool resampleBaseline(StretchScratch& scratch, cairo_surface_t* picture, const cairo_matrix_t& m, int ix0, int iy0,
                      bool repeat, cairo_surface_t* area, const int* rows) {
    return resample(scratch, picture, m, ix0, iy0, repeat, area, rows);
}

#if defined(KV_WIDE_RESAMPLE)
// The baseline instruction set multiplies 32-bit lanes in several steps each; AVX2 does it in
// one. The same integer arithmetic, so the same pixels.
__attribute__((target("avx2"))) bool resampleWide(StretchScratch& scratch, cairo_surface_t* picture,
                                                  const cairo_matrix_t& m, int ix0, int iy0, bool repeat,
                                                  cairo_surface_t* area, const int* rows) {
    return resample(scratch, picture, m, ix0, iy0, repeat, area, rows);
}
#endif

}  // namespace

bool resampleInto(StretchScratch& scratch, cairo_surface_t* picture, const cairo_matrix_t& toPicture, int ix0, int iy0,
                  bool repeat, cairo_surface_t* area, const int* rows) {
#if defined(KV_WIDE_RESAMPLE)
    if (wideResample) return resampleWide(scratch, picture, toPicture, ix0, iy0, repeat, area, rows);
#endif
    return resampleBaseline(scratch, picture, toPicture, ix0, iy0, repeat, area, rows);
}

}  // namespace kv::canvas::detail
