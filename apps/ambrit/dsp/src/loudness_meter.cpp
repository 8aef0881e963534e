/*
 * Turns finished 10 ms blocks of K-weighted energy into momentary, short-term and integrated
 * loudness. Each completed block enters a ring and updates two running sums; at every tenth block
 * the momentary window may enter the histogram, from which the gated mean is worked out at once.
 * The read functions then only divide a sum or convert a stored value, so they cost little at any
 * time. A meter must go through prepare() before it is fed.
 */
#include "gravenor/loudness_meter.h"

#include <algorithm>
#include <cstring>

namespace gravenor {

void LoudnessMeter::CompleteBlock() {
    const double e = blockEnergy;
    blockEnergy = 0;
    blockFill = 0;
    const std::int32_t n = filled;
    // Both leaving energies must be read before the new block is stored, since the slot at
    // writeIndex holds the oldest of the 300 once the ring is full.
    const double leavingShort = n >= kShortTermBlocks ? blocks[writeIndex] : 0.0;
    // The block written 40 steps ago: with writeIndex 5 this is slot 265.
    const double leavingMomentary =
        n >= kMomentaryBlocks ? blocks[(writeIndex + kShortTermBlocks - kMomentaryBlocks) % kShortTermBlocks] : 0.0;
    blocks[writeIndex] = e;
    writeIndex = (writeIndex + 1) % kShortTermBlocks;
    filled = std::min(n + 1, kShortTermBlocks);
    momentarySum += e - leavingMomentary;
    shortTermSum += e - leavingShort;
    if (writeIndex == 0) {
        // Running sums drift; every 300 blocks they are recomputed exactly from the ring.
        double s = 0;
        for (int i = 0; i < kShortTermBlocks; ++i) s += blocks[i];
        shortTermSum = s;
        const int m = std::min(filled, kMomentaryBlocks);
        double ms = 0;
        // At this moment the newest block is in the last slot, so the momentary window is read
        // backwards from the end of the ring.
        for (int i = 0; i < m; ++i) ms += blocks[kShortTermBlocks - 1 - i];
        momentarySum = ms;
    }
    // Rounding in add and subtract can leave a tiny negative sum after loud audio gives way to
    // silence.
    momentarySum = std::max(momentarySum, 0.0);
    shortTermSum = std::max(shortTermSum, 0.0);
    lastBlockMeanSquare = e / blockLength;

    const std::int64_t t = blocksDone++;
    // t counts from 0, so windows are taken at t = 39, 49, 59 and so on: 400 ms long, overlapping
    // by 300 ms.
    if (t < kMomentaryBlocks - 1 || (t - (kMomentaryBlocks - 1)) % 10 != 0 || filled <= 0) return;
    const double u = momentarySum / (double(blockLength) * std::min(filled, kMomentaryBlocks));
    if (u <= 0) return;
    const double L = 10.0 * std::log10(u) - 0.691;
    // Written as a negation so that NaN is rejected too. A rejected window leaves the integrated
    // value as it was.
    if (!(L > -70.0)) return;
    // -23.05 LUFS lands in bin 469. Anything above +10 LUFS is collected in the last bin.
    const int bin = std::clamp(int((L + 70.0) / 0.1), 0, kHistogramBins - 1);
    histogramCount[bin] += 1;
    // The exact energy is summed, so the bins limit only the precision of the gate, not of the
    // mean.
    histogramEnergy[bin] += u;

    std::uint64_t count = 0;
    double energy = 0;
    for (int i = 0; i < kHistogramBins; ++i) {
        count += histogramCount[i];
        energy += histogramEnergy[i];
    }
    if (count == 0) {
        gatedMeanSquare = 0;
        return;
    }
    const double mean = energy / double(count);
    const double gate = mean > 0 ? 10.0 * std::log10(mean) - 0.691 - 10.0 : -std::numeric_limits<double>::infinity();
    // Rounding up drops the bin that the gate cuts through: a gate of -33.05 gives 369.5, so
    // summing starts at bin 370, which is -33.0 LUFS.
    const double g = std::ceil((gate + 70.0) / 0.1);
    if (g > kHistogramBins - 1) {
        gatedMeanSquare = 0;
        return;
    }
    // A gate below -70 LUFS gives a negative index; all bins then count.
    const int from = g < 0 ? 0 : int(g);
    std::uint64_t gatedCount = 0;
    double gatedEnergy = 0;
    for (int i = from; i < kHistogramBins; ++i) {
        gatedCount += histogramCount[i];
        gatedEnergy += histogramEnergy[i];
    }
    gatedMeanSquare = gatedCount ? gatedEnergy / double(gatedCount) : 0.0;
}

void prepare(LoudnessMeter& m, double fs) {
    // Also wipes the pass-through b0 = 1 of the default filters, so both filter stages have to be
    // set below. The struct must stay free of members that cannot be zeroed bytewise.
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    // Rates below 50 Hz would round to 0, and the block length is a divisor in the readings.
    m.blockLength = std::max(1, int(std::lround(0.01 * fs)));
    {
        // The tangent pre-warps the corner frequency for the bilinear transform, which is how the
        // same analogue curve is matched at any rate.
        const double K = std::tan(5284.078578647628 / fs);
        const double Q = 0.7071752369554196, Vh = 1.5848647011308556, Vb = 1.2587209302325617;
        const double a0 = 1 + K / Q + K * K;
        Biquad b;
        b.b0 = (Vh + Vb * K / Q + K * K) / a0;
        b.b1 = 2 * (K * K - Vh) / a0;
        b.b2 = (Vh - Vb * K / Q + K * K) / a0;
        b.a1 = 2 * (K * K - 1) / a0;
        b.a2 = (1 - K / Q + K * K) / a0;
        m.shelf[0] = m.shelf[1] = b;
    }
    {
        const double K = std::tan(119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = 1 + K / Q + K * K;
        Biquad b;
        // These three sum to 0, so a constant offset in the signal adds nothing to the loudness
        // once the filter has settled.
        b.b0 = 1;
        b.b1 = -2;
        b.b2 = 1;
        b.a1 = 2 * (K * K - 1) / a0;
        b.a2 = (1 - K / Q + K * K) / a0;
        m.highPass[0] = m.highPass[1] = b;
    }
}

void clearIntegrated(LoudnessMeter& m) {
    std::memset(m.histogramCount, 0, sizeof m.histogramCount);
    std::memset(m.histogramEnergy, 0, sizeof m.histogramEnergy);
    // Restarting the count delays the next gated window by 40 blocks, so it holds no audio from
    // before the clear although the ring keeps running.
    m.blocksDone = 0;
    m.gatedMeanSquare = 0;
}

namespace {
double windowMeanSquare(const LoudnessMeter& m, double sum, std::int32_t blocks) {
    if (m.filled <= 0) return 0;
    // Divides by the blocks present, so a window that is still filling is not read as too quiet:
    // 100 blocks of 480 samples divide by 48000.
    return sum / (double(std::min(m.filled, blocks)) * m.blockLength);
}
}  // namespace

double momentaryLoudness(const LoudnessMeter& m) {
    return loudnessOf(windowMeanSquare(m, m.momentarySum, kMomentaryBlocks));
}
double shortTermLoudness(const LoudnessMeter& m) {
    return loudnessOf(windowMeanSquare(m, m.shortTermSum, kShortTermBlocks));
}
double shortTermMeanSquare(const LoudnessMeter& m) { return windowMeanSquare(m, m.shortTermSum, kShortTermBlocks); }
double integratedLoudness(const LoudnessMeter& m) { return loudnessOf(m.gatedMeanSquare); }

}  // namespace gravenor
