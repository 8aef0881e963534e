// KV Ambrit's Loudness tab: the short-term history of A and B around the play position (or the
// band view beside it) and the table of whole-file figures; the time area and loop band every time view shares.
#include "ambrit/ambrit_app.h"
#include "ambrit_ui/main_view.h"
#include "kit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ambrit_ui {
using namespace kit;

namespace {
constexpr unsigned kTable = 0x14202A, kTableRule = 0x24333E;

// Length in seconds, counted from the left channel. A null file, a file without its source or a
// rate that is not positive gives 0, so callers can pass a file that is not loaded without
// checking it first.
double lengthOf(const kelvane::PreparedFile* f) {
    return f && f->source && f->profile.rate > 0 ? double(f->source->left.size()) / f->profile.rate : 0.0;
}

// A curve value (one per 0.1 s) at a time, or NaN outside the curve.
double curveAt(const std::vector<float>& curve, double t) {
    // The cast below cuts toward zero, so a time such as -0.05 s would still read entry 0, while
    // -0.1 s and earlier stop here. The NaN survives an added gain and becomes "--" in
    // LoudnessText.
    if (t <= -0.1) return std::nan("");
    const auto i = static_cast<long long>(t / 0.1);
    if (i < 0 || i >= static_cast<long long>(curve.size())) return std::nan("");
    return curve[std::size_t(i)];
}
}  // namespace

// Start of the 90 s window, with the position in its middle until an end of the track gets in the
// way. With 300 s of audio, position 200 gives 155 and position 290 gives 210, so the window ends
// with the track. Anything of 90 s or less starts at 0.
double LoudnessWindowStart(double longest, double position) {
    return std::max(0.0, std::min(std::max(1.0, longest) - 90.0, position - 45.0));
}

// Makes a time view respond to the mouse and draws the selection and the cue flags on it.
// area.rect and markerTop are view pixels. The area for the whole view is registered before the
// flags because HitSearch starts with the newest entry; the other way round the flags could not be
// grabbed.
void MainView::TimeAxis(const TimeArea& area, float markerTop) {
    Hit(area.rect, [this, area](float x, float, const IMouseMod& mod) {
        if (mod.R) return;
        // A press alone does not decide between seeking and looping; OnMouseUp does that by the
        // distance moved. The area is copied so that the release is converted with the start and
        // span the press was made on, even if the window has scrolled since.
        drag = 1;
        dragArea = area;
        dragFrom = dragAt = x;
    });
    const IRECT& r = area.rect;  // view pixels
    // Several views can show time at once, so the corner of the rectangle tells which one the drag
    // began in. The 5 unit threshold is the one OnMouseUp uses, so the band shows up when letting
    // go would set a loop.
    if (drag == 1 && dragArea.rect.L == r.L && dragArea.rect.T == r.T && std::fabs(dragAt - dragFrom) >= 5 * scale) {
        nvgBeginPath(vg);
        nvgRect(vg, std::min(dragFrom, dragAt), r.T, std::fabs(dragAt - dragFrom), r.H());
        nvgFillColor(vg, rgb(colourA(), 50.0f / 255));
        nvgFill(vg);
    }
    const kelvane::Engine& e = app.engine;
    for (int i = 0; i < 4; ++i) {
        const double c = e.cues[i];
        // Written as !(c >= 0) so that NaN is skipped along with the -1 of a cleared cue. The span
        // test also has to come before the division that follows.
        if (!(c >= 0) || c < area.start || c > area.start + area.span || area.span <= 0) continue;
        const float x = float(r.L + (c - area.start) / area.span * r.W());
        // Dotted line, dashes of 5 units.
        nvgBeginPath(vg);
        // One path holds all dashes: 5 units drawn, 5 left out. The last dash is cut at the bottom
        // edge.
        for (float y = markerTop; y < r.B; y += 10 * scale) {
            nvgMoveTo(vg, x, y);
            nvgLineTo(vg, x, std::min(r.B, y + 5 * scale));
        }
        nvgStrokeColor(vg, rgb(0xFAD65C));
        nvgStrokeWidth(vg, 1.6f * scale);
        nvgStroke(vg);
        const IRECT flag(x, markerTop, x + 40 * scale, markerTop + 28 * scale);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, flag.L, flag.T, flag.W(), flag.H(), 3 * scale);
        nvgFillColor(vg, rgb(0xFAD65C));
        nvgFill(vg);
        // The flag is in view pixels, but Text expects layout units and scales them itself, so the
        // view's origin and scale are taken out again here.
        const float lx = (flag.L - mRECT.L) / scale, ly = (flag.T - mRECT.T) / scale;
        Text({"LabelBold", 19.5f, 0x281E00, 1}, "C" + std::to_string(i + 1), IRECT(lx, ly, lx + 40, ly + 28));
        // A right press clears the cue to -1, which the check above skips in the next frame. A
        // left press starts drag 2, in which OnMouseDrag moves the cue. The area and the index are
        // captured by value because the callback runs after this call has returned.
        Hit(flag, [this, area, i](float px, float, const IMouseMod& mod) {
            if (mod.R) {
                app.engine.cues[i] = -1;
                return;
            }
            drag = 2;
            dragArea = area;
            dragIndex = i;
            dragFrom = dragAt = px;
        });
    }
}

// Draws a label on a dark plate that is only as wide as the text. Measure works in pixels and the
// rectangle in layout units, hence the factor on the way into Fit and the division after it. A
// label 640 wide leaves 620 for text, with 10 units of padding on each side.
void MainView::LaneLabel(unsigned c, const std::string& text, const IRECT& lr) {
    const TextStyle st{"LabelBold", 24, c, 0};
    const std::string shown = Fit([&](const std::string& t) { return Measure(st, t); }, text, (lr.W() - 20) * scale);
    const float w = Measure(st, shown) / scale;
    FillRectA(lr.L, lr.T, std::min(lr.L + w + 20, lr.R), lr.B, 0x101820, 215.0f / 255, 5);
    Text(st, shown, IRECT(lr.L + 10, lr.T, lr.R, lr.B));
}

void MainView::DrawPlayback() {
    kelvane::Engine& e = app.engine;
    FillRect(24, 212, 924, 674, 0x0F1922);
    const kelvane::PreparedFile* A = e.fileA.get();
    // The selection can be negative or lie past the prepared files, and the slot itself can be
    // empty; B is null in each of these cases.
    const int sel = e.selectedB;
    const kelvane::PreparedFile* B =
        sel >= 0 && std::size_t(sel) < e.files.size() ? e.files[std::size_t(sel)].get() : nullptr;
    const double dA = lengthOf(A), dB = lengthOf(B);
    const double oB = B ? e.offsetSeconds(std::size_t(sel)) : 0.0;
    // The time scale is A's. A moment in B lies oB earlier on it, so with A at 180 s, B at 200 s
    // and an offset of 5 s the axis runs to 195 s. The minimum of 1 s keeps the divisions by T
    // valid when nothing is loaded.
    const double T = std::max({1.0, dA, B ? dB - oB : 0.0});
    const double p = double(e.renderer.publishedPlayhead.load()) / e.sampleRate;
    const int mode = viewMode[0];
    const bool hearingB = e.renderer.publishedRole.load() == kelvane::kRoleB;
    // Single view shows just the side being heard, the other two modes show both. B also needs a
    // file, whereas A without one still gets its placeholder label.
    const bool showA = mode != 0 || !hearingB, showB = (mode != 0 || hearingB) && B;
    const IRECT laneA = mode == 1 ? IRECT(44, 288, 904, 436) : IRECT(44, 310, 904, 620);
    const IRECT laneB = mode == 1 ? IRECT(44, 490, 904, 638) : IRECT(44, 310, 904, 620);
    const TimeArea area{R(44, 212, 904, 640), 0, T};
    // The band goes under the waveforms, while the cues and the selection from TimeAxis are drawn
    // over them.
    DrawLoopBand(area);
    const bool layer = mode == 2;
    const float alpha = (layer ? 170.0f : 225.0f) / 255;
    if (showA && A) DrawThumb(A->thumbnail, dA, 0, 0, T, laneA, colourA(), alpha, layer);
    if (showB) DrawThumb(B->thumbnail, dB, oB, 0, T, laneB, colourB(), alpha, layer);
    for (int i = 0; i <= 6; ++i) {
        const float x = 44 + float(i) * 860 / 6;
        // Clock gives text such as 01:30.000, of which the first five characters are kept. The
        // outer two labels are aligned inward so that they stay within the lane.
        const std::string label = Clock(i * T / 6).substr(0, 5);
        const IRECT r = i == 0 ? IRECT(x, 642, x + 50, 672) : i == 6 ? IRECT(x - 50, 642, x, 672) : IRECT(x - 50, 642, x + 50, 672);
        Text({"Label", 19.5f, kAxis, i == 0 ? 0 : i == 6 ? 2 : 1}, label, r);
    }
    TimeAxis(area, Y(218));
    if (showA) LaneLabel(colourA(), A ? "A · " + fileName(A->path) : "A · keine Datei", IRECT(56, 250, 696, 284));
    if (showB) {
        // In Dual, B's label sits above its own lane. When both share a lane it goes below A's
        // label, and when B is alone it takes A's place.
        const float y = mode == 1 ? 452 : showA ? 290 : 250;
        LaneLabel(colourB(), "B · " + fileName(B->path), IRECT(56, y, 696, y + 34));
    }
    const float x = 44 + float(std::clamp(p / T, 0.0, 1.0)) * 860;
    Line(x, 218, x, 640, kBright, 2);
}

void MainView::DrawLoopBand(const TimeArea& area) {
    const kelvane::Engine& e = app.engine;
    const double t0 = area.start, d = area.span;
    // The negated comparisons reject NaN as well as loops that lie wholly outside the area. A loop
    // that reaches in from outside is clipped: in a window from 60 to 150 s, a loop from 50 to 80
    // s begins at the left edge and covers 20/90 of the width.
    if (!e.loop || !(e.loopEnd > t0) || !(e.loopStart < t0 + d) || d <= 0) return;
    const IRECT& r = area.rect;  // view pixels
    const float x0 = std::max(r.L, float(r.L + (e.loopStart - t0) / d * r.W()));
    const float x1 = std::min(r.R, float(r.L + (e.loopEnd - t0) / d * r.W()));
    nvgBeginPath(vg);
    nvgRect(vg, x0, r.T, x1 - x0, r.H());
    nvgFillColor(vg, rgb(colourA(), 38.0f / 255));
    nvgFill(vg);
    for (const float x : {x0, x1}) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, x, r.T);
        nvgLineTo(vg, x, r.B);
        nvgStrokeColor(vg, rgb(colourA(), 160.0f / 255));
        nvgStrokeWidth(vg, 1.5f * scale);
        nvgStroke(vg);
    }
}

void MainView::DrawLoudness() {
    kelvane::Engine& e = app.engine;
    const bool matching = e.matching;
    // The user's choice in loudnessMatched is kept while matching is off and takes effect again
    // when it returns. Until then both gains are 0 and the figures are those of the files.
    const bool shownMatched = matching && loudnessMatched;
    const double gA = shownMatched ? e.attenuationDb() + e.trimA : 0.0;
    const double gB = shownMatched ? e.gainBDb() : 0.0;
    const int sel = e.selectedB;
    const bool hasSel = sel >= 0 && std::size_t(sel) < e.library.entries.size();
    const double oB = hasSel ? e.offsetSeconds(std::size_t(sel)) : 0.0;
    const double p = double(e.renderer.publishedPlayhead.load()) / e.sampleRate;
    const kelvane::PreparedFile* A = e.fileA.get();
    const kelvane::PreparedFile* B =
        hasSel && std::size_t(sel) < e.files.size() ? e.files[std::size_t(sel)].get() : nullptr;

    Text({"Label", 24, kBright, 0}, "Anzeige", IRECT(30, 214, 130, 260));
    Segments(132, 214, 46, {{"Original", 132}, {"Matched", 136}}, shownMatched ? 1 : 0,
             [this](int i) { loudnessMatched = i == 1; }, matching);
    Segments(700, 214, 46, {{"Verlauf", 106}, {"Bänder", 106}}, loudnessBands ? 1 : 0,
             [this](int i) { loudnessBands = i == 1; }, true);
    // The history and the bands share the same space, and both get the same display gains. The
    // table below them is drawn in either case.
    if (loudnessBands) {
        Segments(424, 214, 46, {{"Balken", 88}, {"Kurve", 86}, {"Beides", 92}}, bandStyle,
                 [this](int i) { bandStyle = i; }, true);
        DrawBandLoudness(A, B, gA, gB, shownMatched);
    } else {
        Text({"Label", 19.5f, kDim, 0}, matching ? "Short-Term, 90 s um die Position" : "Lautheitsabgleich ist aus",
             IRECT(424, 214, 694, 260));
        DrawLoudnessHistory(A, B, gA, gB, oB, p);
    }
    DrawLoudnessTable(A, B, gA, gB, oB, p, shownMatched);
}

void MainView::DrawLoudnessHistory(const kelvane::PreparedFile* A, const kelvane::PreparedFile* B, double gA,
                                   double gB, double oB, double p) {
    kelvane::Engine& e = app.engine;
    const int mode = viewMode[5];
    const bool hearingB = e.renderer.publishedRole.load() == kelvane::kRoleB;
    const bool showA = mode != 0 || !hearingB, showB = mode != 0 || hearingB;
    const double T = std::max(lengthOf(A), lengthOf(B) - oB);
    const double t0 = LoudnessWindowStart(T, p);
    struct Plot {
        float l, t, r, b;
        bool a, b2;
    };
    std::vector<Plot> plots;
    if (mode == 1) plots = {{100, 272, 924, 375, true, false}, {100, 385, 924, 488, false, true}};
    else plots = {{100, 272, 924, 488, true, true}};
    for (const Plot& pl : plots) {
        FillRect(pl.l, pl.t, pl.r, pl.b, kChart);
        // FillRect leaves its rectangle as NanoVG's current path, so this stroke outlines the
        // chart without building it again. No other path may be started in between.
        nvgStrokeColor(vg, rgb(kOutline));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
        const float h = pl.b - pl.t;
        // Maps -6 LUFS to the top and -36 to the bottom and holds anything beyond at the edge. In
        // the tall chart of 216 units, -21 lands in the middle at 380.
        const auto yOf = [&](double lufs) {
            return std::clamp(float(pl.t + h * (-6.0 - lufs) / 30.0), pl.t, pl.b);
        };
        for (int level = -6; level >= -36; level -= (h > 150 ? 6 : 12)) {
            const float y = yOf(level);
            Line(pl.l, y, pl.r, y, kGrid, 1, 1, false);
            Text({"Label", 19.5f, kAxis, 2}, std::to_string(level), IRECT(52, y - 13, pl.l - 10, y + 13));
        }
        const TimeArea area{R(pl.l, pl.t, pl.r, pl.b), t0, 90};
        DrawLoopBand(area);
        // Draws one short-term curve as separate runs, so that a gap stays empty and is not
        // bridged by a line. Entry i belongs to 0.1 * i seconds in the file; the offset moves it
        // to A's time, so with an offset of 2 s entry 50 appears at 3 s.
        const auto curve = [&](const kelvane::PreparedFile* f, double offset, double gain, unsigned colour) {
            const std::vector<float>& c = f->profile.shortTerm;
            bool open = false;
            nvgBeginPath(vg);
            for (std::size_t i = 0; i < c.size(); ++i) {
                const double t = 0.1 * double(i) - offset;
                // The level is tested before the gain is added, so matching does not change where
                // the gaps are. NaN and minus infinity fail the test too.
                const bool drawn = t >= t0 && t <= t0 + 90 && c[i] >= -100;
                if (!drawn) {
                    // The finished run is stroked and a new path begun; without the new path, the
                    // next stroke would paint this run a second time.
                    if (open) {
                        nvgStrokeColor(vg, rgb(colour));
                        nvgStrokeWidth(vg, 2.4f * scale);
                        nvgStroke(vg);
                        nvgBeginPath(vg);
                    }
                    open = false;
                    continue;
                }
                const float x = float(pl.l + (t - t0) / 90 * (pl.r - pl.l)), y = yOf(c[i] + gain);
                if (!open) nvgMoveTo(vg, X(x), Y(y));
                else nvgLineTo(vg, X(x), Y(y));
                open = true;
            }
            // A run that lasts to the end of the curve has met no gap to stroke it, so that
            // happens here.
            if (open) {
                nvgStrokeColor(vg, rgb(colour));
                nvgStrokeWidth(vg, 2.4f * scale);
                nvgStroke(vg);
            }
        };
        if (pl.b2 && showB && B) curve(B, oB, gB, colourB());
        if (pl.a && showA && A) curve(A, 0, gA, colourA());
        if (mode == 1)
            Text({"LabelBold", 19.5f, pl.a ? colourA() : colourB(), 2}, pl.a ? "MIX A" : "MIX B",
                 IRECT(pl.r - 120, pl.b - 32, pl.r - 10, pl.b - 4));
        TimeAxis(area, Y(pl.t + 2));
        // The window stops at the end of the longer file, so a position beyond it can fall outside
        // and then has no line.
        if (p >= t0 && p <= t0 + 90) {
            const float x = float(pl.l + (p - t0) / 90 * (pl.r - pl.l));
            Line(x, pl.t, x, pl.b, kBright, 2);
        }
    }
    for (int k = 0; k <= 6; ++k) {
        const float x = 100 + 824.0f * float(k) / 6;
        const std::string label = Clock(t0 + 15.0 * k).substr(0, 5);
        const IRECT r = k == 0 ? IRECT(x, 490, x + 50, 520) : k == 6 ? IRECT(x - 50, 490, x, 520) : IRECT(x - 50, 490, x + 50, 520);
        Text({"Label", 19.5f, kAxis, k == 0 ? 0 : k == 6 ? 2 : 1}, label, r);
    }
    VerticalText(35, 381, {"LabelBold", 24.0f, kBright, 1}, "LUFS");
}

void MainView::DrawLoudnessTable(const kelvane::PreparedFile* A, const kelvane::PreparedFile* B, double gA,
                                 double gB, double oB, double p, bool shownMatched) {
    FillRect(24, 526, 924, 674, kTable, 5);
    nvgStrokeColor(vg, rgb(kOutline));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Text({"Label", 19.5f, kAxis, 0}, "Ganze Datei", IRECT(40, 528, 210, 554));
    Text({"Label", 16.5f, kDim, 0}, shownMatched ? "angeglichen" : "original", IRECT(40, 552, 210, 576));
    Line(214, 526, 214, 674, kTableRule, 1, 1, false);
    Line(24, 580, 924, 580, kTableRule, 1, 1, false);
    static const char* const cols[5][2] = {
        {"Integrated", "LUFS"}, {"Short-Term", "LUFS"}, {"Momentary", "LUFS"}, {"LRA", "LU"}, {"True Peak", "dBTP"}};
    for (int i = 0; i < 5; ++i) {
        const float l = 214 + 142.0f * float(i);
        if (i >= 1) Line(l, 526, l, 674, kTableRule, 1, 1, false);
        Text({"Label", 19.5f, kTitle, 1}, cols[i][0], IRECT(l, 528, l + 142, 556));
        Text({"Label", 16.5f, kDim, 1}, cols[i][1], IRECT(l, 554, l + 142, 578));
    }
    // Fills one row; at is in the file's own time, which is why B is called with p + oB. The gain
    // shifts loudness and true peak but not the loudness range, since a constant gain leaves a
    // range as it is. Without a file all cells stay "--".
    const auto row = [&](const kelvane::PreparedFile* f, double g, double at, float top, const char* name, unsigned c) {
        FillRect(40, top + 10, 64, top + 34, c, 4);
        Text({"LabelBold", 24, c, 0}, name, IRECT(76, top, 210, top + 44));
        std::string cells[5] = {"--", "--", "--", "--", "--"};
        if (f) {
            const kelvane::LoudnessProfile& pr = f->profile;
            cells[0] = LoudnessText(pr.integrated + g);
            cells[1] = LoudnessText(curveAt(pr.shortTerm, at) + g);
            cells[2] = LoudnessText(curveAt(pr.momentary, at) + g);
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.1f", pr.loudnessRange);
            cells[3] = buf;
            if (std::isfinite(pr.truePeak + g)) {
                std::snprintf(buf, sizeof buf, "%.1f", pr.truePeak + g);
                cells[4] = buf;
            }
        }
        for (int i = 0; i < 5; ++i) {
            const float l = 214 + 142.0f * float(i);
            Text({"Digits", 32, kBright, 1}, cells[i], IRECT(l, top, l + 142, top + 44));
        }
    };
    row(A, gA, p, 584, "MIX A", colourA());
    row(B, gB, p + oB, 628, "MIX B", colourB());
    if (A) {
        const double peakAt = A->profile.truePeakTime;
        // The rectangle is A's True Peak cell, the fifth column, starting at 214 + 4 * 142 = 782.
        // A click plays from one second before the peak, or from 0 if the peak comes earlier. The
        // time is copied because the file may have been replaced by the time of the click.
        Click(R(782, 584, 924, 628), [this, peakAt] { Seek(std::max(0.0, peakAt - 1.0)); });
    }
}

}  // namespace ambrit_ui
