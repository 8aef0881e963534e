// The drawing of one hit, the pens that take it, and the batches hits are kept in.
#include "draw_hits.h"

#include <algorithm>
#include <cmath>

#include "draw_helpers.h"
#include "skarn/ui/draw.h"
#include "skarn/ui/format.h"
#include "skarn/ui/hittest.h"

namespace skarn::ui {

namespace L = layout;

namespace {
float levelOfAmp(float a) { return a > 1e-6f ? 20.0f * std::log10(a) : -120.0f; }
float levelFrac(const ViewData& d, float levelDb) {
    return std::clamp((levelDb - d.floorDb) / (-d.floorDb), 0.0f, 1.0f);
}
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
    auto fracOfDb = [&](float db) { return levelFrac(d, levelOfAmp(std::pow(10.0f, db / 20))); };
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
    x0 = std::min(x0, std::min(ax, bx) - kEdge);
    y0 = std::min(y0, std::min(ay, by) - kEdge);
    x1 = std::max(x1, std::max(ax, bx) + kEdge);
    y1 = std::max(y1, std::max(ay, by) + kEdge);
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

// ---- batches

void PlanHitBatches(const ViewData& d, int activeHit, std::vector<HitBatch>& out) {
    const Rect& M = L::kMain;
    const Rect& W = L::kWave;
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
        ReachPen reach;
        for (size_t k = from; k < to; ++k) DrawHit(reach, d, k, int(k));
        b.x0 = std::max(reach.x0, W.x), b.x1 = std::min(reach.x1, W.r());
        b.y0 = std::max(reach.y0, M.y + 2), b.y1 = std::min(reach.y1, M.b() - 2);
        const bool active = activeHit >= 0 && size_t(activeHit) >= from && size_t(activeHit) < to;
        b.key = key.add(active ? activeHit : -1).value();
        if (b.x1 > b.x0 && b.y1 > b.y0) out.push_back(b);
    }
}

}  // namespace skarn::ui
