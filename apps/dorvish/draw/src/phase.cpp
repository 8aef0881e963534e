/*
 * Draws the phase correlation panel: correlation over frequency as a curve or as 31 bars, an
 * optional lowest-value hold, a history picture below and a readout at the mouse. DrawPhaseModule
 * keeps the still parts in a cached layer, paints the moving parts over it and calls PhaseCursor
 * last so that the readout lies on top. Bars and readout both take their numbers from
 * PhaseGroupsOf, so they agree. PhaseHistoryImage keeps its pixels and texture between frames and
 * needs a size from Resize before Fill does anything.
 */
#include <algorithm>
#include <cmath>

#include "brand/tracked.h"
#include "dorvish/meters.h"
#include "dorvish/text.h"
#include "draw_shared.h"

namespace spectrum_ui {

namespace {
// Positions in the colour list of module 9, which is the view handed to the functions below.
constexpr int kPhIn = 20, kPhWide = 21, kPhOut = 22, kPhHold = 23, kPhGrid = 24;
// Positions in model.params.
constexpr int kPhaseDisplay = 57, kLowestHold = 60, kHistory = 61;
constexpr int kBands = spectrum::PhaseMeter::kBands;
constexpr int kRows = spectrum::PhaseMeter::kRows;
constexpr const char* kYl[5] = {"+1", "+.5", "0", "-.5", "-1"};
constexpr const char* kNames[10] = {"20", "50", "100", "200", "500", "1K", "2K", "5K", "10K", "20K"};
constexpr double kFs[10] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};

// t must be finite and within 0 to 1, or the result may not fit a byte. The bytes are promoted to
// int, so a falling blend works too: Mix(200, 100, 0.25) is 175.
uint8_t Mix(uint8_t a, uint8_t b, double t) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); }

NVGcolor Dim(float alpha) { return nvgRGBAf(88 / 255.f, 91 / 255.f, 97 / 255.f, alpha); }

struct Axes {
  Rect P;
  // Logarithmic axis from 20 Hz to 20 kHz, a ratio of 1000, so each decade takes a third of the
  // width: 200 Hz lies at one third. f must be greater than 0.
  float X(double f) const { return P.x + P.w * static_cast<float>(std::log(f / 20) / std::log(1000.0)); }
  // +1 is the top edge, 0 the middle and -1 the bottom: 0.5 lands a quarter of the way down.
  float Y(double c) const { return P.y + P.h * static_cast<float>((1 - c) / 2); }
};

// Colour of a correlation with the alpha given in 0..255.
NVGcolor PhaseNvg(PaletteView view, float c, int alpha) { return Colour(PhaseColour(view, c), alpha); }

}  // namespace

Rgb PhaseColour(PaletteView view, float c) {
  const Rgb in = view[kPhIn], wide = view[kPhWide], out = view[kPhOut];
  if (c >= 0.5f) return in;
  Rgb a = wide, b;
  double t;
  if (c >= 0) {
    b = in;
    t = 2.0 * c;
  } else {
    b = out;
    t = std::min(c / -0.3, 1.0);
  }
  // A c that is not a number fails both comparisons above and arrives here as a t that is not one
  // either. It then gets the wide colour instead of an undefined rounding in Mix.
  if (!std::isfinite(t)) t = 0;
  return Rgb{Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)};
}

// Maps the distance to the loudest level in dB onto a brightness: up to 18 dB below is full, 36 dB
// below is 0.5, and from about 50 dB below the floor of 0.12 holds, so quiet bands stay faintly
// visible.
float PhaseBrightness(float level, float loudest) { return std::clamp((level - loudest + 54) / 36, 0.12f, 1.0f); }

// Folds the bands, twelve to an octave, into 31 groups a third of an octave apart. Cross and power
// sums are built first and divided afterwards, so louder bands weigh more than they would in a
// mean of the single correlations.
PhaseGroups PhaseGroupsOf(const spectrum::PhaseMeter& m, bool withHold) {
  PhaseGroups g;
  for (int i = 0; i < 31; ++i) {
    // Bands 4i - 2 to 4i + 1 lie evenly around the group's centre, 20 * 2^(i/3) Hz. Group 0 keeps
    // just bands 0 and 1. Group 30 starts at band 118, so kBands must be larger than that for the
    // divisor below to stay positive.
    const int b0 = std::max(4 * i - 2, 0), b1 = std::min(4 * i + 1, kBands - 1);
    double x = 0, p1 = 0, p2 = 0, power = 0;
    float hold = 1;
    for (int k = b0; k <= b1; ++k) {
      x += m.cross[k];
      p1 += m.powerL[k];
      p2 += m.powerR[k];
      power += (m.powerL[k] + m.powerR[k]) / 2;
      // Takes the worst band of the group without weighting. With this argument order, a value
      // that is not a number leaves hold as it was.
      hold = std::min(hold, m.lowest[k]);
    }
    // Divides by the actual number of bands, so a group cut short at the edge remains comparable
    // with the others.
    const double mean = power / (b1 - b0 + 1);
    g.level[i] = mean > 1e-30 ? static_cast<float>(10 * std::log10(mean)) : -200.0f;
    const double root = std::sqrt(p1 * p2);
    // Groups at -100 dB or below, or with a silent channel, read +1, because dividing by almost
    // nothing would give random values. The clamp takes up rounding slightly past the ends.
    g.correlation[i] = g.level[i] > -100 && root > 1e-30 ? static_cast<float>(std::clamp(x / root, -1.0, 1.0)) : 1.0f;
    g.hold[i] = withHold ? std::min(hold, 1.0f) : 1.0f;
  }
  return g;
}

// Clears the picture to transparent black. Negative sizes count as 0, which makes Fill return
// early.
void PhaseHistoryImage::Resize(int c, int r) {
  columns = std::max(c, 0);
  rows = std::max(r, 0);
  pixels.assign(static_cast<size_t>(columns) * rows * 4, 0);
}

void PhaseHistoryImage::Fill(const spectrum::PhaseMeter& meter, PaletteView view, Rgb background) {
  if (rows <= 0 || columns <= 0) return;
  // Guards the pointer writes below: the buffer must hold four bytes for each pixel whatever
  // happened to it since Resize.
  if (pixels.size() != static_cast<size_t>(columns) * rows * 4) pixels.assign(static_cast<size_t>(columns) * rows * 4, 0);
  const bool history = meter.correlationHistory.size() >= static_cast<size_t>(kRows) * kBands &&
                       meter.levelHistory.size() >= static_cast<size_t>(kRows) * kBands;
  for (int r = 0; r < rows; ++r) {
    // The history is a ring and historyRow its newest entry, so picture row 0 is now and lower
    // rows go back in time. C++ keeps the sign in a remainder: historyRow 2 with r = 5 gives -3,
    // which becomes kRows - 3.
    int hr = (meter.historyRow - std::min(r, kRows - 1)) % kRows;
    if (hr < 0) hr += kRows;
    uint8_t* out = &pixels[static_cast<size_t>(r) * columns * 4];
    for (int j = 0; j < columns; ++j, out += 4) {
      float c = 1, level = -200;
      if (history && j < kBands) {
        c = meter.correlationHistory[static_cast<size_t>(hr) * kBands + j];
        level = meter.levelHistory[static_cast<size_t>(hr) * kBands + j];
      }
      // Strength of the colour over the background, rising as correlation falls: 0.16 at +1, 0.28
      // at 0.5, 0.625 at 0, then a jump to 0.8 just below 0 and 1 at -1. Trouble thus stands out
      // from normal material.
      double s;
      if (c >= 0.5f)
        s = (1 - c) * 0.24 + 0.16;
      else if (c >= 0)
        s = (0.5 - c) * 0.45 + 0.4;
      else
        s = std::min(-c, 1.0f) * 0.2 + 0.8;
      // Rows not yet recorded and columns without a band become plain background.
      if (r >= meter.historyRows || !history || j >= kBands) s = 0;
      // Same curve as PhaseBrightness, measured against the present maxLevel. As each Fill
      // recomputes the whole picture, older rows also change brightness when that level moves.
      s *= std::clamp((level - meter.maxLevel + 54) / 36.0, 0.12, 1.0);
      s = std::clamp(s, 0.0, 1.0);
      // std::clamp lets a value that is not a number through, so it is caught here before lround.
      if (!std::isfinite(s)) s = 0;
      const Rgb p = PhaseColour(view, c);
      // The blend with the background happens here and the pixel is written opaque, so the drawing
      // code needs no alpha for it.
      out[0] = static_cast<uint8_t>(std::lround(p.r * s + background.r * (1 - s)));
      out[1] = static_cast<uint8_t>(std::lround(p.g * s + background.g * (1 - s)));
      out[2] = static_cast<uint8_t>(std::lround(p.b * s + background.b * (1 - s)));
      out[3] = 255;
    }
  }
}

void PhaseFreqLabels(NVGcontext* vg, const Rect& P, float y, NVGcolor colour, float size) {
  Label(vg, P.x, y, kNames[0], size, colour, 0.5f, 0, "Rajdhani");
  for (int j = 1; j < 10; ++j) {
    // Below 420 pixels the labels for 50, 200, 2K and 10K are dropped so that the rest don't
    // collide.
    if (P.w < 420 && (j == 1 || j == 3 || j == 6 || j == 8)) continue;
    const float x = P.x + P.w * static_cast<float>(std::log(kFs[j] / 20) / std::log(1000.0));
    // The last label is aligned to the right and the first to the left, which keeps both within
    // the plot's width.
    Label(vg, x, y, kNames[j], size, colour, 0.5f, j == 9 ? 2 : 1, "Rajdhani");
  }
}

void PhaseCursor(NVGcontext* vg, const Model& model, const Rect& P, const Rect& H, PaletteView view) {
  if (!model.hoverPlot || model.hoverKind != HitPhasePlot || !model.phase) return;
  const spectrum::PhaseMeter& meter = *model.phase;
  const bool bars = Choice(model.params[kPhaseDisplay], 2) == 1;
  const bool holdOn = Choice(model.params[kLowestHold], 4) != 0;
  const Axes ax{P};
  const float mx = std::clamp(model.mouseX, P.x, P.x + P.w);
  // Inverse of Axes::X: the middle of the plot gives 20 * sqrt(1000), about 632 Hz. The lower
  // bound of 1 on the width avoids a division by zero.
  double f = 20 * std::pow(1000.0, std::clamp((mx - P.x) / std::max(P.w, 1.0f), 0.0f, 1.0f));
  float c, hold;
  if (bars) {
    // Picks the nearest bar and then snaps f to its centre, so the readout names the bar and not
    // the mouse position. At 1000 Hz, 3 * log2(50) is 16.9, which gives bar 17 and about 1016 Hz.
    const int g = std::clamp(static_cast<int>(std::round(3 * std::log2(f / 20))), 0, 30);
    f = 20 * std::pow(2.0, g / 3.0);
    const PhaseGroups groups = PhaseGroupsOf(meter, holdOn);
    c = groups.correlation[g];
    hold = groups.hold[g];
  } else {
    // Here floor is right instead of round, as band k covers the twelfth of an octave that begins
    // at 20 * 2^(k/12). 1000 Hz gives 67.7 and so band 67.
    const int k = std::clamp(static_cast<int>(std::floor(12 * std::log2(std::max(f, 1.0) / 20))), 0, kBands - 1);
    c = meter.correlation[k];
    hold = meter.lowest[k];
  }
  const float bottom = H.h > 0 ? H.y + H.h : P.y + P.h;
  nvgBeginPath(vg);
  // The half pixel centres the one-pixel line on a pixel column, which keeps it sharp.
  const float lx = std::round(mx) + 0.5f;
  nvgMoveTo(vg, lx, P.y);
  nvgLineTo(vg, lx, bottom);
  nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 60));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  const float my0 = ax.Y(c);
  const NVGcolor white = nvgRGBA(245, 247, 250, 255);
  nvgBeginPath(vg);
  nvgCircle(vg, mx, my0, 10.5f);
  nvgFillPaint(vg, nvgRadialGradient(vg, mx, my0, 1.75f, 10.5f, WithAlpha(white, 115), WithAlpha(white, 0)));
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgCircle(vg, mx, my0, 3.5f);
  nvgFillColor(vg, white);
  nvgFill(vg);

  const std::string A = f >= 1000 ? Fixed(f / 1000, 2) + " kHz" : Fixed(f, 0) + " Hz";
  const std::string Bt = Fixed(c, 2, true);
  // Level change of the mono sum for equally loud channels: 0 dB at +1 and -3 dB at 0. Towards -1
  // the logarithm runs to minus infinity, so from -0.995, about -26 dB, a word takes its place.
  const std::string C = c <= -0.995f ? "CANCELS" : "MONO " + Fixed(10 * std::log10((c + 1.0) / 2), 1, true) + " dB";
  const std::string D = holdOn ? "LOW " + Fixed(hold, 2, true) : "";
  // Widths are measured with the context's current font. Sizes 13 and 11 and the spacings 0.6 and
  // 0.8 must stay equal to those of the Label calls below, or the box won't fit its text.
  nvgFontFace(vg, "Rajdhani");
  nvgFontSize(vg, 13);
  const float wa = sk_ui::TrackedWidth(vg, A.c_str(), 0.6f), wb = sk_ui::TrackedWidth(vg, Bt.c_str(), 0.6f);
  nvgFontSize(vg, 11);
  const float wc = sk_ui::TrackedWidth(vg, C.c_str(), 0.8f), wd = holdOn ? sk_ui::TrackedWidth(vg, D.c_str(), 0.8f) : 0;
  // The 40 is a padding of 10 on both sides plus two gaps of 10 between three texts. The hold text
  // adds its width and one more gap.
  float bw = wa + wb + wc + 40;
  if (holdOn) bw += wd + 10;
  float bx = mx + 14;
  // The box flips to the left of the mouse when it would pass the right edge. The next line then
  // keeps it inside the left edge, which wins in a narrow plot.
  if (bx + bw > P.x + P.w) bx = mx - 14 - bw;
  bx = std::max(bx, P.x + 2);
  const float my = std::clamp(model.mouseY, P.y, bottom);
  float by = my - 32;
  // Goes below the mouse when there is no room above it, and is finally held inside the bottom
  // edge.
  if (by < P.y + 2) by = my + 14;
  by = std::min(by, bottom - 26);
  RoundRect(vg, {bx, by, bw, 24}, 6);
  nvgFillColor(vg, nvgRGBA(16, 17, 20, 225));
  nvgFill(vg);
  nvgStrokeColor(vg, nvgRGBA(70, 73, 78, 255));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  const float ty = by + 12.5f;
  float x = bx + 10;
  Label(vg, x, ty, A.c_str(), 13, nvgRGBA(214, 216, 220, 255), 0.6f, 0, "Rajdhani");
  x += wa + 10;
  Label(vg, x, ty, Bt.c_str(), 13, PhaseNvg(view, c, 255), 0.6f, 0, "Rajdhani");
  x += wb + 10;
  Label(vg, x, ty, C.c_str(), 11, c < 0 ? Colour(view[kPhOut]) : nvgRGBA(140, 143, 149, 255), 0.8f, 0, "Rajdhani");
  x += wc + 10;
  if (holdOn) Label(vg, x, ty, D.c_str(), 11, Colour(view[kPhHold], 220), 0.8f, 0, "Rajdhani");
}

void DrawPhaseModule(NVGcontext* vg, const Model& model, const Layout& layout) {
  const Rect& R = layout.moduleRect[9];
  if (!(R.w > 0)) return;
  const PaletteView view{model.colours.moduleColours[9].data()};
  const Rect& P = layout.phasePlot;
  const Rect& H = layout.phaseHistory;
  const Axes ax{P};
  const MeterData& md = model.meters;
  const NVGcolor grey = nvgRGBA(140, 143, 149, 255);

  // Measured outside the layer because e and a are needed in each frame, also when the layer's
  // content is reused. Font and spacing match the title's Label call.
  const float W = [&] {
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 13);
    return sk_ui::TrackedWidth(vg, "PHASE CORRELATION", 2.4f);
  }();
  const float e = R.x + 22 + W + 30;
  // Free width between title and gear. Above 70 it fits the SUM label and number, above 200 the
  // strip too.
  const float a = layout.moduleGear[9].x - 40 - e;
  // Builds the path but leaves the stroke to the caller, who sets colour and width. The line at 0
  // is missing from the rows because it gets a stronger stroke of its own.
  auto grid = [&](const Rect& area, bool rowsToo) {
    nvgBeginPath(vg);
    for (double f : kFs) {
      const float x = std::round(ax.X(f)) + 0.5f;
      nvgMoveTo(vg, x, area.y);
      nvgLineTo(vg, x, area.y + area.h);
    }
    if (rowsToo)
      for (double c : {1.0, 0.5, -0.5, -1.0}) {
        const float y = std::round(ax.Y(c)) + 0.5f;
        nvgMoveTo(vg, P.x, y);
        nvgLineTo(vg, P.x + P.w, y);
      }
  };
  const NVGcolor label = Dim(0.85f);
  const std::string span = "-" + Fixed(spectrum::kPhaseHistorySeconds[Choice(model.params[kHistory], 4)], 0) + " S";

  // Surface, titles, the plot's tint, grid and labels and the history's ground stand still:
  // kept as a layer. The labels lie outside the plot and the history, so drawing them before
  // the curve and the picture changes no pixel.
  kv::canvas::LayerKey key;
  // The key has to cover whatever the layer's content depends on. If something new is drawn in the
  // block below from another input, add that input here, or the old picture stays on screen when
  // it changes.
  key.add(R).add(P).add(H).add(model.colours.moduleColours[9]).add(a).add(span).add(SurfaceLight());
  const Rect cell = CellOf(R);
  // The block runs when the layer has to be painted anew, while endLayer follows on both paths.
  if (kv::canvas::beginLayer(vg, kv::canvas::LayerKey().add("DrawPhaseModule").value(), key.value(), cell.x, cell.y, cell.w,
                             cell.h)) {
    nvgSave(vg);
    ModuleSurface(vg, R);
    Label(vg, R.x + 22, R.y + 23, "PHASE CORRELATION", 13, grey, 2.4f, 0, "Saira");
    if (a > 70) Label(vg, e, R.y + 23, "SUM", 12, Dim(0.8f), 1.2f, 0, "Saira");
    nvgBeginPath(vg);
    nvgRect(vg, P.x, P.y + P.h / 2, P.w, P.h / 2);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, P.y + P.h / 2, 0, P.y + P.h, Colour(view[kPhOut], 6),
                                       Colour(view[kPhOut], 22)));
    nvgFill(vg);
    grid(P, true);
    nvgStrokeColor(vg, Colour(view[kPhGrid], 22));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const float zero = std::round(P.y + P.h / 2) + 0.5f;
    nvgBeginPath(vg);
    nvgMoveTo(vg, P.x, zero);
    nvgLineTo(vg, P.x + P.w, zero);
    nvgStrokeColor(vg, Colour(view[kPhGrid], 70));
    nvgStroke(vg);
    for (int q = 0; q < 5; ++q) Label(vg, P.x + P.w + 10, P.y + P.h * q / 4, kYl[q], 13, label, 0, 0, "Rajdhani");
    PhaseFreqLabels(vg, P, H.h > 0 ? H.y + H.h + 15 : P.y + P.h + 15, label, 13);
    if (H.h > 0) {
      RoundRect(vg, H, 3);
      nvgFillColor(vg, nvgRGBA(14, 15, 18, 255));
      nvgFill(vg);
      Label(vg, H.x + H.w + 10, H.y + 7, "NOW", 10, label, 1, 0, "Saira");
      Label(vg, H.x + H.w + 10, H.y + H.h - 7, span.c_str(), 10, label, 0.5f, 0, "Rajdhani");
    }
    nvgRestore(vg);
  }
  kv::canvas::endLayer(vg);

  if (a > 70) {
    const bool valid = md.correlationValid;
    const std::string t = valid ? Fixed(md.correlation, 2, true) : "-.--";
    NVGcolor col = valid ? PhaseNvg(view, static_cast<float>(md.correlation), 255) : nvgRGBA(88, 91, 97, 255);
    col.a = 0.9f;
    Label(vg, e + 40, R.y + 23, t.c_str(), 15, col, 0.2f, 0, "Rajdhani");
    if (a > 200)
      MeterStrip(vg, {e + 96, R.y + 20, std::min(a - 110, 180.0f), 6}, md.correlation, valid,
                 PhaseNvg(view, static_cast<float>(md.correlation), 255), kNone);
  }

  const spectrum::PhaseMeter* meter = model.phase;
  const bool ready = meter && meter->primed;
  const bool holdOn = Choice(model.params[kLowestHold], 4) != 0;
  nvgSave(vg);
  // Three extra pixels above and below keep the thick line from being cut in half at +1 and -1.
  // The restore after the bars lifts the clip before the history is drawn.
  nvgIntersectScissor(vg, P.x, P.y - 3, P.w, P.h + 6);
  if (ready && Choice(model.params[kPhaseDisplay], 2) == 0) {
    float x[kBands], c[kBands], u[kBands];
    for (int k = 0; k < kBands; ++k) {
      // The half step puts each point at the centre of its band.
      x[k] = ax.X(20 * std::pow(2.0, (k + 0.5) / 12));
      // A value that is not a number is drawn as +1, since it would break the path's coordinates.
      c[k] = std::isfinite(meter->correlation[k]) ? meter->correlation[k] : 1;
      u[k] = PhaseBrightness(meter->level[k], meter->maxLevel);
    }
    const float y0 = ax.Y(0);
    // The filled pieces share their vertical edges. With smoothing on, the translucent fringes
    // would overlap there and show as stripes.
    nvgShapeAntiAlias(vg, 0);
    // A band drawn at zero alpha leaves every pixel as it is: it is not drawn at all.
    for (int k = 1; k < kBands; ++k) {
      // Mean brightness of both ends times 110: full brightness gives 110, the floor of 0.12 gives
      // 13.
      const int alpha = static_cast<int>((u[k - 1] + u[k]) * 55);
      if (alpha <= 0) continue;
      nvgBeginPath(vg);
      nvgMoveTo(vg, x[k - 1], y0);
      nvgLineTo(vg, x[k - 1], ax.Y(c[k - 1]));
      nvgLineTo(vg, x[k], ax.Y(c[k]));
      nvgLineTo(vg, x[k], y0);
      nvgClosePath(vg);
      nvgFillColor(vg, PhaseNvg(view, (c[k - 1] + c[k]) / 2, alpha));
      nvgFill(vg);
    }
    nvgShapeAntiAlias(vg, 1);
    if (holdOn) {
      nvgBeginPath(vg);
      for (int k = 0; k < kBands; ++k) {
        const float y = ax.Y(std::isfinite(meter->lowest[k]) ? meter->lowest[k] : 1);
        if (k == 0)
          nvgMoveTo(vg, x[k], y);
        else
          nvgLineTo(vg, x[k], y);
      }
      nvgStrokeColor(vg, Colour(view[kPhHold], 160));
      nvgStrokeWidth(vg, 1.2f);
      nvgStroke(vg);
    }
    // Each segment is its own stroke because its colour and width differ. Round caps close the
    // gaps where they meet at an angle.
    nvgLineCap(vg, NVG_ROUND);
    // The first pass lays a wide faint glow under all segments, the second the line itself. Doing
    // both per segment would put the glow of one over the line of its neighbour.
    for (int pass = 0; pass < 2; ++pass)
      for (int k = 1; k < kBands; ++k) {
        const float m = (u[k - 1] + u[k]) / 2;
        if (pass == 0 && static_cast<int>(m * 60) <= 0) continue;
        nvgBeginPath(vg);
        nvgMoveTo(vg, x[k - 1], ax.Y(c[k - 1]));
        nvgLineTo(vg, x[k], ax.Y(c[k]));
        const float mean = (c[k - 1] + c[k]) / 2;
        if (pass == 0) {
          nvgStrokeColor(vg, PhaseNvg(view, mean, static_cast<int>(m * 60)));
          nvgStrokeWidth(vg, 6 * m);
        } else {
          // The line never fades out: at the brightness floor of 0.12 it still has alpha 97 and a
          // width of about 1.3, against 255 and 2.4 at full.
          nvgStrokeColor(vg, PhaseNvg(view, mean, static_cast<int>((0.7f * m + 0.3f) * 255)));
          nvgStrokeWidth(vg, 1.2f * m + 1.2f);
        }
        nvgStroke(vg);
      }
    nvgLineCap(vg, NVG_BUTT);
  } else if (ready) {
    const PhaseGroups g = PhaseGroupsOf(*meter, holdOn);
    const float y0 = ax.Y(0);
    for (int i = 0; i < 31; ++i) {
      const float xa = ax.X(20 * std::pow(2.0, (i - 0.5) / 3)), xb = ax.X(20 * std::pow(2.0, (i + 0.5) / 3));
      // The bar fills 72 percent of its third of an octave and is at least 2 pixels wide.
      const float w = std::max(0.72f * (xb - xa), 2.0f), bx = (xa + xb) / 2 - w / 2;
      const float yc = ax.Y(g.correlation[i]);
      // Bars grow from the zero line, upward for positive and downward for negative values.
      float top = std::min(y0, yc), h = std::fabs(yc - y0);
      // Near zero the bar would vanish, so it keeps 1.5 pixels on the side its value points to.
      if (h < 1.5f) {
        h = 1.5f;
        if (yc > y0) top = y0;
        else top = y0 - 1.5f;
      }
      const float u = PhaseBrightness(g.level[i], meter->maxLevel);
      RoundRect(vg, {bx, top, w, h}, 1.5f);
      nvgFillColor(vg, PhaseNvg(view, g.correlation[i], static_cast<int>((0.75f * u + 0.25f) * 255)));
      nvgFill(vg);
      // The mark appears when the held value is more than 0.01 below the present one, otherwise it
      // would just sit on the end of the bar.
      if (holdOn && g.correlation[i] - 0.01f > g.hold[i]) {
        nvgBeginPath(vg);
        nvgRect(vg, bx, ax.Y(g.hold[i]) - 1, w, 2);
        nvgFillColor(vg, Colour(view[kPhHold], 210));
        nvgFill(vg);
      }
    }
  }
  nvgRestore(vg);

  if (H.h > 0) {
    // The model is const but the picture behind this pointer is not: its pixels and texture handle
    // are updated here.
    PhaseHistoryImage* picture = model.phaseImage;
    if (ready && picture) {
      picture->Fill(*meter, view, Rgb{20, 22, 26});
      int handle = 0;
      // A NanoVG image handle is valid just in the context that created it, so another context
      // gets a new texture.
      if (picture->textureContext == vg && picture->texture != 0) {
        handle = picture->texture;
        // This call takes no size, so the buffer must still have the dimensions the texture was
        // created with.
        nvgUpdateImage(vg, handle, picture->pixels.data());
      } else if (picture->columns > 0 && picture->rows > 0) {
        handle = nvgCreateImageRGBA(vg, picture->columns, picture->rows, 0, picture->pixels.data());
        picture->texture = handle;
        picture->textureContext = vg;
      }
      // Creation returns 0 on failure. The picture is then left out, and the next frame tries
      // again because the stored handle is 0.
      if (handle != 0) {
        nvgSave(vg);
        nvgIntersectScissor(vg, H.x, H.y, H.w, H.h);
        RoundRect(vg, H, 3);
        // The pattern is laid slightly wider than H, so about the last 0.34 percent of the picture
        // falls outside the right edge.
        nvgFillPaint(vg, nvgImagePattern(vg, H.x, H.y, 1.003433f * H.w, H.h, 0, handle, 1));
        nvgFill(vg);
        nvgRestore(vg);
      }
    }
    // Drawn after the picture, which would otherwise cover the lines.
    grid(H, false);
    nvgStrokeColor(vg, nvgRGBA(0, 0, 0, 70));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
  }
  if (!ready)
    Label(vg, P.x + P.w / 2, P.y + P.h / 2 - 20, "WAITING FOR AUDIO", 12, nvgRGBA(88, 91, 97, 255), 3, 1, "Saira");
  PhaseCursor(vg, model, P, H, view);
}

}  // namespace spectrum_ui
