/*
 * Draws the main spectrum module and supplies the frequency, level and note helpers it needs.
 * Levels per column become points on the plot, SmoothCurve evens them out, BuildCurvePieces turns
 * them into Bezier pieces, and these are stroked whole by GlowCurve or in colour bands by
 * VisibleLightPaint and BandStrokes. DrawSpectrumModule puts the still parts in a cached layer,
 * then draws the curves and the hover read-out. While the read-out shows, keyboard and buttons
 * leave the layer and are drawn last, so the order depends on the pointer.
 */
#include <algorithm>
#include <cmath>

#include "brand/tracked.h"
#include "dorvish/draw.h"
#include "dorvish/text.h"

namespace spectrum_ui {

namespace {

// k has to stay within 0 to 1: the products are cast to a byte without a clamp.
NVGcolor Scaled(Rgb c, float k, int alpha) {
  return nvgRGBA(static_cast<unsigned char>(c.r * k), static_cast<unsigned char>(c.g * k),
                 static_cast<unsigned char>(c.b * k), static_cast<unsigned char>(alpha));
}

NVGcolor Stop(const ColourStop& s, unsigned char a) { return nvgRGBA(s.colour.r, s.colour.g, s.colour.b, a); }

// Paints a path in the Visible Light colours: one horizontal gradient per pair of stops, each
// under its own scissor band. build(axis, lo, hi) adds the path; a stroke's may leave out what
// lies farther than its pen from the band lo..hi along the axis (0: x), a fill's is whole.
template <typename XOf, typename Build>
void VisibleLightPaint(NVGcontext* vg, const Rect& clip, XOf xOf, Build build, float alpha, bool stroke,
                       float width) {
  const auto a8 = static_cast<unsigned char>(std::clamp(alpha, 0.0f, 1.0f) * 255);
  // A fill takes the whole path in every band: built once (the canvas then knows it unchanged).
  if (!stroke) {
    nvgBeginPath(vg);
    build(0, clip.x, clip.x + clip.w);
  }
  // Eight stops make seven bands. The first and the last are stretched to the clip's edges, so
  // that nothing beyond the outer stops is left unpainted.
  for (int k = 0; k < 7; ++k) {
    const float x0 = xOf(VisibleLightStops[k].at), x1 = xOf(VisibleLightStops[k + 1].at);
    const float left = k == 0 ? clip.x : std::max(x0, clip.x);
    const float right = k == 6 ? clip.x + clip.w : std::min(x1, clip.x + clip.w);
    if (!(left < right)) continue;
    nvgSave(vg);
    nvgIntersectScissor(vg, left, clip.y, right - left, clip.h);
    if (stroke) {
      // Half the pen plus a margin of 2: a piece just outside the band can still reach into it
      // with its stroke.
      const float reach = width / 2 + 2;
      nvgBeginPath(vg);
      build(0, left - reach, right + reach);
    }
    // Runs between the stops themselves and not the clipped edges, so a band cut by the clip keeps
    // the right colours and neighbouring bands meet in the same one.
    const NVGpaint paint =
        nvgLinearGradient(vg, x0, 0, x1, 0, Stop(VisibleLightStops[k], a8), Stop(VisibleLightStops[k + 1], a8));
    if (stroke) {
      nvgStrokePaint(vg, paint);
      nvgStrokeWidth(vg, width);
      nvgStroke(vg);
    } else {
      nvgFillPaint(vg, paint);
      nvgFill(vg);
    }
    nvgRestore(vg);
  }
}

using Stops = std::vector<std::pair<float, NVGcolor>>;

// Calls band(i, top, bottom) for each vertical band between stops i - 1 and i that shows within
// the clip (the first and last reach its edges).
template <typename Band>
void ForEachBand(const Rect& clip, const Stops& stops, Band band) {
  const size_t n = stops.size();
  for (size_t i = 1; i < n; ++i) {
    const float y0 = stops[i - 1].first, y1 = stops[i].first;
    const float top = i == 1 ? clip.y : std::max(y0, clip.y);
    const float bottom = i == n - 1 ? clip.y + clip.h : std::min(y1, clip.y + clip.h);
    // The first test drops bands outside the clip, the second pairs of stops at the same height,
    // which have no length for a gradient. Stops therefore have to run from top to bottom.
    if (top < bottom && y0 < y1) band(i, top, bottom);
  }
}

// Fills a path with vertical gradient bands between the stops, each under its own scissor band:
// build(axis, lo, hi) adds the whole path once.
template <typename Build>
void BandFill(NVGcontext* vg, const Rect& clip, const Stops& stops, Build build) {
  if (stops.size() < 2) return;
  // Built before the bands, because saving and restoring the NanoVG state leaves the current path
  // alone; each band then fills the same path under its own scissor.
  nvgBeginPath(vg);
  build(1, clip.y, clip.y + clip.h);
  ForEachBand(clip, stops, [&](size_t i, float top, float bottom) {
    nvgSave(vg);
    nvgIntersectScissor(vg, clip.x, top, clip.w, bottom - top);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, stops[i - 1].first, 0, stops[i].first, stops[i - 1].second,
                                       stops[i].second));
    nvgFill(vg);
    nvgRestore(vg);
  });
}

// One pen of BandStrokes: its width and the alpha of every stop's colour.
struct BandPen {
  float alpha, width;
};

// Strokes a path with vertical gradient bands between the stops, each under its own scissor
// band, with each pen in turn: a pen in every band before the next pen. Each band's path is built
// once, for the widest pen (build(axis, lo, hi) may leave out what lies farther than that pen from
// the band lo..hi along y): what that adds for a narrower pen lies beyond its reach of the band.
template <typename Build>
void BandStrokes(NVGcontext* vg, const Rect& clip, const Stops& stops, const BandPen* pens, size_t penCount,
                 Build build) {
  const size_t n = stops.size();
  if (n < 2 || penCount == 0) return;
  float widest = 0;
  for (size_t k = 0; k < penCount; ++k) widest = std::max(widest, pens[k].width);
  const float reach = widest / 2 + 2;
  // stop is the index of the band's lower stop, its upper one being stop - 1. path is what
  // keepPath returned, to be handed to usePath for each pen.
  struct Band {
    float top, bottom;
    size_t stop;
    int path;
  };
  std::vector<Band> bands;
  bands.reserve(n - 1);
  ForEachBand(clip, stops, [&](size_t i, float top, float bottom) {
    nvgBeginPath(vg);
    build(1, top - reach, bottom + reach);
    bands.push_back({top, bottom, i, kv::canvas::keepPath(vg)});
  });
  for (size_t k = 0; k < penCount; ++k) {
    const float a = std::clamp(pens[k].alpha, 0.0f, 1.0f);
    for (const Band& band : bands) {
      NVGcolor from = stops[band.stop - 1].second, to = stops[band.stop].second;
      // The pen's alpha replaces that of the stops, so only the colours of the stops count here.
      from.a = to.a = a;
      nvgSave(vg);
      nvgIntersectScissor(vg, clip.x, band.top, clip.w, band.bottom - band.top);
      kv::canvas::usePath(vg, band.path);
      nvgStrokePaint(vg, nvgLinearGradient(vg, 0, stops[band.stop - 1].first, 0, stops[band.stop].first, from, to));
      nvgStrokeWidth(vg, pens[k].width);
      nvgStroke(vg);
      nvgRestore(vg);
    }
  }
}

}  // namespace

// 20 Hz is the left edge, 20 kHz the right, and about 632 Hz the middle. It does not clamp:
// frequencies outside land outside the plot.
float Axis::X(double hz) const { return static_cast<float>(plot.x + plot.w * std::log(hz / 20) / std::log(1000.0)); }

// Levels beyond the axis are held at its edges. With 6 at the top and -90 at the bottom, -42 gives
// 48 / 96, the middle. dbBottom must be below dbTop.
float Axis::Y(double db) const {
  return static_cast<float>(plot.y + plot.h * (dbTop - std::clamp(db, dbBottom, dbTop)) / (dbTop - dbBottom));
}

// A line one unit wide placed here covers a single pixel row or column.
float Snap(float v) { return std::round(v) + 0.5f; }

const char* NoteName(int note) {
  static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  // The second remainder lifts negative notes into range: -1 gives 11, B.
  return names[((note % 12) + 12) % 12];
}

// Splits a fractional note into the nearest whole one and the rest in cents: 69.25 gives "A4 +25",
// and 69.5 rounds up to "A#4 -50".
std::string NoteText(double m) {
  const int note = static_cast<int>(std::round(m));
  const int cents = static_cast<int>(std::round((m - note) * 100));
  std::string s = NoteName(note) + std::to_string(note / 12 - 1) + " ";
  s += cents < 0 ? "-" : "+";
  s += std::to_string(std::abs(cents));
  return s;
}

// Wider ranges get lines twice as far apart to keep the labels readable: 96 dB uses steps of 12,
// 126 dB steps of 24.
int LevelGridStep(double dbBottom, double dbTop) { return dbTop - dbBottom > 100 ? 24 : 12; }

// Two passes of a 1-2-1 average, blended in by w: 0 leaves a point alone, 1 takes the full
// average, and a missing weight counts as 1. The first and last points do not move. Heights 0, 4,
// 0 with weight 1 become 0, 2, 0 and then 0, 1, 0.
void SmoothCurve(Points& p, const std::vector<float>& w) {
  const size_t n = p.size();
  if (n <= 2) return;
  std::vector<float> y(n);
  for (int pass = 0; pass < 2; ++pass) {
    // Copied so that each point is averaged from its neighbours' heights before this pass, not
    // from ones already changed.
    for (size_t i = 0; i < n; ++i) y[i] = p[i].second;
    for (size_t i = 1; i + 1 < n; ++i) {
      const float wi = i < w.size() ? w[i] : 1;
      p[i].second = y[i] + wi * ((y[i - 1] + 2 * y[i] + y[i + 1]) / 4 - y[i]);
    }
  }
}

// Makes n - 1 Bezier pieces through the points, with none for fewer than two. The direction at a
// point follows the line between its two neighbours; at both ends the end point stands in for the
// missing neighbour.
void BuildCurvePieces(const Points& p, CurvePieces& out) {
  out.pieces.clear();
  const size_t n = p.size();
  if (n < 2) return;
  out.pieces.reserve(n - 1);
  for (size_t i = 1; i < n; ++i) {
    const auto& a = p[i >= 2 ? i - 2 : 0];
    const auto& b = p[i - 1];
    const auto& c = p[i];
    const auto& d = p[std::min(i + 1, n - 1)];
    CurvePieces::Piece q;
    q.sx = b.first;
    q.sy = b.second;
    // An eighth of the distance between the neighbours, short enough to keep the curve close to
    // straight lines between points.
    q.c1x = b.first + (c.first - a.first) / 8;
    q.c1y = b.second + (c.second - a.second) / 8;
    q.c2x = c.first - (d.first - b.first) / 8;
    q.c2y = c.second - (d.second - b.second) / 8;
    q.x = c.first;
    q.y = c.second;
    // A Bezier curve stays inside the hull of its four control points, so this box is sure to hold
    // the piece. CurvePathNear depends on that to leave pieces out.
    q.lo[0] = std::min({b.first, c.first, q.c1x, q.c2x});
    q.hi[0] = std::max({b.first, c.first, q.c1x, q.c2x});
    q.lo[1] = std::min({b.second, c.second, q.c1y, q.c2y});
    q.hi[1] = std::max({b.second, c.second, q.c1y, q.c2y});
    out.pieces.push_back(q);
  }
}

// Adds to the current path without beginning one, so callers can go on from the last point, as the
// fills do to close the outline along the bottom.
void CurvePath(NVGcontext* vg, const CurvePieces& curve) {
  if (curve.pieces.empty()) return;
  nvgMoveTo(vg, curve.pieces[0].sx, curve.pieces[0].sy);
  for (const auto& q : curve.pieces) nvgBezierTo(vg, q.c1x, q.c1y, q.c2x, q.c2y, q.x, q.y);
}

void CurvePath(NVGcontext* vg, const Points& p) {
  if (p.empty()) return;
  if (p.size() == 1) {
    nvgMoveTo(vg, p[0].first, p[0].second);
    return;
  }
  CurvePieces curve;
  BuildCurvePieces(p, curve);
  CurvePath(vg, curve);
}

// Adds only the pieces whose box touches lo..hi along axis (0 is x, 1 is y). A skipped piece
// breaks the path and the next kept one starts a new subpath, so the result suits strokes but not
// fills.
void CurvePathNear(NVGcontext* vg, const CurvePieces& curve, int axis, float lo, float hi) {
  bool open = false;
  for (const auto& q : curve.pieces) {
    if (q.hi[axis] < lo || q.lo[axis] > hi) {
      open = false;
      continue;
    }
    if (!open) nvgMoveTo(vg, q.sx, q.sy);
    open = true;
    nvgBezierTo(vg, q.c1x, q.c1y, q.c2x, q.c2y, q.x, q.y);
  }
}

// Strokes the widest and faintest glow first, then narrower ones, and the line last on top. Glow
// alpha is taken from line.a and not from glow.a, so a fainter line glows less. An amount of 0
// draws the line alone. The round join and cap stay set.
void GlowCurve(NVGcontext* vg, const CurvePieces& curve, NVGcolor line, NVGcolor glow, float width, float amount) {
  nvgLineJoin(vg, NVG_ROUND);
  nvgLineCap(vg, NVG_ROUND);
  // One path for every pass: the canvas then knows it unchanged.
  nvgBeginPath(vg);
  CurvePath(vg, curve);
  if (amount > 0) {
    static constexpr float kPass[3][2] = {{0.05f, 10}, {0.1f, 6}, {0.22f, 3}};
    for (const auto& pass : kPass) {
      nvgStrokeColor(vg, nvgRGBAf(glow.r, glow.g, glow.b, line.a * std::min(pass[0] * amount, 1.0f)));
      nvgStrokeWidth(vg, pass[1]);
      nvgStroke(vg);
    }
  }
  nvgStrokeColor(vg, line);
  nvgStrokeWidth(vg, width);
  nvgStroke(vg);
}

void GlowCurve(NVGcontext* vg, const Points& points, NVGcolor line, NVGcolor glow, float width, float amount) {
  CurvePieces curve;  // none for a lone point, which strokes nothing either way
  BuildCurvePieces(points, curve);
  GlowCurve(vg, curve, line, glow, width, amount);
}

// Maps a level to a colour: a darkened base up to -70, the base itself from -50 to -30, then
// warmer steps. Neighbouring ranges meet in the same colour, so there are no jumps. Without
// classic, -22.5 lies halfway from base to orange.
NVGcolor SpecLevelColour(double L, NVGcolor base, bool classic) {
  const NVGcolor dark = classic ? nvgRGBA(10, 14, 11, 255) : nvgRGBA(10, 12, 14, 255);
  const NVGcolor D = nvgLerpRGBA(base, dark, 0.5f);
  auto lerp = [](NVGcolor a, NVGcolor b, double t) { return nvgLerpRGBA(a, b, static_cast<float>(t)); };
  if (L <= -70) return D;
  if (L < -50) return lerp(D, base, (L + 70) / 20);
  if (L <= -30) return base;
  if (!classic) {
    const NVGcolor orange = nvgRGBA(255, 136, 44, 255);
    return L < -15 ? lerp(base, orange, (L + 30) / 15) : orange;
  }
  const NVGcolor lime = nvgRGBA(190, 255, 70, 255), yellow = nvgRGBA(255, 214, 64, 255),
                 orange = nvgRGBA(255, 150, 40, 255), red = nvgRGBA(255, 62, 46, 255);
  // Each test relies on the ones before it having taken the lower levels, so the order must stay
  // ascending.
  if (L < -20) return lerp(base, lime, (L + 30) / 10);
  if (L < -12) return lerp(lime, yellow, (L + 20) / 8);
  if (L < -6) return lerp(yellow, orange, (L + 12) / 6);
  if (L < -2) return lerp(orange, red, (L + 6) / 4);
  return red;
}

// Inverse of the note formula used for the read-outs: with a4 = 440, note 81 gives 880 Hz.
double KeyboardNoteHz(double a4, int note) { return a4 * std::pow(2.0, (note - 69) / 12.0); }

bool IsBlackKey(int note) {
  const int pc = ((note % 12) + 12) % 12;
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// hovered is a note number, or -1 for none. The keys of the second pass lie over those of the
// first and must be drawn after them.
void DrawKeyboard(NVGcontext* vg, const Axis& axis, const Rect& K, double a4, int hovered, Rgb c) {
  nvgSave(vg);
  nvgIntersectScissor(vg, K.x, K.y, K.w, K.h);
  ForEachKeyboardKey(axis, K, a4, false, [&](int n, const Rect& key) {
    RoundRect(vg, key, 2.5f);
    const bool on = n == hovered;
    nvgFillPaint(vg, on ? nvgLinearGradient(vg, 0, key.y, 0, key.y + key.h, Scaled(c, 0.95f, 60), Scaled(c, 0.7f, 200))
                        : nvgLinearGradient(vg, 0, key.y, 0, key.y + key.h, nvgRGBA(120, 124, 130, 0),
                                            nvgRGBA(96, 99, 105, 120)));
    nvgFill(vg);
    // Only the Cs are named, and only when the key is wider than 6; note 60 reads C4.
    if (((n % 12) + 12) % 12 == 0 && key.w > 6) {
      const std::string label = "C" + std::to_string(n / 12 - 1);
      Label(vg, key.x + key.w / 2, K.y + K.h - 9, label.c_str(), 9.5f,
            on ? nvgRGBA(8, 26, 30, 255) : nvgRGBA(20, 22, 25, 200), 0.2f, 1, "Saira");
    }
  });
  ForEachKeyboardKey(axis, K, a4, true, [&](int n, const Rect& key) {
    RoundRect(vg, key, 2);
    const bool on = n == hovered;
    nvgFillPaint(vg, on ? nvgLinearGradient(vg, 0, key.y, 0, key.y + key.h, Scaled(c, 0.9f, 120), Scaled(c, 0.6f, 230))
                        : nvgLinearGradient(vg, 0, key.y, 0, key.y + key.h, nvgRGBA(18, 19, 22, 60),
                                            nvgRGBA(14, 15, 17, 200)));
    nvgFill(vg);
  });
  nvgRestore(vg);
  // Drawn after the restore, as the glow spreads 20 above and below the keyboard and the clip
  // would cut it off.
  if (hovered >= 1) {
    const float x = axis.X(KeyboardNoteHz(a4, hovered));
    nvgBeginPath(vg);
    // Reaches 40 to either side while the gradient ends at 34, so the sides of the rectangle do
    // not show.
    nvgRect(vg, x - 40, K.y - 20, 80, K.h + 40);
    nvgFillPaint(vg, nvgRadialGradient(vg, x, K.y + K.h / 2, 4, 34, Colour(c, 60), Colour(c, 0)));
    nvgFill(vg);
  }
}

void DrawKeyButton(NVGcontext* vg, const Rect& B, bool on, bool hover, Rgb c) {
  RoundRect(vg, B, 5);
  nvgFillColor(vg, nvgRGBA(255, 255, 255, hover ? 16 : 7));
  nvgFill(vg);
  nvgStrokeWidth(vg, 1);
  nvgStrokeColor(vg, on ? Colour(c, hover ? 220 : 110) : nvgRGBA(150, 153, 158, hover ? 170 : 60));
  nvgStroke(vg);
  // Three keys, 6 wide and 7.5 apart, span 21, so starting 10.5 left of the middle centres them.
  const float x0 = B.x + B.w / 2 - 10.5f, y0 = B.y + 4.5f, h = B.h - 9;
  const int alpha = hover ? 230 : on ? 150 : 90;
  nvgBeginPath(vg);
  for (int k = 0; k < 3; ++k) nvgRoundedRect(vg, x0 + 7.5f * k, y0, 6, h, 1.2f);
  nvgFillColor(vg, on ? Colour(c, alpha) : nvgRGBA(190, 193, 198, static_cast<unsigned char>(alpha)));
  nvgFill(vg);
  nvgBeginPath(vg);
  // 4.55 plus half of 4.4 is 6.75, the middle of the gap between the first two keys; 12.05 does
  // the same for the next gap.
  nvgRoundedRect(vg, x0 + 4.55f, y0 - 0.5f, 4.4f, 0.58f * h, 1);
  nvgRoundedRect(vg, x0 + 12.05f, y0 - 0.5f, 4.4f, 0.58f * h, 1);
  nvgFillColor(vg, nvgRGBA(18, 19, 22, 235));
  nvgFill(vg);
}

void DrawAvgButton(NVGcontext* vg, const Rect& B, bool on, bool hover, Rgb c) {
  // A width of zero means the layout has no room for the button.
  if (B.w <= 0) return;
  RoundRect(vg, B, B.h / 2);
  nvgFillColor(vg, on ? nvgRGBA(236, 242, 250, hover ? 60 : 38) : nvgRGBA(255, 255, 255, hover ? 16 : 7));
  nvgFill(vg);
  nvgStrokeWidth(vg, 1);
  nvgStrokeColor(vg, on      ? nvgRGBA(240, 246, 255, hover ? 230 : 170)
                     : hover ? Colour(c, 200)
                             : nvgRGBA(150, 153, 158, 70));
  nvgStroke(vg);
  Label(vg, B.x + B.w / 2, B.y + B.h / 2 + 0.5f, "AVG", 11,
        on ? nvgRGBA(245, 249, 255, 255) : nvgRGBA(190, 193, 198, hover ? 230 : 150), 2, 1, "Saira");
}

void DrawSpectrumModule(NVGcontext* vg, const Model& model, const Layout& l) {
  const auto& p = model.params;
  const Rect M = l.moduleRect[0];
  const Rect P = l.spectrumPlot;
  const Rect K = l.keyboard;
  const auto& set = model.colours.moduleColours[0];
  const Rgb curve1 = set[0], curve2 = set[1], hold = set[2], glowC = set[3], grid = set[4];
  // The last theme, 5, brings its own level colours even when the level colour setting is off.
  const bool classic = std::clamp<int>(model.colours.moduleTheme[0], 0, 5) >= 5;
  const double widest = -spectrum::SpectrumDisplay::kLowestShown;
  // The range is held between 30 and the widest shown, with 90 for a value that is not finite. The
  // axis then runs from 6 dB down to -range.
  const double range = std::isfinite(p[6]) ? std::clamp(p[6], 30.0, widest) : 90.0;
  Axis axis{P, -range, 6};
  const int ch = Choice(p[2], 6);
  // Choices 4 and 5 are the pairs, LEFT with RIGHT and MID with SIDE; the others show one channel.
  const bool two = std::round(p[2]) >= 4;
  const bool peakHold = p[7] != 0;
  const float g = 0.9f * Choice(p[11], 3);
  const double a4 = std::isfinite(p[10]) ? std::clamp(p[10], 400.0, 480.0) : 440.0;
  // A bit mask of hidden curves: 1 hides the first, 2 the second, 3 both.
  const int hidden = Choice(p[56], 4);
  const bool average = std::round(p[40]) > 0;
  const float fill = static_cast<float>(std::isfinite(p[47]) ? std::clamp(p[47] / 100, 0.0, 1.0) : 0.0);
  const bool visibleLight = std::round(p[42]) == 1;
  const bool levelColours = p[48] != 0;
  const NVGcolor labelGrey = nvgRGBA(88, 91, 97, 255);

  // The hover read-out's cross runs down into the keyboard and the keyboard covers it: while it
  // shows, the keyboard is drawn after it as before.
  const spectrum::SpectrumDisplay* sd = model.spectrum;
  const int n = sd ? static_cast<int>(sd->curves[0].size()) : 0;
  const float mx = model.mouseX, my = model.mouseY;
  // Needs two columns or more, so no read-out shows over an empty spectrum. The same flag decides
  // below whether keyboard and buttons go into the layer or are drawn last.
  const bool readOut = model.hoverPlot && mx >= P.x && mx < P.x + P.w && my >= P.y && my < P.y + P.h && sd && n >= 2;

  // The buttons, the legend chips and the hold hint lie outside the curves' area: while no
  // read-out shows (whose level tag can reach the keyboard button), they are kept in the layer.
  auto chrome = [&] {
    DrawKeyButton(vg, l.keyButton, K.h > 0, model.hoverKind == HitKeyboardButton, curve1);
    DrawAvgButton(vg, l.avgButton, std::round(p[40]) > 0, model.hoverKind == HitAverageButton, curve1);

    // Legend chips and the hold hint.
    static const char* const names[6][2] = {{"LEFT", ""}, {"RIGHT", ""}, {"MID", ""},
                                            {"SIDE", ""}, {"LEFT", "RIGHT"}, {"MID", "SIDE"}};
    const float T = l.spectrumHeaderY;
    float x = M.x + 27;
    // Draws a legend entry and moves x on, so the calls have to come from left to right. An entry
    // with a rectangle in the layout takes its place from there; one without follows the previous
    // entry at x.
    auto chip = [&](int i, const char* name, NVGcolor colour, bool shown, bool light) {
      const Rect& C = l.legendChips[i];
      if (C.w > 0) {
        x = C.x + 8;
        if (model.hoverKind == HitLegend && model.hoverIndex == i) {
          RoundRect(vg, C, 5);
          nvgFillColor(vg, nvgRGBA(255, 255, 255, 10));
          nvgFill(vg);
          RoundRect(vg, {C.x + 0.5f, C.y + 0.5f, C.w - 1, C.h - 1}, 4.5f);
          nvgStrokeColor(vg, nvgRGBA(62, 232, 242, 150));
          nvgStrokeWidth(vg, 1);
          nvgStroke(vg);
        }
      }
      RoundRect(vg, {x, T - 1.5f, 16, 3}, 1.5f);
      if (!shown)
        nvgFillColor(vg, nvgRGBA(78, 81, 88, 255));
      else if (light)
        nvgFillPaint(vg, nvgLinearGradient(vg, x, 0, x + 16, 0, nvgRGBA(255, 112, 62, 255),
                                           nvgRGBA(108, 132, 255, static_cast<unsigned char>(colour.a * 255))));
      else
        nvgFillColor(vg, colour);
      nvgFill(vg);
      Label(vg, x + 26, T, name, 13, shown ? nvgRGBA(140, 143, 149, 255) : nvgRGBA(82, 85, 92, 255), 2.4f, 0, "Saira");
      // The next entry starts 14 after the rectangle, or 30 after the measured name when there is
      // none. The hold hint also uses this x to see how much room is left.
      x = C.w > 0 ? C.x + C.w + 14 : x + 26 + sk_ui::TrackedWidth(vg, name, 2.4f) + 30;
    };
    chip(0, names[ch][0], visibleLight ? nvgRGBA(255, 255, 255, 255) : Colour(curve1), !(hidden & 1), visibleLight);
    if (two)
      chip(1, names[ch][1], visibleLight ? nvgRGBA(255, 255, 255, 150) : Colour(curve2), !(hidden & 2), visibleLight);
    chip(2, "PEAK HOLD", visibleLight ? nvgRGBA(220, 224, 232, 150) : Colour(hold), peakHold, false);
    if (peakHold) {
      // The hint ends 14 before the average button, or before the gear when that button is absent,
      // and is left out if it would touch the legend.
      const float limit = (l.avgButton.w > 0 ? l.avgButton.x : l.moduleGear[0].x) - 14;
      nvgFontFace(vg, "Saira");
      nvgFontSize(vg, 11);
      const char* hint = "DOUBLE-CLICK RESETS HOLD";
      if (x + sk_ui::TrackedWidth(vg, hint, 2) < limit) Label(vg, limit, T, hint, 11, labelGrey, 2, 2, "Saira");
    }
  };
  // Surface, grids, labels and the idle keyboard stand still: kept as a layer. The keyboard lies
  // below the curves' area, so drawing it before them changes no pixel.
  kv::canvas::LayerKey key;
  // Every value that the layer's drawing reads belongs in this key, chrome included; one left out
  // would leave an outdated picture on screen. The curves are drawn after the layer and are not
  // part of it.
  key.add(M).add(P).add(K).add(l.keyButton).add(set).add(range).add(a4).add(readOut).add(SurfaceLight());
  key.add(l.avgButton).add(l.moduleGear[0]).add(l.legendChips[0]).add(l.legendChips[1]).add(l.legendChips[2]);
  key.add(l.spectrumHeaderY).add(model.hoverKind == HitLegend ? model.hoverIndex : -1);
  key.add(model.hoverKind == HitKeyboardButton).add(model.hoverKind == HitAverageButton);
  key.add(p[2]).add(p[7]).add(p[40]).add(p[42]).add(p[56]);
  const Rect cell = CellOf(M);
  if (kv::canvas::beginLayer(vg, kv::canvas::LayerKey().add("DrawSpectrumModule").value(), key.value(), cell.x, cell.y, cell.w,
                             cell.h)) {
    nvgSave(vg);
    ModuleSurface(vg, M);
    nvgIntersectScissor(vg, M.x, M.y, M.w, M.h);

    // Frequency grid.
    nvgStrokeWidth(vg, 1);
    // For each decade a stronger line at d and faint ones at 2 to 9 times d. The first, 10, lies
    // off the axis itself but supplies the lines from 20 to 90; from 10000 only the multiple 2 is
    // still in range.
    for (double d = 10; d <= 10000; d *= 10) {
      if (d >= 20 && d <= 20000) {
        nvgBeginPath(vg);
        const float x = Snap(axis.X(d));
        nvgMoveTo(vg, x, P.y);
        nvgLineTo(vg, x, P.y + P.h);
        nvgStrokeColor(vg, Colour(grid, 20));
        nvgStroke(vg);
      }
      nvgBeginPath(vg);
      for (int k = 2; k <= 9; ++k) {
        const double f = d * k;
        if (f < 20 || f > 20000) continue;
        const float x = Snap(axis.X(f));
        nvgMoveTo(vg, x, P.y);
        nvgLineTo(vg, x, P.y + P.h);
      }
      nvgStrokeColor(vg, Colour(grid, 8));
      nvgStroke(vg);
    }
    // Level grid.
    const int step = LevelGridStep(axis.dbBottom, axis.dbTop);
    // Starts at 0 dB, not at the axis top of 6, so the lines fall on multiples of the step.
    for (int v = 0; v >= axis.dbBottom; v -= step) {
      const float y = Snap(axis.Y(v));
      nvgBeginPath(vg);
      nvgMoveTo(vg, P.x, y);
      nvgLineTo(vg, P.x + P.w, y);
      nvgStrokeColor(vg, Colour(grid, v == 0 ? 24 : 10));
      nvgStrokeWidth(vg, 1);
      nvgStroke(vg);
      const Rect& kb = l.keyButton;
      // The line is already drawn; only its label gives way to the keyboard button.
      if (y >= kb.y - 8 && y <= kb.y + kb.h + 8) continue;
      Label(vg, P.x + P.w + 40, y, std::to_string(v).c_str(), 12, labelGrey, 0.5f, 2, "Saira");
    }
    static const std::pair<double, const char*> kFreqLabels[9] = {{50, "50"},   {100, "100"}, {200, "200"},
                                                                  {500, "500"}, {1000, "1K"}, {2000, "2K"},
                                                                  {5000, "5K"}, {10000, "10K"}, {20000, "20K"}};
    for (const auto& [f, text] : kFreqLabels) Label(vg, axis.X(f), P.y + P.h + 15, text, 12, labelGrey, 1, 1, "Saira");
    nvgRestore(vg);
    // The layer holds the keyboard without a hovered key, which is the state whenever no read-out
    // shows.
    if (K.h > 0 && !readOut) DrawKeyboard(vg, axis, K, a4, -1, curve1);
    if (!readOut) chrome();
  }
  // Called on both paths, whether the layer was drawn anew or reused.
  kv::canvas::endLayer(vg);
  nvgSave(vg);
  nvgIntersectScissor(vg, M.x, M.y, M.w, M.h);

  // Curves.
  // Kept from frame to frame for their storage alone: each is filled anew before it is read.
  thread_local Points live[2], holdPts, avgPts;
  // Tell which of the kept buffers belong to this frame. A buffer whose flag is false may still
  // hold an earlier frame's points and must not be drawn.
  bool haveLive[2] = {false, false}, haveHold = false, haveAvg = false;
  std::vector<float> xs;
  if (sd && n >= 2) {
    xs.resize(n);
    for (int i = 0; i < n; ++i) xs[i] = P.x + i * P.w / (n - 1);
    // The smoothing's weights depend only on the column count: worked out again when it changes.
    thread_local std::vector<float> weights;
    if (static_cast<int>(weights.size()) != n) {
      weights.resize(n);
      for (int i = 0; i < n; ++i) {
        // Full smoothing up to 150 Hz, falling with the logarithm of the frequency to 0.35 at 600
        // Hz and above; at 300 Hz the weight is 0.675. Low columns need more, as they lie close
        // together in frequency.
        const double f = 20 * std::pow(1000.0, static_cast<double>(i) / (n - 1));
        weights[i] = static_cast<float>(1 - 0.65 * std::clamp(std::log(f / 150) / std::log(4.0), 0.0, 1.0));
      }
    }
    auto build = [&](const std::vector<float>& v, Points& out) {
      out.resize(n);
      // A column without a value gets -200, which Axis::Y holds at the bottom edge.
      for (int i = 0; i < n; ++i) out[i] = {xs[i], axis.Y(i < static_cast<int>(v.size()) ? v[i] : -200)};
      SmoothCurve(out, weights);
    };
    for (int c = 0; c < (two ? 2 : 1); ++c) {
      if (hidden & (1 << c)) continue;
      build(sd->curves[c], live[c]);
      haveLive[c] = true;
    }
    if (peakHold) {
      build(sd->peakHold, holdPts);
      haveHold = true;
    }
    if (average && static_cast<int>(sd->average.size()) == n) {
      // Columns taken on each side: 600 columns give 5, so each point averages up to 11, fewer at
      // the ends.
      const int k = std::max(2, n / 120);
      avgPts.resize(n);
      for (int i = 0; i < n; ++i) {
        double sum = 0;
        int count = 0;
        for (int j = std::max(0, i - k); j <= std::min(n - 1, i + k); ++j)
          if (sd->average[j] > -200) {
            // Levels are averaged as power, not as decibels: 0 and -10 dB give 0.55, about -2.6
            // dB. Columns at -200 or below are left out, and if none remain the point goes to the
            // bottom.
            sum += std::pow(10.0, sd->average[j] / 10);
            ++count;
          }
        avgPts[i] = {xs[i], axis.Y(count ? 10 * std::log10(sum / count) : -200)};
      }
      haveAvg = true;
    }
  }

  // Each curve is stroked in several bands and passes: its pieces are worked out once.
  thread_local CurvePieces livePieces[2], holdPieces;
  for (int c = 0; c < 2; ++c)
    if (haveLive[c]) BuildCurvePieces(live[c], livePieces[c]);
  if (haveHold) BuildCurvePieces(holdPts, holdPieces);

  nvgSave(vg);
  // Six wider than the plot at the left, right and top, so that strokes along those edges are not
  // cut; the bottom stays at the plot's edge.
  const Rect R{P.x - 6, P.y - 6, P.w + 12, P.h + 6};
  nvgIntersectScissor(vg, R.x, R.y, R.w, R.h);
  const bool main = haveLive[0] || haveLive[1];
  // The fill follows the first channel, or the second when the first is hidden. With neither live
  // it points to old pieces, so each use is guarded by main.
  const CurvePieces* mainPieces = haveLive[0] ? &livePieces[0] : &livePieces[1];
  // Takes the arguments of a build callback but ignores them, since a fill needs the whole
  // outline. The defaults let the plain look call it without any.
  auto fillOutline = [&](int = 0, float = 0, float = 0) {
    CurvePath(vg, *mainPieces);
    nvgLineTo(vg, P.x + P.w, P.y + P.h);
    nvgLineTo(vg, P.x, P.y + P.h);
    nvgClosePath(vg);
  };
  auto xOf = [&](double hz) { return axis.X(hz); };
  if (main || haveHold) {
    if (visibleLight) {
      if (main) VisibleLightPaint(vg, R, xOf, fillOutline, std::min(1.0f, 1.68f * fill), false, 1);
      nvgLineJoin(vg, NVG_ROUND);
      nvgLineCap(vg, NVG_ROUND);
      if (haveHold) GlowCurve(vg, holdPieces, nvgRGBA(220, 224, 232, 150), nvgRGBA(220, 224, 232, 255), 1, 0);
      // Counts down so that the first channel is stroked last and lies on top; the other two looks
      // do the same.
      for (int c = 1; c >= 0; --c) {
        if (!haveLive[c]) continue;
        auto path = [&](int axis, float lo, float hi) { CurvePathNear(vg, livePieces[c], axis, lo, hi); };
        if (g > 0) VisibleLightPaint(vg, R, xOf, path, 0.16f * g, true, 5);
        VisibleLightPaint(vg, R, xOf, path, c == 0 ? 1.0f : 0.6f, true, c == 0 ? 1.6f : 1.3f);
      }
    } else if (levelColours || classic) {
      // Shifts the colour levels onto the axis: with a reference of -60 the offset is -27, so the
      // colour for -10 sits at -37 dB.
      const double off = (sd ? sd->reference : -60.0) + 33;
      // Keeps some fill at every setting: 0.18 at zero, and no more than 0.95 at full.
      const float fill2 = std::min(0.9f * fill + 0.18f, 0.95f);
      const float yRef = axis.Y(-10), bottom = P.y + P.h;
      static const double kNormal[] = {-10, -15, -30, -40, -50, -60, -70, -80};
      static const double kClassic[] = {-2, -6, -10, -12, -20, -30, -50, -60, -70, -80};
      const double* list = classic ? kClassic : kNormal;
      // Must match the lengths of the two tables above.
      const int count = classic ? 10 : 8;
      const NVGcolor base = Colour(curve1);
      Stops fillStops, lineStops;
      for (int i = 0; i < count; ++i) {
        const double L = list[i];
        const float y = axis.Y(L + off);
        if (y > bottom) continue;
        // Axis::Y puts all levels above the top at the same height. Only the first of them, the
        // loudest, is kept, so the heights strictly increase as ForEachBand needs.
        if (!fillStops.empty() && fillStops.back().first >= y) continue;
        NVGcolor c = SpecLevelColour(L, base, classic);
        NVGcolor fc = c;
        // Full alpha down to the height of -10 dB, then fading to nothing at the bottom; halfway
        // between, 0.5 to the power 0.75 leaves about 59% of it.
        fc.a = y <= yRef ? fill2 : y >= bottom ? 0 : std::pow((bottom - y) / (bottom - yRef), 0.75f) * fill2;
        fillStops.push_back({y, fc});
        lineStops.push_back({y, c});
      }
      // An extra stop at the bottom edge lets the fill fade out completely. The line needs none,
      // because its last band is stretched to the clip's edge.
      if (!fillStops.empty() && bottom > fillStops.back().first) {
        NVGcolor c = SpecLevelColour(axis.dbBottom - off, base, classic);
        c.a = 0;
        fillStops.push_back({bottom, c});
      }
      if (main && !fillStops.empty()) BandFill(vg, R, fillStops, fillOutline);
      nvgLineJoin(vg, NVG_ROUND);
      nvgLineCap(vg, NVG_ROUND);
      if (haveHold) GlowCurve(vg, holdPieces, Colour(hold, 200), Colour(hold, 255), 1, 0.5f * g);
      for (int c = 1; c >= 0; --c) {
        if (!haveLive[c]) continue;
        auto path = [&](int axis, float lo, float hi) { CurvePathNear(vg, livePieces[c], axis, lo, hi); };
        // Two glow pens, then the line itself; BandStrokes draws them in this order, which leaves
        // the line on top.
        const BandPen glowAndLine[3] = {{0.08f * g, 8}, {0.18f * g, 4}, {c == 0 ? 1.0f : 0.6f, c == 0 ? 1.5f : 1.3f}};
        // Without glow the first two pens are skipped by starting at index 2, leaving one pen.
        const size_t first = g > 0 ? 0 : 2;
        BandStrokes(vg, R, lineStops, glowAndLine + first, 3 - first, path);
      }
    } else {
      if (main) {
        nvgBeginPath(vg);
        fillOutline();
        // At 60% fill the alpha runs from 132 at -10 dB to 70 at the bottom; with 25% or less it
        // ends at zero.
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, axis.Y(-10), 0, P.y + P.h,
                                           Colour(curve1, static_cast<int>(std::round(220 * fill))),
                                           Colour(curve1, static_cast<int>(std::round(std::max(fill - 0.25f, 0.0f) * 200)))));
        nvgFill(vg);
      }
      for (int c = 1; c >= 0; --c) {
        if (!haveLive[c]) continue;
        GlowCurve(vg, livePieces[c], Colour(c == 0 ? curve1 : curve2), Colour(glowC), c == 0 ? 1.4f : 1.3f,
                  c == 0 ? 0.9f * g : 0.7f * g);
      }
      // In this look the held peaks go over the live curves, while the two looks above draw them
      // beneath.
      if (haveHold) GlowCurve(vg, holdPieces, Colour(hold, 200), Colour(hold, 255), 1, 0.5f * g);
    }
  }
  if (haveAvg) {
    nvgBeginPath(vg);
    nvgRect(vg, R.x, R.y, R.w, R.h);
    // A veil over the live curves that dims them, so the average stands out.
    nvgFillColor(vg, nvgRGBA(16, 17, 20, 175));
    nvgFill(vg);
    nvgBeginPath(vg);
    CurvePath(vg, avgPts);
    nvgLineTo(vg, P.x + P.w, P.y + P.h);
    nvgLineTo(vg, P.x, P.y + P.h);
    nvgClosePath(vg);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, axis.Y(-10), 0, P.y + P.h, nvgRGBA(226, 230, 236, 190),
                                       nvgRGBA(150, 156, 164, 120)));
    nvgFill(vg);
    nvgLineJoin(vg, NVG_ROUND);
    nvgLineCap(vg, NVG_ROUND);
    // The outline is built again without the closing edge, or the strokes would also run along the
    // bottom and the sides.
    nvgBeginPath(vg);
    CurvePath(vg, avgPts);
    // A dark stroke 4.4 wide under a light one of 2.4 leaves a rim of 1 on each side, which sets
    // the line off from what lies behind.
    nvgStrokeColor(vg, nvgRGBA(8, 9, 11, 150));
    nvgStrokeWidth(vg, 4.4f);
    nvgStroke(vg);
    nvgStrokeColor(vg, nvgRGBA(246, 248, 250, 240));
    nvgStrokeWidth(vg, 2.4f);
    nvgStroke(vg);
  }
  nvgRestore(vg);

  // Hover read-out.
  int hoveredNote = -1;
  if (readOut) {
    const double t = std::clamp((mx - P.x) / P.w, 0.0f, 1.0f);
    const double f = 20 * std::pow(1000.0, t);
    const double m = 12 * std::log2(f / a4) + 69;
    const int note = static_cast<int>(std::round(m));
    // The level at the pointer's height, the inverse of Axis::Y, not that of a curve: with a range
    // of 90, the middle of the plot reads -42.
    const double level = axis.dbTop - ((my - P.y) / P.h) * (axis.dbTop - axis.dbBottom);
    nvgBeginPath(vg);
    nvgMoveTo(vg, Snap(mx), my);
    nvgLineTo(vg, Snap(mx), K.h > 0 ? K.y + K.h : P.y + P.h);
    nvgMoveTo(vg, mx, Snap(my));
    nvgLineTo(vg, P.x + P.w + 2, Snap(my));
    nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 70));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const std::string tag = Fixed(level, 1);
    nvgFontFace(vg, "Rajdhani");
    nvgFontSize(vg, 12.5f);
    const float tw = sk_ui::TrackedWidth(vg, tag.c_str(), 0.3f);
    // The right edge is fixed and the box grows to the left with its text, covering the level
    // label at that height.
    const Rect box{P.x + P.w + 41 - (tw + 10), std::round(my) - 9, tw + 10, 18};
    RoundRect(vg, box, 4);
    nvgFillColor(vg, nvgRGBA(16, 17, 20, 240));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(245, 247, 250, 150));
    nvgStroke(vg);
    Label(vg, box.x + box.w - 5, std::round(my) + 0.5f, tag.c_str(), 12.5f, nvgRGBA(240, 241, 243, 255), 0.3f, 2,
          "Rajdhani");
    nvgBeginPath(vg);
    nvgCircle(vg, mx, my, 12);
    nvgFillPaint(vg, nvgRadialGradient(vg, mx, my, 2, 12, nvgRGBAf(245 / 255.f, 247 / 255.f, 250 / 255.f, 0.45f),
                                       nvgRGBAf(245 / 255.f, 247 / 255.f, 250 / 255.f, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, mx, my, 4);
    nvgFillColor(vg, nvgRGBA(245, 247, 250, 255));
    nvgFill(vg);
    const std::string ft = f < 1000 ? Fixed(f, 0) + " Hz" : Fixed(f / 1000, 2) + " kHz";
    const std::string nt = NoteText(m);
    const std::string lt = Fixed(level, 1) + " dB";
    nvgFontFace(vg, "Rajdhani");
    nvgFontSize(vg, 14);
    const float fw = sk_ui::TrackedWidth(vg, ft.c_str(), 0.6f);
    const float dw = sk_ui::TrackedWidth(vg, lt.c_str(), 0.6f);
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 12);
    const float nw = sk_ui::TrackedWidth(vg, nt.c_str(), 0.8f);
    // 42 is 10 before the frequency, 10 before the note, 12 before the level and 10 at the end, as
    // in the three labels below.
    const float W = fw + nw + dw + 42;
    // Goes to the left of the pointer when the box would pass the right edge of the plot.
    const float bx = P.x + P.w < mx + 12 + W ? mx - 12 - W : mx + 12;
    // Centred on the pointer's height but held inside the plot; 26 is the height of the box.
    const float by = my - 13 < P.y ? P.y : std::min(P.y + P.h - 26, my - 13);
    RoundRect(vg, {bx, by, W, 26}, 6);
    nvgFillColor(vg, nvgRGBA(16, 17, 20, 225));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(70, 73, 78, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const NVGcolor text = nvgRGBA(214, 216, 220, 255);
    Label(vg, bx + 10, by + 13.5f, ft.c_str(), 14, text, 0.6f, 0, "Rajdhani");
    Label(vg, bx + 20 + fw, by + 13.5f, nt.c_str(), 12, kAmber, 0.8f, 0, "Saira");
    Label(vg, bx + 32 + fw + nw, by + 13.5f, lt.c_str(), 14, text, 0.6f, 0, "Rajdhani");
    hoveredNote = note;
  }
  // Ends the module's clip, so keyboard and buttons are drawn without it, as they are in the
  // layer.
  nvgRestore(vg);

  // Drawn after the read-out so that it covers the foot of the vertical line, with the key nearest
  // the pointer lit.
  if (K.h > 0 && readOut) DrawKeyboard(vg, axis, K, a4, hoveredNote, curve1);
  // Comes last because the level tag can reach the keyboard button.
  if (readOut) chrome();
}

}  // namespace spectrum_ui
