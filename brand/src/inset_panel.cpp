// The sunken panel.
#include "brand/inset_panel.h"

namespace horvel::ui {

// Uses the default colours, and through the next overload a corner radius of 10.
void InsetPanel(NVGcontext* vg, float x, float y, float w, float h) { InsetPanel(vg, x, y, w, h, InsetColours{}); }

void InsetPanel(NVGcontext* vg, float x, float y, float w, float h, const InsetColours& colours) {
    InsetPanel(vg, x, y, w, h, 10, colours);
}

void InsetPanel(NVGcontext* vg, float x, float y, float w, float h, float radius, const InsetColours& c) {
    nvgBeginPath(vg);
    // One unit larger on each side, so the rim stays visible around the body painted over it.
    nvgRoundedRect(vg, x - 1, y - 1, w + 2, h + 2, radius + 1);
    nvgFillColor(vg, c.rim);
    nvgFill(vg);

    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, radius);
    nvgFillPaint(vg, nvgLinearGradient(vg, x, y, x, y + h, c.top, c.bottom));
    nvgFill(vg);
    // Filling keeps the current path, so the stroke outlines the same body.
    nvgStrokeColor(vg, c.edge);
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);

    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, radius);
    // Clear inside and dark towards the border; moved down 3, it shades the top edge more than the
    // bottom.
    nvgFillPaint(vg, nvgBoxGradient(vg, x, y + 3, w, h, radius, radius, nvgRGBA(0, 0, 0, 0), nvgRGBA(0, 0, 0, 90)));
    nvgFill(vg);
}

}  // namespace horvel::ui
