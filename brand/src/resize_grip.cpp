// The resize grip and the gear icon.
#include "brand/resize_grip.h"

#include <cmath>

namespace spectrum_ui {

// Dragging wins over hovering. Lengths and stroke width scale with size, measured back from the
// corner at right, bottom.
void DrawResizeGrip(NVGcontext* vg, float right, float bottom, float size, bool hovered, bool dragging) {
    NVGcolor colour = dragging  ? nvgRGBA(62, 232, 242, 255)
                      : hovered ? nvgRGBA(62, 232, 242, 200)
                                : nvgRGBA(150, 153, 158, 150);
    nvgLineCap(vg, NVG_ROUND);
    nvgStrokeWidth(vg, 0.07f * size);
    nvgStrokeColor(vg, colour);
    // With size 100 and the corner at (100, 100), 0.49 draws from (51, 88) to (88, 51).
    for (float k : {0.27f, 0.49f, 0.71f}) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, right - k * size, bottom - 0.12f * size);
        nvgLineTo(vg, right - 0.12f * size, bottom - k * size);
        nvgStroke(vg);
    }
    // The cap style outlives this call, so later strokes would get round ends without this.
    nvgLineCap(vg, NVG_BUTT);
}

void Gear(NVGcontext* vg, float cx, float cy, float r, NVGcolor colour) {
    constexpr float kPi = 3.14159265358979f;
    nvgBeginPath(vg);
    for (int i = 0; i < 32; ++i) {
        // Four points per tooth make eight teeth. The half-step shift puts points 1 and 2 at pi/32
        // and 3pi/32, centring the first tooth on pi/16.
        float a = 2 * kPi * float(i) / 32 - kPi / 32;
        float rr = (i % 4 == 1 || i % 4 == 2) ? r : 0.78f * r;
        float px = cx + std::cos(a) * rr, py = cy + std::sin(a) * rr;
        if (i == 0)
            nvgMoveTo(vg, px, py);
        else
            nvgLineTo(vg, px, py);
    }
    nvgClosePath(vg);
    nvgCircle(vg, cx, cy, 0.36f * r);
    // Applies to the latest subpath, so it must follow the circle to make it a hole.
    nvgPathWinding(vg, NVG_CW);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

}  // namespace spectrum_ui
