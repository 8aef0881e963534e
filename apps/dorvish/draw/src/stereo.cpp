/*
 * Draws the stereo panel with NanoVG: a square goniometer, a vertical correlation strip to its
 * right and a horizontal balance strip below. DrawStereoModule lays these out from one square
 * computed by GonioSquare, and the graticule and traces share that square's centre and radius, so
 * samples line up with the grid. Inside a scissor it shows either a ready-made glow picture,
 * uploaded through GlowImage, or sample frames drawn by GonioTraces. The meter strips and text
 * come last, after the scissor is lifted, because they lie outside the square.
 */
#include <algorithm>
#include <cmath>

#include "dorvish/meters.h"
#include "dorvish/text.h"
#include "draw_shared.h"

namespace spectrum_ui {

namespace {
// Indexed by the zoom choice. Entry 0 is never read, since zoom 0 takes its gain from the model
// instead.
constexpr float kFixedZoom[4] = {0, 1, 2, 4};

NVGcolor Faded(int r, int g, int b, float a) { return nvgRGBAf(r / 255.f, g / 255.f, b / 255.f, a); }
}  // namespace

// Strokes a line given as flat x, y pairs, in separate paths of up to 16 segments. Fewer than two
// points draw nothing, and an odd trailing value is ignored.
void StrokePolyline(NVGcontext* vg, const std::vector<float>& xy, NVGcolor colour, float width) {
  constexpr size_t kPiece = 16;
  const size_t points = xy.size() / 2;
  if (points < 2) return;
  nvgStrokeColor(vg, colour);
  nvgStrokeWidth(vg, width);
  for (size_t first = 0; first + 1 < points; first += kPiece) {
    // The last point of one piece is also the first of the next, so no gap opens: 40 points give
    // pieces 0-16, 16-32 and 32-39.
    const size_t last = std::min(first + kPiece, points - 1);
    nvgBeginPath(vg);
    nvgMoveTo(vg, xy[2 * first], xy[2 * first + 1]);
    for (size_t p = first + 1; p <= last; ++p) nvgLineTo(vg, xy[2 * p], xy[2 * p + 1]);
    nvgStroke(vg);
  }
}

// Fits the largest centred square into c after the margins, keeping 48 units at the right for the
// correlation strip and 36 below for the balance strip. A 300 by 300 rect with margins 10, 40, 10,
// 10 leaves 232 by 214, so the side is 214 and the radius 104. The 40 minimum wins over the fit,
// so in a tiny rect the square may extend past it.
GonioGeometry GonioSquare(const Rect& c, float left, float top, float right, float bottom) {
  const float aw = c.w - left - right - 48, ah = c.h - top - bottom - 36;
  const float side = std::max(std::min(aw, ah), 40.0f);
  GonioGeometry g;
  g.square = {c.x + left + std::max((aw - side) / 2, 0.0f), c.y + top + std::max((ah - side) / 2, 0.0f), side, side};
  g.cx = g.square.x + side / 2;
  g.cy = g.square.y + side / 2;
  g.r = side / 2 - 3;
  return g;
}

void GonioGraticule(NVGcontext* vg, const GonioGeometry& g, NVGcolor line, NVGcolor text) {
  const float cx = g.cx, cy = g.cy, r = g.r;
  nvgBeginPath(vg);
  nvgMoveTo(vg, cx, cy - r);
  nvgLineTo(vg, cx + r, cy);
  nvgLineTo(vg, cx, cy + r);
  nvgLineTo(vg, cx - r, cy);
  nvgClosePath(vg);
  nvgMoveTo(vg, cx, cy - r);
  nvgLineTo(vg, cx, cy + r);
  nvgMoveTo(vg, cx - r, cy);
  nvgLineTo(vg, cx + r, cy);
  // These diagonals end at the midpoints of the diamond's edges, which is where a signal in one
  // channel alone reaches full scale.
  nvgMoveTo(vg, cx - r / 2, cy - r / 2);
  nvgLineTo(vg, cx + r / 2, cy + r / 2);
  nvgMoveTo(vg, cx + r / 2, cy - r / 2);
  nvgLineTo(vg, cx - r / 2, cy + r / 2);
  nvgStrokeColor(vg, line);
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, r / 2);
  nvgStroke(vg);
  const float s = std::clamp(0.09f * r, 11.0f, 15.0f);
  Label(vg, cx + 8, cy - r + 0.7f * s, "M", s, text, 1, 0, "Saira");
  Label(vg, cx - r / 2 - 10, cy - r / 2 - 10, "L", s, text, 1, 1, "Saira");
  Label(vg, cx + r / 2 + 10, cy - r / 2 - 10, "R", s, text, 1, 1, "Saira");
  Label(vg, cx + r - 6, cy - 0.8f * s, "S", s, text, 1, 2, "Saira");
}

GonioTraceStyle GonioTraceStyleOf(const Model& model, const GonioGeometry& g, float blur) {
  GonioTraceStyle st;
  const int zoom = Choice(model.params[param::kGonioZoom], 4);
  const float gain = zoom == 0 ? model.gonioGain : kFixedZoom[zoom];
  // With this factor, samples within -1 to 1 stay inside the diamond at gain 1. Equal channels at
  // 1 give a sum of 2, and 2 * 0.5 * r lands exactly on the top corner.
  st.k = 0.5f * g.r * gain;
  st.dots = Choice(model.params[24], 2) == 1;
  st.E = std::clamp(g.r / 110, 1.1f, 2.0f) *
         static_cast<float>(kThicknessScale[Choice(model.params[param::kGonioThickness], 4)]);
  // E is the dot size and F the size of its glow, which grows with blur: blur 2 makes F five times
  // E.
  st.F = (2 * blur + 1) * st.E;
  return st;
}

// Draws the frames in order, so later ones cover earlier ones, each with an opacity from
// GonioFrameStrength. The width argument matters only for lines; dots take their sizes from
// GonioTraceStyleOf.
void GonioTraces(NVGcontext* vg, const Model& model, const GonioGeometry& g, NVGcolor trace, NVGcolor glow, float width,
                 float blur) {
  const auto& frames = model.meters.gonioFrames;
  if (frames.empty()) return;
  // The names bind by declaration order, so reordering the fields of GonioTraceStyle would
  // silently change their meaning here.
  const auto [k, dots, E, F] = GonioTraceStyleOf(model, g, blur);
  const size_t n = frames.size();
  for (size_t i = 1; i <= n; ++i) {
    const std::vector<float>& f = frames[i - 1];
    if (f.size() < 4) continue;
    const float q = GonioFrameStrength(i, n);
    // Only the last frame glows, and its glow is painted first so that the trace stays on top.
    const bool glowPass = i == n && glow.a > 0;
    const size_t pairs = f.size() / 2;
    // Samples are interleaved left, right. The difference moves a point sideways and the sum moves
    // it up, so left alone leans to the upper left and opposite channels lie flat.
    auto X = [&](size_t p) { return g.cx + (f[2 * p + 1] - f[2 * p]) * k; };
    auto Y = [&](size_t p) { return g.cy - (f[2 * p] + f[2 * p + 1]) * k; };
    if (!dots) {
      nvgBeginPath(vg);
      nvgMoveTo(vg, X(0), Y(0));
      for (size_t p = 1; p < pairs; ++p) nvgLineTo(vg, X(p), Y(p));
      if (glowPass) {
        nvgStrokeColor(vg, glow);
        nvgStrokeWidth(vg, (3 * blur + 1) * width);
        nvgStroke(vg);
      }
      // NanoVG keeps the current path after a stroke, so the same path is stroked again with the
      // narrower trace width.
      nvgStrokeColor(vg, WithAlpha(trace, static_cast<int>(0.85f * q * 255)));
      nvgStrokeWidth(vg, width);
      nvgStroke(vg);
    } else {
      if (glowPass) {
        nvgBeginPath(vg);
        // The glow takes every second sample pair, at half the glow's alpha.
        for (size_t p = 0; p < pairs; p += 2) nvgRect(vg, X(p) - F / 2, Y(p) - F / 2, F, F);
        NVGcolor half = glow;
        half.a *= 0.5f;
        nvgFillColor(vg, half);
        nvgFill(vg);
      }
      nvgBeginPath(vg);
      for (size_t p = 0; p < pairs; ++p) nvgRect(vg, X(p) - E / 2, Y(p) - E / 2, E, E);
      nvgFillColor(vg, WithAlpha(trace, static_cast<int>(0.9f * q * 255)));
      nvgFill(vg);
    }
  }
}

// Anything strictly within a quarter dB of centre reads "C", and larger values are capped to keep
// the text short: -3.2 gives "L3.2" and 12 gives "R9.9".
std::string BalanceText(double db, bool valid) {
  if (!valid) return "-.-";
  if (db > -0.25 && db < 0.25) return "C";
  return std::string(db < 0 ? "L" : "R") + Fixed(std::min(std::fabs(db), 9.9), 1);
}

namespace {

// Uploads the view's glow picture into a NanoVG image of this context and returns its handle.
int GlowImage(NVGcontext* vg, const GonioGlowImage& constPicture) {
  // The view owns the picture; its handle, context and size flag belong to the drawing.
  GonioGlowImage& p = const_cast<GonioGlowImage&>(constPicture);
  // Needs four bytes per pixel. The cast comes first so that the product is computed in size_t
  // rather than int.
  if (p.size <= 0 || p.pixels.size() < static_cast<size_t>(p.size) * p.size * 4) return 0;
  int handle = 0;
  // An image handle means something only in the context that created it, so a picture last
  // uploaded to another context gets a new image here.
  if (p.textureContext == vg) {
    handle = p.texture;
    if (p.recreate) {
      if (handle != 0) nvgDeleteImage(vg, handle);
      handle = 0;
    }
  }
  if (handle != 0) {
    // Updating reuses the dimensions the image was created with, so a picture whose size has
    // changed must arrive with recreate set.
    nvgUpdateImage(vg, handle, p.pixels.data());
  } else {
    handle = nvgCreateImageRGBA(vg, p.size, p.size, 0, p.pixels.data());
    p.texture = handle;
    p.textureContext = vg;
    p.recreate = false;
  }
  return handle;
}

}  // namespace

void DrawStereoModule(NVGcontext* vg, const Model& model, const Layout& layout) {
  const Rect& R = layout.moduleRect[4];
  // Written as a negation so that a NaN width is rejected too.
  if (!(R.w > 0)) return;
  const PaletteView pal{model.colours.moduleColours[4].data()};
  ModuleSurface(vg, R);
  Label(vg, R.x + 22, R.y + 23, "GONIOMETER", 13, nvgRGBA(140, 143, 149, 255), 2.4f, 0, "Saira");
  const GonioGeometry g = GonioSquare(R, 10, 40, 10, 10);
  const Rect& sq = g.square;
  const float side = sq.w;
  // Starts 40 below the square's top to leave room for the caption and the number above it. A side
  // of 214 gives a height of 156.
  const Rect corr{sq.x + side + 12, sq.y + 40, 4, std::max(side - 58, 20.0f)};
  const Rect bal{sq.x + 2, sq.y + side + 8, side - 4, 4};
  GonioGraticule(vg, g, Colour(pal[kGrid], 24), Faded(88, 91, 97, 0.6f));
  nvgSave(vg);
  nvgIntersectScissor(vg, sq.x, sq.y, sq.w, sq.h);
  const bool glowStyle = Choice(model.params[param::kGonioStyle], 2) == 1;
  // Without a picture, the glow style falls back to drawing traces. If a picture exists but its
  // upload yields 0, only the graticule shows.
  if (glowStyle && model.gonioImage && model.gonioImage->size > 0) {
    if (const int image = GlowImage(vg, *model.gonioImage)) {
      nvgBeginPath(vg);
      nvgRect(vg, sq.x, sq.y, sq.w, sq.h);
      nvgFillPaint(vg, nvgImagePattern(vg, sq.x, sq.y, sq.w, sq.h, 0, image, 1));
      nvgFill(vg);
    }
  } else {
    const int b = Choice(model.params[param::kGonioBlur], 5);
    const float width = static_cast<float>(kThicknessScale[Choice(model.params[param::kGonioThickness], 4)]) * 1.1f;
    GonioTraces(vg, model, g, Colour(pal[kCurve1]), Colour(pal[kGlow], static_cast<int>(kBlurStrength[b] * 0.12 * 255)),
                width, static_cast<float>(kBlurSize[b]));
  }
  // Lifts the scissor; otherwise the strips and their labels would be clipped away.
  nvgRestore(vg);
  const NVGcolor dim = Faded(88, 91, 97, 0.6f);
  // The gain is printed only for zoom 0, where it comes from the model rather than from a fixed
  // choice.
  if (Choice(model.params[param::kGonioZoom], 4) == 0) {
    const std::string gain = "x" + Fixed(model.gonioGain, 1);
    Label(vg, sq.x + 4, sq.y + side - 6, gain.c_str(), 12, dim, 0.5f, 0, "Rajdhani");
  }
  const MeterData& md = model.meters;
  const bool valid = md.correlationValid;
  const float mx = corr.x + 2;
  Label(vg, mx, corr.y - 33, "CORR", 12, Faded(88, 91, 97, 0.7f), 1.2f, 1, "Saira");
  const std::string ct = valid ? Fixed(md.correlation, 2, true) : "-.--";
  NVGcolor cc = valid && md.correlation < 0 ? Colour(pal[kOver]) : nvgRGBA(214, 216, 220, 255);
  cc.a = 0.8f;
  Label(vg, mx, corr.y - 17, ct.c_str(), 15, cc, 0.2f, 1, "Rajdhani");
  MeterStrip(vg, corr, md.correlation, valid, md.correlation < 0 ? Colour(pal[kOver]) : Colour(pal[kInTarget]),
             kTicks);
  MeterStrip(vg, bal, model.balance, model.balanceValid, Colour(pal[kCurve1]), kBalTicks);
  const float by = bal.y + bal.h / 2;
  Label(vg, corr.x + corr.w / 2 + 2, by - 8, "BAL", 12, Faded(88, 91, 97, 0.7f), 1.2f, 1, "Saira");
  const std::string bt = BalanceText(model.balanceDb, model.balanceValid);
  Label(vg, corr.x + corr.w / 2 + 2, by + 9, bt.c_str(), 15, Faded(214, 216, 220, 0.8f), 0.2f, 1, "Rajdhani");
}

}  // namespace spectrum_ui
