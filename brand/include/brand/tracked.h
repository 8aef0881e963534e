#pragma once
// Letter-spaced text, shared by the suite's NanoVG interfaces.
#include "kv/canvas.h"

namespace sk_ui {

// Draws text character by character with `tracking` extra units between characters,
// vertically centred on y; align 0 starts at x, 1 centres on x, 2 ends at x (any other
// value counts as 0). Uses the face, size, blur and fill colour already set; sets the text
// alignment to left and middle. Returns the tracked width (0 for an empty text).
float DrawTracked(NVGcontext* vg, float x, float y, const char* text, float tracking, int align);

// The tracked width alone, with the current font; nothing is drawn.
float TrackedWidth(NVGcontext* vg, const char* text, float tracking);

}  // namespace sk_ui
