/*
 * Draws the loudness module: the integrated reading, two LED ladders, range and true-peak panels,
 * the dotted history and the buttons. VintageLoudnessBudget first shares the height among these
 * parts and picks an arrangement, and DrawLoudnessModule then works downward from the top with a
 * running position. Zones 0, 1 and 2 from LoudnessZone double as LED colour indices, so numbers,
 * ladders and dots agree on what is under, on or over target. Parts that rarely change go into
 * kept layers, with the changing digits and LEDs painted between them and the worn glass last.
 */
#include <algorithm>
#include <cmath>

#include "brand/tracked.h"
#include "dorvish/text.h"
#include "dorvish/vintage_draw.h"
#include "vintage_inks.h"

namespace spectrum_ui::vintage {

namespace {

NVGcolor Lamp(int a) { return nvgRGBA(255, 150, 40, static_cast<unsigned char>(a)); }

// Readings at or below -70, infinite or NaN count as no reading; the text then shows dashes and
// the ladders stay dark.
bool Shown(double v) { return std::isfinite(v) && v > -70; }

// Sets the font face and size on the canvas before measuring and leaves them set. The width is
// right only when the label is later drawn with the same size, tracking and font.
float TrackedOf(NVGcontext* vg, const char* text, float size, float tracking, const char* font) {
  nvgFontFace(vg, font);
  nvgFontSize(vg, size);
  return sk_ui::TrackedWidth(vg, text, tracking);
}

// Rounds halves upward for negative positions too: 2.5 gives 3 and -0.5 gives 0, where std::lround
// would give -1.
int RoundBand(double position) { return static_cast<int>(std::floor(position + 0.5)); }

}  // namespace

// Both edges of the tolerance count as on target. With target -23 and tolerance 1, -22 and -24
// give 1, -21.9 gives 2 and -24.1 gives 0. No reading also gives 0.
int LoudnessZone(double v, double target, double tolerance) {
  if (!Shown(v)) return 0;
  if (v > target + tolerance) return 2;
  return v >= target - tolerance ? 1 : 0;
}

// Shares B.h among digits, ladders and the bottom panels. Arrangement 1 stacks two level ladders,
// 2 stands them side by side, and 0 leaves them out. The fixed terms are the headings and gaps
// that DrawLoudnessModule puts between the parts, so a change of spacing there has to be matched
// here.
LoudnessBudget VintageLoudnessBudget(const Rect& B, bool compact) {
  LoudnessBudget b;
  float extra = 0;
  bool spread = false;
  if (!compact) {
    b.digits = 58, b.ladder = 22, b.bottom = 36, b.arrangement = 1, spread = true, extra = 108;
  } else {
    const float d0 = 0.17f * B.w < 30 ? 30 : std::min(0.17f * B.w, 44.0f);
    b.digits = d0, b.ladder = 18, b.bottom = 30;
    // The shortfall is taken first from the digits down to 24, then up to 8 from each ladder, then
    // up to 6 from the bottom panels. At 200 by 240, d0 is 34 and 16 is missing: the digits give
    // 10 and the ladders 3 each, leaving ladders of 15.
    float need = d0 + 52 + 122 + 18 + 30 - B.h;
    if (need > 0) {
      const float s1 = std::min(d0 - 24, need);
      b.digits -= s1;
      need -= s1;
    }
    if (need > 0) {
      const float s2 = std::min(16.0f, need);
      b.ladder = 18 - s2 / 2;
      need -= s2;
    }
    if (need > 0) {
      const float s3 = std::min(6.0f, need);
      b.bottom = 30 - s3;
      need -= s3;
    }
    if (need > 0) {
      // All savings together were too little, so the ladders go and their room returns to the
      // bottom panels and digits. This happens below a height of 224.
      b.arrangement = 0;
      b.bottom = 30;
      b.digits = B.h - 104 < 24 ? 24 : std::min(d0, B.h - 104);
    } else {
      const float spare = B.h - (2 * b.ladder + b.digits + 52 + 86 + 18 + b.bottom);
      // With more than 140 to spare the ladders stand upright, and the drawing code stretches them
      // into the free height itself, so no spreading is needed.
      if (spare > 140) {
        b.arrangement = 2;
      } else {
        b.arrangement = 1;
        spread = true;
        extra = 52;
      }
    }
  }
  if (spread) {
    float spare = B.h - (2 * b.ladder + extra + b.digits + 86 + 18 + b.bottom);
    if (spare > 0) {
      // Half the spare height goes to the ladders, up to 56 each, then up to 12 each to the bottom
      // panels and the digits. The wide form at height 400 has 50 to spare: ladders grow from 22
      // to 34.5, the bottom from 36 to 48 and the digits from 58 to 70.
      const float a = std::min(2 * (56 - b.ladder), spare / 2);
      spare -= a;
      b.ladder += a / 2;
      const float half = std::min(24.0f, spare) / 2;
      b.bottom += half;
      b.digits += std::min(half, compact ? 10.0f : 20.0f);
    }
  }
  return b;
}

// Here x and y are the centre of the lamp. The result is the distance from that centre to the end
// of the label, which a caller needs to place something after it.
float Indicator(NVGcontext* vg, float x, float y, const char* label, int colour, bool lit) {
  const std::array<int, 3> c = LedRgb(colour);
  auto rgba = [](int r, int g, int b, int a) {
    return nvgRGBA(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
                   static_cast<unsigned char>(a));
  };
  nvgBeginPath(vg);
  nvgCircle(vg, x, y, 5.5f);
  nvgFillPaint(vg, nvgLinearGradient(vg, 0, y - 5.5f, 0, y + 5.5f, nvgRGBA(150, 146, 138, 255), nvgRGBA(40, 38, 36, 255)));
  nvgFill(vg);
  if (lit) {
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, 14);
    nvgFillPaint(vg, nvgRadialGradient(vg, x, y, 2, 14, rgba(c[0], c[1], c[2], 90), rgba(c[0], c[1], c[2], 0)));
    nvgFill(vg);
  }
  nvgBeginPath(vg);
  nvgCircle(vg, x, y, 3.8f);
  nvgFillPaint(vg, lit ? nvgRadialGradient(vg, x - 1, y - 1, 0.5f, 4, nvgRGBA(255, 255, 240, 255),
                                           rgba(c[0], c[1], c[2], 255))
                       : nvgRadialGradient(vg, x - 1, y - 1, 0.5f, 4, rgba(c[0], c[1], c[2], 70),
                                           rgba(c[0] / 5, c[1] / 5, c[2] / 5, 255)));
  nvgFill(vg);
  Label(vg, x + 11, y, label, 10, Cream(200), 2, 0, "Saira");
  return 11 + TrackedOf(vg, label, 10, 2, "Saira");
}

// Runs along the longer side, upward or to the right. The bands up to the value are lit, one more
// marks the peak, and bands that just went dark fade out through the trail. A caller must give hi
// above lo and an id of its own, since the id selects both the trail and the wear pattern.
void Ladder(NVGcontext* vg, const Rect& r, double value, double peak, double T, double tol, double lo, double hi,
            unsigned id, FrameTime now) {
  Inset(vg, r);
  const bool vertical = r.h > r.w;
  const float L = std::max(r.w, r.h) - 12;
  // About one LED per 7 units, at least 8, after 6 units of margin at both ends. A length of 300
  // leaves 288, giving 41 LEDs at a pitch of 7.02.
  const int n = std::max(8, static_cast<int>(L / 7));
  const float p = L / static_cast<float>(n);
  // With lo -49, hi -13 and 41 LEDs, a value of -23 lies at 29.6 and lights 30. Infinite input
  // lights none, and the finite test keeps it out of the integer conversion.
  const int lit = std::isfinite(value) ? std::clamp(RoundBand((value - lo) / (hi - lo) * n), 0, n) : 0;
  int top = -1;
  if (std::isfinite(peak)) {
    const int at = RoundBand((peak - lo) / (hi - lo) * n);
    // The peak's band is one less than its count. A peak at or below the foot of the scale leaves
    // -1, which matches no LED; one above the scale sits on the last.
    if (at >= 0) top = std::min(n, at) - 1;
  }
  Afterglow::Trail glow = Afterglow::Frame(vg, id + 1000, static_cast<size_t>(n), now);
  const float wear = CurrentTuning().wear;
  LedBatch batch;
  for (int i = 0; i < n; ++i) {
    const Rect led = vertical ? Rect{r.x + 5, r.y + 6 + L - static_cast<float>(i + 1) * p + 0.19f * p, r.w - 10, 0.62f * p}
                              : Rect{r.x + 6 + static_cast<float>(i) * p + 0.19f * p, r.y + 5, 0.62f * p, r.h - 10};
    // The colour belongs to the band's own middle level and not to the reading, so the target zone
    // stays at the same place on the ladder.
    const int colour = LoudnessZone(lo + (i + 0.5) * (hi - lo) / n, T, tol);
    const uint32_t key = (0x4823032Du + static_cast<uint32_t>(i) * 0xC2B2AE3Du) ^ (0xC1CF3FC3u + id * 0x85EBCA77u);
    // All LEDs lose up to 5% at full wear, and about 4% of them drop to roughly 0.74 to 0.86 of
    // that. The key depends on position and id alone, so the same LEDs are weak in each frame.
    float f = 1 - 0.05f * wear * HashUnit(key ^ 0x8FF34739u);
    if (HashUnit(key ^ 0xF1BBCD88u) < 0.04f * wear) f *= 0.74f + 0.12f * HashUnit(key ^ 0x2E2AC0EAu);
    if (i < lit || i == top) {
      glow.Light(static_cast<size_t>(i));
      batch.Lit(led, colour, f);
    } else if (const float g = glow.Fading(static_cast<size_t>(i), 0.12f)) {
      batch.Lit(led, colour, f * g * 0.85f);
    } else {
      batch.Off(led, colour);
    }
  }
  batch.Draw(vg, 1, 1.2f);
  // The target line uses the same 6-unit margins as the LEDs, which puts it at the matching level,
  // and it reaches 2 units beyond the panel on both sides.
  const double at = (T - lo) / (hi - lo);
  nvgBeginPath(vg);
  if (vertical) {
    const float y = std::round(static_cast<float>(r.y + r.h - 6 - at * (r.h - 12)));
    nvgRect(vg, r.x - 2, y - 0.75f, r.w + 4, 1.5f);
  } else {
    const float x = std::round(static_cast<float>(r.x + 6 + at * (r.w - 12)));
    nvgRect(vg, x - 0.75f, r.y - 2, 1.5f, r.h + 4);
  }
  nvgFillColor(vg, Lamp(200));
  nvgFill(vg);
}

namespace {

// The wear level 0..1 of a history dot at row r of column c.
float DotWear(int r, int c, float wear, FrameTime now) {
  const uint32_t key = (0x4823032Du + static_cast<uint32_t>(r) * 0xC2B2AE3Du) ^
                       (0xC1CF3FC3u + static_cast<uint32_t>(c) * 0x85EBCA77u);
  const float q = HashUnit(key ^ 0xE162C017u);
  float S = 1 - 0.2f * wear * HashUnit(key ^ 0x4D45C2ECu);
  if (q < 0.05f * wear) S *= 0.38f + 0.25f * HashUnit(key ^ 0xB928C5C1u);
  if (q < 0.007f * wear) {
    S = 0.12f;
  } else if (q > 1 - 0.005f * wear) {
    // The hour-long wrap keeps the angle small enough for a fine phase, and the two sines at
    // unrelated rates make the flicker look irregular.
    const double a = (6 + 6 * HashUnit(key ^ 0x250BC896u)) * std::fmod(now.Seconds(), 3600.0);
    S *= static_cast<float>(0.45 + 0.55 * (0.5 + 0.5 * std::sin(a) * std::sin(2.37 * a + 1.3)));
  }
  return S;
}

// Folds every LED of a batch into a layer key: list by list, its count and its rectangles.
kv::canvas::LayerKey BatchKey(kv::canvas::LayerKey key, const LedBatch& batch) {
  auto add = [&](const std::vector<Rect>& list) {
    key.add(list.size());
    if (!list.empty()) key.add(list.data(), list.size() * sizeof(Rect));
  };
  for (const auto& list : batch.off) add(list);
  for (const auto& list : batch.lit) add(list);
  return key;
}

}  // namespace

// Must run with the parameter array filled, as it reads the settings by index. Non-finite
// tolerance and range fall back to 1 and 36, so the scale always spans 12 to 72 and the divisions
// by hi - lo are sound.
void DrawLoudnessModule(NVGcontext* vg, const Model& model, const Layout& l) {
  const double* p = model.params.data();
  const LoudnessData& d = model.loudness;
  const Rect B = l.loudnessNumbers, G = l.loudnessGraph;
  const bool compact = l.loudnessNarrow;
  const double T = LoudnessTarget(p);
  const bool lu = std::round(p[17]) == 1;
  const double tol = std::isfinite(p[14]) ? p[14] : 1;
  const double range = std::isfinite(p[18]) ? std::clamp(p[18], 12.0, 72.0) : 36.0;
  // The scale ends 10 above the target. Target -14 with range 36 runs from -40 to -4.
  const double hi = T + 10, lo = hi - range;
  const FrameTime now = model.now;
  auto text = [&](double v) { return Shown(v) ? Fixed(lu ? v - T : v, 1) : std::string("-.-"); };
  // Turns a missing reading into minus infinity, which Ladder treats as nothing lit and no peak
  // mark.
  auto level = [&](double v) { return Shown(v) ? v : -INFINITY; };

  const Rect& M = l.moduleRect[1];
  const Rect g = GlassOf(M);
  const float top0 = B.y + (compact ? 6.0f : 10.0f);
  const LoudnessBudget budget = VintageLoudnessBudget(B, compact);
  const float D = budget.digits, H1 = budget.ladder, H2 = budget.bottom;
  // Everything the painting reads is in the key: module and number rectangles, unit, digit height
  // and top. Leave one out and a change in it would show the old picture.
  Kept(vg, LayerId(1, 0), StillKey({M, B}).add(lu).add(D).add(top0), WithSpill(M), [&] {
    Bezel(vg, M);
    Label(vg, B.x, top0 + 6, "INTEGRATED", 11, Cream(200), 3, 0, "Saira");
    Label(vg, B.x + B.w, top0 + 6, lu ? "LU" : "LUFS", 11, Plate(220), 2, 2, "Saira");
    Inset(vg, {B.x, top0 + 18, B.w, D + 18});
  });
  SevenSeg(vg, B.x + B.w - 8, top0 + 24, D + 6, text(d.integrated), 4, 2, 41, now);
  float Y = top0 + 18 + D + 18 + 10;
  if (!compact) {
    if (Shown(d.integrated)) {
      const double dist = d.integrated - T;
      Label(vg, B.x, Y + 14, dist >= 0 ? "OVER TARGET  LU" : "UNDER TARGET  LU", 10, Cream(190), 2, 0, "Saira");
      Inset(vg, {B.x + B.w - 96, Y, 96, 30});
      SevenSeg(vg, B.x + B.w - 8, Y + 6, 18, Fixed(dist, 1), 3, LoudnessZone(d.integrated, T, tol), 43, now);
    }
    // The row keeps its height when there is no reading, so the meters below don't jump as
    // readings come and go.
    Y += 40;
  }

  const double step = hi - lo > 40 ? 12 : 6;
  // Ticks are counted from the target when levels are shown relative to it, so the labels are
  // multiples of the step in either unit. With target -23 and lo -49 the first tick is -47,
  // labelled -24; in absolute units it is -48.
  const double off = lu ? T : 0;
  auto scaleText = [&](double v) { return lu ? Fixed(v - T, 0, true) : Fixed(v, 0); };
  struct Meter {
    const char* label;
    double value, max;
    unsigned id;
  } meters[2] = {{"MOMENTARY", d.momentary, d.maxMomentary, 51}, {"SHORT-TERM", d.shortTerm, d.maxShortTerm, 52}};
  float Yb = Y + 4;
  if (budget.arrangement == 1) {
    float yb = Y;
    for (const Meter& m : meters) {
      Y += 6;
      Label(vg, B.x, Y + 6, m.label, 10, Cream(200), 2, 0, "Saira");
      Label(vg, B.x + B.w, Y + 6, (text(m.value) + "   MAX " + text(m.max)).c_str(), 13,
            Led(LoudnessZone(m.value, T, tol), 220), 1, 2, "Rajdhani");
      Ladder(vg, {B.x, Y + 20, B.w, H1}, level(m.value), level(m.max), T, tol, lo, hi, m.id, now);
      // Remembers the foot of the latest ladder, because Y has already moved on by the gap when
      // the shared scale is placed under the second.
      yb = Y + 20 + H1;
      Y = Y + 20 + H1 + (compact ? 10 : 16);
    }
    for (double v = std::ceil((lo - off) / step) * step + off; v <= hi + 0.000001; v += step)
      Label(vg, static_cast<float>(B.x + 6 + (v - lo) / (hi - lo) * (B.w - 12)), yb + 10, scaleText(v).c_str(), 10,
            Plate(200), 0.5f, 1, "Saira");
    Yb = yb + (compact ? 24 : 28);
  } else if (budget.arrangement == 2) {
    // Works up from the bottom: the headings and panels below take a fixed share and the ladders
    // get what remains, though at least 40. The columns are moved 6 outward to leave a lane for
    // the scale between them.
    const float cb = B.y + B.h - (24 + H2 + 14), half = B.w / 2;
    const float lw = std::clamp(0.32f * half, 22.0f, 44.0f), lt = Y + 62, lh = std::max(cb - lt, 40.0f);
    const float centres[2] = {B.x + half / 2 - 6, B.x + 1.5f * half + 6};
    for (int i = 0; i < 2; ++i) {
      const Meter& m = meters[i];
      const float cx = centres[i];
      Label(vg, cx, Y + 10, m.label, 10, Cream(200), 2, 1, "Saira");
      Label(vg, cx, Y + 30, text(m.value).c_str(), 18, Led(LoudnessZone(m.value, T, tol), 230), 1, 1, "Rajdhani");
      Label(vg, cx, Y + 48, ("MAX " + text(m.max)).c_str(), 11, Plate(220), 1, 1, "Rajdhani");
      Ladder(vg, {cx - lw / 2, lt, lw, lh}, level(m.value), level(m.max), T, tol, lo, hi, m.id, now);
    }
    // The scale positions repeat the ladder's 6-unit margins, so a label lines up with the LED
    // band of its level.
    for (double v = std::ceil((lo - off) / step) * step + off; v <= hi + 0.000001; v += step)
      Label(vg, B.x + B.w / 2, static_cast<float>(lt + 6 + (lh - 12) - (v - lo) / (hi - lo) * (lh - 12)),
            scaleText(v).c_str(), 10, Plate(200), 0.5f, 1, "Saira");
    Yb = cb + 14;
  }

  const float h2 = (B.w - 12) / 2;
  Label(vg, B.x, Yb + 6, "LRA  LU", 10, Cream(200), 2, 0, "Saira");
  Label(vg, B.x + h2 + 12, Yb + 6, compact ? "TP" : "TRUE PEAK", 10, Cream(200), 2, 0, "Saira");
  // A missing peak never counts as over. While it is, the lamp blinks with a period of 0.8 s, lit
  // for the first half, and the digits below take colour 2.
  const bool over = std::isfinite(d.maxTruePeak) && d.maxTruePeak > p[15];
  if (over)
    Indicator(vg, B.x + B.w - 11 - TrackedOf(vg, "OVER", 10, 2, "Saira"), Yb + 6, "OVER", 2,
              std::fmod(now.Seconds(), 0.8) < 0.4);
  Inset(vg, {B.x, Yb + 18, h2, H2});
  SevenSeg(vg, B.x + h2 - 8, Yb + 24, H2 - 12, std::isfinite(d.loudnessRange) ? Fixed(d.loudnessRange, 1) : "-.-", 3,
           3, 61, now);
  Inset(vg, {B.x + h2 + 12, Yb + 18, h2, H2});
  SevenSeg(vg, B.x + h2 + 12 + h2 - 8, Yb + 24, H2 - 12,
           std::isfinite(d.maxTruePeak) && d.maxTruePeak > -100 ? Fixed(d.maxTruePeak, 1) : "-.-", 3, over ? 2 : 3,
           62, now);

  if (G.w > 0) {
    // The panel reaches 8 beyond the dots on all sides; the same rectangle later clips the dots
    // and bounds their layers.
    const Rect inset{G.x - 8, G.y - 8, G.w + 16, G.h + 16};
    Inset(vg, inset);
    const int cols = std::max(10, static_cast<int>(G.w / 6)), rows = std::max(10, static_cast<int>(G.h / 6));
    const float cw = G.w / static_cast<float>(cols), ch = G.h / static_cast<float>(rows);
    const float dot = 0.62f * std::min(cw, ch);
    // A fill entry counts the lit rows from the bottom while a peakRow entry is a row index. The
    // starting -1 means no data in both, and a fill of -1 or 0 lights nothing.
    std::vector<int> fill(static_cast<size_t>(cols), -1), peakRow(static_cast<size_t>(cols), -1);
    const auto& h = d.history;
    const int choice = Choice(p[16], 4);
    const double W = choice < 3 ? kLoudHistorySeconds[choice] : std::max(h.seconds, 10.0);
    const size_t n = h.shortTerm.size();
    if (n >= 2 && h.momentary.size() == n) {
      // The newest data sits at the right edge. Thirty seconds of history in a 60 s window over 80
      // columns covers the right 40 and leaves the others dark.
      const double kv = cols * std::min(h.seconds / W, 1.0);
      const int k = static_cast<int>(std::lround(kv));
      if (k > 0) {
        for (int c = std::max(0, cols - k); c < cols; ++c) {
          const int i = c - (cols - k);
          // Column i takes samples from s up to but not including e. With 400 samples on 40
          // columns, column 0 takes 0 to 9. At least one sample is taken when there are fewer
          // samples than columns, so neighbours then repeat it and no holes appear.
          const auto s = static_cast<size_t>(std::floor(i / kv * static_cast<double>(n)));
          const size_t e = std::min(
              std::max(static_cast<size_t>(std::floor((i + 1) / kv * static_cast<double>(n))), s + 1), n);
          double sum = 0, highest = -INFINITY;
          int count = 0;
          for (size_t j = s; j < e && j < n; ++j) {
            // Values at or below -199 are skipped as gaps. The bar shows the mean of the
            // short-term values and the mark the highest momentary one, so brief bursts survive
            // when many samples share a column.
            if (h.shortTerm[j] > -199) sum += h.shortTerm[j], ++count;
            if (h.momentary[j] > -199) highest = std::max(highest, static_cast<double>(h.momentary[j]));
          }
          if (count > 0)
            fill[static_cast<size_t>(c)] = std::clamp(RoundBand((sum / count - lo) / (hi - lo) * rows), 0, rows);
          if (std::isfinite(highest)) {
            const int pr = std::min(RoundBand((highest - lo) / (hi - lo) * rows), rows) - 1;
            peakRow[static_cast<size_t>(c)] = pr < 0 ? -1 : pr;
          }
        }
      }
    }
    const float wear = CurrentTuning().wear;
    // Eight columns per batch, each kept as a layer keyed on its dots: Cairo fills a path of a few
    // hundred dots many times faster per dot than one of thousands (a new path of all of them took
    // 40 ms whenever the history moved), a batch that did not change since the last frame is laid
    // as it was, and the dots never share a pixel, so the split leaves the pixels as they were.
    nvgSave(vg);
    nvgIntersectScissor(vg, inset.x, inset.y, inset.w, inset.h);
    for (int c0 = 0; c0 < cols; c0 += 8) {
      const int c1 = std::min(cols, c0 + 8);
      LedBatch batch;
      for (int c = c0; c < c1; ++c) {
        const int F = fill[static_cast<size_t>(c)] - 1;
        for (int r = 0; r < rows; ++r) {
          const Rect rect{G.x + static_cast<float>(c) * cw + (cw - dot) / 2,
                          G.y + G.h - static_cast<float>(r + 1) * ch + (ch - dot) / 2, dot, dot};
          const int zone = LoudnessZone(lo + (r + 0.5) * (hi - lo) / rows, T, tol);
          // Order decides overlaps: the bar's top dot is full, the dots under it 45%, and the peak
          // mark shows only when it lies above the bar.
          if (r == F)
            batch.Lit(rect, zone, DotWear(r, c, wear, now));
          else if (r < F)
            batch.Lit(rect, zone, 0.45f * DotWear(r, c, wear, now));
          else if (r == peakRow[static_cast<size_t>(c)])
            batch.Lit(rect, zone, 0.55f);
          else
            batch.Off(rect, zone);
        }
      }
      const Rect area{G.x + static_cast<float>(c0) * cw, inset.y, static_cast<float>(c1 - c0) * cw, inset.h};
      // Batch layers start at number 16, clear of 0, 1 and 255 used for the still parts. The dot
      // size is in the key because it sets the corner radius.
      Kept(vg, LayerId(1, 16 + c0 / 8), BatchKey(StillKey({area, inset}).add(dot), batch), area,
           [&] { batch.Draw(vg, dot / 2, 0); });
    }
    nvgRestore(vg);
    // The target line, the scales and the time marks: still over the dots.
    Kept(vg, LayerId(1, 1), StillKey({G, inset}).add(T).add(lo).add(hi).add(step).add(lu).add(W),
         Union(inset, {G.x - 20, G.y - 10, G.w + 64, G.h + 42}), [&] {
      nvgSave(vg);
      nvgIntersectScissor(vg, inset.x, inset.y, inset.w, inset.h);
      const float yT = static_cast<float>(G.y + G.h - (T - lo) / (hi - lo) * G.h);
      nvgBeginPath(vg);
      // Rounding and adding a half centres the one-unit line on a pixel row at scale 1, so it
      // isn't smeared over two.
      nvgMoveTo(vg, G.x, std::round(yT) + 0.5f);
      nvgLineTo(vg, G.x + G.w, std::round(yT) + 0.5f);
      nvgStrokeColor(vg, Lamp(90));
      nvgStrokeWidth(vg, 1);
      nvgStroke(vg);
      // The joined string is a temporary that lives until the Label call returns, so its pointer
      // is good for that call.
      Label(vg, G.x + 6, yT - 9, lu ? "0 LU" : (Fixed(T, 1) + " LUFS").c_str(), 10, Lamp(170), 1.5f, 0, "Saira");
      nvgRestore(vg);
      for (double v = std::floor((hi - off) / step) * step + off; v >= lo; v -= step) {
        const float y = static_cast<float>(G.y + G.h - (v - lo) / (hi - lo) * G.h);
        if (y < G.y + 4) continue;
        Label(vg, G.x + G.w + 40, y, scaleText(v).c_str(), 11, Cream(190), 0.5f, 2, "Saira");
      }
      const double t0 = HistoryTick(W);
      // Labels are thinned until at least 46 units apart. Marks 10 s apart in a 60 s window 240
      // wide lie 40 apart, so every is 2 and alternate ones are named.
      const int every = std::max(1, static_cast<int>(std::ceil(46 / std::max(1.0, t0 / W * G.w))));
      for (int i = 0; i * t0 <= W + 0.000001; ++i) {
        const double t = i * t0;
        const float x = static_cast<float>(G.x + G.w - t / W * G.w);
        std::string label;
        if (i == 0)
          label = "NOW";
        else if (x > G.x + 14 && i % every == 0)
          label = t0 < 60 ? "-" + Fixed(t, 0) + "s" : "-" + Fixed(t / 60, 0) + "m";
        if (!label.empty()) Label(vg, x, G.y + G.h + 22, label.c_str(), 11, Cream(190), 1, 1, "Saira");
      }
    });
  }

  static constexpr const char* kShort[6] = {"STREAM", "APPLE", "EBU", "ATSC", "CLUB", "CUSTOM"};
  static constexpr const char* kTimes[4] = {"30 S", "1 MIN", "5 MIN", "ALL"};
  std::string target;
  if (compact)
    target = Fixed(T, 0);
  else if (std::round(p[12]) >= 5)
    target = "CUSTOM " + Fixed(T, 1);
  else
    target = std::string(kShort[Choice(p[12], 5)]) + " " + Fixed(T, 0);
  // The glass and the buttons on it: still while nobody points at a button.
  const Rect &bt = l.loudnessTarget, &br = l.loudnessReset, &bw = l.loudnessTime;
  const int time = Choice(p[16], 4);
  const int hover = model.hoverKind;
  // The layer must cover everything painted in it, so the area joins the glass with the buttons
  // and a margin around them. The time button is left out when compact, as it isn't drawn then.
  Rect area = Union(g, Union({bt.x - 2, bt.y - 2, bt.w + 4, bt.h + 5}, {br.x - 2, br.y - 2, br.w + 4, br.h + 5}));
  if (!compact) area = Union(area, {bw.x - 2, bw.y - 2, bw.w + 4, bw.h + 5});
  area = Union(area, WithSpill(M));
  Kept(vg, LayerId(1, 255), StillKey({g, bt, br, bw}).add(std::string_view(target)).add(compact).add(time).add(hover),
       area, [&] {
         // Wear goes on before the buttons, so scratches run under them. The hovered item is part
         // of the key, which repaints this layer when the pointer moves to another item.
         GlassWear(vg, g, 9);
         Button(vg, bt, compact ? "TARGET" : "", target.c_str(), hover == HitLoudnessTarget, 0);
         Button(vg, br, "RESET", nullptr, hover == HitLoudnessReset, 0);
         if (!compact) Button(vg, bw, "TIME", kTimes[time], hover == HitLoudnessTime, 0);
       });
}

}  // namespace spectrum_ui::vintage
