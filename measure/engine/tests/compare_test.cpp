/*
 * Feeds pairs of small reports to compare and checks the merged report: which plots come out and
 * in what order, how B is fitted to A, and which notes are written. Plots that can be overlaid are
 * level matched if asked, drawn together and followed by a difference plot A - B, and the largest
 * deviation goes into the first note. Envelopes matched by title and waterfalls are placed side by
 * side instead. Many tests start from identical or level-shifted reports and then change just the
 * detail under test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "io_support.h"
#include "kelvane/compare.h"
#include "kelvane/translate.h"

using namespace kelvane;

namespace {

// Channel 0 is for a curve that is not split by channel; 2 is the right channel.
Series curve(std::string name, std::vector<Point> pts, std::int32_t channel = 0) {
    Series s;
    s.name = std::move(name);
    s.points = std::move(pts);
    s.channel = channel;
    return s;
}

// A flat response at `level` dB on a few log-spaced frequencies from 20 Hz to 20 kHz.
Plot magnitudePlot(double level) {
    Plot p;
    p.title = "Magnitude";
    // The label is more than decoration: the notes take the unit of a position from it, as in "at
    // 20 Hz".
    p.xLabel = "Frequency / Hz";
    p.yLabel = "Gain / dB";
    p.logX = true;
    p.levelMatch = true;
    std::vector<Point> pts;
    // 500, 1000 and 2000 Hz lie inside the match band of 200 Hz to 5 kHz, the other four outside.
    for (double f : {20.0, 100.0, 500.0, 1000.0, 2000.0, 10000.0, 20000.0}) pts.push_back({f, level});
    p.series.push_back(curve("Magnitude", pts));
    p.xMin = 20;
    p.xMax = 20000;
    p.yMin = level - 6;
    p.yMax = level + 6;
    return p;
}

Report frequencyReport(double level) {
    // The page stays at its default, which is Frequency, so two of these reports pass the page
    // check.
    Report r;
    r.title = "Frequency response";
    r.plots.push_back(magnitudePlot(level));
    return r;
}

// Looks for the untranslated template among the top-level notes, not among their children. The
// pointer refers into r.notes, so the report must outlive it.
const Note* findNote(const Report& r, const std::string& text) {
    for (const Note& n : r.notes)
        if (n.text == text) return &n;
    return nullptr;
}

// Serves as the search key for findNote, so it must match the template in compare character for
// character.
const char* kShift = "{0}: {1} shifted by {2} dB to match {3} ({4} Hz - {5} kHz).";

}  // namespace

TEST(Compare, LevelMatchShiftsBOntoAAndReportsTheShift) {
    // A lies 3 dB above B, so B is raised by 3 and the two curves coincide.
    const Report r = compare(frequencyReport(3), frequencyReport(0), CompareOptions{});
    EXPECT_TRUE(r.comparison);
    EXPECT_EQ(r.titleSuffix, ": A vs B");
    ASSERT_EQ(r.plots.size(), 2u);
    const Plot& overlay = r.plots[0];
    ASSERT_EQ(overlay.series.size(), 2u);
    EXPECT_EQ(overlay.series[0].prefix, "A");
    EXPECT_EQ(overlay.series[0].name, "");  // single mode: names give way to the prefixes
    EXPECT_EQ(overlay.series[1].prefix, "B");
    EXPECT_EQ(overlay.series[1].colour, 1);
    for (const Point& p : overlay.series[1].points) EXPECT_DOUBLE_EQ(p.y, 3.0);

    const Note* shift = findNote(r, kShift);
    ASSERT_NE(shift, nullptr);
    // The \x1F in front of the plot title is a marker that does not appear in the formatted text.
    // The numbers are already formatted here, with the sign and the change to kHz.
    EXPECT_EQ(shift->args, (std::vector<std::string>{"\x1FMagnitude", "B", "+3.00", "A", "200", "5"}));
    EXPECT_EQ(formatNote(*shift, Lang::English), "Magnitude: B shifted by +3.00 dB to match A (200 Hz - 5 kHz).");

    const Plot& diff = r.plots[1];
    EXPECT_TRUE(diff.difference);
    EXPECT_EQ(diff.differenceLabel, "A - B");
    EXPECT_FLOAT_EQ(diff.heightWeight, 0.55f);
    ASSERT_EQ(diff.series.size(), 1u);
    EXPECT_EQ(diff.series[0].prefix, "A - B");
    for (const Point& p : diff.series[0].points) EXPECT_DOUBLE_EQ(p.y, 0.0);
    // The difference axis is symmetric, which keeps zero in the middle.
    EXPECT_DOUBLE_EQ(diff.yMin, -diff.yMax);

    // The order matters to readers of the report: result first, then the general remarks, then the
    // shifts. With 0 dB at all points there is a tie, and the first one, 20 Hz, is named.
    ASSERT_EQ(r.notes.size(), 4u);
    EXPECT_EQ(formatNote(r.notes[0], Lang::English), "Largest difference A - B: Magnitude: max. 0.00 dB at 20 Hz");
    EXPECT_EQ(formatNote(r.notes[1], Lang::English), "A and B measured with the same stimulus, one after the other.");
    EXPECT_EQ(formatNote(r.notes[2], Lang::English), "Difference = A - B, B interpolated on the x values of A.");
    EXPECT_EQ(r.notes[3].text, kShift);
}

TEST(Compare, WithoutLevelMatchTheDifferenceStays) {
    CompareOptions o;
    o.levelMatch = false;
    const Report r = compare(frequencyReport(3), frequencyReport(0), o);
    EXPECT_EQ(findNote(r, kShift), nullptr);
    for (const Point& p : r.plots[1].series[0].points) EXPECT_DOUBLE_EQ(p.y, 3.0);
    EXPECT_EQ(formatNote(r.notes[0], Lang::English), "Largest difference A - B: Magnitude: max. 3.00 dB at 20 Hz");
    // German changes the decimal sign as well as the words, and the plot title inside the note is
    // translated too.
    EXPECT_EQ(formatNote(r.notes[0], Lang::German),
              "Größte Differenz A - B: Amplitudengang: max. 3,00 dB bei 20 Hz");

    // A shift below 0.005 dB is not applied.
    const Report tiny = compare(frequencyReport(0.004), frequencyReport(0), CompareOptions{});
    EXPECT_EQ(findNote(tiny, kShift), nullptr);
    // The small offset stays visible in the difference instead of being matched away.
    EXPECT_NEAR(tiny.plots[1].series[0].points[0].y, 0.004, 1e-12);

    // Without difference plots the largest difference is still named.
    o.difference = false;
    // The deviation is worked out even when its plot is turned off. The note has one child for the
    // one compared plot, while the remark on interpolation is left out.
    const Report noDiff = compare(frequencyReport(3), frequencyReport(0), o);
    ASSERT_EQ(noDiff.plots.size(), 1u);
    EXPECT_EQ(noDiff.notes[0].children.size(), 1u);
    EXPECT_EQ(findNote(noDiff, "Difference = {0} - {1}, {1} interpolated on the x values of {0}."), nullptr);
}

TEST(Compare, OnlyTheMatchBandCountsAndUnsortedDataIsLeftAlone) {
    // B is 6 dB lower only outside 200..5000 Hz: the match sees no offset.
    Report b = frequencyReport(0);
    // Four points drop to -6 and the three inside the band stay at 0. If the outer ones counted, B
    // could be shifted up and part of the real deviation would be hidden.
    for (Point& p : b.plots[0].series[0].points)
        if (p.x < 200 || p.x > 5000) p.y = -6;
    const Report r = compare(frequencyReport(0), b, CompareOptions{});
    EXPECT_EQ(findNote(r, kShift), nullptr);
    EXPECT_EQ(formatNote(r.notes[0], Lang::English), "Largest difference A - B: Magnitude: max. 6.00 dB at 20 Hz");

    // B's points out of order: neither matched nor differenced.
    Report unsorted = frequencyReport(-3);
    // Swapping 100 and 500 Hz breaks the ascending x order that interpolation needs. The
    // difference plot is still added, but without a series.
    std::swap(unsorted.plots[0].series[0].points[1], unsorted.plots[0].series[0].points[2]);
    const Report u = compare(frequencyReport(0), unsorted, CompareOptions{});
    EXPECT_EQ(findNote(u, kShift), nullptr);
    EXPECT_TRUE(u.plots[1].series.empty());
    EXPECT_TRUE(u.notes[0].text != "Largest difference {0} - {1}:");
}

TEST(Compare, InterpolatesBOnAsXValuesInLogFrequency) {
    Report a = frequencyReport(0);
    a.plots[0].series[0].points = {{100, 0}, {1000, 0}};
    Report b = frequencyReport(0);
    // In log frequency B reads 10 dB at 100 Hz and 20 dB at 1 kHz, so A - B is -10 and -20.
    // Interpolating linearly in Hz would give only about 0.3 and 3 dB. The note names the largest
    // magnitude and drops the sign.
    b.plots[0].series[0].points = {{10, 0}, {10000, 30}};  // 10 dB per decade
    CompareOptions o;
    o.levelMatch = false;
    const Report r = compare(a, b, o);
    const auto& d = r.plots[1].series[0].points;
    ASSERT_EQ(d.size(), 2u);
    EXPECT_NEAR(d[0].y, -10, 1e-9);
    EXPECT_NEAR(d[1].y, -20, 1e-9);
    EXPECT_EQ(formatNote(r.notes[0].children[0], Lang::English), "Magnitude: max. 20.00 dB at 1.00 kHz");
}

TEST(Compare, MagnitudeAndPhasePairsAreReordered) {
    Report a = frequencyReport(0);
    Plot phase = magnitudePlot(10);
    phase.title = "Phase";
    phase.yLabel = "Phase / degrees";
    // A phase in degrees must not be shifted by a level match. The pair flag ties it to the
    // magnitude plot before it.
    phase.levelMatch = false;
    phase.pairWithPrevious = true;
    a.plots.push_back(phase);
    Report b = a;
    b.plots[1].series[0].points[3].y = 14.5;  // 4.5 degrees at 1 kHz

    const Report r = compare(a, b, CompareOptions{});
    // A difference placed straight after its own overlay would split the pairs, so both overlays
    // come first and both differences follow. The magnitude difference starts the new pair, and
    // the phase difference is tied to it.
    ASSERT_EQ(r.plots.size(), 4u);
    EXPECT_EQ(r.plots[0].title, "Magnitude");
    EXPECT_FALSE(r.plots[0].difference);
    EXPECT_EQ(r.plots[1].title, "Phase");
    EXPECT_FALSE(r.plots[1].difference);
    EXPECT_EQ(r.plots[2].title, "Magnitude");
    EXPECT_TRUE(r.plots[2].difference);
    EXPECT_FALSE(r.plots[2].pairWithPrevious);
    EXPECT_EQ(r.plots[3].title, "Phase");
    EXPECT_TRUE(r.plots[3].pairWithPrevious);
    // Phase deviations get one decimal and a degree sign, written here as its two UTF-8 bytes.
    EXPECT_EQ(formatNote(r.notes[0], Lang::English),
              "Largest difference A - B: Magnitude: max. 0.00 dB at 20 Hz | Phase: max. 4.5\xC2\xB0 at 1.00 kHz");
}

TEST(Compare, MultiSeriesPlotsPairByNameAndChannel) {
    Plot p;
    p.title = "Spectrum";
    p.xLabel = "Time / ms";
    p.yLabel = "Level / dB";
    p.xMax = 100;
    // Two curves share the name Input, so the name alone can't pair them; the channel has to match
    // as well.
    p.series = {curve("Input", {{0, 0}, {50, 0}, {100, 0}}, 1), curve("Input", {{0, 0}, {50, 0}, {100, 0}}, 2),
                curve("Output", {{0, 0}, {50, 0}, {100, 0}})};
    Series ref = curve("Reference", {{0, 5}, {100, 5}});
    // A reference curve is taken over once, without a prefix, and gets no difference curve.
    ref.reference = true;
    p.series.push_back(ref);
    Report a;
    a.page = Page::Impulse;
    a.plots.push_back(p);
    a.notes.push_back(Note{});
    a.notes.back().text = "Off";
    Report b = a;
    // The difference at this point is 0 - (-7.25) = 7.25.
    b.plots[0].series[1].points[1].y = -7.25;  // Input R at 50 ms
    // An existing label is kept, with the report's name put in front of it.
    b.notes.back().label = "old";

    CompareOptions o;
    o.nameA = "X";
    o.nameB = "Y";
    const Report r = compare(a, b, o);
    const Plot& overlay = r.plots[0];
    ASSERT_EQ(overlay.series.size(), 7u);  // 3 of X, the reference, 3 of Y
    // Colour follows the curve's name, so both Input channels share one and Output gets the next.
    // The line style is what sets Y apart from X.
    EXPECT_EQ(overlay.series[0].colour, 0);
    EXPECT_EQ(overlay.series[1].colour, 0);
    EXPECT_EQ(overlay.series[2].colour, 1);
    EXPECT_TRUE(overlay.series[3].reference);
    EXPECT_EQ(overlay.series[3].prefix, "");
    EXPECT_EQ(overlay.series[4].prefix, "Y");
    EXPECT_EQ(overlay.series[4].style, 1);
    EXPECT_EQ(overlay.series[6].colour, 1);

    const Plot& diff = r.plots[1];
    ASSERT_EQ(diff.series.size(), 3u);
    EXPECT_EQ(diff.series[1].name, "Input");
    EXPECT_EQ(diff.series[1].channel, 2);
    EXPECT_DOUBLE_EQ(diff.series[1].points[1].y, 7.25);
    EXPECT_DOUBLE_EQ(diff.series[0].points[1].y, 0);
    EXPECT_EQ(formatNote(r.notes[0], Lang::English), "Largest difference X - Y: Spectrum: max. 7.25 dB at 50.0 ms (Input)");
    EXPECT_EQ(formatNote(r.notes[0], Lang::German).find("(Eingang)") != std::string::npos, true);

    // Notes of both reports follow, labelled with their names.
    ASSERT_GE(r.notes.size(), 2u);
    EXPECT_EQ(formatNote(r.notes[r.notes.size() - 2], Lang::English), "X: Off");
    EXPECT_EQ(formatNote(r.notes.back(), Lang::English), "Y old: Off");
}

TEST(Compare, PlotLayoutRules) {
    // b with fewer plots: a's extra plots are dropped unless matched by title.
    Report a = frequencyReport(0);
    Plot byTitle = magnitudePlot(2);
    byTitle.title = "Envelope";
    // The flag on A's plot is enough to have its title looked up in B. Waveform lacks the flag and
    // has no plot at its position in B, so it is dropped.
    byTitle.matchByTitle = true;
    a.plots.push_back(byTitle);
    Plot extra = magnitudePlot(1);
    extra.title = "Waveform";
    a.plots.push_back(extra);
    Report b = frequencyReport(0);
    Plot bEnvelope = magnitudePlot(4);
    bEnvelope.title = "Envelope";
    b.plots.push_back(bEnvelope);

    const Report r = compare(a, b, CompareOptions{});
    ASSERT_EQ(r.plots.size(), 4u);  // overlay, difference, Envelope of A, Envelope of B
    EXPECT_EQ(r.plots[2].title, "Envelope");
    EXPECT_EQ(r.plots[2].titleDetail, "A");
    EXPECT_EQ(r.plots[2].series[0].colour, 0);
    EXPECT_EQ(r.plots[3].titleDetail, "B");
    EXPECT_TRUE(r.plots[3].pairWithPrevious);
    EXPECT_EQ(r.plots[3].series[0].colour, 1);
    // levelMatch is set on these plots too, but plots side by side are not shifted: B keeps 4
    // although A is at 2.
    EXPECT_DOUBLE_EQ(r.plots[3].series[0].points[0].y, 4);

    // Waterfalls are shown side by side, unchanged.
    Report wa = frequencyReport(0), wb = frequencyReport(1);
    // The flag on one side is enough to rule out an overlay. The custom height and prefix given to
    // A below are reset in the result.
    wb.plots[0].waterfall = true;
    wa.plots[0].heightWeight = 1.5f;
    wa.plots[0].series[0].prefix = "P";
    const Report w = compare(wa, wb, CompareOptions{});
    ASSERT_EQ(w.plots.size(), 2u);
    EXPECT_EQ(w.plots[0].titleDetail, "A");
    EXPECT_FLOAT_EQ(w.plots[0].heightWeight, 1.0f);
    EXPECT_EQ(w.plots[0].series[0].prefix, "");
    EXPECT_TRUE(w.plots[1].waterfall);
    EXPECT_EQ(w.notes.size(), 1u);  // only the stimulus note: nothing was differenced

    Report provisional = frequencyReport(0);
    // One provisional input makes the whole comparison provisional, and A's own suffix stays in
    // front of the names.
    provisional.provisional = true;
    provisional.titleSuffix = " (x)";
    const Report p = compare(provisional, frequencyReport(0), CompareOptions{});
    EXPECT_TRUE(p.provisional);
    EXPECT_EQ(p.titleSuffix, " (x): A vs B");
}

TEST(Compare, Refusals) {
    Report reverb = frequencyReport(0);
    reverb.page = Page::Reverb;
    kvtest::expectError<std::invalid_argument>([&] { compare(frequencyReport(0), reverb, {}); },
                                               "Cannot compare Frequency with Reverb");
    Report odd = frequencyReport(0);
    // This value matches no page name, and the message has to show a question mark for it.
    odd.page = Page(9);
    kvtest::expectError<std::invalid_argument>([&] { compare(odd, frequencyReport(0), {}); },
                                               "Cannot compare ? with Frequency");
    // An empty report has the default page, so the page check passes and the number of plots is
    // what differs.
    kvtest::expectError<std::invalid_argument>([&] { compare(frequencyReport(0), Report{}, {}); },
                                               "Reports have different plot layouts");
}

TEST(Compare, DeviationPlace) {
    // 12500 and 2500 both become kHz, with one and two decimals, so three digits stay visible,
    // while 997 stays in Hz. A unit brings its own leading space. For the seconds label the unit
    // comes back empty and the bare number has to do.
    struct Case {
        const char* label;
        double x;
        const char* value;
        const char* unit;
    } cases[] = {
        {"Frequency / Hz", 12500, "12.5", " kHz"}, {"Frequency / Hz", 2500, "2.50", " kHz"},
        {"Frequency / Hz", 997, "997", " Hz"},     {"Time / ms", 12.34, "12.3", " ms"},
        {"Input / dBFS", -20.4, "-20", " dBFS"},   {"Time / s", 1.25, "1.25", ""},
    };
    for (const Case& c : cases) {
        std::string value, unit;
        detail::deviationPlace(c.label, c.x, value, unit);
        EXPECT_EQ(value, c.value) << c.label << " " << c.x;
        EXPECT_EQ(unit, c.unit) << c.label << " " << c.x;
    }
}
