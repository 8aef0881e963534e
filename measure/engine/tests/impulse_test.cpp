#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kelvane/impulse.h"
#include "kelvane/measure.h"
#include "page_processors.h"
#include "test_processors.h"

using namespace kelvane;
using kvpage::expectError;

namespace {

Config impulseConfig(double rate = 16000) {
    Config c;
    c.sampleRate = rate;
    c.seconds = 0.1;  // the shortest lead
    return c;
}

// Reverberation time from a decay curve in dB: least-squares slope between -5 and -35 dB.
double rt60From(const std::vector<Point>& decay) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Point& p : decay)
        if (p.y <= -5 && p.y >= -35) {
            const double x = p.x / 1000;
            n += 1, sx += x, sy += p.y, sxx += x * x, sxy += x * p.y;
        }
    return -60.0 / ((n * sxy - sx * sy) / (n * sxx - sx * sx));
}

// Symmetric windowed-sinc low-pass: linear phase, so it rings before its centre tap.
std::vector<double> linearPhaseLowPass(std::size_t taps, double cutoff, double fs) {
    std::vector<double> h(taps);
    const double mid = double(taps - 1) / 2;
    for (std::size_t i = 0; i < taps; ++i) {
        const double t = double(i) - mid;
        const double x = 2 * cutoff / fs;
        const double sinc = t == 0 ? x : std::sin(std::numbers::pi * x * t) / (std::numbers::pi * t);
        h[i] = sinc * (0.54 - 0.46 * std::cos(2 * std::numbers::pi * double(i) / double(taps - 1)));
    }
    return h;
}

}  // namespace

TEST(Impulse, UnityProcessor) {
    kvtest::Unity unity;
    Config c = impulseConfig(48000);
    c.seconds = 1;
    const ImpulseProbe r = probeImpulse(unity, c, {});
    EXPECT_EQ(unity.resets, 4);  // set-up and one per capture
    ASSERT_EQ(r.waveform.size(), std::size_t(48000 + 2400));
    EXPECT_DOUBLE_EQ(r.waveform.front().x, -50.0);
    for (const Point& p : r.waveform) EXPECT_EQ(p.y, p.x == 0.0 ? 1.0 : 0.0) << p.x;
    EXPECT_EQ(r.repeatDeviation, 0);
    EXPECT_EQ(r.levelDeviation, 0);
    EXPECT_TRUE(r.repeatOk && r.levelOk && r.tailSettled);
    EXPECT_EQ(r.peakOffsetMs, 0);
    EXPECT_EQ(r.preRingMs, 0);
    EXPECT_EQ(r.preRingDb, -200);
    EXPECT_EQ(r.postRingMs, 0);
    EXPECT_EQ(r.waterfallMs, 5);
    ASSERT_EQ(r.slices.size(), 48u);
    ASSERT_EQ(r.sliceTimes.size(), 48u);
    EXPECT_EQ(r.sliceTimes[1], 5 * 1000.0 / 48000);  // llround(48000 x 0.005 / 48) = 5 samples
    // A click is flat: the first slice is 0 dB at every frequency; later slices start after it.
    for (const Point& p : r.slices[0]) EXPECT_NEAR(p.y, 0.0, 1e-9);
    for (const Point& p : r.slices[1]) EXPECT_EQ(p.y, -120.0);
    EXPECT_NEAR(r.slices[0].front().x, 20.0, 1e-12);
    EXPECT_LE(r.slices[0].back().x, 20002.0);
    EXPECT_EQ(r.slices[0].size(), 240u);
    // The decay starts at the origin at 0 dB and then falls to its floor.
    EXPECT_EQ(r.decay.front().x, 0.0);
    EXPECT_EQ(r.decay.front().y, 0.0);
    EXPECT_EQ(r.decay.back().y, -120.0);
    EXPECT_NEAR(r.envelope[2400].y, 0.0, 1e-9);  // the envelope peaks at the click
    // Its smoothing never reaches back across the origin: before it the envelope stays at the floor,
    // while just after the guard the Hilbert envelope of the click still shows.
    for (const Point& p : r.envelope) {
        if (p.x < 0) {
            EXPECT_EQ(p.y, -120.0) << p.x;
        }
    }
    EXPECT_GT(r.envelope[2400 + 6].y, -60.0);
}

TEST(Impulse, FrequencyListFollowsTheRate) {
    kvtest::Unity unity;
    EXPECT_EQ(probeImpulse(unity, impulseConfig(44100), {}).slices[0].size(), 240u);
    const ImpulseProbe r = probeImpulse(unity, impulseConfig(32000), {});
    EXPECT_LT(r.slices[0].back().x, 16000.0);
    EXPECT_GT(r.slices[0].back().x * 1.029302236643492, 16000.0);
}

TEST(Impulse, ShortSettlingKeepsATenthOfASecondLead) {
    kvtest::Unity unity;
    for (double seconds : {0.0, 0.05}) {
        Config c = impulseConfig();
        c.seconds = seconds;
        const ImpulseProbe r = probeImpulse(unity, c, {});
        // The click sits 0.1 s in; the window starts 50 ms before it and runs 1 s past it.
        ASSERT_EQ(r.waveform.size(), std::size_t(16000 + 800)) << seconds;
        EXPECT_DOUBLE_EQ(r.waveform.front().x, -50.0) << seconds;
        EXPECT_EQ(r.waveform[800].x, 0.0) << seconds;
        EXPECT_EQ(r.waveform[800].y, 1.0) << seconds;
    }
}

TEST(Impulse, UnreportedDelayMovesThePeak) {
    kvtest::Delay delay(40, 0);
    const ImpulseProbe r = probeImpulse(delay, impulseConfig(), {});
    EXPECT_DOUBLE_EQ(r.peakOffsetMs, 40 * 1000.0 / 16000);
    EXPECT_EQ(r.preRingMs, 0);
    kvtest::Delay reported(40, 40);
    const ImpulseProbe k = probeImpulse(reported, impulseConfig(), {});
    EXPECT_EQ(k.latency, 40u);
    EXPECT_EQ(k.peakOffsetMs, 0);
}

TEST(Impulse, ExponentialDecayGivesItsReverberationTime) {
    for (double rt : {0.1, 0.3}) {
        Config c = impulseConfig();
        kvpage::Fir room(kvpage::exponentialDecay(rt, 0.9, c.sampleRate));
        const ImpulseProbe r = probeImpulse(room, c, {});
        EXPECT_NEAR(rt60From(r.decay), rt, 0.05 * rt) << rt;
        // The waterfall spans the time to fall 60 dB, and each slice lies lower by the energy
        // that has passed before its start.
        EXPECT_NEAR(r.waterfallMs, 1000 * rt, 0.1 * 1000 * rt) << rt;
        ASSERT_EQ(r.slices.size(), 48u);
        for (int s : {12, 24}) {
            const double t = r.sliceTimes[std::size_t(s)] / 1000;
            EXPECT_DOUBLE_EQ(r.sliceTimes[std::size_t(s)],
                             double(std::llround(s * c.sampleRate * r.waterfallMs / 1000 / 48)) * 1000 / c.sampleRate);
            double mean = 0, mean0 = 0;
            int n = 0;
            for (std::size_t i = 0; i < r.slices[0].size(); ++i)
                if (r.slices[0][i].x > 500 && r.slices[0][i].x < 5000) {
                    mean += r.slices[std::size_t(s)][i].y;
                    mean0 += r.slices[0][i].y;
                    ++n;
                }
            EXPECT_NEAR((mean - mean0) / n, -60 * t / rt, 3.0) << rt << " slice " << s;
        }
        EXPECT_TRUE(r.repeatOk && r.levelOk);
    }
}

TEST(Impulse, LongDecayClampsTheWaterfallAndLeavesATail) {
    Config c = impulseConfig();
    kvpage::Fir room(kvpage::exponentialDecay(2.0, 2.0, c.sampleRate));
    const Report rep = measure(Page::Impulse, room, c, {});
    const Plot& wf = rep.plots.at(2);
    ASSERT_EQ(wf.series.size(), 48u);
    EXPECT_EQ(wf.series[1].name, "8.3 ms");  // 400 ms / 48, named with one decimal
    ASSERT_EQ(rep.notes.size(), 7u);
    EXPECT_EQ(rep.notes[4].args, (std::vector<std::string>{"48", "400.0"}));
    EXPECT_EQ(rep.notes[5].text, "Tail remains at capture end: extend observation before interpretation.");
    EXPECT_EQ(wf.xMin, 20);
    EXPECT_EQ(wf.xMax, 20000);
    EXPECT_EQ(wf.yMin, -60);
    EXPECT_EQ(wf.yMax, 3);
    EXPECT_EQ(rep.plots[0].xMax, 400);  // post-ringing past the capture clamps the window
}

TEST(Impulse, LinearPhaseRingsBeforeZeroAndMinimumPhaseDoesNot) {
    const Config c = impulseConfig();
    const std::vector<double> taps = linearPhaseLowPass(101, 2000, c.sampleRate);
    kvpage::Fir linear(taps, 50);
    const ImpulseProbe r = probeImpulse(linear, c, {});
    double peak = 0;
    for (double v : taps) peak = std::max(peak, std::abs(v));
    std::size_t first = 0;
    while (std::abs(taps[first]) <= 0.001 * peak) ++first;
    EXPECT_DOUBLE_EQ(r.preRingMs, double(50 - first) * 1000 / c.sampleRate);
    EXPECT_EQ(r.peakOffsetMs, 0);
    EXPECT_NEAR(r.postRingMs, r.preRingMs, 1e-9);  // symmetric
    const Report lin = measure(Page::Impulse, linear, c, {});
    EXPECT_EQ(lin.notes.at(1).text,
              "Pre-ringing: {0} ms before zero, strongest {1} dB re peak. Post-ringing: {2} ms after the peak (both "
              "down to -60 dB).");
    EXPECT_FALSE(lin.provisional);
    // The time window follows the ringing: p = 1.3 pre + 0.5, q = 1.3 (peak + post) + 0.5.
    EXPECT_NEAR(lin.plots[0].xMin, -(1.3 * r.preRingMs + 0.5), 1e-12);
    EXPECT_NEAR(lin.plots[1].xMax, 1.3 * r.postRingMs + 0.5, 1e-12);

    kvtest::OnePole minimum(2000);
    const Report min = measure(Page::Impulse, minimum, c, {});
    EXPECT_EQ(min.notes.at(1).text, "No pre-ringing above -60 dB. Post-ringing: {0} ms after the peak (down to -60 dB).");
    const ImpulseProbe m = probeImpulse(minimum, c, {});
    EXPECT_EQ(m.preRingMs, 0);
    // One pole at a = exp(-2π·2000/16000): the response a^n (1 - a) falls below 1e-3 of its peak after n > 3 ln 10 / -ln a.
    const double a = std::exp(-2 * std::numbers::pi * 2000 / c.sampleRate);
    EXPECT_DOUBLE_EQ(m.postRingMs, std::floor(std::log(1e-3) / std::log(a)) * 1000 / c.sampleRate);
}

TEST(Impulse, LevelDependenceMakesTheReportProvisional) {
    Config c = impulseConfig();
    auto clipper = kvpage::hardClipper(std::pow(10.0, -24.0 / 20));  // clips the -18 dBFS click, not the -30 dBFS one
    const Report r = measure(Page::Impulse, clipper, c, {});
    EXPECT_TRUE(r.provisional);
    EXPECT_EQ(r.notes.at(3).text,
              "PROVISIONAL: unstable or level-dependent response; not a general linear transfer function.");
    const ImpulseProbe p = probeImpulse(clipper, c, {});
    EXPECT_TRUE(p.repeatOk);
    EXPECT_FALSE(p.levelOk);
    // The loud click comes out at 0.501 of itself, the quiet one whole: |0.501 - 1| / 0.501.
    EXPECT_NEAR(p.levelDeviation, std::pow(10.0, 6.0 / 20) - 1, 1e-12);
}

TEST(Impulse, Refusals) {
    kvtest::Unity unity;
    Config c = impulseConfig();
    c.levelDbfs = -108;
    expectError<std::invalid_argument>([&] { probeImpulse(unity, c, {}); },
                                       "Impulse probe needs input above -108 dBFS for level check");
    c.levelDbfs = -107.9;
    EXPECT_NO_THROW(probeImpulse(unity, c, {}));
    kvtest::Gain mute(0);
    expectError<std::runtime_error>([&] { probeImpulse(mute, impulseConfig(), {}); }, "No measurable impulse response");
    kvtest::Delay tooLong(0, 160001);
    expectError<std::runtime_error>([&] { probeImpulse(tooLong, impulseConfig(), {}); },
                                    "Latency exceeds impulse limit");
    struct Drifting : kvtest::Unity {
        std::uint64_t latency = 0;
        int mode;
        explicit Drifting(int m) : mode(m) {}
        std::uint64_t latencySamples() const override { return latency; }
        void reset(double r, std::uint64_t b) override {
            kvtest::Unity::reset(r, b);
            if (mode == 0 && resets == 2) latency = 1;
        }
        void process(double* b, std::uint64_t n) override {
            kvtest::Unity::process(b, n);
            if (mode == 1) latency = 1;
        }
    };
    Drifting atReset(0), atRender(1);
    expectError<std::runtime_error>([&] { probeImpulse(atReset, impulseConfig(), {}); },
                                    "Latency changed; impulse origin uncertain");
    expectError<std::runtime_error>([&] { probeImpulse(atRender, impulseConfig(), {}); },
                                    "Latency changed during impulse capture");
}

TEST(Impulse, PageReport) {
    kvtest::Unity unity;
    const Report r = measure(Page::Impulse, unity, impulseConfig(48000), {});
    EXPECT_EQ(r.title, "Impulse response");
    EXPECT_FALSE(r.provisional);
    ASSERT_EQ(r.plots.size(), 3u);
    const Plot& w = r.plots[0];
    const Plot& e = r.plots[1];
    const Plot& f = r.plots[2];
    EXPECT_EQ(w.title, "Waveform");
    EXPECT_EQ(w.yLabel, "Amplitude (normalized to input)");
    EXPECT_EQ(w.series.at(0).name, "Impulse");
    EXPECT_EQ(w.xMin, -1);
    EXPECT_EQ(w.xMax, 3);
    EXPECT_NEAR(w.yMin, -0.08, 1e-12);  // data 0..1: its own span with 8 % margin
    EXPECT_NEAR(w.yMax, 1.08, 1e-12);
    EXPECT_EQ(w.xLines, std::vector<double>{0.0});
    EXPECT_EQ(e.title, "Envelope");
    EXPECT_EQ(e.yLabel, "Level / dB re peak");
    ASSERT_EQ(e.series.size(), 2u);
    EXPECT_EQ(e.series[0].name, "Envelope");
    EXPECT_EQ(e.series[1].name, "Energy decay (Schroeder)");
    EXPECT_EQ(e.xMin, -1);
    EXPECT_EQ(e.xMax, 3);
    EXPECT_EQ(e.yMin, -90);
    EXPECT_EQ(e.yMax, 3);
    EXPECT_EQ(f.title, "Waterfall");
    EXPECT_TRUE(f.waterfall && f.logX);
    EXPECT_FLOAT_EQ(f.heightWeight, 1.4f);
    ASSERT_EQ(f.series.size(), 48u);
    EXPECT_EQ(f.series[0].name, "0.00 ms");
    EXPECT_EQ(f.series[1].name, "0.10 ms");  // 5 samples at 48 kHz, two decimals below a 20 ms span
    ASSERT_EQ(r.notes.size(), 6u);           // the tail settled: no tail note
    EXPECT_EQ(r.notes[0].args, (std::vector<std::string>{"0", "0.000"}));
    EXPECT_EQ(r.notes[1].args, std::vector<std::string>{"0.00"});
    EXPECT_EQ(r.notes[2].args, (std::vector<std::string>{"0.0000", "0.0000"}));
    EXPECT_EQ(r.notes[3].text, "Repeat/level checks passed; this does not prove general LTI behaviour.");
    EXPECT_EQ(r.notes[4].args, (std::vector<std::string>{"48", "5.0"}));
    kvpage::expectAllTextsTranslate(r);
}
