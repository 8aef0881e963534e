#pragma once
// Onset curves of a file and the alignment of B against A from them, refined to the sample
// on the waveforms. Offsets are B's time minus A's time: d > 0 means B starts later.
// Pure functions of plain values; loader and UI threads.
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvane {

struct OnsetCurves {
    double hop = 0;               // seconds per step
    std::vector<float> curves[6]; // dB of rise per step, bands at 70 ... 10000 Hz
};

struct AlignResult {
    std::int32_t status = 0;  // 0 no result, 1 unsure, 2 confident
    double offset = 0;        // seconds
    double score = 0;         // mean correlation over the overlap, -1 when not measurable
    double ratio = 0;         // best peak / second peak - 1 (the best peak without a second)
    std::int32_t agree = 0;   // thirds of the overlap that agree with the offset, 0..3
};

OnsetCurves onsetCurves(const std::vector<float>& left, const std::vector<float>& right, double rate, double hop);

// maxLag in seconds (the matching passes 30).
AlignResult alignOnsets(const OnsetCurves& a, const OnsetCurves& b, double maxLag);

// The coarse offset sharpened to the sample (seconds), or unchanged when the waveforms do not
// support it. window in seconds (the matching passes 0.012).
double refineOffsetOnWaveform(const std::vector<float>& aLeft, const std::vector<float>& aRight,
                              const std::vector<float>& bLeft, const std::vector<float>& bRight, double rate,
                              double offset, double window);

namespace onset_detail {
// Whitened cross-correlation of x[t] with y[t + tau], tau = -maxLag..maxLag, standardised
// over the lags (entries in standard deviations above their mean).
std::vector<double> whitenedCorrelation(const std::vector<float>& x, const std::vector<float>& y, std::int32_t maxLag,
                                        double power);
// Mean Pearson correlation of a[t] and b[t + lag] over t in [first, end) across the bands,
// and the number of bands used; (-1, 1e-9) when none.
std::pair<double, double> bandScore(const OnsetCurves& a, const OnsetCurves& b, std::int32_t first, std::int32_t end,
                                    std::int32_t lag);

struct Cand {
    std::int64_t position = 0;  // sample index in A
    double energy = 0;
};
}  // namespace onset_detail

}  // namespace kelvane
