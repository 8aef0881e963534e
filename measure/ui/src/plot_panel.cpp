// One plot panel: frame and axes, then curves and marks, then legend and read-out.
#include "sk_ui/plot_panel.h"

#include <algorithm>
#include <cmath>

#include "draw_helpers.h"
#include "brand/fit_label.h"
#include "kelvane/translate.h"
#include "sk_ui/theme.h"
#include "sk_ui/waterfall.h"

namespace sk_ui {

namespace {

using kelvane::Lang;
using kelvane::Plot;
using kelvane::Series;

constexpr col::Neutral kGridLines{{42, 44, 49}, {217, 216, 212}};
constexpr col::Neutral kImageGrid{{120, 124, 130}, {162, 160, 155}};
constexpr col::Neutral kLegendBox{{16, 18, 21}, {235, 234, 232}};

// Measuring and drawing must use the same spacing, or the plates and legend boxes would not fit
// their text.
float Spacing(const char* face) { return 0.2f * FaceScale(face); }

bool Finite(const kelvane::Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Nearest point to x: in log distance on a log axis; the first of equally near points.
const kelvane::Point* Nearest(const Series& s, double x, bool logX) {
    // Stays null for a series without points, so callers must check. The result points into
    // s.points and is valid only as long as that list is unchanged.
    const kelvane::Point* best = nullptr;
    double bestDist = 0;
    const double lx = logX ? std::log(x) : x;
    for (const kelvane::Point& p : s.points) {
        // The floor of 1e-300 keeps the logarithm finite for zero or negative x, which then counts
        // as very far away.
        const double d = logX ? std::fabs(std::log(std::max(p.x, 1e-300)) - lx) : std::fabs(p.x - x);
        if (!best || d < bestDist) {
            best = &p;
            bestDist = d;
        }
    }
    return best;
}

std::string Caption(const Plot& plot, Lang lang) {
    return std::string(plot.difference ? "\xce\x94 " : "") + kelvane::tr(plot.yLabel, lang) + "   x: " +
           kelvane::tr(plot.xLabel, lang);
}

}  // namespace

// Unlike Y and P this does not clamp: a value outside the range lands outside the frame, and the
// scissor cuts it. On a log axis from 20 to 20000, about 632 falls in the middle.
float PlotFrame::X(double x) const {
    if (logX) {
        // The short form uses values cached by MakePlotFrame; a frame without them takes the
        // longer form below with the same result.
        if (logScale != 0) return ix + float((std::log(std::max(x, 1e-300)) - lnX0) * logScale);
        return ix + iw * float(std::log(std::max(x, 1e-300) / x0) / std::log(x1 / x0));
    }
    return ix + iw * float((x - x0) / (x1 - x0));
}

// Screen y grows downwards, so the share is taken off the bottom edge. With -40 to 0 over 200
// pixels, -10 lands 50 below the top. Values outside the range stick to the edge.
float PlotFrame::Y(double y) const { return iy + ih - ih * float((std::clamp(y, y0, y1) - y0) / (y1 - y0)); }

float PlotFrame::P(double p) const { return iy + ih - ih * float((std::clamp(p, p0, p1) - p0) / (p1 - p0)); }

// The order matters: margins first, then ranges, then zoom, and the log cache last.
PlotFrame MakePlotFrame(const Plot& plot, const Rect& panel, const PanelView& view) {
    PlotFrame f;
    // The wider right margin leaves room for the phase axis labels.
    const float right = view.phasePlot ? 58.0f : 14.0f;
    f.ix = panel.x + 64;
    f.iy = panel.y + 30;
    f.iw = panel.w - 64 - right;
    f.ih = panel.h - 58;
    f.drawable = f.iw >= 20 && f.ih >= 12;
    // A log axis needs a positive start; otherwise the plot falls back to a linear axis.
    f.logX = plot.logX && plot.xMin > 0 && plot.xMax > plot.xMin;
    f.x0 = plot.xMin;
    f.x1 = plot.xMax > plot.xMin ? plot.xMax : plot.xMin + 1;
    f.y0 = view.stickyY ? view.yLo : plot.yMin;
    f.y1 = view.stickyY ? view.yHi : plot.yMax;
    // X, Y and P divide by the width of their range, so an empty or NaN range is widened to 1.
    if (!(f.y1 > f.y0)) f.y1 = f.y0 + 1;
    if (view.phasePlot) {
        f.phase = true;
        f.p0 = view.stickyPhase ? view.phaseLo : view.phasePlot->yMin;
        f.p1 = view.stickyPhase ? view.phaseHi : view.phasePlot->yMax;
        if (!(f.p1 > f.p0)) f.p1 = f.p0 + 1;
    }
    // Zoom: the page's window over the plot's range, kept inside the data's extent.
    if ((view.zoomLo != 0 || view.zoomHi != 1) && plot.grid.values.empty()) {
        // Zoom shares are taken in log units on a log axis, so they match shares of the screen
        // width: 0 to 1/3 of 20 to 20000 is 20 to 200.
        auto in = [&](double v) { return f.logX ? std::log(v) : v; };
        double a = in(f.x0), b = in(f.x1);
        // The extent starts as the plot's range and grows with the data, so the window can move
        // past the range to points beyond it.
        double c = a, d = b;
        for (const Series& s : plot.series)
            for (const kelvane::Point& p : s.points) {
                if (!std::isfinite(p.x) || (f.logX && p.x <= 0)) continue;
                const double v = in(p.x);
                c = std::min(c, v);
                d = std::max(d, v);
            }
        const double start = a + (b - a) * view.zoomLo, end = a + (b - a) * view.zoomHi;
        // A window that overshoots is moved back, not cut, and so keeps its width. With range 0 to
        // 10, data up to 12 and zoom 0.5 to 1.5, the window 5 to 15 becomes 2 to 12.
        const double w = std::min(end - start, d - c);
        if (start < c) a = c, b = c + w;
        else if (end > d) a = d - w, b = d;
        else a = start, b = end;
        if (f.logX) a = std::exp(a), b = std::exp(b);
        // A window that collapses keeps the plot's own range.
        if (b > a && std::isfinite(a) && std::isfinite(b) && (!f.logX || a > 0)) {
            f.x0 = a;
            f.x1 = b;
        }
    }
    // Computed after the zoom because both values depend on the final x0 and x1; taken earlier
    // they would place curves by the unzoomed range.
    if (f.logX) {
        f.lnX0 = std::log(f.x0);
        f.logScale = f.iw / std::log(f.x1 / f.x0);
    }
    return f;
}

std::vector<AxisTick> XAxisTicks(const PlotFrame& f) {
    std::vector<AxisTick> out;
    if (f.logX) {
        // Starts at the decade at or below x0 and keeps only 1, 2 and 5 times each power of ten
        // that lie inside: 20 to 20000 gives 20, 50, 100 and so on up to 20000. The size test
        // stops ranges with very many decades.
        for (double d = std::pow(10.0, std::floor(std::log10(f.x0))); d <= f.x1 && out.size() < 200; d *= 10)
            for (double m : {1.0, 2.0, 5.0}) {
                const double v = m * d;
                if (v >= f.x0 && v <= f.x1) out.push_back({v, AxisNumber(v)});
            }
        return out;
    }
    // Only the text is tidied; the tick itself keeps its exact position.
    for (double v : NiceTicks(f.x0, f.x1, 5)) out.push_back({v, AxisNumber(Tidy(v))});
    return out;
}

// Nine significant digits keep the usual rates exact: 22050 Hz reads 22.05 before the language's
// number format is applied.
std::string NyquistLabel(double nyquistHz, Lang lang) {
    return "Nyquist " + kelvane::detail::localNumber(detail::GeneralText(nyquistHz / 1000, 9), lang) + " kHz";
}

// The label is also the key under which the curve is hidden, so legend and PhaseHidden must both
// build it here.
std::string PhaseLabel(const Series& s, Lang lang) {
    std::string label = s.prefix.empty() ? "" : s.prefix + " ";
    label += kelvane::tr("Phase", lang);
    if (s.channel == 1 || s.channel == 2) label += " " + s.channelTag();
    return label;
}

// The series' own colour number is ignored: prefix "B" or a non-zero style takes slot 3, the rest
// slot 4.
NVGcolor PhaseColor(const Series& s) {
    return col::Pal(col::kSeries0 + ((s.prefix == "B" || s.style != 0) ? 3 : 4));
}

// Works like CurveHidden but matches the phase label instead of the curve name. A shared prefix or
// channel tag therefore hides a curve and its phase together.
bool PhaseHidden(const PanelView& view, const Series& s, Lang lang) {
    const std::set<std::string>* hidden = view.hiddenCurves;
    if (!hidden || hidden->empty()) return false;
    if (hidden->count(PhaseLabel(s, lang))) return true;
    if (!s.prefix.empty() && hidden->count(s.prefix)) return true;
    const std::string tag = s.channelTag();
    return !tag.empty() && hidden->count(tag);
}

std::vector<LegendEntry> LegendEntries(const Plot& plot, const PanelView& view, Lang lang) {
    std::vector<LegendEntry> out;
    // Both lists keep the order of first appearance, which becomes the order in the legend.
    std::vector<std::string> prefixes, names;
    for (const Series& s : plot.series) {
        if (std::find(prefixes.begin(), prefixes.end(), s.prefix) == prefixes.end()) prefixes.push_back(s.prefix);
        if (std::find(names.begin(), names.end(), s.name) == names.end()) names.push_back(s.name);
    }
    // With several prefixes and names the legend lists the parts instead of each combination. Two
    // non-empty prefixes, three names and two channels make 12 curves but only 3 + 2 + 2 = 7
    // entries.
    if (prefixes.size() > 1 && names.size() >= 2 && !names.front().empty()) {
        bool left = false, right = false;
        for (const std::string& name : names)
            for (size_t i = 0; i < plot.series.size(); ++i)
                if (plot.series[i].name == name) {
                    // The first series of that name sets the colour, by the same slot rule as
                    // SeriesColor but without the channel shade, which the L and R entries
                    // explain.
                    int slot = (plot.series[i].colour >= 0 ? plot.series[i].colour : int(i)) % 6;
                    if (slot < 0) slot += 6;
                    out.push_back({kelvane::tr(name, lang), col::Pal(col::kSeries0 + slot), false});
                    break;
                }
        for (const Series& s : plot.series) left |= s.channel == 1, right |= s.channel == 2;
        if (left) out.push_back({"L", ChannelShade(col::Label(), 1), false});
        if (right) out.push_back({"R", ChannelShade(col::Label(), 2), false});
        for (const std::string& prefix : prefixes) {
            if (prefix.empty()) continue;
            bool dashed = false;
            // One dashed series is enough to show the whole prefix as dashed.
            for (const Series& s : plot.series) dashed |= s.prefix == prefix && s.style != 0;
            out.push_back({prefix, col::Label(), dashed});
        }
    } else {
        for (size_t i = 0; i < plot.series.size(); ++i) {
            const Series& s = plot.series[i];
            out.push_back({kelvane::displayName(s, lang), SeriesColor(s, int(i)), s.style != 0});
        }
    }
    if (!plot.grid.values.empty()) {
        // On a grid plot the colours stand for the two kinds of cell, so these entries replace
        // those of the series.
        out.clear();
        out.push_back({kelvane::tr("Fundamental and harmonics", lang), col::Pal(col::kCyan), false});
        out.push_back({kelvane::tr("Mirror frequencies (aliasing)", lang), col::Pal(col::kRed), false});
    } else if (std::any_of(plot.marks.begin(), plot.marks.end(), [](const kelvane::Mark& m) { return m.aliasing; })) {
        out.push_back({kelvane::tr("Mirror frequencies (aliasing)", lang), col::Pal(col::kRed), false});
    }
    if (view.phasePlot)
        for (const Series& s : view.phasePlot->series)
            out.push_back({PhaseLabel(s, lang), ChannelShade(PhaseColor(s), s.channel), s.style != 0});
    return out;
}

// Fills rows from the widths in order, then sets each row against the right edge. The entry field
// links an item back to its index in widths.
std::vector<LegendItem> LayoutLegend(const std::vector<float>& widths, const PlotFrame& f) {
    const float maxRow = 0.7f * f.iw - 8;
    std::vector<std::vector<LegendItem>> rows;
    float rowWidth = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        // An item wider than the limit still gets a row of its own. With iw = 400 the limit is
        // 272, so of three items 100 wide the third starts a new row.
        if (rows.empty() || (!rows.back().empty() && rowWidth + widths[i] > maxRow)) {
            rows.emplace_back();
            rowWidth = 0;
        }
        rows.back().push_back({0, 0, widths[i], int(i)});
        rowWidth += widths[i] + 8;
    }
    std::vector<LegendItem> out;
    for (size_t r = 0; r < rows.size(); ++r) {
        const float y = f.iy + 13 + 17 * float(r);
        // Rows that would leave the frame are dropped, so the result can hold fewer items than
        // widths.
        if (y > f.iy + f.ih - 8) break;
        float x = f.ix + f.iw - 8;
        // Walks the row backwards from the right edge, which keeps the entries in reading order.
        for (auto it = rows[r].rbegin(); it != rows[r].rend(); ++it) {
            x -= it->w;
            it->x = x;
            it->y = y;
            x -= 8;
        }
        out.insert(out.end(), rows[r].begin(), rows[r].end());
    }
    return out;
}

std::string ReadoutText(const Plot& plot, const PlotFrame& f, const PanelView& view, Lang lang, float pointerX,
                        float pointerY) {
    // Written as a negated test so that a NaN pointer also counts as outside. The empty result
    // tells DrawPlotPanel to draw no cursor line either.
    if (!(pointerX >= f.ix && pointerX < f.ix + f.iw && pointerY >= f.iy && pointerY < f.iy + f.ih)) return {};
    const double share = (pointerX - f.ix) / f.iw;
    // The inverse of PlotFrame::X. On a log axis from 20 to 20000 a pointer halfway across gives
    // about 632.
    const double x = f.logX ? f.x0 * std::pow(f.x1 / f.x0, share) : f.x0 + (f.x1 - f.x0) * share;
    std::string text = AxisNumber(Tidy(x));
    // The unit is chosen from the label before translation, so it works in each language.
    if (plot.xLabel.compare(0, 9, "Frequency") == 0) text += " Hz";
    else if (plot.xLabel.find("/ ms") != std::string::npos) text += " ms";
    const kelvane::Grid& g = plot.grid;
    if (!g.values.empty()) {
        const double yv = f.y0 + (f.iy + f.ih - pointerY) * (f.y1 - f.y0) / f.ih;
        // A grid with equal x limits divides by zero here; the isfinite tests below reject the
        // outcome.
        const double cx = g.width * (x - g.xMin) / (g.xMax - g.xMin);
        const double cy = g.height * (yv - g.yMin) / (g.yMax - g.yMin);
        // Truncated towards zero, so just left of the first edge still reads column 0.
        if (std::isfinite(cx) && std::isfinite(cy) && cx > -1 && cy > -1 && cx < g.width && cy < g.height) {
            const int column = int(cx), row = int(cy);
            // Same layout as in GridImage: row after row, with row 0 at the lowest y. The size
            // check covers a short value list.
            const size_t i = size_t(row) * size_t(g.width) + size_t(column);
            if (i < g.values.size()) {
                const float v = g.values[i];
                text += "  ->  " + AxisNumber(Tidy(yv)) + " Hz  " + detail::FixedText(v, 0) + " dB";
                // At -100 dB and below GridColor is at its floor and the cell shows no mirror
                // colour, so the note is left out.
                if (i < g.cellFlags.size() && g.cellFlags[i] != 0 && v > -100)
                    text += "  " + kelvane::tr("Mirror frequencies (aliasing)", lang);
            }
        }
    }
    for (size_t i = 0; i < plot.series.size() && i < 6; ++i) {
        const Series& s = plot.series[i];
        // Shows the nearest stored point, not a value interpolated at the pointer.
        const kelvane::Point* p = Nearest(s, x, f.logX);
        if (!p) continue;
        text += "  |  " + kelvane::displayName(s, lang) + " " +
                kelvane::detail::localNumber(detail::FixedText(p->y, 2), lang);
    }
    if (view.phasePlot)
        for (const Series& s : view.phasePlot->series) {
            const kelvane::Point* p = Nearest(s, x, f.logX);
            if (!p) continue;
            text += "  |  " + (s.prefix.empty() ? "" : s.prefix + " ") + kelvane::tr("Phase", lang) + " " +
                    kelvane::detail::localNumber(detail::FixedText(p->y, 1), lang) + "\xc2\xb0";
        }
    return text;
}

// Paints from back to front: captions, background and axes, value grid, curves, marks, legend,
// read-out. Later parts cover earlier ones, so moving a block changes what stays visible.
void DrawPlotPanel(NVGcontext* vg, const Plot& plot, const Rect& panel, Lang lang, float pointerX, float pointerY,
                   const PanelView& view) {
    // Waterfall plots have their own drawing code and return before a frame is built, so they add
    // no legend hits.
    if (plot.waterfall) {
        if (view.decayView == 2) DrawDecayMap(vg, plot, panel, lang, pointerX, pointerY);
        else DrawWaterfall(vg, plot, panel, lang);
        return;
    }
    const PlotFrame f = MakePlotFrame(plot, panel, view);
    // A panel too small for a useful frame stays blank, title included.
    if (!f.drawable) return;
    const NVGcolor dim = col::Pal(col::kDim), bright = col::Pal(col::kBright), red = col::Pal(col::kRed);
    const float scale = col::LineScale();

    // Title and right-hand captions.
    FitLabel(vg, panel.x + 8, panel.y + 13, Upper(kelvane::displayTitle(plot, lang)), 11, panel.w * 0.5f, bright,
             1.4f, 0, "Michroma");
    // Right end of the next caption. The phase caption is drawn first and moves it left by its own
    // width plus 14, so the two do not overlap.
    float r = panel.x + panel.w - 12;
    NVGcolor phaseColour = col::Pal(col::kSeries0 + 4);
    if (view.phasePlot) {
        if (!view.phasePlot->series.empty()) phaseColour = PhaseColor(view.phasePlot->series.front());
        const std::string t = std::string(view.phasePlot->difference ? "\xce\x94 " : "") +
                              kelvane::tr(view.phasePlot->yLabel, lang);
        SetFont(vg, "Saira", 12);
        nvgFillColor(vg, phaseColour);
        r -= DrawTracked(vg, r, panel.y + 13, t.c_str(), Spacing("Saira"), 2) + 14;
    }
    FitLabel(vg, r, panel.y + 13, Caption(plot, lang), 12, panel.w * 0.45f, dim, 0.2f, 2, "Saira");

    // Background, value grid and labels.
    nvgBeginPath(vg);
    nvgRoundedRect(vg, f.ix, f.iy, f.iw, f.ih, 3);
    nvgFillColor(vg, col::Themed(col::kPlotBackground));
    nvgFill(vg);
    const NVGcolor gridLine = col::Themed(kGridLines);
    for (double t : PanelTicks(f.y0, f.y1, view.stickyY, f.ih)) {
        const float y = f.Y(t);
        // Half a pixel up with height 1 centres the line on the value.
        FillRect(vg, f.ix, y - 0.5f, f.iw, 1, gridLine);
        Text(vg, "Rajdhani", 12, f.ix - 6, y, AxisNumber(Tidy(t)), dim, 2);
    }
    if (plot.difference) FillRect(vg, f.ix, f.Y(0) - 0.5f, f.iw, 1, dim);
    for (const AxisTick& t : XAxisTicks(f)) {
        const float x = f.X(t.value);
        FillRect(vg, x - 0.5f, f.iy, 1, f.ih, gridLine);
        Text(vg, "Rajdhani", 12, x, f.iy + f.ih + 13, t.label, dim, 1);
    }
    for (double g : plot.xLines) {
        // The negated test also drops NaN positions.
        if (!(g >= f.x0 && g <= f.x1)) continue;
        const float x = f.X(g);
        for (float y = f.iy; y < f.iy + f.ih; y += 5) FillRect(vg, x - 0.5f, y, 1, 1.5f, dim);
    }

    // From here drawing is clipped to the frame. The axis labels lie outside it and so had to be
    // drawn before.
    nvgSave(vg);
    nvgScissor(vg, f.ix, f.iy, f.iw, f.ih);
    const kelvane::Grid& grid = plot.grid;
    if (!grid.values.empty()) {
        // Without an image the lines below are still drawn.
        if (const int image = GridImage(vg, grid)) {
            const float gx0 = f.X(grid.xMin), gx1 = f.X(grid.xMax), gy0 = f.Y(grid.yMax), gy1 = f.Y(grid.yMin);
            nvgBeginPath(vg);
            nvgRect(vg, gx0, gy0, gx1 - gx0, gy1 - gy0);
            // The pattern has the same origin and size as the rectangle, so the image fills it
            // exactly once.
            nvgFillPaint(vg, nvgImagePattern(vg, gx0, gy0, gx1 - gx0, gy1 - gy0, 0, image, 1));
            nvgFill(vg);
        }
        // The image covers the grid lines drawn earlier, so faint ones are laid over it.
        const NVGcolor imageGrid = col::Themed(kImageGrid, int(0.18f * 255 + 0.5f));
        for (double t : NiceTicks(f.y0, f.y1, f.ih < 90 ? 2 : 4)) FillRect(vg, f.ix, f.Y(t) - 0.5f, f.iw, 1, imageGrid);
        for (double t : NiceTicks(f.x0, f.x1, 5)) FillRect(vg, f.X(t) - 0.5f, f.iy, 1, f.ih, imageGrid);
    }
    // The value is placed on the y axis, as a horizontal line, and skipped when it lies above the
    // visible range.
    if (plot.nyquist > 0 && !f.logX && plot.nyquist <= f.y1) {
        const float row = f.Y(plot.nyquist);
        for (float x = f.ix; x < f.ix + f.iw; x += 8) FillRect(vg, x, row - 0.5f, 4.5f, 1.2f, red);
        Text(vg, "Saira", 12, f.ix + 8, row + 9, NyquistLabel(plot.nyquist, lang), red, 0);
    }
    if (plot.identityLine && !f.logX) {
        // Start and end of the stretch that both axes show, where y equals x.
        const double b = std::max(f.y0, f.x0), a = std::min(f.y1, f.x1);
        const float len = std::hypot(f.X(a) - f.X(b), f.Y(a) - f.Y(b));
        // Splits the line into pieces of about 6 pixels. The cap bounds the loop, and a very short
        // line becomes a single stroke.
        int n = std::isfinite(len) ? int(std::min(len / 6, 100000.0f)) : 1;
        if (n < 2) n = 1;
        nvgBeginPath(vg);
        // Draws each second piece: 60 pixels give n = 10 and five dashes.
        for (int i = 0; i < n; i += 2) {
            const double u = b + (a - b) * i / n, v = b + (a - b) * (i + 1) / n;
            nvgMoveTo(vg, f.X(u), f.Y(u));
            nvgLineTo(vg, f.X(v), f.Y(v));
        }
        nvgStrokeColor(vg, dim);
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    }
    if (view.phasePlot) {
        // The phase labels stand to the right of the frame, so clipping is lifted for them and set
        // again afterwards. Each restore needs its save, up to the final one after the marks.
        nvgRestore(vg);
        SetFont(vg, "Rajdhani", 12);
        nvgFillColor(vg, nvgTransRGBAf(phaseColour, phaseColour.a * 0.9f));
        for (double t : PanelTicks(f.p0, f.p1, view.stickyPhase, f.ih)) {
            const std::string label = AxisNumber(Tidy(t)) + "\xc2\xb0";
            DrawTracked(vg, f.ix + f.iw + 6, f.P(t), label.c_str(), Spacing("Rajdhani"), 0);
        }
        nvgSave(vg);
        nvgScissor(vg, f.ix, f.iy, f.iw, f.ih);
    }

    // Curves: the phase companion's, then the plot's own.
    std::vector<float> xy;
    if (view.phasePlot) {
        for (const Series& s : view.phasePlot->series) {
            if (s.points.empty() || PhaseHidden(view, s, lang)) continue;
            xy.clear();
            xy.reserve(s.points.size() * 2);
            float lastX = 0;
            for (const kelvane::Point& p : s.points) {
                if (!Finite(p) || (f.logX && p.x <= 0) || p.x < f.x0 || p.x > f.x1) continue;
                const float px = f.X(p.x);
                // Keeps only the first point of each 0.75 pixel stretch, a simpler thinning than
                // ColumnReducer, which also keeps the extremes.
                if (!xy.empty() && std::fabs(px - lastX) < 0.75f) continue;
                lastX = px;
                xy.push_back(px);
                xy.push_back(f.P(p.y));
            }
            const NVGcolor c = ChannelShade(PhaseColor(s), s.channel);
            // Thinner and fainter than the plot's own curves, which are drawn later and lie on
            // top.
            StrokePolyline(vg, xy, nvgTransRGBAf(c, c.a * 0.8f), scale * 1.3f, s.style != 0);
        }
    }
    const double span = f.x1 - f.x0;
    for (size_t i = 0; i < plot.series.size(); ++i) {
        const Series& s = plot.series[i];
        if (CurveHidden(view, s, lang)) continue;
        xy.clear();
        // Up to four points of two floats for each pixel column, plus some slack, but no more than
        // the points themselves need.
        xy.reserve(std::min<size_t>(s.points.size() * 2, size_t(f.iw * 8 + 64)));
        ColumnReducer reduce(xy);
        for (const kelvane::Point& p : s.points) {
            // Points up to one full range outside are kept, so the line to the first hidden
            // neighbour still reaches the edge; the scissor cuts the rest.
            if (!Finite(p) || (f.logX && p.x <= 0) || p.x < f.x0 - span || p.x > f.x1 + span) continue;
            reduce.Add(f.X(p.x), f.Y(p.y));
        }
        reduce.Finish();
        // The index counts hidden curves too, so hiding one does not recolour the others.
        StrokePolyline(vg, xy, SeriesColor(s, int(i)), scale * 1.6f, s.style != 0);
    }

    // Marks.
    for (const kelvane::Mark& m : plot.marks) {
        if (!(m.x >= f.x0 && m.x <= f.x1)) continue;
        // A mark without a y value sits on the bottom edge.
        const float px = f.X(m.x), py = f.Y(std::isnan(m.y) ? f.y0 : m.y);
        if (!grid.values.empty()) {
            // Over the image the text needs the plate that MarkLabel puts behind it.
            MarkLabel(vg, px, py, m.label, m.aliasing ? red : bright, 1);
        } else if (m.aliasing) {
            // A stem from the bottom edge, then an arrowhead whose tip is the marked point.
            nvgBeginPath(vg);
            nvgMoveTo(vg, px, f.iy + f.ih);
            nvgLineTo(vg, px, py);
            nvgStrokeColor(vg, red);
            nvgStrokeWidth(vg, scale * 1.8f);
            nvgStroke(vg);
            nvgBeginPath(vg);
            nvgMoveTo(vg, px - 4, py - 6);
            nvgLineTo(vg, px + 4, py - 6);
            nvgLineTo(vg, px, py);
            nvgClosePath(vg);
            nvgFillColor(vg, red);
            nvgFill(vg);
            Text(vg, "Rajdhani", 12, px, py - 15, m.label, red, 1);
        } else {
            Text(vg, "Rajdhani", 12, px, py - 10, m.label, bright, 1);
        }
    }
    nvgRestore(vg);

    // Legend.
    const std::vector<LegendEntry> entries = LegendEntries(plot, view, lang);
    std::vector<float> widths;
    SetFont(vg, "Saira", 12);
    // The extra 26 holds the 16 wide line sample, a gap of 4 before the text and 6 of padding. The
    // font must be set before measuring.
    for (const LegendEntry& e : entries) widths.push_back(TrackedWidth(vg, e.label.c_str(), Spacing("Saira")) + 26);
    const std::vector<LegendItem> items = LayoutLegend(widths, f);
    if (!items.empty()) {
        float left = items.front().x, lastY = items.front().y;
        // The box is sized from the placed items, so it fits any number of rows.
        for (const LegendItem& it : items) left = std::min(left, it.x), lastY = std::max(lastY, it.y);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, left - 6, f.iy + 3, (f.ix + f.iw - 2) - (left - 6), (lastY + 11) - (f.iy + 3), 3);
        nvgFillColor(vg, col::Themed(kLegendBox, 200));
        nvgFill(vg);
    }
    const std::set<std::string>* hidden = view.hiddenCurves;
    for (const LegendItem& it : items) {
        const LegendEntry& e = entries[size_t(it.entry)];
        const bool off = hidden && !hidden->empty() && hidden->count(e.label);
        // The sample uses the same dash code as the curves: 16 pixels show a dash of 6, a gap of 4
        // and a dash of 6.
        StrokePolyline(vg, {it.x, it.y, it.x + 16, it.y}, off ? nvgTransRGBAf(e.colour, e.colour.a * 0.25f) : e.colour,
                       2, e.dashed);
        SetFont(vg, "Saira", 12);
        nvgFillColor(vg, off ? col::Themed(col::kMutedText) : bright);
        const float tw = DrawTracked(vg, it.x + 20, it.y, e.label.c_str(), Spacing("Saira"), 0);
        if (off) FillRect(vg, it.x + 20, it.y, tw, 1, col::Themed(col::kMutedText));
        // Hits are appended and not cleared here, so the caller empties the list before each pass.
        // The label is the string that CurveHidden and PhaseHidden look for.
        if (view.legendHits) view.legendHits->push_back({Rect{it.x - 2, it.y - 9, it.w + 4, 18}, e.label});
    }

    // Read-out.
    const std::string readout = ReadoutText(plot, f, view, lang, pointerX, pointerY);
    if (!readout.empty()) {
        FillRect(vg, pointerX - 0.5f, f.iy, 1, f.ih, dim);
        SetFont(vg, "Saira", 12);
        const float tw = TrackedWidth(vg, readout.c_str(), Spacing("Saira"));
        nvgBeginPath(vg);
        // The plate is 12 wider than the text, which starts 6 inside it.
        nvgRoundedRect(vg, f.ix + 4, f.iy + f.ih - 21, tw + 12, 17, 3);
        nvgFillColor(vg, col::Themed(col::kPlotBackground, 225));
        nvgFill(vg);
        nvgFillColor(vg, bright);
        DrawTracked(vg, f.ix + 10, f.iy + f.ih - 12.5f, readout.c_str(), Spacing("Saira"), 0);
    }
}

}  // namespace sk_ui
