// The drawing of one hit and the pens that take it.
#include "draw_hits.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "draw_helpers.h"
#include "skarn/ui/draw.h"
#include "skarn/ui/format.h"
#include "skarn/ui/hittest.h"

namespace skarn::ui {

namespace L = layout;

namespace {
// The smaller distance to a neighbouring hit, which sizes a hit's rings and shows its gain text.
float hitGap(const ViewData& d, size_t k) {
    const float prev = k > 0 ? d.hits[k - 1].x : L::kWave.x - 1000;
    const float next = k + 1 < d.hits.size() ? d.hits[k + 1].x : L::kWave.r();
    return std::min(d.hits[k].x - prev, next - d.hits[k].x);
}
}  // namespace

void DrawHit(HitPen& pen, const ViewData& d, size_t k, int activeHit) {
    const Rect& W = L::kWave;
    const float cy = W.y + W.h / 2, half = W.h / 2 - 4;
    auto fracOfDb = [&](float db) { return fracOf(d, ampDb(std::pow(10.0f, db / 20))); };
    const HitView& h = d.hits[k];
    const float gap = hitGap(d, k);
    const bool hl = int(k) == d.selectedIndex || h.selected;
    const float fIn = fracOfDb(h.levelDb);
    const float yIn = cy - fIn * half;
    if (h.bleed) {
        pen.dashes(h.x, yIn, cy - 2, col::rgba(150, 153, 160, 110));
        const NVGcolor fill = col::rgba(17, 19, 23, 220), ring = col::rgba(150, 153, 160, hl ? 255 : 170);
        pen.circle(h.x + 4, yIn, std::clamp(0.13f * gap, 3.0f, 5.0f), &fill, &ring, 1.2f);
        return;
    }
    if (h.bypassed) {
        const NVGcolor ring = col::rgba(150, 153, 160, 200);
        pen.circle(h.x, yIn, 3.5f, nullptr, &ring, 1.2f);
        return;
    }
    // The ys as HitHandleOf takes them (LevelY), without working them out again.
    const float fOut = fracOfDb(h.outDb);
    const HitHandle H = HitHandleOf(d, unsigned(k), hl, yIn, cy - fOut * half);
    const float o = hl ? 1.0f : 0.8f;
    const float r = H.radius, ri = H.innerRadius, yOut = H.yOut;
    for (bool upper : {true, false}) {
        const float a = upper ? cy - fIn * half : cy + fIn * half;
        const float b = upper ? cy - fOut * half : cy + fOut * half;
        if (std::fabs(a - b) > 1) {
            const NVGcolor from = h.outDb > h.levelDb ? col::rgba(255, 255, 255, int(110 * o))
                                                      : col::rgba(8, 10, 12, int(200 * o));
            pen.shade(h.x, std::min(a, b), H.width, std::fabs(a - b), from, WithAlpha(from, 0));
            pen.rule(h.x, h.x + H.width, b, hl ? 2.0f : 1.5f, col::rgba(255, 255, 255, int(240 * o)),
                     col::rgba(255, 255, 255, 30));
        }
    }
    if (int(k) == activeHit) {
        const NVGcolor ring = col::rgba(255, 255, 255, 150);
        pen.circle(H.x, yOut, r + 4, nullptr, &ring, 1.2f);
    }
    if (std::fabs(yOut - H.yIn) > r + ri) {
        const float s = H.yIn > yOut ? -1.0f : 1.0f;
        const NVGcolor ac = col::rgba(255, 183, 74, hl ? 240 : 200);
        pen.stem(H.x, H.yIn + s * ri, yOut - 1.9f * s * r, std::clamp(0.42f * r, 1.6f, 3.2f), ac);
        pen.arrow(H.x, yOut, r, s, ac);
    }
    const NVGcolor ringFill = col::rgba(17, 19, 23, 200), ringEdge = col::rgba(170, 174, 182);
    pen.circle(H.x, H.yIn, ri, &ringFill, &ringEdge, std::max(1.2f, 0.3f * ri));
    if (hl) pen.glow(H.x, yOut, r / 2, 3 * r, WithAlpha(col::accent, 0.45f), WithAlpha(col::accent, 0));
    pen.circle(H.x, yOut, r, &col::accent, nullptr, 0);
    if (gap >= 58 && std::fabs(h.outDb - h.levelDb) >= 0.05f) {
        const float s = std::clamp(0.16f * gap, 10.0f, 13.0f);
        const float ly = std::max(std::min(yOut, H.yIn) - r - 12, W.y + 10);
        pen.gainText(H.x, ly, s, FormatDb(h.outDb - h.levelDb, true, 1), hl);
    }
    if (h.edited) pen.circle(h.x + 10, yOut, 2.2f, &col::accent, nullptr, 0);
    if (h.ownLevelling) pen.circle(h.x + 10, yOut - 8, 2.4f, nullptr, &col::accent, 1);
}

// ---- the canvas

void CanvasPen::circle(float cx, float cy, float r, const NVGcolor* fill, const NVGcolor* stroke, float width) {
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, r);
    if (fill) {
        nvgFillColor(vg, *fill);
        nvgFill(vg);
    }
    if (stroke) {
        nvgStrokeColor(vg, *stroke);
        nvgStrokeWidth(vg, width);
        nvgStroke(vg);
    }
}

void CanvasPen::glow(float cx, float cy, float r0, float r1, NVGcolor inner, NVGcolor outer) {
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, r1);
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, r0, r1, inner, outer));
    nvgFill(vg);
}

void CanvasPen::shade(float x, float y, float w, float h, NVGcolor left, NVGcolor right) {
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    nvgFillPaint(vg, nvgLinearGradient(vg, x, 0, x + w, 0, left, right));
    nvgFill(vg);
}

void CanvasPen::rule(float x0, float x1, float y, float width, NVGcolor left, NVGcolor right) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, x0, y);
    nvgLineTo(vg, x1, y);
    nvgStrokePaint(vg, nvgLinearGradient(vg, x0, 0, x1, 0, left, right));
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

void CanvasPen::stem(float x, float y0, float y1, float width, NVGcolor c) { line(vg, x, y0, x, y1, width, c); }

void CanvasPen::dashes(float x, float y0, float y1, NVGcolor c) {
    nvgBeginPath(vg);
    for (float y = y0; y < y1; y += 5) {
        nvgMoveTo(vg, x, y);
        nvgLineTo(vg, x, std::min(y + 2.5f, y1));
    }
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
}

void CanvasPen::arrow(float x, float y, float r, float s, NVGcolor c) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, x, y - s * r);
    nvgLineTo(vg, x - 0.8f * r, y - 2.1f * s * r);
    nvgLineTo(vg, x + 0.8f * r, y - 2.1f * s * r);
    nvgClosePath(vg);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

void CanvasPen::gainText(float cx, float ly, float s, const std::string& text, bool highlighted) {
    Font(vg, "Rajdhani", 1.6f * s);
    const float tw = TrackedWidth(vg, text.c_str(), 0.39f);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, cx - tw / 2 - 6, ly - 0.85f * s, tw + 12, 1.7f * s, 4);
    nvgFillColor(vg, col::rgba(12, 14, 17, 225));
    nvgFill(vg);
    nvgStrokeColor(vg, col::rgba(255, 183, 74, highlighted ? 230 : 120));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    nvgFillColor(vg, col::accent);
    DrawTracked(vg, cx, ly + 0.5f, text.c_str(), 0.39f, 1);
}

// ---- where the shapes reach

namespace {
// Anti-aliasing reaches into the pixel beyond an edge; one more for rounding.
constexpr float kEdge = 2;
// How far the gain text may reach either side of its handle (its box and text).
constexpr float kTextReach = 48;
}  // namespace

void ReachPen::grow(float ax, float ay, float bx, float by) {
    const float top = std::min(ay, by) - kEdge, bottom = std::max(ay, by) + kEdge;
    x0 = std::min(x0, std::min(ax, bx) - kEdge);
    y0 = std::min(y0, top);
    x1 = std::max(x1, std::max(ax, bx) + kEdge);
    y1 = std::max(y1, bottom);
    if (top < split) upperTop = std::min(upperTop, top), upperBottom = std::max(upperBottom, std::min(bottom, split));
    if (bottom > split) lowerTop = std::min(lowerTop, std::max(top, split)), lowerBottom = std::max(lowerBottom, bottom);
}

void ReachPen::circle(float cx, float cy, float r, const NVGcolor*, const NVGcolor* stroke, float width) {
    const float e = r + (stroke ? width / 2 : 0);
    grow(cx - e, cy - e, cx + e, cy + e);
}

void ReachPen::glow(float cx, float cy, float, float r1, NVGcolor, NVGcolor) { grow(cx - r1, cy - r1, cx + r1, cy + r1); }

void ReachPen::shade(float x, float y, float w, float h, NVGcolor, NVGcolor) { grow(x, y, x + w, y + h); }

void ReachPen::rule(float ax, float bx, float y, float width, NVGcolor, NVGcolor) {
    grow(ax, y - width / 2, bx, y + width / 2);
}

void ReachPen::stem(float x, float ay, float by, float width, NVGcolor) { grow(x - width / 2, ay, x + width / 2, by); }

void ReachPen::dashes(float x, float ay, float by, NVGcolor) {
    if (ay < by) grow(x - 0.5f, ay, x + 0.5f, by);
}

void ReachPen::arrow(float x, float y, float r, float s, NVGcolor) {
    grow(x - 0.8f * r, y - s * r, x + 0.8f * r, y - 2.1f * s * r);
}

void ReachPen::gainText(float cx, float ly, float s, const std::string&, bool) {
    grow(cx - kTextReach, ly - 0.85f * s - 0.5f, cx + kTextReach, ly + 0.85f * s + 0.5f);
}

// ---- painted in software

namespace {
float overlap(float a0, float a1, float b0, float b1) { return std::max(0.0f, std::min(a1, b1) - std::max(a0, b0)); }
NVGcolor mix(NVGcolor a, NVGcolor b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
// The upright cross-section of a shape at one x: [top, bottom) less the hole [holeTop, holeBottom).
struct Section {
    float top = 0, bottom = 0, holeTop = 0, holeBottom = 0;
};
// The whole numbers at or below and at or above v, for the pixel spans of shapes in view
// (without the library calls the baseline instruction set needs).
int below(float v) {
    const int i = int(v);
    return i - (v < float(i));
}
int above(float v) {
    const int i = int(v);
    return i + (v > float(i));
}
}  // namespace

void PaintPen::begin(int left, int top, int width, int height, float s, float originX, float originY,
                     const std::vector<std::pair<int, int>>& rows) {
    x0 = left;
    y0 = top;
    w = std::max(width, 0);
    h = std::max(height, 0);
    scale = s;
    ox = originX;
    oy = originY;
    // Only the rows kept are cleared: no shape reaches the others.
    px.resize(size_t(w) * size_t(h) * 4);
    for (const auto& [r0, r1] : rows)
        if (r1 > r0) std::fill_n(&px[size_t(r0) * size_t(w) * 4], size_t(r1 - r0) * size_t(w) * 4, 0.0f);
    failed = false;
}

void PaintPen::run(int c, int r0, int r1, const Tone& t, float cover) {
    r0 = std::max(r0, 0);
    r1 = std::min(r1, h);
    if (c < 0 || c >= w || r1 <= r0 || !(cover > 0)) return;
    const Lanes src = Lanes{t.r, t.g, t.b, t.a} * cover;
    const float keep = 1 - t.a * cover;
    const size_t down = size_t(w) * 4;
    float* p = &px[(size_t(r0) * size_t(w) + size_t(c)) * 4];
    for (int i = r0; i < r1; ++i, p += down) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        v = src + v * keep;
        std::memcpy(p, &v, sizeof v);
    }
}

void PaintPen::box(float ax, float ay, float bx, float by, NVGcolor left, NVGcolor right, float gx0, float gx1,
                   float alpha) {
    const float l = ax - float(x0), r = bx - float(x0), t = ay - float(y0), b = by - float(y0);
    const int c0 = std::max(0, below(l)), c1 = std::min(w, above(r));
    const int r0 = std::max(0, below(t)), r1 = std::min(h, above(b));
    if (c1 <= c0 || r1 <= r0) return;
    // The paint at each column's centre, as the canvas takes it at each pixel's centre, times
    // the share of the column the box holds; a few columns at a time.
    const float step = gx1 != gx0 ? 1 / (gx1 - gx0) : 0;
    const Lanes from = {left.r * left.a, left.g * left.a, left.b * left.a, left.a};
    const Lanes to = {right.r * right.a, right.g * right.a, right.b * right.a, right.a};
    constexpr int kChunk = 16;
    Lanes src[kChunk];
    float keep[kChunk];
    for (int a0 = c0; a0 < c1; a0 += kChunk) {
        const int n = std::min(kChunk, c1 - a0);
        for (int i = 0; i < n; ++i) {
            const int c = a0 + i;
            const float at = std::clamp((float(x0 + c) + 0.5f - gx0) * step, 0.0f, 1.0f);
            const float cover = c == c0 || c == c1 - 1 ? overlap(l, r, float(c), float(c + 1)) : 1.0f;
            src[i] = (from + (to - from) * at) * (cover * alpha);
            keep[i] = 1 - src[i][3];
        }
        // The first and last rows take the share of them the box holds, the rows between all of it.
        auto part = [&](int row, float share) {
            float* p = &px[(size_t(row) * size_t(w) + size_t(a0)) * 4];
            for (int i = 0; i < n; ++i, p += 4) {
                const Lanes s = src[i] * share;
                Lanes v;
                std::memcpy(&v, p, sizeof v);
                v = s + v * (1 - s[3]);
                std::memcpy(p, &v, sizeof v);
            }
        };
        part(r0, std::min(b, float(r0 + 1)) - std::max(t, float(r0)));
        for (int row = r0 + 1; row < r1 - 1; ++row) {
            float* p = &px[(size_t(row) * size_t(w) + size_t(a0)) * 4];
            for (int i = 0; i < n; ++i, p += 4) {
                Lanes v;
                std::memcpy(&v, p, sizeof v);
                v = src[i] + v * keep[i];
                std::memcpy(p, &v, sizeof v);
            }
        }
        if (r1 - r0 > 1) part(r1 - 1, std::min(b, float(r1)) - std::max(t, float(r1 - 1)));
    }
}

float PaintPen::strokeAlpha(float& width) const {
    // Thinner than a device pixel, a stroke fades rather than vanishes, as the canvas draws it.
    width *= scale;
    if (width >= 1) return 1;
    const float a = std::clamp(width, 0.0f, 1.0f);
    width = 1;
    return a * a;
}

const PaintPen::Stamp& PaintPen::stamp(int shape, float a, float b, float X, float Y, int& ix, int& iy) {
    // The spot to the nearest sixteenth of a pixel.
    ix = below(X);
    iy = below(Y);
    int fx = int((X - float(ix)) * kStampSteps + 0.5f), fy = int((Y - float(iy)) * kStampSteps + 0.5f);
    if (fx == kStampSteps) fx = 0, ++ix;
    if (fy == kStampSteps) fy = 0, ++iy;
    Stamps* set = nullptr;
    for (const auto& s : stamps)
        if (s->shape == shape && s->a == a && s->b == b) set = s.get();
    if (!set) {
        if (stamps.size() >= 32) stamps.clear();  // shapes come in a handful; a zoom keeps them
        stamps.push_back(std::make_unique<Stamps>());
        set = stamps.back().get();
        set->shape = shape;
        set->a = a;
        set->b = b;
    }
    Stamp& st = set->at[fy * kStampSteps + fx];
    if (!st.cover.empty()) return st;
    // The spot within pixel (0, 0); the coverage of each pixel from kStampSamples upright
    // cross-sections across it, each exact along its height.
    constexpr int kStampSamples = 8;
    const float sx = float(fx) / kStampSteps, sy = float(fy) / kStampSteps;
    auto chord = [sx](float x, float radius) {
        const float d = x - sx, q = radius * radius - d * d;
        return q > 0 ? std::sqrt(q) : -1.0f;
    };
    auto section = [&](float x) {
        if (shape == kArrow) {
            const float d = std::fabs(x - sx);
            if (d > a) return Section{};
            const float side = sy + b * d / a, base = sy + b;
            return Section{std::min(side, base), std::max(side, base), 0, 0};
        }
        const float o = chord(x, a);
        if (o < 0) return Section{};
        const float n = b > 0 ? chord(x, b) : -1.0f;
        return n < 0 ? Section{sy - o, sy + o, 0, 0} : Section{sy - o, sy + o, sy - n, sy + n};
    };
    const float reachUp = shape == kArrow ? std::max(0.0f, -b) : a, reachDown = shape == kArrow ? std::max(0.0f, b) : a;
    st.left = below(sx - a);
    st.top = below(sy - reachUp);
    st.w = above(sx + a) - st.left;
    st.h = above(sy + reachDown) - st.top;
    st.cover.assign(size_t(st.w) * size_t(st.h), 0.0f);
    for (int c = 0; c < st.w; ++c)
        for (int i = 0; i < kStampSamples; ++i) {
            const Section q = section(float(st.left + c) + (float(i) + 0.5f) / kStampSamples);
            if (!(q.bottom > q.top)) continue;
            for (int r = 0; r < st.h; ++r) {
                const float top = float(st.top + r), bottom = top + 1;
                st.cover[size_t(r) * size_t(st.w) + size_t(c)] +=
                    (overlap(q.top, q.bottom, top, bottom) - overlap(q.holeTop, q.holeBottom, top, bottom)) / kStampSamples;
            }
        }
    return st;
}

void PaintPen::lay(const Stamp& st, int ix, int iy, const Tone& t) {
    const int cl = ix + st.left - x0, rt = iy + st.top - y0;
    const int c0 = std::max(cl, 0), c1 = std::min(cl + st.w, w), r0 = std::max(rt, 0), r1 = std::min(rt + st.h, h);
    const Lanes tone = {t.r, t.g, t.b, t.a};
    for (int r = r0; r < r1; ++r) {
        const float* cover = &st.cover[size_t(r - rt) * size_t(st.w) + size_t(c0 - cl)];
        float* p = &px[(size_t(r) * size_t(w) + size_t(c0)) * 4];
        for (int c = c0; c < c1; ++c, ++cover, p += 4) {
            const float k = *cover;
            if (!(k > 0)) continue;
            Lanes v;
            std::memcpy(&v, p, sizeof v);
            v = tone * k + v * (1 - t.a * k);
            std::memcpy(p, &v, sizeof v);
        }
    }
}

void PaintPen::disc(float X, float Y, float outer, float inner, const Tone& t) {
    int ix, iy;
    const Stamp& st = stamp(kCircle, outer, inner, X, Y, ix, iy);
    lay(st, ix, iy, t);
}

void PaintPen::circle(float cx, float cy, float r, const NVGcolor* fill, const NVGcolor* stroke, float width) {
    const float X = dx(cx), Y = dy(cy), R = r * scale;
    if (fill) {
        const float a = fill->a;
        disc(X, Y, R, 0, Tone{fill->r * a, fill->g * a, fill->b * a, a});
    }
    if (stroke) {
        float sw = width;
        const float a = stroke->a * strokeAlpha(sw);
        disc(X, Y, R + sw / 2, R - sw / 2, Tone{stroke->r * a, stroke->g * a, stroke->b * a, a});
    }
}

void PaintPen::glow(float cx, float cy, float r0, float r1, NVGcolor inner, NVGcolor outer) {
    const float X = dx(cx), Y = dy(cy), R0 = r0 * scale, R1 = r1 * scale;
    const int c0 = std::max(0, below(X - R1) - x0), c1 = std::min(w, above(X + R1) - x0);
    const int q0 = std::max(0, below(Y - R1) - y0), q1 = std::min(h, above(Y + R1) - y0);
    for (int c = c0; c < c1; ++c)
        for (int q = q0; q < q1; ++q) {
            const float ddx = float(x0 + c) + 0.5f - X, ddy = float(y0 + q) + 0.5f - Y;
            const float d = std::sqrt(ddx * ddx + ddy * ddy);
            const NVGcolor m = mix(inner, outer, R1 > R0 ? std::clamp((d - R0) / (R1 - R0), 0.0f, 1.0f) : 1.0f);
            run(c, q, q + 1, Tone{m.r * m.a, m.g * m.a, m.b * m.a, m.a}, std::clamp(R1 + 0.5f - d, 0.0f, 1.0f));
        }
}

void PaintPen::shade(float x, float y, float rw, float rh, NVGcolor left, NVGcolor right) {
    box(dx(x), dy(y), dx(x + rw), dy(y + rh), left, right, dx(x), dx(x + rw), 1);
}

void PaintPen::rule(float ax, float bx, float y, float width, NVGcolor left, NVGcolor right) {
    float sw = width;
    const float a = strokeAlpha(sw);
    box(dx(ax), dy(y) - sw / 2, dx(bx), dy(y) + sw / 2, left, right, dx(ax), dx(bx), a);
}

void PaintPen::stem(float x, float ay, float by, float width, NVGcolor c) {
    float sw = width;
    const float a = strokeAlpha(sw);
    box(dx(x) - sw / 2, dy(std::min(ay, by)), dx(x) + sw / 2, dy(std::max(ay, by)), c, c, 0, 0, a);
}

void PaintPen::dashes(float x, float ay, float by, NVGcolor c) {
    float sw = 1;
    const float a = strokeAlpha(sw);
    for (float y = ay; y < by; y += 5) box(dx(x) - sw / 2, dy(y), dx(x) + sw / 2, dy(std::min(y + 2.5f, by)), c, c, 0, 0, a);
}

void PaintPen::arrow(float x, float y, float r, float s, NVGcolor c) {
    // Its tip and shape (the spot and size of a stamp) as the canvas's corners give them.
    const float R = r * scale, a = c.a;
    int ix, iy;
    const Stamp& st = stamp(kArrow, 0.8f * R, -1.1f * s * R, dx(x), dy(y - s * r), ix, iy);
    lay(st, ix, iy, Tone{c.r * a, c.g * a, c.b * a, a});
}

void PaintPen::gainText(float, float, float, const std::string&, bool) { failed = true; }

void PaintPen::store(std::vector<unsigned char>& picture, int stride, int at, int top, int bottom, int* painted) const {
    for (int r = top; r < bottom; ++r) {
        unsigned char* o = &picture[(size_t(r - top) * size_t(stride) + size_t(at)) * 4];
        const float* p = &px[size_t(r) * size_t(w) * 4];
        int change = 0, c = 0;
#if defined(__SSE2__)
        // Two pixels at a time: to the nearest level, saturated to bytes, each colour no more
        // than its alpha (premultiplied).
        for (; c + 2 <= w; c += 2, o += 8, p += 8) {
            const __m128i a = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(p), _mm_set1_ps(255)));
            const __m128i b = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(p + 4), _mm_set1_ps(255)));
            __m128i words = _mm_max_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
            words = _mm_min_epi16(words, _mm_set1_epi16(255));
            const __m128i alphas = _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, 0xFF), 0xFF);
            words = _mm_min_epi16(words, alphas);
            const __m128i bytes = _mm_packus_epi16(words, words);
            const int before = (o[3] != 0) + (o[7] != 0);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o), bytes);
            change += (o[3] != 0) + (o[7] != 0) - before;
        }
#endif
        for (; c < w; ++c, o += 4, p += 4) {
            auto byte = [](float v) { return int(std::clamp(std::nearbyint(v * 255.0f), 0.0f, 255.0f)); };
            const int a = byte(p[3]);
            change += (a != 0) - (o[3] != 0);
            for (int k = 0; k < 3; ++k) o[k] = static_cast<unsigned char>(std::min(byte(p[k]), a));
            o[3] = static_cast<unsigned char>(a);
        }
        painted[r - top] += change;
    }
}

// ---- kept pictures

namespace {
// Hits this close on average (units) and closer are painted: the canvas spends some twenty
// microseconds on each hit's shapes, the pen a few on a hit's pixels.
constexpr float kCrowdedGap = 2;
// Painted rows this far apart and more are laid on apart, so that empty rows cost nothing.
constexpr int kBandGap = 4;
// Columns painted at a time.
constexpr int kTile = 96;
// Pixels an image is made larger than its picture, either way.
constexpr int kSlack = 32;
}  // namespace

struct HitPictures::State {
    struct Box {
        uint64_t key = 0, frame = 0;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0, upperTop = 0, upperBottom = 0, lowerTop = 0, lowerBottom = 0;
    };
    // One of a run's two pictures of device pixels: the rows above the display's centre line or
    // those below, which the empty rows between them keep apart.
    struct Part {
        int y = 0, h = 0;
        // Its image, iw x ih pixels from (x, y) on, a little larger than the part so that a
        // zoom, which changes the part's size a little each frame, writes it over rather than
        // making it anew.
        int image = 0, iw = 0, ih = 0;
        std::vector<unsigned char> rgba;
        std::vector<int> painted;  // per row, its painted pixels
    };
    // A run of crowded batches, painted as one.
    struct Run {
        uint64_t frame = 0;
        int x = 0, w = 0;
        float xf[6] = {};
        size_t fromHit = 0;
        std::vector<uint64_t> keys;                // per batch, what it was painted from
        std::vector<std::pair<int, int>> columns;  // per batch, the columns of its box
        Part parts[2];
    };
    NVGcontext* vg = nullptr;  // where the images are
    std::unordered_map<uint64_t, Box> boxes;
    std::unordered_map<uint64_t, Run> runs;
    std::vector<std::pair<int, int>> dirty, ranges;
    uint64_t frame = 1;
    PaintPen pen;

    void drop(Run& r) {
        for (Part& p : r.parts) {
            if (vg && p.image) nvgDeleteImage(vg, p.image);
            p.image = 0;
        }
    }
    void clear() {
        for (auto& [id, r] : runs) drop(r);
        runs.clear();
        boxes.clear();
    }
};

HitPictures::HitPictures() : state(std::make_unique<State>()) {}
HitPictures::~HitPictures() { state->clear(); }
void HitPictures::forget() { state->clear(); }

void PlanHitBatches(const ViewData& d, int activeHit, HitPictures* pictures, std::vector<HitBatch>& out) {
    const Rect& M = L::kMain;
    const Rect& W = L::kWave;
    const float top = M.y + 2, bottom = M.b() - 2;
    out.clear();
    uint64_t n = 0;
    for (size_t from = 0, to = 0; from < d.hits.size(); from = to) {
        to = HitBatchEnd(d, from);
        HitBatch b;
        b.from = from;
        b.to = to;
        b.id = kept::kHitBatches + n++;
        // A batch's hits depend on their neighbours outside it (gaps, bar widths), so those
        // neighbours' places are part of its key.
        kv::canvas::LayerKey key;
        key.add(M).add(W).add(d.floorDb).add(d.selectedIndex).add(from).add(to).add(d.secondsPerPixel);
        key.add(from > 0 ? d.hits[from - 1].x : -1e9f).add(to < d.hits.size() ? d.hits[to].x : 1e9f);
        for (size_t k = from; k < to; ++k) {
            const HitView& h = d.hits[k];
            key.add(h.x).add(h.levelDb).add(h.outDb).add(h.bleed).add(h.bypassed).add(h.edited).add(h.selected).add(
                h.ownLevelling);
        }
        // The box does not follow the pointer: it holds the ring of whichever hit is under it.
        HitPictures::State::Box scratch;
        HitPictures::State::Box& box = pictures ? pictures->state->boxes[b.id] : scratch;
        if (!box.frame || box.key != key.value()) {
            ReachPen reach;
            reach.split = W.y + W.h / 2;
            for (size_t k = from; k < to; ++k) DrawHit(reach, d, k, int(k));
            box.key = key.value();
            box.x0 = std::max(reach.x0, W.x), box.x1 = std::min(reach.x1, W.r());
            box.y0 = std::max(reach.y0, top), box.y1 = std::min(reach.y1, bottom);
            box.upperTop = std::max(reach.upperTop, top), box.upperBottom = std::min(reach.upperBottom, bottom);
            box.lowerTop = std::max(reach.lowerTop, top), box.lowerBottom = std::min(reach.lowerBottom, bottom);
        }
        box.frame = pictures ? pictures->state->frame : 0;
        b.x0 = box.x0, b.y0 = box.y0, b.x1 = box.x1, b.y1 = box.y1;
        b.upperTop = box.upperTop, b.upperBottom = box.upperBottom;
        b.lowerTop = box.lowerTop, b.lowerBottom = box.lowerBottom;
        const bool active = activeHit >= 0 && size_t(activeHit) >= from && size_t(activeHit) < to;
        b.key = key.add(active ? activeHit : -1).value();
        b.crowded = to - from >= 2 && d.hits[to - 1].x - d.hits[from].x < kCrowdedGap * float(to - from - 1);
        if (b.x1 > b.x0 && b.y1 > b.y0) out.push_back(b);
    }
}

bool DrawPaintedRun(NVGcontext* vg, HitPictures& pictures, const ViewData& d, const HitBatch* first,
                    const HitBatch* last, int activeHit) {
    HitPictures::State& s = *pictures.state;
    if (s.vg != vg) {
        // Another context: its images are not ours to delete.
        for (auto& [id, r] : s.runs)
            for (auto& p : r.parts) p.image = 0;
        s.runs.clear();
        s.vg = vg;
    }
    // The pictures are laid on pixel for pixel: a transform of scale and shift alone, at one
    // device pixel a unit of the frame (the frame's width tells).
    float xf[6];
    nvgCurrentTransform(vg, xf);
    if (xf[1] != 0 || xf[2] != 0 || xf[0] != xf[3] || !(xf[0] > 0) ||
        kv::canvas::pixelWidth(vg) != int(std::lround(double(kWidth) * xf[0])))
        return false;
    auto device = [&](float v, float shift, bool up) {
        const float p = xf[0] * v + shift;
        return int(up ? std::ceil(p) : std::floor(p));
    };
    // The run's columns, and its rows: those the hits reach above the display's centre line and
    // those below, as two parts when rows no hit reaches lie between them, else as one.
    float ux0 = 1e9f, ux1 = -1e9f, upperTop = 1e9f, upperBottom = -1e9f, lowerTop = 1e9f, lowerBottom = -1e9f;
    for (const HitBatch* b = first; b != last; ++b) {
        ux0 = std::min(ux0, b->x0), ux1 = std::max(ux1, b->x1);
        if (b->upperBottom > b->upperTop)
            upperTop = std::min(upperTop, b->upperTop), upperBottom = std::max(upperBottom, b->upperBottom);
        if (b->lowerBottom > b->lowerTop)
            lowerTop = std::min(lowerTop, b->lowerTop), lowerBottom = std::max(lowerBottom, b->lowerBottom);
    }
    const int X0 = device(ux0, xf[4], false), X1 = device(ux1, xf[4], true);
    int rows[2][2] = {{0, 0}, {0, 0}};
    if (upperBottom > upperTop) rows[0][0] = device(upperTop, xf[5], false), rows[0][1] = device(upperBottom, xf[5], true);
    if (lowerBottom > lowerTop) rows[1][0] = device(lowerTop, xf[5], false), rows[1][1] = device(lowerBottom, xf[5], true);
    if (rows[0][1] <= rows[0][0]) std::swap(rows[0], rows[1]);
    if (rows[1][1] > rows[1][0] && rows[1][0] <= rows[0][1]) {
        rows[0][1] = std::max(rows[0][1], rows[1][1]);
        rows[1][0] = rows[1][1] = rows[0][1];
    }
    if (rows[1][1] <= rows[1][0]) rows[1][0] = rows[1][1] = rows[0][1];
    const size_t count = size_t(last - first);
    HitPictures::State::Run& run = s.runs[first->id];
    bool whole = run.x != X0 || run.w != X1 - X0 || run.keys.size() != count || run.fromHit != first->from ||
                 !std::equal(xf, xf + 6, run.xf);
    for (int p = 0; p < 2; ++p)
        whole = whole || run.parts[p].y != rows[p][0] || run.parts[p].h != rows[p][1] - rows[p][0] ||
                (run.parts[p].h > 0 && !run.parts[p].image);
    std::vector<std::pair<int, int>>& dirty = s.dirty;
    dirty.clear();
    if (whole) {
        run.x = X0, run.w = X1 - X0;
        std::copy(xf, xf + 6, run.xf);
        run.fromHit = first->from;
        run.keys.assign(count, 0);
        run.columns.assign(count, {0, 0});
        for (int p = 0; p < 2; ++p) {
            HitPictures::State::Part& part = run.parts[p];
            part.y = rows[p][0];
            part.h = std::max(rows[p][1] - rows[p][0], 0);
            const bool fits = part.iw >= run.w && part.ih >= part.h && part.iw <= run.w + 2 * kSlack &&
                              part.ih <= part.h + 2 * kSlack;
            if (part.image && (!fits || part.h == 0)) {
                nvgDeleteImage(vg, part.image);
                part.image = 0;
            }
            if (!part.image) part.iw = run.w + kSlack, part.ih = part.h + kSlack;
            part.rgba.assign(size_t(part.iw) * size_t(part.ih) * 4, 0);
            part.painted.assign(size_t(part.h), 0);
        }
        dirty.push_back({0, run.w});
    }
    for (size_t i = 0; i < count; ++i) {
        const HitBatch& b = first[i];
        const std::pair<int, int> cols{device(b.x0, xf[4], false) - X0, device(b.x1, xf[4], true) - X0};
        if (!whole && run.keys[i] != b.key) {
            dirty.push_back(run.columns[i]);
            dirty.push_back(cols);
        }
        run.keys[i] = b.key;
        run.columns[i] = cols;
    }
    std::sort(dirty.begin(), dirty.end());
    std::vector<std::pair<int, int>>& ranges = s.ranges;
    ranges.clear();
    for (const auto& r : dirty) {
        const int c0 = std::clamp(r.first, 0, run.w), c1 = std::clamp(r.second, 0, run.w);
        if (c1 <= c0) continue;
        if (!ranges.empty() && c0 <= ranges.back().second) ranges.back().second = std::max(ranges.back().second, c1);
        else ranges.push_back({c0, c1});
    }
    // The pen spans both parts' rows; only theirs are cleared and kept.
    const int penTop = run.parts[0].y, penRows = run.parts[1].y + run.parts[1].h - penTop;
    const std::vector<std::pair<int, int>> kept = {{0, run.parts[0].h},
                                                   {run.parts[1].y - penTop, run.parts[1].y + run.parts[1].h - penTop}};
    for (const auto& [c0, c1] : ranges) {
        // Every hit whose box reaches these columns is painted again, in order, within them, a
        // tile of columns at a time so that the pen's rows stay few pages apart.
        for (int t0 = c0; t0 < c1; t0 += kTile) {
            const int t1 = std::min(c1, t0 + kTile);
            PaintPen& pen = s.pen;
            pen.begin(X0 + t0, penTop, t1 - t0, penRows, xf[0], xf[4], xf[5], kept);
            for (size_t i = 0; i < count; ++i)
                if (run.columns[i].first < t1 && run.columns[i].second > t0)
                    for (size_t k = first[i].from; k < first[i].to; ++k) DrawHit(pen, d, k, activeHit);
            if (pen.failed) {
                s.drop(run);
                s.runs.erase(first->id);
                return false;
            }
            for (HitPictures::State::Part& part : run.parts)
                if (part.h > 0) {
                    const int row = part.y - penTop;
                    pen.store(part.rgba, part.iw, t0, row, row + part.h, part.painted.data());
                }
        }
        // A picture painted whole is laid over every column of its image, those beyond it too.
        for (HitPictures::State::Part& part : run.parts)
            if (part.image) kv::canvas::updateImageColumns(vg, part.image, part.rgba.data(), whole ? 0 : c0, whole ? part.iw : c1);
    }
    run.frame = s.frame;
    nvgSave(vg);
    nvgResetTransform(vg);
    for (HitPictures::State::Part& part : run.parts) {
        if (part.h <= 0) continue;
        if (!part.image) part.image = nvgCreateImageRGBA(vg, part.iw, part.ih, NVG_IMAGE_PREMULTIPLIED, part.rgba.data());
        if (!part.image) continue;
        for (int r = 0; r < part.h;) {
            if (!part.painted[size_t(r)]) {
                ++r;
                continue;
            }
            int end = r + 1, empty = 0;
            for (; end < part.h && empty < kBandGap; ++end) empty = part.painted[size_t(end)] ? 0 : empty + 1;
            end -= empty;
            nvgBeginPath(vg);
            nvgRect(vg, float(run.x), float(part.y + r), float(run.w), float(end - r));
            nvgFillPaint(vg, nvgImagePattern(vg, float(run.x), float(part.y), float(part.iw), float(part.ih), 0, part.image, 1));
            nvgFill(vg);
            r = end;
        }
    }
    nvgRestore(vg);
    return true;
}

void EndPaintedFrame(NVGcontext* vg, HitPictures& pictures) {
    HitPictures::State& s = *pictures.state;
    for (auto it = s.runs.begin(); it != s.runs.end();) {
        if (it->second.frame != s.frame) {
            if (s.vg == vg) s.drop(it->second);
            it = s.runs.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = s.boxes.begin(); it != s.boxes.end();)
        it = it->second.frame != s.frame ? s.boxes.erase(it) : std::next(it);
    ++s.frame;
}

}  // namespace skarn::ui
