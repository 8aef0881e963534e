// Plain rectangle and line drawing shared by the editor's drawing files.
#pragma once

#include <algorithm>
#include <cmath>

#include "kv/canvas.h"
#include "skarn/ui/viewdata.h"

namespace skarn::ui {

// An amplitude in dB, -120 for silence.
inline float ampDb(float a) { return a > 1e-6f ? 20.0f * std::log10(a) : -120.0f; }
// Where a level lies between the display's floor (0) and full scale (1).
inline float fracOf(const ViewData& d, float levelDb) {
    return std::clamp((levelDb - d.floorDb) / (-d.floorDb), 0.0f, 1.0f);
}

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
