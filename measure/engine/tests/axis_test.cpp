/*
 * Checks how detail::autoRange derives a plot's axis limits from the points of its series. A test
 * builds a plot, calls autoRange with a minimum y span and a margin, and reads the limits back
 * from the same plot. The margin is a fraction of the y span after widening; x gets none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kelvane/axis.h"

using namespace kelvane;

namespace {
Plot plotWith(std::vector<Point> pts, bool logX) {
    Plot p;
    p.logX = logX;
    Series s;
    s.points = std::move(pts);
    p.series.push_back(s);
    return p;
}
}  // namespace

TEST(AutoRange, MinimumSpanCentresAndPads) {
    // The y span is 0, so it is widened to 1 around 5, giving 4.5 to 5.5. The margin then adds
    // 0.08 * 1 at both ends.
    Plot p = plotWith({{1, 5}, {2, 5}}, false);
    detail::autoRange(p, 1, 0.08);
    EXPECT_NEAR(p.yMin, 4.42, 1e-12);
    EXPECT_NEAR(p.yMax, 5.58, 1e-12);
    EXPECT_EQ(p.xMin, 1);
    EXPECT_EQ(p.xMax, 2);

    Plot q = plotWith({{1, -10}, {2, 20}}, false);
    detail::autoRange(q, 12, 0.05);
    EXPECT_DOUBLE_EQ(q.yMin, -11.5);
    EXPECT_DOUBLE_EQ(q.yMax, 21.5);
}

TEST(AutoRange, EmptyOrNonFiniteData) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (bool logX : {false, true}) {
        // One bad coordinate drops the whole point. If the y = 1 beside the NaN still counted,
        // yMin would be 1.
        for (auto pts : {std::vector<Point>{}, std::vector<Point>{{nan, 1}, {1, inf}}}) {
            Plot p = plotWith(pts, logX);
            p.series.push_back(Series{});  // a series without points counts for nothing
            detail::autoRange(p, 0, 0);
            EXPECT_EQ(p.xMin, logX ? 20 : 0);
            EXPECT_EQ(p.xMax, logX ? 20000 : 1);
            EXPECT_EQ(p.yMin, -1);
            EXPECT_EQ(p.yMax, 1);
        }
    }
    // The stand-in range still gets the minimum span and margin.
    Plot none;
    // -1 to 1 is widened to -6 to 6, then 0.5 * 12 = 6 is added at both ends.
    detail::autoRange(none, 12, 0.5);
    EXPECT_DOUBLE_EQ(none.yMin, -12);
    EXPECT_DOUBLE_EQ(none.yMax, 12);
}

TEST(AutoRange, SinglePointAndLogAxisSkipsNonPositiveX) {
    // A single x would give an axis of no width, so xMax becomes x + 1 on a linear axis and 2 * x
    // on a log axis.
    Plot lin = plotWith({{100, 3}}, false);
    detail::autoRange(lin, 0, 0);
    EXPECT_EQ(lin.xMin, 100);
    EXPECT_EQ(lin.xMax, 101);
    Plot log = plotWith({{100, 3}}, true);
    detail::autoRange(log, 0, 0);
    EXPECT_EQ(log.xMin, 100);
    EXPECT_EQ(log.xMax, 200);

    Plot zero = plotWith({{0, -50}, {1000, 2}, {10, 4}}, true);
    detail::autoRange(zero, 0, 0);
    EXPECT_EQ(zero.xMin, 10);
    EXPECT_EQ(zero.xMax, 1000);
    EXPECT_EQ(zero.yMin, 2);  // the point at x = 0 is ignored for y as well
    EXPECT_EQ(zero.yMax, 4);
}

TEST(AutoRange, UsesEverySeriesAndTouchesNothingElse) {
    Plot p = plotWith({{1, 0}}, false);
    Series s;
    s.points = {{5, 10}};
    p.series.push_back(s);
    p.title = "t";
    p.nyquist = 5;
    detail::autoRange(p, 0, 0.1);
    EXPECT_EQ(p.xMin, 1);
    EXPECT_EQ(p.xMax, 5);
    EXPECT_DOUBLE_EQ(p.yMin, -1);
    EXPECT_DOUBLE_EQ(p.yMax, 11);
    EXPECT_EQ(p.title, "t");
    EXPECT_EQ(p.nyquist, 5);
}
