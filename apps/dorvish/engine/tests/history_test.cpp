/*
 * Checks a store of momentary and short-term loudness pairs, ten entries to the second. Tests fill
 * it with add(), then read its public fields or call window(), which returns equally long series,
 * oldest point first, with each point's age in seconds. A value of -200 stands for no reading
 * throughout, so test data meant to count stays above it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dorvish/history.h"

using spectrum::LoudnessHistory;

namespace {

LoudnessHistory Filled(uint64_t entries, double (*m)(uint64_t)) {
  LoudnessHistory h;
  for (uint64_t i = 0; i < entries; ++i) h.add(m(i), m(i) - 1);
  return h;
}

double Ramp(uint64_t i) { return -60.0 + static_cast<double>(i % 50); }

}  // namespace

TEST(LoudnessHistory, WindowGroupsAndSpansAsTheTableSays) {
  struct Case {
    const char* what;
    uint64_t entries;
    double seconds;
    uint64_t points;
    size_t expectedPoints;
    double expectedSeconds;
  };
  // Points are groups of equal size, rounded up: 300 entries over 120 points is 2.5, so groups of
  // 3 give 100 points. Zero seconds asks for the whole history, and 14.96 s is 149.6 entries,
  // hence 150.
  const Case cases[] = {
      {"60 s asked of 30 s, 120 points", 300, 60, 120, 100, 30},
      {"empty history", 0, 60, 120, 0, 0},
      {"no points", 300, 60, 0, 0, 0},
      {"all of it", 300, 0, 300, 300, 30},
      {"10 s of 30 s", 300, 10, 1000, 100, 10},
      {"15 s rounds to 150 entries", 300, 14.96, 150, 150, 15},
  };
  for (const auto& c : cases) {
    LoudnessHistory h = Filled(c.entries, Ramp);
    auto t = h.window(c.seconds, c.points);
    EXPECT_EQ(t.momentary.size(), c.expectedPoints) << c.what;
    EXPECT_EQ(t.shortTerm.size(), c.expectedPoints) << c.what;
    EXPECT_EQ(t.age.size(), c.expectedPoints) << c.what;
    EXPECT_EQ(t.seconds, c.expectedSeconds) << c.what;
  }
}

TEST(LoudnessHistory, GroupsTakeTheHighestMomentaryAndTheMeanShortTerm) {
  LoudnessHistory h;
  // Groups of 3 over 300 entries: entry e has momentary e/10 - 100 and short-term e - 250.
  for (int e = 0; e < 300; ++e) h.add(e / 10.0 - 100, e - 250.0);
  auto t = h.window(60, 120);
  ASSERT_EQ(t.momentary.size(), 100u);
  for (size_t i = 0; i < 100; ++i) {
    const double first = 3.0 * static_cast<double>(i);
    // Momentary rises with e, so a group's highest is its last entry, first + 2.
    EXPECT_FLOAT_EQ(t.momentary[i], static_cast<float>((first + 2) / 10 - 100)) << i;
    // Short-term values at or below -200 (entries up to 50) do not count.
    double sum = 0;
    int n = 0;
    for (int e = static_cast<int>(first); e < first + 3; ++e)
      if (e - 250.0 > -200) sum += e - 250.0, ++n;
    // Group 16 (entries 48 to 50) has nothing above -200 and yields -200; group 17 averages -199,
    // -198 and -197 to -198.
    EXPECT_FLOAT_EQ(t.shortTerm[i], n ? static_cast<float>(sum / n) : -200.0f) << i;
    // Age runs from the group's middle to the end of the newest entry: the last group starts at
    // 297, its middle is 298.5, so 0.15 s.
    EXPECT_FLOAT_EQ(t.age[i], static_cast<float>((300 - (first + first + 3) / 2) / 10)) << i;
  }
}

TEST(LoudnessHistory, ValuesWithoutMeaningAreStoredAsNoValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[] = {-inf, inf, std::nan(""), -200, -250};
  for (double v : cases) {
    LoudnessHistory h;
    h.add(v, v);
    ASSERT_EQ(h.momentary.size(), 1u);
    EXPECT_EQ(h.momentary[0], -200.0f) << v;
    EXPECT_EQ(h.shortTerm[0], -200.0f) << v;
    EXPECT_EQ(h.maxMomentary, -200.0f) << v;
    EXPECT_EQ(h.maxShortTerm, -200.0f) << v;
  }
  LoudnessHistory h;
  h.add(-20, -30);
  h.add(-25, -10);
  EXPECT_EQ(h.maxMomentary, -20.0f);
  EXPECT_EQ(h.maxShortTerm, -10.0f);
  h.clear();
  EXPECT_EQ(h.count, 0u);
  EXPECT_TRUE(h.momentary.empty());
  EXPECT_EQ(h.maxMomentary, -200.0f);
}

TEST(LoudnessHistory, AFullStoreReplacesItsOldestEntry) {
  LoudnessHistory h;
  const uint64_t total = LoudnessHistory::kCapacity + 25;
  for (uint64_t e = 0; e < total; ++e) h.add(-100 + static_cast<double>(e % 97), -50);
  EXPECT_EQ(h.momentary.size(), LoudnessHistory::kCapacity);
  EXPECT_EQ(h.count, total);
  // The write position wrapped to 0 at capacity, then moved 25 further; it now marks the oldest
  // entry.
  EXPECT_EQ(h.writePos, 25u);
  // The newest 5 entries, one per point, newest last.
  auto t = h.window(0.5, 5);
  ASSERT_EQ(t.momentary.size(), 5u);
  for (uint64_t k = 0; k < 5; ++k) {
    const uint64_t e = total - 5 + k;
    EXPECT_EQ(t.momentary[k], static_cast<float>(-100 + static_cast<double>(e % 97))) << k;
  }
  // A group of one entry has its middle half an entry back, 0.05 s.
  EXPECT_FLOAT_EQ(t.age.back(), 0.05f);
}
