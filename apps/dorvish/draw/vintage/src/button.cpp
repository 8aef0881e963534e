/*
 * Paints one push button from back to front: dark surround, shaded cap, ribs, edge lines, then the
 * text. A null value ends the drawing after a centred label; otherwise label and value window are
 * measured first so that the pair can be centred as one group.
 */
#include "brand/tracked.h"
#include "dorvish/vintage.h"

namespace spectrum_ui::vintage {

void Button(NVGcontext* vg, const Rect& r, const char* label, const char* value, bool pressed, float dx) {
  nvgBeginPath(vg);
  nvgRoundedRect(vg, r.x - 1.5f, r.y - 1.5f, r.w + 3, r.h + 3, 3.5f);
  nvgFillColor(vg, nvgRGBA(6, 6, 5, 235));
  nvgFill(vg);

  // The cap is one unit shorter than r, so a pressed cap moves down by one and still ends at r's
  // bottom edge.
  const float ty = pressed ? r.y + 1 : r.y, ch = r.h - 1;
  nvgBeginPath(vg);
  nvgRoundedRect(vg, r.x, ty, r.w, ch, 2.5f);
  nvgFillPaint(vg, pressed ? nvgLinearGradient(vg, 0, ty, 0, ty + ch, nvgRGB(176, 174, 166), nvgRGB(112, 110, 104))
                           : nvgLinearGradient(vg, 0, ty, 0, ty + ch, nvgRGB(196, 194, 186), nvgRGB(126, 124, 117)));
  nvgFill(vg);

  // Ribs whose brightness varies a little from line to line.
  nvgSave(vg);
  nvgIntersectScissor(vg, r.x, ty, r.w, ch);
  nvgStrokeWidth(vg, 1);
  for (float y = ty + 2; y < ty + ch - 1; y += 2) {
    // Alpha depends only on y, so ribs keep their brightness between frames: y = 10, 12, 14, 16,
    // 18 gives 6, 22, 18, 14, 10, then repeats.
    const int a = (static_cast<int>(y) * 37 % 5) * 4 + 6;
    nvgBeginPath(vg);
    nvgMoveTo(vg, r.x + 1, y + 0.5f);
    nvgLineTo(vg, r.x + r.w - 1, y + 0.5f);
    nvgStrokeColor(vg, nvgRGBA(255, 255, 250, static_cast<unsigned char>(a)));
    nvgStroke(vg);
  }
  nvgRestore(vg);

  nvgStrokeWidth(vg, 1);
  nvgBeginPath(vg);
  nvgMoveTo(vg, r.x + 2, ty + 1);
  nvgLineTo(vg, r.x + r.w - 2, ty + 1);
  nvgStrokeColor(vg, nvgRGBA(255, 255, 250, 150));
  nvgStroke(vg);
  nvgBeginPath(vg);
  nvgMoveTo(vg, r.x + 2, ty + ch - 0.5f);
  nvgLineTo(vg, r.x + r.w - 2, ty + ch - 0.5f);
  nvgStrokeColor(vg, nvgRGBA(30, 29, 26, 200));
  nvgStroke(vg);

  const NVGcolor text = nvgRGBA(34, 33, 30, pressed ? 255 : 225);
  const float yc = ty + ch / 2 + 0.5f;
  nvgFontBlur(vg, 0);
  if (!value) {
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 10.5f);
    nvgFillColor(vg, text);
    sk_ui::DrawTracked(vg, r.x + r.w / 2 + dx, yc, label ? label : "", 2.2f, 1);
    return;
  }
  const bool hasLabel = label && *label;
  nvgFontFace(vg, "Saira");
  nvgFontSize(vg, 9.5f);
  // Widths depend on the current font, so each is measured after setting its own; the 8 is the gap
  // before the window.
  const float lw = hasLabel ? sk_ui::TrackedWidth(vg, label, 2) + 8 : 0;
  nvgFontFace(vg, "Rajdhani");
  nvgFontSize(vg, 13);
  const float vw = sk_ui::TrackedWidth(vg, value, 1) + 12;
  // With lw 48 and vw 32 the group starts 40 left of the centre.
  const float x0 = r.x + r.w / 2 - (lw + vw) / 2;
  if (hasLabel) {
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 9.5f);
    nvgFillColor(vg, text);
    sk_ui::DrawTracked(vg, x0, yc, label, 2, 0);
  }
  nvgBeginPath(vg);
  nvgRoundedRect(vg, x0 + lw, ty + 4, vw, ch - 8, 2);
  nvgFillColor(vg, nvgRGBA(14, 10, 8, 255));
  nvgFill(vg);
  nvgFontFace(vg, "Rajdhani");
  nvgFontSize(vg, 13);
  nvgFillColor(vg, nvgRGBA(255, 150, 40, 255));
  sk_ui::DrawTracked(vg, x0 + lw + vw / 2, ty + 4 + (ch - 8) / 2 + 0.5f, value, 1, 1);
}

}  // namespace spectrum_ui::vintage
