// The report layout, a panel's geometry, ticks and texts, the legend and the read-out, the
// waterfall and decay map limits, and curves drawn where the panel's mapping puts them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "screen_fixture.h"
#include "sk_ui/plot_panel.h"
#include "sk_ui/waterfall.h"

namespace {

using kelvane::Lang;
using kelvane::Page;
using kelvane::Plot;
using kelvane::Series;
using sk_ui::PanelView;
using sk_ui::Rect;

// Builds a plot with no series and a level axis. The layout and companion tests turn it into a
// phase plot by overwriting yLabel, and sameRow asks for a place beside the plot before it instead
// of a new row.
Plot PlotOf(const char* title, float weight = 1, bool sameRow = false) {
    Plot p;
    p.title = title;
    p.yLabel = "Gain / dB";
    p.xLabel = "Frequency / Hz";
    p.heightWeight = weight;
    p.pairWithPrevious = sameRow;
    return p;
}

// Takes the points by value and moves them in, so braced lists can be passed directly. The
// defaults give a curve with no side and no channel; in the legend tests below channel 1 reads as
// L, channel 2 as R, and 0 adds no letter.
Series SeriesOf(const char* name, std::vector<kelvane::Point> points, const char* prefix = "", int channel = 0) {
    Series s;
    s.name = name;
    s.points = std::move(points);
    s.prefix = prefix;
    s.channel = channel;
    return s;
}

// Reduces a layout to its titles in panel order, so one comparison checks both which plots were
// kept and how they are ordered.
std::vector<std::string> Titles(const std::vector<sk_ui::ReportPanel>& panels) {
    std::vector<std::string> out;
    for (const auto& p : panels) out.push_back(p.plot->title);
    return out;
}

// Rows and columns are 8 apart. Of 308 in height, 300 is left for two rows weighted 2 to 1, giving
// 200 and 100, and the second row starts at 20 + 200 + 8 = 228. Plot c's weight of 5 has no
// effect: the shared row keeps the weight 1 of b, which opened it. Each half of that row is (408 -
// 8) / 2 = 200 wide.
TEST(ReportLayout, RowsShareTheHeightByWeightAndTheirWidthEvenly) {
    kelvane::Report r;
    r.page = Page::Harmonics;
    r.plots = {PlotOf("a", 2), PlotOf("b", 1), PlotOf("c", 5, true)};
    const auto panels = sk_ui::LayoutReport({10, 20, 408, 308}, r, 0, false);
    ASSERT_EQ(panels.size(), 3u);
    struct Want {
        float x, y, w, h;
    } want[] = {{10, 20, 408, 200}, {10, 228, 200, 100}, {218, 228, 200, 100}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(panels[i].rect.x, want[i].x) << i;
        EXPECT_FLOAT_EQ(panels[i].rect.y, want[i].y) << i;
        EXPECT_FLOAT_EQ(panels[i].rect.w, want[i].w) << i;
        EXPECT_FLOAT_EQ(panels[i].rect.h, want[i].h) << i;
    }
    // A first plot that asks to share a row opens it.
    r.plots = {PlotOf("a", 1, true), PlotOf("b", 1, true)};
    const auto one = sk_ui::LayoutReport({0, 0, 408, 300}, r, 0, false);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_FLOAT_EQ(one[1].rect.x, 208);
    EXPECT_FLOAT_EQ(one[0].rect.h, 300);
}

// A phase plot gets its own panel on the Impulse and Dynamics pages but not on Frequency, a
// waterfall plot needs a non-zero decay view, and the static curve needs its flag. The static
// curve differs from Magnitude in its title alone, so renaming that title breaks the selection.
TEST(ReportLayout, PhaseWaterfallAndStaticPlotsFollowTheirSwitches) {
    Plot phase = PlotOf("Phase");
    phase.yLabel = "Phase / degrees";
    Plot decay = PlotOf("Decay");
    decay.waterfall = true;
    const Plot staticCurve = PlotOf("Static curve");
    struct Case {
        Page page;
        int decayView;
        bool showStatic;
        std::vector<std::string> want;
    } cases[] = {
        {Page::Frequency, 0, false, {"Magnitude"}},
        {Page::Impulse, 0, false, {"Magnitude", "Phase"}},
        {Page::Impulse, 1, false, {"Magnitude", "Phase", "Decay"}},
        {Page::Impulse, 2, false, {"Magnitude", "Phase", "Decay"}},
        {Page::Dynamics, 0, true, {"Magnitude", "Phase", "Static curve"}},
        {Page::Frequency, 2, true, {"Magnitude", "Decay", "Static curve"}},
    };
    for (const Case& c : cases) {
        kelvane::Report r;
        r.page = c.page;
        r.plots = {PlotOf("Magnitude"), phase, decay, staticCurve};
        EXPECT_EQ(Titles(sk_ui::LayoutReport({0, 0, 800, 600}, r, c.decayView, c.showStatic)), c.want)
            << int(c.page) << "/" << c.decayView;
    }
    // With both plots filtered out the layout is an empty vector, so a caller must not index its
    // first panel without checking.
    kelvane::Report none;
    none.page = Page::Frequency;
    none.plots = {phase, decay};
    EXPECT_TRUE(sk_ui::LayoutReport({0, 0, 800, 600}, none, 0, false).empty());
}

// Results are compared by address: the companion points into the report's own plots vector, so
// changing that vector can leave an earlier result dangling. Plot 2 is passed over because it has
// no series.
TEST(ReportLayout, EachMagnitudePanelGetsThePhasePlotOfItsOwnKind) {
    kelvane::Report r;
    r.page = Page::Frequency;
    Plot mag = PlotOf("Magnitude"), diff = PlotOf("Magnitude");
    diff.difference = true;
    Plot phase = PlotOf("Phase"), emptyPhase = PlotOf("Phase"), diffPhase = PlotOf("Phase");
    phase.yLabel = emptyPhase.yLabel = diffPhase.yLabel = "Phase / degrees";
    diffPhase.difference = true;
    phase.series.push_back(SeriesOf("Unwrapped phase", {{100, 0}}));
    diffPhase.series.push_back(SeriesOf("Unwrapped phase", {{100, 0}}));
    r.plots = {mag, diff, emptyPhase, phase, diffPhase};
    EXPECT_EQ(sk_ui::PhaseCompanion(r, r.plots[0]), &r.plots[3]) << "the first phase plot with series";
    EXPECT_EQ(sk_ui::PhaseCompanion(r, r.plots[1]), &r.plots[4]);
    // Once the difference phase is gone, the ordinary phase plot with series is still there, but
    // it does not stand in for it: a difference panel gets null rather than a curve of the wrong
    // kind.
    r.plots.pop_back();
    EXPECT_EQ(sk_ui::PhaseCompanion(r, r.plots[1]), nullptr);
}

// A logarithmic frequency plot with a fixed level range of -12 to 12. Tests pass odd limits on
// purpose, such as 0 and 0, to reach the fallback ranges.
Plot LogPlot(double lo, double hi) {
    Plot p = PlotOf("Magnitude");
    p.logX = true;
    p.xMin = lo;
    p.xMax = hi;
    p.yMin = -12;
    p.yMax = 12;
    return p;
}

// The margins follow from the numbers: 64 on the left and 30 on top, then 14 on the right and 28
// below, so 600 x 300 leaves 522 x 242. A phase plot in the view takes another 44 from the width
// for its axis.
TEST(PlotFrames, InnerAreaRangesAndTheNarrowerAreaBesideAPhaseAxis) {
    const Rect panel{100, 50, 600, 300};
    Plot p = LogPlot(20, 20000);
    PanelView view;
    sk_ui::PlotFrame f = sk_ui::MakePlotFrame(p, panel, view);
    EXPECT_TRUE(f.drawable);
    EXPECT_FLOAT_EQ(f.ix, 164);
    EXPECT_FLOAT_EQ(f.iy, 80);
    EXPECT_FLOAT_EQ(f.iw, 522);
    EXPECT_FLOAT_EQ(f.ih, 242);
    EXPECT_TRUE(f.logX);
    const Plot phase = PlotOf("Phase");
    view.phasePlot = &phase;
    EXPECT_FLOAT_EQ(sk_ui::MakePlotFrame(p, panel, view).iw, 522 - 44);

    // An x range that is empty or reversed becomes one unit wide starting at xMin, so 100 to 10
    // turns into 100 to 101 and is not swapped. A log axis also needs a positive lower limit and a
    // valid range; otherwise the frame falls back to linear, which keeps the mapping from taking
    // the logarithm of zero or less.
    struct Case {
        double xMin, xMax;
        bool logX;
        double x0, x1;
        bool log;
    } cases[] = {{5, 5, false, 5, 6, false}, {0, 100, true, 0, 100, false}, {-3, 100, true, -3, 100, false},
                 {100, 10, true, 100, 101, false}};
    for (const Case& c : cases) {
        Plot q = PlotOf("q");
        q.xMin = c.xMin;
        q.xMax = c.xMax;
        q.logX = c.logX;
        q.yMin = q.yMax = 3;
        const sk_ui::PlotFrame g = sk_ui::MakePlotFrame(q, panel, PanelView{});
        EXPECT_EQ(g.logX, c.log) << c.xMin;
        EXPECT_DOUBLE_EQ(g.x0, c.x0) << c.xMin;
        EXPECT_DOUBLE_EQ(g.x1, c.x1) << c.xMin;
        EXPECT_DOUBLE_EQ(g.y1, 4) << "an empty y range is one unit high";
    }
    // The smallest drawable inner area is 20 x 12. With margins of 78 and 58 that means a panel of
    // 98 x 70, and one pixel less in either direction fails.
    EXPECT_FALSE(sk_ui::MakePlotFrame(p, {0, 0, 97, 300}, PanelView{}).drawable) << "19 px wide";
    EXPECT_FALSE(sk_ui::MakePlotFrame(p, {0, 0, 600, 69}, PanelView{}).drawable) << "11 px high";
    EXPECT_TRUE(sk_ui::MakePlotFrame(p, {0, 0, 98, 70}, PanelView{}).drawable);
}

// Zoom limits are fractions of the axis measured in decades. From 10 to 100000, 0.25 lies one
// decade up at 100 and 0.5 two decades up at 1000. The window 0.9 to 1.15 would end at 10^5.6;
// without data out there it slides back to end at 10^5 and keeps its width of one decade.
TEST(PlotFrames, ZoomWindowsStayInsideTheDataAndSkipGridPlots) {
    struct Case {
        double lo, hi, zoomLo, zoomHi, dataMax;
        double x0, x1;
        const char* why;
    } cases[] = {
        {10, 100000, 0.25, 0.5, 0, 100, 1000, "a quarter of four decades"},
        {10, 100000, 0.0, 1.0, 0, 10, 100000, "no zoom"},
        {10, 100000, 0.9, 1.15, 0, 10000, 100000, "panned past the end keeps its width"},
        {10, 100000, 0.9, 1.15, 1e6, std::pow(10, 4.6), std::pow(10, 5.6), "data beyond the range extends it"},
    };
    for (const Case& c : cases) {
        Plot p = LogPlot(c.lo, c.hi);
        // A dataMax of 0 means no series at all. Otherwise the second point at 1e6 lies beyond
        // xMax and gives the window room to pan past the nominal end.
        if (c.dataMax > 0) p.series.push_back(SeriesOf("m", {{20, 0}, {c.dataMax, 0}}));
        PanelView view;
        view.zoomLo = c.zoomLo;
        view.zoomHi = c.zoomHi;
        const sk_ui::PlotFrame f = sk_ui::MakePlotFrame(p, {0, 0, 600, 300}, view);
        // The limits span several powers of ten, so the ratio is compared with 1; a fixed absolute
        // tolerance would be far stricter at 10^5.6 than at 10.
        EXPECT_NEAR(f.x0 / c.x0, 1, 1e-9) << c.why;
        EXPECT_NEAR(f.x1 / c.x1, 1, 1e-9) << c.why;
    }
    // One cell is enough to make this a grid plot. The same 0.25 to 0.5 window that gave 100 to
    // 1000 above now leaves the full range in place.
    Plot grid = LogPlot(10, 100000);
    grid.grid.width = grid.grid.height = 1;
    grid.grid.values = {0};
    PanelView view;
    view.zoomLo = 0.25;
    view.zoomHi = 0.5;
    const sk_ui::PlotFrame f = sk_ui::MakePlotFrame(grid, {0, 0, 600, 300}, view);
    EXPECT_DOUBLE_EQ(f.x0, 10);
    EXPECT_DOUBLE_EQ(f.x1, 100000);
}

// Both end ticks count as inside the range. Labels switch to k at 1000, with one decimal below 10k
// and none from there on.
TEST(PlotFrames, LogAxesAreLabelledAtOneTwoAndFiveTimesEachDecade) {
    const sk_ui::PlotFrame f = sk_ui::MakePlotFrame(LogPlot(20, 20000), {0, 0, 800, 300}, PanelView{});
    std::vector<std::string> labels;
    for (const auto& t : sk_ui::XAxisTicks(f)) labels.push_back(t.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"20", "50", "100", "200", "500", "1.0k", "2.0k", "5.0k", "10k", "20k"}));
    // The last linear tick is the delicate one: three steps of 0.1 come to slightly more than 0.3
    // in double arithmetic, so a strict comparison with xMax would lose the final label.
    Plot lin = PlotOf("lin");
    lin.xMin = 0;
    lin.xMax = 0.3;
    std::vector<std::string> linear;
    for (const auto& t : sk_ui::XAxisTicks(sk_ui::MakePlotFrame(lin, {0, 0, 800, 300}, PanelView{})))
        linear.push_back(t.label);
    EXPECT_EQ(linear, (std::vector<std::string>{"0", "0.1", "0.2", "0.3"}));
}

// The value is divided by 1000 and trailing zeros are dropped, so 24000 gives 24 while 22050 keeps
// both decimals. 1e40 does not fit a float, so hz must still be a double when it is divided.
TEST(PlotPanelTexts, NyquistLabelUsesTheLanguagesDecimalMark) {
    sk_ui::testing::RegisterTexts();
    struct Case {
        double hz;
        Lang lang;
        const char* want;
    } cases[] = {{24000, Lang::English, "Nyquist 24 kHz"},
                 {22050, Lang::English, "Nyquist 22.05 kHz"},
                 {22050, Lang::German, "Nyquist 22,05 kHz"},
                 {22050, Lang::French, "Nyquist 22,05 kHz"},
                 {1e40, Lang::English, "Nyquist 1e+37 kHz"}};
    for (const Case& c : cases) EXPECT_EQ(sk_ui::NyquistLabel(c.hz, c.lang), c.want);
}

std::vector<std::string> Labels(const std::vector<sk_ui::LegendEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.label);
    return out;
}

// Grouping needs at least two prefixes and two names. Then each name, channel and side is listed
// once, giving 2 + 2 + 2 entries here; with only one side or one name, every curve gets its full
// label. A grid overrides both: the four series it still carries are not listed.
TEST(PlotLegend, EntriesAreGroupedForComparisonsAndListedOtherwise) {
    sk_ui::testing::RegisterTexts();
    const std::vector<kelvane::Point> pts{{100, 0}};
    Plot cmp = PlotOf("THD");
    cmp.series = {SeriesOf("THD", pts, "A", 1), SeriesOf("THD", pts, "A", 2), SeriesOf("Level", pts, "B", 1),
                  SeriesOf("Level", pts, "B", 2)};
    // Only one of B's two curves gets the style, which shows that a single dashed curve is enough
    // to mark the whole side. It is set before the copies below, so they carry it too.
    cmp.series[2].style = 1;
    Plot sameSide = cmp;
    for (Series& s : sameSide.series) s.prefix = "A";
    Plot oneName = cmp;
    for (Series& s : oneName.series) s.name = "THD";
    Plot spectrogram = cmp;
    spectrogram.grid.width = spectrogram.grid.height = 1;
    spectrogram.grid.values = {0};
    Plot marked = PlotOf("Alias");
    marked.series = {SeriesOf("Magnitude", pts)};
    // The true flag is what adds the mirror frequency entry; the drawing test below passes one
    // mark with it and one without.
    marked.marks.push_back({1000, 0, "3k", true});
    struct Case {
        const Plot* plot;
        std::vector<std::string> want;
        const char* why;
    } cases[] = {
        {&cmp, {"THD", "Level", "L", "R", "A", "B"}, "two sides, two names"},
        {&sameSide, {"A THD L", "A THD R", "A Level L", "A Level R"}, "one side"},
        {&oneName, {"A THD L", "A THD R", "B THD L", "B THD R"}, "two sides, one name"},
        {&spectrogram, {"Fundamental and harmonics", "Mirror frequencies (aliasing)"}, "a grid"},
        {&marked, {"Magnitude", "Mirror frequencies (aliasing)"}, "an aliasing mark"},
    };
    for (const Case& c : cases) EXPECT_EQ(Labels(sk_ui::LegendEntries(*c.plot, PanelView{}, Lang::English)), c.want) << c.why;
    const auto entries = sk_ui::LegendEntries(cmp, PanelView{}, Lang::English);
    EXPECT_TRUE(entries[5].dashed) << "B has a dashed curve";
    EXPECT_FALSE(entries[4].dashed);

    // Phase entries come after the plot's own curves and marks. Both curves have channel 0, so the
    // prefix alone decides the colour here: B takes the palette entry 3 after the first series
    // colour, and A the one 4 after it.
    Plot phase = PlotOf("Phase");
    phase.series = {SeriesOf("Unwrapped phase", pts, "A"), SeriesOf("Unwrapped phase", pts, "B")};
    PanelView view;
    view.phasePlot = &phase;
    const auto withPhase = sk_ui::LegendEntries(marked, view, Lang::German);
    EXPECT_EQ(Labels(withPhase), (std::vector<std::string>{"Amplitudengang", "Spiegelfrequenzen (Aliasing)", "A Phasengang",
                                                           "B Phasengang"}));
    EXPECT_EQ(sk_ui::testing::Bytes(withPhase[3].colour), sk_ui::testing::Bytes(sk_ui::col::Pal(sk_ui::col::kSeries0 + 3)));
    EXPECT_EQ(sk_ui::testing::Bytes(withPhase[2].colour), sk_ui::testing::Bytes(sk_ui::col::Pal(sk_ui::col::kSeries0 + 4)));
}

// Items are 8 apart. Two of 100 make 208 and fit in 272, but a third would make 316, so it opens
// the second row. The 300-wide item cannot join it and would start the row at 97, which is too
// low, and layout ends there.
TEST(PlotLegend, RowsAreRightAlignedAndRowsThatDoNotFitAreDropped) {
    sk_ui::PlotFrame f;
    f.ix = 100;
    f.iy = 50;
    f.iw = 400;  // rows up to 272 wide
    f.ih = 50;   // rows at 63, 80 and 97; 97 is past 100 - 8
    const std::vector<float> widths{100, 100, 100, 300, 50};
    const auto items = sk_ui::LayoutLegend(widths, f);
    ASSERT_EQ(items.size(), 3u) << "the third row (300) and the fourth (50) do not fit";
    EXPECT_FLOAT_EQ(items[1].x + items[1].w, 492) << "a row ends 8 left of the inner edge";
    EXPECT_FLOAT_EQ(items[0].x, 492 - 100 - 8 - 100);
    EXPECT_FLOAT_EQ(items[0].y, 63);
    EXPECT_FLOAT_EQ(items[2].y, 80);
    // The entry index ties a placed item back to its width and legend entry, since the result can
    // be shorter than the input.
    EXPECT_EQ(items[2].entry, 2);
    f.ih = 400;
    EXPECT_EQ(sk_ui::LayoutLegend(widths, f).size(), 5u) << "a 300-wide item still gets a row";
}

TEST(PlotReadout, TextsFollowThePointerWithTheLanguagesDecimalMark) {
    sk_ui::testing::RegisterTexts();
    Plot p = LogPlot(20, 20000);
    p.xLabel = "Frequency / Hz";
    // The levels run from -3.25 to -9.25 in steps of one. The point at 1100 holds 99 so that
    // reading the wrong point, or blending the two, would show up in the text.
    for (int i = 0; i < 7; ++i) p.series.push_back(SeriesOf("Magnitude", {{1000, -3.25 - i}, {1100, 99}}));
    // A series without points is skipped, which is why -4.25 is absent from the expected text. The
    // last curve's -9.25 is absent as well, because the read-out limits how many curves it lists;
    // the phase value still follows.
    p.series[1].points.clear();
    Plot phase = PlotOf("Phase");
    phase.series = {SeriesOf("Unwrapped phase", {{1000, 12.5}}, "B")};
    PanelView view;
    view.phasePlot = &phase;
    const sk_ui::PlotFrame f = sk_ui::MakePlotFrame(p, {0, 0, 700, 300}, view);
    const float px = f.X(1000.0), py = f.iy + 10;
    EXPECT_EQ(sk_ui::ReadoutText(p, f, view, Lang::German, px, py),
              "1.0k Hz  |  Amplitudengang -3,25  |  Amplitudengang -5,25  |  Amplitudengang -6,25  |  "
              "Amplitudengang -7,25  |  Amplitudengang -8,25  |  "
              "B Phasengang 12,5\xc2\xb0");
    // Without a phase plot in the view. The first 33 characters end just inside the second curve's
    // name, enough to check the label, the decimal point and the separators.
    EXPECT_EQ(sk_ui::ReadoutText(p, f, PanelView{}, Lang::English, px, py).substr(0, 33),
              "1.0k Hz  |  Magnitude -3.25  |  M");
    // The left and top edges belong to the inner area and the right and bottom edges do not.
    // Outside, the text is empty, which callers can take as nothing to show.
    struct Edge {
        float x, y;
    } outside[] = {{f.ix + f.iw, py}, {px, f.iy + f.ih}, {f.ix - 1, py}, {px, f.iy - 0.5f}};
    for (const Edge& e : outside) EXPECT_EQ(sk_ui::ReadoutText(p, f, view, Lang::English, e.x, e.y), "");
    EXPECT_NE(sk_ui::ReadoutText(p, f, view, Lang::English, f.ix, f.iy), "");

    // The unit comes from the x label, except that an input frequency is shown as a bare number.
    // These plots have no series, so the text is the x value alone, read at the centre of the
    // range.
    struct Unit {
        const char* xLabel;
        const char* want;
    } units[] = {{"Time / ms", "0.5 ms"}, {"Input frequency / Hz", "0.5"}, {"Frequency / Hz", "0.5 Hz"}};
    for (const Unit& u : units) {
        Plot q = PlotOf("q");
        q.xLabel = u.xLabel;
        const sk_ui::PlotFrame g = sk_ui::MakePlotFrame(q, {0, 0, 700, 300}, PanelView{});
        EXPECT_EQ(sk_ui::ReadoutText(q, g, PanelView{}, Lang::English, g.ix + g.iw / 2, g.iy + 5), u.want);
    }
}

// Cells are stored row by row from the lowest y. The grid spans 10 to 90 in two columns of 40, so
// x = 70 is column 1 and y = 25 is row 0, which is values[1] = -20. A flag of 1 marks a mirror
// cell.
TEST(PlotReadout, GridPlotsReadTheCellUnderThePointer) {
    sk_ui::testing::RegisterTexts();
    Plot p = PlotOf("Spectrogram");
    p.xLabel = "Input frequency / Hz";
    p.xMin = 0;
    p.xMax = 100;
    p.yMin = 0;
    p.yMax = 100;
    p.grid.width = 2;
    p.grid.height = 2;
    p.grid.xMin = 10;
    p.grid.xMax = 90;
    p.grid.yMin = 0;
    p.grid.yMax = 100;
    p.grid.values = {-10, -20, -30, -150};
    p.grid.cellFlags = {0, 1, 0, 1};
    const sk_ui::PlotFrame f = sk_ui::MakePlotFrame(p, {0, 0, 464, 358}, PanelView{});  // 386 x 300 inner
    auto at = [&](double x, double y) { return sk_ui::ReadoutText(p, f, PanelView{}, Lang::English, f.X(x), f.Y(y)); };
    EXPECT_EQ(at(70, 25), "70  ->  25 Hz  -20 dB  Mirror frequencies (aliasing)");
    EXPECT_EQ(at(30, 75), "30  ->  75 Hz  -30 dB");
    EXPECT_EQ(at(70, 75), "70  ->  75 Hz  -150 dB") << "a mirror cell at -100 dB or below is not named";
    // (5 - 10) / 40 is -0.125, which still counts as column 0, whereas (95 - 10) / 40 is 2.125 and
    // lies past the last column, so only the x value remains.
    EXPECT_EQ(at(5, 25).substr(0, 18), "5  ->  25 Hz  -10 ") << "less than a column left still reads column 0";
    EXPECT_EQ(at(95, 25), "95") << "past the grid: no cell";
}

// The waterfall needs 204 x 104 and the map 194 x 100. Given the margins seen in the next two
// tests, both limits amount to an inner area of 60 x 40. Between the two sizes only the map can be
// drawn.
TEST(DecayViews, WaterfallAndDecayMapStayEmptyBelowTheirSizeLimits) {
    Plot p = LogPlot(20, 20000);
    p.waterfall = true;
    p.series = {SeriesOf("0", {{100, -10}, {1000, -20}})};
    struct Case {
        Rect panel;
        bool waterfall, map;
    } cases[] = {
        {{0, 0, 203, 300}, false, true}, {{0, 0, 204, 300}, true, true},  {{0, 0, 400, 103}, false, true},
        {{0, 0, 400, 104}, true, true},  {{0, 0, 193, 300}, false, false}, {{0, 0, 194, 300}, false, true},
        {{0, 0, 400, 99}, false, false}, {{0, 0, 400, 100}, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sk_ui::MakeWaterfallBox(p, c.panel).drawable, c.waterfall) << c.panel.w << "x" << c.panel.h;
        EXPECT_EQ(sk_ui::MakeDecayMapBox(p, c.panel).drawable, c.map) << c.panel.w << "x" << c.panel.h;
    }
    // Without slices neither view is drawable, however large the panel is.
    Plot empty = p;
    empty.series.clear();
    EXPECT_FALSE(sk_ui::MakeWaterfallBox(empty, {0, 0, 800, 600}).drawable);
    EXPECT_FALSE(sk_ui::MakeDecayMapBox(empty, {0, 0, 800, 600}).drawable);
}

// The same width is tried at the smallest drawable height, an ordinary one and a very tall one:
// height must not change the horizontal fit. A panel of 544 leaves 400 between the inner edges,
// and the corner checks go through the same projection that callers use.
TEST(DecayViews, WaterfallBoxFillsTheInnerWidthAndKeepsItsSquashInBounds) {
    Plot p = LogPlot(0, 0);
    p.yMin = p.yMax = -40;
    // One slice without points is enough for a box, so its ranges cannot depend on the data. The 0
    // to 0 frequency range falls back to 20 to 20000.
    p.series = {SeriesOf("0", {})};
    for (float h : {104.0f, 300.0f, 2000.0f}) {
        const sk_ui::WaterfallBox b = sk_ui::MakeWaterfallBox(p, {10, 20, 544, h});
        EXPECT_NEAR(b.L, 340.5f, 0.1f);
        EXPECT_NEAR(b.D, 211.1f, 0.1f);
        EXPECT_GE(b.k, 0.08f);
        EXPECT_LE(b.k, 0.5f);
        EXPECT_NEAR(b.SX(-b.L / 2, b.D / 2), 10 + 64, 0.01f) << "front left corner at the inner left";
        EXPECT_NEAR(b.SX(b.L / 2, -b.D / 2), 10 + 64 + 400, 0.01f) << "back right at the inner right";
        EXPECT_NEAR(b.SY(b.L / 2, b.D / 2, 0), 20 + 30 + (h - 64), 0.01f) << "front corner on the inner bottom";
    }
    const sk_ui::WaterfallBox b = sk_ui::MakeWaterfallBox(p, {0, 0, 544, 300});
    EXPECT_DOUBLE_EQ(b.f0, 20);
    EXPECT_DOUBLE_EQ(b.f1, 20000);
    EXPECT_FLOAT_EQ(b.Z(-40), 0);
    EXPECT_FLOAT_EQ(b.Z(-39), b.Hz) << "a level range one unit high";
    // Levels beyond the range are held at its ends, so huge or infinite data cannot throw a curve
    // out of the box.
    EXPECT_FLOAT_EQ(b.Z(1e300), b.Hz);
    EXPECT_FLOAT_EQ(b.Z(-std::numeric_limits<double>::infinity()), 0);
}

// Each series is one time slice whose name is its time as text, so the last name, 12.5, sets the
// end of the time axis. The colour range stops 60 below yMax: although yMin is -80, a level of -80
// is treated as -60.
TEST(DecayViews, DecayMapCellsAndReadout) {
    sk_ui::testing::RegisterTexts();
    Plot p = LogPlot(20, 20000);
    p.yMin = -80;
    p.yMax = 0;
    p.series = {SeriesOf("0", {{876.2, -10}}), SeriesOf("12.5", {{100, -50}, {876.2, -23.456}, {5000, -40}})};
    const sk_ui::DecayMapBox b = sk_ui::MakeDecayMapBox(p, {0, 0, 534, 460});  // 400 x 400 inner
    EXPECT_DOUBLE_EQ(b.lastT, 12.5);
    EXPECT_DOUBLE_EQ(b.CellLevel(0), 0);
    EXPECT_DOUBLE_EQ(b.CellLevel(40), 0);
    EXPECT_DOUBLE_EQ(b.CellLevel(-80), -60);
    EXPECT_DOUBLE_EQ(b.CellLevel(-1e300), -60);
    const float px = b.X(876.2), top = b.y0 + 1;
    // Time runs upwards, so the top row reads the last slice and the bottom row the first. Unlike
    // the curve read-out, this text keeps the decimal point in every language tried, and -23.456
    // is rounded to one decimal.
    for (Lang lang : {Lang::English, Lang::German, Lang::Spanish})
        EXPECT_EQ(sk_ui::DecayMapReadout(p, b, lang, px, top), "876 Hz  |  12.5  |  -23.5 dB") << int(lang);
    EXPECT_EQ(sk_ui::DecayMapReadout(p, b, Lang::English, px, b.y0 + b.H - 1), "876 Hz  |  0  |  -10.0 dB");
    EXPECT_EQ(sk_ui::DecayMapReadout(p, b, Lang::English, b.x0 + b.W, top), "") << "right edge";
    EXPECT_EQ(sk_ui::DecayMapReadout(p, b, Lang::English, px, b.y0 + b.H), "") << "bottom edge";
    // A lone slice at time 0 would give a time axis of no length, so the end becomes 1 and its row
    // fills the whole 400.
    Plot single = p;
    single.series.resize(1);
    EXPECT_DOUBLE_EQ(sk_ui::MakeDecayMapBox(single, {0, 0, 534, 460}).lastT, 1);
    EXPECT_FLOAT_EQ(sk_ui::MakeDecayMapBox(single, {0, 0, 534, 460}).rowH, 400);
}

// Drawn frames: where the curves land on the canvas.
class PlotDrawing : public sk_ui::testing::CanvasTest {
protected:
    // The base class may skip the test, for which the early return is needed: nothing may be drawn
    // then. A pixel ratio of 1 makes canvas units equal pixels, so mapped coordinates can be
    // compared directly with the rows that are read back. The black background keeps curve colours
    // distinct.
    void SetUp() override {
        CanvasTest::SetUp();
        if (IsSkipped()) return;
        sk_ui::testing::RegisterTexts();
        nvgBeginFrame(vg, 900, 500, 1);
        kv::canvas::clear(vg, nvgRGB(0, 0, 0));
    }
    // This also runs after a skipped SetUp, hence the check on vg. The grid images belong to the
    // context, so they are released before the base class tears down.
    void TearDown() override {
        if (vg) sk_ui::ReleaseGridImages(vg);
        CanvasTest::TearDown();
    }
    // Rows in column x whose colour is near c, averaged; -1 when none.
    float RowOf(int x, int y0, int y1, NVGcolor c, int tolerance = 40) {
        const kv::canvas::Rgba want = sk_ui::testing::Bytes(c);
        double sum = 0, weight = 0;
        for (int y = y0; y < y1; ++y)
            if (sk_ui::testing::Near(At(x, y), want, tolerance)) sum += y, weight += 1;
        // Each matching row counts the same, so a stroke several pixels thick yields its middle.
        // Two separate matches would average to a row between them, so the range passed in should
        // hold a single curve. Real rows start at 0, which leaves -1 free to mean no match.
        return weight > 0 ? float(sum / weight) : -1;
    }
};

TEST_F(PlotDrawing, AFirstOrderLowPassCrossesTheCornerFrequencyOnItsMappedRow) {
    const double fc = 1000;
    kelvane::Report r;
    r.page = Page::Frequency;
    Plot mag = LogPlot(20, 20000);
    Series s = SeriesOf("Magnitude", {});
    // 241 points spaced evenly in log frequency from 20 to 20000, 80 to the decade, each with the
    // low-pass level. At the corner the level is -10 log10(2), about -3.01 dB.
    for (int i = 0; i <= 240; ++i) {
        const double f = 20 * std::pow(1000.0, i / 240.0);
        s.points.push_back({f, -10 * std::log10(1 + (f / fc) * (f / fc))});
    }
    s.colour = 0;
    mag.series.push_back(s);
    r.plots.push_back(mag);
    const Rect area{0, 0, 900, 500};
    sk_ui::AxisMemory memory;
    sk_ui::DrawReport(vg, area, r, Lang::English, -1, -1, false, 0, &memory, 0, 1, false, nullptr, nullptr);
    // The panel's own mapping, from the range the report drawer settled on.
    PanelView view;
    // The report drawer picks its own y range and stores it under the plot's key. Feeding it back
    // as a sticky range reproduces the mapping that was drawn; a frame built from the plot's -12
    // to 12 could put the corner on another row.
    view.stickyY = true;
    std::tie(view.yLo, view.yHi) = memory.at(sk_ui::PlotKey(mag));
    const sk_ui::PlotFrame f = sk_ui::MakePlotFrame(mag, sk_ui::LayoutReport(area, r, 0, false)[0].rect, view);
    const int column = int(std::lround(f.X(fc)));
    const float want = f.Y(-10 * std::log10(2.0));
    const float got = RowOf(column, int(f.iy), int(f.iy + f.ih), sk_ui::col::Pal(sk_ui::col::kSeries0));
    ASSERT_GE(got, 0) << "no curve in column " << column;
    EXPECT_NEAR(got, want, 1.0);
}

// Each pair of equal extreme values spans a stretch of the axis, 100 to 200 and 500 to 600, so the
// columns at 150 and 550 must show a line held at the top or bottom edge. The non-finite points
// between and after them must neither crash the drawing nor spoil these two segments.
TEST_F(PlotDrawing, HugeAndNonFiniteValuesAreSkippedOrPinnedToTheEdges) {
    // As a loaded reference file can carry them.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    kelvane::Report r;
    r.page = Page::Harmonics;
    Plot p = LogPlot(20, 20000);
    p.yMin = -60;
    p.yMax = 0;
    p.xLines = {nan, inf, 1000};
    p.nyquist = nan;
    p.marks.push_back({nan, inf, "x", true});
    p.marks.push_back({1000, 1e300, "top", false});
    Series s = SeriesOf("THD", {{nan, 0}, {100, 1e300}, {200, 1e300}, {300, inf}, {400, nan}, {500, -1e300},
                                {600, -1e300}, {1e300, 0}, {-inf, 0}});
    s.colour = 0;
    p.series.push_back(s);
    r.plots.push_back(p);
    std::vector<std::pair<Rect, std::string>> legend;
    sk_ui::DrawReport(vg, {0, 0, 900, 500}, r, Lang::English, 450, 250, false, 0, nullptr, 0, 1, false, nullptr,
                      &legend);
    const sk_ui::PlotFrame f = sk_ui::MakePlotFrame(p, {0, 0, 900, 500}, PanelView{});
    const NVGcolor orange = sk_ui::col::Pal(sk_ui::col::kSeries0);
    EXPECT_NEAR(RowOf(int(f.X(150)), int(f.iy) - 2, int(f.iy + 8), orange, 60), f.iy, 2) << "pinned to the top";
    EXPECT_NEAR(RowOf(int(f.X(550)), int(f.iy + f.ih - 8), int(f.iy + f.ih + 2), orange, 60), f.iy + f.ih, 2)
        << "pinned to the bottom";
    // THD and the entry caused by the mark whose flag is true, even though that mark's position is
    // not a number.
    ASSERT_EQ(legend.size(), 2u);
    EXPECT_EQ(legend[0].second, "THD");
}

}  // namespace

namespace {

// A phase curve hides when the set holds its full translated label, its prefix or its channel
// letter. The bare word Phasengang hides only the plain curve, whose whole label it is, and the
// untranslated series name hides nothing. The view stores a pointer to the set, so the set must
// outlive it.
TEST(PlotCurves, PhaseCurvesHideByTheirLegendLabelPrefixOrChannel) {
    sk_ui::testing::RegisterTexts();
    const Series a = SeriesOf("Unwrapped phase", {}, "A", 1), b = SeriesOf("Unwrapped phase", {}, "B", 2),
                 plain = SeriesOf("Unwrapped phase", {});
    EXPECT_EQ(sk_ui::PhaseLabel(a, Lang::German), "A Phasengang L");
    EXPECT_EQ(sk_ui::PhaseLabel(plain, Lang::English), "Phase");
    struct Case {
        std::set<std::string> hidden;
        bool a, b, plain;
    } cases[] = {
        {{}, false, false, false},           {{"B Phasengang R"}, false, true, false},
        {{"B"}, false, true, false},         {{"L"}, true, false, false},
        {{"Phasengang"}, false, false, true}, {{"Unwrapped phase"}, false, false, false},
    };
    for (const Case& c : cases) {
        PanelView view;
        view.hiddenCurves = &c.hidden;
        const std::string what = c.hidden.empty() ? "nothing" : *c.hidden.begin();
        EXPECT_EQ(sk_ui::PhaseHidden(view, a, Lang::German), c.a) << what;
        EXPECT_EQ(sk_ui::PhaseHidden(view, b, Lang::German), c.b) << what;
        EXPECT_EQ(sk_ui::PhaseHidden(view, plain, Lang::German), c.plain) << what;
    }
    EXPECT_EQ(sk_ui::testing::Bytes(sk_ui::PhaseColor(b)), sk_ui::testing::Bytes(sk_ui::col::Pal(sk_ui::col::kSeries0 + 3)));
    EXPECT_EQ(sk_ui::testing::Bytes(sk_ui::PhaseColor(a)), sk_ui::testing::Bytes(sk_ui::col::Pal(sk_ui::col::kSeries0 + 4)));
}

// The curves lie flat at -3 and 3, so any column shows both and each has its own row. The second
// must still appear in the second palette colour: hiding the first curve does not move the others
// up a colour.
TEST_F(PlotDrawing, AHiddenCurveIsNotDrawnButKeepsItsClickableLegendItem) {
    kelvane::Report r;
    r.page = Page::Harmonics;
    Plot p = PlotOf("Two lines");
    p.xMin = 0;
    p.xMax = 10;
    p.yMin = -6;
    p.yMax = 6;
    p.series = {SeriesOf("One", {{0, -3}, {10, -3}}), SeriesOf("Two", {{0, 3}, {10, 3}})};
    r.plots.push_back(p);
    const std::set<std::string> hidden{"One"};
    std::vector<std::pair<Rect, std::string>> legend;
    sk_ui::DrawReport(vg, {0, 0, 900, 500}, r, Lang::English, -1, -1, false, 0, nullptr, 0, 1, false, &hidden, &legend);
    const sk_ui::PlotFrame f = sk_ui::MakePlotFrame(p, {0, 0, 900, 500}, PanelView{});
    const int column = int(f.X(5));
    EXPECT_LT(RowOf(column, int(f.iy), int(f.iy + f.ih), sk_ui::col::Pal(sk_ui::col::kSeries0)), 0) << "One is hidden";
    EXPECT_NEAR(RowOf(column, int(f.iy), int(f.iy + f.ih), sk_ui::col::Pal(sk_ui::col::kSeries0 + 1)), f.Y(3), 1);
    ASSERT_EQ(legend.size(), 2u);
    EXPECT_EQ(legend[0].second, "One");
    EXPECT_EQ(legend[1].second, "Two");
    EXPECT_GT(legend[0].first.w, 26);
}

}  // namespace
