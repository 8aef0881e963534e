#pragma once
// Face size factors and the fitted one-line label of the measurement app and the plug-ins
// that share its look. Nominal sizes and tracking are multiplied by the face's factor.
#include <string>

#include "brand/tracked.h"
#include "kv/canvas.h"

namespace sk_ui {

// 1.422 "Michroma", 1.276 "Rajdhani", 1.59 any other face (in practice "Saira").
float FaceScale(const char* face);

// Face, size x FaceScale(face), no blur.
void SetFont(NVGcontext* vg, const char* face, float size);

// What FitLabel draws: shrinks size in steps of 0.5 while above 0.8 x size (the size reached
// is stored back), then cuts the text at a character boundary and appends "..".
std::string FitText(NVGcontext* vg, std::string text, float& size, float maxWidth, float tracking, const char* face);

// A one-line label that fits maxWidth; tracking is nominal. Leaves the face, size and fill set.
void FitLabel(NVGcontext* vg, float x, float y, std::string text, float size, float maxWidth, NVGcolor colour,
              float tracking, int align, const char* face);

}  // namespace sk_ui
