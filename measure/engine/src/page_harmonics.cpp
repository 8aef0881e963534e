#include <algorithm>
#include <cmath>

#include "dsp/frequency_grid.h"
#include "kelvane/axis.h"
#include "kelvane/harmonic.h"
#include "kelvane/translate.h"
#include "page_common.h"

namespace kelvane::detail {

namespace {

// Index of the spectrum point nearest to `hz`, or -1. The first point at or above hz is taken
// unless the one before it is strictly closer.
long nearestPoint(const std::vector<Point>& s, double hz) {
    const auto it = std::lower_bound(s.begin(), s.end(), hz, [](const Point& p, double v) { return p.x < v; });
    if (it == s.end()) return -1;
    long i = long(it - s.begin());
    if (i > 0 && it->x - hz > hz - s[std::size_t(i - 1)].x) --i;
    return i;
}

// A peak stands out when it is 6 dB above everything 3 to 6 points away on either side; the two
// closest neighbours on each side belong to the peak's own skirt and are not compared.
bool standsOut(const std::vector<Point>& s, long i) {
    double around = -1e9;
    const long n = long(s.size());
    for (long d = 3; d <= 6; ++d) {
        if (i - d >= 0) around = std::max(around, s[std::size_t(i - d)].y);
        if (i + d < n) around = std::max(around, s[std::size_t(i + d)].y);
    }
    return s[std::size_t(i)].y > 6.0 + around;
}

}  // namespace

HarmonicMarks harmonicMarks(const std::vector<Point>& spectrum, double f0, double fs, std::uint64_t fftSize) {
    HarmonicMarks out;
    const double N = 0.5 * fs;
    const double B = fs / double(fftSize);
    std::vector<Mark> images;
    for (int n = 2; n <= 60; ++n) {
        const double h = n * f0;
        if (h < N) {
            if (n > 10) continue;
            const long i = nearestPoint(spectrum, h);
            if (i < 0) continue;
            const Point& p = spectrum[std::size_t(i)];
            if (p.y > -130.0 && standsOut(spectrum, i)) out.marks.push_back({p.x, p.y, "H" + std::to_string(n), false});
            continue;
        }
        const double a = foldToNyquist(h, fs);
        if (a < 20.0) continue;
        // An image on top of a harmonic of the tone cannot be told apart from it.
        if (std::abs(a - std::round(a / f0) * f0) < 1.5 * B) continue;
        const long i = nearestPoint(spectrum, a);
        if (i < 0) continue;
        const Point& p = spectrum[std::size_t(i)];
        if (p.y > -125.0 && standsOut(spectrum, i)) images.push_back({p.x, p.y, std::to_string(n) + kTimes, true});
    }
    out.aliasingMarks = images.size();
    keepStrongest(images, 12);
    out.marks.insert(out.marks.end(), images.begin(), images.end());
    return out;
}

void buildHarmonicsPage(Report& report, Processor& processor, const Config& config, Cancel cancel) {
    HarmonicResult r = harmonic(processor, config, std::move(cancel));
    report.title = "Harmonics";

    HarmonicMarks marks = harmonicMarks(r.spectrum, r.toneFrequency, config.sampleRate, config.fftSize);

    Plot plot;
    plot.title = "Spectrum";
    plot.xLabel = "Frequency / Hz";
    plot.yLabel = "Level / dBFS peak";
    plot.logX = true;
    {
        Series s;
        s.name = "Output spectrum";
        s.points = std::move(r.spectrum);
        plot.series.push_back(std::move(s));
    }
    autoRange(plot, 12.0, 0.08);
    plot.yMin = -150;
    plot.yMax = 6;
    plot.xLines.push_back(r.toneFrequency);
    plot.marks = std::move(marks.marks);
    report.plots.push_back(std::move(plot));

    Note figures;
    figures.text = "THD {0} % | THD+N {1} % | tone {2} Hz | {3} harmonics in {4}-{5} Hz";
    figures.args = {fmt(r.thd * 100.0, 5),          fmt(r.thdN * 100.0, 5),       fmt(r.toneFrequency, 3),
                    std::to_string(r.harmonicCount), fmt(config.bandLow, 0), fmt(config.bandHigh, 0)};
    report.notes.push_back(std::move(figures));

    Note method;
    method.text = "Ratios refer to the OUTPUT fundamental; RMS summation; rectangular window on a coherent tone.";
    report.notes.push_back(std::move(method));

    Note aliasing;
    aliasing.text = marks.aliasingMarks == 0
                        ? "No aliasing visible (harmonics above {0} Hz would show in red)."
                        : "Red: aliasing. Harmonics above {0} Hz (Nyquist) fold back into the audio band; the label "
                          "gives the harmonic (7× = seventh). Details on the Aliasing page.";
    aliasing.args = {fmt(0.5 * config.sampleRate, 0)};
    report.notes.push_back(std::move(aliasing));
}

}  // namespace kelvane::detail
