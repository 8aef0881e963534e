#pragma once
// The UI thread's side of the live analysis: frames drained from the scope tap feed the A
// analyzer always and the B analyzer while the tap carries B audio. UI thread only.
#include <cstdint>
#include <utility>
#include <vector>

#include "ambrit/mix_analyzer.h"
#include "ambrit/scope_tap.h"

namespace kelvane {

struct LiveAnalysis {
    AnalysisSettings settings;
    MixAnalyzer analyzerA, analyzerB;
    std::vector<float> left, right;  // scratch for the channel split

    template <class Frame>
    void feed(const std::vector<Frame>& frames, const std::vector<double>& times, bool hasB) {
        if (frames.empty()) return;
        const int n = int(frames.size());
        const double* t = times.size() >= frames.size() ? times.data() : nullptr;
        left.resize(frames.size());
        right.resize(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            left[i] = frames[i].aLeft;
            right[i] = frames[i].aRight;
        }
        analyzerA.feed(left.data(), right.data(), t, n, settings);
        if (!hasB) return;  // the B analyzer keeps showing its last state
        for (std::size_t i = 0; i < frames.size(); ++i) {
            left[i] = frames[i].bLeft;
            right[i] = frames[i].bRight;
        }
        analyzerB.feed(left.data(), right.data(), t, n, settings);
    }

    // Stretches of negative correlation in the history, (start, end) in seconds, of at least
    // minSeconds, in time order.
    static std::vector<std::pair<double, double>> negativeStretches(const MixAnalyzer& analyzer, double minSeconds);
};

}  // namespace kelvane
