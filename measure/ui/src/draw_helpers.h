#pragma once
// Drawing constants and primitives that several panel sources share.
#include <string>

#include "sk_ui/theme.h"

namespace sk_ui {

// Letter-spacing units of the two faces: a tracking of t draws t times this between characters.
inline constexpr float kSaira = 1.59f;
inline constexpr float kMichroma = 1.422f;

// Outline of a list row (chains and references).
inline constexpr col::Neutral kRowEdge{{42, 44, 49}, {217, 216, 212}};

// Tracked text in `face`; `tracking` is in units of the face's spacing.
inline void Text(NVGcontext* vg, const char* face, float size, float x, float y, const std::string& text,
                 NVGcolor colour, int align, float tracking = 0.2f) {
    SetFont(vg, face, size);
    nvgFillColor(vg, colour);
    DrawTracked(vg, x, y, text.c_str(), tracking * FaceScale(face), align);
}

inline void FillRect(NVGcontext* vg, float x, float y, float w, float h, NVGcolor colour) {
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

}  // namespace sk_ui
