/*
 * Probes the processor with an impulse and reports the response as waveform, envelope with energy
 * decay, and waterfall, followed by notes. The ringing times found by the probe set one time
 * window that the first two plots share, so they can be read against each other. Curves are moved
 * out of the probe result while its scalar figures are kept for the notes. The repeat and level
 * checks decide whether the report is provisional, and the notes then follow that flag.
 */
#include <algorithm>

#include "kelvane/axis.h"
#include "kelvane/impulse.h"
#include "kelvane/translate.h"
#include "page_common.h"

namespace kelvane::detail {

void buildImpulsePage(Report& report, Processor& processor, const Config& config, Cancel cancel) {
    ImpulseProbe r = probeImpulse(processor, config, std::move(cancel));
    report.title = "Impulse response";

    // A window that shows the pre-ringing, the peak and the post-ringing with some room around them.
    const double p = std::clamp(1.3 * r.preRingMs + 0.5, 1.0, 200.0);
    // With a peak at 2 ms and 10 ms of post-ringing this gives 1.3 * 12 + 0.5 = 16.1 ms. With both
    // at zero the 0.5 ms is raised to 3 ms, so the plot never collapses to a sliver.
    const double q = std::clamp(1.3 * (r.peakOffsetMs + r.postRingMs) + 0.5, 3.0, 400.0);

    Plot waveform;
    waveform.title = "Waveform";
    waveform.xLabel = "Time / ms";
    waveform.yLabel = "Amplitude (normalized to input)";
    {
        Series s;
        s.name = "Impulse";
        s.points = std::move(r.waveform);
        waveform.series.push_back(std::move(s));
    }
    autoRange(waveform, 0.1, 0.08);
    // Assigned after autoRange so that the shared window is what the plot keeps; p is a positive
    // length and becomes the time left of zero.
    waveform.xMin = -p;
    waveform.xMax = q;
    waveform.xLines.push_back(0.0);

    Plot envelope;
    envelope.title = "Envelope";
    envelope.xLabel = "Time / ms";
    envelope.yLabel = "Level / dB re peak";
    {
        Series s;
        s.name = "Envelope";
        s.points = std::move(r.envelope);
        envelope.series.push_back(std::move(s));
        Series d;
        d.name = "Energy decay (Schroeder)";
        d.points = std::move(r.decay);
        envelope.series.push_back(std::move(d));
    }
    autoRange(envelope, 12.0, 0.08);
    envelope.xMin = -p;
    envelope.xMax = q;
    envelope.yMin = -90;
    envelope.yMax = 3;
    envelope.xLines.push_back(0.0);

    Plot waterfall;
    waterfall.title = "Waterfall";
    waterfall.xLabel = "Frequency / Hz";
    waterfall.yLabel = "Level / dB";
    waterfall.logX = true;
    waterfall.waterfall = true;
    waterfall.heightWeight = 1.4f;
    // Slice names are start times, so a short waterfall needs finer labels: at 15 ms in total they
    // get two decimals, from 20 ms on one.
    const int decimals = r.waterfallMs < 20.0 ? 2 : 1;
    for (std::size_t i = 0; i < r.slices.size(); ++i) {
        Series s;
        s.name = fmt(r.sliceTimes[i], decimals) + " ms";
        // Moves the points but leaves the element in place, so r.slices.size() still gives the
        // slice count for the note below.
        s.points = std::move(r.slices[i]);
        waterfall.series.push_back(std::move(s));
    }
    waterfall.xMin = 20;
    waterfall.xMax = 20000;
    waterfall.yMin = -60;
    waterfall.yMax = 3;

    report.plots.push_back(std::move(waveform));
    report.plots.push_back(std::move(envelope));
    report.plots.push_back(std::move(waterfall));
    // Either failed check is enough; the wording of the closing verdict note depends on this flag,
    // so it must be set before the notes.
    report.provisional = !(r.repeatOk && r.levelOk);

    auto note = [&](std::string text, std::vector<std::string> args = {}) {
        Note n;
        n.text = std::move(text);
        n.args = std::move(args);
        report.notes.push_back(std::move(n));
    };
    note("Zero = input impulse + reported latency ({0} samples). Peak offset from zero: {1} ms.",
         {intText(r.latency), fmt(r.peakOffsetMs, 3)});
    if (r.preRingMs >= 0.05)
        note("Pre-ringing: {0} ms before zero, strongest {1} dB re peak. Post-ringing: {2} ms after the peak (both "
             "down to -60 dB).",
             {fmt(r.preRingMs, 2), fmt(r.preRingDb, 1), fmt(r.postRingMs, 2)});
    else
        note("No pre-ringing above -60 dB. Post-ringing: {0} ms after the peak (down to -60 dB).",
             {fmt(r.postRingMs, 2)});
    note("Repeat error {0} %; 12 dB level-check error {1} %.",
         {fmt(r.repeatDeviation * 100.0, 4), fmt(r.levelDeviation * 100.0, 4)});
    if (report.provisional)
        note("PROVISIONAL: unstable or level-dependent response; not a general linear transfer function.");
    else
        note("Repeat/level checks passed; this does not prove general LTI behaviour.");
    note("Waterfall: {0} slices over {1} ms (time to fall 60 dB); each slice is the spectrum from its start time on, "
         "in dB re the first slice.",
         {intText(r.slices.size()), fmt(r.waterfallMs, 1)});
    if (!r.tailSettled) note("Tail remains at capture end: extend observation before interpretation.");
    note("Pre/post means before/after the compensated origin, not before physical input.\nOscillation must be "
         "inspected; energy alone is not proof of ringing.");
}

}  // namespace kelvane::detail
