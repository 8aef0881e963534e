// KV Ambrit's Correlation tab: left/right correlation of A and B per frequency, per analysis band
// and over time, with the stretches of negative correlation shaded and tagged for a jump.
#include "ambrit/ambrit_app.h"
#include "ambrit/live_analysis.h"
#include "ambrit_ui/main_view.h"
#include "kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ambrit_ui {
using namespace kit;

namespace {
// Draws left/right correlation for the two analysers in three views: per frequency bin, per band,
// or as a history over time. DrawCorrelation rebuilds the whole tab on each call, registering its
// controls first and then the chart that corrMode picks; the history view is handed to
// DrawCorrHistory. Both methods decide from viewMode[4] and the renderer's published role whether
// A, B or both are drawn. Correlation supplies the bin and band values, and its NaN means there is
// too little signal to judge, so drawing code has to expect it.
constexpr unsigned kStretch = 0xFF785A;
constexpr const char* kStartHint = "Wiedergabe starten, dann wird gemessen.";
}  // namespace

// Gates on the mean power of both channels: 1e-9 on each side is -90 dB and gives NaN, and the
// negated comparison sends NaN input the same way. Above the gate, powers 4 and 1 with a cross
// term of -1 give -1 / sqrt(4) = -0.5. The tiny constants keep the logarithm and the division
// defined when a channel is zero.
float Correlation(double left, double right, double cross) {
    if (!(10 * std::log10((left + right) / 2 + 1e-30) > -80)) return std::numeric_limits<float>::quiet_NaN();
    return float(std::clamp(cross / std::sqrt(left * right + 1e-30), -1.0, 1.0));
}

// Background, the red tint of the negative half and the outline of one correlation graph.
void MainView::CorrPanel(const IRECT& r) {
    FillRect(r.L, r.T, r.R, r.B, kChart);
    // The tint starts at mid-height because the charts run from +1 at the top to -1 at the bottom,
    // which puts zero there.
    FillRectA(r.L, r.MH(), r.R, r.B, 0xFF5A46, 16.0f / 255);
    nvgBeginPath(vg);
    nvgRect(vg, X(r.L), Y(r.T), r.W() * scale, r.H() * scale);
    nvgStrokeColor(vg, rgb(kOutline));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
}

void MainView::DrawCorrelation() {
    kelvane::Engine& e = app.engine;
    kelvane::AnalysisSettings& s = app.analysis.settings;
    Segments(30, 214, 46, {{"Frequency", 140}, {"Bands", 100}, {"History", 112}}, corrMode,
             [this](int i) { corrMode = i; }, true);
    char buf[64];
    std::snprintf(buf, sizeof buf, s.averaging < 1 ? "Mittelung %.1f s" : "Mittelung %.0f s", s.averaging);
    Cycle(IRECT(400, 214, 590, 260), buf, [this] {
        double& v = app.analysis.settings.averaging;
        // Steps 0.2, 0.5, 1, 3 and back to 0.2. Exact comparison works because these same literals
        // are what gets stored; any other value also lands on 0.2.
        v = v == 0.2 ? 0.5 : v == 0.5 ? 1 : v == 1 ? 3 : 0.2;
    }, false);
    Cycle(IRECT(598, 214, 728, 260), "Mono", [this] {
        // The flag is flipped first, so the command below carries the new state.
        app.engine.mono = !app.engine.mono;
        Command(kelvane::RenderCommand::Mono, kelvane::kRoleA, app.engine.mono ? 1 : 0);
    }, e.mono);
    // Only the history uses corrBand. It runs from -1 for the full signal through bands 0 to 5 and
    // back to -1.
    if (corrMode == 2)
        Cycle(IRECT(736, 214, 918, 260), corrBand < 0 ? "Band: Full" : std::string("Band: ") + kelvane::BandSplit::name(corrBand),
              [this] { corrBand = corrBand < 0 ? 0 : corrBand >= 5 ? -1 : corrBand + 1; }, false);

    const kelvane::MixAnalyzer& anA = app.analysis.analyzerA;
    const kelvane::MixAnalyzer& anB = app.analysis.analyzerB;
    const int mode = viewMode[4];
    const bool hearingB = e.renderer.publishedRole.load() == kelvane::kRoleB;
    // Mode 0 shows just the mix being heard; any other mode shows both.
    const bool showA = mode != 0 || !hearingB, showB = mode != 0 || hearingB;
    const bool noData = !anA.hasFrame && !anB.hasFrame;

    if (corrMode == 0) {
        const bool dual = mode == 1;
        struct Panel {
            IRECT r;
            bool a, b;
        };
        std::vector<Panel> panels;
        if (dual) panels = {{IRECT(84, 270, 916, 433), true, false}, {IRECT(84, 443, 916, 606), false, true}};
        else panels = {{IRECT(84, 270, 916, 606), true, true}};
        for (const Panel& p : panels) {
            CorrPanel(p.r);
            for (const double f : kGridHz) {
                // Logarithmic axis over three decades, since 20000 / 20 = 1000. 200 Hz sits a
                // third of the way across: 84 + 832 / 3, about 361.
                const float x = p.r.L + float(std::log(f / 20) / std::log(1000.0)) * p.r.W();
                Line(x, p.r.T, x, p.r.B, kGrid, 1, 1, false);
            }
            // The stacked panels are 163 units high and get a line per 1.0; the single one, at
            // 336, has room for 0.5 steps.
            ValueGrid(p.r, 1, -1, p.r.H() <= 200 ? 1 : 0.5, "%+.1f", true);
            if (noData) {
                Text({"Label", 24, kDim, 1}, kStartHint, p.r);
                continue;
            }
            const auto curve = [&](const kelvane::MixAnalyzer& an, unsigned c) {
                if (!an.hasFrame) return;
                BinCurve(p.r, an, [&an](int i) {
                    const auto k = std::size_t(i);
                    return Correlation(an.averageLeft[k], an.averageRight[k], an.averageCross[k]);
                }, 1, -1, c, 1, 2.4f, false);
            };
            if (p.a && showA) curve(anA, colourA());
            if (p.b && showB) curve(anB, colourB());
            BandOverlay(p.r);
            if (dual)
                Text({"LabelBold", 19.5f, p.a ? colourA() : colourB(), 2}, p.a ? "MIX A" : "MIX B",
                     IRECT(p.r.R - 120, p.r.B - 32, p.r.R - 10, p.r.B - 4));
        }
        // This rectangle reaches from the top of the first stacked panel to the foot of the
        // second, so one call fits both layouts.
        FreqGrid(IRECT(84, 270, 916, 606), true);
    } else if (corrMode == 1) {
        const IRECT g(84, 270, 916, 606);
        CorrPanel(g);
        ValueGrid(g, 1, -1, 0.5, "%+.1f", true);
        const float w = g.W() / 6, mid = g.MH();
        for (int i = 0; i < 6; ++i) {
            const float x = g.L + float(i) * w;
            if (i > 0) Line(x, g.T, x, g.B, kGrid, 1, 1, false);
            Text({"Label", 19.5f, kAxis, 1}, kelvane::BandSplit::name(i), IRECT(x, 608, x + w, 636));
            const auto bar = [&](const kelvane::MixAnalyzer& an, float x0, float x1, unsigned c) {
                const auto k = std::size_t(i);
                const float v = an.hasFrame ? Correlation(an.bandLeft[k], an.bandRight[k], an.bandCross[k])
                                            : std::numeric_limits<float>::quiet_NaN();
                if (!std::isfinite(v)) {
                    Text({"Label", 16.5f, kDisabled, 1}, "--", IRECT(x0, mid - 30, x1, mid - 4));
                    return;
                }
                // Maps +1 to the top and -1 to the bottom: 0.5 gives 270 + 0.25 * 336 = 354, above
                // the zero line at 438.
                const float y = g.T + (1 - v) / 2 * g.H();
                // Down to one pixel under the lower edge so a bar near zero still shows.
                const float top = std::min(y, mid), bottom = std::max(y, mid);
                nvgBeginPath(vg);
                nvgRect(vg, X(x0), Y(top), (x1 - x0) * scale, (bottom - top) * scale + 1);
                nvgFillColor(vg, rgb(c));
                nvgFill(vg);
                char t[16];
                std::snprintf(t, sizeof t, "%+.2f", double(v));
                // The number goes on the far side of the zero line from its bar, so the two don't
                // overlap.
                Text({"Digits", 16.5f, c, 1}, t,
                     v >= 0 ? IRECT(x0 - 10, mid + 2, x1 + 10, mid + 28) : IRECT(x0 - 10, mid - 28, x1 + 10, mid - 2));
            };
            // Each bar keeps its own slot, 0.3 of the band's width, even when the other mix is
            // hidden.
            if (showA) bar(anA, x + 0.18f * w, x + 0.48f * w, colourA());
            if (showB) bar(anB, x + 0.52f * w, x + 0.82f * w, colourB());
        }
        if (noData) Text({"Label", 24, kDim, 1}, kStartHint, g);
    } else {
        DrawCorrHistory();
    }
    DrawFilterRow();
}

void MainView::DrawCorrHistory() {
    kelvane::Engine& e = app.engine;
    const kelvane::AnalysisSettings& s = app.analysis.settings;
    const kelvane::MixAnalyzer& anA = app.analysis.analyzerA;
    const kelvane::MixAnalyzer& anB = app.analysis.analyzerB;
    const IRECT g(84, 270, 916, 606);
    CorrPanel(g);
    ValueGrid(g, 1, -1, 0.5, "%+.1f", true);
    if (anA.history.empty()) {
        Text({"Label", 24, kDim, 1}, kStartHint, g);
        return;
    }
    const int mode = viewMode[4];
    const bool hearingB = e.renderer.publishedRole.load() == kelvane::kRoleB;
    // The window's length counted in points of 0.1 s: 60 s gives 600.
    const double N = std::trunc(s.historyLength / 0.1);
    const auto xAt = [&](const kelvane::MixAnalyzer& an, std::size_t i) {
        // Points are placed by their distance from the newest one, which sits on the right edge.
        // With N = 600, an age of 150 lands at 916 - 0.25 * 832 = 708. Older points than the
        // window holds fall left of the plot, so callers must clip them.
        const double age = double(an.history.size() - 1 - i);
        return float(g.R - (N > 0 ? age / N : 0) * g.W());
    };
    // Falls back to A, which the early return above guarantees is not empty. xAt and indexAt rely
    // on that, as size() - 1 would wrap on an empty history.
    const kelvane::MixAnalyzer& marked = hearingB && !anB.history.empty() ? anB : anA;
    const auto stretches = kelvane::LiveAnalysis::negativeStretches(marked, 1.0);
    // Index of the last history point at or before a time (the first one when none is).
    const auto indexAt = [&](double t) {
        std::size_t i = 0;
        for (std::size_t k = 0; k < marked.history.size(); ++k)
            if (marked.history[k].time <= t) i = k;
        return i;
    };
    const float mid = g.MH();
    for (const auto& [start, end] : stretches) {
        const float x1 = xAt(marked, indexAt(end));
        const float x0 = std::max(g.L, xAt(marked, indexAt(start)));
        // Drops stretches that ended before the visible window; one that merely began earlier was
        // clamped to the left edge above.
        if (!(x1 > g.L)) continue;
        FillRectA(x0, mid, x1, g.B, kStretch, 46.0f / 255);
        // At least 96 units wide so the start time has room on a short stretch; the tag may
        // therefore run past the stretch's end.
        const IRECT tag(x0, g.B - 30, std::max(x0 + 96, x1), g.B - 2);
        FillRectA(tag.L, tag.T, tag.R, tag.B, kStretch, 200.0f / 255, 4);
        Text({"LabelBold", 15.5f, 0x280A00, 1}, Short(start), tag);
        // Jumps half a second ahead of the stretch, never below zero: a start of 12.3 s seeks to
        // 11.8 s, or sample 566400 at 48 kHz.
        const double to = std::max(start - 0.5, 0.0);
        Click(R(tag.L, tag.T, tag.R, tag.B), [this, to] {
            Command(kelvane::RenderCommand::Seek, kelvane::kRoleA, 0, std::llround(to * app.engine.sampleRate));
        });
    }
    const auto curve = [&](const kelvane::MixAnalyzer& an, unsigned c) {
        bool open = false;
        const auto stroke = [&] {
            if (!open) return;
            nvgStrokeColor(vg, rgb(c));
            nvgStrokeWidth(vg, 2.2f * scale);
            nvgStroke(vg);
            open = false;
        };
        for (std::size_t i = 0; i < an.history.size(); ++i) {
            const kelvane::MixAnalyzer::HistoryPoint& h = an.history[i];
            const float v = corrBand < 0 ? h.correlation : h.bandCorrelation[std::clamp(corrBand, 0, 5)];
            if (!std::isfinite(v)) {
                // An undefined value ends the current line, leaving a gap instead of a bridge
                // across silence.
                stroke();
                continue;
            }
            const float x = xAt(an, i);
            if (x < g.L) continue;
            const float y = g.T + (1 - std::clamp(v, -1.0f, 1.0f)) / 2 * g.H();
            if (!open) {
                nvgBeginPath(vg);
                nvgMoveTo(vg, X(x), Y(y));
                open = true;
            } else {
                nvgLineTo(vg, X(x), Y(y));
            }
        }
        // Draws the last run, which no undefined value has closed.
        stroke();
    };
    if (mode != 0 || !hearingB) curve(anA, colourA());
    if (mode != 0 || hearingB) curve(anB, colourB());
    TimeAxis(g, s.historyLength);
    if (!stretches.empty())
        Text({"Label", 16.5f, kAxis, 2}, "Negativ-Abschnitt anklicken: hinspringen",
             IRECT(g.R - 520, g.T + 4, g.R - 10, g.T + 30));
}

}  // namespace ambrit_ui
