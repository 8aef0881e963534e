#pragma once
// Drawing of the KV Pausanne Link editor, 720 x 372 points, from one model, the area under
// the pointer and the area pressed. Immediate mode: Draw changes nothing but the canvas
// state; the clickable areas are fixed rectangles, answered by HitAt.
#include "controller.h"
#include "kv/canvas.h"

#include <cstdint>

namespace pausanne_link::ui {

struct Rect {
    float x, y, w, h;
};

enum class Hit : int32_t {
    None = 0,
    AutoStart = 1,
    RestartOnPlay = 2,
    BreakNow = 3,
    OpenApp = 4,
    Minutes = 5,
    StartBypass = 6,
    EndBypass = 7,
};

inline constexpr int kEditorWidth = 720, kEditorHeight = 372;

namespace layout {
inline constexpr Rect kRow0{434, 70, 248, 58};
inline constexpr Rect kRow1{434, 128, 248, 58};
inline constexpr Rect kToggle0{644, 89, 38, 20};
inline constexpr Rect kToggle1{644, 147, 38, 20};
inline constexpr Rect kBreakNow{22, 266, 382, 54};
inline constexpr Rect kOpenApp{418, 266, 280, 54};
inline constexpr Rect kMinutes{562, 201, 58, 28};
inline constexpr Rect kStartBypass{626, 201, 56, 28};
inline constexpr Rect kEndBypass{596, 201, 86, 28};
}  // namespace layout

// True while the app runs in the phase "bypass" (exact match): END replaces field and START.
bool ShowsEndButton(const Model& model);
// True while the app runs in the phase "break": BREAK NOW is dimmed and does nothing.
bool InBreak(const Model& model);

// The area under a point in editor points; left and top edges belong to an area, right and
// bottom edges do not. END is only there while ShowsEndButton.
Hit HitAt(const Model& model, float x, float y);

// Paints the whole editor. footerPrefix may be null.
void Draw(NVGcontext* vg, const Model& model, Hit hover, Hit pressed, const char* footerPrefix);

// The seven-bar brand glyph at left x and centre y; returns its width, 79/64 of size.
float Mark(NVGcontext* vg, float x, float y, float size);

// A switch: track, hover outline, knob.
void Toggle(NVGcontext* vg, const Rect& r, bool on, bool hovered);

// Draws text on one line, or on two when it is wider than maxWidth and a space allows it
// (the second line fitted to maxWidth); a text that cannot break is fitted on one line.
// Returns the number of lines drawn.
int WrapText(NVGcontext* vg, const char* face, float size, float spacing, NVGcolor colour, float x, float y,
             float maxWidth, float lineHeight, const char* text);

}  // namespace pausanne_link::ui
