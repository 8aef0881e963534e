/*
 * Feeds processors with known behaviour to probeBehaviour() and checks the figures, flags and
 * observation texts it returns. Expected texts are written as numbers into one table, so a case
 * such as texts({4, 6, 9}) states both content and order. Later tests cover the inputs that must
 * throw and the report that measure() gives for a compressor and for a device with drifting gain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kelvane/behaviour.h"
#include "kelvane/measure.h"
#include "page_processors.h"
#include "test_processors.h"

using namespace kelvane;
using kvpage::expectError;

namespace {

Config pretestConfig(double rate = 16000) {
    Config c;
    c.sampleRate = rate;
    c.fftSize = 4096;
    return c;
}

// The probe's texts, numbered as the page lists them.
const char* const kText[] = {
    "",
    "Output with silent input above -80 dBFS RMS: noise/generator/tail may confound harmonic estimates",
    "Repeat check unstable: interpretation provisional",
    "Frequency shaping observed (not proof of EQ type)",
    "Level-dependent gain observed",
    "Harmonic components above -60 dBr observed",
    "Dynamic recovery observed; compressor-like behaviour possible",
    "Step test not settled within observation window",
    "No tested property detected; flat/bypass/inactive/untested behaviour remains possible",
    "Current settings only; all measurement modes remain available",
};
// Turns text numbers into the strings to compare with; entry 0 is an empty placeholder so that the
// numbering starts at 1. There is no bounds check, so numbers must stay within the table.
std::vector<std::string> texts(std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) out.emplace_back(kText[n]);
    return out;
}

// Cookbook peaking filter: +gainDb at f0, flat far from it.
struct Peak : kelvane::Processor {
    double f0, gainDb, q;
    // These values pass the input through unchanged until reset() computes the coefficients for
    // the actual sample rate.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;
    Peak(double f, double g, double qq) : f0(f), gainDb(g), q(qq) {}
    void reset(double fs, std::uint64_t) override {
        const double A = std::pow(10.0, gainDb / 40), w = 2 * std::numbers::pi * f0 / fs;
        // The coefficients below are all divided by a0. For 3 dB, A is 10^(3/40), about 1.189, and
        // the gain at f0 is A squared, about 1.413.
        const double alpha = std::sin(w) / (2 * q), a0 = 1 + alpha / A;
        b0 = (1 + alpha * A) / a0;
        b1 = -2 * std::cos(w) / a0;
        b2 = (1 - alpha * A) / a0;
        a1 = b1;
        a2 = (1 - alpha / A) / a0;
        s1 = s2 = 0;
    }
    void process(double* b, std::uint64_t n) override {
        for (std::uint64_t i = 0; i < n; ++i) {
            // The output needs the old s1, and the new s1 needs the old s2, so these lines cannot
            // be reordered. x is saved first because b[i] is overwritten in place.
            const double x = b[i], y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            b[i] = y;
        }
    }
};

// Gain that creeps up 0.26 dB with every reset: the repeated tone disagrees with the first, while
// no two tones of the grid differ by more than 1 dB.
struct Drifting : kelvane::Processor {
    double gain = 1;
    // Reset does not restore the gain, so it builds up over the runs: 1.03, then 1.0609, then
    // about 1.0927. A reused object carries its drift into the next probe.
    void reset(double, std::uint64_t) override { gain *= 1.03; }
    void process(double* b, std::uint64_t n) override {
        for (std::uint64_t i = 0; i < n; ++i) b[i] *= gain;
    }
};

}  // namespace

TEST(PreTest, UnityShowsNothing) {
    kvtest::Unity unity;
    // At 32 kHz the 8 kHz tone lies below Nyquist, so three tones are measured.
    const BehaviourProbe p = probeBehaviour(unity, pretestConfig(32000), {});
    ASSERT_EQ(p.lowLevelGain.size(), 3u);
    EXPECT_EQ(p.lowLevelGain[2].x, 8000);
    for (const Point& g : p.lowLevelGain) EXPECT_NEAR(g.y, 0, 1e-9);
    for (const Point& g : p.highLevelGain) EXPECT_NEAR(g.y, 0, 1e-9);
    EXPECT_NEAR(p.gainSpread, 0, 1e-9);
    EXPECT_NEAR(p.compression, 0, 1e-12);
    EXPECT_LT(p.maxThd, 1e-9);
    // Unity turns silence into exact zeros, whose level would be minus infinity; -300 is the
    // finite value reported instead.
    EXPECT_EQ(p.silentOutputDb, -300);
    EXPECT_TRUE(p.repeatStable);
    EXPECT_FALSE(p.shaping || p.levelDependent || p.harmonics || p.recovery);
    EXPECT_EQ(p.observations, texts({8, 9}));

    // At 8 kHz the 8 kHz probe is skipped.
    EXPECT_EQ(probeBehaviour(unity, pretestConfig(8000), {}).lowLevelGain.size(), 2u);
}

TEST(PreTest, DevicesRaiseTheirFlagsInOrder) {
    struct Case {
        const char* what;
        // A factory instead of an object: each device is built when its case runs, and the
        // concrete pointer converts to the base type.
        std::function<std::unique_ptr<Processor>()> make;
        std::vector<std::string> expected;
    };
    // The gain tones are played at -36 and -6 dBFS, so a threshold at -30 or -10 dBFS lies between
    // them. The two levels then get different gains, which raises text 4.
    const Case cases[] = {
        {"peaking filter", [] { return std::make_unique<Peak>(1000, 3, 2); }, texts({3, 9})},
        {"hard clipper at -10 dBFS",
         [] { return std::make_unique<kvpage::Memoryless>(kvpage::hardClipper(std::pow(10.0, -0.5))); }, texts({4, 5, 9})},
        {"compressor", [] { return std::make_unique<kvpage::Compressor>(-30, 4, 5, 50); }, texts({4, 6, 9})},
        {"gate", [] { return std::make_unique<kvpage::Gate>(-30, 40); }, texts({4, 9})},
        // 28 dB below the -42 dBFS probe, the noise also jitters the 1 ms step windows past 0.1 dB.
        {"noise at -70 dBFS", [] { return std::make_unique<kvpage::NoiseAdder>(-70); }, texts({1, 5, 7, 9})},
        {"drifting gain", [] { return std::make_unique<Drifting>(); }, texts({2, 8, 9})},
    };
    for (const Case& k : cases) {
        auto device = k.make();
        const BehaviourProbe p = probeBehaviour(*device, pretestConfig(), {});
        // Comparing whole vectors fails on a missing, an extra or a misplaced text alike.
        EXPECT_EQ(p.observations, k.expected) << k.what;
    }
}

TEST(PreTest, Figures) {
    auto clipper = kvpage::hardClipper(std::pow(10.0, -0.5));
    const BehaviourProbe c = probeBehaviour(clipper, pretestConfig(), {});
    EXPECT_TRUE(c.levelDependent && c.harmonics);
    EXPECT_GT(c.compression, 1);
    EXPECT_FALSE(c.recovery);  // the clipper acts at once: nothing to recover from
    EXPECT_TRUE(c.repeatStable);
    // Exact equality holds because a memoryless device gives the same output for the same tone,
    // whatever came before.
    EXPECT_EQ(c.repeatGainDb, 0);

    kvpage::Compressor comp(-30, 4, 5, 50);
    const BehaviourProbe k = probeBehaviour(comp, pretestConfig(), {});
    // -36 dBFS lies below the -30 dBFS threshold; -6 dBFS is 24 dB over it: 18 dB of reduction.
    EXPECT_NEAR(k.compression, 18, 0.01);
    EXPECT_NEAR(k.lowLevelGain[0].y, 0, 0.01);
    // Index 1 is the 1 kHz tone. A ratio of 4 turns 24 dB over the threshold into 6 dB, so -6 dBFS
    // comes out at -24 dBFS.
    EXPECT_NEAR(k.highLevelGain[1].y, -18, 0.01);
    EXPECT_TRUE(k.recovery);
    EXPECT_LT(k.maxThd, 1e-6);

    kvpage::NoiseAdder noise(-70);
    EXPECT_NEAR(probeBehaviour(noise, pretestConfig(), {}).silentOutputDb, -70, 0.2);
}

TEST(PreTest, Refusals) {
    kvtest::Unity unity;
    Config c = pretestConfig();
    // The lowest tone is at 100 Hz, so a band that starts at 200 Hz shuts it out.
    c.bandLow = 200;
    expectError<std::invalid_argument>([&] { probeBehaviour(unity, c, {}); }, "Tone outside measurement bandwidth");
    // At 16 kHz, 160001 samples are one more than ten seconds.
    kvtest::Delay tooLong(0, 160001);
    expectError<std::runtime_error>([&] { probeBehaviour(tooLong, pretestConfig(), {}); },
                                    "Latency exceeds probe limit");
    // Reports no latency at first and one sample once counts holds more than 100 entries, so the
    // value changes while the probe is running.
    struct Changing : kvtest::Unity {
        std::uint64_t latency = 0;
        std::uint64_t latencySamples() const override { return latency; }
        void process(double* b, std::uint64_t n) override {
            kvtest::Unity::process(b, n);
            if (counts.size() > 100) latency = 1;
        }
    } changing;
    expectError<std::runtime_error>([&] { probeBehaviour(changing, pretestConfig(), {}); },
                                    "Latency changed during probe; repeat after stabilization");
    // A gain of 0 leaves no fundamental to relate gain or harmonics to, so the probe must throw
    // instead of returning figures.
    kvtest::Gain mute(0);
    expectError<std::runtime_error>([&] { probeBehaviour(mute, pretestConfig(), {}); }, "No measurable fundamental");
}

TEST(PreTest, PageReport) {
    kvpage::Compressor comp(-30, 4, 5, 50);
    const Report r = measure(Page::PreTest, comp, pretestConfig(), {});
    EXPECT_EQ(r.title, "Pre-Test: observed properties");
    EXPECT_FALSE(r.provisional);
    ASSERT_EQ(r.plots.size(), 1u);
    const Plot& p = r.plots[0];
    EXPECT_EQ(p.title, "Fundamental gain");
    EXPECT_EQ(p.xLabel, "Frequency / Hz");
    EXPECT_EQ(p.yLabel, "Gain / dB");
    EXPECT_TRUE(p.logX && p.levelMatch);
    ASSERT_EQ(p.series.size(), 2u);
    EXPECT_EQ(p.series[0].name, "-36 dBFS");
    EXPECT_EQ(p.series[1].name, "-6 dBFS");
    EXPECT_EQ(p.xMin, 100);
    EXPECT_EQ(p.xMax, 1000);
    // The span is 18 dB, so the margin is 1.44 dB and the axis runs from -19.44 to 1.44 dB.
    EXPECT_NEAR(p.yMin, -18 - 18 * 0.08, 0.01);  // gains from -18 to 0 dB, 8 % margin
    EXPECT_NEAR(p.yMax, 18 * 0.08, 0.01);

    ASSERT_EQ(r.notes.size(), 3u);
    const Note& obs = r.notes[0];
    // The lead goes between the note's own text and its first child, the separator between the
    // children, which puts each observation on its own line.
    EXPECT_EQ(obs.childLead, "\n");
    EXPECT_EQ(obs.childSeparator, "\n");
    EXPECT_EQ(obs.children.size(), 3u);
    EXPECT_EQ(obs.children[0].text, kText[4]);
    EXPECT_EQ(obs.children[0].childLead, " ");
    EXPECT_EQ(formatNote(obs, Lang::English),
              std::string("Observed at current settings (not a type verdict):\n") + kText[4] + "\n" + kText[6] + "\n" +
                  kText[9]);
    EXPECT_EQ(r.notes[1].args.size(), 5u);
    EXPECT_EQ(r.notes[1].args[1], "18.00");
    EXPECT_EQ(r.notes[1].args[4], "-300.0");
    kvpage::expectAllTextsTranslate(r);

    Drifting drifting;
    // The repeat check fails for this device, which makes the report provisional. Its text comes
    // first because the children keep the order of the observations.
    const Report d = measure(Page::PreTest, drifting, pretestConfig(), {});
    EXPECT_TRUE(d.provisional);
    EXPECT_EQ(d.notes[0].children[0].text, kText[2]);
}
