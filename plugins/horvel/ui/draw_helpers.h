// Small drawing helpers shared by the main view and the overlays.
#pragma once

#include "kv/canvas.h"

namespace horvel::ui {

inline void line(NVGcontext* vg, float x0, float y0, float x1, float y1, NVGcolor c, float w) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, x0, y0);
    nvgLineTo(vg, x1, y1);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, w);
    nvgStroke(vg);
}

}  // namespace horvel::ui
