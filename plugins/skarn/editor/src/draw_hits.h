// The hits of the main display: the drawing of one hit as a few kinds of shape, and the pens
// that take them (the canvas, a measure of where they reach).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kv/canvas.h"
#include "skarn/ui/viewdata.h"

namespace skarn::ui {

// What the drawing of a hit asks for, shape by shape in the order it draws them.
class HitPen {
public:
    virtual ~HitPen() = default;
    // A circle filled, then stroked `width` wide (a null colour leaves that part out).
    virtual void circle(float cx, float cy, float r, const NVGcolor* fill, const NVGcolor* stroke, float width) = 0;
    // A disc whose colour runs from `inner` at radius r0 to `outer` at its edge, radius r1.
    virtual void glow(float cx, float cy, float r0, float r1, NVGcolor inner, NVGcolor outer) = 0;
    // A rectangle whose colour runs from `left` at its left edge to `right` at its right edge.
    virtual void shade(float x, float y, float w, float h, NVGcolor left, NVGcolor right) = 0;
    // A level stroke from x0 to x1 at y, `width` thick, its colour running from `left` to `right`.
    virtual void rule(float x0, float x1, float y, float width, NVGcolor left, NVGcolor right) = 0;
    // An upright stroke from y0 to y1 with square-cut ends.
    virtual void stem(float x, float y0, float y1, float width, NVGcolor c) = 0;
    // Dashes 2.5 px long, one every 5 px from y0 down to the end y1, 1 px wide.
    virtual void dashes(float x, float y0, float y1, NVGcolor c) = 0;
    // A handle's arrow head, for a handle of radius r at (x, y): its tip at y - s * r, its base
    // 2.1 * r from y and 1.6 * r wide (s = 1 points it up, -1 down).
    virtual void arrow(float x, float y, float r, float s, NVGcolor c) = 0;
    // The gain text centred at (cx, ly) in its box, s the size its box and font follow.
    virtual void gainText(float cx, float ly, float s, const std::string& text, bool highlighted) = 0;
};

// Draws hit k of the view data (`activeHit`: the hit under the pointer or being dragged).
void DrawHit(HitPen& pen, const ViewData& d, size_t k, int activeHit);

// The canvas draws every shape.
class CanvasPen final : public HitPen {
public:
    explicit CanvasPen(NVGcontext* vg) : vg(vg) {}
    void circle(float cx, float cy, float r, const NVGcolor* fill, const NVGcolor* stroke, float width) override;
    void glow(float cx, float cy, float r0, float r1, NVGcolor inner, NVGcolor outer) override;
    void shade(float x, float y, float w, float h, NVGcolor left, NVGcolor right) override;
    void rule(float x0, float x1, float y, float width, NVGcolor left, NVGcolor right) override;
    void stem(float x, float y0, float y1, float width, NVGcolor c) override;
    void dashes(float x, float y0, float y1, NVGcolor c) override;
    void arrow(float x, float y, float r, float s, NVGcolor c) override;
    void gainText(float cx, float ly, float s, const std::string& text, bool highlighted) override;

private:
    NVGcontext* vg;
};

// Draws nothing: grows a box over every pixel the shapes can touch (anti-aliasing included).
class ReachPen final : public HitPen {
public:
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    void circle(float cx, float cy, float r, const NVGcolor* fill, const NVGcolor* stroke, float width) override;
    void glow(float cx, float cy, float r0, float r1, NVGcolor inner, NVGcolor outer) override;
    void shade(float x, float y, float w, float h, NVGcolor left, NVGcolor right) override;
    void rule(float x0, float x1, float y, float width, NVGcolor left, NVGcolor right) override;
    void stem(float x, float y0, float y1, float width, NVGcolor c) override;
    void dashes(float x, float y0, float y1, NVGcolor c) override;
    void arrow(float x, float y, float r, float s, NVGcolor c) override;
    void gainText(float cx, float ly, float s, const std::string& text, bool highlighted) override;

private:
    void grow(float ax, float ay, float bx, float by);
};

// A batch of hits kept together (the hits from .. to - 1): what its pixels depend on, and the box
// its shapes can reach whichever of its hits is under the pointer.
struct HitBatch {
    size_t from = 0, to = 0;
    uint64_t id = 0, key = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// The batches of the view's hits, their boxes cut to the area hits are drawn in.
void PlanHitBatches(const ViewData& d, int activeHit, std::vector<HitBatch>& out);
}  // namespace skarn::ui
