/*
 * Runs the behaviour probe and reports what it observed: the fundamental gain at two drive levels
 * in one plot, a list of observations, summary figures and a caution. Overlaying the two levels
 * makes level dependence visible as a gap between the curves. The probe's curves and texts are
 * moved into the report, while its scalar figures are formatted afterwards.
 */
#include "kelvane/axis.h"
#include "kelvane/behaviour.h"
#include "kelvane/translate.h"
#include "page_common.h"

namespace kelvane::detail {

void buildPreTestPage(Report& report, Processor& processor, const Config& config, Cancel cancel) {
    BehaviourProbe r = probeBehaviour(processor, config, std::move(cancel));
    report.title = "Pre-Test: observed properties";

    Plot gain;
    gain.title = "Fundamental gain";
    gain.xLabel = "Frequency / Hz";
    gain.yLabel = "Gain / dB";
    gain.logX = true;
    gain.levelMatch = true;
    {
        Series low;
        low.name = "-36 dBFS";
        low.points = std::move(r.lowLevelGain);
        gain.series.push_back(std::move(low));
        Series high;
        high.name = "-6 dBFS";
        high.points = std::move(r.highLevelGain);
        gain.series.push_back(std::move(high));
    }
    autoRange(gain, 6.0, 0.08);
    report.plots.push_back(std::move(gain));
    // Only unstable repeats make this page provisional; level dependence or distortion is a
    // finding here, not a reason to doubt the run.
    report.provisional = !r.repeatStable;

    Note observed;
    observed.text = "Observed at current settings (not a type verdict):";
    observed.childLead = "\n";
    observed.childSeparator = "\n";
    // Iterates by non-const reference because each text is moved out; the children keep the
    // probe's order.
    for (std::string& text : r.observations) {
        Note child;
        child.text = std::move(text);
        observed.children.push_back(std::move(child));
    }
    report.notes.push_back(std::move(observed));

    Note figures;
    figures.text = "Frequency spread {0} dB; gain drop {1} dB; max THD {2} %; repeat deviation {3} dB; silent output "
                   "{4} dBFS.";
    // The THD is a fraction and is scaled to percent, so 0.0123 prints as 1.23 %; the dB figures
    // go in unscaled.
    figures.args = {fmt(r.gainSpread, 2), fmt(r.compression, 2), fmt(r.maxThd * 100.0, 4), fmt(r.repeatGainDb, 3),
                    fmt(r.silentOutputDb, 1)};
    report.notes.push_back(std::move(figures));

    Note caution;
    caution.text = "A missing property does not contradict a manufacturer category.\nCheck threshold, bypass, wet/dry, "
                   "sidechain, auto gain, noise and latency.";
    report.notes.push_back(std::move(caution));
}

}  // namespace kelvane::detail
