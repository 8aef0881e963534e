// The decay plot as a waterfall of spectrum slices, and as a flat time-frequency map.
#include "sk_ui/waterfall.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "draw_helpers.h"
#include "brand/fit_label.h"
#include "kelvane/translate.h"
#include "sk_ui/plot_axes.h"
#include "sk_ui/plot_draw.h"
#include "sk_ui/theme.h"

namespace sk_ui {

namespace {

using kelvane::Lang;
using kelvane::Plot;

// In each pair the dark colour comes first and is tinted by the theme; the light one is used as it
// stands.
constexpr col::Neutral kWall{{46, 50, 56}, {214, 211, 207}};
constexpr col::Neutral kFloor{{34, 37, 42}, {223, 221, 217}};
constexpr col::Neutral kMapGrid{{120, 124, 130}, {162, 160, 155}};

void Line(NVGcontext* vg, float ax, float ay, float bx, float by, NVGcolor colour) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, ax, ay);
    nvgLineTo(vg, bx, by);
    nvgStrokeColor(vg, colour);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
}

// The lines, cells and labels of a decay view go to one of two sinks: one draws them, the
// other takes the box they cover, which is where the view's kept picture must reach (the
// waterfall's back wall can rise above its panel, a long label can run past it).
struct DrawSink {
    NVGcontext* vg;
    void line(float ax, float ay, float bx, float by, NVGcolor colour) { Line(vg, ax, ay, bx, by, colour); }
    void rect(float x, float y, float w, float h, NVGcolor colour) { FillRect(vg, x, y, w, h, colour); }
    void text(const char* face, float size, float x, float y, const std::string& text, NVGcolor colour, int align,
              float tracking = 0.2f) {
        // The default spacing of 0.2 is repeated in BoxSink::text; if the two differ, labels are
        // measured at another width than they are drawn.
        Text(vg, face, size, x, y, text, colour, align, tracking);
    }
};

struct BoxSink {
    NVGcontext* vg;
    float x0, y0, x1, y1;

    // Starts as the panel and can only grow, so the result covers the panel even when everything
    // drawn lies inside it.
    BoxSink(NVGcontext* context, const Rect& panel)
        : vg(context), x0(panel.x), y0(panel.y), x1(panel.x + panel.w), y1(panel.y + panel.h) {}
    void take(float l, float t, float r, float b) {
        if (!(l < r && t < b)) return;  // also leaves out non-finite boxes
        x0 = std::min(x0, l), y0 = std::min(y0, t), x1 = std::max(x1, r), y1 = std::max(y1, b);
    }
    void line(float ax, float ay, float bx, float by, NVGcolor) {
        // The margin of 2 covers the stroke's width, and it also gives level and upright lines an
        // extent; without it take() would drop them as empty.
        take(std::min(ax, bx) - 2, std::min(ay, by) - 2, std::max(ax, bx) + 2, std::max(ay, by) + 2);
    }
    void rect(float x, float y, float w, float h, NVGcolor) { take(x - 1, y - 1, x + w + 1, y + h + 1); }
    // Labels are drawn by advance widths, centred on y; glyphs may reach a little past both.
    void text(const char* face, float size, float x, float y, const std::string& text, NVGcolor, int align,
              float tracking = 0.2f) {
        // Changes the font on the real context although nothing is drawn, which is why the callers
        // put the measuring pass between nvgSave and nvgRestore.
        SetFont(vg, face, size);
        const float w = TrackedWidth(vg, text.c_str(), tracking * FaceScale(face));
        // Align 2 puts the label's right end at x, 1 its middle and 0 its left end.
        const float left = align == 2 ? x - w : align == 1 ? x - w / 2 : x;
        take(left - size / 2, y - size, left + w + size / 2, y + size);
    }
};

// The number a slice's name holds ("12.5"), read as C reads it; 0 when there is none.
double SliceTime(const std::string& name) {
    const char* begin = name.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // Names such as "nan" or "inf" are read by strtod as numbers, so the result is checked for
    // being finite as well.
    return end == begin || !std::isfinite(v) ? 0 : v;
}

// Frequency labels of both views: "20", "1.0k", "10k", "0.5".
std::string FrequencyLabel(double f) {
    if (f >= 10000) return detail::FixedText(f / 1000, 0) + "k";
    if (f >= 1000) return detail::FixedText(f / 1000, 1) + "k";
    // Whole numbers and values from 100 up show no decimals; the others, such as 0.5 or 31.5, get
    // two significant digits.
    if (f >= 100 || std::floor(f) == f) return detail::FixedText(f, 0);
    return detail::GeneralText(f, 2);
}

template <typename Each>
void DecadeTicks(double f0, double f1, Each each) {
    // Written as a negated test so that a NaN limit also ends here.
    if (!(f1 >= 10)) return;
    // Steps through 1, 2 and 5 times each power of ten: 20 to 20000 gives 20, 50, 100 and so on up
    // to 20000. The bound of 1e300 ends the loop if f1 is infinite.
    for (double d = 10; d <= f1 && d < 1e300; d *= 10)
        for (double m : {1.0, 2.0, 5.0}) {
            const double f = m * d;
            if (f >= f0 && f <= f1) each(f);
        }
}

void FrequencyRange(const Plot& plot, double& f0, double& f1) {
    // Both views divide by the logarithm of f1 / f0, so f0 must be positive and f1 above it.
    // Unusable limits become 20 and 20000; if f0 already lies above that, f1 is set three decades
    // higher.
    f0 = plot.xMin > 0 && std::isfinite(plot.xMin) ? plot.xMin : 20;
    f1 = f0 < plot.xMax && std::isfinite(plot.xMax) ? plot.xMax : 20000;
    if (!(f1 > f0)) f1 = f0 * 1000;
}

// The inner vertices of runs at one height above the slice's floor line (itself straight on
// screen): such a run is a straight line, and its two ends draw it as well as a thousand
// vertices. A silent slice lies along its floor; a flat band is one segment.
void DropLevelRuns(std::vector<float>& xy, float floorX, float floorY, float slope) {
    const size_t n = xy.size() / 2;
    if (n < 3) return;
    // Screen y grows downwards, so the floor's y at this x minus the vertex's y is the height
    // above the floor.
    auto height = [&](size_t i) { return floorY + (xy[2 * i] - floorX) * slope - xy[2 * i + 1]; };
    size_t out = 1;
    float kept = height(0);
    for (size_t i = 1; i + 1 < n; ++i) {
        const float h = height(i);
        // A vertex goes only if it is level with both the last kept one and its successor.
        // Comparing with the last kept vertex, not the previous one, stops a slow slope from being
        // dropped bit by bit. Heights 0, 0, 0, 5, 0 keep four vertices: the second is dropped, the
        // third stays as the foot of the peak.
        if (std::fabs(h - kept) <= 0.01f && std::fabs(h - height(i + 1)) <= 0.01f) continue;
        // Compacts in place: out never runs ahead of i, so no vertex is overwritten before it has
        // been read.
        xy[2 * out] = xy[2 * i];
        xy[2 * out + 1] = xy[2 * i + 1];
        kept = h;
        ++out;
    }
    // The last vertex is copied without a test, since the outline must end where the slice ends.
    xy[2 * out] = xy[2 * (n - 1)];
    xy[2 * out + 1] = xy[2 * (n - 1) + 1];
    xy.resize(2 * (out + 1));
}

// Folds in what both decay views draw from besides their texts: the panel, the theme, the
// ranges and every slice's name and points.
void AddViewData(kv::canvas::LayerKey& key, const Plot& plot, const Rect& panel) {
    key.add(panel.x).add(panel.y).add(panel.w).add(panel.h);
    // Current() refers into the array of Themes(), so the difference is the index really in use;
    // an index out of range gives the same key as the first theme.
    key.add(int(&col::Current() - col::Themes().data()));
    key.add(plot.xMin).add(plot.xMax).add(plot.yMin).add(plot.yMax).add(plot.series.size());
    for (const kelvane::Series& s : plot.series) {
        key.add(std::string_view(s.name)).add(s.points.size());
        // The points go in as raw bytes, so a change in a single value makes a new key. The count
        // before them separates one slice's data from the next.
        key.add(s.points.data(), s.points.size() * sizeof(kelvane::Point));
    }
}

// A kept layer per view and place, so two panels of one screen never share one.
std::uint64_t LayerId(std::string_view view, const Rect& panel) {
    // Built from the view's name and the panel's corner, not its size: a resized panel keeps its
    // layer, and the size in the content key forces a new picture.
    return kv::canvas::LayerKey().add(view).add(panel.x).add(panel.y).value();
}

}  // namespace

float& WaterfallYaw() {
    // In degrees, shared by all waterfalls. DrawWaterfall puts it in the key, so a turn redraws
    // the kept picture.
    static float yaw = 35;
    return yaw;
}

// Logarithmic and centred: f0 lies at -L / 2, f1 at L / 2 and their geometric mean at 0, about 632
// Hz for 20 to 20000.
float WaterfallBox::U(double f) const { return float((std::log(f / f0) / std::log(f1 / f0) - 0.5) * L); }
// Levels outside the range are clamped, so a curve lies flat on the floor or at the top of the
// wall instead of leaving the box.
float WaterfallBox::Z(double level) const { return float((std::clamp(level, yLo, yTop) - yLo) / (yTop - yLo) * Hz); }
float WaterfallBox::SX(float u, float v) const { return cx + u * c - v * s; }
// Positive v comes towards the viewer and so lies lower on the screen; k flattens this depth, and
// z is subtracted because screen y grows downwards.
float WaterfallBox::SY(float u, float v, float z) const { return cy + (u * s + v * c) * k - z; }

// Fits the turned box to the panel. The fields are filled even when drawable is false, so callers
// must test that flag before they use them.
WaterfallBox MakeWaterfallBox(const Plot& plot, const Rect& panel) {
    WaterfallBox b;
    b.W = panel.w - 144;
    b.H = panel.h - 64;
    b.drawable = b.W >= 60 && b.H >= 40 && !plot.series.empty();
    const float yaw = WaterfallYaw() * 3.14159265358979f / 180;
    b.s = std::sin(yaw);
    b.c = std::cos(yaw);
    // Turned by the yaw, the floor is L * c + D * s wide, and with D = 0.62 * L this is made equal
    // to W. At 35 degrees and W = 600, L is about 511 and D about 317.
    b.L = b.W / (0.62f * b.s + b.c);
    b.D = 0.62f * b.L;
    b.Hz = b.H / 2;
    // Half the height goes to the levels, and k squeezes the floor's depth into the other half.
    // The limits keep the floor from becoming a line or too steep; where they apply, the halves no
    // longer add up to H.
    b.k = std::clamp((b.H - b.H / 2) / ((0.62f * b.c + b.s) * b.L), 0.08f, 0.5f);
    b.cx = panel.x + 64 + b.W / 2;
    // Chosen so that the floor's lowest corner, at u = L / 2 and v = D / 2, comes to lie exactly
    // on panel.y + 30 + H.
    b.cy = panel.y + 30 + b.H - ((b.L / 2) * b.s + (b.D / 2) * b.c) * b.k;
    FrequencyRange(plot, b.f0, b.f1);
    b.yLo = std::isfinite(plot.yMin) ? plot.yMin : 0;
    // Unless yMax is finite and above yMin, the top is set one unit above the bottom, which keeps
    // Z() from dividing by zero.
    b.yTop = plot.yMin < plot.yMax && std::isfinite(plot.yMax) ? plot.yMax : b.yLo + 1;
    return b;
}

namespace {

// The waterfall's box: level ticks, walls, frequency and time grids and their labels.
template <class Sink>
void WaterfallScenery(Sink& sink, const Plot& plot, const WaterfallBox& b, Lang lang, const std::string& timeName) {
    const NVGcolor wall = col::Themed(kWall), floor = col::Themed(kFloor), dim = col::Pal(col::kDim);
    const float L = b.L, D = b.D;
    const size_t n = plot.series.size();
    // The time axis ends at the time in the last slice's name; a single slice has no span and gets
    // 0.
    const double lastT = n >= 2 ? SliceTime(plot.series.back().name) : 0;

    // Level ticks on the back and left walls.
    for (double t : NiceTicks(b.yLo, b.yTop, 4)) {
        const float z = b.Z(t);
        // The back wall is at v = -D / 2 and the left wall at u = -L / 2; a tick runs along both
        // and meets itself in their common corner.
        sink.line(b.SX(-L / 2, -D / 2), b.SY(-L / 2, -D / 2, z), b.SX(L / 2, -D / 2), b.SY(L / 2, -D / 2, z), wall);
        sink.line(b.SX(-L / 2, -D / 2), b.SY(-L / 2, -D / 2, z), b.SX(-L / 2, D / 2), b.SY(-L / 2, D / 2, z), floor);
        sink.text("Rajdhani", 12, b.SX(-L / 2, D / 2) - 8, b.SY(-L / 2, D / 2, z), AxisNumber(Tidy(t)), dim, 2);
    }
    // The posts of the two walls. The front right corner has none, as no wall stands there.
    for (auto [u, v] : {std::pair{-L / 2, -D / 2}, std::pair{L / 2, -D / 2}, std::pair{-L / 2, D / 2}})
        sink.line(b.SX(u, v), b.SY(u, v, 0), b.SX(u, v), b.SY(u, v, b.Hz), wall);
    DecadeTicks(b.f0, b.f1, [&](double f) {
        const float u = b.U(f);
        sink.line(b.SX(u, -D / 2), b.SY(u, -D / 2, 0), b.SX(u, D / 2), b.SY(u, D / 2, 0), floor);
        // Carries the floor's grid line on up the back wall, so a peak far back can still be read
        // against its frequency.
        sink.line(b.SX(u, -D / 2), b.SY(u, -D / 2, 0), b.SX(u, -D / 2), b.SY(u, -D / 2, b.Hz), floor);
        sink.text("Rajdhani", 12, b.SX(u, D / 2), b.SY(u, D / 2, 0) + 11, FrequencyLabel(f), dim, 1);
    });
    // Six lines split the depth evenly, with slice times taken as evenly spaced. A last time of
    // 12.5 gives 0.0, 2.5, 5.0 and so on; from 20 up the labels lose their decimal.
    for (int i = 0; i <= 5; ++i) {
        const float v = (i / 5.0f - 0.5f) * D;
        sink.line(b.SX(-L / 2, v), b.SY(-L / 2, v, 0), b.SX(L / 2, v), b.SY(L / 2, v, 0), floor);
        const double t = i / 5.0 * lastT;
        const std::string label = kelvane::detail::localNumber(detail::FixedText(t, lastT < 20 ? 1 : 0), lang);
        sink.text("Rajdhani", 11.5f, b.SX(L / 2, v) + 8, b.SY(L / 2, v, 0) + 2, label, dim, 0);
    }
    sink.text("Saira", 11.5f, b.SX(L / 2, 0) + 30, b.SY(L / 2, 0, 0) + 16, timeName, col::Pal(col::kLabel), 0);
}

// Paints from back to front: panel, titles, scenery, then the slices from the first, at the back
// wall, to the last. The order is what lets a nearer slice cover those behind it.
void DrawWaterfallPicture(NVGcontext* vg, const Plot& plot, const Rect& panel, Lang lang, const WaterfallBox& b,
                          const std::string& title, const std::string& caption, const std::string& timeName) {
    const NVGcolor background = col::Themed(col::kPlotBackground), dim = col::Pal(col::kDim);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, panel.x + 2, panel.y + 2, panel.w - 4, panel.h - 4, 3);
    nvgFillColor(vg, background);
    nvgFill(vg);
    FitLabel(vg, panel.x + 8, panel.y + 13, title, 11, panel.w * 0.5f, col::Pal(col::kBright), 1.4f, 0, "Michroma");
    FitLabel(vg, panel.x + panel.w - 12, panel.y + 13, caption, 12, panel.w * 0.45f, dim, 0.2f, 2, "Saira");

    DrawSink sink{vg};
    WaterfallScenery(sink, plot, b, lang, timeName);

    const float L = b.L, D = b.D;
    const size_t n = plot.series.size();
    nvgSave(vg);
    // Set after the scenery, whose labels may leave the panel; it keeps the slices inside and off
    // the title row, the top 16 units.
    nvgScissor(vg, panel.x, panel.y + 16, panel.w, panel.h - 16);
    std::vector<float> xy;
    for (size_t j = 0; j < n; ++j) {
        const kelvane::Series& series = plot.series[j];
        const float t = n >= 2 ? float(j) / float(n - 1) : 0;
        // Spreads the slices evenly over the depth; a lone slice has t = 0 and stands at the back
        // wall.
        const float v = (t - 0.5f) * D;
        xy.clear();
        float topY = 1e30f;
        int kept = 0;
        // Screen x grows with frequency along a slice, so the curves' column reduction keeps
        // its shape (every peak and dip) with a few vertices per pixel column.
        ColumnReducer reduce(xy);
        for (const kelvane::Point& p : series.points) {
            // Points outside the frequency range would land beyond the box, since U() does not
            // clamp, and a non-finite value would spoil the whole outline.
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < b.f0 || p.x > b.f1) continue;
            const float u = b.U(p.x), sy = b.SY(u, v, b.Z(p.y));
            reduce.Add(b.SX(u, v), sy);
            topY = std::min(topY, sy);
            ++kept;
        }
        reduce.Finish();
        // Counts usable points, not vertices: with fewer than two there is no curve, and the slice
        // is left out.
        if (kept < 2) continue;
        if (xy.size() < 4) xy.insert(xy.end(), xy.begin(), xy.end());  // one column: a vertical run
        const float fx0 = b.SX(-L / 2, v), fx1 = b.SX(L / 2, v);
        DropLevelRuns(xy, fx0, b.SY(-L / 2, v, 0), (b.SY(L / 2, v, 0) - b.SY(-L / 2, v, 0)) / (fx1 - fx0));
        const float leftFloor = b.SY(-L / 2, v, 0), rightFloor = b.SY(L / 2, v, 0);
        nvgBeginPath(vg);
        // The outline rises from the floor at the first point, follows the curve, drops back at
        // the last point and returns along the slice's floor line, which closes the shape to be
        // filled.
        nvgMoveTo(vg, xy[0], leftFloor);
        for (size_t i = 0; i < xy.size(); i += 2) nvgLineTo(vg, xy[i], xy[i + 1]);
        nvgLineTo(vg, xy[xy.size() - 2], rightFloor);
        nvgLineTo(vg, b.SX(L / 2, v), rightFloor);
        nvgLineTo(vg, b.SX(-L / 2, v), leftFloor);
        nvgClosePath(vg);
        // Colour shows time in two halves: orange to cyan, then cyan to the third series colour. A
        // slice at t = 0.25 is halfway between orange and cyan.
        const NVGcolor colour = t < 0.5f ? nvgLerpRGBA(col::Pal(col::kOrange), col::Pal(col::kCyan), 2 * t)
                                         : nvgLerpRGBA(col::Pal(col::kCyan), col::Pal(col::kSeries0 + 2), 2 * (t - 0.5f));
        const float bottom = std::max(leftFloor, rightFloor);
        // This first fill uses the background colour to dim what lies behind, more at the peak
        // than at the floor. The path stays current after nvgFill, so the second fill tints the
        // same shape.
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, topY, 0, bottom, nvgTransRGBAf(background, background.a * 0.6f),
                                           nvgTransRGBAf(background, background.a * 0.4f)));
        nvgFill(vg);
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, topY, 0, bottom, nvgTransRGBAf(colour, colour.a * 0.14f),
                                           nvgTransRGBAf(colour, 0)));
        nvgFill(vg);
        // The first slice gets a thicker, full-strength line, as it is the spectrum the decay
        // starts from; the later ones are thinner and slightly transparent.
        if (j == 0) StrokePolyline(vg, xy, colour, 1.6f * col::LineScale(), false);
        else StrokePolyline(vg, xy, nvgTransRGBAf(colour, colour.a * 0.85f), 1.0f * col::LineScale(), false);
    }
    nvgRestore(vg);
}

}  // namespace

void DrawWaterfall(NVGcontext* vg, const Plot& plot, const Rect& panel, Lang lang) {
    const WaterfallBox b = MakeWaterfallBox(plot, panel);
    // Leaves before beginLayer, so no layer is open that would need its endLayer.
    if (!b.drawable) return;
    // The texts are made before the key because they are part of it: a new translation then
    // changes the key even if the plot is the same.
    const std::string title = Upper(kelvane::displayTitle(plot, lang));
    const std::string timeName = kelvane::tr("Time / ms", lang);
    const std::string caption = std::string(plot.difference ? "\xce\x94 " : "") + kelvane::tr(plot.yLabel, lang) +
                                "   x: " + kelvane::tr(plot.xLabel, lang) + "   z: " + timeName;
    // Blending the slices' overlapping translucent fills is most of a frame's work, and the view
    // reads no pointer: a frame that shows the same plot again composites the kept picture.
    kv::canvas::LayerKey key;
    // Whatever DrawWaterfallPicture comes to depend on must be added to this key, or the old
    // picture stays on screen after a change.
    AddViewData(key, plot, panel);
    key.add(std::string_view(title)).add(std::string_view(caption)).add(std::string_view(timeName));
    key.add(lang).add(col::LineScale()).add(WaterfallYaw());
    nvgSave(vg);
    // Runs the same scenery code as the drawing, but only to collect its extent, so the layer is
    // large enough for labels and walls beyond the panel.
    BoxSink box(vg, panel);
    WaterfallScenery(box, plot, b, lang, timeName);
    nvgRestore(vg);
    // The picture is painted only when beginLayer asks for it; endLayer follows in both cases.
    if (kv::canvas::beginLayer(vg, LayerId("sk_ui waterfall", panel), key.value(), box.x0, box.y0, box.x1 - box.x0,
                               box.y1 - box.y0))
        DrawWaterfallPicture(vg, plot, panel, lang, b, title, caption, timeName);
    kv::canvas::endLayer(vg);
}

float DecayMapBox::X(double f) const { return x0 + float(std::log(f / f0) / std::log(f1 / f0)) * W; }

// Stretches the plot's range onto the 60 dB of the colour scale: with vLo = -80 and vTop = 0, a
// level of -40 becomes -30.
double DecayMapBox::CellLevel(double y) const { return (std::clamp(y, vLo, vTop) - vTop) * 60 / (vTop - vLo); }

DecayMapBox MakeDecayMapBox(const Plot& plot, const Rect& panel) {
    DecayMapBox b;
    b.x0 = panel.x + 64;
    b.y0 = panel.y + 30;
    // Of the 134 units, 64 are for the time labels on the left; the 70 on the right hold the
    // colour bar and its numbers.
    b.W = panel.w - 134;
    b.H = panel.h - 60;
    b.n = int(plot.series.size());
    b.drawable = b.W >= 60 && b.H >= 40 && b.n > 0;
    b.rowH = b.n > 0 ? b.H / float(b.n) : b.H;
    FrequencyRange(plot, b.f0, b.f1);
    b.vLo = std::isfinite(plot.yMin) ? plot.yMin : 0;
    b.vTop = plot.yMin < plot.yMax && std::isfinite(plot.yMax) ? plot.yMax : b.vLo + 1;
    // A single slice gets 1, not 0, because DecayMapScenery divides by lastT.
    b.lastT = b.n >= 2 ? SliceTime(plot.series.back().name) : 1;
    return b;
}

std::string DecayMapReadout(const Plot& plot, const DecayMapBox& b, Lang lang, float pointerX, float pointerY) {
    // The bounds include the left and top edges but not the right and bottom ones. The negated
    // test also turns away a NaN pointer.
    if (!b.drawable || !(pointerX >= b.x0 && pointerX < b.x0 + b.W && pointerY >= b.y0 && pointerY < b.y0 + b.H))
        return {};
    // The inverse of DecayMapBox::X: halfway across a map from 20 to 20000 Hz reads about 632 Hz.
    const double f = b.f0 * std::pow(b.f1 / b.f0, (pointerX - b.x0) / b.W);
    // Rows count upwards from the bottom, as they are drawn. At the very top edge the division
    // gives n, one too many, hence the limit.
    const int row = std::min(b.n - 1, int((b.y0 + b.H - pointerY) / b.rowH));
    const kelvane::Series& s = plot.series[size_t(row)];
    double value = 0, best = 0;
    bool any = false;
    for (const kelvane::Point& p : s.points) {
        // The distance is taken between logarithms, so the nearest point is the one nearest on the
        // screen, not in hertz.
        const double d = std::fabs(std::log(p.x / f));
        if (!any || d < best) {
            any = true;
            best = d;
            value = p.y;
        }
    }
    const std::string text =
        AxisNumber(Tidy(f)) + " Hz  |  " + s.name + "  |  " + detail::FixedText(value, 1) + " dB";
    // The text is put together with decimal points and converted once as a whole, so the numbers
    // share one style.
    return kelvane::detail::localNumber(text, lang);
}

namespace {

// The decay map's grid lines, their labels and the colour bar.
template <class Sink>
void DecayMapScenery(Sink& sink, const DecayMapBox& b, Lang lang) {
    const NVGcolor dim = col::Pal(col::kDim), grid = col::Themed(kMapGrid, int(0.25f * 255 + 0.5f));
    DecadeTicks(b.f0, b.f1, [&](double f) {
        sink.rect(b.X(f) - 0.5f, b.y0, 1, b.H, grid);
        sink.text("Rajdhani", 12, b.X(f), b.y0 + b.H + 13, FrequencyLabel(f), dim, 1);
    });
    for (double t : NiceTicks(0, b.lastT, 4)) {
        // Time runs upwards, matching the rows, with 0 at the lower edge.
        const float Y = b.y0 + b.H - float(t / b.lastT) * b.H;
        sink.rect(b.x0, Y - 0.5f, b.W, 1, grid);
        sink.text("Rajdhani", 12, b.x0 - 6, Y, kelvane::detail::localNumber(AxisNumber(Tidy(t)), lang), dim, 2);
    }
    const float bx = b.x0 + b.W + 14, yb1 = b.y0 + b.H - 4, Hb = b.H - 8;
    // 64 cells from -60 at the bottom to 0 at the top, coloured by the same GridColor as the map.
    // Each is half a unit too tall, so no gaps show between them.
    for (int c = 0; c < 64; ++c)
        sink.rect(bx, yb1 - (c / 63.0f) * Hb - Hb / 63, 8, Hb / 63 + 0.5f, GridColor(c / 63.0f * 60 - 60, false));
    const char* bar[4] = {"0", "-20", "-40", "-60"};
    // The four labels sit at thirds of the bar, "0" at the top, matching the 20 dB between them.
    for (int i = 0; i < 4; ++i)
        sink.text("Rajdhani", 11.5f, bx + 12, yb1 - Hb * float(3 - i) / 3, bar[i], dim, 0, 0.1f);
}

// Everything of the decay map but the read-out.
void DrawDecayMapPicture(NVGcontext* vg, const Plot& plot, const Rect& panel, Lang lang, const DecayMapBox& b,
                         const std::string& title, const std::string& caption) {
    const NVGcolor dim = col::Pal(col::kDim), bright = col::Pal(col::kBright);
    FitLabel(vg, panel.x + 8, panel.y + 13, title, 11, panel.w * 0.5f, bright, 1.4f, 0, "Michroma");
    FitLabel(vg, panel.x + panel.w - 12, panel.y + 13, caption, 12, panel.w * 0.45f, dim, 0.2f, 2, "Saira");
    nvgBeginPath(vg);
    nvgRoundedRect(vg, b.x0, b.y0, b.W, b.H, 3);
    nvgFillColor(vg, col::Themed(col::kPlotBackground));
    nvgFill(vg);

    for (int t = 0; t < b.n; ++t) {
        const kelvane::Series& s = plot.series[size_t(t)];
        // The first slice is the bottom row. The half unit here and the extra unit of height below
        // make neighbouring rows overlap, which hides the seams.
        const float y = b.y0 + b.H - float(t + 1) * b.rowH - 0.5f;
        const size_t m = s.points.size();
        for (size_t i = 0; i < m; ++i) {
            const double x = s.points[i].x;
            if (!(x >= b.f0 && x <= b.f1)) continue;
            // A cell reaches to the geometric mean with its neighbour, the midpoint on a log axis:
            // for points at 100, 200 and 400 the middle cell spans 141 to 283. The first and last
            // points have no outer neighbour and extend inwards only.
            double left = i == 0 ? x : std::sqrt(x * s.points[i - 1].x);
            double right = i + 1 < m ? std::sqrt(x * s.points[i + 1].x) : x;
            // A neighbour below the range or not positive gives an edge under f0 or a NaN; the
            // negated test moves both to f0.
            if (!(left >= b.f0)) left = b.f0;
            if (!(right >= b.f0)) right = b.f0;
            const float xl = b.X(left);
            // Dense points would give cells thinner than a pixel, so at least one unit is drawn.
            const float w = std::max(b.X(right) - xl + 0.5f, 1.0f);
            // A NaN would pass through the clamp in CellLevel, so it is shown as the lowest level
            // instead.
            const double level = std::isnan(s.points[i].y) ? -60 : b.CellLevel(s.points[i].y);
            FillRect(vg, xl, y, w, b.rowH + 1, GridColor(float(level), false));
        }
    }
    // Drawn after the cells, which would otherwise cover the grid lines.
    DrawSink sink{vg};
    DecayMapScenery(sink, b, lang);
}

}  // namespace

void DrawDecayMap(NVGcontext* vg, const Plot& plot, const Rect& panel, Lang lang, float pointerX, float pointerY) {
    const DecayMapBox b = MakeDecayMapBox(plot, panel);
    if (!b.drawable) return;
    const std::string title = Upper(kelvane::tr("Spectrogram", lang));
    const std::string caption = kelvane::tr("Time / ms", lang) + "   x: " + kelvane::tr(plot.xLabel, lang);
    // A cell per point and slice makes the map costly to draw; only the read-out follows the
    // pointer, so the rest is kept as a picture until the plot, panel, texts or theme change.
    kv::canvas::LayerKey key;
    AddViewData(key, plot, panel);
    // The line scale is not in this key, unlike the waterfall's, because the map strokes no
    // curves.
    key.add(std::string_view(title)).add(std::string_view(caption)).add(lang);
    nvgSave(vg);
    BoxSink box(vg, panel);
    DecayMapScenery(box, b, lang);
    nvgRestore(vg);
    if (kv::canvas::beginLayer(vg, LayerId("sk_ui decay map", panel), key.value(), box.x0, box.y0, box.x1 - box.x0,
                               box.y1 - box.y0))
        DrawDecayMapPicture(vg, plot, panel, lang, b, title, caption);
    kv::canvas::endLayer(vg);

    const NVGcolor dim = col::Pal(col::kDim), bright = col::Pal(col::kBright);
    // Comes after endLayer, so moving the pointer draws just this part and leaves the kept picture
    // valid.
    const std::string readout = DecayMapReadout(plot, b, lang, pointerX, pointerY);
    if (!readout.empty()) {
        FillRect(vg, pointerX - 0.5f, b.y0, 1, b.H, dim);
        SetFont(vg, "Saira", 12);
        // Measured with the same face, size and spacing as the text drawn below. The box adds 12
        // to this width, 6 on either side of the text.
        const float tw = TrackedWidth(vg, readout.c_str(), 0.2f * FaceScale("Saira"));
        nvgBeginPath(vg);
        nvgRoundedRect(vg, b.x0 + 4, b.y0 + b.H - 21, tw + 12, 17, 3);
        nvgFillColor(vg, col::Themed(col::kPlotBackground, 225));
        nvgFill(vg);
        Text(vg, "Saira", 12, b.x0 + 10, b.y0 + b.H - 12.5f, readout, bright, 0);
    }
}

}  // namespace sk_ui
