// The FFT against a direct DFT, and band loudness against the file's integrated loudness.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "ambrit/bands.h"
#include "ambrit/fft.h"
#include "ambrit/loudness.h"
#include "signals.h"

using namespace ambrit_test;
using cd = std::complex<double>;

namespace {

// Real and imaginary parts use different seeds, so one is not a copy of the other.
std::vector<cd> randomComplex(std::size_t n, std::uint32_t seed) {
    const auto re = noise(1.0, n, seed), im = noise(1.0, n, seed + 7);
    std::vector<cd> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = {re[i], im[i]};
    return v;
}

// Divides the largest error by the largest expected magnitude, so bins that should be near zero
// are not judged against their own size. want must hold a non-zero value.
double relativeError(const std::vector<cd>& got, const std::vector<cd>& want) {
    double err = 0, norm = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        err = std::max(err, std::abs(got[i] - want[i]));
        norm = std::max(norm, std::abs(want[i]));
    }
    return err / norm;
}

}  // namespace

// Checks the tabled transform against the defining sum, the table-free routine against the tabled
// one, and finally the round trip.
TEST(Fft, MatchesADirectDftAt4096InDouble) {
    const std::size_t n = 4096;
    const std::vector<cd> x = randomComplex(n, 11);
    // In long double, with the n roots of unity computed once.
    std::vector<long double> cosines(n), sines(n);
    for (std::size_t i = 0; i < n; ++i) {
        const long double a = -2.0L * 3.14159265358979323846264338327950288L * (long double)i / (long double)n;
        cosines[i] = std::cos(a);
        sines[i] = std::sin(a);
    }
    std::vector<cd> direct(n);
    for (std::size_t k = 0; k < n; ++k) {
        long double re = 0, im = 0;
        for (std::size_t t = 0; t < n; ++t) {
            // The roots repeat after n, so the product reduces to a table index: k = 3 and t =
            // 2000 give 6000 % 4096 = 1904.
            const std::size_t i = (k * t) % n;
            re += x[t].real() * cosines[i] - x[t].imag() * sines[i];
            im += x[t].real() * sines[i] + x[t].imag() * cosines[i];
        }
        direct[k] = {double(re), double(im)};
    }
    kelvane::Fft<double> fft;
    fft.resize(n);
    std::vector<cd> y = x;
    fft.transform(y.data(), false);
    EXPECT_LT(relativeError(y, direct), 1e-12);
    std::vector<cd> z = x;
    kelvane::onset_detail::fft(z, false);
    EXPECT_LT(relativeError(z, y), 1e-12) << "the table-free routine agrees with the tabled one";
    fft.transform(y.data(), true);
    EXPECT_LT(relativeError(y, x), 1e-13);
}

// Uses inputs whose transforms are known exactly: an impulse gives 1 in each bin, and a constant
// gives n in bin 0 and 0 elsewhere.
TEST(Fft, ClosedFormsHoldAtEverySize) {
    for (std::size_t n : {1u, 2u, 8u, 64u, 8192u}) {
        kelvane::Fft<double> fft;
        fft.resize(n);
        std::vector<cd> impulse(n), ones(n, cd(1, 0));
        impulse[0] = 1;
        fft.transform(impulse.data(), false);
        fft.transform(ones.data(), false);
        for (std::size_t k = 0; k < n; ++k) {
            ASSERT_NEAR(std::abs(impulse[k] - cd(1, 0)), 0, 1e-12) << n;
            ASSERT_NEAR(std::abs(ones[k] - cd(k == 0 ? double(n) : 0.0, 0)), 0, 1e-9) << n << " bin " << k;
        }
        const std::vector<cd> x = randomComplex(n, 5);
        std::vector<cd> y = x;
        fft.transform(y.data(), false);
        fft.transform(y.data(), true);
        EXPECT_LT(relativeError(y, x), 1e-13) << n << ": forward then inverse";
        // Five turns need a bin 5, so smaller sizes are left out. At n = 8 a transform of the
        // opposite sign would peak in bin 3, so this also pins the direction.
        if (n >= 8) {
            std::vector<cd> e(n);
            for (std::size_t t = 0; t < n; ++t) e[t] = std::polar(1.0, 2 * M_PI * 5 * double(t) / double(n));
            fft.transform(e.data(), false);
            for (std::size_t k = 0; k < n; ++k)
                ASSERT_NEAR(std::abs(e[k] - cd(k == 5 ? double(n) : 0.0, 0)), 0, 1e-9) << n << " bin " << k;
        }
    }
    // The single-precision round trip is compared with the double input, hence the much wider
    // tolerance.
    kelvane::Fft<float> f;
    f.resize(8192);
    const std::vector<cd> x = randomComplex(8192, 9);
    std::vector<std::complex<float>> y(x.begin(), x.end());
    f.transform(y.data(), false);
    f.transform(y.data(), true);
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(std::abs(cd(y[i]) - x[i]), 0, 1e-5);
    kelvane::Fft<double> none;
    cd v(3, 4);
    none.transform(&v, true);
    EXPECT_EQ(v, cd(3, 4)) << "size 0 leaves the data alone";
}

// The band that contains a steady tone should carry nearly the whole loudness of the file, in the
// coarse and the fine split alike, at each sample rate.
TEST(BandLoudness, ASteady1kHzSineReadsTheFilesIntegratedLoudness) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const std::vector<float> t = tone(1000, 0.25, rate, std::size_t(rate * 8));
        const double integrated = kelvane::analyzeLoudness(t, t, rate).integrated;
        const kelvane::BandLoudness b = kelvane::analyzeBandLoudness(t, t, rate, integrated);
        ASSERT_EQ(b.fine.size(), 29u);
        // Eight seconds give points at 3.1, 4.1, 5.1, 6.1 and 7.1 s; the next, at 8.1 s, would lie
        // past the end.
        ASSERT_EQ(b.bands[1].size(), 5u) << rate;  // one point a second from 3.1 s on
        for (std::size_t p = 0; p < b.bands[1].size(); ++p) {
            EXPECT_NEAR(b.bands[1][p], integrated, 0.3) << rate << " point " << p;
            EXPECT_NEAR(b.fine[16][p], integrated, 0.3) << rate << " point " << p;
            EXPECT_LT(b.bands[3][p], integrated - 40) << "8-20 kHz holds only leakage";
        }
    }
}

TEST(BandLoudness, LengthsGatesAndSilence) {
    const double rate = 48000;
    struct Case {
        double seconds;
        std::size_t points;
        bool fineCurves;
    };
    // At 3.0 s the fine curves exist but hold no points, while at 0.1 s the list of curves itself
    // is empty.
    for (const Case& c : {Case{3.1, 1, true}, Case{3.0, 0, true}, Case{0.1, 0, false}, Case{4.1, 2, true}}) {
        // Rounding matters because the product may land just under a whole number, and a cast
        // alone would drop a sample.
        const std::vector<float> t = tone(1000, 0.25, rate, std::size_t(std::lround(rate * c.seconds)));
        const kelvane::BandLoudness b = kelvane::analyzeBandLoudness(t, t, rate, -20);
        EXPECT_EQ(b.bands[0].size(), c.points) << c.seconds;
        EXPECT_EQ(b.fine.size(), c.fineCurves ? 29u : 0u) << c.seconds;
        if (c.fineCurves) {
            EXPECT_EQ(b.fine[28].size(), c.points) << c.seconds;
        }
    }
    // A window more than 20 LU below the file's loudness reads -200 in every band.
    std::vector<float> quiet = tone(1000, 0.25, rate, std::size_t(rate * 4));
    // Passing 10 as the file's loudness puts the gate at 10 - 20 = -10, above what this tone
    // reaches.
    const kelvane::BandLoudness gated = kelvane::analyzeBandLoudness(quiet, quiet, rate, 10.0);
    for (const auto& curve : gated.bands)
        for (float v : curve) EXPECT_EQ(v, -200.0f);
    const std::vector<float> silence(std::size_t(rate * 4), 0.0f);
    const kelvane::BandLoudness s = kelvane::analyzeBandLoudness(silence, silence, rate, -INFINITY);
    for (const auto& curve : s.fine)
        for (float v : curve) EXPECT_EQ(v, -200.0f);
    EXPECT_TRUE(kelvane::analyzeBandLoudness(quiet, quiet, 0, -20).fine.empty()) << "a zero rate gives no curves";
}

TEST(BandLoudness, StatisticsReadPercentilesOverUsablePoints) {
    // The -200 in the first list is not a usable point, which leaves two values, one short of the
    // three that give a valid result.
    const std::vector<float> twoUsable = {-200, -18, -20}, three = {-18, -20, -22}, other = {-10, -10, -10};
    struct Case {
        const char* name;
        std::vector<const std::vector<float>*> curves;
        std::vector<double> offsets;
        bool valid;
        double p10, p50, p90;
    };
    // Percentiles interpolate between sorted values: for -22, -20, -18 the tenth lies at position
    // 0.1 * 2 = 0.2, giving -22 + 0.2 * 2 = -21.6. In the fourth case the values -21, -19, -17,
    // -10, -10, -10 put the median midway between -17 and -10, at -13.5.
    const Case cases[] = {
        {"two usable values", {&twoUsable}, {0}, false, 0, 0, 0},
        {"three values", {&three}, {0}, true, -21.6, -20, -18.4},
        {"shifted by the offset", {&three}, {2}, true, -19.6, -18, -16.4},
        {"a missing offset counts as 0", {&three, &other}, {1}, true, -20.0, -13.5, -10.0},
        {"null curves are skipped", {nullptr, &three}, {5, 0}, true, -21.6, -20, -18.4},
    };
    for (const Case& c : cases) {
        const kelvane::BandStats s = kelvane::bandStats(c.curves, c.offsets);
        EXPECT_EQ(s.valid, c.valid) << c.name;
        EXPECT_NEAR(s.p10, c.p10, 1e-9) << c.name;
        EXPECT_NEAR(s.p50, c.p50, 1e-9) << c.name;
        EXPECT_NEAR(s.p90, c.p90, 1e-9) << c.name;
    }
    kelvane::BandLoudness b;
    b.bands[3] = three;
    b.fine.assign(29, {});
    // 28 is the last of the 29 fine curves, so the checks with 29 and -1 below probe just outside
    // both ends.
    b.fine[28] = three;
    EXPECT_NEAR(kelvane::bandStats(b, 7, 0).p50, -20, 1e-9) << "band 7 reads band 3";
    EXPECT_TRUE(kelvane::fineBandStats(b, 28, 0).valid);
    EXPECT_FALSE(kelvane::fineBandStats(b, 29, 0).valid);
    EXPECT_FALSE(kelvane::fineBandStats(b, -1, 0).valid);
    EXPECT_STREQ(kelvane::BandLoudness::name(3), "H\xC3\xB6hen");
    // The literal is split because a hex escape takes in all hex digits that follow, and the 2
    // would otherwise join it.
    EXPECT_STREQ(kelvane::BandLoudness::range(1), "250 Hz\xE2\x80\x93" "2 kHz");
}
