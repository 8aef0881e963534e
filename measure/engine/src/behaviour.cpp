/*
 * Sends silence, then tones at three levels and up to three frequencies, then a repeated tone and
 * a level step through a processor, and turns the results into figures, flags and observation
 * texts. The by-value config is rewritten between steps, so their order matters: the level set for
 * the repeat is still in force for the step test. The repeat is judged against values kept from
 * the tone loop.
 */
#include "kelvane/behaviour.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "dsp/generators.h"
#include "dsp/levels.h"
#include "kelvane/dynamics.h"
#include "kelvane/harmonic.h"

namespace kelvane {

BehaviourProbe probeBehaviour(Processor& processor, Config config, Cancel cancel) {
    config.validate();
    const double R = config.sampleRate;
    processor.reset(R, config.blockSize);
    const std::uint64_t L = processor.latencySamples();
    // At 48 kHz the limit is 480000 samples. It also keeps config.seconds at 11 or less, inside
    // the 30 that Config::validate() accepts.
    if (L > static_cast<std::uint64_t>(10.0 * R)) throw std::runtime_error("Latency exceeds probe limit");

    BehaviourProbe out;
    // Every analysis below lets the latency plus one second pass before it evaluates anything.
    config.seconds = double(L) / R + 1.0;

    {
        const std::vector<double> silence(detail::samplesFor(R, config.seconds + 0.25), 0.0);
        const std::vector<double> y = render(processor, silence, config, cancel);
        const std::size_t m = std::min<std::size_t>(y.size(), detail::samplesFor(R, 0.25));
        double sum = 0;
        for (std::size_t i = y.size() - m; i < y.size(); ++i) sum += y[i] * y[i];
        out.silentOutputDb = detail::amplitudeDb(std::sqrt(m ? sum / double(m) : 0.0));
    }

    double refFundamental = 0, refThd = 0;
    double lowMax = -1e300, lowMin = 1e300;
    for (double f : {100.0, 1000.0, 8000.0}) {
        // A tone at or above half the sample rate is not a valid Config. Since validate() rejects
        // rates below 8000, the 1000 Hz tone runs at every accepted rate and sets the reference
        // for the repeat.
        if (f >= R / 2) continue;
        double gain[3] = {0, 0, 0};  // at -36, -18, -6 dBFS
        const double levels[3] = {-36.0, -18.0, -6.0};
        for (int k = 0; k < 3; ++k) {
            config.frequency = f;
            config.levelDbfs = levels[k];
            const HarmonicResult h = harmonic(processor, config, cancel);
            // The waiting time was derived from L, so a new latency would put the evaluation in
            // the wrong place.
            if (processor.latencySamples() != L)
                throw std::runtime_error("Latency changed during probe; repeat after stabilization");
            gain[k] = detail::amplitudeDb(std::abs(h.fundamental)) - levels[k];
            out.maxThd = std::max(out.maxThd, h.thd);
            if (f == 1000.0 && k == 2) {
                refFundamental = h.fundamental;
                refThd = h.thd;
            }
        }
        out.lowLevelGain.push_back({f, gain[0]});
        out.highLevelGain.push_back({f, gain[2]});
        out.compression = std::max(out.compression, gain[0] - gain[2]);
        // The middle level catches a gain that departs at -18 dBFS but is back by -6 dBFS.
        if (std::abs(gain[0] - gain[2]) > 1.0 || std::abs(gain[0] - gain[1]) > 1.0) out.levelDependent = true;
        lowMax = std::max(lowMax, gain[0]);
        lowMin = std::min(lowMin, gain[0]);
    }

    config.levelDbfs = -6;
    config.frequency = 1000;
    const HarmonicResult repeat = harmonic(processor, config, cancel);
    out.repeatGainDb = std::abs(detail::amplitudeDb(std::abs(repeat.fundamental / refFundamental)));
    // Ratios below 1e-5 count as -100 dB, so 1e-7 and 1e-9 compare as equal instead of 40 dB
    // apart.
    auto thdDb = [](double t) { return 20.0 * std::log10(t < 1e-5 ? 1e-5 : std::abs(t)); };
    out.repeatThdDb = std::abs(thdDb(repeat.thd) - thdDb(refThd));
    out.repeatStable = out.repeatGainDb <= 0.2 && out.repeatThdDb <= 3.0 && processor.latencySamples() == L;

    // Without entries, lowMax and lowMin still hold their start values and their difference would
    // be meaningless.
    out.gainSpread = out.lowLevelGain.empty() ? 0.0 : lowMax - lowMin;
    out.shaping = out.gainSpread > 1.0;
    out.harmonics = out.maxThd > 0.001;

    const DynamicsTone step = dynamicsTone(processor, config, 1000.0, cancel, false);
    // Recovery needs a gain drop of more than 1 followed by a rise of more than 0.5 in the
    // release: -6 to -5.4 counts, -6 to -5.6 does not.
    out.recovery = step.gainChange < -1.0 && !step.release.empty() &&
                   step.release.back().y - 0.5 > step.release.front().y;

    auto observe = [&](bool condition, const char* text) {
        if (condition) out.observations.emplace_back(text);
    };
    observe(out.silentOutputDb > -80.0,
            "Output with silent input above -80 dBFS RMS: noise/generator/tail may confound harmonic estimates");
    observe(!out.repeatStable, "Repeat check unstable: interpretation provisional");
    observe(out.shaping, "Frequency shaping observed (not proof of EQ type)");
    observe(out.levelDependent, "Level-dependent gain observed");
    observe(out.harmonics, "Harmonic components above -60 dBr observed");
    observe(out.recovery, "Dynamic recovery observed; compressor-like behaviour possible");
    observe(!step.settled, "Step test not settled within observation window");
    observe(!(out.shaping || out.levelDependent || out.harmonics || out.recovery),
            "No tested property detected; flat/bypass/inactive/untested behaviour remains possible");
    observe(true, "Current settings only; all measurement modes remain available");
    return out;
}

}  // namespace kelvane
