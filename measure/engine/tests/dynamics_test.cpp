/*
 * Drives known processors through the dynamics analysis and compares the step responses, static
 * curve and report with values worked out by hand. Single tones go through `dynamicsTone`, the set
 * of tones through `dynamics`, and the finished page through `measure`, so a failure can be placed
 * in the measurement or in the report built from it. Gain changes are relative to the gain at a
 * quiet probe level, which is why a plain gain shows none. A compressor with known time constants
 * supplies the reference for attack, hold and release.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kelvane/dynamics.h"
#include "kelvane/measure.h"
#include "page_processors.h"
#include "test_processors.h"

using namespace kelvane;
using kvpage::configAt;
using kvpage::expectError;

namespace {

// Time of the first point at or past `fraction` of the way from `from` to `to` (gain in dB).
double crossing(const std::vector<Point>& curve, double from, double to, double fraction) {
    // The test is on distance from the start, so it works for falling and rising curves: from 0 to
    // -18 at 0.9 it needs 16.2 dB of change. A curve that never gets there returns NaN, which
    // fails any EXPECT_NEAR on it.
    for (const Point& p : curve)
        if (std::abs(p.y - from) >= fraction * std::abs(to - from)) return p.x;
    return NAN;
}

}  // namespace

TEST(Dynamics, TonesSnapToWholeCyclesPerWindow) {
    kvtest::Unity unity;
    DynamicsTone t = dynamicsTone(unity, configAt(44100), 1000, {}, false);
    // 44100 / 1000 is 44.1 samples per cycle, so the tone moves to one cycle in 44 samples, about
    // 1002.3 Hz. A window of whole cycles keeps the level reading free of ripple from partial
    // cycles.
    EXPECT_EQ(t.frequency, 44100.0 / 44);
    EXPECT_EQ(t.windowMs, 1000.0 * 44 / 44100);
    t = dynamicsTone(unity, configAt(48000), 12000, {}, false);
    // 12 kHz is exactly sampleRate / 4, which is still allowed, and already fits whole cycles, so
    // it is not moved.
    EXPECT_EQ(t.frequency, 12000);
    EXPECT_NEAR(t.windowMs, 1.0 / 6, 1e-12);  // 2 cycles in 8 samples

    std::vector<double> played;
    for (const DynamicsTone& k : dynamics(unity, configAt(44100), {}, false)) played.push_back(k.frequency);
    ASSERT_EQ(played.size(), 4u);  // 12 kHz lies above 44100 / 4
    EXPECT_EQ(played[0], 60);
    // 44100 / 4000 = 11.025 samples, rounded to 11. The 60 Hz tone needs no shift because 44100 /
    // 60 is exactly 735.
    EXPECT_EQ(played[3], 44100.0 / 11);  // one cycle in 11 samples
}

TEST(Dynamics, UnityIsFlat) {
    kvtest::Unity unity;
    const DynamicsTone t = dynamicsTone(unity, configAt(16000), 1000, {}, true);
    EXPECT_NEAR(t.probeGain, 0, 1e-9);
    EXPECT_NEAR(t.gainChange, 0, 1e-9);
    EXPECT_TRUE(t.settled);
    for (const Point& p : t.attack) EXPECT_NEAR(p.y, 0, 1e-9);
    for (const Point& p : t.release) EXPECT_NEAR(p.y, 0, 1e-9);
    // 1 s of step, 2 ms hop, 1 ms window: windows start at 0, 2, .. 998 ms.
    ASSERT_EQ(t.attack.size(), 500u);
    // Each point is placed at the centre of its window, hence half of the 1 ms window for the
    // first one.
    EXPECT_EQ(t.attack[0].x, 0.5);
    EXPECT_EQ(t.attack[1].x, 2.5);
    // At the same 2 ms hop, 1000 points cover two seconds of release.
    EXPECT_EQ(t.release.size(), 1000u);
    ASSERT_EQ(t.staticCurve.size(), 31u);
    for (std::size_t i = 0; i < 31; ++i) {
        EXPECT_EQ(t.staticCurve[i].x, -60.0 + 2.0 * double(i));
        EXPECT_NEAR(t.staticCurve[i].y, t.staticCurve[i].x, 1e-9);
    }
}

TEST(Dynamics, CompressorTimesAndStaticCurve) {
    // Threshold -30 dBFS, ratio 4: the -6 dBFS step is reduced by 18 dB; the gain reaches 90 %
    // after tau·ln 10, and the release starts once the 20 ms peak hold has let go.
    const double attackMs = 5, releaseMs = 50, holdMs = 20;
    // The step is 24 dB over the threshold, and ratio 4 keeps a quarter of that: 24 x 3/4 = 18 dB
    // of reduction. The expected 90 % times are 5 x 2.303 = 11.5 ms for the attack and 20 + 50 x
    // 2.303 = 135.1 ms for the release.
    kvpage::Compressor comp(-30, 4, attackMs, releaseMs, holdMs);
    const Config c = configAt(16000);
    const std::vector<DynamicsTone> tones = dynamics(comp, c, {}, false);
    // A quarter of 16 kHz is 4 kHz, so the 12 kHz tone drops out and the 4 kHz tone, right on the
    // limit, stays.
    ASSERT_EQ(tones.size(), 4u);
    for (const DynamicsTone& t : tones) {
        const double period = 1000.0 / t.frequency;
        // A crossing can be placed no finer than this sum. For 1 kHz it is 2 + 1 + 1 = 4 ms; the
        // slower tones need a wider tolerance.
        const double resolution = 2.0 + t.windowMs + period;  // hop, window and the detector's first peak
        // The probe at -42 dBFS lies below the -30 dBFS threshold, so it must pass uncompressed
        // and serve as the zero reference.
        EXPECT_NEAR(t.probeGain, 0, 1e-6) << t.frequency;
        EXPECT_NEAR(t.gainChange, -18, 0.01) << t.frequency;
        EXPECT_NEAR(crossing(t.attack, 0, -18, 0.9), attackMs * std::log(10.0), resolution) << t.frequency;
        EXPECT_NEAR(crossing(t.release, -18, 0, 0.9), holdMs + releaseMs * std::log(10.0), resolution) << t.frequency;
        EXPECT_TRUE(t.settled) << t.frequency;
    }

    const Report r = measure(Page::Dynamics, comp, c, {});
    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_FALSE(r.provisional);
    const Note& summary = r.notes[0];
    ASSERT_EQ(summary.children.size(), 4u);
    const std::vector<std::string> labels = {"60 Hz", "250 Hz", "1 kHz", "4 kHz"};
    for (std::size_t i = 0; i < 4; ++i) {
        const Note& child = summary.children[i];
        EXPECT_EQ(child.text, "{0} {1} / {2} ms;");
        ASSERT_EQ(child.args.size(), 3u);
        EXPECT_EQ(child.args[0], labels[i]);
        const double resolution = 2.0 + tones[i].windowMs + 1000.0 / tones[i].frequency;
        EXPECT_NEAR(std::stod(child.args[1]), attackMs * std::log(10.0), resolution) << labels[i];
        EXPECT_NEAR(std::stod(child.args[2]), holdMs + releaseMs * std::log(10.0), resolution + 0.5) << labels[i];
        EXPECT_EQ(r.plots[0].series[i].name, labels[i]);
        EXPECT_EQ(r.plots[1].series[i].name, labels[i]);
    }
    // Attack times near 12 ms: 3 x 12 -> 50 ms; release near 135 ms: 1.6 x 135 -> 500 ms.
    EXPECT_EQ(r.plots[0].xMax, 50);
    EXPECT_EQ(r.plots[1].xMax, 500);
    // The lower edge sits about 1 dB under the deepest change of -18 dB. Attack and release share
    // it, so the two plots can be compared by eye.
    EXPECT_LT(r.plots[0].yMin, -18.9);
    EXPECT_GT(r.plots[0].yMin, -19.1);
    EXPECT_EQ(r.plots[0].yMin, r.plots[1].yMin);

    // The static curve: 31 steps on the threshold/ratio line.
    const Plot& s = r.plots[2];
    ASSERT_EQ(s.series.size(), 1u);
    ASSERT_EQ(s.series[0].points.size(), 31u);
    for (const Point& p : s.series[0].points) {
        // Above the threshold only a quarter of the excess remains: an input of 0 dBFS gives -30 +
        // 30/4 = -22.5, while -40 passes unchanged.
        const double expected = p.x > -30 ? -30 + (p.x + 30) / 4 : p.x;
        EXPECT_NEAR(p.y, expected, 1e-6) << p.x;
    }
    // The lowest output is -60 dBFS, and a 3 dB margin alone would end at -63, so the axis keeps
    // at least this wider range.
    EXPECT_EQ(s.yMin, -66);
    EXPECT_EQ(s.yMax, 6);
    kvpage::expectAllTextsTranslate(r);
}

TEST(Dynamics, SlowReleaseIsNotSettled) {
    // A 3000 ms time constant needs about 6.9 s for 90 % recovery, but the release is observed for
    // two seconds. By then roughly half of the 18 dB reduction is still there.
    kvpage::Compressor slow(-30, 4, 5, 3000);
    const Report r = measure(Page::Dynamics, slow, configAt(16000), {});
    EXPECT_TRUE(r.provisional);
    // The fourth note appears only when some tone has not settled; settled runs carry three.
    ASSERT_EQ(r.notes.size(), 4u);
    EXPECT_EQ(r.notes[3].text, "Not settled at all frequencies within the observation window.");
    for (const Note& child : r.notes[0].children) EXPECT_EQ(child.args[2], "-");  // never back to 10 %
    // Without a release time there is nothing to scale from, so the axis takes its 50 ms fallback.
    EXPECT_EQ(r.plots[1].xMax, 50);
}

TEST(Dynamics, PlainGainPage) {
    kvtest::Gain gain(0.5);
    Config c = configAt(48000);
    c.levelDbfs = -12;
    const Report r = measure(Page::Dynamics, gain, c, {});
    EXPECT_EQ(r.page, Page::Dynamics);
    EXPECT_EQ(r.title, "Dynamics: attack and release");
    EXPECT_FALSE(r.provisional);
    ASSERT_EQ(r.plots.size(), 3u);
    const Plot& a = r.plots[0];
    const Plot& rel = r.plots[1];
    const Plot& s = r.plots[2];
    EXPECT_EQ(a.title, "Attack");
    EXPECT_EQ(rel.title, "Release");
    EXPECT_TRUE(rel.pairWithPrevious);
    EXPECT_FALSE(a.pairWithPrevious);
    EXPECT_EQ(a.xLabel, "Time / ms");
    EXPECT_EQ(a.yLabel, "Gain change / dB");
    // No tone has a crossing time here, so both time axes use their fallbacks. The -6 dB gain does
    // not show in the vertical range either, because probe and step share it.
    EXPECT_EQ(a.xMax, 10);
    EXPECT_EQ(rel.xMax, 50);
    EXPECT_EQ(a.yMin, -3);
    EXPECT_EQ(a.yMax, 1);
    std::vector<std::string> names;
    for (const Series& k : a.series) names.push_back(k.name);
    EXPECT_EQ(names, (std::vector<std::string>{"60 Hz", "250 Hz", "1 kHz", "4 kHz", "12 kHz"}));
    EXPECT_EQ(s.title, "Static curve");
    EXPECT_TRUE(s.identityLine);
    EXPECT_FLOAT_EQ(s.heightWeight, 0.8f);
    EXPECT_EQ(s.series.at(0).name, "Output");
    EXPECT_EQ(s.xMin, -60);
    EXPECT_EQ(s.xMax, 0);
    // Outputs from -66 to -6 dBFS: -69 .. 6.
    EXPECT_NEAR(s.yMin, -60 + 20 * std::log10(0.5) - 3, 1e-9);
    EXPECT_EQ(s.yMax, 6);

    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_EQ(r.notes[0].text, "Attack / release (90 %):");
    EXPECT_EQ(r.notes[0].childLead, " ");
    ASSERT_EQ(r.notes[0].children.size(), 5u);
    for (const Note& child : r.notes[0].children) {
        // With no gain change there is no 90 % point, so the note shows a dash and not a time of
        // zero.
        EXPECT_EQ(child.args[1], "-");
        EXPECT_EQ(child.args[2], "-");
    }
    EXPECT_EQ(r.notes[1].args, std::vector<std::string>{"-12.0"});
    EXPECT_EQ(r.notes[2].args, std::vector<std::string>{"16.7"});  // 800 samples at 60 Hz
    EXPECT_EQ(formatNote(r.notes[0], Lang::English).substr(0, 44), "Attack / release (90 %): 60 Hz - / - ms; 250");
}

TEST(Dynamics, Refusals) {
    kvtest::Unity unity;
    const char* range = "Dynamics needs 20 Hz\xE2\x80\x93sampleRate/4 and a step above -42 dBFS";
    expectError<std::invalid_argument>([&] { dynamicsTone(unity, configAt(16000), 19.9, {}, false); }, range);
    expectError<std::invalid_argument>([&] { dynamicsTone(unity, configAt(16000), 4000.1, {}, false); }, range);
    Config quiet = configAt(16000);
    // The step has to lie strictly above the probe level: -42 itself is refused and -41.9 passes.
    quiet.levelDbfs = -42;
    expectError<std::invalid_argument>([&] { dynamicsTone(unity, quiet, 1000, {}, false); }, range);
    quiet.levelDbfs = -41.9;
    EXPECT_NO_THROW(dynamicsTone(unity, quiet, 1000, {}, false));
    // Gain change is measured against the probe, so a silent output leaves no reference and has to
    // be an error.
    kvtest::Gain mute(0);
    expectError<std::runtime_error>([&] { dynamicsTone(mute, configAt(16000), 1000, {}, false); },
                                    "Probe fundamental below measurement floor");
    // A silent device gives the -300 dB floor on the static curve, no error.
    for (const Point& p : staticDynamics(mute, configAt(16000), {})) EXPECT_EQ(p.y, -300);
    expectError<std::runtime_error>([&] { measure(Page::Dynamics, unity, configAt(16000), [] { return true; }); },
                                    "Measurement cancelled");
}
