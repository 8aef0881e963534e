#pragma once
// Streaming ITU-R BS.1770 loudness meter for one or two channels: K-weighting, 10 ms blocks
// summed over 400 ms (momentary) and 3 s (short-term), and integrated loudness gated from a
// histogram of 0.1 LU bins from -70 LUFS with a relative gate 10 LU down.
// A plain value (unit filters, everything zero until prepared): the owner prepares it for a rate (prepare()),
// feeds segments that never cross a block boundary and reads the sums. No allocation, no
// lock, no system call: it may run on an audio thread. One thread feeds and reads a meter.
#include <cmath>
#include <cstdint>
#include <limits>

namespace gravenor {

inline constexpr std::int32_t kMomentaryBlocks = 40;
inline constexpr std::int32_t kShortTermBlocks = 300;
inline constexpr int kHistogramBins = 800;  // 0.1 LU each, bin 0 from -70 LUFS

// Transposed direct form II, a0 normalised to 1.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
};

struct LoudnessMeter {
    Biquad shelf[2];     // K-weighting stage 1 (high shelf), channel 0 and 1
    Biquad highPass[2];  // K-weighting stage 2 (RLB high pass), channel 0 and 1
    double blocks[kShortTermBlocks]{};  // ring of block energies (both channels' squares summed)
    std::int32_t writeIndex = 0;
    std::int32_t filled = 0;
    double blockEnergy = 0;
    std::int32_t blockFill = 0;
    std::int32_t blockLength = 480;  // samples per block, at least 1 (set by prepare())
    double momentarySum = 0;         // newest min(filled, 40) ring entries
    double shortTermSum = 0;         // newest min(filled, 300) ring entries
    double lastBlockMeanSquare = 0;
    std::uint64_t histogramCount[kHistogramBins]{};
    double histogramEnergy[kHistogramBins]{};
    std::int64_t blocksDone = 0;
    double gatedMeanSquare = 0;  // integrated loudness as energy; 0 while nothing passed the gates

    // K-weights `count` samples from `offset` of channel 0 (and 1 when nch >= 2) and adds them
    // to the current block; count must not exceed blockLength - blockFill. With nch <= 0 the
    // block advances without energy. True when this call completed a block.
    template <class T>
    bool ProcessSegment(const T* const* chans, std::int32_t nch, std::int32_t offset, std::int32_t count) {
        if (nch >= 1 && count >= 1) {
            const int used = nch >= 2 ? 2 : 1;
            for (int c = 0; c < used; ++c) {
                Biquad& s = shelf[c];
                Biquad& h = highPass[c];
                const T* in = chans[c] + offset;
                double sum = 0;
                for (std::int32_t i = 0; i < count; ++i) {
                    const double x = double(in[i]);
                    const double y1 = s.b0 * x + s.z1;
                    s.z1 = s.b1 * x - s.a1 * y1 + s.z2;
                    s.z2 = s.b2 * x - s.a2 * y1;
                    const double y2 = h.b0 * y1 + h.z1;
                    h.z1 = h.b1 * y1 - h.a1 * y2 + h.z2;
                    h.z2 = h.b2 * y1 - h.a2 * y2;
                    sum += y2 * y2;
                }
                blockEnergy += sum;
            }
        }
        blockFill += count;
        if (blockFill >= blockLength) {
            CompleteBlock();
            return true;
        }
        return false;
    }

    // Closes the current block: ring, window sums and, every 100 ms from 400 ms on, the gate.
    void CompleteBlock();
};

// The owner's set-up for a sample rate, also its reset: block length max(1, lround(0.01 fs)),
// K-weighting coefficients for fs, every state, sum, ring and histogram zeroed.
void prepare(LoudnessMeter& meter, double sampleRate);

// Clears the integrated measurement only: histogram, its block counter and the gated mean
// square. The ring, the count and the momentary and short-term sums keep running.
void clearIntegrated(LoudnessMeter& meter);

// Readings in LUFS; -infinity when nothing can be measured.
double momentaryLoudness(const LoudnessMeter& meter);
double shortTermLoudness(const LoudnessMeter& meter);
double integratedLoudness(const LoudnessMeter& meter);
// Short-term mean square (short-term sum over min(filled, 300) blocks), 0 while empty.
double shortTermMeanSquare(const LoudnessMeter& meter);

// 10 log10(meanSquare) - 0.691, -infinity when the mean square is not above 0.
inline double loudnessOf(double meanSquare) {
    return meanSquare > 0 ? 10.0 * std::log10(meanSquare) - 0.691 : -std::numeric_limits<double>::infinity();
}

}  // namespace gravenor
