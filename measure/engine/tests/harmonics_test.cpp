#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kelvane/harmonic.h"
#include "kelvane/measure.h"
#include "page_common.h"
#include "page_processors.h"
#include "test_processors.h"

using namespace kelvane;
using kvpage::expectError;
using kelvane::detail::HarmonicMarks;
using kelvane::detail::harmonicMarks;

namespace {

Config harmonicsConfig() {
    Config c;
    c.fftSize = 4096;
    c.seconds = 0;  // the devices here have no memory, nothing to settle
    c.levelDbfs = -3;
    return c;
}

// Level of the spectrum point at exactly `hz` (the spectrum holds bin frequencies).
double levelAt(const std::vector<Point>& s, double hz) {
    for (const Point& p : s)
        if (std::abs(p.x - hz) < 1e-6) return p.y;
    ADD_FAILURE() << "no point at " << hz;
    return NAN;
}

}  // namespace

TEST(Harmonics, ToneSnapsToABin) {
    kvtest::Unity unity;
    Config c;
    c.seconds = 0;
    HarmonicResult r = harmonic(unity, c, {});
    EXPECT_EQ(r.toneFrequency, 997.55859375);  // bin 681 of 32768 at 48 kHz
    EXPECT_EQ(r.harmonicCount, 19);            // H2..H20 lie in 20..20000 Hz
    EXPECT_NEAR(r.fundamental, std::pow(10.0, -18.0 / 20.0), 1e-12);
    EXPECT_LT(r.thd, 1e-9);
    EXPECT_LT(r.thdN, 1e-9);

    c.sampleRate = 44100;
    r = harmonic(unity, c, {});
    EXPECT_EQ(r.toneFrequency, 741 * 44100.0 / 32768);
}

TEST(Harmonics, SaturatorAndClipperMatchADirectTransform) {
    const Config c = harmonicsConfig();
    const std::size_t n = c.fftSize;
    const double A = std::pow(10.0, c.levelDbfs / 20.0);
    struct Case {
        const char* what;
        std::function<double(double)> curve;
        bool evenHarmonics;
    };
    const Case cases[] = {
        {"tanh saturator", [](double x) { return std::tanh(3.0 * x); }, false},
        {"hard clipper", [](double x) { return std::clamp(x, -0.3, 0.3); }, false},
        {"half-wave rectifier", [](double x) { return x > 0 ? x : 0.5 * x; }, true},
    };
    for (const Case& k : cases) {
        kvpage::Memoryless device(k.curve);
        const HarmonicResult r = harmonic(device, c, {});
        const std::size_t h = std::size_t(std::llround(c.frequency * double(n) / c.sampleRate));
        ASSERT_EQ(r.toneFrequency, double(h) * c.sampleRate / double(n));

        // The same output, built here, read bin by bin.
        std::vector<double> y(n);
        for (std::size_t i = 0; i < n; ++i)
            y[i] = k.curve(A * std::sin(2.0 * std::numbers::pi * r.toneFrequency * double(i) / c.sampleRate));
        const double a1 = kvpage::dftAmplitude(y, h);
        EXPECT_NEAR(r.fundamental, a1, 1e-9 * a1) << k.what;

        double harmonicPower = 0;
        int counted = 0, strong = 0;
        for (std::size_t m = 2 * h; m < n / 2; m += h) {
            const double f = double(m) * c.sampleRate / double(n);
            if (f > c.bandHigh) break;
            const double a = kvpage::dftAmplitude(y, m);
            harmonicPower += a * a;
            ++counted;
            const double db = 20.0 * std::log10(a);
            if (db > -100) {
                ++strong;
                EXPECT_NEAR(levelAt(r.spectrum, f), db, 0.1) << k.what << " H" << m / h;
            }
        }
        EXPECT_GE(strong, 5) << k.what;
        EXPECT_EQ(r.harmonicCount, counted) << k.what;
        EXPECT_NEAR(20 * std::log10(r.thd), 20 * std::log10(std::sqrt(harmonicPower) / a1), 0.01) << k.what;
        EXPECT_GE(r.thdN, r.thd) << k.what;

        // Symmetric curves make odd harmonics only; the rectifier adds even ones (0.75x + 0.25|x|).
        const double h2 = levelAt(r.spectrum, 2 * r.toneFrequency), h3 = levelAt(r.spectrum, 3 * r.toneFrequency);
        if (k.evenHarmonics) {
            EXPECT_GT(h2, -40) << k.what;
            EXPECT_LT(h3, -200) << k.what;
        } else {
            EXPECT_LT(h2, -200) << k.what;
            EXPECT_GT(h3, -60) << k.what;
        }
    }
}

TEST(Harmonics, Refusals) {
    kvtest::Unity unity;
    Config c = harmonicsConfig();
    c.frequency = 1;  // snaps to bin 0
    expectError<std::invalid_argument>([&] { harmonic(unity, c, {}); }, "Tone outside FFT range");
    c.frequency = 23995;  // snaps to n / 2
    expectError<std::invalid_argument>([&] { harmonic(unity, c, {}); }, "Tone outside FFT range");
    c = harmonicsConfig();
    c.frequency = 19999;  // bin 1707 = 20003.9 Hz: just outside the band
    expectError<std::invalid_argument>([&] { harmonic(unity, c, {}); }, "Tone outside measurement bandwidth");
    kvtest::Gain mute(0.0);
    expectError<std::runtime_error>([&] { harmonic(mute, harmonicsConfig(), {}); }, "No measurable fundamental");
    expectError<std::runtime_error>([&] { harmonic(unity, harmonicsConfig(), [] { return true; }); },
                                    "Measurement cancelled");
}

// A flat floor with peaks placed by hand, 1 Hz per bin, to follow the mark rules point by point.
namespace {
std::vector<Point> floorSpectrum(double floorDb = -140) {
    std::vector<Point> s;
    for (int i = 1; i < 24000; ++i) s.push_back({double(i), floorDb});
    return s;
}
void put(std::vector<Point>& s, double hz, double db) { s[std::size_t(hz) - 1].y = db; }
std::vector<std::string> labels(const HarmonicMarks& m) {
    std::vector<std::string> out;
    for (const Mark& k : m.marks) out.push_back(k.label + (k.aliasing ? "!" : ""));
    return out;
}
}  // namespace

TEST(Harmonics, MarksFollowTheStandOutRule) {
    const double fs = 48000;
    const std::uint64_t n = 48000;  // 1 Hz bins
    {
        auto s = floorSpectrum();
        put(s, 2000, -129.9);  // H2 just above the harmonic floor
        put(s, 3000, -130.0);  // H3 at it: not marked
        put(s, 4000, -20);     // H4 with loud close neighbours at 1 and 2 bins: still stands out
        put(s, 3999, -15);
        put(s, 4002, -15);
        put(s, 5000, -20);  // H5 with a neighbour 3 bins away that is only 5 dB lower: does not
        put(s, 5003, -25);
        put(s, 6000, -20);  // H6 with neighbours 3..6 bins away exactly 6 dB lower: does not (strictly above)
        put(s, 6004, -26);
        put(s, 7000, -20);  // H7 with neighbours at 6.1 dB lower: does
        put(s, 6994, -26.1);
        put(s, 11000, -10);  // H11 lies below Nyquist but above H10: never looked at
        const HarmonicMarks m = harmonicMarks(s, 1000, fs, n);
        EXPECT_EQ(labels(m), (std::vector<std::string>{"H2", "H4", "H7"}));
        EXPECT_EQ(m.aliasingMarks, 0u);
        EXPECT_EQ(m.marks[0].x, 2000);
        EXPECT_EQ(m.marks[0].y, -129.9);
    }
    {
        // A 15 kHz tone: H2 folds to 18 kHz, H3 to 3 kHz, H4 to 12 kHz, H5 to 21 kHz; higher
        // harmonics fold onto the same four places (n x 15000 mod 48000 runs through them).
        auto s = floorSpectrum();
        put(s, 15000, 0);
        put(s, 18000, -40);
        put(s, 3000, -30);
        put(s, 21000, -124.9);
        put(s, 12000, -125);  // at the image floor: not marked
        const HarmonicMarks m = harmonicMarks(s, 15000, fs, n);
        ASSERT_EQ(m.marks.size(), 12u);
        EXPECT_GT(m.aliasingMarks, 12u);
        EXPECT_EQ(m.marks[0].label, "3×");  // strongest first, lowest order first among equals
        EXPECT_EQ(m.marks[1].x, 3000);
        for (const Mark& k : m.marks) {
            EXPECT_TRUE(k.aliasing);
            EXPECT_TRUE(k.x == 3000 || k.x == 18000) << k.x;  // the weaker 21 kHz ones fall past twelve
        }
        put(s, 3000, -140);
        put(s, 18000, -140);
        const HarmonicMarks weak = harmonicMarks(s, 15000, fs, n);
        ASSERT_FALSE(weak.marks.empty());
        EXPECT_EQ(weak.marks[0].label, "5×");
        EXPECT_EQ(weak.marks[0].x, 21000);
    }
    {
        // A tone that divides the rate: every image lands on a harmonic of the tone and is not marked.
        auto s = floorSpectrum();
        for (int f = 6000; f < 24000; f += 6000) put(s, f, -20);
        const HarmonicMarks m = harmonicMarks(s, 6000, fs, n);
        EXPECT_EQ(labels(m), (std::vector<std::string>{"H2", "H3"}));
        EXPECT_EQ(m.aliasingMarks, 0u);
        // Nearest point: 2 x 7000.25 lies between two bins and the later one wins a tie.
        auto t = floorSpectrum();
        put(t, 14001, -20);
        EXPECT_EQ(labels(harmonicMarks(t, 7000.25, fs, n)), (std::vector<std::string>{"H2"}));
        EXPECT_TRUE(harmonicMarks({}, 1000, fs, n).marks.empty());
    }
}

TEST(Harmonics, ClippedHighToneShowsImagesAfterHarmonics) {
    // A 3.1 kHz tone, hard clipped: odd harmonics from H9 on lie beyond Nyquist and fold back into the band.
    Config c = harmonicsConfig();
    c.frequency = 3100;
    c.levelDbfs = 0;
    auto clipper = kvpage::hardClipper(0.2);
    const Report r = measure(Page::Harmonics, clipper, c, {});
    const Plot& p = r.plots.at(0);
    std::size_t harmonics = 0;
    while (harmonics < p.marks.size() && !p.marks[harmonics].aliasing) ++harmonics;
    ASSERT_GT(harmonics, 0u);
    EXPECT_EQ(p.marks[0].label, "H3");
    const std::size_t images = p.marks.size() - harmonics;
    EXPECT_EQ(images, 12u);  // more than twelve stand out; the strongest twelve are kept
    const double f0 = p.xLines.at(0), B = c.sampleRate / double(c.fftSize);
    for (std::size_t i = harmonics; i < p.marks.size(); ++i) {
        const Mark& m = p.marks[i];
        EXPECT_TRUE(m.aliasing);
        if (i > harmonics) {
            EXPECT_LE(m.y, p.marks[i - 1].y);
        }
        const int order = std::stoi(m.label);
        EXPECT_EQ(m.label, std::to_string(order) + "×");
        double a = std::fmod(order * f0, c.sampleRate);
        if (a > c.sampleRate / 2) a = c.sampleRate - a;
        EXPECT_LE(std::abs(m.x - a), B / 2 + 1e-9) << m.label;
    }
    EXPECT_EQ(r.notes.at(2).text,
              "Red: aliasing. Harmonics above {0} Hz (Nyquist) fold back into the audio band; the label gives the "
              "harmonic (7× = seventh). Details on the Aliasing page.");
    for (std::size_t i = 0; i + 1 < harmonics; ++i) EXPECT_LT(std::stoi(p.marks[i].label.substr(1)), std::stoi(p.marks[i + 1].label.substr(1)));
}

TEST(Harmonics, PageReport) {
    Config c = harmonicsConfig();
    auto sat = kvpage::tanhSaturator(2.0);
    const Report r = measure(Page::Harmonics, sat, c, {});
    EXPECT_EQ(r.page, Page::Harmonics);
    EXPECT_EQ(r.title, "Harmonics");
    EXPECT_FALSE(r.provisional);
    ASSERT_EQ(r.plots.size(), 1u);
    const Plot& p = r.plots[0];
    EXPECT_EQ(p.title, "Spectrum");
    EXPECT_EQ(p.xLabel, "Frequency / Hz");
    EXPECT_EQ(p.yLabel, "Level / dBFS peak");
    EXPECT_TRUE(p.logX);
    EXPECT_FALSE(p.levelMatch);
    ASSERT_EQ(p.series.size(), 1u);
    EXPECT_EQ(p.series[0].name, "Output spectrum");
    EXPECT_EQ(p.xMin, p.series[0].points.front().x);
    EXPECT_EQ(p.xMax, p.series[0].points.back().x);
    EXPECT_EQ(p.yMin, -150);
    EXPECT_EQ(p.yMax, 6);
    const double f0 = 85 * 48000.0 / 4096;
    EXPECT_EQ(p.xLines, std::vector<double>{f0});
    std::vector<std::string> marks;
    for (const Mark& m : p.marks) marks.push_back(m.label);
    EXPECT_EQ(marks, (std::vector<std::string>{"H3", "H5", "H7", "H9"}));

    const HarmonicResult direct = harmonic(sat, c, {});
    ASSERT_EQ(r.notes.size(), 3u);
    char thd[32], thdN[32];
    std::snprintf(thd, sizeof thd, "%.5f", direct.thd * 100);
    std::snprintf(thdN, sizeof thdN, "%.5f", direct.thdN * 100);
    EXPECT_EQ(r.notes[0].text, "THD {0} % | THD+N {1} % | tone {2} Hz | {3} harmonics in {4}-{5} Hz");
    EXPECT_EQ(r.notes[0].args, (std::vector<std::string>{thd, thdN, "996.094", "19", "20", "20000"}));
    EXPECT_EQ(r.notes[1].text,
              "Ratios refer to the OUTPUT fundamental; RMS summation; rectangular window on a coherent tone.");
    EXPECT_TRUE(r.notes[1].args.empty());
    EXPECT_EQ(r.notes[2].text, "No aliasing visible (harmonics above {0} Hz would show in red).");
    EXPECT_EQ(r.notes[2].args, std::vector<std::string>{"24000"});
    kvpage::expectAllTextsTranslate(r);
}
