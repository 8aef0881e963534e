/*
 * Keeps the one Tuning that the drawing code reads, and fills it from the four detail levels of a
 * colour scheme.
 */
#include <algorithm>

#include "dorvish/vintage.h"

namespace spectrum_ui::vintage {

Tuning& CurrentTuning() {
  static Tuning tuning;
  return tuning;
}

void SetTuning(const ColourScheme& scheme) {
  static constexpr float kWear[3] = {0.35f, 1.0f, 1.8f};
  static constexpr float kGlow[3] = {0.5f, 1.0f, 1.6f};
  static constexpr float kLamp[3] = {0.84f, 1.0f, 1.12f};
  // Clamping to 0 to 2 keeps the level a valid index into the three-entry tables.
  auto level = [&](int i) { return std::clamp(scheme.vintageDetails[i], 0, 2); };
  Tuning& t = CurrentTuning();
  t.wear = kWear[level(0)];
  t.glow = kGlow[level(1)];
  t.lamp = kLamp[level(2)];
  t.flicker = level(3);
}

}  // namespace spectrum_ui::vintage
