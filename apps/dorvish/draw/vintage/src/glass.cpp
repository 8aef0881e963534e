/*
 * Paints the frames, glass panes, sunken panels and surface wear that the instrument modules are
 * built from. A bezel is laid from the outside in: shadow, frame, then the pane inset by GlassOf.
 * The Kept variants wrap the same painting in a layer whose key holds the tuning and the
 * rectangles, so an unchanged key can reuse the earlier picture. Wear marks come from hashes of a
 * seed and an index, not from a running generator, so the same rectangle, seed and tuning put them
 * in the same places.
 */
#include <algorithm>
#include <cmath>

#include "dorvish/vintage.h"

namespace spectrum_ui::vintage {

namespace {

NVGcolor Rgba(int r, int g, int b, int a) {
  // Clamping comes before the narrowing cast, since 300 cast straight to a byte would wrap to 44
  // instead of stopping at 255.
  auto byte = [](int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); };
  return nvgRGBA(byte(r), byte(g), byte(b), byte(a));
}

void FillRounded(NVGcontext* vg, float x, float y, float w, float h, float radius, NVGcolor colour) {
  nvgBeginPath(vg);
  nvgRoundedRect(vg, x, y, w, h, radius);
  nvgFillColor(vg, colour);
  nvgFill(vg);
}

void FillRect(NVGcontext* vg, const Rect& r, NVGpaint paint) {
  nvgBeginPath(vg);
  nvgRect(vg, r.x, r.y, r.w, r.h);
  nvgFillPaint(vg, paint);
  nvgFill(vg);
}

}  // namespace

// Adds a hole to the path being built, so call it after the outer rectangle and before the fill.
// The shade then skips pixels where its gradient is fully clear. With f = 10 the inset d is 6, and
// a 100 by 40 area gets an 88 by 28 hole.
void CutShadeMiddle(NVGcontext* vg, float x, float y, float w, float h, float f) {
  // Inside this inset the gradient is at its inner colour; the extra pixel keeps the cut's
  // smoothed edge there too.
  const float d = f / 2 + 1;
  // Too small an area gets no hole and is filled whole, which looks the same. Written as a
  // negation so that NaN sizes also leave here.
  if (!(w > 2 * d + 1 && h > 2 * d + 1)) return;
  nvgRect(vg, x + d, y + d, w - 2 * d, h - 2 * d);
  nvgPathWinding(vg, NVG_HOLE);
}

Rect GlassOf(const Rect& r) { return {r.x + 8, r.y + 8, r.w - 16, r.h - 16}; }

Rect Union(const Rect& a, const Rect& b) {
  const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  return {x0, y0, std::max(a.x + a.w, b.x + b.w) - x0, std::max(a.y + a.h, b.y + b.h) - y0};
}

// Starts with the tuning, so a change of wear or glow gives a new key even when no rectangle
// moved. Callers append whatever else their painting reads.
kv::canvas::LayerKey StillKey(std::initializer_list<Rect> rects) {
  kv::canvas::LayerKey key;
  key.add(CurrentTuning());
  for (const Rect& r : rects) key.add(r);
  return key;
}

Rect KeptBezel(NVGcontext* vg, int module, const Rect& r) {
  // Half a pixel more on every side for the edge the bezel's shadow blurs.
  Kept(vg, LayerId(module, 0), StillKey({r}), {r.x - 2, r.y - 2, r.w + 4, r.h + 4}, [&] { Bezel(vg, r); });
  // The glass rectangle is computed here and not taken from Bezel, because the painting may be
  // skipped when the layer is still good.
  return GlassOf(r);
}

// The layer number falls in 128 to 254, clear of the low numbers and of 255 that modules use for
// their own layers; seed 37 gives 165. Two seeds 127 apart would share a number, and the seed in
// the key tells them apart.
void KeptGlassWear(NVGcontext* vg, int module, const Rect& g, unsigned seed) {
  Kept(vg, LayerId(module, 128 + seed % 127), StillKey({g}).add(seed), g, [&] { GlassWear(vg, g, seed); });
}

Rect Bezel(NVGcontext* vg, const Rect& r) {
  FillRounded(vg, r.x - 1, r.y - 1, r.w + 2, r.h + 2, 7, Rgba(44, 42, 39, 110));
  nvgBeginPath(vg);
  nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
  nvgFillPaint(vg, nvgLinearGradient(vg, 0, r.y, 0, r.y + r.h, Rgba(14, 14, 13, 255), Rgba(5, 5, 5, 255)));
  nvgFill(vg);
  const Rect g = GlassOf(r);
  Glass(vg, g);
  return g;
}

void Glass(NVGcontext* vg, const Rect& r) {
  nvgBeginPath(vg);
  nvgRoundedRect(vg, r.x - 2, r.y - 2, r.w + 4, r.h + 4, 4);
  nvgFillPaint(vg, nvgLinearGradient(vg, 0, r.y, 0, r.y + r.h, Rgba(8, 8, 7, 255), Rgba(92, 88, 80, 255)));
  nvgFill(vg);
  FillRounded(vg, r.x, r.y, r.w, r.h, 3, Rgba(9, 10, 9, 255));
  nvgBeginPath(vg);
  nvgRect(vg, r.x, r.y, r.w, r.h);
  // The gradient box sits 3 lower than the pane and keeps its full height, so the shade is heavier
  // along the top than the bottom. The hole is 3 shorter to stay inside the filled rectangle.
  CutShadeMiddle(vg, r.x, r.y + 3, r.w, r.h - 3, 10);
  nvgFillPaint(vg, nvgBoxGradient(vg, r.x, r.y + 3, r.w, r.h, 3, 10, Rgba(0, 0, 0, 0), Rgba(0, 0, 0, 150)));
  nvgFill(vg);
}

void Inset(NVGcontext* vg, const Rect& r) {
  FillRounded(vg, r.x - 1, r.y - 1, r.w + 2, r.h + 2, 3, Rgba(40, 38, 35, 255));
  FillRounded(vg, r.x, r.y, r.w, r.h, 2.5f, Rgba(6, 6, 6, 255));
  nvgBeginPath(vg);
  nvgRect(vg, r.x, r.y, r.w, r.h);
  CutShadeMiddle(vg, r.x, r.y + 2, r.w, r.h - 2, 6);
  nvgFillPaint(vg, nvgBoxGradient(vg, r.x, r.y + 2, r.w, r.h, 2, 6, Rgba(0, 0, 0, 0), Rgba(0, 0, 0, 120)));
  nvgFill(vg);
}

// One scratch per 9000 square units, held to 8 to 70 before wear scales it. A 600 by 300 pane
// gives 20, or 10 at wear 0.5; wear 0 gives none, as the lower bound applies before the product.
int ScratchCount(const Rect& r) {
  const int base = std::clamp(static_cast<int>(r.w * r.h / 9000), 8, 70);
  return static_cast<int>(static_cast<float>(base) * CurrentTuning().wear);
}

void GlassWear(NVGcontext* vg, const Rect& r, unsigned seed) {
  const float wear = CurrentTuning().wear;
  // The salt separates the random draws of one item: its x, y, length and so on each use another
  // salt and are unrelated.
  auto U = [seed](uint32_t i, uint32_t salt) { return Unit(seed, i, salt); };
  nvgSave(vg);
  nvgIntersectScissor(vg, r.x, r.y, r.w, r.h);

  // Warm haze.
  for (uint32_t i = 0; i < 4; ++i) {
    const float cx = r.x + U(i, 0x0AD5B16Au) * r.w, cy = r.y + U(i, 0xCD885FA7u) * r.h;
    const float outer = std::max(r.w, r.h) * (0.2f + 0.35f * U(i, 0x903B0DE4u));
    // Clear beyond its outer radius: only the circle's box is filled.
    const float x0 = std::max(r.x, cx - outer), y0 = std::max(r.y, cy - outer);
    const Rect box{x0, y0, std::min(r.x + r.w, cx + outer) - x0, std::min(r.y + r.h, cy + outer) - y0};
    if (!(box.w > 0 && box.h > 0)) continue;
    FillRect(vg, box,
             nvgRadialGradient(vg, cx, cy, 0, outer, Rgba(255, 228, 170, static_cast<int>(wear * 13)),
                               Rgba(255, 228, 170, 0)));
  }
  // Sheen.
  FillRect(vg, r,
           nvgLinearGradient(vg, r.x, r.y, r.x + 0.3f * r.w, r.y + 0.9f * r.h, Rgba(255, 255, 255, 16),
                             Rgba(255, 255, 255, 0)));

  // Scratches: mostly long shallow ones, a quarter short ones at any angle.
  const int n = ScratchCount(r);
  nvgLineCap(vg, NVG_ROUND);
  for (int k = 0; k < n; ++k) {
    const auto i = static_cast<uint32_t>(k);
    const float x0 = r.x + U(i, 0xE31DD18Fu) * r.w, y0 = r.y + U(i, 0xA5D07FCCu) * r.h;
    const bool shortOne = U(i, 0x68832E09u) < 0.25f;
    const float spread = shortOne ? 2.6f : 0.7f;
    const float base = shortOne ? 0.02f : 0.06f, extra = shortOne ? 0.05f : 0.3f;
    // Long scratches run from 6% to 36% of the width within 0.35 radians of level, short ones from
    // 2% to 7% within 1.3 radians.
    const float length = r.w * base + U(i, 0xEDE88A83u) * extra * r.w;
    const float a = (U(i, 0x2B35DC46u) - 0.5f) * spread;
    const float x1 = x0 + length * std::cos(a), y1 = y0 + length * std::sin(a);
    // The control point is pushed sideways off the midpoint, along (-sin a, cos a), by at most 6%
    // of the length, so the scratch bends slightly either way.
    const float bow = (U(i, 0xB09B38C0u) - 0.5f) * length * 0.12f;
    const float cx = (x0 + x1) / 2 - bow * std::sin(a), cy = (y0 + y1) / 2 + bow * std::cos(a);
    nvgBeginPath(vg);
    nvgMoveTo(vg, x0, y0);
    nvgQuadTo(vg, cx, cy, x1, y1);
    nvgStrokeColor(vg, Rgba(235, 232, 222, static_cast<int>(U(i, 0x734DE6FDu) * 30) + 10));
    nvgStrokeWidth(vg, 0.6f + 0.6f * U(i, 0x3600953Au));
    nvgStroke(vg);
  }

  // Smudges: three groups of five concentric arcs.
  for (uint32_t g = 0; g < 3; ++g) {
    const uint32_t kg = ItemKey(seed, g);
    const float cx = r.x + HashUnit(kg ^ 0x7E189FF1u) * r.w, cy = r.y + HashUnit(kg ^ 0x40CB4E2Eu) * r.h;
    const float radius = std::min(2 * r.h, r.w) * (0.1f + 0.25f * HashUnit(kg ^ 0x037DFC6Bu));
    for (uint32_t j = 0; j < 5; ++j) {
      const uint32_t kj = (seed * 0x9E3779B1u) ^ (0xC1CF3FC3u + g * 0x2F5E53B8u + j * 0x85EBCA77u);
      const float a0 = HashUnit(kj ^ 0xC630AAA8u) * 6.283f;
      // Each arc starts anywhere on the circle and spans 0.6 to 1.8 radians, so the five rings,
      // 2.5 apart, break up at different places.
      const float a1 = a0 + 0.6f + 1.2f * HashUnit(kj ^ 0x88E358E5u);
      nvgBeginPath(vg);
      nvgArc(vg, cx, cy, radius + 2.5f * static_cast<float>(j), a0, a1, NVG_CW);
      nvgStrokeColor(vg, Rgba(235, 232, 222, 9));
      nvgStrokeWidth(vg, 0.7f);
      nvgStroke(vg);
    }
  }

  // Dust.
  if (n > 0) {
    nvgBeginPath(vg);
    for (int k = 0; k < 2 * n; ++k) {
      const auto i = static_cast<uint32_t>(k);
      nvgCircle(vg, r.x + U(i, 0x19136E53u) * r.w, r.y + U(i, 0xDBC61C90u) * r.h, 0.4f + 0.9f * U(i, 0x9E78CACDu));
    }
    nvgFillColor(vg, Rgba(225, 218, 200, 46));
    nvgFill(vg);
  }
  nvgRestore(vg);
}

}  // namespace spectrum_ui::vintage
