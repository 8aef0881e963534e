// The vintage look's module renderers and the pieces only they use: the VU meter's lamp-lit
// paper face, its lamp, the lamp's supply surges and the cracked pane.
#pragma once

#include <array>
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
// Lamp brightness factor at frame time now: 1 at rest (always with flicker 0, which reads no
// time), short trains of brightening bumps now and then.
float LampSurge(FrameTime now);
// One crack branch of n segments from (x, y); returns its n + 1 points.
std::vector<std::pair<float, float>> CrackBranch(NVGcontext* vg, unsigned seed, int n, unsigned id, float x, float y,
                                                 float angle, float length, float width);
// Cracks from an impact near the face's top right corner.
void Crack(NVGcontext* vg, const Rect& face, unsigned seed);
void DrawVuModule(NVGcontext* vg, const Model& model, const Layout& layout);

// ---- SPECTRUM: a 31-band third-octave LED analyzer

// LED rows of a plot height: trunc(h / 8) within 10..56.
int LedRows(float plotHeight);
// LED colour of a row: green, yellow-green, amber, orange, red going up.
int LedRowColour(int row, int rows);
// The louder of the shown curves and the hold per third-octave band (20 Hz × 2^(b/3)), -1000
// without a display.
void SpectrumBands(const Model& model, std::array<float, 31>& band, std::array<float, 31>& hold);
void Keyboard(NVGcontext* vg, const Axis& axis, const Rect& keys, double a4, int hoveredNote);
void MetalKnob(NVGcontext* vg, const Rect& r, bool on, bool hover);
void DrawSpectrumModule(NVGcontext* vg, const Model& model, const Layout& layout);

// ---- LOUDNESS: seven-segment read-outs, LED ladders and a dot-matrix history

// Zone of a level against the target: 2 above the tolerance, 1 within, 0 below or not shown.
int LoudnessZone(double level, double target, double tolerance);
// The read-out column's vertical budget: digit box, ladder and bottom display heights, and
// how the two meters are laid out (0 none, 1 rows, 2 columns).
struct LoudnessBudget {
  float digits = 0, ladder = 0, bottom = 0;
  int arrangement = 1;
};
LoudnessBudget VintageLoudnessBudget(const Rect& readout, bool compact);
// An LED ladder in a sunken panel, vertical when taller than wide; id keys its afterglow.
void Ladder(NVGcontext* vg, const Rect& r, double value, double peak, double target, double tolerance, double lo,
            double hi, unsigned id, FrameTime now);
// A round lamp with its label on the right; returns the width taken from x.
float Indicator(NVGcontext* vg, float x, float y, const char* label, int colour, bool lit);
void DrawLoudnessModule(NVGcontext* vg, const Model& model, const Layout& layout);

// ---- SPECTROGRAM ("SPECTRUM HISTORY") and STEREO SPECTRUM ("STEREO FIELD") behind glass
void DrawSpectrogramModule(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawStereoSpectrumModule(NVGcontext* vg, const Model& model, const Layout& layout);

}  // namespace spectrum_ui::vintage
