#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

#include "kelvane/aliasing.h"
#include "kelvane/measure.h"
#include "page_processors.h"
#include "test_processors.h"

using namespace kelvane;
using kvpage::configAt;
using kvpage::expectError;

namespace {

double fold(double f, double R) {
    double p = std::fmod(f, R);
    if (p > R / 2) p = R - p;
    return p;
}

// Strongest cell of the spectrogram among flagged (mirror) cells and among the others.
std::pair<double, double> strongestCells(const Grid& g) {
    double flagged = -300, plain = -300;
    for (std::size_t i = 0; i < g.values.size(); ++i)
        (g.cellFlags[i] ? flagged : plain) = std::max(g.cellFlags[i] ? flagged : plain, double(g.values[i]));
    return {flagged, plain};
}

std::vector<std::string> labels(const std::vector<Mark>& marks) {
    std::vector<std::string> out;
    for (const Mark& m : marks) out.push_back(m.label);
    return out;
}

}  // namespace

TEST(Aliasing, LinearProcessorShowsNoMirrors) {
    kvtest::OnePole lp(5000);
    const AliasingResult r = aliasing(lp, configAt(48000), {});
    const Grid& g = r.grid;
    EXPECT_EQ(g.width, 360);
    EXPECT_EQ(g.height, 360);
    ASSERT_EQ(g.values.size(), 360u * 360u);
    ASSERT_EQ(g.cellFlags.size(), 360u * 360u);
    EXPECT_EQ(g.xMin, 20);
    EXPECT_EQ(g.xMax, 24000);
    EXPECT_EQ(g.yMin, 0);
    EXPECT_EQ(g.yMax, 24000);
    EXPECT_GT(g.imageId, 0u);
    // Flags follow from the sweep alone: present for a linear device too.
    EXPECT_GT(std::count(g.cellFlags.begin(), g.cellFlags.end(), 1), 1000);
    const auto [flagged, plain] = strongestCells(g);
    EXPECT_EQ(plain, 0.0);  // the fundamental's trace is the strongest cell
    // Mirror rows are flagged wider than the fundamental's cleared rows, so where a mirror would
    // cross the fundamental (3 x 12 kHz folds onto 12 kHz) its skirt reaches a flagged cell.
    EXPECT_LT(flagged, -60);
    // Each column's strongest row follows the sweep: row of the frame-centre frequency, ±1.
    for (int c = 20; c < 340; c += 40) {
        int best = 0;
        for (int row = 1; row < 360; ++row)
            if (g.values[std::size_t(row) * 360 + std::size_t(c)] > g.values[std::size_t(best) * 360 + std::size_t(c)])
                best = row;
        const double H = (192000 - 2048) / 359;
        const double fc = 20 + (24000 - 20) / 4.0 * (c * H + 1024) / 48000;
        EXPECT_NEAR(best, fc / (24000.0 / 360), 1.0) << c;
    }
    EXPECT_TRUE(r.sweepMarks.empty());
    EXPECT_TRUE(r.toneMarks.empty());
    EXPECT_EQ(r.aliasDb, -300);
    EXPECT_EQ(r.worstDb, -300);
    EXPECT_EQ(r.worstOrder, 0);
    EXPECT_EQ(r.worstFrequency, 0);
    EXPECT_EQ(r.sweepSeconds, 4);
    EXPECT_EQ(r.toneFrequency, 681 * 48000.0 / 32768);
    EXPECT_NE(aliasing(lp, configAt(48000), {}).grid.imageId, g.imageId);  // a fresh image each time
}

TEST(Aliasing, NaiveClipperShowsMirrors) {
    const Config c = configAt(48000);
    const double A = std::pow(10.0, c.levelDbfs / 20);
    auto clipper = kvpage::hardClipper(0.5 * A);
    const AliasingResult r = aliasing(clipper, c, {});

    const auto [flagged, plain] = strongestCells(r.grid);
    EXPECT_GT(flagged, -40);  // mirrored harmonic traces carry real power
    EXPECT_EQ(plain, 0.0);
    const std::vector<std::string> sweep = labels(r.sweepMarks);
    ASSERT_EQ(sweep.size(), 6u);
    EXPECT_EQ(sweep[0], "H3");  // the strongest direct trace of a symmetric clipper
    EXPECT_EQ(sweep[3], "3×");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(r.sweepMarks[i].aliasing);
        EXPECT_EQ(r.sweepMarks[i].y, 0.8 * 24000);
        EXPECT_TRUE(r.sweepMarks[i + 3].aliasing);
        EXPECT_EQ(r.sweepMarks[i + 3].y, 0.17 * 24000);
    }

    // Tone: the mirrored components are those of the clipped tone, read here by a direct transform.
    const std::size_t k = 681, T = 32768;
    std::vector<double> y(T);
    for (std::size_t j = 0; j < T; ++j)
        y[j] = std::clamp(A * std::sin(2 * std::numbers::pi * r.toneFrequency * double(j) / c.sampleRate), -0.5 * A,
                          0.5 * A);
    const double fundamental = kvpage::dftAmplitude(y, k);
    ASSERT_GT(r.worstOrder, 24);  // the first harmonic past bin 16383 is the 25th
    const std::size_t worstBin = std::size_t(fold(double(r.worstOrder * k), double(T)));
    EXPECT_EQ(r.worstFrequency, double(worstBin) * c.sampleRate / double(T));
    EXPECT_NEAR(r.worstDb, 20 * std::log10(kvpage::dftAmplitude(y, worstBin) / fundamental), 0.01);
    EXPECT_GT(r.aliasDb, r.worstDb);
    EXPECT_LT(r.aliasDb, -20);

    std::size_t harmonics = 0;
    while (harmonics < r.toneMarks.size() && !r.toneMarks[harmonics].aliasing) ++harmonics;
    EXPECT_EQ(labels(r.toneMarks).front(), "H3");
    EXPECT_LE(harmonics, 10u);
    const std::size_t mirrors = r.toneMarks.size() - harmonics;
    EXPECT_EQ(mirrors, 14u);
    EXPECT_EQ(r.toneMarks[harmonics].label, std::to_string(r.worstOrder) + "×");
    for (std::size_t i = harmonics + 1; i < r.toneMarks.size(); ++i) {
        EXPECT_TRUE(r.toneMarks[i].aliasing);
        EXPECT_LE(r.toneMarks[i].y, r.toneMarks[i - 1].y);
    }

    const Report rep = measure(Page::Aliasing, clipper, c, {});
    EXPECT_EQ(rep.notes.at(0).text,
              "Aliasing {0} dB re fundamental (all mirrored components at {1} Hz); strongest: {2} at {3} Hz, {4} dB.");
    ASSERT_EQ(rep.notes[0].args.size(), 5u);
    EXPECT_EQ(rep.notes[0].args[1], "998");
    EXPECT_EQ(rep.notes[0].args[2], std::to_string(r.worstOrder) + "×");
}

TEST(Aliasing, ImagesOnTheSameBinCountOnce) {
    // A 15 kHz tone (bin 10240): the 7th and the 9th harmonic both fold to bin 6144.
    Config c = configAt(48000);
    c.frequency = 15000;
    const double A = std::pow(10.0, c.levelDbfs / 20);
    auto clipper = kvpage::hardClipper(0.5 * A);
    const AliasingResult r = aliasing(clipper, c, {});
    EXPECT_EQ(r.toneFrequency, 15000);
    std::set<std::string> marks;
    for (const Mark& m : r.toneMarks) marks.insert(m.label);
    EXPECT_TRUE(marks.count("7×"));
    EXPECT_FALSE(marks.count("9×"));
    // The sum holds each mirrored bin once: 3 -> 2048, 5 -> 14336, 7 -> 6144, 9 -> 6144 again,
    // 11 -> 14336 again, 13 -> 2048 again, 15 -> 10240 (the tone's own bin, never counted).
    double sum = 0;
    std::set<std::size_t> seen = {10240};
    for (int n = 2; n <= 60; ++n) {
        std::size_t p = (std::size_t(n) * 10240) % 32768;
        if (p > 16384) p = 32768 - p;
        if (n * 10240 <= 16383 || p < 1 || p > 16383 || seen.count(p)) continue;
        const double w = r.toneSpectrum[p - 14].y;  // the spectrum starts at bin 14, the first at or above 20 Hz
        ASSERT_EQ(r.toneSpectrum[p - 14].x, double(p) * 48000 / 32768);
        if (w <= -140) continue;
        seen.insert(p);
        sum += std::pow(10.0, w / 10);
    }
    EXPECT_NEAR(r.aliasDb, 10 * std::log10(sum), 1e-9);
}

TEST(Aliasing, ToneSnapping) {
    kvtest::Unity unity;
    Config c = configAt(8000);
    c.frequency = 3999;
    EXPECT_EQ(aliasing(unity, c, {}).toneFrequency, 15565 * 8000.0 / 32768);  // nearest bin to 0.95 x 4000 Hz
    c.frequency = 0.1;
    const AliasingResult low = aliasing(unity, c, {});
    EXPECT_EQ(low.toneFrequency, 8000.0 / 32768);  // bin 1
    EXPECT_EQ(low.toneSpectrum.front().x, 82 * 8000.0 / 32768);  // the first bin at or above 20 Hz
}

TEST(Aliasing, Refusals) {
    kvtest::Gain mute(0);
    expectError<std::runtime_error>([&] { aliasing(mute, configAt(8000), {}); }, "No measurable fundamental");
    kvtest::Delay tooLong(0, 80001);
    expectError<std::runtime_error>([&] { aliasing(tooLong, configAt(8000), {}); },
                                    "Reported latency exceeds ten seconds");
    // Cancelled once the sweep has been rendered: the spectrogram loop reports it.
    struct Counting : kvtest::Unity {
        std::uint64_t seen = 0;
        void process(double*, std::uint64_t n) override { seen += n; }
    } counting;
    expectError<std::runtime_error>([&] { aliasing(counting, configAt(8000), [&] { return counting.seen >= 32000; }); },
                                    "Cancelled");
    kvtest::Unity unity;
    expectError<std::runtime_error>([&] { aliasing(unity, configAt(8000), [] { return true; }); },
                                    "Measurement cancelled");
}

TEST(Aliasing, PageReport) {
    kvtest::Gain gain(0.5);
    const Report r = measure(Page::Aliasing, gain, configAt(48000), {});
    EXPECT_EQ(r.title, "Aliasing");
    EXPECT_FALSE(r.provisional);
    ASSERT_EQ(r.plots.size(), 2u);
    const Plot& s = r.plots[0];
    EXPECT_EQ(s.title, "Sweep spectrogram");
    EXPECT_EQ(s.xLabel, "Input frequency / Hz");
    EXPECT_EQ(s.yLabel, "Output frequency / Hz");
    EXPECT_TRUE(s.series.empty());
    EXPECT_EQ(s.grid.values.size(), 360u * 360u);
    EXPECT_TRUE(s.matchByTitle);
    EXPECT_EQ(s.nyquist, 24000);
    EXPECT_FLOAT_EQ(s.heightWeight, 1.5f);
    EXPECT_EQ(s.xMin, 0);
    EXPECT_EQ(s.xMax, 24000);
    EXPECT_EQ(s.yMin, 0);
    EXPECT_EQ(s.yMax, 24480);
    EXPECT_FALSE(s.logX);
    const Plot& t = r.plots[1];
    EXPECT_EQ(t.title, "Spectrum at test frequency");
    EXPECT_EQ(t.yLabel, "Level / dB re fundamental");
    EXPECT_TRUE(t.logX && t.matchByTitle);
    EXPECT_EQ(t.series.at(0).name, "Output spectrum");
    EXPECT_EQ(t.xLines, std::vector<double>{681 * 48000.0 / 32768});
    EXPECT_EQ(t.xMin, 20);
    EXPECT_EQ(t.xMax, 24000);
    EXPECT_EQ(t.yMin, -140);
    EXPECT_EQ(t.yMax, 8);
    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_EQ(r.notes[0].text, "No mirrored components above -140 dB at {0} Hz.");
    EXPECT_EQ(r.notes[0].args, std::vector<std::string>{"998"});
    EXPECT_EQ(r.notes[1].args, std::vector<std::string>{"24000"});
    EXPECT_EQ(r.notes[2].args, (std::vector<std::string>{"4", "24000", "-6.0", "998"}));
    kvpage::expectAllTextsTranslate(r);
}
