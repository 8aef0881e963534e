/*
 * Holds the shared drawing helpers for the interface: colour and text primitives, the module
 * background, and stateless controls such as buttons, toggles and steppers. The controls take
 * their rect and flags from the caller on each call and keep nothing between frames; the one
 * stored setting is the switch behind SurfaceLight. Most shapes start from RoundRect, which leaves
 * a path ready for the caller to fill and stroke. NanoVG keeps fonts, paints and line styles on
 * the context, so the helpers set what they need before drawing.
 */
#include <algorithm>
#include <charconv>
#include <cmath>

#include "brand/resize_grip.h"
#include "brand/tracked.h"
#include "dorvish/draw.h"
#include "dorvish/text.h"

namespace spectrum_ui {

NVGcolor Colour(Rgb c, int alpha) { return nvgRGBA(c.r, c.g, c.b, static_cast<unsigned char>(std::clamp(alpha, 0, 255))); }

// Replaces the colour's alpha instead of scaling it. The argument runs 0 to 255 while NanoVG
// stores 0 to 1, so 150 becomes about 0.59.
NVGcolor WithAlpha(NVGcolor c, int alpha) {
  c.a = std::clamp(alpha, 0, 255) / 255.0f;
  return c;
}

void Label(NVGcontext* vg, float x, float y, const char* text, float size, NVGcolor colour, float tracking, int align,
           const char* font) {
  nvgFontFace(vg, font);
  nvgFontSize(vg, size);
  // Blur stays on the context once set, so it is cleared here to keep an earlier blurred draw from
  // softening this text.
  nvgFontBlur(vg, 0);
  nvgFillColor(vg, colour);
  sk_ui::DrawTracked(vg, x, y, text, tracking, align);
}

// Only builds the path, discarding any earlier one. The caller fills or strokes it, and may do
// both on the same outline.
void RoundRect(NVGcontext* vg, const Rect& r, float radius) {
  nvgBeginPath(vg);
  nvgRoundedRect(vg, r.x, r.y, r.w, r.h, radius);
}

// Returns the text unchanged if it fits, otherwise the longest shortened form that fits with dots
// appended. Measuring uses Saira at the given size and tracking, so the result only holds when
// drawn the same way. If not even the dots fit, they are returned alone and may exceed maxWidth.
std::string FitLabel(NVGcontext* vg, std::string text, float size, float tracking, float maxWidth) {
  nvgFontFace(vg, "Saira");
  nvgFontSize(vg, size);
  if (sk_ui::TrackedWidth(vg, text.c_str(), tracking) <= maxWidth) return text;
  while (!text.empty()) {
    if (sk_ui::TrackedWidth(vg, (text + "...").c_str(), tracking) <= maxWidth) break;
    // Drop the whole last character, so a cut never leaves half of one.
    size_t cut = text.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text + "...";
}

// Hands out a reference to one program-wide flag, so callers can both read and set it.
bool& SurfaceLight() {
  static bool on = true;
  return on;
}

Rect CellOf(const Rect& r) {
  // Each side grows by half the gap, so the cells of two modules placed kGap apart meet exactly in
  // the middle.
  const float m = kGap / 2;
  return {r.x - m, r.y - m, r.w + 2 * m, r.h + 2 * m};
}

void ModuleSurface(NVGcontext* vg, const Rect& r) {
  // The surface's gradients cost a pass over every pixel of the module: kept as a layer, the
  // frames that repeat it only composite it.
  const bool light = SurfaceLight();
  const NVGpaint base =
      nvgLinearGradient(vg, 0, r.y, 0, r.y + r.h, nvgRGBA(27, 29, 33, 255), nvgRGBA(21, 23, 26, 255));
  // The glow spreads from the top left corner over 0.45 of the diagonal: a 300 by 400 module has a
  // diagonal of 500 and a glow radius of 225.
  const NVGpaint glow = nvgRadialGradient(vg, r.x, r.y, 0, 0.45f * std::sqrt(r.w * r.w + r.h * r.h),
                                          nvgRGBA(72, 74, 78, 64), nvgRGBA(72, 74, 78, 0));
  const NVGcolor edge = nvgRGBA(40, 43, 48, 255);
  const uint64_t id = kv::canvas::LayerKey().add("ModuleSurface").add(r).value();
  // The first key names the layer and the second covers what the picture depends on, here the rect
  // and the light flag. A new input to the drawing has to join the second key, or a kept picture
  // could go stale.
  if (kv::canvas::beginLayer(vg, id, kv::canvas::LayerKey().add(r).add(light).value(), r.x, r.y, r.w, r.h)) {
    RoundRect(vg, r, 6);
    nvgFillPaint(vg, base);
    nvgFill(vg);
    if (light) {
      RoundRect(vg, r, 6);
      nvgFillPaint(vg, glow);
      nvgFill(vg);
    }
    // Moved in by half a unit so the one-unit stroke lies wholly inside the rect; the radius
    // shrinks by the same half to stay parallel to the fill.
    RoundRect(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, 5.5f);
    nvgStrokeColor(vg, edge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
  }
  kv::canvas::endLayer(vg);
  // The state the drawing leaves, whether it ran or the kept picture stood in.
  nvgFillPaint(vg, light ? glow : base);
  nvgStrokeColor(vg, edge);
  nvgStrokeWidth(vg, 1);
  // Clears the path as well, since the border outline would otherwise remain only on frames that
  // really drew.
  nvgBeginPath(vg);
}

void DrawTextButton(NVGcontext* vg, const Rect& r, const char* label, bool active, bool hover) {
  RoundRect(vg, r, 6);
  nvgFillColor(vg, active ? nvgRGBA(44, 46, 50, 255) : nvgRGBA(32, 34, 38, 255));
  nvgFill(vg);
  nvgStrokeWidth(vg, 1.4f);
  // Active wins over hover, so an active button looks the same under the pointer.
  nvgStrokeColor(vg, active ? WithAlpha(kCyan, 230) : hover ? WithAlpha(kCyan, 150) : nvgRGBA(70, 73, 78, 255));
  nvgStroke(vg);
  Label(vg, r.x + r.w / 2, r.y + r.h / 2 + 0.5f, label, 15, active ? kCyan : nvgRGBA(214, 216, 220, 255), 2, 1,
        "Saira");
}

namespace {
void Frame(NVGcontext* vg, const Rect& r) {
  RoundRect(vg, r, 6);
  nvgFillColor(vg, nvgRGBA(26, 28, 31, 255));
  nvgFill(vg);
  nvgStrokeColor(vg, nvgRGBA(64, 67, 72, 255));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
}

// The gradient reaches zero alpha exactly at the circle's edge, so no rim shows. Only the hue of c
// counts, because both alphas are overwritten.
void Glow(NVGcontext* vg, float cx, float cy, float inner, float outer, NVGcolor c) {
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, outer);
  NVGcolor a = c, b = c;
  a.a = 0.45f;
  b.a = 0;
  nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, inner, outer, a, b));
  nvgFill(vg);
}
}  // namespace

void DrawSegmented(NVGcontext* vg, const Rect& r, const char* const* labels, int count, int selected, int hovered,
                   float fontSize) {
  Frame(vg, r);
  // Leaves the empty frame standing and guards the division below.
  if (count <= 0) return;
  const float sw = r.w / count;
  for (int i = 0; i < count; ++i) {
    // The inset of 2 on each side leaves 4 between neighbours: a width of 200 with 4 segments
    // gives cells 46 wide, 50 apart. An index outside the range for selected or hovered simply
    // highlights nothing.
    const Rect cell{r.x + i * sw + 2, r.y + 2, sw - 4, r.h - 4};
    if (i == selected) {
      RoundRect(vg, cell, 4);
      nvgFillColor(vg, nvgRGBA(14, 60, 66, 255));
      nvgFill(vg);
      nvgStrokeColor(vg, WithAlpha(kCyan, 200));
      nvgStrokeWidth(vg, 1);
      nvgStroke(vg);
    } else if (i == hovered) {
      RoundRect(vg, cell, 4);
      nvgFillColor(vg, nvgRGBA(40, 42, 46, 255));
      nvgFill(vg);
    }
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, fontSize);
    nvgFillColor(vg, i == selected  ? kCyan
                     : i == hovered ? nvgRGBA(214, 216, 220, 255)
                                    : nvgRGBA(176, 179, 185, 255));
    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    nvgText(vg, cell.x + cell.w / 2, cell.y + cell.h / 2 + 0.5f, labels[i], nullptr);
  }
}

void DrawToggle(NVGcontext* vg, const Rect& r, bool on, bool hover) {
  RoundRect(vg, r, r.h / 2);
  nvgFillColor(vg, on ? nvgRGBA(14, 60, 66, 255) : nvgRGBA(36, 38, 42, 255));
  nvgFill(vg);
  nvgStrokeWidth(vg, 1.5f);
  nvgStrokeColor(vg, on      ? WithAlpha(kCyan, hover ? 255 : 210)
                     : hover ? nvgRGBA(110, 113, 118, 255)
                             : nvgRGBA(70, 73, 78, 255));
  nvgStroke(vg);
  // Knob radius, keeping 4 units clear of the track: a height of 24 gives 8. The glow then reaches
  // 24 from the centre.
  const float k = r.h / 2 - 4;
  if (on) {
    const float cx = r.x + r.w - r.h / 2, cy = r.y + r.h / 2;
    Glow(vg, cx, cy, 0.5f * k, 3 * k, kCyan);
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, k);
    nvgFillColor(vg, kCyan);
    nvgFill(vg);
  } else {
    nvgBeginPath(vg);
    nvgCircle(vg, r.x + r.h / 2, r.y + r.h / 2, k);
    nvgFillColor(vg, nvgRGBA(130, 133, 138, 255));
    nvgFill(vg);
  }
}

// Both ends are squares as wide as the control is high, minus on the left and plus on the right. A
// negative hoverSide lights the minus, a positive one the plus, and zero neither.
void DrawStepper(NVGcontext* vg, const Rect& r, const char* valueText, int hoverSide) {
  Frame(vg, r);
  nvgBeginPath(vg);
  nvgMoveTo(vg, r.x + r.h, r.y + 5);
  nvgLineTo(vg, r.x + r.h, r.y + r.h - 5);
  nvgMoveTo(vg, r.x + r.w - r.h, r.y + 5);
  nvgLineTo(vg, r.x + r.w - r.h, r.y + r.h - 5);
  nvgStrokeColor(vg, nvgRGBA(52, 54, 59, 255));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  const NVGcolor idle = nvgRGBA(176, 179, 185, 255);
  nvgBeginPath(vg);
  nvgRect(vg, r.x + r.h / 2 - 5, r.y + r.h / 2 - 0.75f, 10, 1.5f);
  nvgFillColor(vg, hoverSide < 0 ? kCyan : idle);
  nvgFill(vg);
  const float cx = r.x + r.w - r.h / 2, cy = r.y + r.h / 2;
  nvgBeginPath(vg);
  nvgRect(vg, cx - 5, cy - 0.75f, 10, 1.5f);
  nvgRect(vg, cx - 0.75f, cy - 5, 1.5f, 10);
  nvgFillColor(vg, hoverSide > 0 ? kCyan : idle);
  nvgFill(vg);
  nvgFontFace(vg, "Rajdhani");
  nvgFontSize(vg, 24);
  nvgFontBlur(vg, 0);
  nvgFillColor(vg, kAmber);
  nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
  nvgText(vg, r.x + r.w / 2, r.y + r.h / 2 + 1, valueText, nullptr);
}

void DrawChoiceRow(NVGcontext* vg, const Rect& r, const char* label, bool selected, bool hover) {
  if (selected || hover) {
    RoundRect(vg, r, 6);
    nvgFillColor(vg, selected ? nvgRGBA(16, 52, 57, 255) : nvgRGBA(38, 40, 44, 255));
    nvgFill(vg);
  }
  const float mx = r.x + 16, my = r.y + r.h / 2;
  // Drawn before the dot, so the dot stays crisp on top of it.
  if (selected) Glow(vg, mx, my, 2, 12, kCyan);
  nvgBeginPath(vg);
  nvgCircle(vg, mx, my, 4);
  nvgFillColor(vg, selected ? kCyan : nvgRGBA(90, 93, 98, 255));
  nvgFill(vg);
  Label(vg, r.x + 32, r.y + r.h / 2 + 0.5f, label, 16,
        selected ? kCyan : hover ? nvgRGBA(214, 216, 220, 255) : nvgRGBA(176, 179, 185, 255), 0.4f, 0, "Saira");
}

void DrawChromeButton(NVGcontext* vg, const Rect& r, int kind, bool active, bool hover) {
  RoundRect(vg, r, 5);
  nvgFillColor(vg, active ? nvgRGBA(42, 46, 50, 235) : nvgRGBA(24, 26, 30, 200));
  nvgFill(vg);
  // Kind 2 gets a cross; other kinds end with just the plate.
  if (kind != 2) return;
  NVGcolor icon = kCyan;
  if (!active) icon = hover ? nvgTransRGBAf(kCyan, 0.75f) : nvgRGBA(176, 179, 185, 255);
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  nvgLineCap(vg, NVG_ROUND);
  nvgLineJoin(vg, NVG_ROUND);
  nvgBeginPath(vg);
  nvgMoveTo(vg, cx - 4.5f, cy - 4.5f);
  nvgLineTo(vg, cx + 4.5f, cy + 4.5f);
  nvgMoveTo(vg, cx + 4.5f, cy - 4.5f);
  nvgLineTo(vg, cx - 4.5f, cy + 4.5f);
  nvgStrokeColor(vg, icon);
  nvgStrokeWidth(vg, 1.5f);
  nvgStroke(vg);
  // The cap style outlives this call on the context, so it goes back to butt to keep later strokes
  // from gaining round ends.
  nvgLineCap(vg, NVG_BUTT);
}

std::string FormatValue(const WidgetDef& def, double value) {
  std::string s = WidgetValueText(def, value);
  // Cuts free-form values to 31 bytes but leaves the text of widgets with choices whole.
  if (def.choices.empty() && s.size() > 31) s.resize(31);
  return s;
}

std::string Db1(double value, const char* fallback) {
  // Infinities, NaN and anything under -99 show the fallback, with null treated as empty text; -99
  // itself still prints as -99.0.
  if (!std::isfinite(value) || value < -99) return fallback ? fallback : "";
  return Fixed(value, 1);
}

}  // namespace spectrum_ui
