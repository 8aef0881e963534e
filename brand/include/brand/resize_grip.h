#pragma once
// The corner resize grip's three diagonal strokes, and the gear icon.
#include "kv/canvas.h"

namespace spectrum_ui {

// (right, bottom) is the corner; size the grip's extent in the current units.
void DrawResizeGrip(NVGcontext* vg, float right, float bottom, float size, bool hovered, bool dragging);

// A gear of eight teeth with a round hole, filled with the colour.
void Gear(NVGcontext* vg, float cx, float cy, float r, NVGcolor colour);

}  // namespace spectrum_ui
