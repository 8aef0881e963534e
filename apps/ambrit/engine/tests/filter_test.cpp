// The listening filter: the designed response against its closed form, the processor
// against a direct convolution, and the kernel hand-over between blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "ambrit/listen_filter.h"

using namespace kelvane;

namespace {

// Checks the listening filter at three levels, each resting on the one before. The closed form,
// idealGain, is compared with gains worked out by hand; the taps from designTaps are then measured
// against it; and the processor's output is compared with a plain convolution by those taps. The
// last tests follow kernels through setKernel and releaseFinished: the processor works with bare
// pointers, so the caller keeps a kernel alive until one of those two returns it. Changes of
// kernel take effect in blocks of 512 samples.
ListenFilter filterOf(int type, int band, int slope = 24, double centre = 1000.0) {
    ListenFilter f;
    f.type = type;
    f.band = band;
    f.slope = slope;
    f.centre = centre;
    return f;
}

double responseDb(const std::vector<double>& h, double f, double rate) {
    // Direct DFT; the taps are centred, so only the magnitude matters.
    std::complex<double> sum = 0.0;
    const double w = -2.0 * std::numbers::pi * f / rate;
    for (std::size_t j = 0; j < h.size(); ++j) sum += h[j] * std::polar(1.0, w * double(j));
    // The tiny addend keeps the logarithm finite: a sum of exactly zero reads as -6000 dB instead
    // of minus infinity.
    return 20.0 * std::log10(std::abs(sum) + 1e-300);
}

}  // namespace

// The length doubles with the rate family, so the filter spans a similar time: 8192 taps at 48 kHz
// and 16384 at 96 kHz both last about 171 ms. 8192 is also kept at 8 kHz. Partitions hold 512
// taps, hence 16 for the shortest kernel and 64 for the longest.
TEST(ListenFilter, KernelLengthGrowsWithTheRate) {
    const std::vector<std::pair<double, int>> cases = {{44100, 8192}, {48000, 8192}, {88200, 16384},
                                                       {96000, 16384}, {176400, 32768}, {192000, 32768},
                                                       {8000, 8192}};
    for (const auto& [rate, taps] : cases) {
        EXPECT_EQ(kernelLength(rate), taps) << rate;
        EXPECT_EQ(FirKernel::design(filterOf(1, 2), rate)->partitions, taps / 512) << rate;
    }
}

// Types 1 and 2 need a band from 0 to 5, so -1 and 6 ask for nothing. Type 3 works from its centre
// and ignores the band, and the unknown type 4 counts as off.
TEST(ListenFilter, OnlySoloAndMuteOfABandAndSpotNeedAKernel) {
    const std::vector<std::tuple<int, int, bool>> cases = {
        {0, -1, false}, {0, 3, false}, {1, -1, false}, {2, -1, false}, {1, 0, true},
        {1, 5, true},   {2, 2, true},  {1, 6, false},  {3, -1, true},  {4, 2, false}};
    for (const auto& [type, band, needs] : cases)
        EXPECT_EQ(filterOf(type, band).needsKernel(), needs) << type << "/" << band;
}

TEST(ListenFilter, ClosedFormGainsAtTheirKeyFrequencies) {
    struct Case {
        const char* name;
        ListenFilter filter;
        double rate, f, gain;
    };
    const double nyq44 = 22050.0;
    // Gains are linear. A low-pass is 1 / (1 + (f / edge)^n) and a high-pass is one minus that, so
    // either gives 0.5 at its edge; n is the slope divided by 6, held between 2 and 8. At 120 Hz,
    // twice the 60 Hz edge, slope 36 gives 1 / (1 + 2^6) = 1/65. Spot runs from half the centre to
    // twice the centre: 500 to 2000 Hz for 1000. An upper edge beyond Nyquist drops its low-pass,
    // as with 40 kHz at a rate of 44.1 kHz.
    const std::vector<Case> cases = {
        {"solo band 0 is a low-pass at its edge", filterOf(1, 0), 48000, 60, 0.5},
        {"solo band 0 passes DC", filterOf(1, 0), 48000, 0, 1.0},
        {"solo band 5 is a high-pass at its edge", filterOf(1, 5), 48000, 6000, 0.5},
        {"solo band 5 keeps the top", filterOf(1, 5), 48000, 24000, 1.0 - 1.0 / (1.0 + std::pow(4.0, 4))},
        {"spot passes its lower outer frequency at -6 dB", filterOf(3, -1, 24, 1000), 48000, 500,
         0.5 * (1.0 / (1.0 + std::pow(0.25, 4)))},
        {"spot at 20 kHz on 44.1 kHz keeps only the high-pass", filterOf(3, -1, 24, 20000), 44100, nyq44,
         1.0 - 1.0 / (1.0 + std::pow(nyq44 / 10000.0, 4))},
        {"slope below 12 designs with exponent 2", filterOf(1, 0, 6), 48000, 120, 1.0 / (1.0 + 4.0)},
        {"slope above 48 designs with exponent 8", filterOf(1, 0, 96), 48000, 120, 1.0 / (1.0 + 256.0)},
        {"slope 36 designs with exponent 6", filterOf(1, 0, 36), 48000, 120, 1.0 / (1.0 + 64.0)},
        {"a low edge at Nyquist silences solo", [] { auto f = filterOf(1, 5); f.edges[4] = 30000; return f; }(),
         48000, 1000, 0.0},
        {"and makes mute transparent", [] { auto f = filterOf(2, 5); f.edges[4] = 30000; return f; }(), 48000,
         1000, 1.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(FirKernel::idealGain(c.filter, c.rate, c.f), c.gain, 1e-12) << c.name;
}

TEST(ListenFilter, DesignedResponseFollowsTheClosedFormAboveMinus20dB) {
    // Bands 3 to 5 and two spot centres, at each slope, leave out the narrow low bands that the
    // window smears.
    std::vector<ListenFilter> filters;
    for (int slope : {12, 24, 36, 48}) {
        filters.push_back(filterOf(1, 3, slope));
        filters.push_back(filterOf(1, 4, slope));
        filters.push_back(filterOf(1, 5, slope));
        filters.push_back(filterOf(2, 3, slope));
        filters.push_back(filterOf(3, -1, slope, 1000));
        filters.push_back(filterOf(3, -1, slope, 5000));
    }
    for (double rate : {48000.0, 96000.0}) {
        for (const auto& f : filters) {
            const auto h = FirKernel::designTaps(f, rate);
            double worst = 0.0, worstF = 0.0;
            for (int i = 0; i <= 160; ++i) {
                // 161 points spaced evenly in pitch, from 20 Hz up to 0.49 of the rate, which is
                // 23520 Hz at 48 kHz and just below Nyquist.
                const double hz = 20.0 * std::pow(rate * 0.49 / 20.0, i / 160.0);
                const double ideal = FirKernel::idealGain(f, rate, hz);
                // Gains of 0.1 or less are skipped: deep in the stop band a tiny absolute
                // difference turns into a large one in decibels.
                if (ideal <= std::pow(10.0, -20.0 / 20.0)) continue;
                const double err = std::abs(responseDb(h, hz, rate) - 20.0 * std::log10(ideal));
                if (err > worst) worst = err, worstF = hz;
            }
            EXPECT_LT(worst, 0.05) << "type " << f.type << " band " << f.band << " slope " << f.slope << " centre "
                                   << f.centre << " at " << rate << " Hz: worst near " << worstF << " Hz";
        }
    }
    // The lowest edge is narrower than the window resolves; shown, not held to the form.
    for (int slope : {12, 24, 48}) {
        // Band 1 is printed for reading and has no assertion, so these figures cannot fail the
        // test.
        const auto f = filterOf(1, 1, slope);
        const auto h = FirKernel::designTaps(f, 48000.0);
        std::printf("solo 60-200 Hz, slope %d: at 60 Hz %.2f dB (closed form %.2f dB)\n", slope,
                    responseDb(h, 60.0, 48000.0), 20.0 * std::log10(FirKernel::idealGain(f, 48000.0, 60.0)));
    }
}

TEST(ListenFilter, SoloAndMuteOfABandAddUpToOneInEveryBin) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int band = 0; band <= 5; ++band) {
            const int n = kernelLength(rate);
            for (int i = 0; i <= n / 2; ++i) {
                // The bins of an n-point transform from 0 to Nyquist, the points where a kernel of
                // this length can be set exactly. Mute is one minus solo, so the two sum to 1
                // whatever the band.
                const double f = i * rate / n;
                const double sum = FirKernel::idealGain(filterOf(1, band), rate, f) +
                                   FirKernel::idealGain(filterOf(2, band), rate, f);
                ASSERT_NEAR(sum, 1.0, 1e-12) << "band " << band << " bin " << i;
            }
            // So their taps add up to the window's centre tap alone: a pure delay.
            const auto solo = FirKernel::designTaps(filterOf(1, band), rate);
            const auto mute = FirKernel::designTaps(filterOf(2, band), rate);
            // A flat response of 1 transforms into a single tap at n / 2, which the window then
            // scales. This is the Blackman window at that index; it falls just short of 1 because
            // the window's true middle is (n - 1) / 2, half a tap earlier.
            const double centre = 0.42 - 0.5 * std::cos(std::numbers::pi * n / (n - 1)) +
                                  0.08 * std::cos(2.0 * std::numbers::pi * n / (n - 1));
            for (int j = 0; j < n; ++j)
                ASSERT_NEAR(solo[std::size_t(j)] + mute[std::size_t(j)], j == n / 2 ? centre : 0.0, 1e-12)
                    << "band " << band << " tap " << j;
        }
    }
}

TEST(ListeningFilterProcessor, OutputIsTheDirectConvolutionDelayedByOneBlock) {
    for (const auto& f : {filterOf(1, 3), filterOf(3, -1, 48, 3000), filterOf(2, 0, 12)}) {
        const double rate = 48000.0;
        const auto taps = FirKernel::designTaps(f, rate);
        const auto kernel = FirKernel::design(f, rate);
        ListeningFilterProcessor p;
        p.prepare(rate);
        p.setKernel(kernel.get());
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        // 20000 samples are longer than the 8192 taps plus the 512 of delay, so the later outputs
        // draw on every partition and not just the first few.
        const int total = 20000;
        std::vector<float> inL(total), inR(total), outL(total), outR(total);
        for (int t = 0; t < total; ++t) {
            inL[std::size_t(t)] = u(rng);
            inR[std::size_t(t)] = u(rng);
            // process() overwrites its arguments, so copies go in and the input arrays stay intact
            // for the direct sum.
            float l = inL[std::size_t(t)], r = inR[std::size_t(t)];
            p.process(l, r);
            outL[std::size_t(t)] = l;
            outR[std::size_t(t)] = r;
        }
        double worst = 0.0;
        const int n = int(taps.size());
        // From the second block on the ramp and the kernel crossfade are over.
        for (int t = 2048; t < total; t += 3) {
            double l = 0.0, r = 0.0;
            for (int j = 0; j < n; ++j) {
                // The extra 512 is the block delay. The index falls as j grows, so the first
                // negative one ends the sum: before the start there is silence.
                const int k = t - 512 - j;
                if (k < 0) break;
                l += taps[std::size_t(j)] * inL[std::size_t(k)];
                r += taps[std::size_t(j)] * inR[std::size_t(k)];
            }
            worst = std::max({worst, std::abs(l - outL[std::size_t(t)]), std::abs(r - outR[std::size_t(t)])});
        }
        EXPECT_LT(worst, 1e-5) << "type " << f.type << " band " << f.band;
    }
}

TEST(ListeningFilterProcessor, SwitchesOnAndOffOver512Samples) {
    ListeningFilterProcessor p;
    p.prepare(48000.0);
    const auto kernel = FirKernel::design(filterOf(3, -1), 48000.0);
    p.setKernel(kernel.get());
    float l = 0.25f, r = 0.5f;
    // The assignments in the call reload the input each time, since process() has replaced l and r
    // with its output. After 511 samples the ramp must still be short of full, and sample 512 has
    // to land on exactly 1.
    for (int i = 0; i < 511; ++i) p.process(l = 0.25f, r = 0.5f);
    EXPECT_LT(p.mix(), 1.0f);
    p.process(l = 0.25f, r = 0.5f);
    EXPECT_EQ(p.mix(), 1.0f);

    // Nothing comes back at once, because the kernel is still needed for the fade-out. Freeing it
    // here would leave the processor reading dead memory for the next 512 samples.
    EXPECT_EQ(p.setKernel(nullptr), nullptr);
    for (int i = 0; i < 511; ++i) {
        p.process(l = 0.25f, r = 0.5f);
        EXPECT_EQ(p.releaseFinished(), nullptr) << "the old kernel is still heard at " << i;
    }
    p.process(l = 0.25f, r = 0.5f);
    EXPECT_EQ(p.mix(), 0.0f);
    // The kernel is released with the very sample that brings the mix to 0.
    EXPECT_EQ(p.releaseFinished(), kernel.get());
    // With the filter off the block delay is gone too: each output equals the input of the same
    // call, not one from 512 samples before.
    for (int i = 0; i < 100; ++i) {
        l = 0.1f * float(i);
        r = -l;
        p.process(l, r);
        EXPECT_EQ(l, 0.1f * float(i)) << "off passes the input sample for sample";
        EXPECT_EQ(r, -0.1f * float(i));
    }
}

// Setting a kernel is not enough to start filtering: without prepare() the samples come out bit
// for bit as they went in.
TEST(ListeningFilterProcessor, WithoutPrepareThePairPassesUnchanged) {
    ListeningFilterProcessor p;
    const auto kernel = FirKernel::design(filterOf(1, 2), 48000.0);
    p.setKernel(kernel.get());
    float l = 0.3f, r = -0.7f;
    p.process(l, r);
    EXPECT_EQ(l, 0.3f);
    EXPECT_EQ(r, -0.7f);
}

TEST(ListeningFilterProcessor, TwoKernelsBeforeOneBlockGiveOneCrossfadeBlock) {
    const auto k0 = FirKernel::design(filterOf(1, 2), 48000.0);
    const auto k1 = FirKernel::design(filterOf(1, 4), 48000.0);
    const auto k2 = FirKernel::design(filterOf(3, -1), 48000.0);
    // Both processors get the same input and end on k2. One passes through k1 on the way, so a
    // difference between their outputs comes from that detour alone.
    ListeningFilterProcessor both, direct;
    both.prepare(48000.0);
    direct.prepare(48000.0);
    both.setKernel(k0.get());
    direct.setKernel(k0.get());
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> a, b;
    for (int t = 0; t < 512 * 8; ++t) {
        if (t == 512 * 4) {
            // k0 stays inside as the kernel to fade from. The second change puts k1 in that role,
            // so k0 is no longer needed and comes straight back. The direct processor fades from
            // k0 and has nothing to return yet.
            EXPECT_EQ(both.setKernel(k1.get()), nullptr);
            EXPECT_EQ(both.setKernel(k2.get()), k0.get()) << "the kernel in use before both is returned at once";
            EXPECT_EQ(direct.setKernel(k2.get()), nullptr);
        }
        const float x = u(rng), y = u(rng);
        float l1 = x, r1 = y, l2 = x, r2 = y;
        both.process(l1, r1);
        direct.process(l2, r2);
        a.push_back(l1);
        b.push_back(l2);
    }
    EXPECT_EQ(both.crossfadeBlocks(), 0);
    EXPECT_EQ(both.releaseFinished(), k1.get());
    // The block computed at the change crossfades from k1 (from k0 without the second change);
    // it plays during the next 512 samples. Afterwards both hear k2 alone.
    int differing = 0;
    // The change at sample 2048 affects the block computed at 2560, heard from 2560 to 3071.
    // Differences are expected only there; a bound of 400 out of 512 leaves room for samples that
    // happen to agree.
    for (std::size_t t = 512 * 5; t < 512 * 6; ++t) differing += a[t] != b[t];
    EXPECT_GT(differing, 400);
    // Exact equality on both sides of that block shows that the detour leaves no trace in the
    // stored input or in later blocks.
    for (std::size_t t = 512 * 6; t < a.size(); ++t) ASSERT_EQ(a[t], b[t]) << t;
    for (std::size_t t = 0; t < 512 * 5; ++t) ASSERT_EQ(a[t], b[t]) << t;
}

TEST(ListeningFilterProcessor, AKernelOfALowerRateUsesOnlyItsOwnPartitions) {
    ListeningFilterProcessor p;
    p.prepare(96000.0);
    // Room is set by the prepared rate: 16384 taps at 96 kHz make 32 partitions. The 48 kHz kernel
    // fills just 16, and reading past them would run off its data.
    EXPECT_EQ(p.partitions(), 32);
    const auto k48 = FirKernel::design(filterOf(1, 3), 48000.0);
    const auto k96 = FirKernel::design(filterOf(1, 3), 96000.0);
    EXPECT_EQ(k48->partitions, 16);
    EXPECT_EQ(k96->partitions, 32);
    p.setKernel(k48.get());
    float l = 0.1f, r = 0.1f;
    // The output is fed back as the next input, which is harmless here because only the partition
    // count is checked.
    for (int i = 0; i < 1024; ++i) p.process(l, r);
    EXPECT_EQ(p.usedPartitions(), 16);
    p.setKernel(k96.get());
    // One further block is enough for the longer kernel to raise the count to 32.
    for (int i = 0; i < 512; ++i) p.process(l, r);
    EXPECT_EQ(p.usedPartitions(), 32);
}
