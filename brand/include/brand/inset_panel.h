#pragma once
// The sunken panel (rim, gradient body, edge, inner shadow) of the plug-in interfaces.
#include "kv/canvas.h"

namespace horvel::ui {

// The panel's colours; the defaults are the dark look, themed interfaces pass their own.
struct InsetColours {
    NVGcolor rim = nvgRGBA(60, 63, 68, 120);
    NVGcolor top = nvgRGBA(14, 16, 19, 255);
    NVGcolor bottom = nvgRGBA(19, 21, 24, 255);
    NVGcolor edge = nvgRGBA(6, 7, 9, 255);
};

// Corner radius 10.
void InsetPanel(NVGcontext* vg, float x, float y, float w, float h);
void InsetPanel(NVGcontext* vg, float x, float y, float w, float h, const InsetColours& colours);
// Any corner radius; the rim lies one unit outside the body, its radius one larger.
void InsetPanel(NVGcontext* vg, float x, float y, float w, float h, float radius, const InsetColours& colours);

}  // namespace horvel::ui
