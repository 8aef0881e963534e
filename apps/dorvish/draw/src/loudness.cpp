/*
 * Draws the loudness module from top to bottom: target chip and heading, the read-out block with
 * its two bars, then the history graph. The target decides most of the picture, because the value
 * scale hangs on it, runs from 10 above it downwards and is shared by bars and graph through YOf.
 * Sizes depend on the compact flag and on the height of the read-out block, with three height
 * classes indexing the spacing tables. HistorySegments cuts the stored values into unbroken runs,
 * which are then painted as areas, curves and an end dot. Model and layout are only read.
 */
#include <algorithm>
#include <cmath>

#include "brand/tracked.h"
#include "dorvish/draw.h"
#include "dorvish/text.h"
#include "draw_shared.h"

namespace spectrum_ui {

namespace {

const NVGcolor kLabelGrey = nvgRGBA(140, 143, 149, 255), kPaleGrey = nvgRGBA(176, 179, 185, 255),
               kBright = nvgRGBA(240, 241, 243, 255), kValue = nvgRGBA(214, 216, 220, 255),
               kRule = nvgRGBA(42, 44, 48, 255), kTrack = nvgRGBA(14, 15, 18, 255);

constexpr const char* kShortNames[6] = {"STREAM", "APPLE", "EBU", "ATSC", "CLUB", "CUSTOM"};
// Same order as the names above; CUSTOM has no entry, as its level comes from a parameter.
constexpr double kLevels[5] = {-14, -16, -23, -24, -8};

// hi is at the top and lo at the bottom, and values beyond them stick to the edge. With r.y = 0, a
// height of 200, lo = -40 and hi = -4, a value of -13 lands at 200 * 9 / 36 = 50. hi must be above
// lo.
float YOf(const Rect& r, double v, double lo, double hi) {
  return static_cast<float>(r.y + r.h * (hi - std::clamp(v, lo, hi)) / (hi - lo));
}

// Half a pixel puts a line of width 1 on exactly one pixel row or column instead of smearing it
// over two.
float Pixel(float v) { return std::round(v) + 0.5f; }

// Leaves face and size set in the context, so text drawn directly with nvgText afterwards has to
// set its own.
float Width(NVGcontext* vg, const char* text, float size, float tracking, const char* face = "Saira") {
  nvgFontFace(vg, face);
  nvgFontSize(vg, size);
  return sk_ui::TrackedWidth(vg, text, tracking);
}

void Rule(NVGcontext* vg, float x0, float x1, float y) {
  nvgBeginPath(vg);
  nvgMoveTo(vg, x0, y);
  nvgLineTo(vg, x1, y);
  nvgStrokeColor(vg, kRule);
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
}

}  // namespace

double LoudnessTarget(const double* p) {
  // Settings that round to 5 or more mean the custom level in p[13]; below that the table decides,
  // so 2 gives -23.
  if (std::round(p[12]) >= 5) return p[13];
  return kLevels[Choice(p[12], 5)];
}

// Seconds between two time marks for a window of W seconds: 30 gets 5, 60 gets 10 and 300 gets 60.
// DrawLoudnessModule thins out the captions by itself when marks come too close.
double HistoryTick(double W) {
  if (W <= 40) return 5;
  if (W <= 90) return 10;
  if (W <= 400) return 60;
  if (W <= 1800) return 300;
  return 600;
}

// Values of -199 or less are gaps that end a run. The result always holds at least one segment,
// possibly empty, so back() can be used. When the newest values are gaps, the last segment stays
// empty, and DrawLoudnessModule relies on that to leave out the end dot.
std::vector<Points> HistorySegments(const std::vector<float>& values, const std::vector<float>& ages, const Rect& G,
                                    double W, float x0, float cw, double lo, double hi) {
  std::vector<Points> out(1);
  const size_t n = values.size();
  for (size_t i = 0; i < n; ++i) {
    if (values[i] <= -199) {
      // Several gaps in a row open only one new segment.
      if (!out.back().empty()) out.emplace_back();
      continue;
    }
    // With one age per value the age sets the place: 15 s in a window of 60 s and 600 pixels is
    // 150 left of the right edge. Otherwise the values are spread evenly over cw from x0, and n >
    // 1 avoids dividing by zero.
    const float x = ages.size() == n ? static_cast<float>(G.x + G.w - (ages[i] / W) * G.w)
                                     : x0 + (n > 1 ? i * cw / (n - 1) : 0);
    out.back().push_back({x, YOf(G, values[i], lo, hi)});
  }
  return out;
}

void DrawLoudnessBar(NVGcontext* vg, const Rect& r, double value, double max, double target, double lo, double hi,
                     NVGcolor colour, NVGcolor targetColour) {
  RoundRect(vg, r, 4);
  nvgFillColor(vg, kTrack);
  nvgFill(vg);
  if (std::isfinite(value) && value > lo) {
    const float yv = YOf(r, value, lo, hi);
    // The fill ends 3 above the track's bottom, so for a value just over lo the height would be
    // negative without the max.
    RoundRect(vg, {r.x + 3, yv, r.w - 6, std::max(0.0f, r.y + r.h - 3 - yv)}, 2.5f);
    // The gradient spans the whole track rather than the fill, so a given height keeps its shade
    // while the value moves.
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, r.y + r.h, 0, r.y, nvgTransRGBAf(colour, 0.35f), colour));
    nvgFill(vg);
  }
  if (std::isfinite(max) && max > lo) {
    nvgBeginPath(vg);
    nvgRect(vg, r.x + 3, YOf(r, max, lo, hi) - 1, r.w - 6, 2);
    nvgFillColor(vg, kBright);
    nvgFill(vg);
  }
  // Comes last, so the target line lies over the fill and the maximum mark. It sticks out 4 on
  // each side.
  nvgBeginPath(vg);
  nvgRect(vg, r.x - 4, YOf(r, target, lo, hi) - 0.75f, r.w + 8, 1.5f);
  nvgFillColor(vg, targetColour);
  nvgFill(vg);
}

void DrawChip(NVGcontext* vg, const Rect& r, const char* label, const char* value, NVGcolor colour, bool hot) {
  RoundRect(vg, r, r.h / 2);
  nvgFillColor(vg, hot ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(30, 32, 36, 255));
  nvgFill(vg);
  nvgStrokeWidth(vg, 1);
  nvgStrokeColor(vg, nvgTransRGBAf(colour, hot ? 0.9f : 0.55f));
  nvgStroke(vg);
  // Sizes and tracking here must equal those in the two Label calls, as label, gap of 8 and value
  // are centred as one group.
  const float lw = Width(vg, label, 12, 2), vw = Width(vg, value, 15, 1);
  const float x0 = r.x + r.w / 2 - (lw + 8 + vw) / 2;
  Label(vg, x0, r.y + r.h / 2, label, 12, kLabelGrey, 2, 0, "Saira");
  Label(vg, x0 + lw + 8, r.y + r.h / 2 + 0.5f, value, 15, colour, 1, 0, "Saira");
}

void DrawLoudnessModule(NVGcontext* vg, const Model& model, const Layout& l) {
  const double* p = model.params.data();
  const auto& set = model.colours.moduleColours[1];
  const NVGcolor shortC = Colour(set[5]), momC = Colour(set[6]), targetC = Colour(set[7]), inC = Colour(set[8]),
                 overC = Colour(set[9]);
  const Rgb grid = set[4];
  const LoudnessData& d = model.loudness;
  const Rect M = l.moduleRect[1];
  const bool compact = l.loudnessNarrow;
  const double T = LoudnessTarget(p);
  const bool lu = std::round(p[17]) == 1;
  // Values of -70 and below count as nothing measured and are printed as dashes by F.
  auto shown = [](double v) { return std::isfinite(v) && v > -70; };
  // In LU mode numbers are relative to the target and carry a sign: -20.3 against a target of -23
  // reads +2.7.
  auto F = [&](double v) { return shown(v) ? Fixed(lu ? v - T : v, 1, lu) : std::string("-.-"); };
  const char* unit = lu ? "LU" : "LUFS";
  const double R = std::isfinite(p[18]) ? std::clamp(p[18], 12.0, 72.0) : 36.0;
  // For a target of -14 and the default range of 36 the scale runs from -4 down to -40.
  const double hi = T + 10, lo = hi - R;

  ModuleSurface(vg, M);

  // Target chip.
  {
    const Rect C = l.loudnessTarget;
    const bool hot = model.hoverKind == HitLoudnessTarget;
    std::string text = compact                  ? Fixed(T, 0)
                       : std::round(p[12]) >= 5 ? "CUSTOM  " + Fixed(T, 1)
                                                : std::string(kShortNames[Choice(p[12], 6)]) + "  " + Fixed(T, 0);
    const float lw = Width(vg, "TARGET", 12, 2) + 8;
    float tw = Width(vg, text.c_str(), 15, 1);
    // Too long a text falls back to the bare number. The word TARGET appears only if it still fits
    // beside whatever text is left.
    if (tw > C.w - 4) {
      text = Fixed(T, 0);
      tw = Width(vg, text.c_str(), 15, 1);
    }
    float x = C.x + 2;
    if (lw + tw <= C.w) {
      Label(vg, x, C.y + C.h / 2, "TARGET", 12, hot ? kPaleGrey : kLabelGrey, 2, 0, "Saira");
      x += lw;
    }
    Label(vg, x, C.y + C.h / 2 + 0.5f, text.c_str(), 15, nvgTransRGBAf(targetC, hot ? 1.0f : 0.85f), 1, 0, "Saira");
  }
  DrawTextButton(vg, l.loudnessReset, "RESET", model.hoverKind == HitLoudnessReset, false);
  // Right-hand limit for the heading: 10 before the curve button if there is one, else 12 before
  // the module's gear.
  const float L = l.curveButton.w > 0 ? l.curveButton.x - 10 : l.moduleGear[1].x - 12;
  float hd;
  if (compact) {
    if (M.x + 22 + Width(vg, "LOUDNESS", 13, 2.4f) <= L)
      Label(vg, M.x + 22, M.y + 23, "LOUDNESS", 13, kLabelGrey, 2.4f, 0, "Saira");
    hd = 4;
  } else {
    static const char* const times[4] = {"30 S", "1 MIN", "5 MIN", "ALL"};
    DrawChip(vg, l.loudnessTime, "TIME", times[Choice(p[16], 4)], kValue, model.hoverKind == HitLoudnessTime);
    float x = M.x + 27;
    const float y = M.y + 23;
    const std::pair<const char*, NVGcolor> entries[3] = {{"SHORT-TERM", shortC}, {"MOMENTARY", momC},
                                                         {"TARGET", targetC}};
    for (const auto& [label, colour] : entries) {
      const float w = Width(vg, label, 13, 2.4f);
      // An entry that does not fit is skipped without moving x, so a shorter one after it can
      // still take the place.
      if (x + 26 + w > L) continue;
      RoundRect(vg, {x, y - 1.5f, 16, 3}, 1.5f);
      nvgFillColor(vg, colour);
      nvgFill(vg);
      Label(vg, x + 26, y, label, 13, kLabelGrey, 2.4f, 0, "Saira");
      x += 26 + w + 30;
    }
    hd = 10;
  }

  // Read-out block.
  const Rect B = l.loudnessNumbers;
  // cls is the height class, 0 for 300 and up, 1 for 240 and up, 2 below. The zeros in the tables
  // for class 2 go unused, as the MAX lines need a height of 240.
  const int cls = B.h >= 300 ? 0 : B.h >= 240 ? 1 : 2;
  static constexpr float kRule1[3] = {20, 14, 8}, kGap[3] = {22, 16, 10}, kKept[3] = {92, 88, 34},
                         kLeast[3] = {60, 56, 34}, kLabelDy[3] = {8, 6, 5}, kValueDy[3] = {42, 29, 24},
                         kMaxDy[3] = {78, 53, 0}, kMaxSize[3] = {18, 15, 0}, kRule2[3] = {18, 12, 8},
                         kBottom[3] = {30, 24, 14};
  const float valueSize = cls == 0 ? (compact ? 30.0f : 34.0f) : cls == 1 ? 25.0f : 20.0f;
  const float labelSize = cls == 2 ? 11.0f : (compact ? 11.0f : 12.0f);
  Label(vg, B.x, B.y + hd + 8, "INTEGRATED", 13, kLabelGrey, 3, 0, "Saira");
  float S = compact ? std::min(0.24f * B.w, 60.0f) : 86.0f;
  if (B.h < 300) S = std::min(S, std::max(0.19f * B.h, 36.0f));
  // Low blocks shrink the big number in two stages. At a height of 200 in the wide form, 86 first
  // drops to 38, which is 0.19 * 200, and here to 34, which is 0.17 * 200, always between 24 and
  // 36.
  if (B.h < 240) S = std::min(S, 0.17f * B.h < 24 ? 24.0f : std::min(0.17f * B.h, 36.0f));
  nvgSave(vg);
  nvgIntersectScissor(vg, B.x - 6, B.y - 6, B.w + 12, B.h + 8);
  const bool integratedShown = shown(d.integrated);
  const float yb = B.y + hd + S + (B.h < 240 ? 16 : 2);
  nvgFontFace(vg, "Rajdhani");
  nvgFontSize(vg, S);
  nvgFontBlur(vg, 0);
  nvgFillColor(vg, integratedShown ? kBright : kDim);
  nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
  const std::string number = F(d.integrated);
  // nvgText returns where the text ends, so the unit follows the number whatever its length.
  const float e = nvgText(vg, B.x - 3, yb, number.c_str(), nullptr);
  Label(vg, e + 8, yb - 12, unit, compact ? 13.0f : 15.0f, kPaleGrey, 2, 0, "Saira");
  if (integratedShown) {
    const double dist = d.integrated - T;
    const double tol = std::isfinite(p[14]) ? p[14] : 1;
    // Within the tolerance, louder and quieter each have a colour. At a target of -14 and a
    // tolerance of 1, -12.6 is 1.4 over and gets overC. The tiny slack keeps a distance equal to
    // the tolerance from falling outside through rounding.
    const NVGcolor c = std::fabs(dist) <= tol + 1e-9 ? inC : dist > 0 ? overC : shortC;
    Label(vg, B.x + B.w, yb - 12, (Fixed(dist, 1, true) + " LU").c_str(), compact ? 17.0f : 20.0f, c, 1, 2,
          "Rajdhani");
    // In a low block this caption moves up to the line of INTEGRATED, as there is no room above
    // the distance.
    Label(vg, B.x + B.w, B.h < 240 ? B.y + hd + 8 : yb - 12 - (compact ? 34 : 40), "TO TARGET", 11, kDim, 2, 2,
          "Saira");
  }
  const float y1 = yb + kRule1[cls];
  Rule(vg, B.x, B.x + B.w, y1);
  const float top = y1 + kGap[cls];
  // The bars get the height left after kKept, the room for the lines below them. In class 0 its 92
  // are 18 to the rule, 30 to the captions, 28 to the values and 16 to spare. kLeast wins in a
  // tight block, and the scissor then cuts what runs over.
  const float bh = std::max(B.y + B.h - kKept[cls] - top, kLeast[cls]);
  for (int c = 0; c < 2; ++c) {
    const float x = B.x + c * B.w / 2, tx = x + (compact ? 28 : 40);
    const NVGcolor colour = c == 0 ? momC : shortC;
    const double value = c == 0 ? d.momentary : d.shortTerm;
    const double max = c == 0 ? d.maxMomentary : d.maxShortTerm;
    DrawLoudnessBar(vg, {x, top, compact ? 18.0f : 26.0f, bh}, value, max, T, lo, hi, colour, targetC);
    const char* label = c == 0 ? (compact ? "MOMENT." : "MOMENTARY") : (compact ? "SHORT" : "SHORT-TERM");
    Label(vg, tx, top + kLabelDy[cls], label, labelSize, kLabelGrey, compact ? 1.4f : 2.4f, 0, "Saira");
    Label(vg, tx, top + kValueDy[cls], F(value).c_str(), valueSize, colour, 0.5f, 0, "Rajdhani");
    if (B.h >= 240) {
      Label(vg, tx, top + kMaxDy[cls], "MAX", 11, kDim, 2, 0, "Saira");
      Label(vg, tx + 40, top + kMaxDy[cls] + 0.5f, F(max).c_str(), kMaxSize[cls], kValue, 0.5f, 0, "Rajdhani");
    }
  }
  const float y2 = top + bh + kRule2[cls];
  Rule(vg, B.x, B.x + B.w, y2);
  const std::string range = std::isfinite(d.loudnessRange) ? Fixed(d.loudnessRange, 1) + " LU" : "-.- LU";
  const bool tpShown = std::isfinite(d.maxTruePeak) && d.maxTruePeak > -100;
  const std::string tp = tpShown ? Fixed(d.maxTruePeak, 1) + " dBTP" : "-.- dBTP";
  const NVGcolor tpColour = tpShown && d.maxTruePeak > p[15] ? overC : kValue;
  if (B.h >= 240) {
    const float ly = y2 + kBottom[cls];
    Label(vg, B.x, ly, compact ? "LRA" : "LOUDNESS RANGE", 11.5f, kLabelGrey, 2, 0, "Saira");
    Label(vg, B.x + B.w / 2, ly, compact ? "TRUE PEAK" : "TRUE PEAK MAX", 11.5f, kLabelGrey, 2, 0, "Saira");
    Label(vg, B.x, ly + 28, range.c_str(), 24, kValue, 0.5f, 0, "Rajdhani");
    Label(vg, B.x + B.w / 2, ly + 28, tp.c_str(), 24, tpColour, 0.5f, 0, "Rajdhani");
  } else {
    const float ly = y2 + 14;
    Label(vg, B.x, ly, "LRA", 11, kLabelGrey, 2, 0, "Saira");
    const float lraW = Width(vg, "LRA", 11, 2);
    Label(vg, B.x + lraW + 8, ly + 0.5f, range.c_str(), 16, kValue, 0.5f, 0, "Rajdhani");
    Label(vg, B.x + B.w / 2, ly, "TP", 11, kLabelGrey, 2, 0, "Saira");
    const float tpW = Width(vg, "TP", 11, 2);
    Label(vg, B.x + B.w / 2 + tpW + 8, ly + 0.5f, tp.c_str(), 16, tpColour, 0.5f, 0, "Rajdhani");
  }
  // Has to come before the return below, or the scissor would stay in force when there is no
  // graph.
  nvgRestore(vg);

  // History graph.
  const Rect G = l.loudnessGraph;
  if (!(G.w > 0)) return;
  const double step = hi - lo > 40 ? 12 : 6;
  const double off = lu ? T : 0;
  // Starts at the highest multiple of step not above hi. In LU mode multiples count from the
  // target: for a target of -14 the first line is at -8 and reads +6, while in LUFS mode it is at
  // -6.
  for (double v = std::floor((hi - off) / step) * step + off; v >= lo; v -= step) {
    const float y = Pixel(YOf(G, v, lo, hi));
    if (y < G.y + 4) continue;
    nvgBeginPath(vg);
    nvgMoveTo(vg, G.x, y);
    nvgLineTo(vg, G.x + G.w, y);
    nvgStrokeColor(vg, Colour(grid, 10));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const std::string text = lu ? Fixed(v - T, 0, true) : Fixed(v, 0);
    Label(vg, G.x + G.w + 40, y, text.c_str(), 12, kDim, 0.5f, 2, "Saira");
  }
  static constexpr double kLoudHistorySeconds[3] = {30, 60, 300};
  const int choice = Choice(p[16], 4);
  const auto& h = d.history;
  // The fourth choice shows the whole history; the minimum of 10 keeps W from being zero when
  // little or nothing is stored.
  const double W = choice < 3 ? kLoudHistorySeconds[choice] : std::max(h.seconds, 10.0);
  const double t0 = HistoryTick(W);
  const float px = static_cast<float>(std::max(1.0, t0 / W * G.w));
  // Captions need 46 pixels each. Marks 40 apart give k = 2, so every second one is labelled,
  // while all keep their line.
  const int k = std::max(1, static_cast<int>(std::ceil(46 / px)));
  for (int i = 0; i * t0 <= W + 0.000001; ++i) {
    const double t = i * t0;
    const float x = Pixel(static_cast<float>(G.x + G.w - t / W * G.w));
    nvgBeginPath(vg);
    nvgMoveTo(vg, x, G.y);
    nvgLineTo(vg, x, G.y + G.h);
    nvgStrokeColor(vg, Colour(grid, 8));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    std::string label;
    if (i == 0)
      label = "NOW";
    else if (x > G.x + 14 && i % k == 0)
      label = t0 < 60 ? "-" + Fixed(t, 0) + "s" : "-" + Fixed(t / 60, 0) + "m";
    if (!label.empty()) Label(vg, x, G.y + G.h + 16, label.c_str(), 12, kDim, 1, 1, "Saira");
  }
  const double tol = std::isfinite(p[14]) ? p[14] : 1;
  const float bandTop = YOf(G, T + tol, lo, hi), bandBottom = YOf(G, T - tol, lo, hi);
  nvgBeginPath(vg);
  nvgRect(vg, G.x, bandTop, G.w, bandBottom - bandTop);
  nvgFillColor(vg, WithAlpha(targetC, 18));
  nvgFill(vg);
  const float yT = Pixel(YOf(G, T, lo, hi));
  nvgBeginPath(vg);
  nvgMoveTo(vg, G.x, yT);
  nvgLineTo(vg, G.x + G.w, yT);
  nvgStrokeColor(vg, WithAlpha(targetC, 170));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  // The string built here lives until the call has ended, which is long enough for c_str();
  // keeping that pointer for later use would not work.
  Label(vg, G.x + 8, YOf(G, T, lo, hi) - 11, lu ? "0 LU" : (Fixed(T, 1) + " LUFS").c_str(), 11,
        WithAlpha(targetC, 200), 1.5f, 0, "Saira");
  if (h.shortTerm.size() >= 2 && h.momentary.size() == h.shortTerm.size()) {
    // Used when ages are missing. A history shorter than the window fills only the right part: 15
    // s of 60 s on 600 pixels is 150.
    const float cw = static_cast<float>(std::min(h.seconds / W, 1.0) * G.w);
    const float x0 = G.x + G.w - cw;
    const auto shortSegs = HistorySegments(h.shortTerm, h.age, G, W, x0, cw, lo, hi);
    const auto momSegs = HistorySegments(h.momentary, h.age, G, W, x0, cw, lo, hi);
    nvgSave(vg);
    nvgIntersectScissor(vg, G.x, G.y, G.w, G.h);
    for (const Points& s : shortSegs) {
      if (s.size() < 2) continue;
      nvgBeginPath(vg);
      CurvePath(vg, s);
      // The curve is led down to the graph's bottom and back below its first point, which closes
      // the area to be filled.
      nvgLineTo(vg, s.back().first, G.y + G.h);
      nvgLineTo(vg, s.front().first, G.y + G.h);
      nvgClosePath(vg);
      nvgFillPaint(vg, nvgLinearGradient(vg, 0, YOf(G, T + 6, lo, hi), 0, G.y + G.h, nvgTransRGBAf(shortC, 0.25f),
                                         nvgTransRGBAf(shortC, 0)));
      nvgFill(vg);
    }
    for (const Points& s : momSegs)
      if (s.size() >= 2) GlowCurve(vg, s, momC, nvgTransRGBAf(momC, 0.55f), 1, 0);
    const float g = 0.9f * Choice(p[11], 3);
    // Drawn after the momentary curves, so the short-term line stays on top.
    for (const Points& s : shortSegs)
      if (s.size() >= 2) GlowCurve(vg, s, shortC, shortC, 1.8f, g);
    nvgRestore(vg);
    // Drawn after nvgRestore, so the scissor does not cut the dot in half at the right edge. A
    // last run of a single point gets a dot but no curve.
    if (!shortSegs.back().empty()) {
      const auto [mx, my] = shortSegs.back().back();
      nvgBeginPath(vg);
      nvgCircle(vg, mx, my, 12);
      nvgFillPaint(vg, nvgRadialGradient(vg, mx, my, 2, 12, nvgTransRGBAf(shortC, 0.45f), nvgTransRGBAf(shortC, 0)));
      nvgFill(vg);
      nvgBeginPath(vg);
      nvgCircle(vg, mx, my, 4);
      nvgFillColor(vg, shortC);
      nvgFill(vg);
    }
  }
}

}  // namespace spectrum_ui
