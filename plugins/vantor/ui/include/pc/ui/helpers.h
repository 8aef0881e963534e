#pragma once
// Small drawing helpers of KV Vantor's editor, also drawn by other plug-ins that share its
// look (KV Equinel's toggle). Each draws at once into the context it is given and keeps
// nothing between calls. They set fill, stroke, stroke width and font face, size and blur as
// they need and leave them set; only DrawCardFrame saves and restores the canvas state.
// Sizes are editor units; faces are the registered names "Michroma", "Saira", "Rajdhani".
#include <string>

#include "kv/canvas.h"
#include "pc/ui/view.h"

namespace pc::ui {

// A row of `count` segments; `selected` gets the lit look, `hover` (when not selected) the
// hover look; -1 or out of range marks nothing. count < 1 draws the empty frame only.
void DrawSegmented(NVGcontext* vg, const Rect& r, const char* const* labels, int count, int selected, int hover,
                   float fontSize, float tracking);
// A raised button without text; lit buttons glow around their edge and ignore hover.
void RaisedButton(NVGcontext* vg, const Rect& r, bool lit, bool hover, float radius);
void InsetPanel(NVGcontext* vg, const Rect& r, float radius);
// A value between a minus and a plus button, each a square as wide as the field is high.
void DrawStepper(NVGcontext* vg, const Rect& r, const char* value, bool minusHot, bool plusHot, float fontSize);
// An on/off switch: knob of radius h/2 - 4 at the left end when off, at the right end when on.
void DrawToggle(NVGcontext* vg, const Rect& r, bool on, bool hover);
// A bar with a span from `from` to `to` (fractions of its inner width, unclamped, may run
// leftwards), a label at the left and a value at the right; disabled bars show no span.
void DrawBar(NVGcontext* vg, const Rect& r, const char* label, const char* value, float from, float to, bool lit,
             bool enabled, bool hover, float fontSize);
// A link text starting at x, underlined while hot; returns its tracked width.
float DrawLink(NVGcontext* vg, float x, float y, const char* text, bool hot, float fontSize);
// A tracked label shrunk in steps of 0.5 (tracking tightened by 0.15 a step, never below 0.2)
// until it fits maxWidth or reaches 60 % of fontSize; returns the drawn width.
float FitLabel(NVGcontext* vg, float x, float y, const std::string& text, float fontSize, float maxWidth,
               NVGcolor colour, float tracking, int align, const char* face);
// "Saira" text from x, cut by whole UTF-8 characters and ended with "…" when too wide;
// nothing when not even one character and "…" fit. Allocates only when it cuts.
void FittedText(NVGcontext* vg, float x, float y, float maxWidth, const std::string& text, float fontSize,
                NVGcolor colour);
// The overlay card: shadow, body, accent line, brand glyph, word mark, subtitle and, when
// asked and known, the version of the snapshot.
void DrawCardFrame(NVGcontext* vg, const DisplayData& d, const Rect& r, bool showVersion);

// "A".."D" for the chain clamped to 0-3; "MOMENTARY", "SHORT-TERM", "INTEGRATED" for the
// measure clamped to 0-2. Static texts.
const char* ChainLetter(int chain);
const char* WindowName(int measure);

}  // namespace pc::ui
