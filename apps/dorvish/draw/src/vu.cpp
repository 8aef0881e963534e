/*
 * Draws the VU module in two styles: a classic scale with a needle and pivot cap, and a glowing
 * ring called the horizon. Every level follows one path: VuPosition maps decibels to a linear
 * needle position, VuAngle maps that to an angle from vertical, and Ray or TextAt places strokes
 * and text at that angle around the centre from VuGeometryOf. DrawVuModule subtracts the reference
 * level from each reading, then draws each face inside its own clip. Scale marks and pointers
 * share these mappings, so a change to either moves both together.
 */
#include <algorithm>
#include <cmath>

#include "brand/tracked.h"
#include "dorvish/draw.h"
#include "dorvish/text.h"

namespace spectrum_ui {

namespace {

constexpr int kVuStyleParam = 38;

float AngleOfDb(double db) { return VuAngle(VuPosition(db)); }

// Angle 0 points straight up and positive angles lean right, hence sine for x and minus cosine for
// y. It only appends a line, so the caller must begin the path and stroke it, and may gather
// several rays into one stroke.
void Ray(NVGcontext* vg, const VuGeometry& g, float angle, float r0, float r1) {
  const float s = std::sin(angle), c = std::cos(angle);
  nvgMoveTo(vg, g.cx + r0 * s, g.cy - r0 * c);
  nvgLineTo(vg, g.cx + r1 * s, g.cy - r1 * c);
}

void TextAt(NVGcontext* vg, const VuGeometry& g, float angle, float r, const char* text, float size, NVGcolor colour,
            const char* font) {
  Label(vg, g.cx + r * std::sin(angle), g.cy - r * std::cos(angle), text, size, colour, 0, 1, font);
}

}  // namespace

VuGeometry VuGeometryOf(const Rect& F) {
  // The dial size is bounded by both sides of the face. A 316 by 200 face gives min(200, 184) =
  // 184, so the dial starts 16 below the top edge.
  const float t = std::min(F.w / 1.58f, 0.92f * F.h);
  const float top = F.y + F.h - t;
  // The dial's lower edge is the face's lower edge, so the pivot lies 0.05 * t beneath the face
  // and the clip hides it.
  return {F.x + F.w / 2, top + 1.05f * t, 0.82f * t, t};
}

float VuPosition(double v) {
  if (!std::isfinite(v)) return 0;
  // Position follows amplitude, not decibels: +3 gives 1, 0 gives about 0.708 and -20 about 0.071.
  // The cap at 1.05 lets the needle pass the last mark slightly, then holds it.
  return static_cast<float>(std::min(std::pow(10.0, (v - 3) / 20), 1.05));
}

// Sweeps 0.84 radians to each side of vertical: position 0 gives -0.84, 0.5 points straight up and
// 1 gives 0.84.
float VuAngle(float position) { return 1.68f * position - 0.84f; }

// The pair is short name, then long name. The needle index is clamped to the two table rows, and
// the pointers refer to string literals, so they stay valid after the call.
std::pair<const char*, const char*> VuName(const Model& model, int needle) {
  static const char* const names[3][2][2] = {
      {{"L", "LEFT"}, {"R", "RIGHT"}}, {{"", "MONO"}, {"", ""}}, {{"M", "MID"}, {"S", "SIDE"}}};
  const int c = Choice(model.params[19], 3);
  const int n = std::clamp(needle, 0, 1);
  return {names[c][n][0], names[c][n][1]};
}

void DrawVuScale(NVGcontext* vg, const VuGeometry& g, NVGcolor scale, NVGcolor red, bool percent, const char* font) {
  const float t = g.size, r = g.radius;
  // NanoVG measures arc angles from the positive x axis while VuAngle measures from vertical, so
  // every arc is turned back a quarter.
  const float kHalfPi = 1.5707963f;
  nvgBeginPath(vg);
  nvgArc(vg, g.cx, g.cy, r, AngleOfDb(-20) - kHalfPi, AngleOfDb(3) - kHalfPi, NVG_CW);
  nvgStrokeColor(vg, scale);
  nvgStrokeWidth(vg, std::max(0.008f * t, 1.0f));
  nvgStroke(vg);
  const float w2 = 0.045f * t;
  nvgBeginPath(vg);
  // A stroke is centred on its path, so running at r + w2 / 2 makes the band cover exactly r to r
  // + w2.
  nvgArc(vg, g.cx, g.cy, r + w2 / 2, AngleOfDb(0) - kHalfPi, AngleOfDb(3) - kHalfPi, NVG_CW);
  nvgStrokeColor(vg, red);
  nvgStrokeWidth(vg, w2);
  nvgStroke(vg);
  const float tick = std::max(0.012f * t, 1.0f);
  static constexpr double kMinors[] = {-15, -6, -4, -2.5, -1.5, -0.5, 0.5, 1.5};
  for (double v : kMinors) {
    nvgBeginPath(vg);
    Ray(vg, g, AngleOfDb(v), r, r + w2);
    nvgStrokeColor(vg, v >= 0 ? red : scale);
    nvgStrokeWidth(vg, 0.8f * tick);
    nvgStroke(vg);
  }
  static constexpr double kMajors[] = {-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3};
  static const char* const kNames[] = {"20", "10", "7", "5", "3", "2", "1", "0", "1", "2", "3"};
  const float fs = std::clamp(0.105f * t, 9.0f, 26.0f);
  for (int i = 0; i < 11; ++i) {
    // The major mark at 0 keeps the scale colour and red starts at 1, though minor ticks above 0
    // are already red.
    const NVGcolor c = kMajors[i] >= 1 ? red : scale;
    nvgBeginPath(vg);
    Ray(vg, g, AngleOfDb(kMajors[i]), r, r + 0.08f * t);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, tick);
    nvgStroke(vg);
    TextAt(vg, g, AngleOfDb(kMajors[i]), r + 0.08f * t + 0.75f * fs, kNames[i], fs, c, font);
  }
  // The signs sit just beyond the end marks: -20 falls near -0.721 radians and +3 at 0.84.
  TextAt(vg, g, -0.77107f, r - 0.9f * fs, "-", 1.25f * fs, scale, font);
  TextAt(vg, g, 0.87f, r - 0.9f * fs, "+", 1.15f * fs, red, font);
  if (percent) {
    const float r1 = r - 0.035f * t, r2 = r1 - 0.035f * t, fp = std::clamp(0.06f * t, 7.0f, 14.0f);
    nvgBeginPath(vg);
    Ray(vg, g, -0.84f, r1, r2);
    // 100 percent is 0 dB, and because position follows amplitude the ticks come out evenly
    // spaced, about 0.238 radians apart. The 0 percent tick uses the rest angle directly, since
    // its decibel value would be minus infinity.
    for (int p = 20; p <= 100; p += 20) Ray(vg, g, AngleOfDb(20 * std::log10(p / 100.0)), r1, r2);
    nvgStrokeColor(vg, scale);
    nvgStrokeWidth(vg, 0.8f * tick);
    nvgStroke(vg);
    for (int p = 20; p <= 100; p += 20)
      TextAt(vg, g, AngleOfDb(20 * std::log10(p / 100.0)), r2 - 1.1f * fp, std::to_string(p).c_str(), fp,
             nvgTransRGBAf(scale, scale.a * 0.8f), font);
  }
}


NVGcolor HorizonColour(double d, NVGcolor red) {
  const NVGcolor blue = nvgRGBA(60, 110, 255, 255), cyan = nvgRGBA(110, 205, 255, 255),
                 orange = nvgRGBA(255, 168, 60, 255);
  auto f = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
  // Any non-finite level is blue, including positive infinity.
  if (!std::isfinite(d)) return blue;
  // The segments join without jumps: blue at -20, cyan at -1, orange at 0.5 and red from 2.2 up. A
  // level of -10.5 is 9.5 / 19, halfway from blue to cyan.
  if (d < -1) return nvgLerpRGBA(blue, cyan, f((d + 20) / 19));
  if (d < 0.5) return nvgLerpRGBA(cyan, orange, f((d + 1) / 1.5));
  return nvgLerpRGBA(orange, red, f((d - 0.5) / 1.7));
}

namespace {

// Inverse of VuPosition below its cap. The lower bound keeps log10 away from zero and bottoms out
// at -77 dB.
float PositionDb(float position) { return 20 * std::log10(std::max(position, 1e-4f)) + 3; }

// The ring sector between two needle positions, outer arc slightly extended against seams.
void Sector(NVGcontext* vg, const VuGeometry& g, float p0, float p1, float outer, float inner) {
  const float kHalfPi = 1.5707963f;
  // Runs clockwise along the outer arc and back along the inner one to form a single closed
  // outline, so p0 must not be greater than p1.
  nvgBeginPath(vg);
  nvgArc(vg, g.cx, g.cy, outer, VuAngle(p0) - kHalfPi, VuAngle(p1) + 0.003f - kHalfPi, NVG_CW);
  nvgArc(vg, g.cx, g.cy, inner, VuAngle(p1) + 0.003f - kHalfPi, VuAngle(p0) - kHalfPi, NVG_CCW);
  nvgClosePath(vg);
}

}  // namespace

void DrawVuHorizon(NVGcontext* vg, const VuGeometry& g, double v, float position, NVGcolor scale, NVGcolor red) {
  const float R = g.radius, I = 0.87f * R, H = g.size, N = 0.012f * H, M = 0.02f * H;
  // The ring starts at the position of -20 dB and ends at 1, the position of +3, so its 72 slices
  // cover exactly the marked scale.
  constexpr float kLow = 0.070794575f, kSpan = 0.9292054f;
  for (int k = 1; k <= 72; ++k) {
    const float p0 = kLow + static_cast<float>(k - 1) * kSpan / 72, p1 = kLow + static_cast<float>(k) * kSpan / 72;
    Sector(vg, g, p0, p1, R, I);
    nvgFillColor(vg, nvgLerpRGBA(nvgRGBA(14, 15, 17, 255), HorizonColour(PositionDb(p0), red), 0.13f));
    nvgFill(vg);
  }
  const float target = std::isfinite(v) ? VuPosition(v) : 0.0f;
  // Draws a trail from the passed needle position to the current level, in either direction.
  // Differences up to 0.002 are skipped, as there is nothing visible to fill.
  if (std::fabs(target - position) > 0.002f) {
    for (int n = 0; n < 40; ++n) {
      const float a = position + (target - position) * static_cast<float>(n) / 40;
      const float b = position + (target - position) * static_cast<float>(n + 1) / 40;
      const float lo = std::min(a, b), hi = std::max(a, b);
      const NVGcolor c = HorizonColour(PositionDb((lo + hi) / 2), red);
      // Squaring this makes the trail fade quickly behind the pointer: the last slice has the full
      // 0.6 alpha, the one halfway only 0.15.
      const float f = static_cast<float>(n + 1) / 40;
      Sector(vg, g, lo, hi, R + M, I - M);
      nvgFillColor(vg, nvgTransRGBAf(c, 0.15f * f * f));
      nvgFill(vg);
      Sector(vg, g, lo, hi, R, I);
      nvgFillColor(vg, nvgTransRGBAf(c, 0.6f * f * f));
      nvgFill(vg);
    }
  }
  // With no finite level the target is 0, so the trail may still run down to rest, but no pointer
  // is drawn.
  if (std::isfinite(v) && target > 0) {
    const NVGcolor c = HorizonColour(v, red);
    const float a = VuAngle(target), Y = std::max(0.011f * H, 2.0f);
    static constexpr float kWidth[4] = {6.1f, 4.4f, 2.7f, 1};
    static constexpr float kAlpha[4] = {0.0933f, 0.14f, 0.28f, 1};
    nvgLineCap(vg, NVG_ROUND);
    // Strokes go from wide and faint to narrow and near white, each shorter by N at both ends,
    // which builds the halo under the core. At H = 200 the widths fall from 13.42 to 2.2.
    for (int step = 0; step < 4; ++step) {
      const float k = static_cast<float>(3 - step);
      nvgBeginPath(vg);
      Ray(vg, g, a, I - M - k * N, R + M + k * N);
      nvgStrokeColor(vg, step == 3 ? nvgRGBA(245, 252, 255, 255) : nvgTransRGBAf(c, kAlpha[step]));
      nvgStrokeWidth(vg, kWidth[step] * Y);
      nvgStroke(vg);
    }
    nvgLineCap(vg, NVG_BUTT);
  }
  static constexpr double kMinors[] = {-17.5, -15, -12.5, -8.5, -6, -4, -2.5, -1.5, -0.5, 0.5, 1.5, 2.5};
  for (double d : kMinors) {
    nvgBeginPath(vg);
    Ray(vg, g, AngleOfDb(d), R + N, R + 0.035f * H);
    nvgStrokeColor(vg, nvgTransRGBAf(nvgLerpRGBA(scale, HorizonColour(d, red), 0.5f), 0.6f));
    nvgStrokeWidth(vg, 0.8f * std::max(0.011f * H, 1.0f));
    nvgStroke(vg);
  }
  static constexpr double kMarks[] = {-20, -10, -7, -5, -3, -2, -1, 0, 1, 2, 3};
  static const char* const kNames[] = {"20", "10", "7", "5", "3", "2", "1", "0", "1", "2", "3"};
  const float m = std::clamp(0.095f * H, 9.0f, 24.0f);
  for (int i = 0; i < 11; ++i) {
    const NVGcolor hc = HorizonColour(kMarks[i], red);
    nvgBeginPath(vg);
    Ray(vg, g, AngleOfDb(kMarks[i]), R + N, R + 0.05f * H);
    nvgStrokeColor(vg, nvgTransRGBAf(nvgLerpRGBA(scale, hc, 0.6f), 0.85f));
    nvgStrokeWidth(vg, std::max(0.011f * H, 1.0f));
    nvgStroke(vg);
    TextAt(vg, g, AngleOfDb(kMarks[i]), R + 0.05f * H + 0.7f * m, kNames[i], 0.9f * m, nvgLerpRGBA(scale, hc, 0.55f),
           "Rajdhani");
  }
}

void DrawVuModule(NVGcontext* vg, const Model& model, const Layout& l) {
  const double* p = model.params.data();
  const auto& set = model.colours.moduleColours[2];
  // This module's colour set holds its own entries at 10 to 14, so their order must match wherever
  // the set is filled.
  const Rgb needle = set[10], scaleC = set[11], redC = set[12], face = set[13], peak = set[14];
  const Rect M = l.moduleRect[2];
  const NVGcolor grey = nvgRGBA(140, 143, 149, 255);
  ModuleSurface(vg, M);
  Label(vg, M.x + 27, M.y + 23, "VU", 13, grey, 2.4f, 0, "Saira");
  {
    const float x1 = M.x + 74;
    // Each part is measured in the font it is drawn with, so the face and size change between the
    // two measurements.
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 13);
    const float x2 = x1 + sk_ui::TrackedWidth(vg, "0 VU =", 1.6f) + 8;
    const std::string value = Fixed(p[1], 1) + " dBFS";
    nvgFontFace(vg, "Rajdhani");
    nvgFontSize(vg, 17);
    // The reference readout appears only when it ends at least 12 units short of the gear;
    // otherwise both parts are left out rather than cut.
    if (x2 + sk_ui::TrackedWidth(vg, value.c_str(), 0.5f) < l.moduleGear[2].x - 12) {
      Label(vg, x1, M.y + 23, "0 VU =", 13, grey, 1.6f, 0, "Saira");
      Label(vg, x2, M.y + 23.5f, value.c_str(), 17, nvgRGBA(214, 216, 220, 255), 0.5f, 0, "Rajdhani");
    }
  }
  const bool mono = Choice(p[19], 3) == 1;
  for (int i = 0; i < (mono ? 1 : 2); ++i) {
    const Rect F = l.vuFace[i];
    if (!(F.w > 0 && F.h > 0)) continue;
    const VuGeometry g = VuGeometryOf(F);
    const float t = g.size, top = F.y + F.h - t;
    // Level relative to the reference: a reading of -16 with p[1] at -18 gives +2 VU.
    const double v = model.vuValue[i] - p[1];
    RoundRect(vg, F, 6);
    // The sums are made in int and capped before narrowing, so a channel of 250 becomes 255
    // instead of wrapping to 4.
    const Rgb lit{static_cast<uint8_t>(std::min(255, face.r + 10)), static_cast<uint8_t>(std::min(255, face.g + 10)),
                  static_cast<uint8_t>(std::min(255, face.b + 11))};
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, F.y, 0, F.y + F.h, Colour(lit), Colour(face)));
    nvgFill(vg);
    nvgSave(vg);
    // Keeps the needle, glow and pivot cap inside the face. The clip ends with the restore below,
    // so the border stroke that straddles the edge is drawn whole.
    nvgIntersectScissor(vg, F.x, F.y, F.w, F.h);
    const bool horizon = Choice(p[kVuStyleParam], 2) == 1;
    if (horizon)
      DrawVuHorizon(vg, g, v, model.vuNeedle[i], nvgTransRGBAf(Colour(scaleC), 0.9f), Colour(redC));
    else
      DrawVuScale(vg, g, Colour(scaleC), Colour(redC), false, "Rajdhani");
    Label(vg, g.cx, top + 0.6f * t, "VU", std::clamp(0.13f * t, 11.0f, 30.0f), Colour(scaleC, 140), 2, 1,
          "Michroma");
    const float fsN = std::clamp(0.07f * t, 9.0f, 14.0f);
    const auto [shortName, longName] = VuName(model, i);
    Label(vg, F.x + 0.05f * F.w, F.y + 0.13f * t, shortName, fsN, Colour(scaleC, 179), 2, 0, "Saira");
    const float Lx = F.x + 0.86f * F.w, Ly = top + 0.74f * t, rl = std::clamp(0.028f * t, 2.5f, 5.0f);
    // The lamp lights from the threshold p[20] upward, and a non-finite peak leaves it dark.
    const bool on = std::isfinite(model.vuPeak[i]) && model.vuPeak[i] >= p[20];
    if (on) {
      nvgBeginPath(vg);
      nvgCircle(vg, Lx, Ly, 3 * rl);
      nvgFillPaint(vg, nvgRadialGradient(vg, Lx, Ly, 0.5f * rl, 3 * rl, nvgTransRGBAf(Colour(peak), 0.45f),
                                         nvgTransRGBAf(Colour(peak), 0)));
      nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgCircle(vg, Lx, Ly, rl);
    nvgFillColor(vg, on ? Colour(peak) : nvgTransRGBAf(Colour(peak), 0.18f));
    nvgFill(vg);
    const float fsP = std::clamp(0.1f * t, 12.0f, 26.0f);
    // Takes the larger of two offsets so the captions clear both the lamp and the larger number
    // beside it.
    const float yL = Ly + std::max(0.5f * fsP + 0.55f * fsN, 1.3f * fsN);
    Label(vg, Lx, yL, "PEAK", 0.8f * fsN, Colour(scaleC, 140), 1.5f, 1, "Saira");
    // The number stays within 20 either way, and a non-finite level reads -20.0. The colour below
    // still uses the unclamped v.
    const double shownV = std::isfinite(v) ? std::clamp(v, -20.0, 20.0) : -20.0;
    Label(vg, F.x + 0.2f * F.w, Ly + 0.06f * fsP, Fixed(shownV, 1, true).c_str(), fsP,
          horizon ? HorizonColour(v, Colour(redC)) : v > 0 ? Colour(redC) : nvgRGBA(214, 216, 220, 255), 0.3f, 1,
          "Rajdhani");
    Label(vg, F.x + 0.2f * F.w, yL, "VU", 0.8f * fsN, Colour(scaleC, 140), 1.5f, 1, "Saira");
    const float a = VuAngle(VuPosition(v));
    // A wide faint stroke first, then the thin solid needle over it. The horizon style runs no
    // passes, as it has its own pointer.
    for (int pass = 0; pass < (horizon ? 0 : 2); ++pass) {
      nvgBeginPath(vg);
      Ray(vg, g, a, 0, g.radius + 0.06f * t);
      nvgStrokeColor(vg, pass == 0 ? nvgTransRGBAf(Colour(needle), 0.18f) : Colour(needle));
      nvgStrokeWidth(vg, pass == 0 ? std::max(0.03f * t, 4.0f) : std::max(0.009f * t, 1.4f));
      nvgStroke(vg);
    }
    if (!horizon) {  // the needle's pivot cap
      nvgBeginPath(vg);
      // Comes after the needle so it covers the lower part, leaving visible only what lies beyond
      // 0.34 * t from the pivot.
      nvgCircle(vg, g.cx, g.cy, 0.34f * t);
      nvgFillPaint(vg, nvgLinearGradient(vg, 0, g.cy - 0.34f * t, 0, top + t, nvgRGBA(30, 32, 36, 255),
                                         nvgRGBA(14, 15, 18, 255)));
      nvgFill(vg);
      nvgStrokeColor(vg, nvgRGBA(62, 65, 70, 255));
      nvgStrokeWidth(vg, 1);
      nvgStroke(vg);
    }
    nvgRestore(vg);
    RoundRect(vg, F, 6);
    nvgStrokeColor(vg, nvgRGBA(6, 7, 9, 255));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    Label(vg, F.x + F.w / 2, F.y + F.h + 16, longName, 16, grey, 2.8f, 1, "Saira");
  }
}

}  // namespace spectrum_ui
