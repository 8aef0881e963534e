// Plain rectangle and line drawing shared by the editor's drawing files.
#pragma once

#include "kv/canvas.h"

namespace skarn::ui {

inline void fillRect(NVGcontext* vg, float x, float y, float w, float h, NVGcolor c) {
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

inline void line(NVGcontext* vg, float x0, float y0, float x1, float y1, float width, NVGcolor c) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, x0, y0);
    nvgLineTo(vg, x1, y1);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

}  // namespace skarn::ui
