/*
 * Draws the level, stereo, scope, surround and phase modules, along with the LED rows, tape labels
 * and push buttons they share. The modules follow one order: a kept layer with bezel and panels,
 * then the changing LEDs or traces, then scales and worn glass on top. LED levels become a count
 * of bands, wear dims fixed LEDs by hash, and a batch paints them together. Traces are gathered at
 * device resolution in one picture per thread and laid in a single fill, with ordinary strokes as
 * the fallback when the canvas transform doesn't suit.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "brand/tracked.h"
#include "dorvish/meters.h"
#include "dorvish/text.h"
#include "dorvish/vintage.h"
#include "dorvish/vintage_meters.h"
#include "coverage.h"
#include "../../src/draw_shared.h"
#include "vintage_inks.h"

namespace spectrum_ui::vintage {


// Maps a strip position of 0 to 1 onto LEDs 0 to 20, so the middle gives 10. A hidden value gives
// -1, which callers treat as no LED lit.
int LedRowIndex(double value, bool shown) {
  if (!shown) return -1;
  return std::clamp(static_cast<int>(std::round(StripPosition(value) * 20)), 0, 20);
}

// Lights the LED at the value fully and its two neighbours at a quarter. The shape of r decides
// the direction, and a tall row counts from the bottom. Title and labels may be null; labels
// otherwise needs three entries, from the low end to the high.
void VintageLedRow(NVGcontext* vg, const Rect& r, double value, bool shown, bool correlation, const char* title,
                   const char* const* labels) {
  const bool vertical = r.h > r.w;
  const int n = LedRowIndex(value, shown);
  LedBatch batch;
  for (int i = 0; i < 21; ++i) {
    const float f = (i + 0.5f) / 21;
    const Rect led = vertical ? Rect{r.x, r.y + r.h - f * r.h - 3, r.w, 6} : Rect{r.x + f * r.w - 3, r.y, 6, r.h};
    // A correlation row has colour 2 for LEDs 0 to 8, colour 1 for 9 to 11 and colour 0 above. A
    // balance row has colour 0 within 3 of the centre and colour 1 beyond.
    const int colour = correlation ? (i <= 8 ? 2 : i <= 11 ? 1 : 0) : (std::abs(i - 10) <= 3 ? 0 : 1);
    if (i == n)
      batch.Lit(led, colour, 1);
    else if (n >= 0 && std::abs(i - n) == 1)
      batch.Lit(led, colour, 0.25f);
    else
      batch.Off(led, colour);
  }
  batch.Draw(vg, 1, 1.5f);
  if (vertical) {
    if (title) Label(vg, r.x + r.w / 2, r.y - 20, title, 12, Cream(170), 1.5f, 1, "Saira");
    if (labels) {
      // An offset of 1/42 of the height is half an LED pitch, so the end labels are centred on the
      // first and last LED and not on the ends of the strip.
      Label(vg, r.x + r.w + 5, r.y + r.h - r.h / 42, labels[0], 14, Cream(150), 0, 0, "Saira");
      Label(vg, r.x + r.w + 5, r.y + r.h / 2, labels[1], 14, Cream(150), 0, 0, "Saira");
      Label(vg, r.x + r.w + 5, r.y + r.h - 41 * r.h / 42, labels[2], 14, Cream(150), 0, 0, "Saira");
    }
  } else {
    if (title) Label(vg, r.x, r.y - 12, title, 9, Cream(190), 2, 0, "Saira");
    if (labels) {
      Label(vg, r.x, r.y + r.h + 11, labels[0], 14, Cream(150), 0, 1, "Saira");
      Label(vg, r.x + r.w / 2, r.y + r.h + 11, labels[1], 14, Cream(150), 0, 1, "Saira");
      Label(vg, r.x + r.w, r.y + r.h + 11, labels[2], 14, Cream(150), 0, 1, "Saira");
    }
  }
}

}  // namespace spectrum_ui::vintage

namespace spectrum_ui::vintage {

namespace {
uint32_t Mul(uint32_t a, uint32_t b) { return a * b; }
float H(uint32_t k) { return HashUnit(k); }
// The seven-segment wear key of a seed, cell and segment.
float SevenSegWear(uint32_t seed, int cell, int segment) {
  const uint32_t F = seed * 0x9E3779B1u;
  const uint32_t ci = 0xC1CF3FC3u + static_cast<uint32_t>(cell) * 0x85EBCA77u;
  const uint32_t sj = static_cast<uint32_t>(segment) * 0xC2B2AE3Du + 0x4823032Du;
  return HashUnit(sj ^ ci ^ F);
}
}  // namespace

// Builds the path around the origin, shifted by dx and dy, so the canvas must already be moved to
// the tape's centre. Points on the short sides are drawn in by 1.5 to 3.5 units for a torn edge.
// The same S gives the same tear, which lets shadow and tape match. The caller fills.
void TapeOutline(NVGcontext* vg, const Rect& r, uint32_t S, float dx, float dy) {
  const float hw = r.w / 2, hh = r.h / 2;
  auto j = [&](uint32_t s) { return 1.5f + 2 * H(S ^ s); };
  nvgBeginPath(vg);
  nvgMoveTo(vg, dx - hw, dy - hh);
  nvgLineTo(vg, dx + hw, dy - hh);
  nvgLineTo(vg, dx + hw - j(0xF7D09903u), dy - hh + r.h / 5);
  nvgLineTo(vg, dx + hw, dy - hh + 2 * r.h / 5);
  nvgLineTo(vg, dx + hw - j(0x6D3E258Du), dy - hh + 3 * r.h / 5);
  nvgLineTo(vg, dx + hw, dy - hh + 4 * r.h / 5);
  nvgLineTo(vg, dx + hw - j(0xE8A54237u), dy + hh);
  nvgLineTo(vg, dx - hw, dy + hh);
  nvgLineTo(vg, dx - hw, dy - hh + 4 * r.h / 5);
  nvgLineTo(vg, dx - hw + j(0xA8001CEBu), dy - hh + 3 * r.h / 5);
  nvgLineTo(vg, dx - hw, dy - hh + 2 * r.h / 5);
  nvgLineTo(vg, dx - hw + j(0x32EEA065u), dy - hh + r.h / 5);
  nvgLineTo(vg, dx - hw, dy - hh);
  nvgClosePath(vg);
}

void Tape(NVGcontext* vg, const Rect& r, const char* text, unsigned seed, float tilt) {
  const uint32_t S = Mul(seed, 0x9E3779B1u);
  const float hw = r.w / 2, hh = r.h / 2;
  nvgSave(vg);
  nvgTranslate(vg, r.x + hw, r.y + hh);
  // The seed adds up to 0.03 radians either way to the tilt asked for, so tapes with different
  // seeds don't line up too neatly.
  nvgRotate(vg, tilt + 0.06f * (H(S ^ 0x0F980917u) - 0.5f));
  TapeOutline(vg, r, S, 1, 1.5f);
  nvgFillColor(vg, nvgRGBA(0, 0, 0, 90));
  nvgFill(vg);
  TapeOutline(vg, r, S, 0, 0);
  nvgFillPaint(vg, nvgLinearGradient(vg, -hw, -hh, 0.6f * hw, hh, nvgRGBA(226, 214, 176, 238), nvgRGBA(198, 184, 140, 238)));
  nvgFill(vg);
  // The inner save keeps the clip to the weave and the stain. The lettering comes after the
  // restore and may run over the edge.
  nvgSave(vg);
  nvgIntersectScissor(vg, -hw, -hh, r.w, r.h);
  for (float F = 2 - hh; F < hh - 1; F += 2.5f) {
    // Adding 100 before the conversion keeps the row number positive for tapes up to 200 high, as
    // a negative float can't be relied on when converted to unsigned. Rows 2.5 apart give
    // different numbers, hence different strengths.
    const uint32_t kF = (0x4823032Du + Mul(static_cast<uint32_t>(static_cast<int>(F + 100)), 0xC2B2AE3Du)) ^ S ^ 0x7370F9B5u;
    nvgBeginPath(vg);
    nvgRect(vg, -hw, F, r.w, 0.6f);
    nvgFillColor(vg, nvgRGBA(120, 100, 60, static_cast<unsigned char>(static_cast<int>(14 * H(kF)) + 12)));
    nvgFill(vg);
  }
  const float ex = 0.6f * r.w * (H(S ^ 0x8585D79Cu) - 0.5f);
  nvgBeginPath(vg);
  nvgEllipse(vg, ex, 0.2f * hh, 0.25f * r.w, 0.9f * hh);
  nvgFillPaint(vg, nvgRadialGradient(vg, ex, 0.2f * hh, 1, 0.25f * r.w, nvgRGBA(140, 110, 60, 28), nvgRGBA(140, 110, 60, 0)));
  nvgFill(vg);
  nvgRestore(vg);
  float size = 0.95f * r.h;
  nvgFontFace(vg, "PermanentMarker");
  nvgFontSize(vg, size);
  const float width = sk_ui::TrackedWidth(vg, text, 0.5f);
  // Lettering that is too wide is shrunk to leave 12 units free: measured at 105 on a tape 96
  // wide, it is scaled by 0.8. The tracking isn't scaled, so the fit is approximate.
  if (width > r.w - 12 && width > 0) size *= (r.w - 12) / width;
  nvgRotate(vg, 0.05f * (H(S ^ 0x1BB19C05u) - 0.5f));
  spectrum_ui::Label(vg, 3 * (H(S ^ 0x915D6AB2u) - 0.5f), 0.04f * r.h, text, size, nvgRGBA(28, 30, 44, 230), 0.5f, 1,
                     "PermanentMarker");
  nvgRestore(vg);
}

// Paints from the outside in: dark seat, metal ring, gap, cap and a highlight. Pressing lowers
// only the cap and its highlight, by 0.8, and dims the light on them.
void OldPushButton(NVGcontext* vg, float cx, float cy, float r, bool pressed) {
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, r + 1.5f);
  nvgFillColor(vg, nvgRGBA(4, 4, 3, 240));
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, r);
  nvgFillPaint(vg, nvgLinearGradient(vg, 0, cy - r, 0, cy + r, nvgRGBA(232, 230, 222, 255), nvgRGBA(84, 82, 78, 255)));
  nvgFill(vg);
  const float r2 = 0.74f * r;
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, r2 + 1);
  nvgFillColor(vg, nvgRGBA(20, 19, 17, 255));
  nvgFill(vg);
  const float cy2 = pressed ? cy + 0.8f : cy;
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy2, r2);
  nvgFillPaint(vg, nvgRadialGradient(vg, cx - 0.35f * r2, cy2 - 0.45f * r2, 0.1f * r2, 1.2f * r2,
                                     pressed ? nvgRGBA(70, 66, 60, 255) : nvgRGBA(88, 84, 76, 255),
                                     nvgRGBA(12, 11, 10, 255)));
  nvgFill(vg);
  nvgBeginPath(vg);
  // With y pointing down, 3.61 to 5.81 radians is the upper side, from about 207 to 333 degrees,
  // as if lit from above.
  nvgArc(vg, cx, cy2, r2 - 1.2f, 3.6128316f, 5.8119469f, NVG_CW);
  nvgStrokeColor(vg, nvgRGBA(255, 250, 235, pressed ? 40 : 70));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
}

// Uses a tape beside the button when at least 46 units remain for it, else plain lettering at the
// left. At 160 by 32 the button radius is 16 and the tape 110; at 80 wide only 38 would remain, so
// the lettering is used.
void ResetControl(NVGcontext* vg, const Rect& r, bool pressed, unsigned seed) {
  const float b = std::min(r.h / 2, 16.0f), m = std::min(r.w - 2 * b - 10, 110.0f);
  if (m >= 46) {
    // Centres tape, gap and button as one group. In the 160 wide case the button lies 60 right of
    // the middle and the group reaches 76 to both sides.
    const float cx = r.x + r.w / 2 + (m + 10) / 2, cy = r.y + r.h / 2;
    OldPushButton(vg, cx, cy, b, pressed);
    Tape(vg, {cx - b - 10 - m, r.y + 0.14f * r.h, m, 0.72f * r.h}, "Reset", seed, 0);
  } else {
    OldPushButton(vg, r.x + r.w - b, r.y + r.h / 2, b, pressed);
    spectrum_ui::Label(vg, r.x, r.y + r.h / 2, "RESET", 11, nvgRGBA(214, 205, 182, 205), 1.5f, 0, "Saira");
  }
}

}  // namespace spectrum_ui::vintage

namespace spectrum_ui::vintage {

// Draws panels, LEDs, read-outs, scale and the reset control. Each channel has a broad column for
// RMS and a thin one for peak with the hold mark. A module without width is skipped, so callers
// needn't test for it.
void DrawLevelModule(NVGcontext* vg, const Model& model, const Layout& layout) {
  const Rect& M = layout.moduleRect[3];
  if (!(M.w > 0)) return;
  const double* params = model.params.data();
  const Rect G = GlassOf(M);
  const LevelGeometry L = LevelLayout(M, true);
  // Bezel, title and the two LED panels: still under the LEDs.
  Kept(vg, LayerId(3, 0), StillKey({M, L.a, L.b}).add(L.wide), WithSpill(M), [&] {
    Bezel(vg, M);
    spectrum_ui::Label(vg, G.x + 14, G.y + 20, "LEVEL", 12, Plate(210), 2, 0, "Saira");
    for (int c = 0; c < 2; ++c) {
      const Rect B = c == 0 ? L.a : L.b;
      Inset(vg, B);
      if (L.wide) spectrum_ui::Label(vg, B.x - 9, B.y + B.h / 2, c == 0 ? "L" : "R", 13, Cream(200), 0, 1, "Saira");
    }
  });
  const double range = LevelRange(params), floor = -range, offset = LevelRmsOffset(params);
  const float wear = CurrentTuning().wear;
  const MeterData& md = model.meters;
  LedBatch batch;
  for (int c = 0; c < 2; ++c) {
    const Rect B = c == 0 ? L.a : L.b;
    const float len = (L.wide ? B.w : B.h) - 10, T = (L.wide ? B.h : B.w) - 8;
    const int n = std::max(static_cast<int>(len / 8.5f), 8);
    const float pitch = len / n, ell = 0.64f * pitch;
    // The peak column takes 30% of the thickness, at least 3, with a gap of 2. Its side is
    // mirrored between the channels: after the RMS column in the first panel, before it in the
    // second.
    const float thin = std::max(std::round(0.3f * T), 3.0f), main = T - thin - 2;
    const float mainOffset = c == 0 ? 0 : thin + 2, peakOffset = c == 0 ? main + 2 : 0;
    // Room for two columns of n LEDs in one trail: entries 0 to n - 1 are RMS and the next n peak,
    // matching the index column * n + e below.
    Afterglow::Trail glow = Afterglow::Frame(vg, c == 0 ? kLevelGlowLeft : kLevelGlowRight, 2 * n, model.now);
    // Non-finite levels are caught first, then the clamp runs on doubles before the conversion to
    // int. With range 60 and 40 LEDs, -18 gives 28.
    auto count = [&](double v) {
      if (!std::isfinite(v)) return 0;
      return static_cast<int>(std::clamp(std::floor((v - floor) / range * n + 0.5), 0.0, static_cast<double>(n)));
    };
    const int r = count(md.rms[c] + offset), p = count(md.peak[c]);
    // An absent hold, or one at the foot of the scale, becomes -1 and matches no LED.
    const int h = std::isfinite(md.peakHold[c]) ? count(md.peakHold[c]) - 1 : -1;
    for (int e = 0; e < n; ++e) {
      const double de = floor + (e + 0.5) * range / n;
      // Tested from the top down, using the level at the LED's middle: above -1 is colour 2, then
      // 3 down to -7, 1 down to -13, 4 down to -21 and 0 below.
      const int colour = de > -1 ? 2 : de > -7 ? 3 : de > -13 ? 1 : de > -21 ? 4 : 0;
      for (int column = 0; column < 2; ++column) {
        const float offsetAcross = column == 0 ? mainOffset : peakOffset;
        const float widthAcross = column == 0 ? main : thin;
        Rect led;
        if (L.wide) {
          const float x = B.x + 5 + e * pitch + 0.2f * pitch;
          led = {x, B.y + 4 + offsetAcross, ell, widthAcross};
        } else {
          const float y = B.y + B.h - 5 - (e + 1) * pitch + 0.2f * pitch;
          led = {B.x + 4 + offsetAcross, y, widthAcross, ell};
        }
        // A separate start value for each column and channel keeps worn LEDs from lying side by
        // side in the same pattern.
        const uint32_t s = (column == 0 ? 0xF95CC42Cu : 0x934F5442u) + static_cast<uint32_t>(c) * 0x18DFB027u;
        const uint32_t key = (0x4823032Du + static_cast<uint32_t>(e) * 0xC2B2AE3Du) ^ s;
        float N = 1 - 0.05f * wear * static_cast<float>(HashUnit(key ^ 0x8FF34739u));
        if (0.04f * wear > HashUnit(key ^ 0xF1BBCD88u)) N *= 0.74f + 0.12f * static_cast<float>(HashUnit(key ^ 0x2E2AC0EAu));
        const auto at = static_cast<size_t>(column * n + e);
        const bool lit = column == 0 ? e < r : (e < p || e == h);
        if (lit) {
          glow.Light(at);
          // A fading LED keeps its own wear and starts at 85% of it, so it stays distinct from one
          // that is lit now. Once its trail drops to 0.12 or less it goes to the unlit list.
          batch.Lit(led, colour, N);
        } else if (const float g = glow.Fading(at, 0.12f)) {
          batch.Lit(led, colour, N * g * 0.85f);
        } else {
          batch.Off(led, colour);
        }
      }
    }
  }
  batch.Draw(vg, 1, 1.2f);
  const Rect& D = L.d;
  // The louder channel counts for true peak and RMS, the smaller crest for crest. If just one
  // crest is finite it is used alone, so a silent channel doesn't blank the reading.
  double tp = std::max(md.truePeak[0], md.truePeak[1]);
  double rms = std::max(md.rms[0], md.rms[1]) + offset;
  double crest;
  if (std::isfinite(md.crest[0]) && std::isfinite(md.crest[1]))
    crest = std::min(md.crest[0], md.crest[1]);
  else
    crest = std::isfinite(md.crest[0]) ? md.crest[0] : md.crest[1];
  const double values[3] = {tp, rms, crest};
  // True peak turns to colour 2 above the limit in params[15]. Crest is colour 0 from 10 up or
  // when missing, 3 above 8 and 2 at 8 or less.
  const int colours[3] = {tp > params[15] ? 2 : 3, 0, !std::isfinite(crest) || crest >= 10 ? 0 : crest > 8 ? 3 : 2};
  static const char* const labels[3] = {"TP MAX", "RMS", "CREST"};
  static const char* const tapes[3] = {"TP", "RMS", "Crest"};
  static const float widths[3] = {0.74f, 0.9f, 0.82f}, heights[3] = {0.6f, 0.66f, 0.56f}, shifts[3] = {2, -3, 5},
                     tilts[3] = {0, 0, -0.1f};
  // Where each read-out sits: on tape when there is room beside it, else under or beside its name.
  struct Readout {
    float t = 0, y = 0, ix = 0, dw = 0, free = 0;
    int kind = 0;  // 0 taped, 1 named beside, 2 named above
  } at[3];
  bool taped = false;
  float displayX = 0, dwShown = 0;
  Rect drawn = WithSpill(M);  // read-outs of a narrow cell run past it
  for (int k = 0; k < 3; ++k) {
    Readout& r = at[k];
    if (L.wide) {
      const float rh = D.h / 3;
      r.t = std::min(rh - 6, 38.0f);
      r.y = D.y + k * rh + (rh - r.t) / 2;
    } else {
      r.t = 38;
      r.y = D.y + 6 + 50 * k;
    }
    // The panel holds four digits at 0.84 of their height plus 20: a height of 38 gives 107.4. A
    // tape needs 58 beside that and a gap of 10, so a cell 180 wide gets one and a cell 170 wide
    // doesn't.
    r.dw = (r.t - 12) * 0.84f * 4 + 20, r.free = D.w - r.dw - 10;
    r.kind = r.free >= 58 ? 0 : L.wide ? 1 : 2;
    if (r.kind == 0) {
      taped = true;
      r.ix = D.x + D.w - r.dw;
      // The place of a taped panel is kept for the reset button, which is centred beneath it in
      // the upright layout.
      displayX = r.ix;
      dwShown = r.dw;
      drawn = Union(drawn, {r.ix - 120, r.y - 8, r.dw + 128, r.t + 16});
    }
  }
  // Each read-out's name or tape and panel (still) and its digits: a tape sits left of its panel,
  // clear of the digits' glow, but the digits of a narrow cell reach the next panel.
  const bool hoist = taped && at[0].kind == 0 && at[1].kind == 0 && at[2].kind == 0;
  // Paints the parts asked for, so panels and digits can go to different layers. Called for both
  // at once, it finishes one read-out before the next, and a later panel then covers the glow that
  // reached it.
  auto Readouts = [&](bool still, bool digits) {
    for (int k = 0; k < 3; ++k) {
      const Readout& r = at[k];
      const std::string text = Db1(values[k], "--.-");
      if (r.kind == 0) {
        if (still) Inset(vg, {r.ix, r.y, r.dw, r.t});
        if (digits) SevenSeg(vg, r.ix + r.dw - 8, r.y + 6, r.t - 12, text, 4, colours[k], 91 + k, model.now);
        const float E = std::min(r.free, 96.0f) * widths[k];
        if (still)
          Tape(vg, {r.ix - 10 - E + shifts[k], r.y + (r.t - heights[k] * r.t) / 2 + 0.3f * shifts[k], E, heights[k] * r.t},
               tapes[k], 70 + k, tilts[k]);
      } else if (r.kind == 1) {
        if (still) spectrum_ui::Label(vg, D.x, r.y + r.t / 2, labels[k], 10, Cream(200), 1.6f, 0, "Saira");
        if (still) Inset(vg, {D.x + 54, r.y, D.w - 54, r.t});
        if (digits) SevenSeg(vg, D.x + D.w - 8, r.y + 6, r.t - 12, text, 4, colours[k], 91 + k, model.now);
      } else {
        if (still)
          spectrum_ui::Label(vg, D.x, D.y + 50 * k + (k == 0 ? 6 : 8), labels[k], 10.5f, Cream(200), 1.8f, 0, "Saira");
        if (still) Inset(vg, {D.x, D.y + 50 * k + 14, D.w, 36});
        if (digits) SevenSeg(vg, D.x + D.w - 8, D.y + 50 * k + 20, 24, text, 4, colours[k], 91 + k, model.now);
      }
    }
  };
  // The scale, and when all three are taped the read-outs' panels and tapes: still over the LEDs.
  Kept(vg, LayerId(3, 1), StillKey({M, L.a, L.c, L.d}).add(L.wide).add(range).add(hoist), drawn, [&] {
    const Rect& A = L.a;
    const Rect& C = L.c;
    const int step = LevelScaleStep(range, L.wide ? A.w : A.h, L.wide ? 38 : 20);
    // The small allowance keeps the last label when rounding puts it just below the floor. Labels
    // use the same 5-unit margin as the LEDs, so they match the bands.
    for (double d = 0; d >= floor - 1e-6; d -= step) {
      const float u = static_cast<float>((d - floor) / range);
      const std::string t = Fixed(d, 0);
      if (L.wide)
        spectrum_ui::Label(vg, A.x + 5 + u * (A.w - 10), C.y + C.h / 2, t.c_str(), 13.5f, Cream(205), 0, 1, "Saira");
      else
        spectrum_ui::Label(vg, C.x + C.w / 2, A.y + A.h - 5 - u * (A.h - 10), t.c_str(), 13.5f, Cream(205), 0, 1, "Saira");
    }
    // The panels go in here or in the direct call below, never both: that call passes !hoist.
    // Since hoist is in the key, a change of width repaints this layer.
    if (hoist) Readouts(true, false);
  });
  Readouts(!hoist, true);
  const Rect& E = L.e;
  const bool hovered = model.hoverKind == HitLevelReset;
  // The glass and the RESET control on it: still while it is not pointed at.
  Kept(vg, LayerId(3, 255), StillKey({M, L.d, E}).add(hovered).add(taped).add(displayX).add(dwShown),
       Union(drawn, {E.x - 120, E.y - 8, E.w + 140, E.h + 16}), [&] {
         GlassWear(vg, G, 13);
         // In the upright layout with tapes, button and tape line up with the read-outs above;
         // other layouts leave the placing to ResetControl. The wear is already down, so scratches
         // stay under the button.
         if (!L.wide && taped) {
           const float cx = displayX + dwShown / 2, cy = E.y + E.h / 2;
           OldPushButton(vg, cx, cy, std::min(E.h / 2, 16.0f), hovered);
           const float tw = 0.8f * std::min(D.w - dwShown - 10, 96.0f);
           Tape(vg, {displayX - 10 - tw + 1, cy - 11.4f, tw, 22.8f}, "Reset", 77, 0.03f);
         } else {
           ResetControl(vg, E, hovered, 77);
         }
       });
}

}  // namespace spectrum_ui::vintage

namespace spectrum_ui::vintage {

namespace {

using coverage::Coverage;

// Premultiplied RGBA at device resolution over a rect of the frame, that coverages are laid onto
// source over and that is then laid onto the frame in one fill. While every colour laid has the
// first one's hue (the phosphor traces do), only the alpha is kept: a premultiplied colour is then
// that hue times the alpha.
class TracePicture {
 public:
  // False when the frame is turned, skewed or not the Model's size in the current units: the
  // caller then strokes as usual.
  bool Begin(NVGcontext* vg, const Model& model, const Rect& area) {
    // Only a uniform scale and a shift are accepted, as the picture maps one texel to one device
    // pixel. The two axis scales may differ by 1%, which allows for rounding of the canvas size.
    nvgCurrentTransform(vg, xf);
    sx = static_cast<float>(kv::canvas::pixelWidth(vg)) / model.width;
    const float sy = static_cast<float>(kv::canvas::pixelHeight(vg)) / model.height;
    if (xf[1] != 0 || xf[2] != 0 || !(xf[0] > 0) || xf[0] != xf[3] || !(sx > 0) || std::fabs(sx - sy) > 0.01f * sx)
      return false;
    // The canvas shift is in transformed units, and ratio turns it into device pixels. With xf[0]
    // = 1, sx = 2 and a shift of 10, tx is 20 and a point at 5 lands on pixel 30.
    const float ratio = sx / xf[0];
    tx = ratio * xf[4], ty = ratio * xf[5];
    // The low edge is rounded down and the far edge up, so pixels the area covers partly are
    // included.
    X0 = static_cast<int>(std::floor(area.x * sx + tx)), Y0 = static_cast<int>(std::floor(area.y * sx + ty));
    const int width = static_cast<int>(std::ceil((area.x + area.w) * sx + tx)) - X0;
    const int height = static_cast<int>(std::ceil((area.y + area.h) * sx + ty)) - Y0;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    cov.Reset(width, height);
    const size_t size = static_cast<size_t>(width) * height;
    // A new size clears the whole buffer. At the same size only the box of an unfinished picture
    // needs clearing, since End leaves the rest at 0; after a normal End the box is empty and the
    // loop does nothing.
    if (width != w || height != h || alpha.size() != size) {
      alpha.assign(size, 0.0f);
    } else {
      for (int y = by0; y <= by1; ++y)  // a picture left without End
        std::fill(alpha.begin() + y * w + bx0, alpha.begin() + y * w + bx1 + 1, 0.0f);
    }
    w = width, h = height;
    mixed = false, hued = false;
    // An empty box has its low edges at the size and its high edges at -1, so the first shape sets
    // it through plain min and max.
    bx0 = w, by0 = h, bx1 = -1, by1 = -1;
    return true;
  }
  // Picture pixels per unit, and a point of the frame in picture pixels.
  float Scale() const { return sx; }
  float X(float x) const { return x * sx + tx - static_cast<float>(X0); }
  float Y(float y) const { return y * sx + ty - static_cast<float>(Y0); }
  Coverage& Shape() { return cov; }
  // Lays the shape gathered in Shape() in colour and clears it.
  void Lay(NVGcolor colour) {
    if (cov.x1 < cov.x0 || cov.y1 < cov.y0) return;
    // The touched box grows before Mix runs, so both the conversion and End cover the new shape
    // too.
    bx0 = std::min(bx0, cov.x0), by0 = std::min(by0, cov.y0), bx1 = std::max(bx1, cov.x1), by1 = std::max(by1, cov.y1);
    if (!hued) hue = colour, hued = true;
    if (!mixed && (colour.r != hue.r || colour.g != hue.g || colour.b != hue.b)) Mix();
    const float ca = colour.a;
    for (int y = cov.y0; y <= cov.y1; ++y) {
      float* c = cov.c.data() + static_cast<size_t>(y) * w;
      if (!mixed) {
        float* d = alpha.data() + static_cast<size_t>(y) * w;
        for (int x = cov.x0; x <= cov.x1; ++x) {
          const float a = c[x] * ca;
          // Source over on alpha alone: 0.5 laid on 0.5 gives 0.75. The coverage is zeroed as it
          // is read, which readies it for the next shape without a second pass.
          d[x] = a + d[x] * (1 - a);
          c[x] = 0;
        }
        continue;
      }
      for (int x = cov.x0; x <= cov.x1; ++x) {
        const float a = c[x] * ca;
        c[x] = 0;
        if (a <= 0) continue;
        float* d = rgba.data() + (static_cast<size_t>(y) * w + x) * 4;
        const float k = 1 - a;
        d[0] = colour.r * a + d[0] * k;
        d[1] = colour.g * a + d[1] * k;
        d[2] = colour.b * a + d[2] * k;
        d[3] = a + d[3] * k;
      }
    }
    cov.x0 = w, cov.y0 = h, cov.x1 = -1, cov.y1 = -1;
  }
  // Strokes picture-pixel points as StrokePolyline does: pieces of 16 segments sharing their ends.
  void Pieces(const std::vector<float>& xy, NVGcolor colour, float width) {
    const size_t points = xy.size() / 2;
    // The first index advances by 16 and the end point is shared, so 40 points give 0 to 16, 16 to
    // 32 and 32 to 39. Laying each piece on its own lets a trace brighten where later pieces cross
    // earlier ones. A lone point draws nothing.
    for (size_t first = 0; first + 1 < points; first += 16) {
      cov.Polyline(xy, width * sx, first, std::min(first + 16, points - 1));
      Lay(colour);
    }
  }
  // Lays the picture onto the frame; it lives for this one fill, as the canvas draws at once.
  // Only the box the shapes touched is uploaded and laid, and then cleared for the next picture.
  void End(NVGcontext* vg) {
    if (bx1 < bx0 || by1 < by0) return;
    const int bw = bx1 - bx0 + 1, bh = by1 - by0 + 1;
    bytes.resize(static_cast<size_t>(bw) * bh * 4);
    // Rounds to the nearest byte, so 0.5 becomes 128, and the clamp catches sums that slightly
    // exceed 1.
    auto level = [](float v) { return static_cast<unsigned char>(std::clamp(static_cast<int>(v * 255 + 0.5f), 0, 255)); };
    for (int y = 0; y < bh; ++y) {
      unsigned char* to = bytes.data() + static_cast<size_t>(y) * bw * 4;
      float* a = alpha.data() + static_cast<size_t>(by0 + y) * w + bx0;
      if (mixed) {
        const float* from = rgba.data() + (static_cast<size_t>(by0 + y) * w + bx0) * 4;
        for (int i = 0; i < 4 * bw; ++i) to[i] = level(from[i]);
      } else {
        // Most of a trace's box is clear: those pixels stay 0.
        std::memset(to, 0, static_cast<size_t>(bw) * 4);
        for (int x = 0; x < bw; ++x, to += 4) {
          if (!(a[x] > 0)) continue;
          to[0] = level(hue.r * a[x]), to[1] = level(hue.g * a[x]), to[2] = level(hue.b * a[x]), to[3] = level(a[x]);
        }
      }
      std::fill(a, a + bw, 0.0f);
    }
    // The box is emptied before the image is made, so the picture is ready for reuse even when
    // that fails and the function returns early.
    const int x0 = bx0, y0 = by0;
    bx0 = w, by0 = h, bx1 = -1, by1 = -1;
    const int image = nvgCreateImageRGBA(vg, bw, bh, NVG_IMAGE_PREMULTIPLIED | NVG_IMAGE_NEAREST, bytes.data());
    if (image == 0) return;
    // This is the inverse of X and Y: it takes the box corner back to frame units. Rectangle and
    // pattern share the same bounds, so with nearest sampling a texel falls on the pixel it was
    // computed for.
    const float ux = (static_cast<float>(X0 + x0) - tx) / sx, uy = (static_cast<float>(Y0 + y0) - ty) / sx;
    const float uw = static_cast<float>(bw) / sx, uh = static_cast<float>(bh) / sx;
    nvgBeginPath(vg);
    nvgRect(vg, ux, uy, uw, uh);
    nvgFillPaint(vg, nvgImagePattern(vg, ux, uy, uw, uh, 0, image, 1));
    nvgFill(vg);
    nvgDeleteImage(vg, image);
  }

 private:
  // A colour of another hue arrived: from now on the picture keeps all four channels.
  void Mix() {
    rgba.assign(static_cast<size_t>(w) * h * 4, 0.0f);
    for (int y = by0; y <= by1; ++y)
      for (int x = bx0; x <= bx1; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        rgba[4 * i] = hue.r * alpha[i], rgba[4 * i + 1] = hue.g * alpha[i], rgba[4 * i + 2] = hue.b * alpha[i];
        rgba[4 * i + 3] = alpha[i];
      }
    mixed = true;
  }

  float xf[6] = {}, sx = 1, tx = 0, ty = 0;
  int X0 = 0, Y0 = 0, w = 0, h = 0;
  int bx0 = 0, by0 = 0, bx1 = -1, by1 = -1;  // box the shapes touched, inclusive
  Coverage cov;
  NVGcolor hue{};
  bool hued = false, mixed = false;
  std::vector<float> alpha;  // one hue: alpha per pixel, 0 outside the touched box
  std::vector<float> rgba;   // mixed hues: premultiplied RGBA per pixel
  std::vector<unsigned char> bytes;
};

// One picture per thread, so its buffers are allocated once.
TracePicture& ThePicture() {
  static thread_local TracePicture picture;
  return picture;
}

}  // namespace

// Lays the frames in order, each at its own strength, and gives only the last one a glow. Nothing
// reaches the canvas until End. If Begin refuses the transform, GonioTraces strokes the same data
// directly.
void PhosphorTraces(NVGcontext* vg, const Model& model, const GonioGeometry& g, NVGcolor trace, NVGcolor glow,
                    float width, float blur) {
  const auto& frames = model.meters.gonioFrames;
  if (frames.empty()) return;
  TracePicture& pic = ThePicture();
  if (!pic.Begin(vg, model, g.square)) {
    GonioTraces(vg, model, g, trace, glow, width, blur);
    return;
  }
  const auto [k, dots, E, F] = GonioTraceStyleOf(model, g, blur);
  const float s = pic.Scale(), ox = pic.X(g.cx), oy = pic.Y(g.cy);
  Coverage& cov = pic.Shape();
  static thread_local std::vector<float> xy;
  const size_t n = frames.size();
  for (size_t i = 1; i <= n; ++i) {
    const std::vector<float>& f = frames[i - 1];
    // Fewer than two sample pairs make no line, so such a frame is skipped.
    if (f.size() < 4) continue;
    const float q = GonioFrameStrength(i, n);
    const bool glowPass = i == n && glow.a > 0;
    const size_t pairs = f.size() / 2;
    xy.resize(2 * pairs);
    for (size_t p = 0; p < pairs; ++p) {
      // Difference goes across and sum goes up. Equal samples give x = 0 and a vertical trace;
      // opposite ones cancel in the sum and give a horizontal trace.
      xy[2 * p] = ox + (f[2 * p + 1] - f[2 * p]) * k * s;
      xy[2 * p + 1] = oy - (f[2 * p] + f[2 * p + 1]) * k * s;
    }
    if (!dots) {
      if (glowPass) {
        // The glow is laid first so the sharp line stays on top. With blur 1 and width 1.2 it is
        // 4.8 wide.
        cov.Polyline(xy, (3 * blur + 1) * width * s);
        pic.Lay(glow);
      }
      cov.Polyline(xy, width * s);
      pic.Lay(WithAlpha(trace, static_cast<int>(0.85f * q * 255)));
    } else {
      if (glowPass) {
        const float hf = F * s / 2;
        // The glow boxes take alternate points at half strength, which halves the work. All boxes
        // of a pass join one shape and are then laid with one colour.
        for (size_t p = 0; p < pairs; p += 2) cov.Box(xy[2 * p] - hf, xy[2 * p + 1] - hf, xy[2 * p] + hf, xy[2 * p + 1] + hf);
        NVGcolor half = glow;
        half.a *= 0.5f;
        pic.Lay(half);
      }
      const float he = E * s / 2;
      for (size_t p = 0; p < pairs; ++p) cov.Box(xy[2 * p] - he, xy[2 * p + 1] - he, xy[2 * p] + he, xy[2 * p + 1] + he);
      pic.Lay(WithAlpha(trace, static_cast<int>(0.9f * q * 255)));
    }
  }
  pic.End(vg);
}

// Besides drawing, it fills triggered and ms for the caller's status line, on the fallback path as
// well. Both traces are turned into picture pixels in place, which is fine because the point lists
// are filled again by each call.
void PhosphorScope(NVGcontext* vg, const Model& model, const Rect& P, NVGcolor first, NVGcolor second, NVGcolor glow,
                   float width, bool& triggered, double& ms) {
  static thread_local std::vector<float> a, b;
  TracePicture& pic = ThePicture();
  if (!pic.Begin(vg, model, P)) {
    ScopeTraces(vg, model, P, first, second, glow, width, triggered, ms);
    return;
  }
  // Returning without End is harmless here: nothing has been laid yet, and the next Begin would
  // clear leftovers anyway.
  if (!ScopeTracePoints(model, P, a, b, triggered, ms)) return;
  for (auto* xy : {&a, &b})
    for (size_t i = 0; i + 1 < xy->size(); i += 2) (*xy)[i] = pic.X((*xy)[i]), (*xy)[i + 1] = pic.Y((*xy)[i + 1]);
  // Trace a goes down first, then the glow of b, then b itself, so b stays readable where the two
  // cross.
  pic.Pieces(a, second, width);
  if (glow.a > 0) pic.Pieces(b, glow, 4 * width);
  pic.Pieces(b, first, width);
  pic.End(vg);
}

// Fits a square screen into the glass, with the phase row to its right and the balance row below.
// The traces and LED rows change from frame to frame, so they are painted between two kept layers.
// The rows get their direction from their shapes, 5 wide against 5 high.
void DrawStereoModule(NVGcontext* vg, const Model& model, const Layout& layout) {
  const Rect& R = layout.moduleRect[4];
  if (!(R.w > 0)) return;
  const Rect G = GlassOf(R);
  const GonioGeometry g = GonioSquare(G, 10, 34, 10, 8);
  const Rect& sq = g.square;
  const float side = sq.w, half = side / 2;
  // At least 20 high, so a small module still gets an upright row and not one that VintageLedRow
  // would take for a level one.
  const Rect corr{sq.x + side + 12, sq.y + 40, 5, std::max(side - 58, 20.0f)};
  const Rect bal{sq.x + 2, sq.y + side + 8, side - 4, 5};
  // Bezel, screen and graticule: still under the traces.
  Kept(vg, LayerId(4, 0), StillKey({R}), {R.x - 2, R.y - 2, R.w + 4, R.h + 4}, [&] {
    Bezel(vg, R);
    nvgBeginPath(vg);
    nvgCircle(vg, g.cx, g.cy, half + 6);
    nvgFillPaint(vg, nvgLinearGradient(vg, g.cx, g.cy - half, g.cx, g.cy + half, nvgRGBA(60, 58, 54, 255), nvgRGBA(12, 12, 11, 255)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, g.cx, g.cy, half);
    nvgFillPaint(vg, nvgRadialGradient(vg, g.cx, g.cy, 0.2f * half, half, nvgRGBA(14, 30, 20, 255), nvgRGBA(4, 10, 6, 255)));
    nvgFill(vg);
    nvgSave(vg);
    nvgIntersectScissor(vg, sq.x, sq.y, sq.w, sq.h);
    GonioGraticule(vg, g, nvgRGBA(110, 255, 150, 40), nvgRGBA(110, 255, 150, 110));
    nvgRestore(vg);
  });
  // Traces at high levels can leave the screen, so they are clipped to the square; the save and
  // restore keep that clip away from the LED rows.
  nvgSave(vg);
  nvgIntersectScissor(vg, sq.x, sq.y, sq.w, sq.h);
  PhosphorTraces(vg, model, g, nvgRGBA(110, 255, 150, 255), nvgRGBA(110, 255, 150, 40), 1.2f, 1);
  nvgRestore(vg);
  const MeterData& md = model.meters;
  VintageLedRow(vg, corr, md.correlation, md.correlationValid, true, "PHASE", kTicks);
  VintageLedRow(vg, bal, model.balance, model.balanceValid, false, nullptr, kBalTicks);
  // The screen's highlight lies inside the square, clear of the LED rows drawn before it here.
  Kept(vg, LayerId(4, 1), StillKey({R}), WithSpill(R), [&] {
    nvgBeginPath(vg);
    nvgCircle(vg, g.cx, g.cy, half);
    nvgFillPaint(vg, nvgRadialGradient(vg, g.cx - 0.35f * half, g.cy - 0.45f * half, 0, 0.9f * half,
                                       nvgRGBA(255, 255, 255, 30), nvgRGBA(255, 255, 255, 0)));
    nvgFill(vg);
    spectrum_ui::Label(vg, corr.x + corr.w / 2, bal.y + bal.h / 2, "BAL", 12, Cream(170), 1.5f, 1, "Saira");
    GlassWear(vg, G, 17);
  });
}

// Draws the tube with a grid of 10 by 8 divisions, the two traces, a status line and the shaded
// glass. The grid lies under the traces, while scan lines, shade and wear lie over them.
void DrawScopeModule(NVGcontext* vg, const Model& model, const Layout& layout) {
  const Rect& R = layout.moduleRect[5];
  if (!(R.w > 0)) return;
  const Rect G = GlassOf(R);
  const Rect P{R.x + 24, R.y + 42, R.w - 48, std::max(R.h - 80, 30.0f)};
  const float cx = P.x + P.w / 2, cy = P.y + P.h / 2;
  // Bezel, tube and graticule: still under the traces.
  Kept(vg, LayerId(5, 0), StillKey({R}), {R.x - 2, R.y - 2, R.w + 4, R.h + 4}, [&] {
    Bezel(vg, R);
    RoundRect(vg, {P.x - 5, P.y - 5, P.w + 10, P.h + 10}, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, P.y, 0, P.y + P.h, nvgRGBA(58, 56, 52, 255), nvgRGBA(14, 13, 12, 255)));
    nvgFill(vg);
    RoundRect(vg, P, 8);
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, 0.2f * P.h, 0.6f * P.w, nvgRGBA(12, 28, 18, 255), nvgRGBA(3, 9, 5, 255)));
    nvgFill(vg);
    nvgBeginPath(vg);
    for (int k = 1; k <= 9; ++k) {
      nvgMoveTo(vg, P.x + k * P.w / 10, P.y);
      nvgLineTo(vg, P.x + k * P.w / 10, P.y + P.h);
    }
    for (int k = 1; k <= 7; ++k) {
      nvgMoveTo(vg, P.x, P.y + k * P.h / 8);
      nvgLineTo(vg, P.x + P.w, P.y + k * P.h / 8);
    }
    nvgStrokeColor(vg, nvgRGBA(110, 255, 150, 26));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    nvgBeginPath(vg);
    // Fifty steps across ten divisions and forty down eight put five ticks in a division, along
    // the two centre axes.
    for (int k = 1; k <= 49; ++k) {
      nvgMoveTo(vg, P.x + k * P.w / 50, cy - 2.5f);
      nvgLineTo(vg, P.x + k * P.w / 50, cy + 2.5f);
    }
    for (int k = 1; k <= 39; ++k) {
      nvgMoveTo(vg, cx - 2.5f, P.y + k * P.h / 40);
      nvgLineTo(vg, cx + 2.5f, P.y + k * P.h / 40);
    }
    nvgStrokeColor(vg, nvgRGBA(110, 255, 150, 50));
    nvgStroke(vg);
  });
  nvgSave(vg);
  nvgIntersectScissor(vg, P.x, P.y, P.w, P.h);
  // PhosphorScope sets these, so the status text has to be built after it. The starting values
  // give 0 ms when there is nothing to draw.
  bool triggered = false;
  double ms = 0;
  PhosphorScope(vg, model, P, nvgRGBA(110, 255, 150, 235), nvgRGBA(110, 255, 150, 120), nvgRGBA(110, 255, 150, 46), 1.4f,
                triggered, ms);
  nvgRestore(vg);
  // The status line sits above the tube, clear of the scan lines and shade drawn after it here.
  const bool triggerOn = model.params[28] > 0.5;
  // The time shown spans the full width, and a tenth of it is one division: 50 ms reads as 5.0.
  std::string status = Fixed(ms / 10, 1) + " MS / DIV";
  if (triggerOn) status += triggered ? "   TRIG'D" : "   AUTO";
  // The gain is named only above 1.05, where rounding to one decimal no longer makes it x1.0.
  if (model.scopeGain > 1.05) status += "   x" + Fixed(model.scopeGain, 1);
  spectrum_ui::Label(vg, G.x + 16, G.y + 20, status.c_str(), 10, Plate(210), 2, 0, "Saira");
  const bool midSide = Choice(model.params[29], 2) == 1;
  // Scan lines, the tube's shade, the channel legend and the glass: still over the traces.
  Kept(vg, LayerId(5, 1), StillKey({R}).add(midSide), WithSpill(R), [&] {
    nvgSave(vg);
    nvgIntersectScissor(vg, P.x, P.y, P.w, P.h);
    nvgBeginPath(vg);
    for (float y = P.y; y < P.y + P.h; y += 3) nvgRect(vg, P.x, y, P.w, 1);
    nvgFillColor(vg, nvgRGBA(0, 0, 0, 40));
    nvgFill(vg);
    nvgRestore(vg);
    RoundRect(vg, P, 8);
    // The shade fades over 24 units, so the hole starts 13 from the edge and the middle of the
    // tube is left out of the fill.
    CutShadeMiddle(vg, P.x, P.y, P.w, P.h, 24);
    nvgFillPaint(vg, nvgBoxGradient(vg, P.x, P.y, P.w, P.h, 8, 24, nvgRGBA(0, 0, 0, 0), nvgRGBA(0, 0, 0, 120)));
    nvgFill(vg);
    spectrum_ui::Label(vg, P.x, P.y + P.h + 14, midSide ? "CH1 MID   CH2 SIDE" : "CH1 LEFT   CH2 RIGHT", 9, Cream(170),
                       2, 0, "Saira");
    GlassWear(vg, G, 19);
  });
}

// Takes the level at an LED's middle. Below -13 an lfe channel stays at colour 3 where others go
// to 4 and then 0, so its column stands out: -30 gives 3 for it and 0 for the rest.
int SurroundLedColour(double level, bool lfe) {
  if (level > -1) return 2;
  if (level > -7) return 3;
  if (level > -13) return 1;
  if (lfe) return 3;
  return level > -21 ? 4 : 0;
}

// Draws a column for each channel with its true peak beneath, a shared scale, and an LED row for
// each channel pair. SurroundPlacesIn sets the places, and the names bound to its result must keep
// its field order. Panels and names are kept; LEDs and readings are painted anew.
void DrawSurroundModule(NVGcontext* vg, const Model& model, const Layout& layout) {
  const Rect& P = layout.moduleRect[8];
  if (!(P.w > 0)) return;
  const double* params = model.params.data();
  const SurroundChannels s = SurroundOf(model);
  const float m = 20, bm = 16;
  const auto [lo, offset, step, W, columns, rows, H, pY, top, mh, Ly, scaleX] =
      SurroundPlacesIn(P, s, params, m, bm);
  const Rect G = GlassOf(P);
  const std::string title = std::string("SURROUND  ") + SurroundFormatName(s.format);
  // Thirty units at the left are set aside for the scale before the channels share the width. The
  // column itself takes 58% of its share, between 8 and 26.
  const float c = (W - 30) / s.channels;
  const float sw = std::clamp(0.58f * c, 8.0f, 26.0f);
  const bool small = s.channels >= 9;
  auto channelName = [&](int i) { return s.format == 0 ? (i == 0 ? "L" : "R") : spectrum::ChannelName(s.format, i); };
  // Bezel, title, the channels' panels and names: still under the LEDs.
  Kept(vg, LayerId(8, 0), StillKey({P}).add(std::string_view(title)).add(s.format).add(s.channels).add(top).add(mh).add(Ly),
       WithSpill(P), [&] {
         Bezel(vg, P);
         spectrum_ui::Label(vg, G.x + 14, G.y + 20, title.c_str(), 10, Plate(210), 2, 0, "Saira");
         for (int i = 0; i < s.channels; ++i) {
           const Rect S{P.x + m + 30 + (i + 0.5f) * c - sw / 2, top, sw, mh};
           Inset(vg, S);
           const bool lfe = s.format != 0 && i == 3;
           spectrum_ui::Label(vg, S.x + S.w / 2, Ly + 8, channelName(i), small ? 9 : 10, lfe ? Plate(200) : Cream(210), 1, 1,
                              "Saira");
         }
       });
  LedBatch batch;
  const float wear = CurrentTuning().wear;
  // Declared outside the loop because the scale below measures along the last column; its top and
  // height are the same for all of them.
  Rect S{};
  for (int i = 0; i < s.channels; ++i) {
    S = {P.x + m + 30 + (i + 0.5f) * c - sw / 2, top, sw, mh};
    const int n = std::max(static_cast<int>((S.h - 10) / 6), 8);
    const float q = (S.h - 10) / n;
    auto count = [&](double v) {
      if (!std::isfinite(v)) return 0;
      // Since lo is negative, -lo is the span. With lo -60 and 30 LEDs, -12 gives 24, 0 lights the
      // whole column and lower levels give 0.
      const double k = std::floor((v - lo) / -lo * n + 0.5);
      return k < 0 ? 0 : static_cast<int>(std::min(k, static_cast<double>(n)));
    };
    const int r = count(s.rms[i] + offset), p = count(s.peak[i]);
    const bool lfe = s.format != 0 && i == 3;
    for (int k = 0; k < n; ++k) {
      const Rect led{S.x + 2.5f, S.y + S.h - 5 - (k + 1) * q + 0.2f * q, S.w - 5, 0.6f * q};
      const double Lk = (k + 0.5) * -lo / n + lo;
      const int colour = SurroundLedColour(Lk, lfe);
      const uint32_t key = (static_cast<uint32_t>(k) * 0xC2B2AE3Du + 0x4823032Du) ^
                           (static_cast<uint32_t>(i) * 0x18DFB027u + 0x934F5442u);
      float B = 1 - 0.08f * static_cast<float>(HashUnit(key ^ 0xB54CDA26u));
      if (HashUnit(key ^ 0x17156075u) < 0.12f * wear) B *= 0.76f + 0.12f * static_cast<float>(HashUnit(key ^ 0x538453D7u));
      // Up to the RMS level and at the peak itself the LEDs are full, and the stretch between
      // shows at 45%. A peak count of 0 gives -1 and no mark.
      if (k < r || k == p - 1)
        batch.Lit(led, colour, B);
      else if (k < p)
        batch.Lit(led, colour, 0.45f * B);
      else
        batch.Off(led, colour);
    }
    const std::string tp = Db1(s.truePeak[i], "-.-");
    spectrum_ui::Label(vg, S.x + S.w / 2, Ly + 25, tp.c_str(), small ? 10 : 12,
                       s.truePeak[i] > params[15] ? nvgRGBA(255, 90, 70, 255) : nvgRGBA(255, 176, 70, 220), 0, 1,
                       "Rajdhani");
  }
  batch.Draw(vg, 1, 1.2f);
  float last = -1e9f;
  for (double v = 0; v >= lo - 0.000001; v -= step) {
    const float y = S.y + S.h - 5 - (S.h - 10) * static_cast<float>((v - lo) / -lo);
    // Labels run downward from 0, and one closer than 13 to the last drawn is dropped. The large
    // negative start lets the first through.
    if (last > -1e8f && y < last + 13) continue;
    last = y;
    const std::string t = Fixed(v, 0);
    spectrum_ui::Label(vg, scaleX, y, t.c_str(), 10, Cream(190), 0, 1, "Saira");
  }
  spectrum_ui::Label(vg, scaleX, Ly + 25, "TP", 8, Plate(200), 1, 1, "Saira");
  const float cw = (W - 24 * (columns - 1)) / columns;
  // Ten pairs in four columns end in row 2. Only that row is given the tick labels, since labels
  // in the rows above would run into the row beneath.
  const int lastRow = (s.pairs - 1) / columns;
  for (int j = 0; j < s.pairs; ++j) {
    const int row = j / columns, col = j % columns;
    const float px = P.x + m + col * (cw + 24), py = pY + 6 + row * 24;
    const char* name = s.format == 0 ? "L-R" : spectrum::Pair(s.format, j).label;
    spectrum_ui::Label(vg, px, py + 3, name, 9, Cream(190), 1, 0, "Saira");
    VintageLedRow(vg, {px + 58, py, cw - 58, 6}, s.pair[j], s.pairValid[j], true, nullptr,
                  row == lastRow ? kTicks : kNone);
  }
  // The wear goes on last, over LEDs and text, in a layer of its own that the changing readings
  // don't disturb.
  KeptGlassWear(vg, 8, G, 37);
}

// Draws 31 bands by 21 rows, where a band's correlation grows as a bar up or down from the middle
// row. Without a primed meter n stays -1 and no new LED is lit, though trails of the last bars
// still fade out.
void DrawPhaseModule(NVGcontext* vg, const Model& model, const Layout& layout) {
  const Rect& R = layout.moduleRect[9];
  if (!(R.w > 0)) return;
  const Rect G = GlassOf(R);
  const Rect P{R.x + 62, R.y + 42, std::max(R.w - 162, 60.0f), std::max(R.h - 86, 40.0f)};
  const Rect Mr{R.x + R.w - 58, R.y + 82, 9, std::max(P.h - 40, 20.0f)};
  Kept(vg, LayerId(9, 0), StillKey({R}), {R.x - 2, R.y - 2, R.w + 4, R.h + 4}, [&] {
    Bezel(vg, R);
    Inset(vg, {P.x - 10, P.y - 8, P.w + 20, P.h + 16});
  });
  const float cw = P.w / 31, ch = P.h / 21;
  const float lw = std::min(0.62f * cw, 22.0f), lh = std::max(0.6f * ch, 2.0f);
  const spectrum::PhaseMeter* meter = model.phase;
  const bool ready = meter && meter->primed;
  // 651 is 31 times 21, one entry per LED, indexed as 21 * i + j. Changing either count means
  // changing all three.
  Afterglow::Trail glow = Afterglow::Frame(vg, kPhaseGlow, 651, model.now);
  PhaseGroups groups;
  if (ready) groups = PhaseGroupsOf(*meter, Choice(model.params[60], 4) != 0);
  LedBatch batch;
  for (int i = 0; i < 31; ++i) {
    int n = -1, hr = 0, h = 0;
    float b = 0.45f;
    if (ready) {
      // Correlation -1 to 1 becomes row 0 to 20: 0.5 gives 15 and 0 gives the middle row 10. The
      // hold is also kept unclamped in hr for the test of its sign below.
      n = std::clamp(static_cast<int>(std::round((groups.correlation[i] + 1) * 10)), 0, 20);
      hr = static_cast<int>(std::round((groups.hold[i] + 1) * 10));
      h = std::clamp(hr, 0, 20);
      b = 0.45f + 0.55f * PhaseBrightness(groups.level[i], meter->maxLevel);
    }
    for (int j = 0; j < 21; ++j) {
      const Rect led{P.x + (i + 0.5f) * cw - lw / 2, P.y + P.h - (j + 1) * ch + (ch - lh) / 2, lw, lh};
      const int colour = j < 9 ? 2 : j <= 11 ? 1 : 0;
      float w = 1 - 0.03f * static_cast<float>(SevenSegWear(6, i, j));
      // These four cells are dimmer by about 13 to 15% in each frame, whatever the wear setting.
      if (i == 2 && j == 4) w *= 0.8468993f;
      if (i == 6 && j == 8) w *= 0.8510641f;
      if (i == 16 && j == 6) w *= 0.8728448f;
      if (i == 26 && j == 2) w *= 0.8593047f;
      // Row 10 belongs to both halves, so the middle stays lit for any value. With n = 15 rows 10
      // to 15 are lit, with n = 3 rows 3 to 10.
      const bool lit = n >= 0 && ((j >= 10 && j <= n) || (j <= 10 && j >= n));
      const auto at = static_cast<size_t>(21 * i + j);
      // The hold shows only when it is below the middle and below the present bar. Correlation 0.5
      // with a hold of -0.4 marks row 6 at 35%. The continue keeps this mark out of the trail.
      if (ready && !lit && hr <= 9 && j == h && h < n) {
        batch.Lit(led, 2, 0.35f * w);
        continue;
      }
      // The LED at the bar's tip carries the band's full brightness and the rest 80% of it, so the
      // reading can be told from the bar.
      const float L = j == n ? w * b : w * 0.8f * b;
      if (lit) {
        glow.Light(at);
        batch.Lit(led, colour, L);
      } else if (const float g = glow.Fading(at, 0.12f)) {
        batch.Lit(led, colour, L * g * 0.85f);
      } else {
        batch.Off(led, colour);
      }
    }
  }
  nvgSave(vg);
  // Halos reach past the LEDs, and the clip keeps them on the glass and off the bezel.
  nvgIntersectScissor(vg, G.x, G.y, G.w, G.h);
  batch.Draw(vg, 1, 1.2f);
  nvgRestore(vg);
  VintageLedRow(vg, Mr, model.meters.correlation, model.meters.correlationValid, true, "SUM", kTicks);
  // Titles and scales lie round the LED field, clear of the SUM row drawn before them here.
  Kept(vg, LayerId(9, 1), StillKey({R}), WithSpill(R), [&] {
    spectrum_ui::Label(vg, G.x + 16, G.y + 18, "PHASE CORRELATION  /  31 BAND", 10, Plate(210), 2, 0, "Saira");
    static const char* const yl[3] = {"+1", "0", "-1"};
    for (int k = 0; k < 3; ++k)
      spectrum_ui::Label(vg, P.x - 16, P.y + (0.5f + 10 * k) * ch, yl[k], 13, Cream(160), 0, 2, "Saira");
    spectrum_ui::Label(vg, P.x - 16, P.y + 6.5f * ch, "IN", 9, nvgRGBA(80, 255, 110, 150), 1, 2, "Saira");
    spectrum_ui::Label(vg, P.x - 16, P.y + 14.5f * ch, "OUT", 9, nvgRGBA(255, 62, 46, 150), 1, 2, "Saira");
    static const char* const fl[10] = {"31", "63", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"};
    static const double fh[10] = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (int k = 0; k < 10; ++k) {
      // A field narrower than 420 drops alternate names so they don't run together.
      if (P.w < 420 && k % 2 == 1) continue;
      // Three bands to an octave from 20 Hz, plus half a column to reach the centre: 1000 Hz gives
      // 17.4, inside column 17.
      spectrum_ui::Label(vg, P.x + static_cast<float>(3 * std::log2(fh[k] / 20) + 0.5) * cw, P.y + P.h + 18, fl[k], 10,
                         Cream(170), 1, 1, "Saira");
    }
    GlassWear(vg, G, 29);
  });
}

}  // namespace spectrum_ui::vintage

namespace spectrum_ui::vintage {

// Paints the button first and its lamp on top. Hovering shifts the lamp down by one unit, and the
// halo appears only when the curve is on, while the lens is drawn in both states.
void DrawCurveButton(NVGcontext* vg, const Rect& B, bool on, bool hover) {
  Button(vg, B, "CURVE", nullptr, hover, 5);
  const float x = B.x + 9, y = B.y + B.h / 2 + (hover ? 1 : 0);
  if (on) {
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, 6.6f);
    nvgFillPaint(vg, nvgRadialGradient(vg, x, y, 1.1f, 6.6f, nvgRGBAf(1, 150 / 255.f, 40 / 255.f, 0.45f),
                                       nvgRGBAf(1, 150 / 255.f, 40 / 255.f, 0)));
    nvgFill(vg);
  }
  nvgBeginPath(vg);
  nvgCircle(vg, x, y, 2.2f);
  nvgFillColor(vg, on ? nvgRGBA(255, 150, 40, 255) : nvgRGBA(60, 40, 20, 255));
  nvgFill(vg);
}

}  // namespace spectrum_ui::vintage
