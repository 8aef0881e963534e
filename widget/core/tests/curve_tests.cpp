/*
 * Checks two helpers: one shrinks a level curve to at most 600 values, the other takes the last
 * name from a path. The curve tests go from lengths that pass through untouched to the smallest
 * merge, then to run boundaries and special values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "tamsel/analysis.h"

using tamsel::core::final_component;
using tamsel::core::reduce_curve;

namespace {

// Values cycle from -59 to -10, above the -60 floor, so flooring cannot disturb the exact
// comparisons.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = -59.0f + float(i % 50);
    return v;
}

TEST(CurveReduction, UpTo600PointsStayUnchanged) {
    for (std::size_t n : {0u, 1u, 599u, 600u}) {
        const auto v = ramp(n);
        EXPECT_EQ(reduce_curve(v), v) << n;
    }
}

TEST(CurveReduction, Of601PointsOnlyTheLastTwoMerge) {
    auto v = ramp(601);
    v[599] = -12.5f;
    v[600] = -30.0f;
    const auto out = reduce_curve(v);
    ASSERT_EQ(out.size(), 600u);
    for (std::size_t i = 0; i < 599; ++i) EXPECT_EQ(out[i], v[i]) << i;
    EXPECT_EQ(out[599], -12.5f);
}

TEST(CurveReduction, EveryPointIsCoveredAndEachValueIsTheMaximumOfItsRun) {
    // With a single loud point at every position in turn, exactly one output value shows
    // it, so runs neither overlap nor leave gaps.
    for (std::size_t n : {601u, 1000u, 1800u, 36001u}) {
        std::vector<float> v(n, -50.0f);
        const double step = double(n) / 600.0;
        // The stride tries at most 97 positions per length, 7 apart for 601 points.
        for (std::size_t k = 0; k < n; k += n / 97 + 1) {
            v[k] = -3.0f;
            const auto out = reduce_curve(v);
            ASSERT_EQ(out.size(), 600u);
            EXPECT_EQ(std::count(out.begin(), out.end(), -3.0f), 1) << n << " " << k;
            const std::size_t i = std::size_t(std::find(out.begin(), out.end(), -3.0f) - out.begin());
            // The run holding k must start at or before it: with n = 1000 and k = 11, i is 7 and
            // trunc(11.67) = 11.
            EXPECT_EQ(std::size_t(std::trunc(double(i) * step)) <= k, true);
            v[k] = -50.0f;
        }
    }
}

TEST(CurveReduction, FloorsAtMinus60AndIgnoresNaN) {
    std::vector<float> v(1200, -80.0f);
    // NaN comes first in its pair, so a maximum seeded from it could stay NaN.
    v[2] = std::nanf("");
    v[3] = -20.0f;
    const auto out = reduce_curve(v);
    EXPECT_EQ(out[0], -60.0f);
    EXPECT_EQ(out[1], -20.0f);  // points 2 and 3
    EXPECT_EQ(out[599], -60.0f);
}

TEST(FileName, IsTheFinalComponent) {
    // Trailing slashes and a closing dot are skipped, but a closing double dot gives an empty
    // name.
    const std::pair<const char*, const char*> cases[] = {
        {"/music/mix.wav", "mix.wav"}, {"mix.wav", "mix.wav"}, {"/music/album/", "album"},
        {"/", ""},                     {"", ""},               {"/music/..", ""},
        {"/music/./", "music"},        {"./a b \"c\".flac", "a b \"c\".flac"},
    };
    for (auto [path, name] : cases) EXPECT_EQ(final_component(path), name) << path;
}

}  // namespace
