// Stroke coverage without Cairo's stroker. Cairo turns a stroke into one polygon with a join
// for every vertex and scan-converts that; a long, dense curve (a spectrum, a scope trace, a
// goniometer figure) crosses itself hundreds of times and costs milliseconds. Here a stroke is
// the union of its segments' pens: each segment's pen is a capsule (the pen swept along it)
// cut square at its start, and at its end where a butt cap or a bevel ends it; each mitred
// corner adds its kite. A pixel's coverage is read from its distance to the nearest piece, so
// pieces that overlap count once, as in one polygon filled with the non-zero rule.
#include "internal.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv::canvas::detail {

namespace {

// Points closer than this are one point.
constexpr float kSame = 1e-3f;
// Curves are flattened within this distance of the true curve, as Cairo's default tolerance.
constexpr float kTolerance = 0.1f;
// A mitred corner whose tip lies this little past the round corner is drawn round.
constexpr float kMiterReach = 0.01f;

using Cut = StrokeCut;
using Piece = StrokePiece;

struct Raster {
    uint8_t* data;
    int stride, x0, y0, w, h;
};

inline void keep(uint8_t& p, float cover) {
    if (cover <= 0) return;
    const int v = cover >= 1 ? 255 : int(cover * 255.0f + 0.5f);
    if (v > p) p = uint8_t(v);
}

// Narrows [lo, hi] on a row to where every cut's signed distance stays below limit.
void withinCuts(const Cut* cuts, int n, float yc, float limit, float& lo, float& hi) {
    for (int k = 0; k < n; ++k) {
        const Cut& c = cuts[k];
        const float rest = c.c + limit - c.ny * yc;  // nx * x < rest
        if (std::fabs(c.nx) < 1e-9f) {
            if (rest <= 0) hi = lo - 1;
        } else if (c.nx > 0) {
            hi = std::min(hi, rest / c.nx);
        } else {
            lo = std::max(lo, rest / c.nx);
        }
    }
}

// Eight columns of a row at once, in 32-bit lanes: twice two registers in the baseline build,
// one in the AVX2 one. Only square roots and the bytes' stores need the instruction sets named.
typedef float Floats __attribute__((vector_size(32)));
typedef int32_t Ints __attribute__((vector_size(32)));

struct BaselineLanes {
    [[gnu::always_inline]] static Floats of(Floats v) {
        __m128 half[2];
        std::memcpy(half, &v, 32);
        half[0] = _mm_sqrt_ps(half[0]);
        half[1] = _mm_sqrt_ps(half[1]);
        std::memcpy(&v, half, 32);
        return v;
    }
    // Each of eight coverage bytes raised to its lane's value (0 to 255).
    [[gnu::always_inline]] static void keep(uint8_t* p, Ints v) {
        for (int k = 0; k < 8; ++k)
            if (v[k] > p[k]) p[k] = uint8_t(v[k]);
    }
};

#if defined(KV_WIDE_RESAMPLE)
// Inlined only once the row loop sits in the AVX2 build, so not marked always-inline (that
// would inline them into the loop's generic template first, which the instruction set forbids).
struct WideLanes {
    __attribute__((target("avx2"))) static Floats of(Floats v) {
        __m256 w;
        std::memcpy(&w, &v, 32);
        w = _mm256_sqrt_ps(w);
        std::memcpy(&v, &w, 32);
        return v;
    }
    __attribute__((target("avx2"))) static void keep(uint8_t* p, Ints v) {
        __m256i w;
        std::memcpy(&w, &v, 32);
        // No lane is above 255, and the saturating packs take one below 0 to 0, which raises nothing.
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
        const __m128i bytes = _mm_packus_epi16(words, words);
        uint64_t now;
        std::memcpy(&now, p, 8);
        const __m128i raised = _mm_max_epu8(bytes, _mm_cvtsi64_si128(int64_t(now)));
        const uint64_t out = uint64_t(_mm_cvtsi128_si64(raised));
        std::memcpy(p, &out, 8);
    }
};
#endif

// One segment's pen: coverage of the capsule around a..b of radius r, less its cuts. A row's
// pixels within reach are measured eight at a time; a centre at least half a pixel inside every
// edge measures full coverage, as a pixel wholly inside should.
template <class Lanes>
[[gnu::always_inline]] inline void rasterPieceBy(const Raster& raster, const Piece& piece, float r) {
    // Copies of their own: a coverage byte written may alias anything, so the compiler would
    // load the piece's and the area's terms again after every pixel.
    const Raster m = raster;
    const Piece q = piece;
    const float R = r + 0.5f;  // beyond this distance a pixel's centre sees nothing
    float dx = q.bx - q.ax, dy = q.by - q.ay;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 0) {
        dx /= len;
        dy /= len;
    }
    const float top = std::min(q.ay, q.by) - R, bottom = std::max(q.ay, q.by) + R;
    // A piece wholly beside the area leaves it alone (a frame painted in parts has narrow areas).
    if (std::max(q.ax, q.bx) + R < float(m.x0) || std::min(q.ax, q.bx) - R > float(m.x0 + m.w)) return;
    const int row0 = std::max(0, ceilInt(top - 0.5f) - m.y0);
    const int row1 = std::min(m.h - 1, floorInt(bottom - 0.5f) - m.y0);
    const Ints lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const Ints magnitude = Ints{} + 0x7fffffff;
    // A row's columns to measure: where a centre may lie within R of the segment. A point that
    // near lies within R of some point of the segment along each axis, so the segment's x over
    // the heights within R of the row, widened by R, holds them all. Columns beyond the pen's
    // true reach (near a disc's top and bottom, or past a cut) measure as empty, a few blocks
    // more; the exact reach took two square roots a row.
    const float lowX = std::min(q.ax, q.bx), highX = std::max(q.ax, q.bx);
    const float lowY = std::min(q.ay, q.by), highY = std::max(q.ay, q.by);
    const bool level = highY - lowY < 1e-6f;
    const float slope = level ? 0.0f : (q.bx - q.ax) / (q.by - q.ay);  // x per y
    const float widen = R + 0.01f;  // a margin for rounding: a column more is only measured
    for (int row = row0; row <= row1; ++row) {
        const float yc = float(m.y0 + row) + 0.5f;
        const float ya = std::max(lowY, yc - R), yb = std::min(highY, yc + R);
        if (ya > yb) continue;
        float xa = lowX, xb = highX;
        if (!level) {
            xa = q.ax + (ya - q.ay) * slope;
            xb = q.ax + (yb - q.ay) * slope;
            if (xa > xb) std::swap(xa, xb);
            xa = std::max(xa, lowX);
            xb = std::min(xb, highX);
        }
        const float xl = xa - widen, xr = xb + widen;
        const int c0 = std::max(0, ceilInt(xl - 0.5f) - m.x0);
        const int c1 = std::min(m.w - 1, floorInt(xr - 0.5f) - m.x0);
        uint8_t* line = m.data + size_t(row) * size_t(m.stride);
        const float py = yc - q.ay;
        auto measure = [&](int col) __attribute__((always_inline)) {
            if (line[col] == 255) return;
            const float xc = float(m.x0 + col) + 0.5f;
            const float px = xc - q.ax;
            const float t = px * dx + py * dy;
            float dist;
            if (t >= 0 && t <= len) {
                dist = std::fabs(py * dx - px * dy);
            } else {
                const float tc = t < 0 ? 0 : len;
                const float ex = px - tc * dx, ey = py - tc * dy;
                dist = std::sqrt(ex * ex + ey * ey);
            }
            float sd = dist - r;
            for (int k = 0; k < q.nCuts; ++k) sd = std::max(sd, q.cuts[k].nx * xc + q.cuts[k].ny * yc - q.cuts[k].c);
            keep(line[col], 0.5f - sd);
        };
        int col = c0;
        // The same arithmetic as measure, lane by lane; columns past c1 keep what they hold, and
        // a block may run on into the row's padding (up to the stride) so that a row's last
        // columns are no slower than the others.
        for (; col <= c1 && col + 8 <= m.stride; col += 8) {
            const Ints column = lane + (m.x0 + col);
            const Floats xc = __builtin_convertvector(column, Floats) + 0.5f;
            const Floats px = xc - q.ax;
            const Floats t = px * dx + py * dy;
            const Floats across = py * dx - px * dy;
            const Floats body = (Floats)((Ints)across & magnitude);
            const Floats tc = t < 0 ? Floats{} : Floats{} + len;
            const Floats ex = px - tc * dx, ey = py - tc * dy;
            const Floats end = Lanes::of(ex * ex + ey * ey);
            Floats sd = ((t >= 0) & (t <= len) ? body : end) - r;
            for (int k = 0; k < q.nCuts; ++k) {
                const Floats cut = q.cuts[k].nx * xc + q.cuts[k].ny * yc - q.cuts[k].c;
                sd = sd < cut ? cut : sd;
            }
            const Floats cover = 0.5f - sd;
            Ints v = __builtin_convertvector(cover * 255.0f + 0.5f, Ints);
            v = cover >= 1 ? Ints{} + 255 : v;
            v = cover <= 0 || column > m.x0 + c1 ? Ints{} : v;
            Lanes::keep(line + col, v);
        }
        for (; col <= c1; ++col) measure(col);
    }
}

void rasterPieceBaseline(const Raster& m, const Piece& q, float r) { rasterPieceBy<BaselineLanes>(m, q, r); }

#if defined(KV_WIDE_RESAMPLE)
__attribute__((target("avx2"))) void rasterPieceWide(const Raster& m, const Piece& q, float r) {
    rasterPieceBy<WideLanes>(m, q, r);
}
#endif

void rasterPiece(const Raster& m, const Piece& q, float r) {
#if defined(KV_WIDE_RESAMPLE)
    if (wideStroke) return rasterPieceWide(m, q, r);
#endif
    rasterPieceBaseline(m, q, r);
}

// A convex polygon of up to four corners, either way round; coverage from the farthest edge, or
// from the extra cut where that is farther (a sharp corner's distance to its edges alone
// would reach past the corner by half a pixel over the sine of half its angle).
void rasterConvex(Raster& m, const float* xs, const float* ys, int n, const Cut& extra) {
    float area = 0;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        area += xs[i] * ys[j] - xs[j] * ys[i];
    }
    if (std::fabs(area) < 1e-6f) return;
    const float turn = area > 0 ? 1.0f : -1.0f;
    Cut edges[5];  // a kite's four sides and its extra cut
    float top = 1e30f, bottom = -1e30f;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        float ex = xs[j] - xs[i], ey = ys[j] - ys[i];
        const float l = std::sqrt(ex * ex + ey * ey);
        if (l < 1e-6f) {
            edges[i] = {0, 0, 1e30f};
            continue;
        }
        // Outward normal: to the right of an edge of a counter-clockwise (positive area) polygon.
        const float nx = turn * ey / l, ny = -turn * ex / l;
        edges[i] = {nx, ny, nx * xs[i] + ny * ys[i]};
        top = std::min(top, ys[i]);
        bottom = std::max(bottom, ys[i]);
    }
    edges[n++] = extra;
    const int row0 = std::max(0, ceilInt(top - 1.0f) - m.y0);
    const int row1 = std::min(m.h - 1, floorInt(bottom + 0.5f) - m.y0);
    for (int row = row0; row <= row1; ++row) {
        const float yc = float(m.y0 + row) + 0.5f;
        float lo = -1e30f, hi = 1e30f;
        withinCuts(edges, n, yc, 0.5f, lo, hi);
        if (lo > hi) continue;
        const int c0 = std::max(0, ceilInt(lo - 0.5f) - m.x0);
        const int c1 = std::min(m.w - 1, floorInt(hi - 0.5f) - m.x0);
        uint8_t* line = m.data + size_t(row) * size_t(m.stride);
        for (int col = c0; col <= c1; ++col) {
            const float xc = float(m.x0 + col) + 0.5f;
            float sd = -1e30f;
            for (int i = 0; i < n; ++i) sd = std::max(sd, edges[i].nx * xc + edges[i].ny * yc - edges[i].c);
            keep(line[col], 0.5f - sd);
        }
    }
}

// A curve's direction where it leaves p0 towards its handles (the first of them that is apart).
bool leaving(float x0, float y0, const float* towards, int n, float& dx, float& dy) {
    for (int i = 0; i < n; ++i) {
        dx = towards[2 * i] - x0;
        dy = towards[2 * i + 1] - y0;
        const float l = std::sqrt(dx * dx + dy * dy);
        if (l > kSame) {
            dx /= l;
            dy /= l;
            return true;
        }
    }
    return false;
}

// How far a curve's control points lie from its chord, squared: the curve lies in their hull, so
// no farther from the chord than that.
float chordError(const float* k) {
    const float dx = k[6] - k[0], dy = k[7] - k[1], v = dx * dx + dy * dy;
    float worst = 0;
    for (int i = 2; i <= 4; i += 2) {
        float ex = k[i] - k[0], ey = k[i + 1] - k[1];
        if (v > 0) {
            const float u = ex * dx + ey * dy;
            if (u >= v) {
                ex -= dx;
                ey -= dy;
            } else if (u > 0) {
                ex -= u / v * dx;
                ey -= u / v * dy;
            }
        }
        worst = std::max(worst, ex * ex + ey * ey);
    }
    return worst;
}

// The curve's points, halved until each half's control points lie within the tolerance of its
// chord, as Cairo flattens: a steep, nearly straight stretch (a spectrum's flank) takes a few
// chords where evenly spaced steps take dozens.
void bezierPoints(std::vector<float>& xy, float x0, float y0, const Segment& g) {
    constexpr int kDepth = 10;  // at most 1024 chords
    float stack[kDepth + 1][8];
    int depth[kDepth + 1];
    int top = 0;
    const float first[8] = {x0, y0, g.c1x, g.c1y, g.c2x, g.c2y, g.x, g.y};
    std::copy(first, first + 8, stack[0]);
    depth[0] = 0;
    while (top >= 0) {
        float* k = stack[top];
        if (depth[top] == kDepth || chordError(k) < kTolerance * kTolerance) {
            xy.push_back(k[6]);
            xy.push_back(k[7]);
            --top;
            continue;
        }
        // De Casteljau at the middle: the second half goes below the first, which is done next.
        float ab[2], bc[2], cd[2], abc[2], bcd[2], mid[2];
        for (int c = 0; c < 2; ++c) {
            ab[c] = (k[c] + k[2 + c]) * 0.5f;
            bc[c] = (k[2 + c] + k[4 + c]) * 0.5f;
            cd[c] = (k[4 + c] + k[6 + c]) * 0.5f;
            abc[c] = (ab[c] + bc[c]) * 0.5f;
            bcd[c] = (bc[c] + cd[c]) * 0.5f;
            mid[c] = (abc[c] + bcd[c]) * 0.5f;
        }
        const int d = depth[top] + 1;
        float* hi = stack[top];
        float* lo = stack[top + 1];
        const float second[8] = {mid[0], mid[1], bcd[0], bcd[1], cd[0], cd[1], k[6], k[7]};
        const float firstHalf[8] = {k[0], k[1], ab[0], ab[1], abc[0], abc[1], mid[0], mid[1]};
        std::copy(second, second + 8, hi);
        std::copy(firstHalf, firstHalf + 8, lo);
        depth[top] = d;
        depth[top + 1] = d;
        ++top;
    }
}

}  // namespace

void curvePoints(std::vector<float>& xy, float x0, float y0, const Segment& g) { bezierPoints(xy, x0, y0, g); }

bool flattenStroke(NVGcontext* ctx, FlatPath& f, const float* near) {
    f.xy.clear();
    f.tan.clear();
    f.starts.clear();
    f.closed.clear();
    auto& pts = f.scratch;
    auto& tans = f.scratchTan;
    const float none = std::nanf("");
    // A corner where a curve meets what comes before or after is judged by the curve's own
    // direction there, as Cairo judges whether a miter reaches past its limit: the chord
    // leans away from it. Each point keeps the direction arriving and leaving where a curve
    // gives one (none where its chords tell).
    auto pushPoint = [&](float x, float y) {
        pts.push_back(x);
        pts.push_back(y);
        tans.insert(tans.end(), {none, none, none, none});
    };
    auto& runs = ctx->nearRuns;
    auto meets = [near](float sx, float sy, const Segment& g) {
        float x1 = std::min(sx, g.x), x2 = std::max(sx, g.x), y1 = std::min(sy, g.y), y2 = std::max(sy, g.y);
        if (g.curve) {
            x1 = std::min({x1, g.c1x, g.c2x}), x2 = std::max({x2, g.c1x, g.c2x});
            y1 = std::min({y1, g.c1y, g.c2y}), y2 = std::max({y2, g.c1y, g.c2y});
        }
        return x2 >= near[0] && x1 <= near[2] && y2 >= near[1] && y1 <= near[3];
    };
    for (const SubPath& whole : ctx->path) {
        const SubPath* parts = &whole;
        size_t partCount = 1;
        if (near && !whole.closed && !whole.segs.empty()) {
            // The runs of segments that meet the box, each with a neighbour on either side.
            const size_t n = whole.segs.size();
            auto& meet = ctx->nearMeet;
            meet.assign(n, 0);
            float sx = whole.x0, sy = whole.y0;
            for (size_t k = 0; k < n; ++k) {
                meet[k] = meets(sx, sy, whole.segs[k]);
                sx = whole.segs[k].x;
                sy = whole.segs[k].y;
            }
            size_t used = 0;
            for (size_t k = 0; k < n;) {
                const bool keep = meet[k] || (k > 0 && meet[k - 1]) || (k + 1 < n && meet[k + 1]);
                if (!keep) {
                    ++k;
                    continue;
                }
                if (used == runs.size()) runs.emplace_back();
                SubPath& run = runs[used++];
                run.winding = whole.winding;
                run.closed = false;
                run.x0 = k == 0 ? whole.x0 : whole.segs[k - 1].x;
                run.y0 = k == 0 ? whole.y0 : whole.segs[k - 1].y;
                const size_t first = k;
                while (k < n && (meet[k] || (k > 0 && meet[k - 1]) || (k + 1 < n && meet[k + 1]))) ++k;
                run.segs.assign(whole.segs.begin() + long(first), whole.segs.begin() + long(k));
            }
            parts = runs.data();
            partCount = used;
        }
        for (size_t part = 0; part < partCount; ++part) {
        const SubPath& sp = parts[part];
        pts.clear();
        tans.clear();
        pushPoint(sp.x0, sp.y0);
        float px = sp.x0, py = sp.y0;
        for (const Segment& g : sp.segs) {
            if (g.curve) {
                float dx, dy;
                const float ahead[6] = {g.c1x, g.c1y, g.c2x, g.c2y, g.x, g.y};
                if (leaving(px, py, ahead, 3, dx, dy)) {
                    tans[tans.size() - 2] = dx;
                    tans[tans.size() - 1] = dy;
                }
                const size_t first = pts.size();
                bezierPoints(pts, px, py, g);
                tans.resize(tans.size() + 2 * (pts.size() - first), none);
                const float behind[6] = {g.c2x, g.c2y, g.c1x, g.c1y, px, py};
                if (leaving(g.x, g.y, behind, 3, dx, dy)) {
                    tans[tans.size() - 4] = -dx;
                    tans[tans.size() - 3] = -dy;
                }
            } else {
                pushPoint(g.x, g.y);
            }
            px = g.x;
            py = g.y;
        }
        const size_t start = f.xy.size() / 2;
        for (size_t i = 0; i < pts.size(); i += 2) {
            const float x = pts[i], y = pts[i + 1];
            if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e6f || std::fabs(y) > 1e6f) return false;
            const float* t = &tans[2 * i];
            const size_t n = f.xy.size() / 2;
            if (n > start && std::fabs(f.xy[2 * n - 2] - x) < kSame && std::fabs(f.xy[2 * n - 1] - y) < kSame) {
                // One point with the last: what leaves from here leaves from that one.
                if (!std::isnan(t[2])) {
                    f.tan[4 * n - 2] = t[2];
                    f.tan[4 * n - 1] = t[3];
                }
                continue;
            }
            f.xy.push_back(x);
            f.xy.push_back(y);
            f.tan.insert(f.tan.end(), t, t + 4);
        }
        size_t n = f.xy.size() / 2 - start;
        if (sp.closed && n > 2 && std::fabs(f.xy[2 * start] - f.xy[f.xy.size() - 2]) < kSame &&
            std::fabs(f.xy[2 * start + 1] - f.xy.back()) < kSame) {
            // The closing point is the first: it brings the direction arriving there.
            if (!std::isnan(f.tan[f.tan.size() - 4])) {
                f.tan[4 * start] = f.tan[f.tan.size() - 4];
                f.tan[4 * start + 1] = f.tan[f.tan.size() - 3];
            }
            f.xy.resize(f.xy.size() - 2);
            f.tan.resize(f.tan.size() - 4);
            --n;
        }
        if (n < 2) {
            // A lone move draws nothing; a dot (a segment of no length) has caps only Cairo draws.
            if (!sp.segs.empty() && parts == &whole) return false;
            f.xy.resize(2 * start);
            f.tan.resize(4 * start);
            continue;
        }
        f.starts.push_back(uint32_t(start));
        f.closed.push_back(sp.closed ? 1 : 0);
        }
    }
    f.starts.push_back(uint32_t(f.xy.size() / 2));
    f.x1 = f.y1 = 1e30f;
    f.x2 = f.y2 = -1e30f;
    for (size_t i = 0; i + 1 < f.xy.size(); i += 2) {
        f.x1 = std::min(f.x1, f.xy[i]);
        f.x2 = std::max(f.x2, f.xy[i]);
        f.y1 = std::min(f.y1, f.xy[i + 1]);
        f.y2 = std::max(f.y2, f.xy[i + 1]);
    }
    return true;
}

bool rectScissors(const State& s) {
    for (const auto& q : s.scissors) {
        // Corners in order around the rectangle: each edge runs along one axis.
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) % 4;
            if (q[size_t(2 * i)] != q[size_t(2 * j)] && q[size_t(2 * i + 1)] != q[size_t(2 * j + 1)]) return false;
        }
    }
    return true;
}

void clipToScissors(const State& s, float& x1, float& y1, float& x2, float& y2) {
    for (const auto& q : s.scissors) {
        x1 = std::max(x1, std::min({q[0], q[2], q[4], q[6]}));
        x2 = std::min(x2, std::max({q[0], q[2], q[4], q[6]}));
        y1 = std::max(y1, std::min({q[1], q[3], q[5], q[7]}));
        y2 = std::min(y2, std::max({q[1], q[3], q[5], q[7]}));
    }
}

void rasterStroke(NVGcontext* ctx, const State& s, const FlatPath& f, float width, uint8_t* data, int stride, int x0,
                  int y0, int w, int h) {
    Raster m{data, stride, x0, y0, w, h};
    const float r = width * 0.5f;
    for (size_t sub = 0; sub + 1 < f.starts.size(); ++sub) {
        const float* p = f.xy.data() + 2 * size_t(f.starts[sub]);
        const int n = int(f.starts[sub + 1] - f.starts[sub]);
        const bool closed = f.closed[sub] != 0;
        const int segments = closed ? n : n - 1;
        auto pt = [&](int i, float& x, float& y) {
            i = ((i % n) + n) % n;
            x = p[2 * i];
            y = p[2 * i + 1];
        };
        auto dir = [&](int i, float& dx, float& dy) {  // of segment i, from point i to i + 1
            float ax, ay, bx, by;
            pt(i, ax, ay);
            pt(i + 1, bx, by);
            dx = bx - ax;
            dy = by - ay;
            const float l = std::sqrt(dx * dx + dy * dy);
            dx /= l;
            dy /= l;
        };
        auto& pieces = ctx->strokePieces;
        // The corner at point i, between segments i - 1 and i: a bevel cut for both, or a kite.
        auto corner = [&](int i, Piece* before) {
            float d1x, d1y, d2x, d2y;
            dir(i - 1, d1x, d1y);
            dir(i, d2x, d2y);
            const float dot = d1x * d2x + d1y * d2y;
            float vx, vy;
            pt(i, vx, vy);
            // The half disc reaches r past the corner; what follows may reach less far (a short
            // step), and nothing of the stroke lies beyond the farthest of it and of the join.
            const Piece& after = pieces[size_t(i % segments)];
            const float sine = std::fabs(d1x * d2y - d1y * d2x);
            float reach = std::max(0.0f, d1x * (after.bx - vx) + d1y * (after.by - vy)) + r * sine;
            if (s.lineJoin == NVG_ROUND && dot <= 0) reach = r;
            if (reach < r) before->cuts[before->nCuts++] = Cut{d1x, d1y, d1x * vx + d1y * vy + reach};
            float mx = d1x - d2x, my = d1y - d2y;  // towards the outside of the turn
            const float ml = std::sqrt(mx * mx + my * my);
            if (ml < 1e-4f || s.lineJoin == NVG_ROUND) return;
            mx /= ml;
            my /= ml;
            const float half = std::sqrt(std::max(0.0f, (1 + dot) * 0.5f));  // cos of half the turn
            const float* t = f.tan.data() + 4 * (size_t(f.starts[sub]) + size_t(((i % n) + n) % n));
            const float inX = std::isnan(t[0]) ? d1x : t[0], inY = std::isnan(t[0]) ? d1y : t[1];
            const float outX = std::isnan(t[2]) ? d2x : t[2], outY = std::isnan(t[2]) ? d2y : t[3];
            const float judged = inX * outX + inY * outY;
            const bool mitre = s.lineJoin == NVG_MITER && 2 <= s.miterLimit * s.miterLimit * (1 + judged);
            if (mitre) {
                if (half <= 0 || r / half - r < kMiterReach) return;
                // Away from the side the path turns to (near a hairpin the bisector is no guide).
                const float side = d1x * d2y - d1y * d2x > 0 ? -r : r;
                auto outward = [&](float dx, float dy, float& ox, float& oy) {
                    ox = -dy * side;
                    oy = dx * side;
                };
                float o1x, o1y, o2x, o2y;
                outward(d1x, d1y, o1x, o1y);
                outward(d2x, d2y, o2x, o2y);
                const float reach = r / half;
                const float xs[4] = {vx, vx + o1x, vx + mx * reach, vx + o2x};
                const float ys[4] = {vy, vy + o1y, vy + my * reach, vy + o2y};
                const float tx = vx + mx * reach, ty = vy + my * reach;
                rasterConvex(m, xs, ys, 4, Cut{mx, my, mx * tx + my * ty});
                return;
            }
            before->cuts[before->nCuts++] = Cut{mx, my, mx * vx + my * vy + r * half};
        };
        pieces.assign(size_t(segments), Piece{});
        // Each piece starts square at its first point and ends in the half disc around its last:
        // that half disc holds the outside of the corner that follows (what a round join adds),
        // while the next piece's square start covers the inside. A bevel cuts the half disc at the
        // corner's chord, a miter adds its kite. A round cap keeps the first piece's back half.
        for (int i = 0; i < segments; ++i) {
            Piece& q = pieces[size_t(i)];
            pt(i, q.ax, q.ay);
            pt(i + 1, q.bx, q.by);
            float dx, dy;
            dir(i, dx, dy);
            if (i == 0 && !closed && s.lineCap == NVG_SQUARE) {
                q.ax -= dx * r;
                q.ay -= dy * r;
            }
            if (i > 0 || closed || s.lineCap != NVG_ROUND) q.cuts[q.nCuts++] = Cut{-dx, -dy, -(dx * q.ax + dy * q.ay)};
        }
        if (!closed && s.lineCap != NVG_ROUND) {
            Piece& b = pieces.back();
            float dx, dy;
            dir(n - 2, dx, dy);
            if (s.lineCap == NVG_SQUARE) {
                b.bx += dx * r;
                b.by += dy * r;
            }
            b.cuts[b.nCuts++] = Cut{dx, dy, dx * b.bx + dy * b.by};
        }
        for (int i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i)
            corner(i, &pieces[size_t((i - 1 + segments) % segments)]);
        for (const Piece& q : pieces) rasterPiece(m, q, r);
    }
    cutToScissors(ctx, s, data, stride, x0, y0, w, h);
}

void cutToScissors(NVGcontext* ctx, const State& s, uint8_t* data, int stride, int x0, int y0, int w, int h) {
    // Scissors that are rectangles along the axes leave their overlap, a rectangle too; it cuts
    // the edge rows and columns by how much of each pixel it leaves, as Cairo's clip would.
    if (s.scissors.empty()) return;
    float sx0 = -1e30f, sy0 = -1e30f, sx1 = 1e30f, sy1 = 1e30f;
    clipToScissors(s, sx0, sy0, sx1, sy1);
    auto& rowF = ctx->strokeRows;
    auto& colF = ctx->strokeCols;
    rowF.resize(size_t(h));
    colF.resize(size_t(w));
    for (int y = 0; y < h; ++y) {
        const float a = float(y0 + y);
        rowF[size_t(y)] = std::clamp(std::min(a + 1, sy1) - std::max(a, sy0), 0.0f, 1.0f);
    }
    for (int x = 0; x < w; ++x) {
        const float a = float(x0 + x);
        colF[size_t(x)] = std::clamp(std::min(a + 1, sx1) - std::max(a, sx0), 0.0f, 1.0f);
    }
    auto& edgeCols = ctx->strokeEdgeCols;
    edgeCols.clear();
    for (int x = 0; x < w; ++x)
        if (colF[size_t(x)] < 1.0f) edgeCols.push_back(x);
    auto scale = [](uint8_t& v, float f) {
        if (v) v = uint8_t(float(v) * f + 0.5f);
    };
    for (int y = 0; y < h; ++y) {
        uint8_t* line = data + size_t(y) * size_t(stride);
        const float fy = rowF[size_t(y)];
        if (fy < 1.0f)
            for (int x = 0; x < w; ++x) scale(line[x], fy * colF[size_t(x)]);
        else
            for (int x : edgeCols) scale(line[x], colF[size_t(x)]);
    }
}

}  // namespace kv::canvas::detail
