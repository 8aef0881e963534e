/*
 * Draws the level module: for each of two channels a wide RMS bar and a thin peak bar, then a
 * shared scale with crest bands, the read-outs and a reset button. LevelLayout supplies the
 * rectangles and says whether the bars lie flat or stand upright, and nearly every step branches
 * on that. Bar turns a level into a coordinate, and fills, hold marks, crest bands and scale
 * figures all go through it, which keeps them in line. The small public helpers turn parameters
 * into the offset, range, step and colours used here.
 */
#include <algorithm>
#include <cmath>

#include "brand/tracked.h"
#include "dorvish/meters.h"
#include "dorvish/text.h"
#include "draw_shared.h"

namespace spectrum_ui {

namespace {

constexpr int kLevelRms = 22;

// Clamped, so a t outside 0 to 1 gives one of the end colours and never one beyond them.
NVGcolor Lerp(NVGcolor a, NVGcolor b, float t) { return nvgLerpRGBA(a, b, std::clamp(t, 0.f, 1.f)); }

// floor is the negative level at the empty end and range its distance to 0. Both have to agree,
// with range = -floor, or 0 would not land on the full end.
struct Bar {
  Rect r;
  bool wide;
  double floor, range;
  // Window coordinate of level d along the bar.
  float At(double d) const {
    // Levels outside floor to 0 stick to the ends. With floor -60 and range 60, -18 gives n = 0.7;
    // an upright bar at y = 100 and 200 high then returns 300 - 140 = 160, as y grows downwards.
    const double n = (std::clamp(d, floor, 0.0) - floor) / range;
    return wide ? r.x + static_cast<float>(n) * r.w : r.y + r.h - static_cast<float>(n) * r.h;
  }
};

// Paints the part of one colour zone that level v reaches. Zones meet end to end, so calling this
// for each in turn builds the whole fill: with v = -10 the zones up to -14 are full and the one
// from -14 to -6 is half filled.
void LevelZone(NVGcontext* vg, const Bar& b, double v, double from, double to, NVGcolor c0, NVGcolor c1, float alpha) {
  if (from >= to || from >= v) return;
  const float a = b.At(from), e = b.At(to), end = b.At(std::min(to, v));
  // Both ends can fall on the same coordinate, for instance when the zone lies outside the bar's
  // range.
  if (end == a) return;
  nvgBeginPath(vg);
  if (b.wide)
    nvgRect(vg, a, b.r.y + 2, end - a, b.r.h - 4);
  else
    nvgRect(vg, b.r.x + 2, end, b.r.w - 4, a - end);
  c0.a = alpha;
  c1.a = alpha;
  // The gradient runs over the whole zone, a to e, not just the filled part, so a given level
  // keeps its colour however high v is.
  nvgFillPaint(vg, b.wide ? nvgLinearGradient(vg, a, 0, e, 0, c0, c1) : nvgLinearGradient(vg, 0, a, 0, e, c0, c1));
  nvgFill(vg);
}

// Drawn over the fills, these dark lines cut the bar into segments. They are counted from the
// floor end in steps of 4 and rounded to whole pixels to stay sharp.
void LevelSlits(NVGcontext* vg, const Rect& r, bool wide) {
  nvgBeginPath(vg);
  if (wide) {
    for (float x = r.x + 4; x < r.x + r.w - 1; x += 4) nvgRect(vg, std::round(x), r.y + 2, 1, r.h - 4);
  } else {
    for (float y = r.y + r.h - 4; y > r.y + 1; y -= 4) nvgRect(vg, r.x + 2, std::round(y), r.w - 4, 1);
  }
  nvgFillColor(vg, nvgRGBA(13, 14, 17, 170));
  nvgFill(vg);
}

}  // namespace

// Goes onto the RMS wherever it is shown: bar, crest band and read-out. The crest value itself is
// not shifted.
double LevelRmsOffset(const double* params) { return std::round(params[kLevelRms]) == 1 ? 3.0103 : 0; }

double LevelRange(const double* params) {
  const double r = params[kLevelRange];
  // The finite test comes first because std::clamp would let NaN through. The lower limit of 24
  // also keeps Bar and LevelScaleStep from dividing by zero.
  return std::isfinite(r) ? std::clamp(r, 24.0, 96.0) : 24.0;
}

// Picks the finest step whose marks are at least gap apart. For a range of 60 over 200 pixels and
// a gap of 20, a step of 5 gives 16.7 and fails, while 10 gives 33.3 and is taken. The last
// choice, 20, is not tested.
int LevelScaleStep(double range, float len, float gap) {
  if (5 / range * len >= gap) return 5;
  if (10 / range * len >= gap) return 10;
  return 20;
}

// A crest of 10 or more has the curve colour and 8 or less the over colour. Between them the blend
// passes through the hold colour at 9 without a jump: 9.25 is a quarter of the way from hold to
// curve.
NVGcolor LevelCrestColour(double crest, PaletteView p) {
  if (!std::isfinite(crest)) return nvgRGBA(88, 91, 97, 255);
  const NVGcolor c1 = Colour(p[kCurve1]), hold = Colour(p[kHold]), over = Colour(p[kOver]);
  if (crest >= 10) return c1;
  if (crest >= 9) return Lerp(hold, c1, static_cast<float>(crest - 9));
  if (crest > 8) return Lerp(over, hold, static_cast<float>(crest - 8));
  return over;
}

void DrawLevelModule(NVGcontext* vg, const Model& model, const Layout& layout) {
  const Rect& M = layout.moduleRect[3];
  if (!(M.w > 0)) return;
  const double* params = model.params.data();
  const PaletteView pal{model.colours.moduleColours[3].data()};
  const NVGcolor curve1 = Colour(pal[kCurve1]), hold = Colour(pal[kHold]), over = Colour(pal[kOver]);
  const NVGcolor grey = nvgRGBA(140, 143, 149, 255);
  ModuleSurface(vg, M);
  Label(vg, M.x + 22, M.y + 23, "LEVEL", 13, grey, 2.4f, 0, "Saira");
  const LevelGeometry L = LevelLayout(M, false);
  const double range = LevelRange(params), floor = -range, offset = LevelRmsOffset(params);
  const NVGcolor base = nvgRGBA(10, 12, 14, 255);
  const NVGcolor dark = Lerp(base, curve1, 0.14f), mid = Lerp(base, curve1, 0.5f);
  // knee lies 55 % of the way from the floor to -18; for a floor of -60 that is -36.9. LevelRange
  // never gives less than 24, so the floor is at most -24 and k18 comes out as -18.
  const double knee = floor + 0.55 * (-18 - floor), k18 = std::max(-18.0, floor);
  const MeterData& md = model.meters;

  for (int c = 0; c < 2; ++c) {
    const Rect B = c == 0 ? L.a : L.b;
    const float T = L.wide ? B.h : B.w;
    // The peak bar takes 30 % of the thickness but at least 5, and 3 stay free between the two: a
    // thickness of 40 splits into 25, 3 and 12.
    const float thin = std::max(std::round(0.3f * T), 5.0f), main = T - thin - 3;
    Rect mainBar, peakBar;
    if (!L.wide) {
      // The channels mirror each other: the first has its peak bar last, the second has it first.
      if (c == 0) {
        mainBar = {B.x, B.y, main, B.h};
        peakBar = {B.x + B.w - thin, B.y, thin, B.h};
      } else {
        peakBar = {B.x, B.y, thin, B.h};
        mainBar = {B.x + B.w - main, B.y, main, B.h};
      }
    } else if (c == 0) {
      mainBar = {B.x, B.y, B.w, main};
      peakBar = {B.x, B.y + B.h - thin, B.w, thin};
    } else {
      peakBar = {B.x, B.y, B.w, thin};
      mainBar = {B.x, B.y + B.h - main, B.w, main};
    }
    for (const Rect& t : {mainBar, peakBar}) {
      RoundRect(vg, t, 3);
      nvgFillColor(vg, nvgRGBA(13, 14, 17, 255));
      nvgFill(vg);
    }
    const double values[2] = {md.rms[c] + offset, md.peak[c]};
    const Rect bars[2] = {mainBar, peakBar};
    const float alphas[2] = {1, 0.85f};
    for (int k = 0; k < 2; ++k) {
      const double v = values[k];
      // Non-finite values and those at or below the floor leave only the empty track.
      if (!std::isfinite(v) || v <= floor) continue;
      const Bar b{bars[k], L.wide, floor, range};
      LevelZone(vg, b, v, floor, knee, dark, mid, alphas[k]);
      LevelZone(vg, b, v, knee, k18, mid, curve1, alphas[k]);
      LevelZone(vg, b, v, k18, -14, curve1, curve1, alphas[k]);
      LevelZone(vg, b, v, -14, -6, curve1, hold, alphas[k]);
      LevelZone(vg, b, v, -6, -1, hold, hold, alphas[k]);
      LevelZone(vg, b, v, -1, 0, over, over, alphas[k]);
    }
    LevelSlits(vg, mainBar, L.wide);
    LevelSlits(vg, peakBar, L.wide);
    const double h = md.peakHold[c];
    if (std::isfinite(h) && h > floor) {
      const float p = Bar{peakBar, L.wide, floor, range}.At(h);
      nvgBeginPath(vg);
      if (L.wide)
        nvgRect(vg, p - 1, peakBar.y + 1, 2, peakBar.h - 2);
      else
        nvgRect(vg, peakBar.x + 1, p - 1, peakBar.w - 2, 2);
      // The same limit of -1 as the last colour zone, so the hold mark and the fill change colour
      // together.
      nvgFillColor(vg, h > -1 ? over : hold);
      nvgFill(vg);
    }
    RoundRect(vg, L.wide ? Rect{B.x + B.w + 4, B.y, 5, B.h} : Rect{B.x, B.y - 9, B.w, 5}, 2);
    // The small light beside the bar comes on from -0.01, so a peak a hair below 0 already counts.
    nvgFillColor(vg, md.samplePeak[c] >= -0.01 ? over : nvgRGBA(40, 42, 46, 255));
    nvgFill(vg);
    if (L.wide) Label(vg, B.x - 9, B.y + B.h / 2, c == 0 ? "L" : "R", 13, grey, 1, 1, "Saira");
  }

  // Scale strip with the crest bands.
  const Rect& C = L.c;
  const Rect& A = L.a;
  // TrackedWidth measures with the current font, so face and size must be set before it and match
  // the scale figures drawn further down.
  nvgFontFace(vg, "Rajdhani");
  nvgFontSize(vg, 14.5f);
  const float lw = sk_ui::TrackedWidth(vg, "-60", 0);
  // half is the room on each side of the figures, S the thickness of a crest band and W its
  // distance from the strip's edge. A strip 44 wide with figures of 24 gives half = 10, S = 6 and
  // W = 2.
  const float half = L.wide ? (C.h - 15) / 2 : (C.w - lw) / 2;
  const float S = std::clamp(std::round(0.6f * half), 3.0f, 7.0f);
  const float W = std::max(1.0f, std::round((half - S) / 2));
  // Built on the first channel's rectangle, not on the strip's, so the figures stand level with
  // the bars.
  const Bar scaleBar{A, L.wide, floor, range};
  for (int c = 0; c < 2; ++c) {
    const double crest = md.crest[c], rms = md.rms[c];
    if (!(std::isfinite(crest) && crest > 0 && std::isfinite(rms))) continue;
    const double X = rms + offset;
    if (!(X > floor)) continue;
    // The band runs from the RMS up by the crest and stops at 0: an RMS of -20 with a crest of 12
    // spans -20 to -8. If the RMS is already at 0 or above, nothing is left and the test below
    // skips it.
    const double U = std::min(X + crest, 0.0);
    if (!(X < U)) continue;
    const float p0 = scaleBar.At(X), p1 = scaleBar.At(U);
    const float across = c == 0 ? (L.wide ? C.y + W : C.x + W) : (L.wide ? C.y + C.h - W - S : C.x + C.w - W - S);
    const Rect band = L.wide ? Rect{p0, across, p1 - p0, S} : Rect{across, p1, S, p0 - p1};
    RoundRect(vg, band, std::min(S / 2, 2.0f));
    nvgFillColor(vg, nvgRGBA(220, 224, 230, 70));
    nvgFill(vg);
  }
  // Figures need more room side by side than one above the other, hence 38 against 20.
  const int step = LevelScaleStep(range, L.wide ? A.w : A.h, L.wide ? 38 : 20);
  // The small slack keeps the mark at the floor when the range is a rounding error short of a
  // whole step.
  for (double d = 0; d >= floor - 1e-6; d -= step) {
    const std::string t = Fixed(d, 0);
    const float p = scaleBar.At(d);
    if (L.wide)
      Label(vg, p, C.y + C.h / 2, t.c_str(), 14.5f, grey, 0, 1, "Rajdhani");
    else
      Label(vg, C.x + C.w / 2, p, t.c_str(), 14.5f, grey, 0, 1, "Rajdhani");
  }

  // Read-outs.
  const Rect& D = L.d;
  float xL, xR, xM, rows[3], labelSize, valueSize;
  if (L.wide) {
    xL = D.x + 0.18f * D.w;
    xR = D.x + 0.82f * D.w;
    xM = D.x + D.w / 2;
    const float rowH = std::min((D.h - 16) / 3, 38.0f);
    for (int k = 0; k < 3; ++k) rows[k] = D.y + 8 + (k + 1) * rowH;
    const float q = 0.1152f * D.w;
    labelSize = std::clamp(0.6f * q, 14.0f, 16.0f);
    valueSize = std::clamp(q, 18.0f, 28.0f);
    Label(vg, xL, D.y + 7, "L", 14, grey, 1, 1, "Saira");
    Label(vg, xR, D.y + 7, "R", 14, grey, 1, 1, "Saira");
  } else {
    xL = A.x + A.w / 2;
    xR = L.b.x + L.b.w / 2;
    xM = C.x + C.w / 2;
    labelSize = std::clamp(0.12f * (xR - xL), 11.0f, 15.5f);
    const float rowH = (D.h - 4) / 3;
    for (int k = 0; k < 3; ++k) rows[k] = D.y + 4 + (k + 0.5f) * rowH;
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, labelSize);
    const float avail = (xR - xL) / 2 - sk_ui::TrackedWidth(vg, "CREST", 0.8f) / 2 - 8;
    nvgFontFace(vg, "Rajdhani");
    nvgFontSize(vg, 24);
    const float w88 = sk_ui::TrackedWidth(vg, "-88.8", 0);
    // w88 is measured at size 24 and half of a value may take up avail, so the largest fitting
    // size is 24 * 2 * avail / w88. With w88 + 2 = 48 and avail = 25 that is 25. The row height
    // sets a second limit, and the clamp holds the size at 12 or more even when avail is negative.
    valueSize = std::clamp(std::min(std::min(rowH, 44.0f) - 8, 48 * avail / std::max(w88 + 2, 1.0f)), 12.0f, 30.0f);
  }
  static const char* const labels[3] = {"TP", "RMS", "CREST"};
  static const float tracks[3] = {1.5f, 1, 0.8f};
  const double limit = params[kTruePeakLimit];
  for (int k = 0; k < 3; ++k) {
    Label(vg, xM, rows[k], labels[k], labelSize, grey, tracks[k], 1, "Saira");
    for (int c = 0; c < 2; ++c) {
      double v;
      NVGcolor col;
      if (k == 0) {
        v = md.truePeak[c];
        // A value that is not a number fails this comparison and keeps the normal colour.
        col = v > limit ? over : nvgRGBA(214, 216, 220, 255);
      } else if (k == 1) {
        v = md.rms[c] + offset;
        col = curve1;
      } else {
        v = md.crest[c];
        col = LevelCrestColour(v, pal);
      }
      const std::string t = Db1(v, "-.-");
      Label(vg, c == 0 ? xL : xR, rows[k], t.c_str(), valueSize, col, 0.5f, 1, "Rajdhani");
    }
  }

  // Reset button.
  const Rect& E = L.e;
  const bool hovered = model.hoverKind == HitLevelReset;
  RoundRect(vg, E, 6);
  nvgFillColor(vg, hovered ? nvgRGBA(44, 46, 50, 255) : nvgRGBA(32, 34, 38, 255));
  nvgFill(vg);
  nvgStrokeColor(vg, hovered ? nvgRGBA(62, 232, 242, 230) : nvgRGBA(70, 73, 78, 255));
  nvgStrokeWidth(vg, 1.2f);
  nvgStroke(vg);
  Label(vg, E.x + E.w / 2, E.y + E.h / 2 + 0.5f, "RESET", 13, hovered ? kCyan : nvgRGBA(214, 216, 220, 255), 2, 1,
        "Saira");
}

}  // namespace spectrum_ui
