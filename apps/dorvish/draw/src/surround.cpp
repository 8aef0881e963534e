/*
 * Draws the multichannel level module: one column per channel with peak, RMS and true-peak
 * readings, and below them a grid of correlation strips for channel pairs. SurroundOf first copies
 * the model into one common shape, falling back to the stereo meters when there are no surround
 * channels, so the drawing code handles both cases alike. SurroundPlacesIn then works out the
 * geometry from the bottom of the module upward, and DrawSurroundModule paints from those two
 * results.
 */
#include <algorithm>
#include <cmath>

#include "brand/tracked.h"
#include "dorvish/meters.h"
#include "dorvish/text.h"
#include "draw_shared.h"

namespace spectrum_ui {

SurroundChannels SurroundOf(const Model& m) {
  SurroundChannels s;
  if (m.surroundChannels == 0) {
    s.format = 0;
    s.channels = 2;
    s.pairs = 1;
    for (int c = 0; c < 2; ++c) {
      s.peak[c] = m.meters.peak[c];
      s.rms[c] = m.meters.rms[c];
      s.truePeak[c] = m.meters.truePeak[c];
    }
    s.pair[0] = m.meters.correlation;
    s.pairValid[0] = m.meters.correlationValid;
    return s;
  }
  s.format = static_cast<int>(m.surroundFormat);
  // Capped at 12 while still 64-bit, so a huge count cannot wrap when narrowed to int. Zero was
  // handled above, so there is at least one channel.
  s.channels = static_cast<int>(std::min<uint64_t>(m.surroundChannels, 12));
  s.pairs = s.format == 1 ? 4 : s.format == 2 ? 5 : s.format == 3 ? 6 : 1;
  for (int c = 0; c < s.channels; ++c) {
    s.peak[c] = m.surroundPeak[c];
    s.rms[c] = m.surroundRms[c];
    s.truePeak[c] = m.surroundTruePeak[c];
  }
  for (int j = 0; j < s.pairs; ++j) {
    s.pair[j] = m.pairCorrelation[j];
    s.pairValid[j] = m.pairValid[j];
  }
  return s;
}

const char* SurroundFormatName(int format) {
  return format == 1 ? "5.1" : format == 2 ? "7.1" : format == 3 ? "7.1.4" : "STEREO";
}

int SurroundPairColumns(int pairs, float innerWidth) { return pairs >= 2 && innerWidth > 420 ? 2 : 1; }

double SurroundFloor(const double* params) {
  const double r = params[kLevelRange];
  // The configured range is a positive size, and the result is the negative level at the meter's
  // foot: 60 gives -60. It stays between -96 and -24, so dividing by the range can never divide by
  // zero.
  if (!std::isfinite(r)) return -24;
  return -std::clamp(r, 24.0, 96.0);
}

SurroundPlaces SurroundPlacesIn(const Rect& P, const SurroundChannels& s, const double* params, float m, float bm) {
  SurroundPlaces g;
  g.lo = SurroundFloor(params);
  g.offset = LevelRmsOffset(params);
  g.step = -g.lo <= 36 ? 3 : 6;
  g.W = P.w - 2 * m;
  g.columns = SurroundPairColumns(s.pairs, g.W);
  // Rounds up, so a partly filled row still gets its height: 5 pairs in 2 columns make 3 rows, and
  // H becomes 3 * 24 + 6 = 78.
  g.rows = (s.pairs + g.columns - 1) / g.columns;
  g.H = g.rows * 24.0f + 6;
  g.pY = P.y + P.h - bm - g.H;
  g.top = P.y + 52;
  // With top at 52 below the module's edge, the bars end at pY - 48, which leaves 6 units above
  // the caption line Ly.
  g.mh = g.pY - P.y - 100;
  g.Ly = g.pY - 42;
  g.scaleX = P.x + m + 13;
  return g;
}

void DrawSurroundModule(NVGcontext* vg, const Model& model, const Layout& layout) {
  const Rect& P = layout.moduleRect[8];
  if (!(P.w > 0)) return;
  const PaletteView pal{model.colours.moduleColours[8].data()};
  const double* params = model.params.data();
  const SurroundChannels s = SurroundOf(model);
  const float m = 16, bm = 12;
  // Structured bindings follow the member order of SurroundPlaces, not the names, so reordering
  // that struct would silently mix these values up.
  const auto [lo, offset, step, W, columns, rows, H, pY, top, mh, Ly, scaleX] =
      SurroundPlacesIn(P, s, params, m, bm);
  // Share of the height measured down from 0 dB: with lo at -48, a level of -12 gives 12 / 48 =
  // 0.25. Levels outside the range are pinned to its ends.
  auto fraction = [&](double v) { return static_cast<float>((0 - std::clamp(v, lo, 0.0)) / (0 - lo)); };
  const NVGcolor grey = nvgRGBA(140, 143, 149, 255), dim = nvgRGBA(88, 91, 97, 255);

  ModuleSurface(vg, P);
  Label(vg, P.x + 22, P.y + 23, "SURROUND", 13, grey, 2.4f, 0, "Saira");
  // TrackedWidth takes no font or size, so both are set on the context before each measurement;
  // the badge is placed by the title's measured width.
  nvgFontFace(vg, "Saira");
  nvgFontSize(vg, 13);
  const float tw = sk_ui::TrackedWidth(vg, "SURROUND", 2.4f);
  const char* format = SurroundFormatName(s.format);
  nvgFontSize(vg, 10);
  const float bw = sk_ui::TrackedWidth(vg, format, 1.4f);
  RoundRect(vg, {P.x + 22 + tw + 12, P.y + 15.5f, bw + 12, 15}, 3);
  nvgStrokeColor(vg, WithAlpha(kCyan, 150));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  Label(vg, P.x + 22 + tw + 18, P.y + 23.5f, format, 10, kCyan, 1.4f, 0, "Saira");

  float last = -1e9f;
  // The tiny margin keeps the lowest mark when repeated subtraction lands a hair under lo.
  for (double v = 0; v >= lo - 0.000001; v -= step) {
    const float y = top + fraction(v) * mh;
    // Drops a mark less than 13 units below the last one drawn, so numbers don't collide on a
    // short meter. The huge negative start value lets the first one through.
    if (last > -1e8f && y < last + 13) continue;
    last = y;
    const std::string t = Fixed(v, 0);
    Label(vg, scaleX, y, t.c_str(), 11, dim, 0, 1, "Rajdhani");
    nvgBeginPath(vg);
    nvgRect(vg, P.x + m + 30, y - 0.5f, W - 30, 1);
    nvgFillColor(vg, nvgRGBA(255, 255, 255, 8));
    nvgFill(vg);
  }

  const float c = (W - 30) / s.channels;
  const float sw = std::clamp(0.58f * c, 8.0f, 26.0f);
  const bool small = s.channels >= 9;
  const double limit = params[kTruePeakLimit];
  for (int i = 0; i < s.channels; ++i) {
    const Rect S{P.x + m + 30 + (i + 0.5f) * c - sw / 2, top, sw, mh};
    // Index 3 is drawn grey in every surround format; the channels before it take the first curve
    // colour and later ones the second.
    const bool lfe = s.format != 0 && i == 3;
    NVGcolor C = lfe ? nvgRGBA(150, 153, 160, 255)
                 : (s.format == 0 || i < 3) ? Colour(pal[kCurve1])
                                            : Colour(pal[kCurve2]);
    if (!lfe && s.format != 0 && i >= 8) C.a = 0.75f;
    RoundRect(vg, S, 2.5f);
    nvgFillColor(vg, nvgRGBA(13, 14, 17, 255));
    nvgFill(vg);
    auto yOf = [&](double v) { return S.y + fraction(v) * S.h; };
    // Stacks up to three colour zones split at -7 and -1 dB. A level of -3 fills lo to -7 in the
    // channel colour, then -7 to -3 in the hold colour, and stops before the third.
    auto bar = [&](double v, float alpha) {
      if (!std::isfinite(v) || v <= lo) return;
      struct Zone {
        double from, to;
        NVGcolor colour;
      } zones[3] = {{lo, std::min(v, -7.0), C}, {-7, std::min(v, -1.0), Colour(pal[kHold])},
                    {-1, std::min(v, 0.0), Colour(pal[kOver])}};
      for (int z = 0; z < 3; ++z) {
        if (z == 1 && !(v > -7)) break;
        if (z == 2 && !(v > -1)) break;
        const float t = yOf(zones[z].to), b = yOf(zones[z].from);
        if (!(b - t > 0)) continue;
        nvgBeginPath(vg);
        nvgRect(vg, S.x + 1.5f, t, S.w - 3, b - t);
        NVGcolor col = zones[z].colour;
        // Multiplied rather than assigned, so the dimming given to channels 8 and up carries into
        // their bars.
        col.a *= alpha;
        nvgFillColor(vg, col);
        nvgFill(vg);
      }
    };
    // Peak goes first and faint, so the solid RMS bar lies on top of it.
    bar(s.peak[i], 0.28f);
    bar(s.rms[i] + offset, 1.0f);
    if (std::isfinite(s.peak[i]) && s.peak[i] > lo) {
      nvgBeginPath(vg);
      nvgRect(vg, S.x + 1.5f, yOf(s.peak[i]) - 1, S.w - 3, 2);
      NVGcolor col = C;
      col.a = 0.9f;
      nvgFillColor(vg, col);
      nvgFill(vg);
    }
    const char* name = s.format == 0 ? (i == 0 ? "L" : "R") : spectrum::ChannelName(s.format, i);
    Label(vg, S.x + S.w / 2, Ly + 8, name, small ? 10 : 11, lfe ? dim : grey, 0.5f, 1, "Saira");
    const std::string tp = Db1(s.truePeak[i], "-.-");
    Label(vg, S.x + S.w / 2, Ly + 26, tp.c_str(), small ? 12 : 14,
          s.truePeak[i] > limit ? Colour(pal[kOver]) : nvgRGBA(214, 216, 220, 255), 0, 1, "Rajdhani");
  }
  Label(vg, scaleX, Ly + 26, "TP", 9, dim, 1, 1, "Saira");

  const float cw = (W - 24 * (columns - 1)) / columns;
  // Only the bottom row carries tick captions. With 5 pairs in 2 columns this is row 4 / 2 = 2,
  // which holds the single last pair.
  const int lastRow = (s.pairs - 1) / columns;
  for (int j = 0; j < s.pairs; ++j) {
    const int row = j / columns, col = j % columns;
    const float px = P.x + m + col * (cw + 24), py = pY + 6 + row * 24;
    const char* name = s.format == 0 ? "L-R" : spectrum::Pair(s.format, j).label;
    Label(vg, px, py + 3, name, 10, grey, 1, 0, "Saira");
    const double v = s.pair[j];
    // Validity is tested first, so the value of an invalid pair never picks a colour; MeterStrip
    // also hides its bar.
    NVGcolor colour = !s.pairValid[j] ? dim
                      : v < 0         ? Colour(pal[kOver])
                      : v < 0.3       ? Colour(pal[kHold])
                                      : Colour(pal[kCurve1]);
    MeterStrip(vg, {px + 58, py + 1, cw - 58, 4}, v, s.pairValid[j], colour, row == lastRow ? kTicks : kNone);
  }
}

}  // namespace spectrum_ui
