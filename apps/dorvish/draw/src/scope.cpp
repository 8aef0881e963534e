/*
 * Draws the oscilloscope module. ScopeWindowOf picks which samples to show, ScopeTracePoints
 * reduces them to points for each pixel column, and ScopeTraces strokes the two channels.
 * DrawScopeModule keeps everything that stands still in a cached layer and draws the traces and
 * the status line on top in every call. Whether the trigger caught and the time really shown
 * travel back through reference arguments, so the status text has to be built after the traces.
 */
#include <algorithm>
#include <cmath>

#include "brand/tracked.h"
#include "dorvish/meters.h"
#include "dorvish/text.h"
#include "draw_shared.h"

namespace spectrum_ui {

namespace {
constexpr int kScopeTime = 27, kScopeTrigger = 28, kScopeChannels = 29, kGlowParam = 11;

// A value that is not finite becomes 20 ms before it can reach the clamp, which would pass a NaN
// through.
double ScopeMs(const double* params) {
  const double t = params[kScopeTime];
  return std::isfinite(t) ? std::clamp(t, 2.0, 80.0) : 20.0;
}
}  // namespace

// Chooses the span of x to show. With fewer than 64 samples, channels of unequal length or a rate
// that is not positive (NaN included), it returns with drawn as it was by default and only ms set.
ScopeWindow ScopeWindowOf(const std::vector<float>& x, size_t secondCount, double scopeMs, double sampleRate,
                          bool trigger) {
  ScopeWindow w;
  w.ms = std::isfinite(scopeMs) ? std::clamp(scopeMs, 2.0, 80.0) : 20.0;
  const size_t count = x.size();
  if (count < 64 || secondCount != count || !(sampleRate > 0)) return w;
  // 20 ms at 48000 Hz gives 960 samples.
  long n = std::lround(w.ms * sampleRate / 1000);
  if (n < 16)
    n = 16;
  else
    n = std::min<long>(n, static_cast<long>(count / 2));
  // At most half the samples are shown, which leaves room to look for a trigger before the window.
  // ms is worked out again from the real length: with 4096 samples at 48000 Hz, 80 ms shrinks to
  // 2048 samples, about 42.7 ms.
  w.length = static_cast<int>(n);
  w.ms = n * 1000.0 / sampleRate;
  long s = static_cast<long>(count) - n;
  w.start = static_cast<int>(s);
  if (trigger) {
    // The search goes back one window length at most, and lower is at least 1, so x[i - 1] stays
    // inside the buffer.
    const long lower = s > n ? s - n : 1;
    // Going backwards from the latest possible start finds the most recent upward zero crossing,
    // and any start found still has a whole window after it. Without a crossing the newest samples
    // are shown.
    for (long i = s; i > lower; --i) {
      if (x[i - 1] < 0 && x[i] >= 0) {
        w.start = static_cast<int>(i);
        w.triggered = true;
        break;
      }
    }
  }
  w.drawn = true;
  return w;
}

// Fills both point lists as x, y pairs; note that second comes before first in the arguments. On
// false the lists are untouched, but triggered and ms are set, so the status line can still show
// the chosen time.
bool ScopeTracePoints(const Model& model, const Rect& P, std::vector<float>& second, std::vector<float>& first,
                      bool& triggered, double& ms) {
  const auto& L = model.meters.scopeL;
  const auto& Rr = model.meters.scopeR;
  triggered = false;
  ms = ScopeMs(model.params.data());
  if (L.size() < 64 || Rr.size() != L.size()) return false;
  const size_t count = L.size();
  const bool ms_mode = Choice(model.params[kScopeChannels], 2) == 1;
  std::vector<float> X(count), Y(count);
  for (size_t i = 0; i < count; ++i) {
    // In mid/side mode the half sum and half difference: L = 0.6 and R = 0.2 give 0.4 and 0.2.
    X[i] = ms_mode ? (L[i] + Rr[i]) / 2 : L[i];
    Y[i] = ms_mode ? (L[i] - Rr[i]) / 2 : Rr[i];
  }
  // The trigger looks at X alone, and both traces use the window it finds, which keeps them
  // aligned in time.
  const ScopeWindow w = ScopeWindowOf(X, count, ms, model.sampleRate, model.params[kScopeTrigger] > 0.5);
  if (!w.drawn) return false;
  triggered = w.triggered;
  ms = w.ms;
  // One column for each unit of width; at least 2, since x is divided by n - 1.
  const int n = std::max(static_cast<int>(P.w), 2);
  const float g = model.scopeGain;
  // A value of 1 after the gain reaches 46% of the height from the centre. The limit of 1.1 lies
  // just outside the plot, where the caller's clip cuts it.
  auto yOf = [&](float v) { return P.y + P.h / 2 - 0.46f * P.h * std::clamp(g * v, -1.1f, 1.1f); };
  auto path = [&](const std::vector<float>& s, std::vector<float>& pts) {
    pts.clear();
    pts.reserve(4 * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const float x = P.x + i * P.w / (n - 1);
      // Column i covers the samples a to b - 1: with 960 samples over 320 columns, column 5 takes
      // 15, 16 and 17. With fewer samples than columns, a + 1 still gives each column one.
      const long a = w.start + static_cast<long>(std::floor(static_cast<double>(i) * w.length / n));
      long b = std::max(w.start + static_cast<long>(std::floor(static_cast<double>(i + 1) * w.length / n)), a + 1);
      b = std::min<long>(b, static_cast<long>(count));
      if (a >= static_cast<long>(count)) break;
      float lo = s[a], hi = s[a];
      for (long j = a + 1; j < b; ++j) {
        lo = std::min(lo, s[j]);
        hi = std::max(hi, s[j]);
      }
      pts.push_back(x);
      pts.push_back(yOf(hi));
      // A column whose samples differ gets its highest and lowest value, so short peaks survive
      // the reduction; a nearly flat one needs a single point.
      if (hi - lo > 0.002f) {
        pts.push_back(x);
        pts.push_back(yOf(lo));
      }
    }
  };
  path(Y, second);
  path(X, first);
  return true;
}

// Inside, a is the second trace and b the first. The second is stroked before the first's glow and
// line, so the first stays on top.
void ScopeTraces(NVGcontext* vg, const Model& model, const Rect& P, NVGcolor first, NVGcolor second, NVGcolor glow,
                 float width, bool& triggered, double& ms) {
  std::vector<float> a, b;
  if (!ScopeTracePoints(model, P, a, b, triggered, ms)) return;
  StrokePolyline(vg, a, second, width);
  if (glow.a > 0) StrokePolyline(vg, b, glow, 4 * width);
  StrokePolyline(vg, b, first, width);
}

// For example "20 MS  |  TRIG  |  x2.0"; the gain is left out up to 1.05, and TRIG or FREE appears
// only with the trigger on.
std::string ScopeStatus(double ms, bool triggerOn, bool triggered, double gain) {
  std::string s = Fixed(ms, 0) + " MS";
  if (triggerOn) s += triggered ? "  |  TRIG" : "  |  FREE";
  if (gain > 1.05) s += "  |  x" + Fixed(gain, 1);
  return s;
}

void DrawScopeModule(NVGcontext* vg, const Model& model, const Layout& layout) {
  const Rect& R = layout.moduleRect[5];
  if (!(R.w > 0)) return;
  const PaletteView pal{model.colours.moduleColours[5].data()};
  const NVGcolor grey = nvgRGBA(140, 143, 149, 255), dim = nvgRGBA(88, 91, 97, 255);
  // Surface, title, plot, grid and legend stand still: kept as a layer. The legend lies
  // above the plot, so drawing it before the traces changes no pixel.
  const Rect P{R.x + 16, R.y + 40, R.w - 32, std::max(R.h - 72, 30.0f)};
  const bool midSide = Choice(model.params[kScopeChannels], 2) == 1;
  const float bound = layout.moduleGear[5].x - 10;
  kv::canvas::LayerKey key;
  // Whatever changes the layer's picture has to be in this key, or an outdated layer would stay on
  // screen. The traces and the status are drawn outside the layer and need no entry.
  key.add(R).add(model.colours.moduleColours[5]).add(midSide).add(bound).add(SurfaceLight());
  const Rect cell = CellOf(R);
  if (kv::canvas::beginLayer(vg, kv::canvas::LayerKey().add("DrawScopeModule").value(), key.value(), cell.x, cell.y, cell.w,
                             cell.h)) {
    nvgSave(vg);
    ModuleSurface(vg, R);
    Label(vg, R.x + 22, R.y + 23, "OSCILLOSCOPE", 13, grey, 2.4f, 0, "Saira");
    RoundRect(vg, P, 4);
    nvgFillColor(vg, nvgRGBA(14, 15, 18, 255));
    nvgFill(vg);
    nvgBeginPath(vg);
    for (int k = 1; k <= 9; ++k) {
      const float x = std::round(P.x + k * P.w / 10) + 0.5f;
      nvgMoveTo(vg, x, P.y);
      nvgLineTo(vg, x, P.y + P.h);
    }
    for (int k = 1; k <= 7; ++k) {
      const float y = std::round(P.y + k * P.h / 8) + 0.5f;
      nvgMoveTo(vg, P.x, y);
      nvgLineTo(vg, P.x + P.w, y);
    }
    nvgStrokeColor(vg, Colour(pal[kGrid], 12));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // Lies over the fourth of the horizontal grid lines and is stroked in a stronger alpha to mark
    // zero.
    const float cy = std::round(P.y + P.h / 2) + 0.5f;
    nvgBeginPath(vg);
    nvgMoveTo(vg, P.x, cy);
    nvgLineTo(vg, P.x + P.w, cy);
    nvgStrokeColor(vg, Colour(pal[kGrid], 34));
    nvgStroke(vg);

    const float x0 = R.x + 160;
    // Each legend entry is dropped when it has less than 60 before the gear; the second is tried
    // only if the first fits.
    if (x0 + 60 <= bound) {
      RoundRect(vg, {x0, R.y + 21.5f, 14, 3}, 1.5f);
      nvgFillColor(vg, Colour(pal[kCurve1]));
      nvgFill(vg);
      const char* first = midSide ? "MID" : "LEFT";
      Label(vg, x0 + 22, R.y + 23, first, 11, grey, 2, 0, "Saira");
      const float x1 = x0 + 22 + sk_ui::TrackedWidth(vg, first, 2) + 22;
      if (x1 + 60 <= bound) {
        RoundRect(vg, {x1, R.y + 21.5f, 14, 3}, 1.5f);
        nvgFillColor(vg, Colour(pal[kCurve2]));
        nvgFill(vg);
        Label(vg, x1 + 22, R.y + 23, midSide ? "SIDE" : "RIGHT", 11, grey, 2, 0, "Saira");
      }
    }
    nvgRestore(vg);
  }
  // Outside the if, so it closes the layer whether or not its content was drawn anew.
  kv::canvas::endLayer(vg);

  nvgSave(vg);
  nvgIntersectScissor(vg, P.x, P.y, P.w, P.h);
  bool triggered = false;
  double ms = 0;
  const int glowLevel = Choice(model.params[kGlowParam], 3);
  // Glow levels 0, 1 and 2 give alphas of 0, 30 and 61; at 0, ScopeTraces skips the glow stroke.
  ScopeTraces(vg, model, P, Colour(pal[kCurve1]), Colour(pal[kCurve2], 200),
              Colour(pal[kGlow], static_cast<int>(glowLevel * 0.12 * 255)), 1.3f, triggered, ms);
  nvgRestore(vg);

  const bool triggerOn = model.params[kScopeTrigger] > 0.5;
  const std::string status = ScopeStatus(ms, triggerOn, triggered, model.scopeGain);
  Label(vg, P.x + P.w, P.y + P.h + 14, status.c_str(), 11, triggered ? kAmber : dim, 2, 2, "Saira");
  Label(vg, P.x, P.y + P.h + 14, "0", 11, dim, 1, 0, "Rajdhani");
}

}  // namespace spectrum_ui
