#pragma once
// The report area: which plots of a report are shown and in which rows, and the drawing of
// one plot panel (frame and axes, curves and marks, legend and pointer read-out). The pieces
// that decide geometry and texts are free functions of their own, so they can be checked
// without drawing.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kelvane/report.h"
#include "kv/canvas.h"
#include "sk_ui/frame.h"
#include "sk_ui/plot_axes.h"
#include "sk_ui/plot_draw.h"

namespace sk_ui {

// One shown plot and its panel rectangle.
struct ReportPanel {
    const kelvane::Plot* plot = nullptr;
    Rect rect;
};

// The shown plots of a report in rows: Frequency-page phase plots, waterfall plots with the
// decay view off and the static curve with its switch off are left out; rows share the height
// by the weight of their first plot, 8 px apart, and split their width evenly.
std::vector<ReportPanel> LayoutReport(const Rect& area, const kelvane::Report& report, int decayView,
                                      bool showStatic);

// The phase plot drawn over a Frequency panel: the report's first plot whose y label begins
// with "Phase", whose difference flag equals this plot's and which has series.
const kelvane::Plot* PhaseCompanion(const kelvane::Report& report, const kelvane::Plot& plot);

// Draws the shown report into area. Remembered ranges (Frequency page only) go to axisMemory,
// legend rectangles are appended to legendHits; both may be null.
void DrawReport(NVGcontext* vg, const Rect& area, const kelvane::Report& report, kelvane::Lang lang, float pointerX,
                float pointerY, bool showPhase, int decayView, AxisMemory* axisMemory, double zoomLo, double zoomHi,
                bool showStatic, const std::set<std::string>* hiddenCurves,
                std::vector<std::pair<Rect, std::string>>* legendHits);

// The values one panel's drawing stages share: inner area, shown ranges (after zoom) and the
// mappings from values to pixels.
struct PlotFrame {
    bool drawable = false;  // false when the inner area is below 20 x 12
    float ix = 0, iy = 0, iw = 0, ih = 0;
    bool logX = false;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    bool phase = false;
    double p0 = 0, p1 = 1;
    // ln x0 and iw / ln(x1 / x0) of a log axis, so a point costs one logarithm.
    double lnX0 = 0, logScale = 0;

    float X(double x) const;
    float Y(double y) const;  // pinned to [y0, y1]
    float P(double p) const;  // phase axis, pinned to [p0, p1]
};
PlotFrame MakePlotFrame(const kelvane::Plot& plot, const Rect& panel, const PanelView& view);

struct AxisTick {
    double value = 0;
    std::string label;
};
// The x axis's ticks: 1, 2 and 5 times each power of ten on a log axis, NiceTicks over 5
// intervals on a linear one.
std::vector<AxisTick> XAxisTicks(const PlotFrame& frame);

// "Nyquist 22.05 kHz", with the language's decimal mark.
std::string NyquistLabel(double nyquistHz, kelvane::Lang lang);

// A phase curve's legend label and colour, and whether it is hidden.
std::string PhaseLabel(const kelvane::Series& series, kelvane::Lang lang);
NVGcolor PhaseColor(const kelvane::Series& series);  // before the channel shade
bool PhaseHidden(const PanelView& view, const kelvane::Series& series, kelvane::Lang lang);

// The legend's entries in order.
struct LegendEntry {
    std::string label;
    NVGcolor colour;
    bool dashed = false;
};
std::vector<LegendEntry> LegendEntries(const kelvane::Plot& plot, const PanelView& view, kelvane::Lang lang);

// Legend items placed in right-aligned rows in the top right corner of the inner area; rows
// that do not fit are dropped.
struct LegendItem {
    float x = 0, y = 0, w = 0;
    int entry = 0;
};
std::vector<LegendItem> LayoutLegend(const std::vector<float>& widths, const PlotFrame& frame);

// The pointer read-out's text; empty while the pointer is outside the inner area.
std::string ReadoutText(const kelvane::Plot& plot, const PlotFrame& frame, const PanelView& view,
                        kelvane::Lang lang, float pointerX, float pointerY);

// One plot panel: frame and axes, curves and marks, legend and read-out. Waterfall plots go
// to the waterfall (decay view 1) or the decay map (decay view 2).
void DrawPlotPanel(NVGcontext* vg, const kelvane::Plot& plot, const Rect& panel, kelvane::Lang lang, float pointerX,
                   float pointerY, const PanelView& view);

}  // namespace sk_ui
