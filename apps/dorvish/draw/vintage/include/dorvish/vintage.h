// The vintage look's shared parts: bezel, glass and its wear, the sunken panel, the LED palette
// and batcher, the afterglow store, the seven-segment read-out, the ribbed push button, the
// process-wide tuning and the hash noise all wear is drawn from. UI thread only; the tuning and
// the afterglow store are the only state kept between frames and are never locked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dorvish/colours.h"
#include "dorvish/layout.h"
#include "dorvish/model.h"
#include "kv/canvas.h"

namespace spectrum_ui::vintage {

struct Tuning {
  float wear = 1, glow = 1, lamp = 1;
  int flicker = 0;
};

// The process-wide record, 1, 1, 1, 0 at start.
Tuning& CurrentTuning();
// From the scheme's four detail levels, each clamped to 0..2.
void SetTuning(const ColourScheme& scheme);

// ---- noise: the same seed always gives the same wear, so nothing moves between frames

// A 32-bit key mapped to [0, 1).
float HashUnit(uint32_t k);
// The key of pattern item i under a renderer's seed.
uint32_t ItemKey(uint32_t seed, uint32_t i);
// Property of item i: HashUnit(ItemKey(seed, i) ^ salt).
inline float Unit(uint32_t seed, uint32_t i, uint32_t salt) { return HashUnit(ItemKey(seed, i) ^ salt); }

// ---- LEDs

inline constexpr int kLedColours = 5;  // green, amber, red, orange, yellow-green
// The palette colour of an index clamped to 0..4, alpha as given; LedRgb its 0..255 parts.
NVGcolor Led(int colour, int alpha = 255);
std::array<int, 3> LedRgb(int colour);

// LEDs of one module draw, collected per colour and brightness step and filled once per list.
struct LedBatch {
  std::array<std::vector<Rect>, kLedColours> off;
  std::array<std::vector<Rect>, kLedColours * 8> lit;  // colour * 8 + step - 1

  void Off(const Rect& r, int colour);
  // level 0..1 becomes a step 1..8 (half away from zero; 0 and below give 1).
  void Lit(const Rect& r, int colour, float level);
  // Unlit LEDs, halos grown by glow × tuning glow (none for glow 0), lit LEDs.
  void Draw(NVGcontext* vg, float radius, float glow) const;
  static int Step(float level);
};

// Per LED group trails that fade with a 70 ms time constant.
struct Afterglow {
  struct State {
    std::vector<float> values;
    double last = -1;
  };
  using Key = std::pair<const NVGcontext*, unsigned>;
  using Store = std::map<Key, State>;
  static Store& TheStore();
  // One group's trails in the frame being drawn.
  class Trail {
   public:
    explicit Trail(std::vector<float>& values) : v(values) {}
    size_t size() const { return v.size(); }
    float operator[](size_t i) const { return v[i]; }
    // LED i is lit: its trail starts full.
    void Light(size_t i) { v[i] = 1; }
    // LED i is dark: its trail's level while that is above threshold, else 0. A trail that
    // still shows fades as time goes on, so it marks the frame (FrameUsedTime).
    float Fading(size_t i, float threshold) const;

   private:
    std::vector<float>& v;
  };
  // The group's trails on canvas vg decayed to now, count long. A new count, a clock that went
  // back or a gap above 0.5 s clears them; the same now leaves them. Keeping time does not mark
  // the frame. A canvas's trails go with it.
  static Trail Frame(NVGcontext* vg, unsigned id, size_t count, FrameTime now);
};

// ---- panels and glass

// Bezel round r with the glass inside; returns the glass rect (r inset by 8).
Rect Bezel(NVGcontext* vg, const Rect& r);
void Glass(NVGcontext* vg, const Rect& r);
// Cuts from the current path the middle of a box gradient's box (x, y, w, h; feather f) whose
// inner colour is clear: the shade then composites only its rim instead of the whole area.
void CutShadeMiddle(NVGcontext* vg, float x, float y, float w, float h, float f);
// Haze, sheen, scratches, smudges and dust from the seed, clipped to r, scaled by tuning wear.
void GlassWear(NVGcontext* vg, const Rect& r, unsigned seed);
// How many scratches GlassWear draws on r at the current wear.
int ScratchCount(const Rect& r);
void Inset(NVGcontext* vg, const Rect& r);

// ---- kept layers: the still parts of a vintage module (bezel, faces, scales, glass wear) are
// drawn once and kept as pictures at device resolution until what they depend on changes.

// The glass inside a bezel at r (r inset by 8), as Bezel returns it, without drawing.
Rect GlassOf(const Rect& r);
// A layer id of one still part of a module.
inline uint64_t LayerId(int module, int part) {
  return 0x6F1D'0000'0000ull | static_cast<uint64_t>(module) << 8 | static_cast<uint64_t>(part);
}
// A layer key started with the tuning and the rectangles a part is laid out by.
kv::canvas::LayerKey StillKey(std::initializer_list<Rect> rects);
// Runs draw into layer id over area when key changed since the kept picture was drawn, and lays
// the layer onto the frame. draw must be pure drawing with balanced saves and restores.
template <class DrawFn>
void Kept(NVGcontext* vg, uint64_t id, const kv::canvas::LayerKey& key, const Rect& area, DrawFn&& draw) {
  if (kv::canvas::beginLayer(vg, id, key.value(), area.x, area.y, area.w, area.h)) draw();
  kv::canvas::endLayer(vg);
}
// The bezel at r kept as a layer; returns the glass rect.
Rect KeptBezel(NVGcontext* vg, int module, const Rect& r);
// The wear on glass g kept as a layer (one per seed in a module).
void KeptGlassWear(NVGcontext* vg, int module, const Rect& g, unsigned seed);
// A module's rect with room for the texts that run past a narrow cell.
inline Rect WithSpill(const Rect& r) { return {r.x - 48, r.y - 8, r.w + 96, r.h + 16}; }
// The smallest rect holding both.
Rect Union(const Rect& a, const Rect& b);

// ---- seven-segment read-out

struct SegCell {
  char ch = ' ';  // ' ', '-', '0'..'9'
  bool dot = false;
};
// The text's cells right-aligned to `cells`: blanks in front, overflow dropped from the left;
// '.' marks the previous cell, other characters are skipped.
std::vector<SegCell> SevenSegCells(const std::string& text, int cells);
// Segment mask of a cell character (bit j = segment j; 0 top ... 6 middle).
int SegmentMask(char ch);
// Brightness 1..8 of a lit segment j (7 = point) of cell i from the wear noise; a flickering
// segment reads the frame time.
int SegmentLevel(unsigned seed, int cell, int segment, FrameTime now);
// Adds one segment outline to the current path (no begin, no fill).
void SegmentPath(NVGcontext* vg, int segment, float x, float y, float w, float h, float thickness);
// x is the right edge, y the top, size the digit height, colour an index of the LED palette.
void SevenSeg(NVGcontext* vg, float x, float y, float size, const std::string& text, int cells, int colour,
              unsigned seed, FrameTime now);

// ---- push button

// A ribbed cap with its label, or label and an orange value window when value is not null;
// dx shifts the label of a button without value.
void Button(NVGcontext* vg, const Rect& r, const char* label, const char* value, bool pressed, float dx);

}  // namespace spectrum_ui::vintage
