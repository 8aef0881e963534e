/*
 * Measures a reverb and reports decay curves for four octave bands, reverb time against frequency,
 * and notes that interpret the result. Measuring is kept apart from reporting, so a result that
 * already exists can be turned into a page without running the processor again. Bands marked
 * invalid stay out of both plots, and the notes branch on whether there is a valid band at all.
 * Reverb times are held in seconds, while the decay axis and the pre-delay use milliseconds.
 */
#include <algorithm>
#include <cmath>

#include "kelvane/axis.h"
#include "kelvane/reverb.h"
#include "kelvane/translate.h"
#include "page_common.h"

namespace kelvane::detail {

namespace {

// The band's reverberation time: T30, else T20 (NaN when neither is finite).
double rt60(const DecayBand& b) { return std::isfinite(b.t30) ? b.t30 : b.t20; }

const DecayBand* bandAt(const std::vector<DecayBand>& bands, double centre) {
    for (const DecayBand& b : bands)
        if (b.centre == centre) return &b;
    return nullptr;
}

std::string timeOrDash(double seconds) { return std::isfinite(seconds) ? fmt(seconds, 2) : "-"; }

}  // namespace

void buildReverbPage(Report& report, Processor& processor, const Config& config, Cancel cancel) {
    fillReverbReport(report, reverb(processor, config, std::move(cancel)), config);
}

// The result is const, so curves are copied rather than moved and the caller can go on using it.
void fillReverbReport(Report& report, const ReverbResult& r, const Config& config) {
    report.title = "Reverb";

    Plot decay;
    decay.title = "Energy decay (Schroeder)";
    decay.xLabel = "Time / ms";
    decay.yLabel = "Level / dB";
    // The time axis is at least 300 ms unless the capture is shorter. It grows to 15 % past the
    // latest point still at -65 dB or above: a last such point at 1000 ms gives 1150 ms, which a 1
    // s capture then cuts back to 1000 ms.
    double tmax = 300.0;
    for (double f : {125.0, 500.0, 2000.0, 8000.0}) {
        const DecayBand* b = bandAt(r.bands, f);
        // The null test must come first, as the band may be absent from the result.
        if (!b || b->curve.empty() || !b->valid) continue;
        Series s;
        s.name = bandName(f);
        s.points = b->curve;
        for (const Point& p : s.points)
            if (p.y >= -65.0) tmax = std::max(tmax, 1.15 * p.x);
        decay.series.push_back(std::move(s));
    }
    decay.xMin = 0;
    decay.xMax = std::min(1000.0 * config.reverbSeconds, tmax);
    decay.yMin = -80;
    decay.yMax = 3;
    decay.xLines.push_back(r.preDelayMs);

    Plot times;
    times.title = "Reverb time per octave";
    times.xLabel = "Frequency / Hz";
    times.yLabel = "Time / s";
    times.logX = true;
    {
        Series rt;
        rt.name = "RT60 (T30)";
        Series edt;
        edt.name = "EDT";
        for (const DecayBand& b : r.bands) {
            // Skips the broadband entry, whose centre of 0 has no place on a logarithmic axis; the
            // negated test drops a NaN centre as well.
            if (!(b.centre > 0) || !b.valid) continue;
            if (std::isfinite(rt60(b))) rt.points.push_back({b.centre, rt60(b)});
        }
        for (const DecayBand& b : r.bands) {
            if (!(b.centre > 0) || !b.valid) continue;
            if (std::isfinite(b.edt)) edt.points.push_back({b.centre, b.edt});
        }
        if (!rt.points.empty()) times.series.push_back(std::move(rt));
        if (!edt.points.empty()) times.series.push_back(std::move(edt));
    }
    autoRange(times, 0.5, 0.08);
    // Set after autoRange so the time axis starts at zero.
    times.yMin = 0;
    times.xMin = 44;
    times.xMax = 22627;

    report.plots.push_back(std::move(decay));
    report.plots.push_back(std::move(times));

    auto note = [&](std::string text, std::vector<std::string> args = {}) {
        Note n;
        n.text = std::move(text);
        n.args = std::move(args);
        report.notes.push_back(std::move(n));
    };
    note("Impulse at {0} dBFS, {1} s capture, octave filters, Schroeder backward integration (ISO 3382 method). RT60 "
         "from T30 (-5 to -35 dB), EDT from 0 to -10 dB.",
         {fmt(config.levelDbfs, 1), fmt(config.reverbSeconds, 0)});

    // An empty band list gives false and so ends in the branch without a reverb tail.
    const bool anyValid = std::any_of(r.bands.begin(), r.bands.end(), [](const DecayBand& b) { return b.valid; });
    if (anyValid) {
        const DecayBand* k1 = bandAt(r.bands, 1000.0);
        if (k1 && k1->valid && std::isfinite(rt60(*k1))) {
            note("1 kHz: RT60 {0} s | EDT {1} s | pre-delay {2} ms",
                 {fmt(rt60(*k1), 2), timeOrDash(k1->edt), fmt(r.preDelayMs, 1)});
            // The outer test found a finite RT60, so a missing T30 here means the printed value
            // came from T20.
            if (!std::isfinite(k1->t30)) note("RT60 at 1 kHz from T20: the decay range is below 35 dB.");
        } else {
            note("1 kHz: no measurable decay (no reverb, or shorter than a few milliseconds); pre-delay {0} ms",
                 {fmt(r.preDelayMs, 1)});
        }
        const DecayBand* broad = bandAt(r.bands, 0.0);
        if (broad && std::isfinite(rt60(*broad)))
            note("Broadband: RT60 {0} s | EDT {1} s", {fmt(rt60(*broad), 2), timeOrDash(broad->edt)});
        // The floor is relative to the peak and negative, so -72 prints as 72.0 dB below it.
        // Values of -300 or lower are not worth a note.
        if (r.floorDb > -300.0)
            note("Floor at capture end {0} dB below the peak; subtracted before integration.", {fmt(-r.floorDb, 1)});
        if (r.tailAtEnd) {
            report.provisional = true;
            note("Decay continues at the end of the {0} s capture: tail or noise above -60 dB; reverb times may be "
                 "wrong.",
                 {fmt(config.reverbSeconds, 0)});
        }
        note("Pre-delay = first sample within 20 dB of the peak. With dry signal mixed in, that is the dry path: set "
             "the mix to 100 % wet for the reverb's own pre-delay.");
    } else {
        // No band is valid here, so their times describe the ringing of the analysis filters. The
        // longest is printed in milliseconds, 0.012 s as 12, and stays 0 when no band has a finite
        // time.
        double longest = 0;
        for (const DecayBand& b : r.bands)
            if (b.centre > 0 && std::isfinite(rt60(b))) longest = std::max(longest, rt60(b));
        note("No reverb tail: the decay is not longer than the ringing of the analysis filters ({0} ms). This is not a "
             "reverb.",
             {fmt(1000.0 * longest, 0)});
        note("Pre-delay {0} ms.", {fmt(r.preDelayMs, 1)});
    }
}

}  // namespace kelvane::detail
