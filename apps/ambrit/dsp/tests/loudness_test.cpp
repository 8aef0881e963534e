// File loudness and true peak: closed forms of the edge cases and libebur128 as oracle.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>

#include "ambrit/loudness.h"
#include "signals.h"

using namespace ambrit_test;
using kelvane::LoudnessProfile;

namespace {

struct Oracle {
    double integrated, range, truePeakDb;
    std::vector<double> momentary, shortTerm;  // every 100 ms
};

// Feeds the library 100 ms at a time and reads both windows after every step, so entry k describes
// the signal up to (k + 1) / 10 s. Both channels must have the same length; samples after the last
// whole step are not fed.
Oracle libebur128(const std::vector<float>& l, const std::vector<float>& r, double rate) {
    // The loudness-range mode includes the short-term mode, and that includes the momentary one,
    // so both windows can be queried without further flags.
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    Oracle o{};
    const std::size_t hop = std::size_t(std::lround(rate / 10));
    std::vector<float> inter(2 * hop);
    // b is the end of the step, so the samples copied are those from b - hop up to b.
    for (std::size_t b = hop; b <= l.size(); b += hop) {
        for (std::size_t i = 0; i < hop; ++i) {
            inter[2 * i] = l[b - hop + i];
            inter[2 * i + 1] = r[b - hop + i];
        }
        ebur128_add_frames_float(st, inter.data(), hop);
        double M, S;
        ebur128_loudness_momentary(st, &M);
        ebur128_loudness_shortterm(st, &S);
        o.momentary.push_back(M);
        o.shortTerm.push_back(S);
    }
    // Integrated loudness and range cover everything fed so far, so they are read once after the
    // loop.
    ebur128_loudness_global(st, &o.integrated);
    ebur128_loudness_range(st, &o.range);
    double p0, p1;
    ebur128_true_peak(st, 0, &p0);
    ebur128_true_peak(st, 1, &p1);
    // The library returns linear peaks per channel. The louder one is converted to dB, to compare
    // with the single value of the profile.
    o.truePeakDb = 20 * std::log10(std::max(p0, p1));
    ebur128_destroy(&st);
    return o;
}

}  // namespace

TEST(FileLoudness, MatchesLibebur128OnTonesAndSteppedNoise) {
    struct Case {
        const char* name;
        double rate;
        int signal;  // 0 tones, 1 stepped noise
    };
    const Case cases[] = {{"tones 44.1k", 44100, 0}, {"tones 48k", 48000, 0}, {"noise 44.1k", 44100, 1},
                          {"noise 48k", 48000, 1},   {"noise 96k", 96000, 1}};
    for (const Case& c : cases) {
        const double seconds = 40;
        const std::size_t n = std::size_t(c.rate * seconds);
        std::vector<float> l, r;
        if (c.signal == 0) {
            l = tone(997, 0.5, c.rate, n, M_PI / 4);
            r = tone(3100, 0.25, c.rate, n, 1.0);
        } else {
            l = steppedNoise(c.rate, seconds, 1.3, {-20, -23, -18, -26, -21, -17}, 3);
            r = steppedNoise(c.rate, seconds, 0.9, {-22, -19, -25, -20}, 4);
        }
        const LoudnessProfile p = kelvane::analyzeLoudness(l, r, c.rate);
        const Oracle o = libebur128(l, r, c.rate);
        // An assert and not an expect, because the loop below uses one index for both vectors.
        ASSERT_EQ(p.momentary.size(), o.momentary.size()) << c.name;
        double worstM = 0, worstS = 0;
        for (std::size_t k = 0; k < o.momentary.size(); ++k) {
            const double t = double(k + 1) / 10;
            // The 400 ms window is first full at k = 3 and the 3 s window at k = 29. Earlier
            // values cover partly filled windows and are left out; 1e-9 absorbs the rounding of t.
            if (t >= 0.4 - 1e-9) worstM = std::max(worstM, std::abs(p.momentary[k] - o.momentary[k]));
            if (t >= 3 - 1e-9) worstS = std::max(worstS, std::abs(p.shortTerm[k] - o.shortTerm[k]));
        }
        EXPECT_LE(worstM, 0.01) << c.name;
        EXPECT_LE(worstS, 0.01) << c.name;
        EXPECT_NEAR(p.integrated, o.integrated, 0.1) << c.name;
        EXPECT_NEAR(p.loudnessRange, o.range, 0.5) << c.name;
        // From 96 kHz on libebur128 oversamples by two instead of four, so its peak is no close
        // reference for the four-phase interpolation there.
        if (c.rate < 96000) {
            EXPECT_NEAR(p.truePeak, o.truePeakDb, 0.05) << c.name;
        }
    }
}

TEST(FileLoudness, TwoLevelTonesGiveTheirLoudnessRange) {
    struct Case {
        double dbA, dbB, range;
    };
    // The range is the distance between the two levels, in either order. For -40 and -20 the mean
    // lies below -20, so the relative gate 20 LU under it lies below -40 and the quiet part still
    // counts.
    const Case cases[] = {{-20, -30, 10}, {-20, -15, 5}, {-40, -20, 20}};
    for (double rate : {44100.0, 48000.0})
        for (const Case& c : cases) {
            // Feeding both channels alike raises the two levels equally and leaves their
            // difference as it was.
            const std::vector<float> v = twoLevels(rate, c.dbA, c.dbB);
            const LoudnessProfile p = kelvane::analyzeLoudness(v, v, rate);
            EXPECT_NEAR(p.loudnessRange, c.range, 0.1) << c.dbA << " then " << c.dbB << " at " << rate;
            EXPECT_NEAR(p.loudnessRange, libebur128(v, v, rate).range, 0.5);
        }
}

TEST(FileLoudness, EdgeCasesReadTheirClosedForms) {
    const double rate = 48000;
    {
        const std::vector<float> silence(std::size_t(rate * 4), 0.0f);
        const LoudnessProfile p = kelvane::analyzeLoudness(silence, silence, rate);
        for (double v : {p.integrated, p.maxShortTerm, p.maxMomentary, p.truePeak, p.samplePeak}) EXPECT_EQ(v, -INFINITY);
        EXPECT_EQ(p.loudnessRange, 0.0);
        ASSERT_EQ(p.shortTerm.size(), 40u);
        // The curves stop at a finite -200, while the summary values above report silence as minus
        // infinity.
        for (float v : p.shortTerm) EXPECT_EQ(v, -200.0f);
        for (float v : p.momentary) EXPECT_EQ(v, -200.0f);
    }
    struct Case {
        double seconds;
        std::size_t points;
        bool shortTermMeasured;
    };
    // At 48 kHz, 0.105 s is 5040 samples: one step of 4800 and a rest that yields no point. 0.05 s
    // is 2400 samples, less than a step. Only 3.0 s fills the short-term window, and just once, at
    // the last point.
    for (const Case& c : {Case{2.5, 25, false}, Case{3.0, 30, true}, Case{1.05 * 0.1, 1, false}, Case{0.05, 0, false}}) {
        const std::vector<float> t = tone(997, 0.1, rate, std::size_t(std::lround(rate * c.seconds)));
        const LoudnessProfile p = kelvane::analyzeLoudness(t, t, rate);
        EXPECT_EQ(p.shortTerm.size(), c.points) << c.seconds;
        EXPECT_EQ(p.momentary.size(), c.points) << c.seconds;
        EXPECT_EQ(p.loudnessRange, 0.0) << c.seconds << ": at most one loudness-range value";
        if (c.shortTermMeasured) {
            // The maximum is narrowed to float so that it can equal the stored curve value
            // exactly.
            EXPECT_EQ(float(p.maxShortTerm), p.shortTerm.back()) << c.seconds;
        } else {
            EXPECT_EQ(p.maxShortTerm, -INFINITY) << c.seconds;
        }
        // An amplitude of 0.1 is -20 dB. The 0.1 dB of slack is for samples that miss the crest.
        EXPECT_GT(p.samplePeak, -20.1) << c.seconds << ": peaks are measured however short";
    }
    // The samples after the last whole step count for the integrated loudness only. At 22050 Hz
    // ten blocks (2210 samples) outrun a step (2205), so a gate measurement falls in the tail.
    const double odd = 22050;
    std::vector<float> t = tone(997, 0.1, odd, std::size_t(odd * 1.05));
    const LoudnessProfile whole = kelvane::analyzeLoudness(t, t, odd);
    // Everything from sample 22050 on is replaced, which is just after the tenth step. A hundred
    // blocks of 221 samples end at 22100, so the gate measurement there takes in 50 of the changed
    // samples.
    std::fill(t.begin() + std::ptrdiff_t(odd * 1.0), t.end(), 0.9f);
    const LoudnessProfile loudTail = kelvane::analyzeLoudness(t, t, odd);
    EXPECT_EQ(whole.momentary.size(), 10u);
    // The curves must match exactly, since no point of theirs reaches past the tenth step.
    EXPECT_EQ(loudTail.momentary, whole.momentary);
    EXPECT_NE(loudTail.integrated, whole.integrated);
}

TEST(FileLoudness, TruePeakFindsTheInterSamplePeakAndReportsItsTime) {
    const double rate = 48000;
    // A full-scale sine at a quarter of the rate, 45 degrees: samples at +-0.7071.
    const std::vector<float> q = tone(rate / 4, 1.0, rate, 48000, M_PI / 4);
    const std::vector<float> middle(q.begin(), q.end());
    const LoudnessProfile p = kelvane::analyzeLoudness(middle, middle, rate);
    // 20 log10(0.7071) = -3.01, the level of the samples and not of the sine.
    EXPECT_NEAR(p.samplePeak, -3.01, 0.01);
    const kelvane::TruePeak tp;
    // Faded in and out over 200 samples, so the ends do not overshoot against the zero padding:
    // the interpolated peak of the steady part is -0.04 dBTP.
    std::vector<float> faded = q;
    for (std::size_t i = 0; i < 200; ++i) {
        // A raised cosine: 0 at the outermost sample, 0.5 at i = 100 and close to 1 at i = 199.
        // The same gain is applied mirrored at the end.
        const float g = float(0.5 - 0.5 * std::cos(M_PI * double(i) / 200));
        faded[i] *= g;
        faded[faded.size() - 1 - i] *= g;
    }
    EXPECT_NEAR(20 * std::log10(tp.peak(faded).second), -0.04, 0.01);
    EXPECT_GT(p.truePeak, 0.0) << "a sine that stops abruptly overshoots at its end";

    // Phase tables: unit DC gain, phase 0 the identity, phase 2 symmetric.
    for (int ph = 0; ph < 4; ++ph) {
        double sum = 0;
        for (double t : tp.taps[ph]) sum += t;
        EXPECT_NEAR(sum, 1.0, 1e-15) << ph;
    }
    // Tap 5 belongs to the sample itself, so phase 0 passes it through unchanged.
    EXPECT_EQ(tp.taps[0][5], 1.0);
    EXPECT_NEAR(tp.taps[2][5], 0.625208, 5e-7);
    EXPECT_NEAR(tp.taps[2][0], -0.000985, 5e-7);
    EXPECT_NEAR(tp.taps[1][5], 0.896035, 5e-7);
    EXPECT_NEAR(tp.taps[1][6], 0.288545, 5e-7);
    // A quarter step forward mirrors a quarter step back: phase 1 has 0.896 at tap 5 and 0.289 at
    // tap 6, phase 3 the same two values exchanged.
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(tp.taps[1][k], tp.taps[3][11 - k], 1e-15) << k;

    // The same peak in both channels reports the left channel's time; otherwise the louder one.
    std::vector<float> l(4800, 0.0f), r(4800, 0.0f);
    // Around a lone sample the interpolated values stay below it, at most about 0.896 x 0.5 =
    // 0.448 here. The peak therefore lies on the sample and its time is exact.
    l[1000] = 0.5f;
    r[3000] = 0.5f;
    EXPECT_EQ(kelvane::analyzeLoudness(l, r, rate).truePeakTime, 1000 / rate);
    // At 0.6 the right channel is strictly louder, and the time moves from sample 1000 to sample
    // 3000.
    r[3000] = 0.6f;
    EXPECT_EQ(kelvane::analyzeLoudness(l, r, rate).truePeakTime, 3000 / rate);
    // No samples give a linear peak of 0, not an error.
    EXPECT_EQ(tp.peak({}).second, 0.0);
}
