/*
 * Draws the spectrum as 31 columns of LEDs, with a piano keyboard and a metal knob.
 * DrawSpectrumModule takes the loudest value per band from SpectrumBands, turns it into a count of
 * lit rows and sorts every LED into a batch as lit, fading or off. The batches are drawn over the
 * columns' halos, then come the scales, the hover readout, and last keyboard, glass and knob. The
 * hovered note has to be found before the keyboard layer, because it is part of that layer's key.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "brand/tracked.h"
#include "dorvish/text.h"
#include "dorvish/vintage_draw.h"

namespace spectrum_ui::vintage {

namespace {

// Third-octave steps from 20 Hz to 20 kHz: 3 * log2(1000) is about 29.9, so the indices run from 0
// to 30.
constexpr int kBands = 31;

// The right and bottom edges don't count, so a point on the border of two touching rectangles is
// in just one of them.
bool In(const Rect& r, float x, float y) { return r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h; }

}  // namespace

// About one row per 8 units of height, within limits: 200 gives 25 rows, 60 gives 10 and 1000
// gives 56. The caller stretches the row pitch to fill the plot.
int LedRows(float plotHeight) { return std::clamp(static_cast<int>(plotHeight / 8), 10, 56); }

// Picks a colour index by the height of the row's centre, so the zones keep their share at any row
// count. With 10 rows, rows 0 to 4 give 0, row 5 gives 4, row 6 gives 1, rows 7 and 8 give 3 and
// row 9 gives 2. The count must not be zero.
int LedRowColour(int row, int rows) {
  const float f = (static_cast<float>(row) + 0.5f) / static_cast<float>(rows);
  return f > 0.86f ? 2 : f > 0.74f ? 3 : f > 0.6f ? 1 : f > 0.46f ? 4 : 0;
}

// Bands without data keep -1000, far below any scale used here, so they light nothing. The same
// holds for both arrays when there is no spectrum or it has fewer than two points, which would
// also make the division by n - 1 fail.
void SpectrumBands(const Model& model, std::array<float, 31>& band, std::array<float, 31>& hold) {
  band.fill(-1000);
  hold.fill(-1000);
  const spectrum::SpectrumDisplay* d = model.spectrum;
  if (!d) return;
  const size_t n = d->curves[0].size();
  if (n < 2) return;
  const bool two = std::round(model.params[2]) >= 4 && d->curves[1].size() >= n;
  const bool peak = std::round(model.params[7]) >= 1 && d->peakHold.size() >= n;
  for (size_t i = 0; i < n; ++i) {
    // Curve points are spaced evenly in log frequency, the first at 20 Hz and the last at 20 kHz.
    // The nearest band follows from that: 1000 Hz gives 3 * log2(50), about 16.9, so band 17, the
    // column labelled 1K.
    const double f = 20 * std::pow(1000.0, static_cast<double>(i) / static_cast<double>(n - 1));
    const auto b = static_cast<size_t>(std::clamp(static_cast<int>(std::lround(3 * std::log2(f / 20))), 0, 30));
    // Taking the maximum keeps a narrow peak at full height, where an average would sink it.
    band[b] = std::max(band[b], d->curves[0][i]);
    if (two) band[b] = std::max(band[b], d->curves[1][i]);
    if (peak) hold[b] = std::max(hold[b], d->peakHold[i]);
  }
}

// Goes over the keys twice, ivory ones first, so that the dark keys of the second pass lie on top.
// The glow around the hovered note comes last and covers both.
void Keyboard(NVGcontext* vg, const Axis& axis, const Rect& K, double a4, int hovered) {
  nvgSave(vg);
  nvgIntersectScissor(vg, K.x - 4, K.y, K.w + 8, K.h);
  ForEachKeyboardKey(axis, K, a4, false, [&](int n, const Rect& key) {
    RoundRect(vg, key, 1.5f);
    if (n == hovered) {
      nvgFillPaint(vg, nvgLinearGradient(vg, 0, key.y, 0, key.y + key.h, nvgRGBA(255, 150, 40, 255),
                                         nvgRGBA(191, 112, 30, 255)));
    } else {
      // A fixed ivory tone per key.
      const float e = 0.9f + 0.1f * HashUnit(0xC7D04414u ^ (0xC1CF3FC3u + static_cast<uint32_t>(n) * 0x85EBCA77u));
      auto t = [e](float v) { return static_cast<unsigned char>(static_cast<int>(v * e)); };
      nvgFillPaint(vg, nvgLinearGradient(vg, 0, key.y, 0, key.y + key.h, nvgRGBA(t(150), t(140), t(112), 14),
                                         nvgRGBA(t(132), t(122), t(97), 150)));
    }
    nvgFill(vg);
    // In C++ the remainder of a negative number is negative, so 12 is added to bring every note
    // into 0 to 11. Note 60 is labelled C4, and keys up to 6 wide get no label.
    if (((n % 12) + 12) % 12 == 0 && key.w > 6)
      Label(vg, key.x + key.w / 2, K.y + K.h - 9, ("C" + std::to_string(n / 12 - 1)).c_str(), 10,
            nvgRGBA(30, 26, 18, 210), 0.2f, 1, "Saira");
  });
  ForEachKeyboardKey(axis, K, a4, true, [&](int n, const Rect& key) {
    RoundRect(vg, key, 1.5f);
    const bool on = n == hovered;
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, key.y, 0, key.y + key.h,
                                       on ? nvgRGBA(255, 150, 40, 255) : nvgRGBA(34, 32, 30, 255),
                                       on ? nvgRGBA(127, 75, 20, 255) : nvgRGBA(12, 12, 11, 255)));
    nvgFill(vg);
  });
  // Note numbers of the two ends of the scale; with a4 at 440 they are 15 and 136. The -1 passed
  // when nothing is hovered falls outside and draws no glow.
  const int lo = static_cast<int>(std::floor(12 * std::log2(20 / a4) + 69));
  const int hi = static_cast<int>(std::ceil(12 * std::log2(20000 / a4) + 69));
  if (hovered >= lo - 1 && hovered <= hi + 1) {
    const float x = axis.X(KeyboardNoteHz(a4, hovered));
    nvgBeginPath(vg);
    nvgRect(vg, x - 30, K.y, 60, K.h);
    nvgFillPaint(vg, nvgRadialGradient(vg, x, K.y + K.h / 2, 2, 30, nvgRGBA(255, 150, 40, 50), nvgRGBA(255, 150, 40, 0)));
    nvgFill(vg);
  }
  nvgRestore(vg);
}

// Built up from back to front: halo, rim, metal face, turned grooves, sheen. The halo reaches 6
// beyond the radius, and the layer in DrawSpectrumModule leaves 8 around the knob for it.
void MetalKnob(NVGcontext* vg, const Rect& B, bool on, bool hover) {
  const float cx = B.x + B.w / 2, cy = B.y + B.h / 2, r = std::min(B.w, B.h) / 2;
  if (on) {
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, r + 6);
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, r - 1, r + 6, nvgRGBA(255, 150, 40, 70), nvgRGBA(255, 150, 40, 0)));
    nvgFill(vg);
  }
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, r);
  // The face drawn next has a radius smaller by 2, so only a ring of this disc stays visible and
  // shows whether the knob is on.
  nvgFillColor(vg, on ? nvgRGBA(255, 150, 40, 200) : nvgRGBA(40, 30, 18, 255));
  nvgFill(vg);
  const unsigned char m = hover ? 210 : 184;
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, r - 2);
  nvgFillPaint(vg, nvgLinearGradient(vg, cx - r, cy - r, cx + r, cy + r,
                                     nvgRGBA(static_cast<unsigned char>(m + 12), static_cast<unsigned char>(m + 8), m, 255),
                                     nvgRGBA(70, 68, 64, 255)));
  nvgFill(vg);
  nvgStrokeColor(vg, nvgRGBA(0, 0, 0, 18));
  nvgStrokeWidth(vg, 0.6f);
  for (float rr = 2; rr < r - 3; rr += 1.6f) {
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, rr);
    nvgStroke(vg);
  }
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, r - 3);
  nvgFillPaint(vg, nvgRadialGradient(vg, cx - 0.35f * r, cy - 0.4f * r, 0, 0.9f * r, nvgRGBA(255, 255, 255, 90),
                                     nvgRGBA(255, 255, 255, 0)));
  nvgFill(vg);
}

void DrawSpectrumModule(NVGcontext* vg, const Model& model, const Layout& l) {
  const double* p = model.params.data();
  const Rect P = l.spectrumPlot, K = l.keyboard;
  const Rect G = KeptBezel(vg, 0, l.moduleRect[0]);
  const double dbBottom = -std::clamp(p[6], 30.0, 160.0);
  // The LED scale goes no deeper than -72 dB, even when the keyboard's axis goes down to -160. It
  // is at most -30, so the divisions by -lo below can't hit zero.
  const float lo = static_cast<float>(std::max(-72.0, dbBottom));
  const double a4 = std::clamp(p[10], 400.0, 480.0);
  const bool two = std::round(p[2]) >= 4;
  const bool peak = std::round(p[7]) >= 1;
  std::array<float, kBands> band{}, hold{};
  SpectrumBands(model, band, hold);
  const spectrum::SpectrumDisplay* d = model.spectrum;
  const size_t n = d ? d->curves[0].size() : 0;

  const int rows = LedRows(P.h);
  // There are 31 columns but 30 steps, so the first and last are centred on the plot's edges and
  // stick out by half an LED. That is why the LEDs are clipped to the glass and not to the plot.
  const float ch = P.h / static_cast<float>(rows), cw = P.w / 30;
  const float ledW = std::min(0.55f * cw, std::max(6.0f, 2.3f * ch)), ledH = std::max(2.0f, 0.6f * ch);
  Afterglow::Trail glow = Afterglow::Frame(vg, 1, static_cast<size_t>(kBands * rows), model.now);

  struct Weak {
    int column;
    float at, factor;
  };
  // The height of a weak LED is a fraction of the column, so it keeps its place when the row count
  // changes: 0.18 with 25 rows is row 4.
  static constexpr Weak kWeak[4] = {{2, 0.18f, 0.846899331f}, {6, 0.42f, 0.851064146f}, {16, 0.30f, 0.872844756f},
                                    {26, 0.12f, 0.859304726f}};
  // One batch per band where bands lie apart: Cairo fills a band's few dozen LEDs far faster per
  // LED than a path of all of them, which changes every frame, and bands whose LEDs and halos are
  // two points apart share no pixel, so the pixels stay the same (a stray one a level apart, where
  // Cairo rounds a shorter row of coverage differently). Closer bands share one batch.
  const bool apart = cw - ledW - 2 * 1.2f * CurrentTuning().glow > 2;
  // The 1.2 in the test above is also passed to LedBatch::Draw below, so the two belong together.
  std::vector<LedBatch> batches(apart ? kBands : 1);
  for (int b = 0; b < kBands; ++b) {
    LedBatch& batch = batches[apart ? static_cast<size_t>(b) : 0];
    // A count of rows, not an index. With lo at -72 and 36 rows, -36 dB lights 18; levels above 0
    // dB stop at the full column and -1000 gives 0.
    const int lit = std::clamp(static_cast<int>(std::floor((band[b] - lo) / -lo * rows + 0.5f)), 0, rows);
    int holdRow = -1;
    if (peak) {
      const int h = static_cast<int>(std::floor((hold[b] - lo) / -lo * rows + 0.5f));
      // Turns a count into the index of its top row. Both a negative count and zero end as -1,
      // which matches no row.
      holdRow = h < 0 ? -1 : std::min(h, rows) - 1;
    }
    const float x = P.x + static_cast<float>(b) * cw - ledW / 2;
    if (lit > 0) {
      const float yTop = P.y + P.h - static_cast<float>(lit) * ch;
      nvgBeginPath(vg);
      // The halo goes down before any LED is drawn and takes the colour of the bar's top row.
      nvgRect(vg, x - 8, yTop - 8, ledW + 16, P.y + P.h - yTop + 16);
      nvgFillPaint(vg, nvgBoxGradient(vg, x, yTop, ledW, P.y + P.h - yTop, 2, 10, Led(LedRowColour(lit - 1, rows), 30),
                                      nvgRGBA(80, 255, 110, 0)));
      nvgFill(vg);
    }
    for (int r = 0; r < rows; ++r) {
      const int c = LedRowColour(r, rows);
      const Rect led{x, P.y + P.h - static_cast<float>(r + 1) * ch + (ch - ledH) / 2, ledW, ledH};
      // The hash depends on band and row alone, so these small differences stay put and don't
      // shimmer.
      float v = 1 - 0.03f * HashUnit(ItemKey(6, static_cast<uint32_t>(b)) ^
                                     (0x4823032Du + static_cast<uint32_t>(r) * 0xC2B2AE3Du));
      for (const Weak& w : kWeak)
        if (b == w.column && r == static_cast<int>(std::lround(w.at * static_cast<float>(rows - 1)))) v *= w.factor;
      if (r == holdRow && r >= lit) v *= 0.9f;
      const auto at = static_cast<size_t>(b * rows + r);
      // Light is called for a held peak too, and Fading is asked only about LEDs that are not lit
      // now. A fading value of zero falls through to the off state.
      if (r < lit || r == holdRow) {
        glow.Light(at);
        batch.Lit(led, c, v);
      } else if (const float g = glow.Fading(at, 0.12f)) {
        batch.Lit(led, c, 0.85f * g * v);
      } else {
        batch.Off(led, c);
      }
    }
  }
  nvgSave(vg);
  nvgIntersectScissor(vg, G.x, G.y, G.w, G.h);
  for (const LedBatch& batch : batches) batch.Draw(vg, 1, 1.2f);

  // The dB and octave scales: still over the LEDs.
  Kept(vg, LayerId(0, 1), StillKey({P, G}).add(lo), WithSpill(G), [&] {
    nvgStrokeColor(vg, nvgRGBA(150, 144, 128, 150));
    nvgStrokeWidth(vg, 1);
    // Ticks go down from 0 dB in steps of 12 while they are within the scale: a bottom of -50 has
    // its last at -48.
    for (int k = 0;; ++k) {
      const float v = -12.0f * static_cast<float>(k);
      if (v < lo) break;
      const float y = P.y + P.h - ((v - lo) / -lo) * P.h;
      nvgBeginPath(vg);
      nvgMoveTo(vg, P.x + P.w + cw / 2 + 4, Snap(y));
      nvgLineTo(vg, P.x + P.w + cw / 2 + 10, Snap(y));
      nvgStroke(vg);
      Label(vg, G.x + G.w - 8, y, std::to_string(static_cast<int>(v)).c_str(), 11, nvgRGBA(150, 144, 128, 190), 0.5f, 2,
            "Saira");
    }
    // Every third band from band 2 on has a name, one octave apart, so band 2 is 31.5 and band 29
    // is 16K.
    static const char* const kNames[10] = {"31.5", "63", "125", "250", "500", "1K", "2K", "4K", "8K", "16K"};
    for (int k = 0; k < 10; ++k)
      Label(vg, P.x + static_cast<float>(2 + 3 * k) * cw, P.y + P.h + 16, kNames[k], 11, nvgRGBA(214, 205, 182, 190), 1,
            1, "Saira");
  });

  int hovered = -1;
  const float mx = model.mouseX, my = model.mouseY;
  if (model.hoverPlot && n >= 2 && (In(P, mx, my) || (K.h > 0 && In(K, mx, my)))) {
    // The position is held within the plot, so the frequency stays between 20 Hz and 20 kHz. The
    // mapping is the one SpectrumBands uses: the middle gives about 632 Hz.
    const float cx = std::clamp(mx, P.x, P.x + P.w);
    const double t = std::clamp((cx - P.x) / static_cast<double>(P.w), 0.0, 1.0);
    const double f = 20 * std::pow(1000.0, t);
    const double m = 12 * std::log2(f / a4) + 69;
    hovered = static_cast<int>(std::lround(m));
    const auto c = static_cast<size_t>(
        std::clamp(static_cast<long>(std::lround((n - 1) * (cx - P.x) / static_cast<double>(P.w))), 0L,
                   static_cast<long>(n - 1)));
    nvgBeginPath(vg);
    nvgMoveTo(vg, Snap(cx), P.y);
    nvgLineTo(vg, Snap(cx), K.h > 0 ? K.y : P.y + P.h);
    nvgStrokeColor(vg, nvgRGBA(255, 150, 40, 120));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const std::string ft = f < 1000 ? Fixed(f, 0) + " HZ" : Fixed(f / 1000, 2) + " KHZ";
    const std::string nt = NoteText(m);
    const std::string lt = two && d->curves[1].size() > c
                               ? Fixed(d->curves[0][c], 1) + " / " + Fixed(d->curves[1][c], 1) + " DB"
                               : Fixed(d->curves[0][c], 1) + " DB";
    // Widths are measured with the current font, so face and size must be set first and match the
    // labels below, as must the tracking of 1.
    nvgFontFace(vg, "Rajdhani");
    nvgFontSize(vg, 16);
    const float fw = sk_ui::TrackedWidth(vg, ft.c_str(), 1), nw = sk_ui::TrackedWidth(vg, nt.c_str(), 1),
                lw = sk_ui::TrackedWidth(vg, lt.c_str(), 1);
    // The 56 is made up of 12 at each end and two gaps of 16 between the three texts.
    const float W = fw + nw + lw + 56;
    // The box stands to the right of the line and flips to the left where it would pass the plot's
    // edge. Vertically it keeps above the pointer but within the plot.
    const float bx = P.x + P.w < cx + 12 + W ? cx - 12 - W : cx + 12;
    const float by = my - 44 < P.y ? P.y : std::min(P.y + P.h - 30, my - 44);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, bx - 2, by - 2, W + 4, 34, 4);
    nvgFillColor(vg, nvgRGBA(0, 0, 0, 200));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, bx, by, W, 30, 3);
    nvgFillColor(vg, nvgRGBA(14, 12, 9, 240));
    nvgFill(vg);
    Label(vg, bx + 12, by + 15, ft.c_str(), 16, nvgRGBA(255, 150, 40, 255), 1, 0, "Rajdhani");
    Label(vg, bx + 12 + fw + 16, by + 15, nt.c_str(), 16, nvgRGBA(255, 214, 64, 255), 1, 0, "Rajdhani");
    Label(vg, bx + 12 + fw + 16 + nw + 16, by + 15, lt.c_str(), 16, nvgRGBA(80, 255, 110, 255), 1, 0, "Rajdhani");
  }
  nvgRestore(vg);
  // Keyboard, glass and knob: still while nothing is hovered or pressed.
  const Rect& B = l.keyButton;
  const bool keysOn = K.h > 0, knobHover = model.hoverKind == 6;
  // The key carries the values the closure draws from, so a new hovered note, tuning or knob state
  // gives another key. The area is widened to take in the knob and its halo.
  Kept(vg, LayerId(0, 2), StillKey({P, K, G, B}).add(dbBottom).add(a4).add(hovered).add(keysOn).add(knobHover),
       Union(WithSpill(G), {B.x - 8, B.y - 8, B.w + 16, B.h + 16}), [&] {
         if (keysOn) Keyboard(vg, Axis{P, dbBottom, 6}, K, a4, hovered);
         GlassWear(vg, G, 7);
         MetalKnob(vg, B, keysOn, knobHover);
       });
}

}  // namespace spectrum_ui::vintage
