/*
 * Turns a finished aliasing analysis into two plots, a sweep spectrogram and a tone spectrum, and
 * three notes. The analysis runs first; the rest is layout and text, with numbers inserted into
 * the notes by position.
 */
#include "kelvane/aliasing.h"
#include "kelvane/translate.h"
#include "page_common.h"

namespace kelvane::detail {

// The grid, marks and spectrum are moved out of r into the plots, so from then on only its plain
// numbers may be read, as the notes do.
void buildAliasingPage(Report& report, Processor& processor, const Config& config, Cancel cancel) {
    AliasingResult r = aliasing(processor, config, std::move(cancel));
    report.title = "Aliasing";
    // Nyquist frequency, 24000 Hz at a sample rate of 48000 Hz; it bounds both frequency axes of
    // the sweep plot.
    const double N = 0.5 * config.sampleRate;

    Plot sweep;
    sweep.title = "Sweep spectrogram";
    sweep.xLabel = "Input frequency / Hz";
    sweep.yLabel = "Output frequency / Hz";
    sweep.grid = std::move(r.grid);
    sweep.marks = std::move(r.sweepMarks);
    sweep.matchByTitle = true;
    sweep.nyquist = N;
    sweep.heightWeight = 1.5f;
    sweep.xMin = 0;
    sweep.xMax = N;
    sweep.yMin = 0;
    // Two percent of headroom, 24480 for N = 24000, keeps content at Nyquist off the plot's edge.
    sweep.yMax = 1.02 * N;

    Plot tone;
    tone.title = "Spectrum at test frequency";
    tone.xLabel = "Frequency / Hz";
    tone.yLabel = "Level / dB re fundamental";
    tone.logX = true;
    {
        Series s;
        s.name = "Output spectrum";
        s.points = std::move(r.toneSpectrum);
        tone.series.push_back(std::move(s));
    }
    tone.marks = std::move(r.toneMarks);
    tone.matchByTitle = true;
    tone.xLines.push_back(r.toneFrequency);
    tone.xMin = 20;
    tone.xMax = N;
    tone.yMin = -140;
    tone.yMax = 8;

    report.plots.push_back(std::move(sweep));
    report.plots.push_back(std::move(tone));

    Note level;
    // A level of -200 dB or less counts as no aliasing, and the strongest-component fields are
    // then left unread.
    if (r.aliasDb > -200.0) {
        level.text = "Aliasing {0} dB re fundamental (all mirrored components at {1} Hz); strongest: {2} at {3} Hz, {4} dB.";
        // The order of args must match the placeholders {0} to {4}; order 7 is shown as "7×".
        level.args = {fmt(r.aliasDb, 1), fmt(r.toneFrequency, 0), std::to_string(r.worstOrder) + kTimes,
                      fmt(r.worstFrequency, 0), fmt(r.worstDb, 1)};
    } else {
        level.text = "No mirrored components above -140 dB at {0} Hz.";
        level.args = {fmt(r.toneFrequency, 0)};
    }
    report.notes.push_back(std::move(level));

    Note legend;
    legend.text = "Cyan to yellow: fundamental and harmonics. Red: mirror frequencies, harmonics above {0} Hz (Nyquist) "
                  "folded back into the audio band. They are inharmonic.";
    legend.args = {fmt(N, 0)};
    report.notes.push_back(std::move(legend));

    Note method;
    method.text = "Sweep {0} s, 20 Hz to {1} Hz at {2} dBFS; tone {3} Hz. Measured at the current sample rate.";
    method.args = {fmt(r.sweepSeconds, 0), fmt(N, 0), fmt(config.levelDbfs, 1), fmt(r.toneFrequency, 0)};
    report.notes.push_back(std::move(method));
}

}  // namespace kelvane::detail
