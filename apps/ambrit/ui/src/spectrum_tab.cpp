// KV Ambrit's Spectrum tab, the frequency and level grids every spectrum chart shares, and the
// listening filter row with its band overlay.
#include "ambrit/ambrit_app.h"
#include "ambrit_ui/main_view.h"
#include "kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ambrit_ui {
using namespace kit;

namespace {
constexpr unsigned kEdge = 0xC8D2DA;

// Maps frequency to x on a log scale of three decades: 20 Hz falls on the left edge, 20 kHz on the
// right and about 632 Hz in the middle. Values outside are clamped to the edges. hzAt in
// BandOverlay is the inverse, so both must change together.
float freqX(float left, float width, double f) {
    return left + width * float(std::log(std::clamp(f / 20.0, 1.0, 1000.0)) / std::log(1000.0));
}
}  // namespace

// Draws a button and registers its click area. It keeps no state of its own: onClick advances the
// caller's setting, and the next draw shows it through text and active.
void MainView::Cycle(const IRECT& r, const std::string& text, std::function<void()> onClick, bool active) {
    if (active) {
        FillRectA(r.L, r.T, r.R, r.B, colourA(), 70.0f / 255, 6);
        // NanoVG keeps the current path after a fill, so this stroke outlines the box just filled.
        // Starting another path in between would lose the outline.
        nvgStrokeColor(vg, rgb(colourA(), 70.0f / 255));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    } else {
        BoxRect(r.L, r.T, r.R, r.B, kFace, kBorder, 6);
    }
    Text({"Label", 24, active ? colourA() : kControlText, 1}, text, r);
    Click(R(r.L, r.T, r.R, r.B), std::move(onClick));
}

// Draws the vertical lines inside r, but the labels sit at a fixed height below the charts.
// Stacked panels therefore call this without labels, and one last call for the whole area adds
// them.
void MainView::FreqGrid(const IRECT& r, bool labels) {
    for (const double f : kGridHz) {
        const float x = freqX(r.L, r.W(), f);
        Line(x, r.T, x, r.B, kGrid, 1, 1, false);
        if (!labels) continue;
        // The outermost labels start or end at their line instead of being centred on it, so they
        // stay within the width of the plot.
        const IRECT box = f == 20 ? IRECT(x, 608, x + 40, 636) : f == 20000 ? IRECT(x - 40, 608, x, 636) : IRECT(x - 40, 608, x + 40, 636);
        Text({"Label", 19.5f, kAxis, f == 20 ? 0 : f == 20000 ? 2 : 1}, Hz(f), box);
    }
}

// Draws lines from top down to bottom in units of step, with labels to the left of r. The small
// tolerance keeps the bottom line when repeated subtraction leaves L slightly below it. With zero
// set, the zero line is drawn stronger.
void MainView::ValueGrid(const IRECT& r, double top, double bottom, double step, const char* format, bool zero) {
    for (double L = top; L >= bottom - 1e-9; L -= step) {
        // Drops the bottom line of a short upper panel. With the panels at 270 to 433 and 443 to
        // 606, its label would span 420 to 446 and run into the lower panel's first label, which
        // starts at 430.
        if (r.H() < 200 && L - step < bottom - 1e-9 && r.B < 600) break;
        const float y = float(r.T + (top - L) / (top - bottom) * r.H());
        const bool isZero = std::fabs(L) < 1e-9;
        if (zero && isZero) Line(r.L, y, r.R, y, 0x46586A, 1.6f);
        else Line(r.L, y, r.R, y, kGrid, 1, 1, false);
        char buf[32];
        // Passes a plain 0.0 when rounding leaves a tiny value, which could otherwise print as
        // minus zero.
        std::snprintf(buf, sizeof buf, format, isZero ? 0.0 : L);
        Text({"Label", 19.5f, kAxis, 2}, buf, IRECT(26, y - 13, r.L - 8, y + 13));
    }
}

// Draws one value per analyzer point as a line, optionally filled down to the lower edge. Values
// beyond top or bottom are clamped to the plot, while NaN and infinity leave a gap. value is
// called once for every point, and the results serve both fill and line.
void MainView::BinCurve(const IRECT& r, const kelvane::MixAnalyzer& an, const std::function<float(int)>& value,
                        double top, double bottom, unsigned c, float alpha, float width, bool fill) {
    constexpr int n = kelvane::MixAnalyzer::kPoints;
    float xs[n], ys[n];
    bool ok[n];
    for (int i = 0; i < n; ++i) {
        const float v = value(i);
        ok[i] = std::isfinite(v);
        xs[i] = X(freqX(r.L, r.W(), an.frequencies[std::size_t(i)]));
        ys[i] = Y(std::clamp(float(r.T + (top - v) / (top - bottom) * r.H()), r.T, r.B));
    }
    // Calls each with half-open ranges of neighbouring finite points. Points that are valid,
    // valid, missing, valid give (0, 2) and (3, 4), so no line bridges a gap.
    const auto runs = [&](auto&& each) {
        for (int i = 0; i < n;) {
            if (!ok[i]) {
                ++i;
                continue;
            }
            int j = i;
            while (j < n && ok[j]) ++j;
            each(i, j);
            i = j;
        }
    };
    if (fill) {
        // Mixes 40/255 of the curve colour with 215/255 of 0x0F1922 in integers: 3225 is 215 * 15,
        // 5375 is 215 * 25 and 7310 is 215 * 34. A full red channel gives (10200 + 3225) / 255 =
        // 52. The result is opaque, so the fill covers grid lines beneath it.
        const unsigned mixed = unsigned((40 * int((c >> 16) & 255) + 3225) / 255) << 16 |
                               unsigned((40 * int((c >> 8) & 255) + 5375) / 255) << 8 |
                               unsigned((40 * int(c & 255) + 7310) / 255);
        runs([&](int a, int b) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, xs[a], Y(r.B));
            for (int i = a; i < b; ++i) nvgLineTo(vg, xs[i], ys[i]);
            nvgLineTo(vg, xs[b - 1], Y(r.B));
            nvgClosePath(vg);
            nvgFillColor(vg, rgb(mixed));
            nvgFill(vg);
        });
    }
    // Runs after all fills, so the line lies on top of them.
    runs([&](int a, int b) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, xs[a], ys[a]);
        for (int i = a + 1; i < b; ++i) nvgLineTo(vg, xs[i], ys[i]);
        nvgStrokeColor(vg, rgb(c, alpha));
        nvgStrokeWidth(vg, width * scale);
        nvgStroke(vg);
    });
}

// Draws the controls first, then one or two plots, then the shared axis and the filter row.
// Controls write straight into the analysis settings, and the labels are rebuilt from those
// settings on each draw.
void MainView::DrawSpectrum() {
    kelvane::AnalysisSettings& s = app.analysis.settings;
    Segments(30, 214, 46, {{"Mid", 78}, {"Side", 80}, {"L", 54}, {"R", 54}}, spectrumChannel,
             [this](int i) { spectrumChannel = i; }, true);
    // The thresholds lie between the offered steps, so a value that isn't exactly one of them
    // still gets a label: 1/12 is about 0.083 and falls below 0.1.
    const char* smooth = s.smoothing < 0.05 ? "1/24" : s.smoothing < 0.1 ? "1/12" : s.smoothing < 0.2 ? "1/6" : s.smoothing < 0.5 ? "1/3" : "1";
    Cycle(IRECT(314, 214, 510, 260), std::string("Glättung ") + smooth + " Okt", [this] {
        double& v = app.analysis.settings.smoothing;
        static const double steps[5] = {1.0 / 24, 1.0 / 12, 1.0 / 6, 1.0 / 3, 1.0};
        // A value that matches no step, such as one set elsewhere, goes to the first step;
        // otherwise the next one follows and the last wraps round. The comparison allows for
        // rounding in the fractions.
        int at = -1;
        for (int i = 0; i < 5; ++i)
            if (std::fabs(v - steps[i]) < 1e-9) at = i;
        v = at < 0 ? steps[0] : steps[(at + 1) % 5];
    }, false);
    char buf[48];
    std::snprintf(buf, sizeof buf, "Abklingen %.0f dB/s", s.decay);
    Cycle(IRECT(518, 214, 714, 260), buf, [this] {
        double& v = app.analysis.settings.decay;
        static const double steps[5] = {5, 10, 20, 40, 80};
        int at = -1;
        for (int i = 0; i < 5; ++i)
            if (v == steps[i]) at = i;
        v = at < 0 ? steps[0] : steps[(at + 1) % 5];
    }, false);
    if (s.hold <= 0) std::snprintf(buf, sizeof buf, "Hold aus");
    else if (std::isinf(s.hold)) std::snprintf(buf, sizeof buf, "Hold ∞");
    else std::snprintf(buf, sizeof buf, "Hold %.0f s", s.hold);
    Cycle(IRECT(722, 214, 918, 260), buf, [this] {
        double& v = app.analysis.settings.hold;
        const double inf = std::numeric_limits<double>::infinity();
        // Runs 0, 2, 5, infinity and back to 0, where 0 turns hold off and infinity never lets go.
        // Any other value also goes to 0. Both analyzers are reset at every change, so measuring
        // starts over.
        v = v == 0 ? 2 : v == 2 ? 5 : v == 5 ? inf : 0;
        app.analysis.analyzerA.reset();
        app.analysis.analyzerB.reset();
    }, s.hold > 0);

    const int mode = viewMode[1];
    // Read once, so that the choice of plots, the stroke widths and the drawing order agree within
    // one draw even if the role changes meanwhile.
    const bool hearingB = app.engine.renderer.publishedRole.load() == kelvane::kRoleB;
    // One chart area, with flags for whether it shows mix A and mix B. own marks a panel that
    // belongs to a single mix and so fills its curve even when that mix isn't heard.
    struct Plot {
        IRECT r;
        bool a, b, own;
    };
    std::vector<Plot> plots;
    // View 1 stacks a panel for each mix, view 2 lays both over each other, and other views show
    // only the mix being heard.
    if (mode == 1) plots = {{IRECT(84, 270, 916, 433), true, false, true}, {IRECT(84, 443, 916, 606), false, true, true}};
    else plots = {{IRECT(84, 270, 916, 606), mode == 2 || !hearingB, mode == 2 || hearingB, false}};
    for (const Plot& pl : plots) {
        const IRECT& r = pl.r;
        FillRect(r.L, r.T, r.R, r.B, kChart);
        nvgStrokeColor(vg, rgb(kOutline));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
        FreqGrid(r, false);
        ValueGrid(r, 0, -96, r.H() > 200 ? 12 : 24, "%.0f", false);
        const kelvane::MixAnalyzer& anA = app.analysis.analyzerA;
        const kelvane::MixAnalyzer& anB = app.analysis.analyzerB;
        const bool drawA = pl.a && anA.hasFrame, drawB = pl.b && anB.hasFrame;
        if (!drawA && !drawB)
            Text({"Label", 24, kDim, 1}, "Wiedergabe starten, dann wird gemessen.", r);
        // Keeps the index inside the four channels, because it selects curves ch and 4 + ch below.
        const int ch = std::clamp(spectrumChannel, 0, 3);
        // Draws the held curve, thin and translucent, under the live one. Curves 0 to 3 are live
        // and 4 to 7 are the held ones of the same channels.
        const auto side = [&](const kelvane::MixAnalyzer& an, unsigned colour, bool heard) {
            if (s.hold > 0)
                BinCurve(r, an, [&](int i) {
                    const float v = an.curves[std::size_t(4 + ch)][std::size_t(i)];
                    // Values down at -199 mean nothing is held there. Turned into NaN they become
                    // a gap in BinCurve instead of a line along the bottom edge.
                    return v <= -199 ? std::numeric_limits<float>::quiet_NaN() : v;
                }, 0, -96, colour, 140.0f / 255, 1.2f, false);
            BinCurve(r, an, [&](int i) { return an.curves[std::size_t(ch)][std::size_t(i)]; }, 0, -96, colour, 1,
                     heard ? 2.6f : 1.8f, heard || pl.own);
        };
        // The side not heard first, the heard one on top.
        if (hearingB) {
            if (drawA) side(anA, colourA(), false);
            if (drawB) side(anB, colourB(), true);
        } else {
            if (drawB) side(anB, colourB(), false);
            if (drawA) side(anA, colourA(), true);
        }
        // Comes after the curves, since its shading and band names have to lie over them.
        BandOverlay(r);
        if (mode == 1)
            Text({"LabelBold", 19.5f, pl.a ? colourA() : colourB(), 2}, pl.a ? "MIX A" : "MIX B",
                 IRECT(r.R - 120, r.B - 32, r.R - 10, r.B - 4));
    }
    FreqGrid(IRECT(84, 270, 916, 606), true);
    VerticalText(17, 440, {"Label", 19.5f, kAxis, 1}, "dB");
    DrawFilterRow();
}

// ---- listening filter

void MainView::ApplyFilter(const kelvane::ListenFilter& f) {
    app.engine.setListenFilter(f);
    for (int i = 0; i < 5; ++i) app.analysis.settings.edges[i] = app.engine.filter.edges[i];
}

// Spot covers an octave either side of the centre: 1000 Hz gives 500 to 2000. Solo and Mute name
// the band between its two edges, with 20 Hz below band 0 and the lower of 20 kHz and half the
// sample rate above band 5. Without a valid band the text says the whole spectrum.
std::string FilterStatus(const kelvane::ListenFilter& f, double rate) {
    if (f.type == 3) return "Spot " + Hz(f.centre / 2) + "–" + Hz(f.centre * 2) + " Hz";
    if ((f.type == 1 || f.type == 2) && f.band >= 0 && f.band <= 5) {
        const double lo = f.band == 0 ? 20 : std::max(20.0, f.edges[f.band - 1]);
        const double hi = f.band < 5 ? f.edges[f.band] : std::min(rate / 2, 20000.0);
        return std::string(f.type == 1 ? "Solo " : "Mute ") + kelvane::BandSplit::name(f.band) + " " + Hz(lo) + "–" +
               Hz(hi) + " Hz";
    }
    return "ganzes Spektrum";
}

void MainView::DrawFilterRow() {
    kelvane::Engine& e = app.engine;
    const kelvane::ListenFilter f = e.filter;
    // Copies the edges on each draw, so a filter changed without ApplyFilter, for instance by a
    // loaded preset, reaches the analysis too.
    for (int i = 0; i < 5; ++i) app.analysis.settings.edges[i] = f.edges[i];
    Text({"LabelBold", 19.5f, kTitle, 0}, "HÖRFILTER", IRECT(30, 640, 150, 674));
    Segments(150, 640, 34, {{"Full", 70}, {"Solo", 76}, {"Mute", 80}, {"Spot", 74}}, f.type,
             [this](int i) {
                 // Starts from the engine's filter at the moment of the click, not from f, which
                 // was copied during drawing. The other handlers do the same.
                 kelvane::ListenFilter g = app.engine.filter;
                 g.type = i;
                 // Solo and Mute need a band to act on, so if none is chosen yet band 1 is taken.
                 if ((i == 1 || i == 2) && g.band < 0) g.band = 1;
                 ApplyFilter(g);
             },
             true);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f dB/Okt", double(f.slope));
    Cycle(IRECT(460, 640, 596, 674), buf, [this] {
        kelvane::ListenFilter g = app.engine.filter;
        // Steps 12, 24, 36, 48 and back to 12; an unknown slope also goes to 12.
        g.slope = g.slope == 12 ? 24 : g.slope == 24 ? 36 : g.slope == 36 ? 48 : 12;
        ApplyFilter(g);
    }, false);
    Cycle(IRECT(604, 640, 724, 674), "Presets", [this] { OpenFilterMenu(IRECT(604, 640, 724, 674)); }, false);
    // The same condition by which FilterStatus names a band or spot, so the text is coloured
    // exactly when it doesn't read as the whole spectrum.
    const bool on = f.type == 3 || ((f.type == 1 || f.type == 2) && f.band >= 0 && f.band <= 5);
    Text({"Label", 19.5f, on ? colourA() : kDim, 0}, FilterStatus(f, e.sampleRate), IRECT(734, 640, 924, 674));
}

// Draws the filter over a plot and registers the areas that change it. Spot shows one movable
// range, Solo and Mute show six bands with five edges, and Full shows nothing and takes no clicks.
void MainView::BandOverlay(const IRECT& r) {
    kelvane::Engine& e = app.engine;
    const kelvane::ListenFilter f = e.filter;
    const auto fx = [&](double hz) { return freqX(r.L, r.W(), hz); };
    // Turns a mouse position into a frequency, undoing freqX: halfway across gives 20 * 1000^0.5,
    // about 632 Hz. It compares px with the converted rectangle, not with layout units. r is
    // captured by copy because the handler runs after this method has returned.
    const auto hzAt = [r, this](float px) {
        const IRECT p = R(r.L, r.T, r.R, r.B);
        return 20.0 * std::pow(1000.0, std::clamp(double(px - p.L) / double(p.W()), 0.0, 1.0));
    };
    if (f.type == 3) {
        const double c = f.centre;
        FillRectA(fx(c / 2), r.T, fx(c * 2), r.B, colourA(), 34.0f / 255);
        Line(fx(c), r.T, fx(c), r.B, colourA(), 1.5f, 200.0f / 255);
        Text({"LabelBold", 19.5f, colourA(), 1}, "Spot " + Hz(c) + " Hz", IRECT(fx(c) - 90, r.T + 4, fx(c) + 90, r.T + 32));
        Hit(R(r.L, r.T, r.R, r.B), [this, hzAt](float px, float, const IMouseMod& mod) {
            if (mod.R) return;
            kelvane::ListenFilter g = app.engine.filter;
            // From 40 Hz the lower end of the range, at half the centre, stays at 20 Hz or above.
            // At 16 kHz the upper end would be 32 kHz, which freqX draws at the right edge.
            g.centre = std::clamp(hzAt(px), 40.0, 16000.0);
            ApplyFilter(g);
        });
        // Leaves before the band code, so no band areas or edges overlap the spot area.
        return;
    }
    if (f.type != 1 && f.type != 2) return;
    const bool solo = f.type == 1;
    for (int i = 0; i < 6; ++i) {
        // Five edges make six bands: the outer two run to 20 Hz and to the lower of 20 kHz and
        // half the sample rate, as in FilterStatus.
        const double lo = i == 0 ? 20 : std::max(20.0, f.edges[i - 1]);
        const double hi = i < 5 ? f.edges[i] : std::min(e.sampleRate / 2, 20000.0);
        const float l = fx(lo), rr = fx(hi);
        const bool chosen = i == f.band;
        if (!chosen) {
            // Solo darkens the bands that can't be heard. Without a chosen band nothing is dimmed,
            // and in Mute the other bands stay clear.
            if (solo && f.band >= 0) FillRectA(l, r.T, rr, r.B, 0x000000, 70.0f / 255);
        } else {
            if (solo) FillRectA(l, r.T, rr, r.B, colourA(), 30.0f / 255);
            else {
                FillRectA(l, r.T, rr, r.B, 0xFFFFFF, 10.0f / 255);
                FillRectA(l, r.T, rr, r.B, 0x000000, 110.0f / 255);
            }
        }
        Text({chosen ? "LabelBold" : "Label", 17.5f, chosen ? kBright : kDim, 1}, kelvane::BandSplit::name(i),
             IRECT(l + 2, r.T + 4, rr - 2, r.T + 30));
        // A click anywhere in the band chooses it but keeps the type, so in Mute it moves the mute
        // to this band.
        Hit(R(l, r.T, rr, r.B), [this, i](float, float, const IMouseMod& mod) {
            if (mod.R) return;
            kelvane::ListenFilter g = app.engine.filter;
            g.band = i;
            ApplyFilter(g);
        });
        // The two buttons share at most 150 units and are left out when 60 or less remain. On a
        // plot 832 wide, 60 to 200 Hz takes about 145, which leaves 139.
        const float w = std::min(150.0f, rr - l - 6);
        if (chosen && w > 60) {
            const float c = (l + rr) / 2;
            // One half of the S and M pair. It changes only the type and keeps the band; lit shows
            // the type now in force.
            const auto button = [&](float a, float b, const char* letter, bool lit, unsigned litColour, unsigned litText,
                                    int type) {
                FillRect(a, r.T + 34, b, r.T + 64, lit ? litColour : kFace);
                nvgStrokeColor(vg, rgb(kOutline));
                nvgStrokeWidth(vg, 1);
                nvgStroke(vg);
                Text({"LabelBold", 16.5f, lit ? litText : kAxis, 1}, letter, IRECT(a, r.T + 34, b, r.T + 64));
                Click(R(a, r.T + 34, b, r.T + 64), [this, type] {
                    kelvane::ListenFilter g = app.engine.filter;
                    g.type = type;
                    ApplyFilter(g);
                });
            };
            button(c - w / 2, c, "S", solo, colourA(), kOnA, 1);
            button(c, c + w / 2, "M", !solo, colourB(), kOnB, 2);
        }
    }
    for (int j = 0; j < 5; ++j) {
        const float x = fx(f.edges[j]);
        nvgBeginPath(vg);
        // Dashes of 5 units with gaps of 5, gathered in one path and stroked once. The last dash
        // is cut at the plot's lower edge.
        for (float y = r.T; y < r.B; y += 10) {
            nvgMoveTo(vg, X(x), Y(y));
            nvgLineTo(vg, X(x), Y(std::min(r.B, y + 5)));
        }
        nvgStrokeColor(vg, rgb(kEdge, 170.0f / 255));
        nvgStrokeWidth(vg, 1.2f * scale);
        nvgStroke(vg);
        Disc(x, r.B - 14, 7, kEdge);
        Text({"Label", 15.5f, kAxis, 1}, Hz(f.edges[j]), IRECT(x - 40, r.B - 50, x + 40, r.B - 26));
        const IRECT plot = R(r.L, r.T, r.R, r.B);
        // The handle reaches 10 units to either side and starts at 66 below the top, clear of the
        // S and M buttons that end at 64. Pressing only records the edge, the plot in window
        // coordinates and the start position; no edge moves yet.
        Hit(R(x - 10, r.T + 66, x + 10, r.B), [this, j, plot](float px, float, const IMouseMod& mod) {
            if (mod.R) return;
            drag = 3;
            dragIndex = j;
            dragArea = TimeArea{plot, 0, 1};
            dragFrom = dragAt = px;
        });
    }
}

}  // namespace ambrit_ui

namespace ambrit_ui {
using namespace kit;

// ---- Dynamics tab

void MainView::DrawDynamics() {
    kelvane::AnalysisSettings& s = app.analysis.settings;
    char buf[64];
    std::snprintf(buf, sizeof buf, "Verlauf %.0f s", s.historyLength);
    Cycle(IRECT(30, 214, 220, 260), buf, [this] {
        double& v = app.analysis.settings.historyLength;
        // Goes through 30, 60, 120 and 300 seconds; any other value returns to 30.
        v = v == 30 ? 60 : v == 60 ? 120 : v == 120 ? 300 : 30;
    }, false);
    const std::string bandName = s.band < 0 ? "Full" : kelvane::BandSplit::name(s.band);
    Cycle(IRECT(228, 214, 478, 260), "Messbereich: " + bandName, [this] {
        std::int32_t& b = app.analysis.settings.band;
        // Steps from the full range (-1) through bands 0 to 5 and back. The analyzers are reset so
        // that values from different ranges don't mix in one history.
        b = b < 0 ? 0 : b >= 5 ? -1 : b + 1;
        app.analysis.analyzerA.reset();
        app.analysis.analyzerB.reset();
    }, s.band >= 0);
    Cycle(IRECT(486, 214, 606, 260), "Reset", [this] {
        app.analysis.analyzerA.reset();
        app.analysis.analyzerB.reset();
    }, false);
    if (psrLine > 0) std::snprintf(buf, sizeof buf, "Linie %.0f dB", psrLine);
    else std::snprintf(buf, sizeof buf, "Linie aus");
    Cycle(IRECT(614, 214, 804, 260), buf, [this] {
        double& v = psrLine;
        // 0 switches the line off, then come 6, 8, 10 and 12 dB. An unlisted value switches it off
        // as well.
        v = v == 0 ? 6 : v == 6 ? 8 : v == 8 ? 10 : v == 10 ? 12 : 0;
    }, psrLine > 0);

    BoxRect(24, 270, 254, 636, 0x14202A, 0x2E3F4D, 5);
    Text({"LabelBold", 24, kTitle, 0}, "PSR", IRECT(40, 276, 140, 312));
    Text({"Label", 16.5f, kDim, 0}, "Peak zu Short-Term", IRECT(40, 306, 250, 332));
    // W is the top of the card, and all its rows are placed relative to it. Non-finite values show
    // as two dashes; the detail row also needs a short-term level above -70, a test that NaN
    // fails.
    const auto card = [&](const kelvane::MixAnalyzer& an, float W, const char* name, unsigned c) {
        Text({"LabelBold", 19.5f, c, 0}, name, IRECT(40, W, 160, W + 30));
        char v[32] = "--";
        if (std::isfinite(an.psr)) std::snprintf(v, sizeof v, "%.1f", an.psr);
        Text({"Digits", 45, c, 0}, v, IRECT(40, W + 26, 190, W + 86));
        Text({"Label", 19.5f, kAxis, 0}, "dB", IRECT(184, W + 40, 234, W + 76));
        std::string detail = "--";
        if (std::isfinite(an.peak) && an.shortTerm > -70) {
            char d[64];
            std::snprintf(d, sizeof d, "Peak %.1f · ST %.1f", an.peak, an.shortTerm);
            detail = d;
        }
        Text({"Label", 15.5f, kDim, 0}, detail, IRECT(40, W + 88, 250, W + 114));
    };
    card(app.analysis.analyzerA, 342, "MIX A", colourA());
    card(app.analysis.analyzerB, 488, "MIX B", colourB());

    const IRECT g(326, 270, 916, 606);
    FillRect(g.L, g.T, g.R, g.B, kChart);
    nvgStrokeColor(vg, rgb(kOutline));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // Puts 24 dB at the top and 0 at the bottom, clamping beyond. A ratio of 8 lies (24 - 8) / 24
    // * 336 = 224 units below the top, at y 494.
    const auto y = [&](double v) { return float(g.T + (24 - std::clamp(v, 0.0, 24.0)) / 24 * g.H()); };
    for (int v = 24; v >= 0; v -= 4) {
        Line(g.L, y(v), g.R, y(v), kGrid, 1, 1, false);
        Text({"Label", 19.5f, kAxis, 2}, std::to_string(v), IRECT(262, y(v) - 13, 318, y(v) + 13));
    }
    if (psrLine > 0) {
        nvgBeginPath(vg);
        for (float x = g.L; x < g.R; x += 6) {
            nvgMoveTo(vg, X(x), Y(y(psrLine)));
            nvgLineTo(vg, X(std::min(g.R, x + 3)), Y(y(psrLine)));
        }
        nvgStrokeColor(vg, rgb(0xFAD65C));
        nvgStrokeWidth(vg, 1.4f * scale);
        nvgStroke(vg);
    }
    const kelvane::MixAnalyzer& anA = app.analysis.analyzerA;
    const kelvane::MixAnalyzer& anB = app.analysis.analyzerB;
    if (anA.history.empty()) Text({"Label", 24, kDim, 1}, "Wiedergabe starten, dann wird gemessen.", g);
    // Number of history entries that fit the width, at one entry for each 0.1 s: 30 s gives 300.
    const double N = std::trunc(s.historyLength / 0.1);
    const auto curve = [&](const kelvane::MixAnalyzer& an, unsigned c) {
        const std::size_t n = an.history.size();
        bool open = false;
        // Ends the open line if there is one. Clearing open makes a second call harmless, so it
        // can follow every gap and the end of the loop.
        const auto stroke = [&] {
            if (!open) return;
            nvgStrokeColor(vg, rgb(c));
            nvgStrokeWidth(vg, 2.4f * scale);
            nvgStroke(vg);
            open = false;
        };
        for (std::size_t i = 0; i < n; ++i) {
            // Counted back from the newest entry, which therefore stays at the right edge. With N
            // = 300, an entry 150 steps old sits in the middle, and ones older than N fall left of
            // the plot and are skipped.
            const double age = double(n - 1 - i);
            const float x = float(g.R - (N > 0 ? age / N : 0) * g.W());
            const float psr = an.history[i].psr;
            // A missing value closes the line, so the next valid one starts a new path instead of
            // bridging the gap.
            if (!std::isfinite(psr) || x < g.L) {
                stroke();
                continue;
            }
            if (!open) {
                nvgBeginPath(vg);
                nvgMoveTo(vg, X(x), Y(y(psr)));
                open = true;
            } else {
                nvgLineTo(vg, X(x), Y(y(psr)));
            }
        }
        stroke();
    };
    const int mode = viewMode[2];
    const bool hearingB = app.engine.renderer.publishedRole.load() == kelvane::kRoleB;
    // View 0 shows only the mix being heard; the other views draw both into the same chart.
    if (mode != 0 || !hearingB) curve(anA, colourA());
    if (mode != 0 || hearingB) curve(anB, colourB());
    TimeAxis(g, s.historyLength);
    VerticalText(271, 445, {"Label", 19.5f, kAxis, 1}, "PSR dB");
    Text({"Label", 16.5f, kDim, 0},
         s.band < 0 ? "Messung live seit Reset · ganzes Spektrum" : "Messung live seit Reset · nur " + bandName,
         IRECT(30, 640, 910, 674));
}

}  // namespace ambrit_ui

namespace ambrit_ui {
using namespace kit;

// ---- Stereo Image tab

float StereoValue(int mode, double el, double er, double elr) {
    // Below -80 dB the ratios would only show noise, so the result is NaN and becomes a gap. The
    // added 1e-30 avoids the logarithm of zero, and the negated test also catches NaN input. What
    // passes has a sum above zero, so the divisions below can't divide by zero.
    if (!(10 * std::log10((el + er) / 2 + 1e-30) > -80)) return std::numeric_limits<float>::quiet_NaN();
    if (mode == 0) return float(std::clamp((el + er - 2 * elr) / (2 * (el + er)), 0.0, 1.0));
    return float(std::clamp((er - el) / (el + er), -1.0, 1.0));
}

// Scope mode draws its own panels and returns early; Width and Balance share the frequency chart
// below, its hold and its difference view.
void MainView::DrawStereo() {
    kelvane::AnalysisSettings& s = app.analysis.settings;
    const kelvane::MixAnalyzer& anA = app.analysis.analyzerA;
    const kelvane::MixAnalyzer& anB = app.analysis.analyzerB;
    constexpr int n = kelvane::MixAnalyzer::kPoints;
    // Sizes the hold buffers on first use. NaN means nothing is held yet, which BinCurve leaves as
    // a gap.
    if (holdWidth[0].size() != std::size_t(n))
        for (auto& h : holdWidth) h.assign(std::size_t(n), std::numeric_limits<float>::quiet_NaN());
    Segments(30, 214, 46, {{"Width", 100}, {"Balance", 116}, {"Scope", 96}}, stereoMode,
             [this](int i) { stereoMode = i; }, true);
    char buf[48];
    std::snprintf(buf, sizeof buf, s.averaging < 1 ? "Mittelung %.1f s" : "Mittelung %.0f s", s.averaging);
    Cycle(IRECT(362, 214, 558, 260), buf, [this] {
        double& v = app.analysis.settings.averaging;
        // Exact comparison works because the steps assigned here are the same literals; any other
        // value starts again at 0.2.
        v = v == 0.2 ? 0.5 : v == 0.5 ? 1 : v == 1 ? 3 : 0.2;
    }, false);
    Cycle(IRECT(566, 214, 716, 260), stereoHold ? "Hold an" : "Hold aus", [this] {
        stereoHold = !stereoHold;
        // Clears the held values when switching on as well as off, so each hold starts afresh.
        for (auto& h : holdWidth) std::fill(h.begin(), h.end(), std::numeric_limits<float>::quiet_NaN());
    }, stereoHold);
    const int mode = std::clamp(stereoMode, 0, 2);
    const int view = viewMode[3];
    const bool hearingB = app.engine.renderer.publishedRole.load() == kelvane::kRoleB;
    if (mode == 2) {
        // Draws a scope turned by 45 degrees: equal channels form a vertical line, inverted ones a
        // horizontal line, and left alone points to the upper left.
        const auto scope = [&](const kelvane::MixAnalyzer& an, const IRECT& r, const char* name, unsigned c) {
            FillRect(r.L, r.T, r.R, r.B, kChart);
            nvgStrokeColor(vg, rgb(kOutline));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
            const float cx = (r.L + r.R) / 2, cy = (r.T + r.B) / 2, rad = 0.46f * std::min(r.W(), r.H());
            nvgBeginPath(vg);
            nvgCircle(vg, X(cx), Y(cy), rad * scale);
            nvgStrokeColor(vg, rgb(kGrid));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
            Line(cx - rad, cy, cx + rad, cy, kGrid, 1, 1, false);
            Line(cx, cy - rad, cx, cy + rad, kGrid, 1, 1, false);
            const float d = 0.707f * rad;
            Line(cx - d, cy - d, cx + d, cy + d, kGrid, 1, 1, false);
            Line(cx + d, cy - d, cx - d, cy + d, kGrid, 1, 1, false);
            Text({"Label", 16.5f, kDim, 0}, "L", IRECT(cx - d - 26, cy - d - 26, cx - d, cy - d));
            Text({"Label", 16.5f, kDim, 2}, "R", IRECT(cx + d, cy - d - 26, cx + d + 26, cy - d));
            Text({"Label", 16.5f, kDim, 1}, "M", IRECT(cx - 20, cy - rad + 2, cx + 20, cy - rad + 28));
            Text({"LabelBold", 19.5f, c, 0}, name, IRECT(r.L + 10, r.T + 4, r.L + 140, r.T + 32));
            if (an.hasFrame) {
                float p = 1e-6f;
                // Finds the largest sample to scale the picture to the signal. Starting at 1e-6
                // prevents a division by zero in silence.
                for (const auto& pt : an.scope) p = std::max({p, std::fabs(pt.left), std::fabs(pt.right)});
                // The farthest possible point has both channels at p and lies 1.4142 * p from the
                // centre, so this factor puts it on the circle and every other point inside.
                const float k = rad / (1.4142f * p);
                nvgBeginPath(vg);
                for (const auto& pt : an.scope) {
                    const float x = cx + 0.7071f * (pt.right - pt.left) * k, y = cy - 0.7071f * (pt.left + pt.right) * k;
                    nvgRect(vg, X(x - 0.8f), Y(y - 0.8f), 1.6f * scale, 1.6f * scale);
                }
                nvgFillColor(vg, rgb(c, 200.0f / 255));
                nvgFill(vg);
            }
            const double sl = an.meanSquare[0], sr = an.meanSquare[1];
            std::string corr = "Korr. --";
            // Uses the same -80 dB limit as StereoValue, so silence shows dashes. Otherwise equal
            // channels give +1.00 and inverted ones -1.00, with the clamp catching rounding beyond
            // that.
            if (10 * std::log10((sl + sr) / 2 + 1e-30) > -80) {
                char t[32];
                std::snprintf(t, sizeof t, "Korr. %+.2f", std::clamp(an.crossMean / std::sqrt(sl * sr + 1e-30), -1.0, 1.0));
                corr = t;
            }
            Text({"Label", 19.5f, kAxis, 2}, corr, IRECT(r.R - 200, r.B - 32, r.R - 10, r.B - 4));
        };
        // Here view 2 gives the heard mix the whole area, and the other views put both mixes side
        // by side.
        if (view == 2) {
            if (hearingB) scope(anB, IRECT(84, 270, 916, 636), "MIX B", colourB());
            else scope(anA, IRECT(84, 270, 916, 636), "MIX A", colourA());
        } else {
            scope(anA, IRECT(84, 270, 494, 636), "MIX A", colourA());
            scope(anB, IRECT(506, 270, 916, 636), "MIX B", colourB());
        }
        DrawFilterRow();
        return;
    }
    Cycle(IRECT(724, 214, 918, 260), "Differenz B − A", [this] { stereoDiff = !stereoDiff; }, stereoDiff);
    const auto value = [mode](const kelvane::MixAnalyzer& an, int i) {
        return StereoValue(mode, an.averageLeft[std::size_t(i)], an.averageRight[std::size_t(i)],
                           an.averageCross[std::size_t(i)]);
    };
    // Keeps the largest width seen at each point. This happens while drawing, so it advances only
    // in Width mode with hold on. Both mixes are updated whatever the view shows, which keeps
    // their held curves complete when the view changes.
    if (mode == 0 && stereoHold) {
        const kelvane::MixAnalyzer* an[2] = {&anA, &anB};
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < n; ++i) {
                const float w = value(*an[side], i);
                float& h = holdWidth[side][std::size_t(i)];
                // The first finite value replaces the NaN, and later ones only if larger.
                if (std::isfinite(w) && (!std::isfinite(h) || w > h)) h = w;
            }
    }
    // Width runs from 0 to 1 and balance from -1 to 1. As a difference, width uses -0.5 to 0.5 and
    // balance keeps -1 to 1; larger differences are clamped to the edge by BinCurve.
    const double top = stereoDiff && mode == 0 ? 0.5 : 1, bottom = stereoDiff ? (mode == 0 ? -0.5 : -1) : (mode == 0 ? 0 : -1);
    struct Panel {
        IRECT r;
        bool a, b, own;
    };
    std::vector<Panel> panels;
    if (view == 1) panels = {{IRECT(84, 270, 916, 433), true, false, true}, {IRECT(84, 443, 916, 606), false, true, true}};
    else panels = {{IRECT(84, 270, 916, 606), view == 2 || !hearingB, view == 2 || hearingB, false}};
    for (const Panel& pn : panels) {
        const IRECT& r = pn.r;
        FillRect(r.L, r.T, r.R, r.B, kChart);
        nvgStrokeColor(vg, rgb(kOutline));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
        FreqGrid(r, false);
        const double range = top - bottom;
        // Short panels get three lines and tall ones five. Where the scale has negative values,
        // the zero line is emphasised.
        ValueGrid(r, top, bottom, r.H() <= 200 ? range / 2 : range / 4, mode == 0 && !stereoDiff ? "%.2f" : "%+.1f",
                  mode == 1 || stereoDiff);
        if (stereoDiff) {
            Text({"LabelBold", 19.5f, kBright, 2}, "B − A", IRECT(r.R - 140, r.T + 4, r.R - 10, r.T + 32));
        } else {
            Text({"Label", 16.5f, kDim, 0}, mode == 0 ? "gegenphasig" : "rechts", IRECT(r.L + 8, r.T + 2, r.L + 260, r.T + 28));
            Text({"Label", 16.5f, kDim, 0}, mode == 0 ? "mono" : "links", IRECT(r.L + 8, r.B - 28, r.L + 200, r.B - 2));
        }
        if (!anA.hasFrame && !anB.hasFrame) {
            Text({"Label", 24, kDim, 1}, "Wiedergabe starten, dann wird gemessen.", r);
            continue;
        }
        if (stereoDiff) {
            if (!anB.hasFrame) {
                Text({"Label", 24, kDim, 1}, "Für die Differenz wird MIX B gebraucht.", r);
                continue;
            }
            // Positive values mean B is wider, or further right in balance. If either mix is
            // silent at a point, its NaN carries through the subtraction and leaves a gap.
            BinCurve(r, anA, [&](int i) { return value(anB, i) - value(anA, i); }, top, bottom, kBright, 1, 2.4f, false);
        } else {
            if (mode == 0 && stereoHold) {
                if (pn.a) BinCurve(r, anA, [&](int i) { return holdWidth[0][std::size_t(i)]; }, top, bottom, colourA(), 120.0f / 255, 1.2f, false);
                if (pn.b) BinCurve(r, anB, [&](int i) { return holdWidth[1][std::size_t(i)]; }, top, bottom, colourB(), 120.0f / 255, 1.2f, false);
            }
            // The fill runs to the lower edge, which is zero only for width; in balance zero lies
            // in the middle. Shared panels stay unfilled so that one mix doesn't cover the other.
            const bool fill = mode == 0 && pn.own;
            if (pn.a && anA.hasFrame) BinCurve(r, anA, [&](int i) { return value(anA, i); }, top, bottom, colourA(), 1, 2.4f, fill);
            if (pn.b && anB.hasFrame) BinCurve(r, anB, [&](int i) { return value(anB, i); }, top, bottom, colourB(), 1, 2.4f, fill);
        }
        BandOverlay(r);
        if (pn.own && !stereoDiff)
            Text({"LabelBold", 19.5f, pn.a ? colourA() : colourB(), 2}, pn.a ? "MIX A" : "MIX B",
                 IRECT(r.R - 120, r.B - 32, r.R - 10, r.B - 4));
    }
    FreqGrid(IRECT(84, 270, 916, 606), true);
    DrawFilterRow();
}

}  // namespace ambrit_ui
