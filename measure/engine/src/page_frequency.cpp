/*
 * Runs the linear measurement and turns its result into a report with two log-frequency plots,
 * gain and unwrapped phase, and two notes on how the figures were obtained and when they hold. The
 * curves are moved out of the result, so it is spent once the plots are built; the latency is not
 * moved and stays readable for the notes. Plots and notes are appended to what the report already
 * holds.
 */
#include "kelvane/axis.h"
#include "kelvane/linear.h"
#include "kelvane/translate.h"
#include "page_common.h"

namespace kelvane::detail {

void buildFrequencyPage(Report& report, Processor& processor, const Config& config, Cancel cancel) {
    // Measured before the report is touched, so an exception thrown here leaves the report as it
    // was.
    LinearResult r = linear(processor, config, std::move(cancel));
    report.title = "Frequency response";

    Plot magnitude;
    magnitude.title = "Magnitude";
    magnitude.xLabel = "Frequency / Hz";
    magnitude.yLabel = "Gain / dB";
    magnitude.logX = true;
    magnitude.levelMatch = true;
    {
        Series s;
        s.name = "Magnitude";
        s.points = std::move(r.magnitude);
        magnitude.series.push_back(std::move(s));
    }
    autoRange(magnitude, 12.0, 0.08);

    Plot phase;
    phase.title = "Phase";
    phase.xLabel = "Frequency / Hz";
    phase.yLabel = "Phase / degrees";
    phase.logX = true;
    {
        Series s;
        s.name = "Unwrapped phase";
        s.points = std::move(r.phase);
        phase.series.push_back(std::move(s));
    }
    autoRange(phase, 90.0, 0.08);

    report.plots.push_back(std::move(magnitude));
    report.plots.push_back(std::move(phase));

    Note excitation;
    excitation.text = "Impulse excitation at {0} dBFS peak; FFT {1} at {2} Hz. Reported latency {3} samples is "
                      "removed from the phase.";
    excitation.args = {fmt(config.levelDbfs, 1), intText(config.fftSize), fmt(config.sampleRate, 0),
                       intText(r.latency)};
    report.notes.push_back(std::move(excitation));

    Note validity;
    validity.text = "Valid as a transfer function only for linear, time-invariant processing.\n"
                    "Use Impulse to check repeatability and level dependence.";
    report.notes.push_back(std::move(validity));
}

}  // namespace kelvane::detail
