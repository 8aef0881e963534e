/*
 * Builds the dynamics page from two measurements: level steps on a series of tones, then a static
 * input/output curve. One loop over the tones reads off attack and release times, widens the axes
 * to suit and moves the curves into the plots. The static curve is measured afterwards on the same
 * processor with its own settings, and the notes follow, with a warning if a tone did not settle.
 */
#include <algorithm>
#include <cmath>

#include "kelvane/dynamics.h"
#include "kelvane/reverb.h"
#include "kelvane/translate.h"
#include "page_common.h"

namespace kelvane::detail {

namespace {

// The next round axis length at or above v.
double niceSpan(double v) {
    // The steps must stay ascending, since the first one that fits is returned: 36 gives 50.
    // Anything above 1000 gives 2000.
    for (double s : {10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0})
        if (s >= v) return s;
    return 2000.0;
}

Plot timePlot(const char* title) {
    Plot p;
    p.title = title;
    p.xLabel = "Time / ms";
    p.yLabel = "Gain change / dB";
    return p;
}

}  // namespace

void buildDynamicsPage(Report& report, Processor& processor, const Config& config, Cancel cancel) {
    // cancel is copied here because the static measurement further down still needs it.
    std::vector<DynamicsTone> tones = dynamics(processor, config, cancel, false);
    report.title = "Dynamics: attack and release";

    Plot attack = timePlot("Attack");
    Plot release = timePlot("Release");
    release.pairWithPrevious = true;

    Note summary;
    summary.text = "Attack / release (90 %):";

    // Starting values double as the shortest axes, 10 ms for attack and 50 ms for release.
    double attackMax = 10, releaseMax = 50, lowest = 0;
    bool allSettled = true;
    for (DynamicsTone& tone : tones) {
        const std::string label = bandName(tone.frequency);
        // The curves have to be read before they are moved into the plots at the end of the loop
        // body.
        for (const Point& p : tone.attack) lowest = std::min(lowest, p.y);
        for (const Point& p : tone.release) lowest = std::min(lowest, p.y);

        std::string attackTime = "-", releaseTime = "-";
        const double g = std::abs(tone.gainChange);
        // Below 0.3 dB of gain change there is too little movement to time, and both times stay
        // "-".
        if (g >= 0.3) {
            // Attack time is the first point to reach 90 % of the final change: 5.4 dB for a
            // change of 6 dB. Reaching it at 12 ms asks for 36 ms of axis, which is rounded up to
            // 50.
            for (const Point& p : tone.attack)
                if (std::abs(p.y) >= 0.9 * g) {
                    attackTime = fmt(p.x, 1);
                    attackMax = std::max(attackMax, 3.0 * p.x);
                    break;
                }
            if (!tone.release.empty()) {
                // Release is judged against its own starting value: from 6 dB, the first point at
                // 0.6 dB or less gives the time.
                const double r0 = std::abs(tone.release.front().y);
                for (const Point& p : tone.release)
                    if (std::abs(p.y) <= 0.1 * r0) {
                        releaseTime = fmt(p.x, 0);
                        releaseMax = std::max(releaseMax, 1.6 * p.x);
                        break;
                    }
            }
        }

        Series a;
        a.name = label;
        a.points = std::move(tone.attack);
        attack.series.push_back(std::move(a));
        Series r;
        r.name = label;
        r.points = std::move(tone.release);
        release.series.push_back(std::move(r));

        Note child;
        child.text = "{0} {1} / {2} ms;";
        child.args = {label, attackTime, releaseTime};
        summary.children.push_back(std::move(child));
        // A single unsettled tone is enough to mark the whole report provisional.
        allSettled = allSettled && tone.settled;
    }

    attack.xMin = 0;
    // The cap matters when niceSpan returns 2000, which would be too long for the one-second
    // attack step.
    attack.xMax = tones.empty() ? 10.0 : std::min(niceSpan(attackMax), 1000.0);
    release.xMin = 0;
    release.xMax = tones.empty() ? 50.0 : std::min(niceSpan(releaseMax), 2000.0);
    for (Plot* p : {&attack, &release}) {
        // Leaves 1 dB below the deepest point but shows at least -3 dB: a lowest value of -7.5
        // gives -8.5, while -1 gives -3.
        p->yMin = std::min(lowest - 1.0, -3.0);
        p->yMax = 1;
    }

    // The static curve at 1 kHz, 0.3 s per step.
    Config staticConfig = config;
    // Changed on a copy, so the notes below still quote the caller's settings.
    staticConfig.frequency = 1000;
    staticConfig.seconds = 0.3;
    Plot curve;
    curve.title = "Static curve";
    curve.xLabel = "Input / dBFS";
    curve.yLabel = "Output / dBFS";
    curve.heightWeight = 0.8f;
    curve.identityLine = true;
    {
        Series s;
        s.name = "Output";
        s.points = staticDynamics(processor, staticConfig, std::move(cancel));
        curve.series.push_back(std::move(s));
    }
    curve.xMin = -60;
    curve.xMax = 0;
    curve.yMin = -66;
    curve.yMax = 6;
    for (const Point& p : curve.series[0].points)
        if (std::isfinite(p.y)) {
            // The range grows only for points that need it, with 3 dB to spare: an output of -70
            // moves the lower edge from -66 to -73. Infinite or NaN levels are skipped, as they
            // would ruin the axis.
            curve.yMin = std::min(curve.yMin, p.y - 3.0);
            curve.yMax = std::max(curve.yMax, p.y + 3.0);
        }

    report.plots.push_back(std::move(attack));
    report.plots.push_back(std::move(release));
    report.plots.push_back(std::move(curve));

    report.notes.push_back(std::move(summary));
    Note method;
    method.text = "Sequential tones; -42 dBFS probe -> {0} dBFS for 1 s (attack), back to -42 dBFS for 2 s (release). "
                  "Reported latency aligned.";
    method.args = {fmt(config.levelDbfs, 1)};
    report.notes.push_back(std::move(method));
    Note window;
    window.text = "Window per tone: {0} ms at the lowest frequency; fast attacks are smeared by this window.";
    // The first tone supplies the window length; with no tones the note shows zero instead of
    // reading an empty list.
    window.args = {fmt(tones.empty() ? 0.0 : tones.front().windowMs, 1)};
    report.notes.push_back(std::move(window));
    if (!allSettled) {
        report.provisional = true;
        Note n;
        n.text = "Not settled at all frequencies within the observation window.";
        report.notes.push_back(std::move(n));
    }
}

}  // namespace kelvane::detail
