// Fill coverage of the canvas's own: each pixel's exact area under the path by the non-zero
// rule, in whole numbers (1/256 of a pixel). A pixel's coverage depends on the path alone, never
// on the part of the canvas asked for, so a retained frame paints a long curve's fill again only
// where it changed. (Cairo's coverage of a part can differ by a level from its coverage of the
// whole, which made every changed frame rasterise the whole fill.)
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kv::canvas::detail {

namespace {

constexpr int kShift = 8;
constexpr int64_t kOne = int64_t(1) << kShift;
constexpr int64_t kFull = 2 * kOne * kOne;  // a covered pixel's cover * 2 * kOne - area: 2^(2 kShift + 1)
// Beyond this many pixels from the origin the products of two coordinates could overflow.
constexpr float kFar = 4.0e6f;
// Rows done at a time: the cells of a whole window's width stay a few hundred kilobytes.
constexpr int kBandRows = 32;

int64_t floorDiv(int64_t a, int64_t b) {  // b > 0
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t fixedOf(float v) { return int64_t(std::llround(double(v) * double(kOne))); }

// The cells of rows y0 .. y0 + h of columns x0 .. x0 + w, as one sum a row: a piece in column
// x0 + i adds its cover * 2 * kOne less its area at index 1 + i and its area at 2 + i, so that a
// pixel's cover * 2 * kOne - area is the sum of its row up to its index. Index 0 takes the
// cover of all that lies left of x0 (the areas there cancel). Each row notes the indices it was
// given from 1 on: beyond them its sum holds.
struct Cells {
    int x0, y0, w, h;
    std::vector<int64_t>& sum;
    std::vector<int>& lo;
    std::vector<int>& hi;
    size_t row(int r) const { return size_t(r - y0) * size_t(w + 2); }
    void left(int r, int64_t dy, int sign) { sum[row(r)] += sign * dy * 2 * kOne; }
    void add(int r, int64_t column, int64_t fa, int64_t fb, int64_t dy, int sign) {
        if (column < x0) return left(r, dy, sign);
        if (column >= int64_t(x0) + w) return;
        const int i = int(column - x0) + 1;
        const int64_t area = sign * (fa + fb) * dy;
        int64_t* at = sum.data() + row(r) + size_t(i);
        at[0] += sign * dy * 2 * kOne - area;
        at[1] += area;
        const size_t k = size_t(r - y0);
        lo[k] = std::min(lo[k], i);
        hi[k] = std::max(hi[k], i + 2);
    }
};

// One edge's share of the cells, from top to bottom: its sign carries its direction. Every
// crossing of a row or column is worked out from the edge's own end points, so the cells of any
// part come out as in the whole.
void walkEdge(const FillEdge& e, Cells& c) {
    const int64_t xa = e.xa, ya = e.ya, xb = e.xb, yb = e.yb, dy = yb - ya;
    const int64_t firstRow = std::max<int64_t>(floorDiv(ya, kOne), c.y0);
    const int64_t lastRow = std::min<int64_t>(floorDiv(yb - 1, kOne), int64_t(c.y0) + c.h - 1);
    const int64_t left = int64_t(c.x0) * kOne, right = (int64_t(c.x0) + c.w) * kOne;
    if (std::min(xa, xb) >= right) return;  // nothing to the right of it is in the part
    const bool allLeft = std::max(xa, xb) < left;
    auto xAt = [&](int64_t y) { return xa + floorDiv((xb - xa) * (y - ya), dy); };
    for (int64_t r = firstRow; r <= lastRow; ++r) {
        const int row = int(r);
        const int64_t top = r * kOne;
        const int64_t y0 = std::max(ya, top), y1 = std::min(yb, top + kOne);
        if (allLeft) {
            c.left(row, y1 - y0, e.sign);
            continue;
        }
        const int64_t x0 = xAt(y0), x1 = xAt(y1);
        const int64_t col0 = floorDiv(x0, kOne), col1 = floorDiv(x1, kOne);
        if (std::min(col0, col1) >= int64_t(c.x0) + c.w) continue;
        if (std::max(col0, col1) < c.x0) {
            c.left(row, y1 - y0, e.sign);
            continue;
        }
        if (col0 == col1) {
            c.add(row, col0, x0 - col0 * kOne, x1 - col0 * kOne, y1 - y0, e.sign);
            continue;
        }
        // Across columns: the height at each column edge between, from the row's two ends.
        auto yAt = [&](int64_t x) {
            const int64_t num = (y1 - y0) * (x - x0), den = x1 - x0;
            return y0 + (den > 0 ? floorDiv(num, den) : floorDiv(-num, -den));
        };
        const int64_t lo = std::max(std::min(col0, col1), int64_t(c.x0) - 1);
        const int64_t hi = std::min(std::max(col0, col1), int64_t(c.x0) + c.w);
        if (x1 > x0) {
            // Columns col0 .. col1 left to right; those before lo go to index 0 as one.
            int64_t px = x0, py = y0, col = col0;
            if (col0 < lo) {
                const int64_t ex = lo * kOne, ey = yAt(ex);
                c.left(row, ey - py, e.sign);
                px = ex, py = ey, col = lo;
            }
            for (; col <= hi; ++col) {
                const bool last = col == col1;
                const int64_t ex = last ? x1 : (col + 1) * kOne, ey = last ? y1 : yAt(ex);
                c.add(row, col, px - col * kOne, ex - col * kOne, ey - py, e.sign);
                px = ex, py = ey;
                if (last) break;
            }
        } else {
            // Right to left: from col0 down to col1; nothing right of the part counts.
            int64_t px = x0, py = y0, col = col0;
            if (col0 > hi) {
                const int64_t ex = hi * kOne + kOne, ey = yAt(ex);
                px = ex, py = ey, col = hi;
            }
            for (; col >= col1; --col) {
                const bool last = col == col1;
                const int64_t ex = last ? x1 : col * kOne, ey = last ? y1 : yAt(ex);
                if (col < lo) {
                    c.left(row, y1 - py, e.sign);  // the rest lies left of the part
                    break;
                }
                c.add(row, col, px - col * kOne, ex - col * kOne, ey - py, e.sign);
                px = ex, py = ey;
            }
        }
    }
}

}  // namespace

bool fillEdges(NVGcontext* ctx, Scratch<FillEdge>& edges) {
    edges.clear();
    auto& pts = ctx->fillPoints;
    for (const SubPath& sp : ctx->path) {
        // The direction a solid or a hole is given, as the path handed to Cairo turns it.
        int sign = 1;
        if (sp.segs.size() >= 2) {
            const float a = polygonArea(sp);
            if ((sp.winding == NVG_CCW && a > 0) || (sp.winding == NVG_CW && a < 0)) sign = -1;
        }
        pts.clear();
        pts.push_back(sp.x0);
        pts.push_back(sp.y0);
        float px = sp.x0, py = sp.y0;
        for (const Segment& g : sp.segs) {
            if (g.curve) {
                curvePoints(pts, px, py, g);
            } else {
                pts.push_back(g.x);
                pts.push_back(g.y);
            }
            px = g.x;
            py = g.y;
        }
        const size_t n = pts.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const float x = pts[2 * i], y = pts[2 * i + 1];
            if (!(std::fabs(x) < kFar && std::fabs(y) < kFar)) return false;
        }
        for (size_t i = 0; i < n; ++i) {
            const size_t j = i + 1 == n ? 0 : i + 1;  // every sub-path is closed when filled
            FillEdge e{fixedOf(pts[2 * i]), fixedOf(pts[2 * i + 1]), fixedOf(pts[2 * j]), fixedOf(pts[2 * j + 1]), sign};
            if (e.ya == e.yb) continue;  // level: covers nothing
            if (e.ya > e.yb) {
                std::swap(e.xa, e.xb);
                std::swap(e.ya, e.yb);
                e.sign = -e.sign;
            }
            edges.push_back(e);
        }
    }
    // By their tops: a band of rows looks only at the edges that start above its end.
    std::sort(edges.begin(), edges.end(), [](const FillEdge& a, const FillEdge& b) { return a.ya < b.ya; });
    return true;
}

void rasterFill(NVGcontext* ctx, const std::vector<FillEdge>& edges, uint8_t* data, int stride, int x0, int y0, int w,
                int h) {
    auto& sums = ctx->fillSums;
    auto& lo = ctx->fillRowsFrom;
    auto& hi = ctx->fillRowsTo;
    auto value = [](int64_t v) {
        const uint64_t a = uint64_t(v < 0 ? -v : v);
        return a >= uint64_t(kFull) ? uint8_t(255) : uint8_t((a * 255 + kFull / 2) >> (2 * kShift + 1));
    };
    for (int band = 0; band < h; band += kBandRows) {
        const int rows = std::min(kBandRows, h - band);
        sums.assign(size_t(w + 2) * size_t(rows), 0);
        lo.assign(size_t(rows), w + 2);
        hi.assign(size_t(rows), 0);
        Cells c{x0, y0 + band, w, rows, sums, lo, hi};
        const int64_t top = int64_t(y0 + band) * kOne, bottom = top + int64_t(rows) * kOne;
        for (const FillEdge& e : edges) {
            if (e.ya >= bottom) break;
            if (e.yb > top) walkEdge(e, c);
        }
        for (int r = 0; r < rows; ++r) {
            uint8_t* out = data + size_t(band + r) * size_t(stride);
            const int64_t* cell = sums.data() + size_t(r) * size_t(w + 2);
            int64_t sum = cell[0];
            // Pixel i is index i + 1: before the row's first noted index and after its last, its
            // sum holds.
            const int from = std::clamp(lo[size_t(r)] - 1, 0, w), to = std::clamp(hi[size_t(r)] - 1, 0, w);
            std::memset(out, value(sum), size_t(from));
            for (int i = from; i < to; ++i) {
                sum += cell[i + 1];
                out[i] = value(sum);
            }
            if (to < w) std::memset(out + to, value(sum), size_t(w - to));
        }
    }
}

}  // namespace kv::canvas::detail
