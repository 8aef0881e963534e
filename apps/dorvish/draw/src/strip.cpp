/*
 * Draws a small meter for values from -1 to 1: a dark track, a bar growing from the middle toward
 * the value, a marker at the value and a thin line at zero. StripPosition turns the value into a
 * share of the length, and MeterStrip runs that share along the longer side of its rect, with a
 * square counting as horizontal.
 */
#include <algorithm>
#include <cmath>

#include "dorvish/meters.h"

namespace spectrum_ui {

double StripPosition(double value) {
  // The negated test sends NaN to 0 along with values below -1. Otherwise 0.3 gives (0.3 + 1) / 2
  // = 0.65, and anything above 1 stops at 1.
  if (!(value >= -1)) return 0;
  return (std::min(value, 1.0) + 1) / 2;
}

void MeterStrip(NVGcontext* vg, const Rect& r, double value, bool shown, NVGcolor colour, const char* const* labels) {
  const bool vertical = r.h > r.w;
  RoundRect(vg, r, std::min(r.w, r.h) / 2);
  nvgFillColor(vg, nvgRGBA(30, 32, 36, 255));
  nvgFill(vg);
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  if (shown) {
    const double p = StripPosition(value);
    NVGcolor bar = colour;
    bar.a = 0.55f;
    nvgBeginPath(vg);
    if (vertical) {
      // Screen y grows downward, so the share is taken off the bottom edge and higher values rise.
      const float py = r.y + r.h - static_cast<float>(p) * r.h;
      nvgRect(vg, r.x, std::min(py, cy), r.w, std::fabs(py - cy));
      nvgFillColor(vg, bar);
      nvgFill(vg);
      nvgBeginPath(vg);
      nvgRect(vg, r.x - 1.5f, py - 1, r.w + 3, 2);
    } else {
      const float px = r.x + static_cast<float>(p) * r.w;
      nvgRect(vg, std::min(px, cx), r.y, std::fabs(px - cx), r.h);
      nvgFillColor(vg, bar);
      nvgFill(vg);
      nvgBeginPath(vg);
      nvgRect(vg, px - 1, r.y - 1.5f, 2, r.h + 3);
    }
    nvgFillColor(vg, nvgRGBAf(240 / 255.f, 241 / 255.f, 243 / 255.f, 0.85f));
    nvgFill(vg);
  }
  nvgBeginPath(vg);
  if (vertical)
    nvgRect(vg, r.x - 1.5f, cy - 0.5f, r.w + 3, 1);
  else
    nvgRect(vg, cx - 0.5f, r.y - 1.5f, 1, r.h + 3);
  nvgFillColor(vg, nvgRGBAf(88 / 255.f, 91 / 255.f, 97 / 255.f, 0.6f));
  nvgFill(vg);
  // Null skips the captions; otherwise three entries must exist, ordered low end, middle, high
  // end.
  if (!labels) return;
  const NVGcolor text = nvgRGBAf(88 / 255.f, 91 / 255.f, 97 / 255.f, 0.8f);
  if (vertical) {
    Label(vg, r.x + r.w + 4, r.y + r.h, labels[0], 14, text, 0, 0, "Rajdhani");
    Label(vg, r.x + r.w + 4, r.y + r.h / 2, labels[1], 14, text, 0, 0, "Rajdhani");
    Label(vg, r.x + r.w + 4, r.y, labels[2], 14, text, 0, 0, "Rajdhani");
  } else {
    Label(vg, r.x, r.y + r.h + 10, labels[0], 14, text, 0, 1, "Rajdhani");
    Label(vg, r.x + r.w / 2, r.y + r.h + 10, labels[1], 14, text, 0, 1, "Rajdhani");
    Label(vg, r.x + r.w, r.y + r.h + 10, labels[2], 14, text, 0, 1, "Rajdhani");
  }
}

}  // namespace spectrum_ui
