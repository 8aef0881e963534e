// Tick values, tick labels, the value axis's ticks and the remembered value ranges.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "sk_ui/plot_axes.h"

namespace {

using sk_ui::AxisMemory;

// ASSERT_EQ leaves only this helper when the counts differ, so got is never read past its end
// while the calling test goes on. The small tolerance is for ticks found by adding up steps.
void ExpectTicks(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << what << " tick " << i;
}

TEST(PlotTicks, NiceTicksPickRoundStepsInsideTheRange) {
    // The count is a wish and the step a round number near the span divided by it: 19980 / 5 =
    // 3996 becomes 5000, and the first multiple inside 20 to 20000 is 5000 itself. If too few
    // ticks come out, more intervals are tried. An empty or reversed range and a count of 0 give
    // no ticks.
    struct Case {
        double lo, hi;
        int count;
        std::vector<double> want;
    } cases[] = {
        {0, 10, 4, {0, 2.5, 5, 7.5, 10}},
        {0, 1, 2, {0, 0.5, 1}},
        {0.1, 0.9, 2, {0.2, 0.4, 0.6, 0.8}},  // two and three intervals give one tick only
        {20, 20000, 5, {5000, 10000, 15000, 20000}},
        {-60, 0, 4, {-60, -40, -20, 0}},
        {5, 5, 4, {}},
        {0, 1, 0, {}},
        {1, 0, 4, {}},
    };
    for (const Case& c : cases)
        ExpectTicks(sk_ui::NiceTicks(c.lo, c.hi, c.count), c.want,
                    std::to_string(c.lo) + ".." + std::to_string(c.hi) + "/" + std::to_string(c.count));
}

TEST(PlotTicks, ATickWithinABillionthOfAStepOfZeroIsExactlyZero) {
    // Adding 0.1 to -0.30000000000000004 three times leaves about 5.6e-17.
    const std::vector<double> t = sk_ui::NiceTicks(-0.3, 0.3, 6);
    ASSERT_EQ(t.size(), 7u);
    // Seven ticks from -0.3 to 0.3 put the middle one at index 3. It has to be exactly zero and
    // without a minus sign, as printf would otherwise write a tiny number or "-0".
    EXPECT_EQ(t[3], 0.0);
    EXPECT_FALSE(std::signbit(t[3]));
}

TEST(PlotTicks, RangesOfHugeOrNonFiniteValuesEndWithFewTicksOrNone) {
    EXPECT_TRUE(sk_ui::NiceTicks(-std::numeric_limits<double>::infinity(), 0, 4).empty());
    EXPECT_TRUE(sk_ui::NiceTicks(0, std::nan(""), 4).empty());
    // A step lost in the rounding of a far-off start: the list stays short instead of endless.
    EXPECT_LE(sk_ui::NiceTicks(1e20, 1e20 + 1e5, 4).size(), 64u);
    for (double t : sk_ui::NiceTicks(-1e300, 1e300, 4)) EXPECT_TRUE(std::isfinite(t));
}

TEST(PlotTicks, AxisNumberLabelsByMagnitude) {
    // From 10000 on thousands are whole, and from 1000 on they have one decimal. That is why 9999
    // gives "10.0k" but 10000 gives "10k". Below 100 two significant digits are kept, so 99.5
    // rounds up to "1e+02". The sign plays no part in the choice.
    struct Case {
        double x;
        const char* want;
    } cases[] = {
        {12000, "12k"}, {10000, "10k"}, {9999, "10.0k"}, {1500, "1.5k"}, {2000, "2.0k"}, {100, "100"},
        {20, "20"},     {0.5, "0.5"},   {3.14159, "3.1"}, {-1500, "-1.5k"}, {99.5, "1e+02"}, {0, "0"},
        {-6, "-6"},     {0.000123, "0.00012"},
    };
    for (const Case& c : cases) EXPECT_EQ(sk_ui::AxisNumber(c.x), c.want) << c.x;
}

TEST(PlotTicks, AxisNumberWritesWholeLabelsOfAnyMagnitudeInAnyLocale) {
    // Values a loaded reference file can carry; the label is what printf would give unbounded.
    for (double x : {1e32, -3.5e40, 1e300, std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}) {
        // The largest double divided by 1000 has 306 digits. With a sign, the k and the closing
        // zero it fits well into 512.
        char want[512];
        std::snprintf(want, sizeof want, "%.0fk", x / 1000);
        EXPECT_EQ(sk_ui::AxisNumber(x), want) << x;
    }
    EXPECT_EQ(sk_ui::AxisNumber(std::numeric_limits<double>::max()).size(), 307u);
    // A decimal comma locale does not reach the labels.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(sk_ui::AxisNumber(1500), "1.5k");
        EXPECT_EQ(sk_ui::AxisNumber(0.5), "0.5");
        EXPECT_DOUBLE_EQ(sk_ui::Tidy(0.30000000000000004), 0.3);
        // The locale holds for the whole process, so it is set back for the tests that follow.
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(PlotTicks, TidyKeepsThreeSignificantDigits) {
    struct Case {
        double x, want;
    } cases[] = {{123456, 123000}, {0.000123456, 0.000123}, {0.30000000000000004, 0.3}, {-2.5, -2.5}, {0, 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(sk_ui::Tidy(c.x), c.want) << c.x;
    // The sum is 0.30000000000000004; three digits bring it back to 0.3 before it is written.
    EXPECT_EQ(sk_ui::AxisNumber(sk_ui::Tidy(0.1 + 0.2)), "0.3");
}

TEST(PlotTicks, PanelTicksDivideStickyRangesEvenlyAndRoundOthers) {
    // A sticky range spans four equal steps, so a tall panel divides 48 into four times 12 and a
    // short one into two times 24. Other ranges go through the round steps instead.
    ExpectTicks(sk_ui::PanelTicks(-36, 12, true, 200), {-36, -24, -12, 0, 12}, "sticky tall");
    ExpectTicks(sk_ui::PanelTicks(-36, 12, true, 80), {-36, -12, 12}, "sticky short");
    ExpectTicks(sk_ui::PanelTicks(-60, 0, false, 200), {-60, -40, -20, 0}, "round tall");
    ExpectTicks(sk_ui::PanelTicks(-60, 0, false, 89), {-60, -40, -20, 0}, "round short: two intervals give two ticks");
}

TEST(PlotRanges, SteppedRangeSpansFourStepsOrTheMinimumSpan) {
    // The range is four steps wide with its ends on multiples of the step: 4 * 12 = 48 holds -20
    // to 5, and 4 * 48 = 192 holds -100 to 10. Data too wide for the largest step comes back
    // unchanged. Degree axes use steps of 45 and 90.
    struct Case {
        double min, max;
        bool degrees;
        double lo, hi;
    } cases[] = {
        {-20, 5, false, -36, 12},     // step 12, shifted down one step to centre the data
        {-3, 1, false, -6, 6},        // minimum span 12
        {-0.2, 0.3, false, -6, 6},
        {-100, 10, false, -144, 48},
        {-2000, 5, false, -2000, 5},  // no step fits
        {-170, 170, true, -180, 180},
        {-30, 20, true, -90, 90},     // minimum span 180
    };
    for (const Case& c : cases) {
        const auto [lo, hi] = sk_ui::SteppedRange(c.min, c.max, c.degrees);
        EXPECT_DOUBLE_EQ(lo, c.lo) << c.min << ".." << c.max;
        EXPECT_DOUBLE_EQ(hi, c.hi) << c.min << ".." << c.max;
    }
}

// Only points with x from 20 to 20000 count towards a range. The label matters as well, since
// "Phase / degrees" switches to the degree rules.
kelvane::Plot Magnitude(std::vector<kelvane::Point> points, const char* yLabel = "Level / dB") {
    kelvane::Plot p;
    p.title = "Frequency response";
    p.yLabel = yLabel;
    p.xMin = 20;
    p.xMax = 20000;
    kelvane::Series s;
    s.name = "Level";
    s.points = std::move(points);
    p.series.push_back(s);
    return p;
}

TEST(PlotRanges, RememberedRangeIsKeptGrownOrShrunkByItsRules) {
    // The memory lives through all the steps, so each one starts from the range the step before
    // has left, and their order can't be changed.
    AxisMemory memory;
    const std::string key = "k";
    struct Step {
        double min, max;
        double lo, hi;
        const char* why;
    } steps[] = {
        {-20, 5, -36, 12, "first data is remembered"},
        {-30, 6, -36, 12, "inside with margin: kept"},
        {-4, 0.3, -9, 3, "the remembered 48 is not below twice 12: shrunk"},
        {-4, 0.3, -9, 3, "same data again: kept"},
        {-30, 2.6, -36, 12, "data leaves the range: grown at once"},
        {-30, 11.6, -48, 48, "11.6 is above 12 - 0.5: grown again"},
    };
    for (const Step& s : steps) {
        // Both values start anew, so a kept range can only have come from the memory.
        double lo = 0, hi = 1;
        sk_ui::StickyRange(&memory, key, Magnitude({{100, s.min}, {1000, s.max}}), lo, hi);
        EXPECT_DOUBLE_EQ(lo, s.lo) << s.why;
        EXPECT_DOUBLE_EQ(hi, s.hi) << s.why;
        // The remembered range has to equal the one handed out, or the next frame would start from
        // another one.
        EXPECT_EQ(memory[key], std::make_pair(s.lo, s.hi)) << s.why;
    }
}

TEST(PlotRanges, PointsThatCannotBeShownLeaveTheRangeAlone) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case {
        kelvane::Plot plot;
        const char* why;
    } cases[] = {
        {Magnitude({{10, -3}, {30000, 4}}), "all outside the x range"},
        {Magnitude({{100, nan}, {1000, inf}, {nan, 1}, {inf, 2}}), "not finite"},
        {kelvane::Plot{}, "no series"},
    };
    for (const Case& c : cases) {
        AxisMemory memory;
        // The odd start values show whether the call wrote anything: they must come back
        // untouched, with no entry made.
        double lo = -7, hi = 7;
        sk_ui::StickyRange(&memory, "k", c.plot, lo, hi);
        EXPECT_EQ(lo, -7) << c.why;
        EXPECT_EQ(hi, 7) << c.why;
        EXPECT_TRUE(memory.empty()) << c.why;
    }
    // Finite points beside the bad ones decide alone; huge finite values give the plain range.
    double lo = 0, hi = 1;
    // A null memory is allowed; the range then follows from the data alone, here -20 to 5 as in
    // the stepped cases.
    sk_ui::StickyRange(nullptr, "k", Magnitude({{100, -20}, {200, nan}, {1000, 5}, {2000, -inf}}), lo, hi);
    EXPECT_DOUBLE_EQ(lo, -36);
    EXPECT_DOUBLE_EQ(hi, 12);
    sk_ui::StickyRange(nullptr, "k", Magnitude({{100, -1e300}, {1000, 1e300}}), lo, hi);
    EXPECT_DOUBLE_EQ(lo, -1e300);
    EXPECT_DOUBLE_EQ(hi, 1e300);
}

TEST(PlotRanges, DegreeAxesAndDifferencePlotsHaveTheirOwnRulesAndKeys) {
    double lo = 0, hi = 1;
    sk_ui::StickyRange(nullptr, "p", Magnitude({{100, -170}, {1000, 170}}, "Phase / degrees"), lo, hi);
    EXPECT_DOUBLE_EQ(lo, -180);
    EXPECT_DOUBLE_EQ(hi, 180);
    kelvane::Plot p = Magnitude({});
    // The key joins title and axis label, and a difference plot adds "|d". It thus keeps a range
    // of its own beside the plain plot of the same name.
    EXPECT_EQ(sk_ui::PlotKey(p), "Frequency response|Level / dB");
    p.difference = true;
    EXPECT_EQ(sk_ui::PlotKey(p), "Frequency response|Level / dB|d");
}

}  // namespace
