// Two hours of momentary and short-term loudness, ten entries per second of input, and its
// reduction to a trace of a few hundred points. Plain value; the worker appends under its
// history mutex, readers call `window` under the same mutex.
#pragma once

#include <cstdint>
#include <vector>

namespace spectrum {

struct LoudnessHistory {
  static constexpr uint64_t kCapacity = 72000;  // entries: two hours at 10 per second

  struct Trace {
    std::vector<float> momentary;  // per point the highest momentary value of its group
    std::vector<float> shortTerm;  // per point the mean of the group's values above -200
    std::vector<float> age;        // seconds from the newest entry back to the group's centre
    double seconds = 0;            // span covered, entries / 10
  };

  std::vector<float> momentary;  // LUFS, -200 for no value
  std::vector<float> shortTerm;
  uint64_t writePos = 0;         // next slot once the store is full
  uint64_t count = 0;            // entries added since the last clear
  float maxMomentary = -200;
  float maxShortTerm = -200;

  void clear();
  // Values that are not finite or not above -200 are stored as -200 and raise no maximum.
  void add(double m, double s);
  // About `points` points over the newest `seconds` (all of it when seconds <= 0); groups are
  // aligned to the absolute entry numbering so a growing history does not shimmer.
  Trace window(double seconds, uint64_t points) const;
};

}  // namespace spectrum
