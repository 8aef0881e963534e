// The signal-processing base against outside oracles: a direct DFT, signals delayed by a
// windowed sinc made here, the closed form of the all-pass sections, and the corrector's
// impulse response against the frequency response of its filters.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "phase/estimator.h"
#include "phase/event_match.h"
#include "phase/settings.h"
#include "signals.h"

using namespace phase;
using cd = std::complex<double>;

namespace {

// Feeds two equally long signals to an estimator window by window at a hop of 4096.
Estimator Listen(const std::vector<float>& a, const std::vector<float>& b, double rate = 48000) {
    // Delays in the result are positive when b is the later signal. Both signals go through one
    // SpectrumMaker, so they get the same window.
    Estimator e;
    e.Clear(rate);
    SpectrumMaker maker;
    Spectrum sa, sb;
    for (size_t p = 0; p + kWindow <= a.size(); p += 4096) {
        maker.Make(a.data() + p, sa);
        maker.Make(b.data() + p, sb);
        e.AddSpectra(sa, sb);
    }
    return e;
}

double Wrap(double x) { return std::remainder(x, 2 * M_PI); }

}  // namespace

TEST(Fft, ForwardMatchesADirectDftAndInverseUndoesIt) {
    // Size 1 is the degenerate case, with one bit-reversal entry and, as 1 / 2 is 0, no twiddles.
    for (int n : {1, 2, 4, 8, 64, 1024}) {
        Fft f;
        f.Init(n);
        ASSERT_EQ(int(f.bitReverse.size()), n);
        ASSERT_EQ(int(f.twiddles.size()), n / 2);
        std::vector<Complexf> x(static_cast<size_t>(n));
        const auto noise = test::Noise(size_t(2 * n), 7);
        // Real and imaginary parts take alternate noise samples, which is why 2n are made. An
        // input with independent parts also exposes a transform that mixes them up.
        for (int i = 0; i < n; ++i) x[size_t(i)] = {noise[size_t(2 * i)], noise[size_t(2 * i + 1)]};
        std::vector<Complexf> y = x;
        f.Forward(y.data());
        for (int k = 0; k < n; ++k) {
            cd s = 0;
            // The oracle fixes the conventions as well: a negative exponent and no scaling on the
            // way forward. The factor 1/n must then lie in Inverse, since the round trip below
            // returns x itself.
            for (int i = 0; i < n; ++i) s += cd(x[size_t(i)].re, x[size_t(i)].im) * std::polar(1.0, -2 * M_PI * k * i / n);
            // Bins of noise grow with the square root of n, so the tolerance does too: 1e-4 for
            // one point, 3.2e-3 for 1024.
            EXPECT_NEAR(y[size_t(k)].re, s.real(), 1e-4 * std::sqrt(n)) << "n " << n << " bin " << k;
            EXPECT_NEAR(y[size_t(k)].im, s.imag(), 1e-4 * std::sqrt(n)) << "n " << n << " bin " << k;
        }
        f.Inverse(y.data());
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(y[size_t(i)].re, x[size_t(i)].re, 1e-5) << "n " << n;
            EXPECT_NEAR(y[size_t(i)].im, x[size_t(i)].im, 1e-5) << "n " << n;
        }
    }
}

TEST(Fft, BitReversalOfEightPoints) {
    Fft f;
    f.Init(8);
    // Each entry is its index with three bits mirrored: 3 is 011, which reads backwards as 110, or
    // 6.
    EXPECT_EQ(f.bitReverse, (std::vector<int32_t>{0, 4, 2, 6, 1, 5, 3, 7}));
    Fft one;
    one.Init(1);
    EXPECT_EQ(one.bitReverse, std::vector<int32_t>{0});
    EXPECT_TRUE(one.twiddles.empty());
}

TEST(SpectrumMaker, SilenceGivesZeroRmsAndZeroBins) {
    SpectrumMaker m;
    std::vector<float> x(kWindow, 0.0f);
    Spectrum s;
    m.Make(x.data(), s);
    EXPECT_EQ(s.rms, 0.0);
    ASSERT_EQ(s.bins.size(), size_t(kBins));
    for (const auto& b : s.bins) EXPECT_EQ(std::abs(b), 0.0);
    EXPECT_GT(m.window[0], 0.0f);  // half-sample offsets: no coefficient is 0
}

TEST(Estimator, FractionalDelayOfNoiseIsFoundWithinATenthOfASample) {
    const auto n = test::Noise(30 * 48000, 1);
    const auto b = test::Delayed(n, 100.25);
    // The 20 is the search range in milliseconds, 960 samples at 48000, so a delay of 100.25 lies
    // well inside.
    const Result r = Listen(n, b).Solve(20);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.delay, 100.25, 0.1);
    EXPECT_FALSE(r.flip);
    EXPECT_EQ(r.grade, 2);
    EXPECT_GT(r.ratio, 1.6f);
    EXPECT_NEAR(r.seconds, float(r.seconds), 0);
}

TEST(Estimator, InvertedCopyGivesFlipAndNoResidualPhase) {
    auto n = test::Noise(25 * 48000, 2);
    std::vector<float> b(n.size());
    for (size_t i = 0; i < n.size(); ++i) b[i] = -n[i];
    const Result r = Listen(n, b).Solve(20);
    ASSERT_TRUE(r.valid);
    EXPECT_TRUE(r.flip);
    EXPECT_NEAR(r.delay, 0, 0.05);
    // The band phases are what remains after delay and flip are taken out. Had the flip been left
    // in, the bands would show pi instead of 0.
    for (int k = 0; k < kBands; ++k)
        if (BandCentre(k) > 40 && BandCentre(k) < 16000) {
            EXPECT_NEAR(r.bandPhase[k], 0, 0.05) << "band " << k;
        }
}

TEST(Estimator, ThreeWindowsAreNotAMeasurementAndTheFourthIs) {
    // Exactly long enough for four windows: the last starts at 4096 * 3 and ends with the signal.
    const auto n = test::Noise(kWindow + 4096 * 3, 3);
    const auto b = test::Delayed(n, 5);
    Estimator e;
    SpectrumMaker maker;
    Spectrum sa, sb;
    for (int w = 0; w < 4; ++w) {
        maker.Make(n.data() + 4096 * w, sa);
        maker.Make(b.data() + 4096 * w, sb);
        ASSERT_TRUE(e.AddSpectra(sa, sb));
        // Solving after every window must not disturb the running sums, or the later lengths would
        // be off. No Clear was called, so the expected seconds also pin the starting rate of
        // 48000.
        const Result r = e.Solve(20);
        EXPECT_EQ(r.valid, w == 3) << "windows " << w + 1;
        EXPECT_FLOAT_EQ(r.seconds, float((w + 1) * 4096.0 / 48000.0));
    }
}

TEST(Estimator, QuietWindowsAreRejectedByLevel) {
    // The limits are not the same for both sides: 2e-4 is refused as A, but passes as B beside an
    // A of 4e-4. One side below its limit is enough to reject the window.
    struct Case {
        float levelA, levelB;
        bool taken;
    } cases[] = {{1.0f, 1.0f, true}, {2e-4f, 1.0f, false}, {1.0f, 5e-5f, false}, {4e-4f, 2e-4f, true}};
    const auto n = test::Noise(kWindow, 4);
    SpectrumMaker maker;
    for (const Case& c : cases) {
        // Noise in [-0.5, 0.5) has an rms near 0.2887; scale to the wanted rms.
        std::vector<float> a(n), b(n);
        double sum = 0;
        for (float v : n) sum += double(v) * v;
        // Scaling by the measured rms of this very noise, not by the theoretical 0.2887, puts the
        // levels exactly where the table says.
        const double rms = std::sqrt(sum / kWindow);
        for (size_t i = 0; i < n.size(); ++i) {
            a[i] = float(n[i] / rms * c.levelA);
            b[i] = float(n[i] / rms * c.levelB);
        }
        Spectrum sa, sb;
        maker.Make(a.data(), sa);
        maker.Make(b.data(), sb);
        Estimator e;
        EXPECT_EQ(e.AddSpectra(sa, sb), c.taken) << c.levelA << " " << c.levelB;
        // A rejected window must leave the count alone as well, since it is the count that makes a
        // measurement valid.
        EXPECT_EQ(e.windows, c.taken ? 1 : 0);
    }
}

TEST(Estimator, PeakPicksTheNegativeOfTwoEqualPeaksAndFindsSingleDelays) {
    // Cross-spectra of one or two impulses; with two of equal height the whitened
    // correlation keeps them equal, and the one at the negative lag wins.
    struct Case {
        int lagA, lagB;  // lagB == lagA: one impulse
        int want;
    } cases[] = {{5, -5, -5}, {-7, 7, -7}, {12, 12, 12}, {-300, -300, -300}};
    Estimator e;
    for (const Case& c : cases) {
        std::vector<cd> cross(kBins);
        for (int k = 0; k < kBins; ++k) {
            // A lag of L samples turns bin k by -2 pi k L / kWindow, so a positive L means that B
            // is later, as elsewhere in these tests.
            cross[size_t(k)] = std::polar(1.0, -2 * M_PI * k * c.lagA / kWindow);
            if (c.lagB != c.lagA) cross[size_t(k)] += std::polar(1.0, -2 * M_PI * k * c.lagB / kWindow);
        }
        float delay = 0, ratio = 0;
        bool flip = false;
        // The three null arguments are optional; the range test below passes the third to get the
        // correlation curve.
        e.Peak(cross, nullptr, nullptr, nullptr, 20, delay, flip, ratio);
        EXPECT_NEAR(delay, c.want, 0.5) << c.lagA << " " << c.lagB;
    }
}

TEST(Estimator, SearchRangeFollowsRateAndStopsAt4094Lags) {
    // The range runs from minus to plus the limit with lag 0 between. 20 ms at 48000 are 960
    // samples, so 1921 lags; at 384000 they would be 7680, more than half of the 8192-sample
    // window, and the cap of 4094 applies.
    struct Case {
        double rate;
        size_t lags;
    } cases[] = {{48000, 2 * 960 + 1}, {384000, 2 * 4094 + 1}, {44100, 2 * 882 + 1}};
    for (const Case& c : cases) {
        Estimator e;
        e.Clear(c.rate);
        std::vector<cd> cross(kBins, cd(1, 0));
        std::vector<float> curve;
        float d, r;
        bool f;
        e.Peak(cross, nullptr, nullptr, &curve, 20, d, f, r);
        EXPECT_EQ(curve.size(), c.lags) << c.rate;
    }
}

TEST(Estimator, AllZeroCrossSpectrumGivesLagZeroRatio100AndGradeZero) {
    Estimator e;
    Spectrum a, b;
    a.bins.assign(kBins, cd(0, 0));
    b.bins.assign(kBins, cd(0, 0));
    // The rms is set by hand so that the level check lets the empty spectra through and the zeros
    // reach Solve.
    a.rms = b.rms = 1;
    // Five windows are more than the four a valid result needs, so the low grade below does not
    // come from a short measurement.
    for (int i = 0; i < 5; ++i) e.AddSpectra(a, b);
    const Result r = e.Solve(20);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.delay, 0);
    EXPECT_EQ(r.ratio, 100);
    // Power is zero on both sides, so a plain quotient for the coherence would be 0 / 0; the
    // result has to be a defined 0.
    EXPECT_EQ(r.coherence, 0);
    EXPECT_EQ(r.grade, 0);
}

TEST(Estimator, SegmentCheckRunsEvery54WindowsAt44100) {
    const auto n = test::Noise(kWindow + 4096 * 60, 5);
    const auto b = test::Delayed(n, 3);
    Estimator e;
    e.Clear(44100);
    SpectrumMaker maker;
    Spectrum sa, sb;
    for (int w = 0; w < 60; ++w) {
        maker.Make(n.data() + 4096 * w, sa);
        maker.Make(b.data() + 4096 * w, sb);
        e.AddSpectra(sa, sb);
        // A segment closes with the first window that reaches five seconds: 54 * 4096 / 44100 is
        // 5.02 s, 53 windows give 4.92 s. The next one would need 108 windows, so the count stays
        // at 1 up to the end.
        EXPECT_EQ(e.segmentDelays.size(), w + 1 >= 54 ? 1u : 0u) << "window " << w + 1;
    }
    EXPECT_NEAR(e.segmentDelays[0], 3, 0.1);
    EXPECT_EQ(e.Solve(20).spread, 0.0f);  // one segment: no spread
    // Segments are put in by hand to test the spread by itself. It is given in milliseconds: 0.2
    // samples at 48000 are about 0.0042 ms, so the rate has to be changed along with the delays.
    e.segmentDelays = {3.0f, 3.2f};
    e.rate = 48000;
    EXPECT_NEAR(e.Solve(20).spread, 0.2 * 1000 / 48000, 1e-6);
}

// ---- all-pass fit

namespace {
// A measurement whose bands are coherent and equally loud, with the given residual phases.
Result Residual(const std::vector<AllPass>& applyToB, const std::vector<AllPass>& applyToA, double rate) {
    // The signs make the given sections the cure: a section for B leaves the negative of its own
    // phase as residual, and one for A, the reference, leaves the positive. Applying them again
    // brings the residual back to zero.
    Result r;
    r.valid = true;
    for (int k = 0; k < kBands; ++k) {
        double ph = 0;
        for (const AllPass& s : applyToB) ph -= SectionPhase(s, BandCentre(k), rate);
        for (const AllPass& s : applyToA) ph += SectionPhase(s, BandCentre(k), rate);
        r.bandPhase[k] = float(Wrap(ph));
        // Full coherence and equal power give no band a reason to count less than another, so the
        // phases alone decide the fit.
        r.bandCoherence[k] = 1;
        r.bandPowerA[k] = r.bandPowerB[k] = 1;
    }
    return r;
}
}  // namespace

TEST(FitAllPass, SectionPhaseIsTheClosedFormOfTheAllPass) {
    // arg H at the section's own centre is -pi, at DC 0 and at Nyquist -2 pi.
    const AllPass s{1000, 0.7f, 0};
    // At the centre the phase sits on the wrap between -pi and pi, hence the absolute value.
    EXPECT_NEAR(std::fabs(SectionPhase(s, 1000, 48000)), M_PI, 1e-3);
    EXPECT_NEAR(SectionPhase(s, 1e-3, 48000), 0, 1e-4);
}

TEST(FitAllPass, InPhaseBandsGiveNoSectionsAndZeroGain) {
    const Spectral f = FitAllPass(Residual({}, {}, 48000), 48000, true);
    EXPECT_TRUE(f.sections.empty());
    EXPECT_EQ(f.gainDb, 0.0f);
}

TEST(FitAllPass, ResidualOfOneCandidateSectionIsFittedByExactlyThatSection) {
    // One section at 400 Hz with Q 1 explains the residual completely, so a second one has nothing
    // to gain and the list must stop at one.
    const Spectral f = FitAllPass(Residual({{400, 1.0f, 0}}, {}, 48000), 48000, false);
    ASSERT_EQ(f.sections.size(), 1u);
    EXPECT_FLOAT_EQ(f.sections[0].freq, 400.0f);
    EXPECT_FLOAT_EQ(f.sections[0].q, 1.0f);
    EXPECT_EQ(f.sections[0].kind, 0);
    EXPECT_GT(f.gainDb, 0.0f);
}

TEST(FitAllPass, SectionOnTheReferenceNeedsAllowReference) {
    // The residual comes from a section on the reference side, so kind 1 undoes it exactly; a
    // section on B can only turn the phase the other way.
    const Result r = Residual({}, {{800, 0.7f, 0}}, 48000);
    const Spectral with = FitAllPass(r, 48000, true);
    ASSERT_FALSE(with.sections.empty());
    EXPECT_EQ(with.sections[0].kind, 1);
    // Without permission the list may be empty or hold substitutes on B. What counts is that no
    // section of kind 1 appears.
    for (const AllPass& s : FitAllPass(r, 48000, false).sections) EXPECT_EQ(s.kind, 0);
}

TEST(FitAllPass, RefinedSectionsStayInsideTheirLimits) {
    for (double rate : {32000.0, 48000.0}) {
        // Both targets lie near the borders, so refining could step over them: 13000 Hz with Q 0.6
        // near the upper frequency and lower Q limits, 35 Hz with Q 1.9 near the opposite ones.
        // The upper frequency limit follows the rate, 14400 Hz at 32000 and 21600 Hz at 48000.
        const Spectral f = FitAllPass(Residual({{13000, 0.6f, 0}, {35, 1.9f, 0}}, {}, rate), rate, false);
        for (const AllPass& s : f.sections) {
            EXPECT_GE(s.freq, 20.0f);
            EXPECT_LE(s.freq, float(0.45 * rate));
            EXPECT_GE(s.q, 0.5f);
            EXPECT_LE(s.q, 2.0f);
        }
    }
}

TEST(FitAllPass, AllPassAndInvertedDelayedCopyAreMeasuredAndFitted) {
    const double rate = 48000;
    const auto n = test::Noise(30 * 48000, 6);
    // A gets the all-pass and B does not, so B needs the same section to match, and kind 0 can
    // express the answer.
    const auto a = test::ThroughAllPass(n, 100, 0.7, rate);
    auto b = test::Delayed(n, 37);
    for (float& v : b) v = -v;
    const Result r = Listen(a, b).Solve(20);
    ASSERT_TRUE(r.valid);
    EXPECT_TRUE(r.flip);
    EXPECT_NEAR(r.delay, 37, 0.2);
    const Spectral f = FitAllPass(r, rate, false);
    ASSERT_FALSE(f.sections.empty());
    EXPECT_GT(f.gainDb, 0.0f);
    const AllPass truth{100, 0.7f, 0};
    for (int k = 0; k < kBands; ++k) {
        const double fc = BandCentre(k);
        // The comparison is confined to 30 Hz to 12 kHz; bands outside it may deviate.
        if (fc < 30 || fc > 12000) continue;
        double fit = 0;
        // Several sections may share the work, so their summed phase is compared with the truth,
        // not their parameters. A section of kind 1 acts on the reference and enters with the
        // opposite sign.
        for (const AllPass& s : f.sections) fit += (s.kind == 1 ? -1 : 1) * SectionPhase(s, fc, rate);
        EXPECT_NEAR(Wrap(fit - SectionPhase(truth, fc, rate)) * 180 / M_PI, 0, 5) << "band " << fc << " Hz";
    }
}

// ---- corrector

namespace {
// Count keeps the full length of the list, while no more than four sections are copied because the
// array ends there.
Settings Make(bool enabled, float delay, bool flip, bool spectral, std::vector<AllPass> s) {
    Settings x;
    x.enabled = enabled;
    x.delay = delay;
    x.flip = flip;
    x.spectral = spectral;
    x.count = int32_t(s.size());
    for (size_t i = 0; i < s.size() && i < 4; ++i) x.sections[i] = s[i];
    return x;
}
}  // namespace

TEST(Corrector, VoiceSplitsTheDelayIntoWholeSamplesAndAFraction) {
    // A fraction is kept between 0.5 and 1.5 where the delay allows it. 100.25 becomes 99 whole
    // samples and 1.25, with the coefficient (1 - 1.25) / (1 + 1.25) = -0.25 / 2.25. 0.3 has no
    // whole sample to give up and keeps 0.3. Whole delays skip the filter, and values outside 0 to
    // 8188 are clamped.
    struct Case {
        float delay;
        int whole;
        bool fraction;
        double coefficient;
    } cases[] = {
        {0.0f, 0, false, 0.0},          {100.0f, 100, false, 0.0},      {100.25f, 99, true, -0.25 / 2.25},
        {0.3f, 0, true, 0.7 / 1.3},     {9000.0f, 8188, false, 0.0},    {-4.0f, 0, false, 0.0},
        {1.5f, 1, true, 0.5 / 1.5},
    };
    for (const Case& c : cases) {
        CorrectorVoice v;
        v.Set(Make(true, c.delay, false, false, {}), 48000);
        EXPECT_EQ(v.wholeDelay, c.whole) << c.delay;
        EXPECT_EQ(v.fractionOn, c.fraction) << c.delay;
        if (c.fraction) {
            EXPECT_NEAR(v.coefficient, c.coefficient, 1e-7) << c.delay;
        }
    }
}

TEST(Corrector, ImpulseResponseEqualsFractionalAllPassThenBiquads) {
    const double rate = 48000;
    const std::vector<AllPass> sections{{200, 0.7f, 0}, {2500, 1.4f, 0}, {9000, 0.5f, 0}};
    struct Case {
        float delay;
        bool flip;
        bool spectral;
    } cases[] = {{100.25f, false, true}, {37.0f, true, true}, {0.3f, false, false}, {12.7f, true, false}};
    for (const Case& c : cases) {
        Corrector cor;
        cor.Reset(rate);
        cor.Set(Make(true, c.delay, c.flip, c.spectral, sections));
        // Let the crossfade end on silence so the output is the new voice alone.
        std::vector<float> buf(4096, 0.0f);
        float* ch[1] = {buf.data()};
        // 4096 frames outlast the crossfade of 2400. An impulse sent in earlier would come out as
        // a mixture of the old voice and the new one.
        cor.Process(ch, 1, 4096);
        ASSERT_FALSE(cor.Fading());
        const int N = 8192;
        std::vector<float> h(N, 0.0f);
        h[0] = 1;
        ch[0] = h.data();
        cor.Process(ch, 1, N);
        // The same filters from their transfer functions, sampled densely and inverted.
        const int M = 1 << 14;
        std::vector<cd> H(M);
        const double d = c.delay;
        // The same split as in the voice. A whole delay needs no special case here: 37 gives cw =
        // 36 and f = 1, so a = 0 and the all-pass becomes the one missing sample.
        const double cw = d >= 0.5 ? std::floor(d - 0.5) : 0.0, f = d - cw, a = (1 - f) / (1 + f);
        for (int k = 0; k < M; ++k) {
            const cd z1 = std::polar(1.0, -2 * M_PI * k / M);
            // The first-order all-pass (a + z^-1) / (1 + a z^-1) supplies the fraction; its
            // magnitude is 1 at any frequency, so only timing changes.
            cd v = std::pow(z1, cw) * (a + z1) / (1.0 + a * z1);
            if (c.spectral)
                for (const AllPass& s : sections) {
                    const double w0 = 2 * M_PI * s.freq / rate, al = std::sin(w0) / (2 * s.q), cc = 2 * std::cos(w0);
                    // The numerator is the denominator with its coefficients in reverse order,
                    // which is what makes a biquad an all-pass.
                    v *= ((1 - al) - cc * z1 + (1 + al) * z1 * z1) / ((1 + al) - cc * z1 + (1 - al) * z1 * z1);
                }
            H[size_t(k)] = c.flip ? -v : v;
        }
        double worst = 0;
        for (int t = 0; t < 2000; ++t) {
            cd s = 0;
            // Inverse DFT for one sample. Turning a phasor step by step replaces a sine and cosine
            // for each of the 16384 terms, and the division by M follows in the comparison.
            const cd step = std::polar(1.0, 2 * M_PI * t / M);
            cd rot = 1;
            for (int k = 0; k < M; ++k, rot *= step) s += H[size_t(k)] * rot;
            worst = std::max(worst, std::fabs(s.real() / M - h[size_t(t)]));
        }
        EXPECT_LT(worst, 1e-5) << "delay " << c.delay;
    }
}

TEST(Corrector, CrossfadeLastsFiftyMilliseconds) {
    // 50 ms are 2400 frames at 48000 and 2205 at 44100. At a rate of 10 they would be half a
    // frame, and the length must still be one.
    struct Case {
        double rate;
        int frames;
    } cases[] = {{48000, 2400}, {44100, 2205}, {10, 1}};
    for (const Case& c : cases) {
        Corrector cor;
        cor.Reset(c.rate);
        cor.Set(Make(true, 10, true, false, {}));
        EXPECT_EQ(cor.Length(), c.frames);
        std::vector<float> buf(size_t(c.frames) + 10, 0.5f);
        float* ch[1] = {buf.data()};
        // One frame less than the length must leave the fade running, and the single frame after
        // it must end it. In the last row this first call has zero frames and may not advance
        // anything.
        cor.Process(ch, 1, c.frames - 1);
        EXPECT_TRUE(cor.Fading()) << c.rate;
        ch[0] = buf.data() + c.frames - 1;
        cor.Process(ch, 1, 1);
        EXPECT_FALSE(cor.Fading()) << c.rate;
    }
}

TEST(Corrector, SameSettingsTwiceStartOneCrossfadeAndSectionsBeyondCountAreIgnored) {
    Corrector cor;
    cor.Reset(48000);
    Settings s = Make(true, 10, false, true, {{300, 0.7f, 0}});
    cor.Set(s);
    std::vector<float> buf(100, 0.1f);
    float* ch[1] = {buf.data()};
    cor.Process(ch, 1, 100);
    s.sections[2].freq = 5000;  // beyond count
    s.sections[0].kind = 1;     // not read
    cor.Set(s);
    // 2400 - 100 frames are left, so the second Set did not restart the fade: one section counts,
    // the third slot lies beyond it, and kind plays no part in the comparison.
    EXPECT_EQ(cor.Remaining(), 2300);
    Settings nan = s;
    nan.delay = NAN;
    cor.Set(nan);
    EXPECT_EQ(cor.Remaining(), 2400);  // a NaN is never equal
}

TEST(Corrector, ResetKeepsTheCurrentCorrectionWithoutCrossfade) {
    Corrector cor;
    cor.Reset(48000);
    cor.Set(Make(true, 3, true, false, {}));
    // The second Reset comes while the fade is still at its start. It has to drop the fade but
    // keep the settings, so that the next sample already has the full correction.
    cor.Reset(48000);
    EXPECT_FALSE(cor.Fading());
    std::vector<float> buf(8, 0.0f);
    buf[0] = 1;
    float* ch[1] = {buf.data()};
    cor.Process(ch, 1, 8);
    // Delay 3 and flip together: the impulse comes out three samples later as -1.
    EXPECT_FLOAT_EQ(buf[3], -1.0f);
}

TEST(Corrector, StereoIsCorrectedPerChannelAndZeroDelayPassesUnchanged) {
    Corrector cor;
    cor.Reset(48000);
    cor.Set(Make(true, 0, false, false, {}));
    std::vector<float> l(3000), r(3000);
    const auto n = test::Noise(3000, 9);
    for (size_t i = 0; i < n.size(); ++i) {
        l[i] = n[i];
        r[i] = -n[i];
    }
    // Three channels are announced and the third is null, which Process has to skip.
    float* ch[3] = {l.data(), r.data(), nullptr};
    // 3000 frames cover the 2400 of the crossfade and 600 after it, so the signal must be
    // unchanged in both stretches.
    cor.Process(ch, 3, 3000);
    for (size_t i = 0; i < n.size(); ++i) {
        ASSERT_FLOAT_EQ(l[i], n[i]);
        ASSERT_FLOAT_EQ(r[i], -n[i]);
    }
}

TEST(Corrector, NonFiniteInputCountsAsSilenceForTheLineAndTheAllPasses) {
    const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
    for (const float value : bad) {
        Corrector cor;
        cor.Reset(48000);
        // The fractional delay and one section switch on the filters with memory, where a single
        // NaN would keep feeding itself.
        cor.Set(Make(true, 100.25f, false, true, {{300.0f, 0.7f, 0}}));
        std::vector<float> l = test::Noise(512, 4), r = l;
        float* ch[2] = {l.data(), r.data()};
        cor.Process(ch, 2, 512);
        // The left channel is bad throughout, the right in one sample between good ones. Both have
        // to give finite output already in this block.
        std::fill(l.begin(), l.end(), value);
        std::fill(r.begin(), r.end(), 0.5f);
        r[7] = value;
        cor.Process(ch, 2, 512);
        for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
        // Afterwards, silence in is silence out once the line has passed it on.
        for (int block = 0; block < 40; ++block) {
            std::fill(l.begin(), l.end(), 0.0f);
            std::fill(r.begin(), r.end(), 0.0f);
            cor.Process(ch, 2, 512);
            for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << block;
        }
    }
}

// ---- event matching

TEST(EventMatch, LengthsFollowTheRate) {
    // At 48000 the lengths are 5 ms before the onset, a template of 45 ms, lags up to 20 ms and an
    // edge of 1 ms. The segment is a template with the largest lag on both sides, 2160 + 2 * 960 =
    // 4080, and the FFT is the next power of two. At 44100 halves round up: 220.5 becomes 221.
    struct Case {
        double rate;
        int pre, templateLen, maxLag, edge, segmentLen, fftSize, ringSize;
    } cases[] = {{48000, 240, 2160, 960, 48, 4080, 4096, 32768}, {44100, 221, 1985, 882, 44, 3749, 4096, 32768}};
    for (const Case& c : cases) {
        EventMatch m;
        m.Start(2, c.rate, 8192, 4096);
        EXPECT_EQ(m.pre, c.pre);
        EXPECT_EQ(m.templateLen, c.templateLen);
        EXPECT_EQ(m.maxLag, c.maxLag);
        EXPECT_EQ(m.edge, c.edge);
        EXPECT_EQ(m.segmentLen, c.segmentLen);
        EXPECT_EQ(m.fftSize, c.fftSize);
        EXPECT_EQ(m.ringSize, c.ringSize);
    }
}

namespace {
// Decaying noise bursts at the given positions.
std::vector<float> Hits(size_t length, const std::vector<size_t>& at, uint32_t seed) {
    std::vector<float> x(length, 0.0f);
    // One noise burst serves all positions, so hits of a track resemble each other as strokes on
    // one drum do. With the decay of 600 samples it has fallen to e^-8 when it is cut at 4800.
    const auto noise = test::Noise(4800, seed);
    for (size_t p : at)
        for (size_t i = 0; i < 4800 && p + i < length; ++i) x[p + i] += float(noise[i] * std::exp(-double(i) / 600));
    return x;
}
void Feed(EventMatch& m, const std::vector<std::vector<float>>& tracks) {
    for (size_t p = 0; p + 8192 <= tracks[0].size(); p += 4096) {
        // The pointers are collected anew for each window, and p is passed as its position; steps
        // of exactly one hop keep the timeline unbroken.
        std::vector<const float*> x;
        for (const auto& t : tracks) x.push_back(t.data() + p);
        m.AddWindow(x.data(), int64_t(p));
    }
}
}  // namespace

TEST(EventMatch, SnareOnsetsAreFoundThreeMillisecondsLaterInTheOverhead) {
    std::vector<size_t> at;
    // Half a second between hits gives 24 of them, three times the eight an estimate needs.
    for (size_t p = 10000; p < 48000 * 12; p += 24000) at.push_back(p);
    const auto close = Hits(48000 * 13, at, 11);
    auto far = test::Delayed(close, 144);
    const auto room = test::Noise(far.size(), 12);
    // The overhead is quieter and has its own noise, so the match has to rest on the shape of the
    // hit, not on its level.
    for (size_t i = 0; i < far.size(); ++i) far[i] = 0.5f * far[i] + 0.02f * room[i];
    EventMatch m;
    m.Start(2, 48000, 8192, 4096);
    Feed(m, {close, far});
    const auto e = m.Solve(0, 1, 20);
    ASSERT_TRUE(e.ok);
    EXPECT_NEAR(e.delay, 144, 1.0);
    EXPECT_FALSE(e.flip);
    EXPECT_GT(e.share, 0.8f);
}

TEST(EventMatch, OnsetsCloserThanSixtyMillisecondsCountOnce) {
    // 2400 samples are 50 ms, inside the 60 ms lockout, so the second burst belongs to the first
    // onset.
    const auto x = Hits(48000 * 2, {20000, 20000 + 2400}, 13);  // 50 ms apart
    EventMatch m;
    m.Start(1, 48000, 8192, 4096);
    Feed(m, {x});
    EXPECT_EQ(m.states[0].onsetCount, 1);
}

TEST(EventMatch, EstimateNeedsEightHitsNearOneLag) {
    struct Case {
        int hits;
        bool ok;
    } cases[] = {{7, false}, {8, true}};
    for (const Case& c : cases) {
        EventMatch m;
        m.Start(2, 48000, 8192, 4096);
        // Hits go straight into the list of templates from track 0 found in track 1, so no audio
        // is needed. Lags rise by 0.1 from 30; for eight hits they end at 30.7, and the middle is
        // the expected 30.35.
        for (int i = 0; i < c.hits; ++i) m.hits[1].push_back({float(30 + 0.1 * i), 1, 0.9f, 0.5f});
        const auto e = m.Solve(0, 1, 20);
        EXPECT_EQ(e.ok, c.ok) << c.hits;
        EXPECT_EQ(e.total, c.hits);
        if (e.ok) {
            EXPECT_NEAR(e.delay, 30.35, 0.01);
        }
    }
}

TEST(EventMatch, ModeNearTheEndOfTheSearchIsRejected) {
    EventMatch m;
    m.Start(2, 48000, 8192, 4096);
    // Ten hits at one lag would be enough, so the refusal is due to the lag: 936 is 24 samples
    // short of the limit of 960, closer than the 1 ms edge of 48.
    for (int i = 0; i < 10; ++i) m.hits[1].push_back({936.0f, 1, 0.9f, 0.5f});  // 19.5 ms
    EXPECT_FALSE(m.Solve(0, 1, 20).ok);
}

TEST(EventMatch, KickBleedIntoTheSnareMicIsNotASnareTemplate) {
    // Track 0 kick close mic, track 1 snare close mic hearing the kick 10 dB down, plus its own snare.
    std::vector<size_t> kicks, snares;
    // Kicks and snares alternate a quarter of a second apart, so neither falls into the lockout of
    // the other, and the bleed in the snare mic forms onsets of its own.
    for (size_t p = 22000; p < 48000 * 10; p += 24000) kicks.push_back(p);
    for (size_t p = 10000; p < 48000 * 10; p += 24000) snares.push_back(p);
    const auto kick = Hits(48000 * 11, kicks, 21);
    const auto snareOwn = Hits(48000 * 11, snares, 22);
    std::vector<float> snare(kick.size());
    for (size_t i = 0; i < snare.size(); ++i) snare[i] = snareOwn[i] + 0.3f * kick[i];
    for (bool check : {false, true}) {
        EventMatch m;
        m.Start(2, 48000, 8192, 4096);
        // Set after Start, which creates the states, and before Feed, because templates are taken
        // while the windows arrive.
        m.states[0].bleedCheck = m.states[1].bleedCheck = check;
        m.states[0].source = 1;
        m.states[1].source = 2;
        Feed(m, {kick, snare});
        // Hits of snare templates found in the kick mic: with the check only the snare's own hits.
        size_t nearKick = 0;
        // Bleed is the kick itself at 0.3 of its level, so a template cut from it matches the kick
        // mic almost perfectly. Independent snare noise stays below 0.9, which makes that limit
        // separate the two.
        for (const auto& h : m.Hits(1, 0)) nearKick += h.correlation > 0.9f;
        if (check) {
            EXPECT_EQ(nearKick, 0u);
        } else {
            // Without the check the false templates have to show up, or the zero above would prove
            // nothing.
            EXPECT_GT(nearKick, 0u);
        }
    }
}

// ---- a second settings record (the gain-staging plug-in's, with two level trims)

namespace phase::test {
// The members shared with Settings carry the same names, because the corrector template reads them
// by name; the two trims are extra.
struct TrimmedSettings {
    bool enabled = false;
    float delay = 0;
    bool flip = false;
    bool spectral = false;
    float levelTrimDb = 0;
    float allPassTrimDb = 0;
    int32_t count = 0;
    AllPass sections[4];
};
// It lies in the namespace of the record so that the template finds it through argument-dependent
// lookup.
inline bool SettingsEqual(const TrimmedSettings& a, const TrimmedSettings& b) {
    // Floats are compared as !(a == b), which makes a NaN count as a change. Sections are compared
    // up to count and without kind, as for the plain record.
    if (a.enabled != b.enabled || !(a.delay == b.delay) || a.flip != b.flip || a.spectral != b.spectral ||
        !(a.levelTrimDb == b.levelTrimDb) || !(a.allPassTrimDb == b.allPassTrimDb) || a.count != b.count)
        return false;
    for (int k = 0; k < a.count && k < 4; ++k)
        if (!(a.sections[k].freq == b.sections[k].freq) || !(a.sections[k].q == b.sections[k].q)) return false;
    return true;
}
}  // namespace phase::test

TEST(Corrector, WorksWithASecondSettingsRecordWhoseTrimsStartACrossfade) {
    BasicCorrector<test::TrimmedSettings> longer;
    Corrector plain;
    longer.Reset(48000);
    plain.Reset(48000);
    test::TrimmedSettings t;
    t.enabled = true;
    t.delay = 20.5f;
    t.flip = true;
    t.spectral = true;
    t.count = 2;
    t.sections[0] = {300, 0.7f, 0};
    t.sections[1] = {3000, 1.4f, 0};
    longer.Set(t);
    plain.Set(Make(true, 20.5f, true, true, {{300, 0.7f, 0}, {3000, 1.4f, 0}}));
    auto a = test::Noise(6000, 10), b = a;
    float* ca[1] = {a.data()};
    float* cb[1] = {b.data()};
    // 6000 frames run through the 2400 of the fade and well beyond, so both the mixing and the
    // settled voice are compared, bit for bit.
    longer.Process(ca, 1, 6000);
    plain.Process(cb, 1, 6000);
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << i;  // the same voice and processing
    t.levelTrimDb = -1.5f;  // a trim alone is a change for this record
    longer.Set(t);
    // The first fade ended long ago, so a full 2400 can come only from a new one.
    EXPECT_EQ(longer.Remaining(), 2400);
}

TEST(Estimator, BandsWhoseUpperBinFallsBelowTheLowerOneStayEmpty) {
    // At 768 kHz the lowest bands cover less than one bin.
    const auto n = test::Noise(kWindow + 4096 * 4, 14);
    Estimator e;
    // The rate makes one bin 768000 / 8192 = 93.75 Hz wide, so a narrow low band can lie between
    // two bins and hold none.
    e.Clear(768000);
    SpectrumMaker maker;
    Spectrum a;
    for (int w = 0; w < 5; ++w) {
        maker.Make(n.data() + 4096 * w, a);
        // A spectrum paired with itself is fully coherent, so a zero coherence in band 0 means
        // that the band is empty, not that the signals differ.
        e.AddSpectra(a, a);
    }
    const Result r = e.Solve(20);
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.bandPhase[0], 0.0f);
    EXPECT_EQ(r.bandCoherence[0], 0.0f);
    EXPECT_EQ(r.bandPowerA[0], 0.0f);
    EXPECT_EQ(r.bandPowerB[0], 0.0f);
    // A band higher up does contain bins, which shows that the zeros are confined to the empty
    // ones.
    EXPECT_GT(r.bandPowerA[27], 0.0f);
}

TEST(EventMatch, TimelineJumpClearsOnsetsAndReadsTheNextWindowWhole) {
    const auto x = Hits(8192 * 3, {3000, 12000}, 15);
    EventMatch m;
    m.Start(1, 48000, 8192, 4096);
    const float* p[1] = {x.data()};
    m.AddWindow(p, 0);
    p[0] = x.data() + 4096;
    // One hop after the first window, so the timeline goes on and the onsets found so far are
    // kept.
    m.AddWindow(p, 4096);
    EXPECT_TRUE(m.states[0].active);
    EXPECT_FALSE(m.states[0].history.empty());
    p[0] = x.data() + 8192;
    // The window expected next would start at 8192. After the jump the ring holds exactly this
    // window, 100000 to 108192, and old onsets must go because their positions belong to the
    // earlier timeline.
    m.AddWindow(p, 100000);  // not where the last window left off
    EXPECT_EQ(m.states[0].ringStart, 100000);
    EXPECT_EQ(m.states[0].ringEnd, 100000 + 8192);
    for (const auto& o : m.states[0].history) EXPECT_GE(o.position, 100000);
    // The position moves on by one hop, not by a window, so that a window at 104096 would count as
    // continuous again.
    EXPECT_EQ(m.position, 100000 + 4096);
}
