// The meter modules in the vintage look: LED ladders with afterglow, seven-segment read-outs on
// masking-tape labels, the old push button, the phosphor screens of the goniometer and the
// oscilloscope, the 31 x 21 phase LEDs, and the LED row the bipolar meters share. UI thread
// only; the afterglow store is the only state kept between frames.
#pragma once

#include "dorvish/draw.h"
#include "dorvish/meters.h"
#include "dorvish/vintage.h"

namespace spectrum_ui::vintage {

// Afterglow ids of the LED groups drawn here; every other LED group uses an id of its own.
inline constexpr unsigned kLevelGlowLeft = 2, kLevelGlowRight = 3, kPhaseGlow = 651;

// 21 LEDs for a value -1..+1: the one at the value lit, its neighbours at a quarter. Correlation
// colouring is red, amber, green from -1 up; balance colouring green round the centre, else amber.
// title may be null; labels are the texts for -1, 0 and +1.
void VintageLedRow(NVGcontext* vg, const Rect& r, double value, bool shown, bool correlation, const char* title,
                   const char* const* labels);
// The LED of the row that a value lights, -1 when none is shown.
int LedRowIndex(double value, bool shown);

// A torn strip of masking tape with a handwritten label, turned by about tilt radians.
void Tape(NVGcontext* vg, const Rect& r, const char* text, unsigned seed, float tilt);
void TapeOutline(NVGcontext* vg, const Rect& r, uint32_t scrambledSeed, float dx, float dy);
void OldPushButton(NVGcontext* vg, float cx, float cy, float r, bool pressed);
void ResetControl(NVGcontext* vg, const Rect& r, bool pressed, unsigned seed);
// LED colour of a surround meter LED at level dB (the LFE keeps orange up to -13 dB).
int SurroundLedColour(double level, bool lfe);

// The goniometer's traces as GonioTraces draws them, rasterised here into a picture at device
// resolution and laid over the plot in one fill: Cairo needs far longer for a long trace that
// crosses itself. The frame must be the Model's width and height in the current units (as Draw
// draws it); a turned, skewed or otherwise sized frame strokes them with GonioTraces.
void PhosphorTraces(NVGcontext* vg, const Model& model, const GonioGeometry& g, NVGcolor trace, NVGcolor glow,
                    float width, float blur);

// The oscilloscope's traces as ScopeTraces draws them (pieces and all), laid as one picture in
// the same way; the same frames fall back to ScopeTraces.
void PhosphorScope(NVGcontext* vg, const Model& model, const Rect& plot, NVGcolor first, NVGcolor second,
                   NVGcolor glow, float width, bool& triggered, double& ms);

void DrawLevelModule(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawStereoModule(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawScopeModule(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawSurroundModule(NVGcontext* vg, const Model& model, const Layout& layout);
void DrawPhaseModule(NVGcontext* vg, const Model& model, const Layout& layout);
// The LOUDNESS module's CURVE button: ribbed button with its lamp.
void DrawCurveButton(NVGcontext* vg, const Rect& r, bool on, bool hover);

}  // namespace spectrum_ui::vintage
