// Which plots of a report are shown, in which rows, with which panel options.
#include <cstring>

#include "sk_ui/plot_panel.h"

namespace sk_ui {

namespace {

// Tests only the first five characters, so a label with a unit after the word still counts. A
// shorter or empty label simply does not match.
bool IsPhase(const kelvane::Plot& plot) { return plot.yLabel.compare(0, 5, "Phase") == 0; }

}  // namespace

// Filters the plots, groups them into rows, then shares out the area. The panels point into
// report.plots, so the report must outlive the result and its plots must not be moved meanwhile.
std::vector<ReportPanel> LayoutReport(const Rect& area, const kelvane::Report& report, int decayView,
                                      bool showStatic) {
    std::vector<std::vector<const kelvane::Plot*>> rows;
    for (const kelvane::Plot& plot : report.plots) {
        // On the frequency page phase plots get no panel of their own; DrawReport lays them over
        // their partner through PhaseCompanion.
        if (report.page == kelvane::Page::Frequency && IsPhase(plot)) continue;
        if (decayView == 0 && plot.waterfall) continue;
        if (!showStatic && plot.title == "Static curve") continue;
        // A paired plot joins the last row kept so far. When no row has been kept yet, it opens
        // one itself.
        if (plot.pairWithPrevious && !rows.empty()) rows.back().push_back(&plot);
        else rows.push_back({&plot});
    }
    std::vector<ReportPanel> out;
    if (rows.empty()) return out;
    constexpr float kGap = 8;
    float weight = 0;
    // Only the first plot of a row sets its height; the weights of the plots beside it are not
    // counted.
    for (const auto& row : rows) weight += row.front()->heightWeight;
    // Rows that weigh nothing in total share the height evenly.
    const bool even = !(weight > 0);
    // The early return for no rows matters here, since size() - 1 is unsigned and would wrap. With
    // a height of 408 and two rows weighing 3 and 1, usable is 400, the rows get 300 and 100, and
    // the second starts at 308.
    const float usable = area.h - kGap * float(rows.size() - 1);
    float y = area.y;
    for (const auto& row : rows) {
        const float h = even ? usable / float(rows.size()) : row.front()->heightWeight * usable / weight;
        const float k = float(row.size());
        const float w = (area.w - kGap * (k - 1)) / k;
        for (size_t j = 0; j < row.size(); ++j) out.push_back({row[j], {area.x + float(j) * (w + kGap), y, w, h}});
        y += h + kGap;
    }
    return out;
}

// Finds the first phase plot that has curves and the same difference flag, so a difference plot is
// never given the phase of a plain one. The result points into the report, or is null when nothing
// fits.
const kelvane::Plot* PhaseCompanion(const kelvane::Report& report, const kelvane::Plot& plot) {
    for (const kelvane::Plot& p : report.plots)
        if (IsPhase(p) && p.difference == plot.difference && !p.series.empty()) return &p;
    return nullptr;
}

void DrawReport(NVGcontext* vg, const Rect& area, const kelvane::Report& report, kelvane::Lang lang, float pointerX,
                float pointerY, bool showPhase, int decayView, AxisMemory* axisMemory, double zoomLo, double zoomHi,
                bool showStatic, const std::set<std::string>* hiddenCurves,
                std::vector<std::pair<Rect, std::string>>* legendHits) {
    const bool frequency = report.page == kelvane::Page::Frequency;
    for (const ReportPanel& panel : LayoutReport(area, report, decayView, showStatic)) {
        PanelView view;
        view.decayView = decayView;
        view.zoomLo = zoomLo;
        view.zoomHi = zoomHi;
        view.hiddenCurves = hiddenCurves;
        view.legendHits = legendHits;
        if (frequency) {
            view.stickyY = true;
            // The axis memory is looked up by plot key, so each plot has its own entry. The phase
            // axis below uses the phase plot's key and therefore keeps a range separate from the
            // main one.
            StickyRange(axisMemory, PlotKey(*panel.plot), *panel.plot, view.yLo, view.yHi);
            if (showPhase) {
                if (const kelvane::Plot* phase = PhaseCompanion(report, *panel.plot)) {
                    view.phasePlot = phase;
                    view.stickyPhase = true;
                    StickyRange(axisMemory, PlotKey(*phase), *phase, view.phaseLo, view.phaseHi);
                }
            }
        }
        DrawPlotPanel(vg, *panel.plot, panel.rect, lang, pointerX, pointerY, view);
    }
}

}  // namespace sk_ui
