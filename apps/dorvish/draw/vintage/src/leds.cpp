/*
 * Holds the hash behind the wear marks, the LED palette, the batch that paints many LEDs in few
 * fills, and the store of fading trails. Callers sort LEDs into a batch by colour and brightness
 * step and then call Draw once. Trails live per canvas and id between frames: Frame fades them by
 * the time passed, after which the caller lights or reads single entries.
 */
#include <algorithm>
#include <cmath>

#include "dorvish/draw.h"
#include "dorvish/vintage.h"

namespace spectrum_ui::vintage {

// Mixes the key with wrapping unsigned arithmetic and keeps the low 24 bits, which a float holds
// exactly. The result is at least 0 and stays below 1, so a test such as "< 0" never passes.
float HashUnit(uint32_t k) {
  uint32_t v = k ^ (k >> 15);
  v *= 0x2C1B3C6Du;
  v ^= v >> 12;
  v *= 0x297A2D39u;
  return static_cast<float>((v ^ (v >> 15)) & 0xFFFFFFu) / 16777216.0f;
}

uint32_t ItemKey(uint32_t seed, uint32_t i) { return (seed * 0x9E3779B1u) ^ (0xC1CF3FC3u + i * 0x85EBCA77u); }

namespace {

constexpr int kLeds[kLedColours][3] = {{80, 255, 110}, {255, 214, 64}, {255, 62, 46}, {255, 150, 40}, {190, 255, 70}};

}  // namespace

std::array<int, 3> LedRgb(int colour) {
  const auto& c = kLeds[std::clamp(colour, 0, kLedColours - 1)];
  return {c[0], c[1], c[2]};
}

NVGcolor Led(int colour, int alpha) {
  const auto& c = kLeds[std::clamp(colour, 0, kLedColours - 1)];
  return nvgRGBA(static_cast<unsigned char>(c[0]), static_cast<unsigned char>(c[1]), static_cast<unsigned char>(c[2]), static_cast<unsigned char>(std::clamp(alpha, 0, 255)));
}

// Rounds to eighths and never returns 0, so a faint LED still counts as lit: 0.45 gives step 4 and
// 0.02 gives step 1.
int LedBatch::Step(float level) {
  const int step = static_cast<int>(std::lround(level * 8));
  return std::clamp(step, 1, 8);
}

void LedBatch::Off(const Rect& r, int colour) { off[std::clamp(colour, 0, kLedColours - 1)].push_back(r); }

void LedBatch::Lit(const Rect& r, int colour, float level) {
  // Eight lists per colour, one for each step: colour 2 at level 0.45 goes to 2 * 8 + 4 - 1 = 19.
  // Draw takes the index apart the same way.
  lit[std::clamp(colour, 0, kLedColours - 1) * 8 + Step(level) - 1].push_back(r);
}

namespace {

void RectsPath(NVGcontext* vg, const std::vector<Rect>& rects, float grow, float radius) {
  nvgBeginPath(vg);
  for (const Rect& r : rects) nvgRoundedRect(vg, r.x - grow, r.y - grow, r.w + 2 * grow, r.h + 2 * grow, radius);
}

}  // namespace

// Paints unlit faces, then halos, then lit faces, so a halo spills over dark neighbours but never
// veils a lit LED. A glow of 0 leaves the halos out.
void LedBatch::Draw(NVGcontext* vg, float radius, float glow) const {
  for (int c = 0; c < kLedColours; ++c) {
    if (off[c].empty()) continue;
    RectsPath(vg, off[c], 0, radius);
    nvgFillColor(vg, Led(c, 20));
    nvgFill(vg);
  }
  const float tuningGlow = CurrentTuning().glow;
  if (glow > 0) {
    const float d = glow * tuningGlow;
    for (size_t i = 0; i < lit.size(); ++i) {
      if (lit[i].empty()) continue;
      const int c = static_cast<int>(i / 8), s = static_cast<int>(i % 8) + 1;
      RectsPath(vg, lit[i], d, d + radius);
      nvgFillColor(vg, Led(c, std::min(255, static_cast<int>(s * tuningGlow * 46 * 0.125f))));
      nvgFill(vg);
    }
  }
  for (size_t i = 0; i < lit.size(); ++i) {
    if (lit[i].empty()) continue;
    const int c = static_cast<int>(i / 8), s = static_cast<int>(i % 8) + 1;
    const float f = s / 8.0f;
    const float R = static_cast<float>(kLeds[c][0]), G = static_cast<float>(kLeds[c][1]),
                B = static_cast<float>(kLeds[c][2]);
    RectsPath(vg, lit[i], 0, radius);
    // Red keeps a quarter of its strength as the step falls while green and blue drop faster, so
    // dim LEDs turn warmer. Colour 0 at step 4 becomes 50, 108, 55.
    nvgFillColor(vg, nvgRGBA(static_cast<unsigned char>(static_cast<int>(R * (0.25f + 0.75f * f))),
                             static_cast<unsigned char>(static_cast<int>(G * f * (0.7f + 0.3f * f))),
                             static_cast<unsigned char>(static_cast<int>(B * f)), 255));
    nvgFill(vg);
  }
}

Afterglow::Store& Afterglow::TheStore() {
  // Never destroyed: a canvas deleted at the end of the process still takes its trails out.
  static Store* store = new Store;
  return *store;
}

// Call once per frame before lighting entries. Values decay with a time constant of 0.07 s, so 1
// falls to about 0.79 in a 60 Hz frame and below 0.12 after 0.15 s. A backward clock, a gap over
// half a second or a new count clears them; a repeat at the same time leaves them as they are.
Afterglow::Trail Afterglow::Frame(NVGcontext* vg, unsigned id, size_t count, FrameTime now) {
  const auto [at, added] = TheStore().try_emplace(Key{vg, id});
  if (added)
    kv::canvas::atDelete(vg, [](NVGcontext* gone) {
      std::erase_if(TheStore(), [gone](const auto& entry) { return entry.first.first == gone; });
    });
  State& s = at->second;
  if (s.values.size() == count) {
    const double dt = now.t - s.last;
    if (dt < 0 || dt > 0.5) {
      std::fill(s.values.begin(), s.values.end(), 0.0f);
    } else if (dt > 0) {
      const float k = static_cast<float>(std::exp(-dt / 0.07));
      for (float& v : s.values) v *= k;
    }
  } else {
    s.values.assign(count, 0.0f);
  }
  s.last = now.t;
  return Trail(s.values);
}

float Afterglow::Trail::Fading(size_t i, float threshold) const {
  if (!(v[i] > threshold)) return 0;
  // Marks the frame as depending on time while a trail is still visible. The 0 returned otherwise
  // lets callers use the result as a condition.
  FrameUsedTime() = true;
  return v[i];
}

}  // namespace spectrum_ui::vintage
