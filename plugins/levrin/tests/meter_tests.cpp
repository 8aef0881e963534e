// The LEARN meters against libebur128 and their block, gate and hop rules.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <complex>
#include <memory>

#include "meters.h"
#include "registry.h"
#include "signals.h"

using levrin::LoudnessMeter;
using levrin::Pink::BandAnalyzer;
using levrin::test::PinkNoise;
using levrin::test::Sine;

namespace {

// Both channels must be the same length: Ebur128Global and Feed take their frame count from l and
// read r with the same index.
struct Stereo {
    std::vector<float> l, r;
};

// 12 s of pink noise with a stretch 20 dB quieter in the middle, so the relative gate acts.
Stereo GatedProgram(double rate) {
    // The whole program is 12 s and the stretch from 4 s to 8 s is scaled by 0.1, which is 20 dB
    // down or a hundredth of the power. Averaged without a relative gate the power would be about
    // (8 + 0.04) / 12 = 0.67 of the loud part, or 1.7 dB lower. The gate sits 10 dB below that
    // average, so the quiet stretch at -20 dB falls under it and only the loud parts count.
    const size_t n = static_cast<size_t>(12 * rate);
    Stereo s{PinkNoise(n, 12345, 1.0f), PinkNoise(n, 777, 0.7f)};
    for (size_t i = static_cast<size_t>(4 * rate); i < static_cast<size_t>(8 * rate); ++i) {
        s.l[i] *= 0.1f;
        s.r[i] *= 0.1f;
    }
    return s;
}

// The reference value: libebur128 takes interleaved frames, so left and right are woven into one
// buffer first, and its frame count is per channel, not the number of floats. ebur128_destroy
// takes the address of the pointer, frees the state and clears the pointer, so the result is
// copied to out before that.
double Ebur128Global(const Stereo& s, double rate) {
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I);
    std::vector<float> inter(s.l.size() * 2);
    for (size_t i = 0; i < s.l.size(); ++i) {
        inter[2 * i] = s.l[i];
        inter[2 * i + 1] = s.r[i];
    }
    ebur128_add_frames_float(st, inter.data(), s.l.size());
    double out = 0;
    ebur128_loudness_global(st, &out);
    ebur128_destroy(&st);
    return out;
}

// Hands the program to the meter in host-sized pieces that need not line up with the meter's own
// blocks. The last piece may be shorter: 12 s at 44100 Hz are 529200 frames, which is 1033 blocks
// of 512 and a rest of 304. r has to be at least as long as l, since only l is measured.
void Feed(LoudnessMeter& m, const std::vector<float>& l, const std::vector<float>& r, int block) {
    for (size_t at = 0; at < l.size(); at += block) {
        const int n = static_cast<int>(std::min<size_t>(block, l.size() - at));
        const float* ch[2] = {l.data() + at, r.data() + at};
        m.process(ch, 2, n);
    }
}

}  // namespace

TEST(LearnMeter, GatedLoudnessMatchesLibebur128AtCommonRates) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const Stereo s = GatedProgram(rate);
        auto m = std::make_unique<LoudnessMeter>();
        m->prepare(rate, 2);
        Feed(*m, s.l, s.r, 512);
        const double oracle = Ebur128Global(s, rate);
        // The tolerance is far smaller than the roughly 1.7 dB that the quiet stretch would pull
        // the result down, so a meter that ignores the relative gate fails here.
        EXPECT_NEAR(m->integrated(), oracle, 0.05) << rate;
        // Without the quiet stretch being gated away the result would be clearly lower.
        EXPECT_GT(oracle, -40) << rate;
    }
}

TEST(LearnMeter, MonoSineMatchesLibebur128) {
    const double rate = 48000;
    const auto x = Sine(static_cast<size_t>(5 * rate), 997, rate, 0.25);
    auto m = std::make_unique<LoudnessMeter>();
    m->prepare(rate, 1);
    const float* ch[1] = {x.data()};
    // All five seconds go in with a single call of 240000 frames, so the meter has to cut them
    // into its own blocks. The level is steady, which leaves the weighting filter and the mono sum
    // as the things compared.
    m->process(ch, 1, static_cast<int>(x.size()));
    ebur128_state* st = ebur128_init(1, 48000, EBUR128_MODE_I);
    ebur128_add_frames_float(st, x.data(), x.size());
    double oracle = 0;
    ebur128_loudness_global(st, &oracle);
    ebur128_destroy(&st);
    EXPECT_NEAR(m->integrated(), oracle, 0.05);
}

// Blocks are 100 ms, 4800 frames at 48 kHz, and a window spans four of them. The first window is
// therefore complete at frame 19200 and later ones follow every 4800 frames.
TEST(LearnMeter, FirstWindowEndsWithTheFourthBlockAndEveryLaterBlockAddsOne) {
    const double rate = 48000;
    auto m = std::make_unique<LoudnessMeter>();
    m->prepare(rate, 1);
    const auto x = Sine(4800 * 6, 1000, rate, 0.5);
    const float* ch[1] = {x.data()};
    // Each window whose loudness lies in range adds one to a histogram bin, so the sum over the
    // bins is the number of windows so far. The 0.5 sine is loud enough for its windows to be
    // counted.
    auto windows = [&] {
        uint32_t n = 0;
        for (uint32_t c : m->counts()) n += c;
        return n;
    };
    // The expected count is the running total, not the gain of the step. After 14400 and 19199
    // frames there is no window, the single frame that reaches 19200 completes the first, and
    // 24000 and 28800 bring the second and third.
    struct Step {
        int frames;
        uint32_t windows;
    } steps[] = {{4800 * 3, 0}, {4799, 0}, {1, 1}, {4800, 2}, {4800, 3}};
    int at = 0;
    for (const Step& s : steps) {
        const float* p[1] = {ch[0] + at};
        m->process(p, 1, s.frames);
        at += s.frames;
        EXPECT_EQ(windows(), s.windows) << at;
    }
}

// A 1 kHz sine with amplitude A has a mean square of A * A / 2. At 0.0001 in mono that is about
// -83 dB, under the absolute gate of -70 LUFS, so the last loudness is finite but nothing is
// counted. At 10 in two channels it is about +20 dB and ends in bin 1599. Silence has no finite
// loudness at all. A bin of -2 means any bin will do.
TEST(LearnMeter, WindowsOutsideTheHistogramRangeAreGatedOrClamped) {
    const double rate = 48000;
    struct Case {
        double amplitude;
        int channels;
        int bin;  // -1: no bin
        bool finiteLast;
    } cases[] = {{0.0, 2, -1, false}, {0.0001, 1, -1, true}, {10.0, 2, 1599, true}, {0.1, 1, -2, true}};
    for (const Case& c : cases) {
        auto m = std::make_unique<LoudnessMeter>();
        m->prepare(rate, c.channels);
        const auto x = Sine(4800 * 8, 1000, rate, c.amplitude);
        const float* ch[2] = {x.data(), x.data()};
        m->process(ch, c.channels, static_cast<int>(x.size()));
        uint32_t total = 0;
        // Ends up as the highest bin that holds a window, because later bins overwrite earlier
        // ones.
        int used = -1;
        for (int b = 0; b < LoudnessMeter::kBins; ++b)
            if (m->counts()[b]) {
                total += m->counts()[b];
                used = b;
            }
        EXPECT_EQ(std::isfinite(m->lastLoudness()), c.finiteLast) << c.amplitude;
        if (c.bin == -1) {
            EXPECT_EQ(total, 0u) << c.amplitude;
            EXPECT_EQ(m->integrated(), -INFINITY) << c.amplitude;
        } else if (c.bin >= 0) {
            EXPECT_EQ(used, c.bin) << c.amplitude;
        } else {
            EXPECT_GT(total, 0u);
            // With a steady tone the windows have nearly the same loudness, so the gated average
            // must agree with the last window.
            EXPECT_NEAR(m->integrated(), m->lastLoudness(), 0.01);
        }
    }
}

TEST(LearnMeter, ClearingForgetsEverythingButKeepsTheFilters) {
    const double rate = 48000;
    auto m = std::make_unique<LoudnessMeter>();
    m->prepare(rate, 1);
    // 48000 samples hold exactly 1000 periods, so feeding the same buffer again continues the sine
    // without a jump that would ring in the filters kept by clear().
    const auto x = Sine(48000, 1000, rate, 0.5);
    const float* ch[1] = {x.data()};
    m->process(ch, 1, 48000);
    const double first = m->integrated();
    m->clear();
    EXPECT_EQ(m->integrated(), -INFINITY);
    EXPECT_EQ(m->lastLoudness(), -INFINITY);
    m->process(ch, 1, 48000);
    EXPECT_NEAR(m->integrated(), first, 1e-9);
}

TEST(BandAnalyser, BandFiltersPeakAtZeroDecibelsAtTheirCentres) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int k = 0; k < levrin::kBands; ++k) {
            const levrin::BandPass b = levrin::DesignBand(k, rate);
            // A centre above 0.45 of the sample rate is checked at that limit instead, which is
            // 19845 Hz at 44100 Hz.
            const double fk = std::min(0.45 * rate, levrin::BandCentreHz(k));
            // Magnitude of the biquad in dB at f, with z1 standing for one sample of delay on the
            // unit circle. The numerator has only b0 and -b0, so the response is zero at DC and at
            // half the sample rate.
            auto mag = [&](double f) {
                const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / rate);
                const std::complex<double> h = (b.b0 - b.b0 * z1 * z1) / (1.0 + b.a1 * z1 + b.a2 * z1 * z1);
                return 20 * std::log10(std::abs(h));
            };
            EXPECT_NEAR(mag(fk), 0.0, 1e-9) << rate << " band " << k;
            // For a centre at the limit, 1.5 * 0.45 = 0.675 of the rate lies past Nyquist and
            // gives the same magnitude as its mirror at 0.325.
            EXPECT_LT(mag(fk * 1.5), -3.0) << rate << " band " << k;
        }
    }
}

TEST(BandAnalyser, ASineLandsInItsBandAndSilenceCountsNoHop) {
    const double rate = 48000;
    auto a = std::make_unique<BandAnalyzer>();
    a->prepare(rate, 2);
    std::vector<float> silence(48000, 0.0f);
    const float* s[2] = {silence.data(), silence.data()};
    a->process(s, 2, 48000);
    EXPECT_EQ(a->hopCount(), 0u);
    for (float l : a->levelsDb()) EXPECT_EQ(l, -INFINITY);

    const auto x = Sine(48000, 1000, rate, 0.5);
    const float* ch[1] = {x.data()};
    // Preparing again switches from two channels to one and starts the hop count afresh. The 10
    // hops expected below mean one hop per 100 ms, 4800 frames.
    a->prepare(rate, 1);
    a->process(ch, 1, 48000);
    EXPECT_EQ(a->hopCount(), 10u);
    const auto levels = a->levelsDb();
    int loudest = 0;
    for (int k = 1; k < levrin::kBands; ++k)
        if (levels[k] > levels[loudest]) loudest = k;
    EXPECT_EQ(loudest, 15);
    // A 0.5 sine has a mean square of 0.125; the first hop's settling costs a little.
    EXPECT_NEAR(levels[15], 10 * std::log10(0.125), 0.3);
}

// The two amplitudes have mean squares of about -103 dB and -63 dB, so the level below which a hop
// is dropped must lie between them.
TEST(BandAnalyser, QuietHopsAreLeftOut) {
    const double rate = 48000;
    struct Case {
        double amplitude;
        bool counted;
    } cases[] = {{1e-5, false}, {1e-3, true}};
    for (const Case& c : cases) {
        auto a = std::make_unique<BandAnalyzer>();
        a->prepare(rate, 1);
        const auto x = Sine(48000, 1000, rate, c.amplitude);
        const float* ch[1] = {x.data()};
        a->process(ch, 1, 48000);
        EXPECT_EQ(a->hopCount() > 0, c.counted) << c.amplitude;
    }
}

// Runs the meter as a slot owns it: prepare, startLearn, audio, then stopLearn, which puts the
// result in measuredLufs. The same slot is reused for all three rates, so a learn must not carry
// over windows from the one before.
TEST(LearnMeter, LearnThroughTheRegistryMatchesLibebur128) {
    auto reg = std::make_unique<levrin::SessionRegistry>();
    const int slot = reg->acquireSlot();
    auto& s = reg->slots[slot];
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const Stereo x = GatedProgram(rate);
        s.learnMeter.prepare(rate, 2);
        s.learnBands.prepare(rate, 2);
        reg->startLearn(slot);
        Feed(s.learnMeter, x.l, x.r, 256);
        reg->stopLearn(slot);
        EXPECT_NEAR(s.measuredLufs.load(), Ebur128Global(x, rate), 0.05) << rate;
        EXPECT_FALSE(s.lowSignal.load()) << rate;
    }
}
