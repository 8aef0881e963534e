#pragma once
// The brand glyph: seven rounded vertical bars, the third and fifth in the accent colour.
#include "kv/canvas.h"

namespace cohera::ui {

// x is the left edge, y the vertical centre; the glyph is 79/64 x size wide and size high.
void DrawBrandMark(NVGcontext* vg, float x, float y, float size, NVGcolor base, NVGcolor accent);

}  // namespace cohera::ui

namespace sk_ui {
using cohera::ui::DrawBrandMark;
}  // namespace sk_ui
