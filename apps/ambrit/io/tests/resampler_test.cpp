// The resampler against its own design: lengths, argument checks, DC and impulse placement,
// and tone levels against the analytic response of its coefficient table.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>

#include "ambrit/resampler.h"

using kelvane::Resampler;

namespace {

// Checks kelvane::Resampler through process() and through its public up, down, halfTaps and table.
// analyticGainDb() predicts a tone's level from the coefficients alone and fitTone() measures it
// in the output, so the two are reached by separate routes and then compared. Further tests pin
// output lengths, refused arguments, DC gain, impulse timing and the Bessel function behind
// kelvane::detail. The steady-state checks leave out both ends of the output, where the kernel
// reaches past the input.
std::vector<float> sine(double freq, double rate, std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = float(std::sin(2 * M_PI * freq * double(i) / rate));
    return v;
}

// Gain of the table for a tone: every output phase is visited equally often, so the tone
// leaves with the mean of the phases' responses.
double analyticGainDb(const Resampler& r, double freq) {
    // Radians per input sample, because the tap times t below are counted in input samples.
    const double w = 2 * M_PI * freq / r.inRate;
    std::complex<double> sum;
    for (std::uint32_t p = 0; p < r.up; ++p)
        for (int j = 0; j < 2 * r.halfTaps; ++j) {
            // Distance of tap j from the output instant. With halfTaps 32, phase 0 of 160 spans
            // -31 to 32 and phase 80 spans -31.5 to 31.5.
            const double t = double(j + 1 - r.halfTaps) - double(p) / r.up;
            sum += double(r.table[std::size_t(p) * 2 * r.halfTaps + std::size_t(j)]) * std::polar(1.0, w * t);
        }
    return 20 * std::log10(std::abs(sum) / r.up);
}

struct ToneFit {
    double levelDb;     // of the fitted tone, dB re amplitude 1
    double residualDb;  // RMS of everything else relative to the tone's RMS
};

// Least-squares fit of a tone at `freq` to out[from, to).
ToneFit fitTone(const std::vector<float>& out, double freq, double rate, std::size_t from, std::size_t to) {
    // Sums for the normal equations of y = A sin + B cos. Fitting both parts makes the level
    // independent of the tone's phase.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double a = 2 * M_PI * freq * double(i) / rate, s = std::sin(a), c = std::cos(a), y = out[i];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    // Zero when the span cannot tell sine from cosine, as at freq 0 where every s is 0, so callers
    // must pass a real tone and a long enough span.
    const double det = ss * cc - sc * sc;
    const double A = (ys * cc - yc * sc) / det, B = (yc * ss - ys * sc) / det;
    double res = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double a = 2 * M_PI * freq * double(i) / rate;
        const double e = out[i] - (A * std::sin(a) + B * std::cos(a));
        res += e * e;
    }
    const double amp = std::hypot(A, B);
    // The tone's RMS is amp / sqrt(2). Amplitude 1 with a residual RMS of 0.00001 therefore gives
    // about -97 dB.
    return {20 * std::log10(amp), 10 * std::log10(res / double(to - from)) - 20 * std::log10(amp / std::sqrt(2.0))};
}

}  // namespace

TEST(Resampler, OutputLengthsFollowTheRatioRoundedUp) {
    struct Case {
        std::uint32_t in, out, up, down;
        std::size_t inLength, outLength;
    };
    // The length is inLength * up / down rounded up: 1 * 160 / 147 gives 2, 5 / 2 gives 3, and 100
    // * 8009 / 48000 = 16.7 gives 17. 8009 shares no factor with 48000, so that ratio stays
    // unreduced.
    const Case cases[] = {
        {44100, 48000, 160, 147, 44100, 48000}, {44100, 48000, 160, 147, 1, 2}, {44100, 48000, 160, 147, 0, 0},
        {96000, 48000, 1, 2, 5, 3},             {48000, 44100, 147, 160, 48000, 44100}, {48000, 48000, 1, 1, 7, 7},
        {8000, 48000, 6, 1, 3, 18},             {48000, 8009, 8009, 48000, 100, 17},
    };
    for (const Case& c : cases) {
        const Resampler r(c.in, c.out, 32);
        EXPECT_EQ(r.up, c.up) << c.in << "->" << c.out;
        EXPECT_EQ(r.down, c.down) << c.in << "->" << c.out;
        // Each phase owns 2 * 32 = 64 coefficients.
        EXPECT_EQ(r.table.size(), std::size_t(c.up) * 64) << c.in << "->" << c.out;
        EXPECT_EQ(r.process(std::vector<float>(c.inLength, 0.5f)).size(), c.outLength) << c.in << "->" << c.out << " of " << c.inLength;
    }
}

TEST(Resampler, RefusesZeroRatesAndFewerThanFourTaps) {
    struct Case {
        std::uint32_t in, out;
        std::int32_t halfTaps;
        bool ok;
    };
    // Half lengths 3 and 4 sit on the two sides of the limit, which applies to taps per side and
    // not to the whole kernel.
    const Case cases[] = {{0, 48000, 32, false}, {48000, 0, 32, false}, {44100, 48000, 3, false},
                          {44100, 48000, -1, false}, {44100, 48000, 4, true}};
    for (const Case& c : cases) {
        if (c.ok) {
            EXPECT_NO_THROW(Resampler(c.in, c.out, c.halfTaps));
            continue;
        }
        try {
            Resampler(c.in, c.out, c.halfTaps);
            // Reached only when the constructor returns. An exception of another type passes the
            // handler below and fails the test as well.
            ADD_FAILURE() << c.in << "->" << c.out << " taps " << c.halfTaps << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "resampler rates");
        }
    }
}

TEST(Resampler, EqualRatesCopyAndEveryPhaseHasUnitGainAtDc) {
    const std::vector<float> in = {0.25f, -1.0f, 3.0f};
    // Compared bit for bit, and 3.0 shows that values beyond full scale are not clipped.
    EXPECT_EQ(Resampler(44100, 44100, 32).process(in), in);
    for (auto [from, to] : {std::pair{44100u, 48000u}, std::pair{96000u, 48000u}, std::pair{48000u, 44100u}}) {
        const Resampler r(from, to, 32);
        const std::vector<float> out = r.process(std::vector<float>(20000, 1.0f));
        // Away from 32 input samples at each end the kernel meets no silence.
        const std::size_t edge = std::size_t(std::ceil(32.0 * to / from)) + 1;
        // For 44100 to 48000 the edge is ceil(34.83) + 1 = 36 outputs. Adding it to i avoids an
        // unsigned subtraction that could wrap.
        for (std::size_t i = edge; i + edge < out.size(); ++i) ASSERT_NEAR(out[i], 1.0, 2e-6) << from << "->" << to << " at " << i;
        EXPECT_GT(std::abs(out[0] - 1.0f), 1e-4) << "the first output meets silence before the start";
    }
}

TEST(Resampler, AnImpulseReappearsAtItsTimeWithNoDelay) {
    // Each k lands exactly on an output sample: 441 becomes 480, 1000 becomes 500 and 100 becomes
    // 600. Otherwise the peak would fall between two outputs.
    for (auto [from, to, k] : {std::tuple{44100u, 48000u, 441u}, std::tuple{96000u, 48000u, 1000u}, std::tuple{8000u, 48000u, 100u}}) {
        std::vector<float> in(4000, 0.0f);
        in[k] = 1.0f;
        const std::vector<float> out = Resampler(from, to, 32).process(in);
        const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
        EXPECT_EQ(std::size_t(peak), std::size_t(std::llround(double(k) * to / from))) << from << "->" << to;
    }
}

TEST(Resampler, TonesKeepTheirLevelAndNothingElseLeaves) {
    const Resampler up(44100, 48000, 32);
    struct Case {
        double freq, levelDb, levelTolerance;
        bool clean;  // everything but the tone below -100 dB (20 kHz sits in the transition band)
    };
    const Case cases[] = {{1000, 0, 0.001, true}, {19000, 0, 0.001, true}, {20000, -0.09, 0.01, false}};
    for (const Case& c : cases) {
        // The table is held to the design level first and the output to the table after, so a
        // failure tells bad coefficients from bad filtering.
        const double analytic = analyticGainDb(up, c.freq);
        EXPECT_NEAR(analytic, c.levelDb, c.levelTolerance) << c.freq << " Hz, table response";
        const std::vector<float> out = up.process(sine(c.freq, 44100, 44100));
        // The kernel's 32 input samples span about 35 outputs here, so 40 are dropped at each end.
        const ToneFit fit = fitTone(out, c.freq, 48000, 40, out.size() - 40);
        EXPECT_NEAR(fit.levelDb, analytic, 0.001) << c.freq << " Hz";
        if (c.clean) {
            EXPECT_LT(fit.residualDb, -100) << c.freq << " Hz: images and aliases";
        }
    }
    // 96 kHz to 48 kHz: a 30 kHz tone lies above the new Nyquist frequency and is stopped.
    const Resampler down(96000, 48000, 32);
    // Without the filter this tone would fold to 48 - 30 = 18 kHz at full level.
    const std::vector<float> out = down.process(sine(30000, 96000, 96000));
    double power = 0;
    for (std::size_t i = 20; i + 20 < out.size(); ++i) power += double(out[i]) * out[i];
    // The factor 2 refers the mean power to that of a sine of amplitude 1, which is 0.5.
    EXPECT_LE(10 * std::log10(power / double(out.size() - 40) * 2), -90);
}

TEST(Resampler, BesselSeriesMatchesKnownValues) {
    struct Case {
        double z, value;
    };
    const Case cases[] = {{0, 1}, {1, 1.2660658777520082}, {8.6, 750.4611595631663}};
    // The tolerance is relative, since the values range from 1 to 750.
    for (const Case& c : cases) EXPECT_NEAR(kelvane::detail::besselI0(c.z), c.value, c.value * 1e-10) << c.z;
}
