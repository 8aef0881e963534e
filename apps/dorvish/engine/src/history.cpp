/*
 * Keeps paired momentary and short-term loudness, ten readings a second, in vectors that become a
 * ring once kCapacity is reached. add fills the same slot in both, so one index serves window for
 * the pair. The maxima outlast overwritten readings, until clear.
 */
#include "dorvish/history.h"

#include <algorithm>
#include <cmath>

namespace spectrum {

void LoudnessHistory::clear() {
  momentary.clear();
  shortTerm.clear();
  writePos = 0;
  count = 0;
  maxMomentary = -200;
  maxShortTerm = -200;
}

void LoudnessHistory::add(double m, double s) {
  // NaN, infinities and values down to -200 or lower all become -200, meaning no reading.
  auto value = [](double v) { return (!std::isfinite(v) || !(v > -200)) ? -200.0f : static_cast<float>(v); };
  const float fm = value(m), fs = value(s);
  if (fm > -200) maxMomentary = std::max(maxMomentary, fm);
  if (fs > -200) maxShortTerm = std::max(maxShortTerm, fs);
  ++count;
  if (momentary.size() < kCapacity) {
    momentary.push_back(fm);
    shortTerm.push_back(fs);
  } else {
    momentary[writePos] = fm;
    shortTerm[writePos] = fs;
    writePos = (writePos + 1) % kCapacity;
  }
}

LoudnessHistory::Trace LoudnessHistory::window(double seconds, uint64_t points) const {
  Trace t;
  const uint64_t stored = momentary.size();
  uint64_t w = stored;
  if (seconds > 0) w = std::min<uint64_t>(stored, static_cast<uint64_t>(std::round(seconds * 10)));
  if (points == 0 || w == 0) return t;
  uint64_t g = 1;
  while (g * points < w) g += g < 4 ? 1 : (g + 3) / 4;
  // Groups start at multiples of g in the running count, so new readings never shift them. Count
  // 13, w 9, g 3 gives 4-5, 6-8, 9-11 and 12: four groups for 3 points.
  const uint64_t h = (count - w) / g;
  const uint64_t groups = (count - 1) / g - h + 1;
  t.momentary.reserve(groups);
  t.shortTerm.reserve(groups);
  t.age.reserve(groups);
  for (uint64_t i = 0; i < groups; ++i) {
    const uint64_t start = std::max((h + i) * g, count - w);
    const uint64_t end = std::min((h + i + 1) * g, count);
    float top = -200;
    double sum = 0;
    uint64_t n = 0;
    for (uint64_t e = start; e < end; ++e) {
      // Once full, writePos holds the oldest reading; adding stored first keeps the unsigned
      // subtraction from wrapping.
      const uint64_t at = (stored - count % stored + e % stored + writePos) % stored;
      top = std::max(top, momentary[at]);
      if (shortTerm[at] > -200) {
        sum += shortTerm[at];
        ++n;
      }
    }
    t.momentary.push_back(top);
    t.shortTerm.push_back(n ? static_cast<float>(sum / static_cast<double>(n)) : -200.0f);
    t.age.push_back(static_cast<float>((static_cast<double>(count) - static_cast<double>(start + end) / 2) / 10));
  }
  t.seconds = static_cast<double>(w) / 10;
  return t;
}

}  // namespace spectrum
