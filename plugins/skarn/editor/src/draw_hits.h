// The hits of the main display: the drawing of one hit as a few kinds of shape, and the pens
// that take them (the canvas, a measure of where they reach, a picture painted in software).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kv/canvas.h"
#include "skarn/ui/draw.h"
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
    // The box, and apart the rows it takes above and below `split` (empty: top > bottom).
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    float split = 1e9f;
    float upperTop = 1e9f, upperBottom = -1e9f, lowerTop = 1e9f, lowerBottom = -1e9f;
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

// Paints the shapes in software into a picture of device pixels, each over the last as the
// canvas lays them on, for hits too close together for the canvas to draw one by one at frame
// rate. Coverage is exact for rectangles and strokes along the axes; circles and arrow heads
// take theirs from stamps of eight upright cross-sections a pixel, each exact along its height,
// for their spot to the nearest sixteenth of a pixel. Colours are premultiplied floats.
class PaintPen final : public HitPen {
public:
    // A picture of the device pixels x0 .. x0 + w - 1, y0 .. y0 + h - 1, `scale` device pixels a
    // unit from the origin (ox, oy), clear in the `rows` (from, to) counted from y0.
    void begin(int x0, int y0, int w, int h, float scale, float ox, float oy,
               const std::vector<std::pair<int, int>>& rows);
    // Writes its rows top .. bottom - 1 as RGBA premultiplied, 8 bits a channel, into the columns
    // at .. at + w - 1 of `picture` (rows of `stride` pixels), from its first row on, and keeps
    // `painted` (a count per row written) up to date.
    void store(std::vector<unsigned char>& picture, int stride, int at, int top, int bottom, int* painted) const;
    // A shape the pen cannot paint came (a text): the picture is not the drawing.
    bool failed = false;

    void circle(float cx, float cy, float r, const NVGcolor* fill, const NVGcolor* stroke, float width) override;
    void glow(float cx, float cy, float r0, float r1, NVGcolor inner, NVGcolor outer) override;
    void shade(float x, float y, float w, float h, NVGcolor left, NVGcolor right) override;
    void rule(float x0, float x1, float y, float width, NVGcolor left, NVGcolor right) override;
    void stem(float x, float y0, float y1, float width, NVGcolor c) override;
    void dashes(float x, float y0, float y1, NVGcolor c) override;
    void arrow(float x, float y, float r, float s, NVGcolor c) override;
    void gainText(float cx, float ly, float s, const std::string& text, bool highlighted) override;

private:
    struct Tone {
        float r, g, b, a;  // premultiplied
    };
    typedef float Lanes __attribute__((vector_size(16)));
    // A device-space rectangle whose colour runs from `left` to `right` between gx0 and gx1.
    void box(float ax, float ay, float bx, float by, NVGcolor left, NVGcolor right, float gx0, float gx1, float alpha);
    // Rows [r0, r1) of column c laid over by tone t times `cover`.
    void run(int c, int r0, int r1, const Tone& t, float cover);
    float strokeAlpha(float& width) const;
    // The coverage of a small shape whose spot (a circle's centre, an arrow's tip) lies
    // (fx, fy) sixteenths of a pixel into pixel (0, 0), row after row from (left, top): kept, as
    // crowded hits paint the same few shapes thousands of times.
    static constexpr int kStampSteps = 16;
    enum { kCircle, kArrow };
    struct Stamp {
        int left = 0, top = 0, w = 0, h = 0;
        std::vector<float> cover;
    };
    // The stamps of one shape by where its spot lies in its pixel: a circle of radius a with a
    // hole of radius b (none for 0 or less), or an arrow head a wide either side of its tip and
    // its base b below it (above for b < 0).
    struct Stamps {
        int shape = kCircle;
        float a = 0, b = 0;
        Stamp at[kStampSteps * kStampSteps];
    };
    // The stamp of a shape whose spot lies at device (X, Y), and the pixel that spot lies in.
    const Stamp& stamp(int shape, float a, float b, float X, float Y, int& ix, int& iy);
    void lay(const Stamp& st, int ix, int iy, const Tone& t);
    void disc(float X, float Y, float outer, float inner, const Tone& t);
    std::vector<std::unique_ptr<Stamps>> stamps;
    float dx(float x) const { return ox + x * scale; }
    float dy(float y) const { return oy + y * scale; }
    int x0 = 0, y0 = 0, w = 0, h = 0;
    float scale = 1, ox = 0, oy = 0;
    std::vector<float> px;  // row after row, 4 floats a pixel
};

// A batch of hits kept together (the hits from .. to - 1): what its pixels depend on, and the box
// its shapes can reach whichever of its hits is under the pointer.
struct HitBatch {
    size_t from = 0, to = 0;
    uint64_t id = 0, key = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The rows of the box above and below the display's centre line (empty: top >= bottom).
    float upperTop = 0, upperBottom = 0, lowerTop = 0, lowerBottom = 0;
    bool crowded = false;  // its hits lie so close together that it is painted
};
// The batches of the view's hits, their boxes cut to the area hits are drawn in; `pictures`, when
// given, keeps the boxes from frame to frame.
void PlanHitBatches(const ViewData& d, int activeHit, HitPictures* pictures, std::vector<HitBatch>& out);
// Draws a run of crowded batches from one picture, painting again the columns of those whose key
// changed (all of them when the run is new or its box changed). False when it cannot be painted:
// the caller draws the run with the canvas.
bool DrawPaintedRun(NVGcontext* vg, HitPictures& pictures, const ViewData& d, const HitBatch* first,
                    const HitBatch* last, int activeHit);
// Called once a frame after the last batch: what the frame did not draw is let go.
void EndPaintedFrame(NVGcontext* vg, HitPictures& pictures);

}  // namespace skarn::ui
