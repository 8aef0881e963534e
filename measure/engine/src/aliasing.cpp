/*
 * Measures how much of a device's distortion folds back below half the sample rate. A linear sweep
 * up to Nyquist becomes a square spectrogram whose cells are flagged where folded harmonics must
 * lie, and its strongest traces get marks. A steady tone is then transformed once, and its
 * harmonic orders are split into direct and folded ones to give the alias sum and the worst image.
 * Both signals pass through render, each after a reset and a fresh latency reading, because the
 * rendered output still contains that delay.
 */
#include "kelvane/aliasing.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <string>

#include "dsp/frequency_grid.h"
#include "dsp/generators.h"
#include "dsp/latency.h"
#include "dsp/levels.h"
#include "dsp/window.h"
#include "kelvane/fft.h"
#include "page_common.h"

namespace kelvane {

namespace {

using u64 = std::uint64_t;
constexpr int kSize = kSpectrogramSize;
using detail::kPi;
using detail::kTimes;

// The negated test also sends NaN to 0, and limiting the value before the cast keeps a huge one
// from overflowing int.
int clampIndex(double v) {
    if (!(v > 0)) return 0;
    return int(std::min<double>(std::trunc(v), kSize - 1));
}

// A harmonic order with its mean trace level in dB re the loudest spectrogram cell.
struct Line {
    int order;
    double level;
};

}  // namespace

// Grid levels are relative to the loudest cell, tone levels to the fundamental, so the two dB
// scales are not interchangeable.
AliasingResult aliasing(Processor& processor, Config config, Cancel cancel) {
    config.validate();
    const double R = config.sampleRate;
    const double Ny = R / 2;
    const double A = detail::dbToAmplitude(config.levelDbfs);
    processor.reset(R, config.blockSize);
    const u64 L = processor.latencySamples();
    detail::checkReportedLatency(L, R);

    AliasingResult out;

    // Sweep, with 5 ms raised-cosine fades; the latency is appended as silence.
    const u64 M = detail::samplesFor(R, 4.0);
    std::vector<double> x = detail::linearSweep(M, A, 20.0, Ny, R, 4.0);
    const double g = 0.005 * R;
    for (u64 j = 0; j < M; ++j) {
        const double r = double(M - j);
        if (double(j) < g)
            x[j] *= 0.5 - 0.5 * std::cos(kPi * double(j) / g);
        else if (r < g)
            x[j] *= 0.5 - 0.5 * std::cos(kPi * r / g);
    }
    // render returns as many samples as it is given, so without this padding the delayed end of
    // the sweep would be cut off.
    x.resize(M + L, 0.0);
    const std::vector<double> y = render(processor, x, config, cancel);

    // The frame grows with the rate to keep bins no wider than about 23.4 Hz: 48000 / 2048 and
    // 96000 / 4096 give the same width.
    const std::size_t Nf = R <= 48000 ? 2048 : R <= 96000 ? 4096 : R <= 192000 ? 8192 : 16384;
    // The hop is rounded down so that the last column's frame still ends within the sweep.
    const u64 H = std::max<u64>(1, (M - Nf) / (kSize - 1));
    const std::vector<double> hann = detail::periodicHann(Nf);
    const double beta = R / double(Nf);
    const double rho = Ny / kSize;

    // Rows of the spectrogram: the bins that fall into each row are fixed.
    std::vector<int> rowOfBin(Nf / 2);
    for (std::size_t m = 0; m < Nf / 2; ++m) rowOfBin[m] = int(std::min<u64>(u64(double(m) * beta / rho), kSize - 1));

    std::vector<double> power(std::size_t(kSize) * kSize, 0.0);
    // Starts just above zero so that a silent capture does not divide by zero below.
    double G = 1e-300;
    std::vector<std::complex<double>> frame(Nf);
    for (int c = 0; c < kSize; ++c) {
        // The transforms run after render has returned, so cancellation is polled here once per
        // column. An empty Cancel must not be called.
        if (cancel && cancel()) throw std::runtime_error("Cancelled");
        // Starting at the latency lines column c up with the input sweep at c * H samples.
        const u64 start = L + u64(c) * H;
        for (std::size_t j = 0; j < Nf; ++j) {
            const u64 i = start + j;
            frame[j] = {i < y.size() ? y[i] * hann[j] : 0.0, 0.0};
        }
        fftInPlace(frame, false);
        for (std::size_t m = 0; m < Nf / 2; ++m) {
            const double p = detail::binPower(frame[m].real(), frame[m].imag());
            double& cell = power[std::size_t(rowOfBin[m]) * kSize + std::size_t(c)];
            // A row can collect several bins; taking the strongest keeps a narrow line from being
            // averaged away.
            cell = std::max(cell, p);
            G = std::max(G, p);
        }
    }

    Grid& grid = out.grid;
    grid.width = grid.height = kSize;
    grid.xMin = 20;
    grid.xMax = Ny;
    grid.yMin = 0;
    grid.yMax = Ny;
    grid.values.resize(power.size());
    for (std::size_t i = 0; i < power.size(); ++i)
        grid.values[i] = float(std::max(10.0 * std::log10(power[i] / G + 1e-30), -200.0));

    // Where a mirror would lie follows from the sweep frequency alone, not from the measured power.
    grid.cellFlags.assign(power.size(), 0);
    // Hz the sweep covers during one frame, about 256 Hz at 48 kHz. Order n moves n times as far,
    // so the bands below widen with n.
    const double sigma = (Ny - 20.0) / 4.0 * double(Nf) / R;
    std::uint8_t flags[kSize];
    for (int c = 0; c < kSize; ++c) {
        const double fc =
            std::clamp(20.0 + (Ny - 20.0) / 4.0 * (double(u64(c) * H) + double(Nf / 2)) / R, 20.0, Ny);
        std::fill(flags, flags + kSize, 0);
        // Flags a band around each folded order. At 48 kHz with fc = 10000 Hz, order 3 lies at
        // 30000 Hz and folds to 18000 Hz; the band reaches about 371 Hz plus half a row to either
        // side.
        for (int n = 2; n <= 25; ++n) {
            if (!(n * fc > Ny)) continue;
            const double p = detail::foldToNyquist(n * fc, R);
            const double q = std::min(6.0 * beta + 0.3 * n * sigma, 450.0) + rho / 2;
            const double low = (p - q) / rho;
            const u64 r0 = low > 0 ? u64(low) : 0;
            for (u64 row = r0; row < u64(kSize) && double(row) * rho <= p + q; ++row) flags[row] = 1;
        }
        // Must follow the mirror pass: where a mirror crosses the fundamental or a direct
        // harmonic, the cell counts as direct and its flag is cleared.
        if (fc <= Ny) {
            for (int n = 1; n * fc <= Ny; ++n) {
                const double q = std::max(sigma * n, 12.0 * beta) + rho / 2;
                const double low = (n * fc - q) / rho;
                const u64 r0 = low > 0 ? u64(low) : 0;
                for (u64 row = r0; row < u64(kSize) && double(row) * rho <= n * fc + q; ++row) flags[row] = 0;
            }
        }
        for (int row = 0; row < kSize; ++row) grid.cellFlags[std::size_t(row) * kSize + std::size_t(c)] = flags[row];
    }
    grid.imageId = nextGridImageId();

    // Sweep marks: mean level along each direct and mirrored trace over 25 % .. 75 % of Nyquist.
    auto sample = [&](double inputHz, double outputHz) {
        const int col = clampIndex((inputHz - 20.0) / (Ny - 20.0) * kSize);
        const int row = clampIndex(outputHz / rho);
        double best = -200.0;
        for (int d = -2; d <= 2; ++d) {
            const int r = std::clamp(row + d, 0, kSize - 1);
            best = std::max(best, double(grid.values[std::size_t(r) * kSize + std::size_t(col)]));
        }
        return best;
    };
    std::vector<Line> direct, mirrored;
    // Both traces are read at eleven output frequencies. For the mirror, n * fm = (1 + tau) * Ny
    // folds to (1 - tau) * Ny, so it covers the same 25 to 75 % range, falling instead of rising.
    for (int n = 2; n <= 9; ++n) {
        double sumDirect = 0, sumMirror = 0;
        for (int i = 0; i <= 10; ++i) {
            const double tau = 0.25 + 0.05 * i;
            const double fd = tau * Ny / n;
            sumDirect += sample(fd, fd * n);
            const double fm = (tau + 1.0) * Ny / n;
            sumMirror += sample(fm, detail::foldToNyquist(n * fm, R));
        }
        if (sumDirect / 11 > -85.0) direct.push_back({n, sumDirect / 11});
        if (sumMirror / 11 > -85.0) mirrored.push_back({n, sumMirror / 11});
    }
    auto strongest = [](std::vector<Line>& lines) {
        std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.level > b.level; });
        if (lines.size() > 3) lines.resize(3);
    };
    strongest(direct);
    strongest(mirrored);
    for (const Line& l : direct)
        out.sweepMarks.push_back({0.8 * Ny / l.order, 0.8 * Ny, "H" + std::to_string(l.order), false});
    for (const Line& l : mirrored)
        out.sweepMarks.push_back({(2.0 * Ny - 0.17 * Ny) / l.order, 0.17 * Ny, std::to_string(l.order) + kTimes, true});

    // Tone: bin-centred, so every harmonic and every image of it lands on a bin of its own.
    constexpr u64 T = 32768;
    // 997 Hz at 48 kHz gives 680.6, hence bin 681 and a played tone of about 997.56 Hz. The lower
    // limit of 1 keeps k off DC, where the harmonic loop below would never advance.
    const long long k0 = std::llround(std::min(0.95 * Ny, config.frequency) * double(T) / R);
    const u64 k = u64(std::max<long long>(k0, 1));
    out.toneFrequency = double(k) * R / double(T);
    processor.reset(R, config.blockSize);
    const u64 L2 = processor.latencySamples();
    // Skips the latency and up to 0.3 s of settling, so the transformed block holds whole cycles
    // of the steady tone and needs no window.
    const u64 lead = L2 + detail::samplesFor(R, std::min(0.3, config.seconds));
    const std::vector<double> ty =
        render(processor, detail::sine(lead + T, A, out.toneFrequency, R), config, cancel);
    std::vector<std::complex<double>> X(T);
    for (u64 i = 0; i < T; ++i) X[i] = {ty[lead + i], 0.0};
    fftInPlace(X, false);
    const double F1 = std::abs(X[k]);
    // The unscaled transform gives amplitude times T / 2, so this limit corresponds to a sine of
    // amplitude 2e-12.
    if (F1 < 3.2768e-8) throw std::runtime_error("No measurable fundamental");

    std::vector<double> W(T / 2, 0.0);
    out.toneSpectrum.reserve(T / 2);
    for (u64 b = 1; b < T / 2; ++b) {
        W[b] = detail::amplitudeDb(std::abs(X[b]) / F1);
        const double f = double(b) * R / double(T);
        if (f >= 20.0) out.toneSpectrum.push_back({f, W[b]});
    }
    // Bins already accounted for: the fundamental and its in-band multiples now, each counted
    // image later.
    std::vector<bool> used(T / 2, false);
    used[k] = true;
    if (k0 <= 8191)
        for (u64 b = k; b < T / 2; b += k) used[b] = true;

    std::vector<Mark> harmonicMarks, mirrorMarks;
    double sum = 0;
    for (int n = 2; n <= 60; ++n) {
        const u64 nk = u64(n) * k;
        if (nk <= T / 2 - 1) {
            if (W[nk] > -120.0)
                harmonicMarks.push_back({double(nk) * R / double(T), W[nk], "H" + std::to_string(n), false});
            continue;
        }
        // Folds the bin number: with k = 681, order 25 is bin 17025 and lands on 32768 - 17025 =
        // 15743.
        u64 p = nk % T;
        if (p > T / 2) p = T - p;
        // Skips DC, the Nyquist bin, weak bins and used ones, so no bin's power enters the sum
        // twice; a shared bin is credited to the lowest order reaching it.
        if (p < 1 || p > T / 2 - 1 || used[p] || !(W[p] > -140.0)) continue;
        sum += std::pow(10.0, W[p] / 10.0);
        if (W[p] > out.worstDb) {
            out.worstDb = W[p];
            out.worstFrequency = double(p) * R / double(T);
            out.worstOrder = n;
        }
        if (W[p] > -125.0) mirrorMarks.push_back({double(p) * R / double(T), W[p], std::to_string(n) + kTimes, true});
        used[p] = true;
    }
    detail::keepStrongest(mirrorMarks, 14);
    // These marks are in rising order, so the cut keeps the lowest harmonics, not the strongest.
    if (harmonicMarks.size() > 10) harmonicMarks.resize(10);
    out.toneMarks = std::move(harmonicMarks);
    out.toneMarks.insert(out.toneMarks.end(), mirrorMarks.begin(), mirrorMarks.end());
    // Power sum of the counted images in dB re the fundamental; -300 means that none was counted.
    out.aliasDb = sum > 0 ? 10.0 * std::log10(sum) : -300.0;
    out.sweepSeconds = 4;
    return out;
}

}  // namespace kelvane
