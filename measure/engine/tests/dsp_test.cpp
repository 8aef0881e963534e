// The shared analysis helpers: checked through properties the page analyses rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>

#include "dsp/frequency_grid.h"
#include "dsp/generators.h"
#include "dsp/latency.h"
#include "dsp/levels.h"
#include "dsp/window.h"
#include "kelvane/fft.h"

using namespace kelvane;
using namespace kelvane::detail;

// The log of zero or of a negative amplitude is undefined, so both take the fixed floor instead of
// minus infinity or NaN. Half amplitude is 20·log10(0.5) = -6.0206 dB.
TEST(Dsp, LevelsHaveTheEngineFloor) {
    EXPECT_EQ(amplitudeDb(0.0), -300.0);
    EXPECT_EQ(amplitudeDb(-1.0), -300.0);
    EXPECT_NEAR(amplitudeDb(0.5), -6.0206, 1e-4);
    EXPECT_NEAR(amplitudeDb(dbToAmplitude(-18.0)), -18.0, 1e-12);
    EXPECT_EQ(binPower(3, -4), 25.0);
    // Summing the squares directly would give NaN here. An infinite part has to win over a NaN in
    // the other part.
    EXPECT_EQ(binPower(HUGE_VAL, std::nan("")), HUGE_VAL);
    EXPECT_EQ(binPower(0, -HUGE_VAL), HUGE_VAL);
}

TEST(Dsp, Windows) {
    const auto h = periodicHann(8);
    EXPECT_EQ(h[0], 0.0);
    EXPECT_NEAR(h[4], 1.0, 1e-15);
    for (std::size_t j = 1; j < 8; ++j) EXPECT_NEAR(h[j], h[8 - j], 1e-15);  // periodic symmetry
    EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 4.0, 1e-12);      // mean 0.5
    // The symmetric form spans size - 1 intervals, so both ends reach zero. With a size of 1 that
    // divisor would be zero, and the window is a single 1.
    const auto s = symmetricHann(9);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_NEAR(s[8], 0.0, 1e-15);
    EXPECT_NEAR(s[4], 1.0, 1e-15);
    EXPECT_EQ(symmetricHann(1), std::vector<double>{1.0});

    EXPECT_EQ(fadeIn(0, 10), 0.0);
    EXPECT_NEAR(fadeIn(5, 10), 0.5, 1e-15);
    EXPECT_EQ(fadeIn(10, 10), 1.0);
}

TEST(Dsp, FrequencyGrid) {
    // Folding: images of harmonics beyond Nyquist.
    EXPECT_EQ(foldToNyquist(45000, 48000), 3000.0);
    // Above Nyquist the image is the distance to the nearest multiple of the rate: 48000 - 30000 =
    // 18000, and 96005 - 2 x 48000 = 5.
    EXPECT_EQ(foldToNyquist(30000, 48000), 18000.0);
    EXPECT_EQ(foldToNyquist(24000, 48000), 24000.0);
    EXPECT_EQ(foldToNyquist(96005, 48000), 5.0);
    EXPECT_EQ(foldToNyquist(-1000, 48000), 1000.0);
}

TEST(Dsp, SineOnABinFillsOneBin) {
    const std::size_t n = 1024, k = 37;
    // The frequency is 37 x 48000 / 1024 = 1734.375 Hz, exactly 37 cycles in the block, so nothing
    // leaks into other bins without a window.
    const double fs = 48000, f = double(k) * fs / double(n), a = 0.25;
    const auto x = sine(n, a, f, fs);
    std::vector<std::complex<double>> X(x.begin(), x.end());
    fftInPlace(X, false);
    // A real sine splits between bin k and its mirror n - k. Each holds a·n/2 = 128, hence the
    // factor 2 to recover 0.25.
    EXPECT_NEAR(2.0 * std::abs(X[k]) / double(n), a, 1e-12);
    for (std::size_t i = 1; i < n / 2; ++i) {
        if (i == k) continue;
        EXPECT_LT(std::abs(X[i]), 1e-9) << i;
    }
}

TEST(Dsp, SweepsAndImpulses) {
    const double fs = 8000;
    // Instantaneous frequency from zero crossings: near f0 at the start and near f1 at the end.
    const auto crossingsPerSecond = [&](const std::vector<double>& x, std::size_t from, std::size_t len) {
        int c = 0;
        // Each cycle changes sign twice. One crossing more or less in 400 samples shifts the
        // result by 10 Hz, which the tolerance of 15 covers.
        for (std::size_t j = from + 1; j < from + len; ++j) c += (x[j - 1] < 0) != (x[j] < 0);
        return double(c) / 2.0 / (double(len) / fs);
    };
    const auto lin = linearSweep(8000, 1.0, 100, 1100, fs);
    EXPECT_NEAR(crossingsPerSecond(lin, 0, 400), 125, 15);         // mean over the first 50 ms
    EXPECT_NEAR(crossingsPerSecond(lin, 7600, 400), 1075, 15);     // and the last 50 ms

    const auto i = impulse(5, 0.5, 2);
    EXPECT_EQ(i, (std::vector<double>{0, 0, 0.5, 0, 0}));
    // A position past the end leaves the buffer silent and is no error.
    EXPECT_EQ(impulse(2, 1.0, 5), (std::vector<double>{0, 0}));
    EXPECT_EQ(samplesFor(44100, 0.1), 4410u);
}

TEST(Dsp, LatencyRules) {
    // Exactly ten seconds is still accepted: 10 x 48000 = 480000 samples.
    EXPECT_NO_THROW(checkReportedLatency(480000, 48000));
    EXPECT_THROW(checkReportedLatency(480001, 48000), std::runtime_error);
    EXPECT_NO_THROW(checkLatencyUnchanged(5, 5));
    EXPECT_THROW(checkLatencyUnchanged(5, 6), std::runtime_error);
}
