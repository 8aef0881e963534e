// The vintage look's module renderers and the pieces only they use: the VU meter's lamp-lit
// paper face, its lamp, the lamp's supply surges and the cracked pane.
#pragma once

#include <utility>
#include <vector>

#include "dorvish/draw.h"
#include "dorvish/vintage.h"

namespace spectrum_ui::vintage {

// ---- VU meter

// Paper face lit by the lamp at brightness `lamp`, with age stains, specks and a vignette.
void VuFace(NVGcontext* vg, const Rect& face, float lamp, unsigned seed);
// The lamp at the face's top edge and its pool of light.
void VuLamp(NVGcontext* vg, const Rect& face, float lamp);
// Lamp brightness factor at frame time now: 1 at rest (always with flicker 0), short trains of
// brightening bumps now and then.
float LampSurge(double now);
// One crack branch of n segments from (x, y); returns its n + 1 points.
std::vector<std::pair<float, float>> CrackBranch(NVGcontext* vg, unsigned seed, int n, unsigned id, float x, float y,
                                                 float angle, float length, float width);
// Cracks from an impact near the face's top right corner.
void Crack(NVGcontext* vg, const Rect& face, unsigned seed);
void DrawVuModule(NVGcontext* vg, const Model& model, const Layout& layout);

}  // namespace spectrum_ui::vintage
