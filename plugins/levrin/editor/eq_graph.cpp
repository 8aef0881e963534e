/*
 * Draws an equaliser graph with NanoVG in a large and a small size, and turns mouse gestures on
 * the large one into band edits. EqGraph maps hertz and decibels to pixels for both painting and
 * hit testing, so nodes are caught where they are drawn. DrawEqGraph samples the curves through
 * one shared cache, keeps still parts in keyed layers and paints live parts between them. Codes 0
 * to 7 mean own bands, 8 and up index foreignBands, and -1 means none. An edit copies a state,
 * changes the copy and hands it to EqEdit's callbacks.
 */
#include "eq_graph.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstdio>

#include "kv/canvas.h"
#include "levrin_editor.h"
#include "palette.h"

namespace levrin {

using namespace iplug::igraphics;

namespace ui {

namespace {
// The natural logarithm of 1000, the ratio between 20 kHz and 20 Hz, which scales XOf to the full
// width.
constexpr float kLn1000 = 6.9077554f;

void StrokePoints(NVGcontext* vg, const std::vector<float>& p, NVGcolor c, float width) {
    // Points are stored flat as x, y, x, y, so four floats are the least that make a line.
    if (p.size() < 4) return;
    nvgBeginPath(vg);
    nvgMoveTo(vg, p[0], p[1]);
    for (size_t i = 2; i + 1 < p.size(); i += 2) nvgLineTo(vg, p[i], p[i + 1]);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, width);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
}

// Along a and back along b, closed.
void FillBetween(NVGcontext* vg, const std::vector<float>& a, const std::vector<float>& b, NVGcolor c) {
    if (a.size() < 4 || b.size() < 4) return;
    nvgBeginPath(vg);
    nvgMoveTo(vg, a[0], a[1]);
    for (size_t i = 2; i + 1 < a.size(); i += 2) nvgLineTo(vg, a[i], a[i + 1]);
    // Walks b from its last pair to its first, which makes the outline a ring and not a crossed
    // shape. The test i >= 2 ends the loop before the unsigned index could wrap; b must hold whole
    // pairs.
    for (size_t i = b.size(); i >= 2; i -= 2) nvgLineTo(vg, b[i - 2], b[i - 1]);
    nvgClosePath(vg);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

// The sum of the advances of each UTF-8 character measured alone, plus the tracking between.
float CharWidth(NVGcontext* vg, const std::string& s, const char* face, float size, float tracking) {
    // Measuring depends on the context's font state, so face and size are set here and stay set
    // after the return.
    nvgFontFace(vg, face);
    nvgFontSize(vg, size * FaceFactor(face));
    float w = 0;
    int n = 0;
    for (size_t i = 0; i < s.size();) {
        // UTF-8 continuation bytes have the form 10xxxxxx and belong to the character before them.
        // The two bytes C3 96 are thus measured together as one character, where measuring them
        // singly would give a wrong width.
        size_t j = i + 1;
        while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) ++j;
        const std::string ch = s.substr(i, j - i);
        w += nvgTextBounds(vg, 0, 0, ch.c_str(), nullptr, nullptr);
        ++n;
        i = j;
    }
    // Tracking lies between characters: three characters have two gaps. An empty string returns 0
    // instead of minus one gap.
    return n > 0 ? w + float(n - 1) * tracking * FaceFactor(face) : 0;
}

// Applies the amount to gain and range but leaves frequency and Q alone. At 0.5 a band with 6 dB
// gain and -12 dB range becomes 3 dB and -6 dB.
eq::Band Working(eq::Band b, float amount) {
    const float a = std::clamp(amount, 0.0f, 1.0f);
    b.gainDb *= a;
    b.rangeDb *= a;
    return b;
}

// Holds n intervals and therefore n + 1 points. left and width are kept because they, together
// with n, stand for the whole frequency list in the cache key.
struct Samples {
    int n = 0;
    float left = 0, width = 0;
    std::vector<float> x, f;
};

// The large graph gets twice the points of the small one. Point 0 lies on the left edge and point
// n on the right, so a graph 520 units wide is sampled every 2 units.
Samples Sample(const EqGraph& g, bool large) {
    Samples s;
    s.n = large ? 260 : 130;
    s.left = g.rect.x;
    s.width = g.rect.w;
    s.x.resize(size_t(s.n + 1));
    s.f.resize(size_t(s.n + 1));
    for (int j = 0; j <= s.n; ++j) {
        s.x[size_t(j)] = g.rect.x + float(j) * g.rect.w / float(s.n);
        s.f[size_t(j)] = g.HzOf(s.x[size_t(j)]);
    }
    return s;
}

// One band's response in dB at every sample, kept while the band and the samples stay as
// they are: most bands hold still from frame to frame while their live reductions move, and
// the complex evaluation per point and band was a good part of a frame.
class BandDbCache {
public:
    // Never reallocated: callers hold several returned rows at once.
    BandDbCache() { entries.reserve(kEntries); }

    // Returns a row that stays in place, though a later miss may refill it once it is the least
    // recently used. CurveYs can hold eight rows at once because they carry the newest stamps
    // among up to 256 entries.
    const std::vector<double>& Get(const eq::Band& b, float extra, const Samples& s) {
        const bool active = b.Active();
        // Inactive bands have their settings zeroed so that they share one row per sampling. The
        // key must cover whatever BandMag reads: a band field that starts to affect the response
        // has to be added here, or old rows would be returned for it.
        const std::array<float, 9> key{active ? 1.0f : 0.0f, active ? float(b.type) : 0.0f, active ? b.freqHz : 0.0f,
                                       active ? b.q : 0.0f,  active ? b.gainDb : 0.0f,     active ? extra : 0.0f,
                                       s.left,               s.width,                      float(s.n)};
        ++clock;
        for (Entry& e : entries)
            if (e.key == key) {
                // A hit renews the stamp too, which keeps rows in current use from being picked
                // for replacement.
                e.lastUse = clock;
                return e.db;
            }
        Entry* slot = nullptr;
        // While there is room a new entry is appended; afterwards the entry with the oldest stamp
        // is overwritten. Its db vector is reused, so refilling it at the same sample count needs
        // no new memory.
        if (entries.size() < kEntries) {
            slot = &entries.emplace_back();
        } else {
            slot = &*std::min_element(entries.begin(), entries.end(),
                                      [](const Entry& a, const Entry& c) { return a.lastUse < c.lastUse; });
        }
        slot->key = key;
        slot->lastUse = clock;
        slot->db.resize(size_t(s.n + 1));
        // The magnitude is held at 1e-9 or more, so a deep notch bottoms out at -180 dB instead of
        // taking the logarithm of zero.
        for (int j = 0; j <= s.n; ++j)
            slot->db[size_t(j)] = 20 * std::log10(std::max(eq::BandMag(b, s.f[size_t(j)], extra), 1e-9));
        return slot->db;
    }

private:
    static constexpr size_t kEntries = 256;
    struct Entry {
        std::array<float, 9> key{};
        std::vector<double> db;
        uint64_t lastUse = 0;
    };
    std::vector<Entry> entries;
    uint64_t clock = 0;
};

// One cache serves the large and the small graph. Get takes no lock, so drawing has to stay on one
// thread.
BandDbCache& DbCache() {
    static BandDbCache cache;
    return cache;
}

// The summed response of eight bands at every sample, each raised by extraDb[i] when given:
// the same sum, in the same order, as eq::CurveDb.
void CurveYs(const EqGraph& g, const Samples& s, const eq::Band* bands, const float* extraDb, std::vector<float>& out) {
    std::array<const std::vector<double>*, 8> per{};
    // Rows are fetched first and summed afterwards, so the loop over the samples does no lookups.
    for (size_t i = 0; i < 8; ++i) per[i] = &DbCache().Get(bands[i], extraDb ? extraDb[i] : 0.0f, s);
    out.resize(size_t(2 * s.n + 2));
    for (int j = 0; j <= s.n; ++j) {
        double db = 0;
        // Adding decibels equals multiplying the magnitudes of filters in series: +6 dB and -2 dB
        // at one frequency give +4 dB.
        for (size_t i = 0; i < 8; ++i) db += (*per[i])[size_t(j)];
        out[size_t(2 * j)] = s.x[size_t(j)];
        out[size_t(2 * j + 1)] = g.YOf(float(db));
    }
}

// One band's curve as points.
void BandYs(const EqGraph& g, const Samples& s, const eq::Band& b, float extra, std::vector<float>& out) {
    // The meaning of the curve lies in extra: 0 gives the band at rest, its rangeDb the fully
    // reduced curve, and the live reduction the present one.
    const std::vector<double>& db = DbCache().Get(b, extra, s);
    out.resize(size_t(2 * s.n + 2));
    for (int j = 0; j <= s.n; ++j) {
        out[size_t(2 * j)] = s.x[size_t(j)];
        out[size_t(2 * j + 1)] = g.YOf(float(db[size_t(j)]));
    }
}

// The parts of a band's curve that follow the band alone: its fill, its line and, when dynamic,
// its range with the dashed reduced curve.
void BandCurveStill(NVGcontext* vg, const EqGraph& g, const Samples& s, const eq::Band& B, NVGcolor C, bool selected) {
    std::vector<float> pts, red;
    BandYs(g, s, B, 0, pts);
    // Stays empty for a static band, which returns below before the reduced curve is used.
    if (B.dynamic) BandYs(g, s, B, B.rangeDb, red);
    const float y0 = g.YOf(0);
    // The outline starts and ends on the 0 dB line, so a boost is filled downwards to it and a cut
    // upwards.
    nvgBeginPath(vg);
    nvgMoveTo(vg, g.rect.x, y0);
    for (size_t i = 0; i + 1 < pts.size(); i += 2) nvgLineTo(vg, pts[i], pts[i + 1]);
    nvgLineTo(vg, g.rect.x + g.rect.w, y0);
    nvgClosePath(vg);
    nvgFillColor(vg, WithAlpha(C, selected ? 0.22f : 0.12f));
    nvgFill(vg);
    StrokePoints(vg, pts, WithAlpha(C, selected ? 0.95f : 0.6f), selected ? 1.6f : 1.2f);
    if (!B.dynamic) return;
    FillBetween(vg, pts, red, WithAlpha(C, selected ? 0.14f : 0.08f));
    StrokeDashedLine(vg, red, WithAlpha(C, 0.6f), 1, 5, 4);
}

// Less than 0.05 dB of reduction would print as zero with one decimal, so it counts as still.
// ShowsBar uses the same limit; changing one alone would show a live curve without its node bar or
// the reverse.
bool ShowsReduction(const eq::Band& B, float live) { return B.dynamic && live < -0.05f; }

// The live reduction of a dynamic band, drawn over its still parts.
void BandCurveLive(NVGcontext* vg, const EqGraph& g, const Samples& s, const eq::Band& B, NVGcolor C, float live) {
    std::vector<float> pts, cur;
    BandYs(g, s, B, 0, pts);
    // The live value is held within the band's range: -8 dB against a range of -6 dB draws -6 dB.
    // A positive range counts as 0, so no curve is drawn above the band at rest.
    BandYs(g, s, B, std::max(std::min(B.rangeDb, 0.0f), live), cur);
    FillBetween(vg, pts, cur, WithAlpha(C, 0.55f));
    StrokePoints(vg, cur, C, 2);
}

struct NodeLook {
    NVGcolor colour, key;
    std::string label, name;
    float live = 0;
    bool foreign = false, selected = false, hovered = false;
    float nameWidth = 0;  // of name as the node writes it, measured once
};

// Stricter than ShowsReduction: the bar starts at the node's gain, so the type needs a gain, and
// the band must be switched on.
bool ShowsBar(const eq::Band& B, const NodeLook& n) { return B.dynamic && GainType(B.type) && n.live < -0.05f && B.on; }

// A dynamic node's live reduction bar with its value, drawn under the rest of the node.
void DrawNodeBar(NVGcontext* vg, const EqGraph& g, const eq::Band& B, bool large, const NodeLook& n) {
    const NVGcolor C = n.colour;
    const float nx = g.XOf(B.freqHz);
    const float ny = g.YOf(B.gainDb);
    // The bar runs from the node to its reduced gain. With 4 dB gain, -6 dB range and -2 dB live
    // it spans 4 dB down to 2 dB.
    const float yc = g.YOf(B.gainDb + std::max(std::min(B.rangeDb, 0.0f), n.live));
    const float b = large ? 5 : 3;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, nx - b / 2, std::min(yc, ny), b, std::fabs(yc - ny), b / 2);
    nvgFillColor(vg, WithAlpha(C, 0.95f));
    nvgFill(vg);
    if (large) {
        char t[32];
        std::snprintf(t, sizeof t, "%.1f", double(n.live));
        Text(vg, nx + 13, yc + 0.5f, t, "Rajdhani", 11, 0.2f, C, 0);
    }
}

// Everything of a node but its reduction bar.
void DrawNodeStill(NVGcontext* vg, const EqGraph& g, const eq::Band& B, bool large, const NodeLook& n) {
    // Unlike the curves, nodes are drawn for bands that are switched off as well, in the dim
    // colour, so they can still be found and grabbed.
    NVGcolor C = B.on ? n.colour : kDim;
    const float nx = g.XOf(B.freqHz);
    // Types without a gain sit on the 0 dB line. NodeAt places them by the same rule, and both
    // must change together.
    const float ny = g.YOf(GainType(B.type) ? B.gainDb : 0);
    const bool dyn = B.dynamic && GainType(B.type);
    const float yh = g.YOf(B.gainDb + B.rangeDb);
    const float r = large ? (n.hovered ? 9.0f : 8.0f) : 4.5f;
    const NVGcolor F = n.selected ? C : nvgRGBA(24, 26, 30, 255);
    if (dyn) {
        if (large) {
            FillRect(vg, nx - 0.5f, std::min(yh, ny), 1, std::fabs(yh - ny), WithAlpha(C, 0.7f));
            nvgBeginPath(vg);
            nvgMoveTo(vg, nx, yh - 6);
            nvgLineTo(vg, nx + 6, yh);
            nvgLineTo(vg, nx, yh + 6);
            nvgLineTo(vg, nx - 6, yh);
            nvgClosePath(vg);
            nvgFillColor(vg, F);
            nvgFill(vg);
            nvgStrokeColor(vg, C);
            nvgStrokeWidth(vg, 1.5f);
            nvgStroke(vg);
        }
        // Ring widths and distances are multiples of t, so the small graph gets the same ring at
        // half the thickness.
        const float t = large ? 2 : 1;
        nvgBeginPath(vg);
        nvgCircle(vg, nx, ny, r + t / 2);
        nvgStrokeColor(vg, nvgRGBA(16, 17, 20, 230));
        nvgStrokeWidth(vg, t);
        nvgStroke(vg);
        nvgBeginPath(vg);
        nvgCircle(vg, nx, ny, r + 2.5f * t);
        nvgStrokeColor(vg, WithAlpha(C, 0.22f));
        nvgStrokeWidth(vg, 3 * t);
        nvgStroke(vg);
        // The square root makes small ranges visible: -7.5 dB is a quarter of the -30 dB limit but
        // fills half the ring, and -30 dB closes it.
        const float q = std::sqrt(std::clamp(B.rangeDb / -30.0f, 0.0f, 1.0f));
        if (q > 0.001f) {
            nvgBeginPath(vg);
            // Angle 0 points to the right, so a quarter turn is subtracted at both ends to start
            // the arc at the top.
            nvgArc(vg, nx, ny, r + 2.5f * t, -float(M_PI) / 2, q * 2 * float(M_PI) - float(M_PI) / 2, NVG_CW);
            nvgStrokeColor(vg, WithAlpha(C, 0.95f));
            nvgStrokeWidth(vg, 3 * t);
            nvgStroke(vg);
        }
        nvgBeginPath(vg);
        nvgCircle(vg, nx, ny, r + 4 * t);
        nvgStrokeColor(vg, WithAlpha(C, 0.9f));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    }
    nvgBeginPath(vg);
    // Square nodes mark bands of other tracks; round ones are the edited track's own.
    if (n.foreign)
        nvgRect(vg, nx - r + 1, ny - r + 1, 2 * r - 2, 2 * r - 2);
    else
        nvgCircle(vg, nx, ny, r);
    nvgFillColor(vg, F);
    nvgFill(vg);
    nvgStrokeColor(vg, C);
    nvgStrokeWidth(vg, n.hovered ? 2.0f : 1.5f);
    nvgStroke(vg);
    if (!large) return;
    if (!n.label.empty())
        Text(vg, nx, ny + 0.5f, n.label, "Rajdhani", 11, 0, n.selected ? nvgRGBA(20, 22, 25, 255) : C, 1);
    if (!n.name.empty() && !n.selected) {
        // y grows downwards, so the larger value is the lower one of node and range handle, and
        // the name clears both.
        const float yl = (dyn ? std::max(ny, yh) : ny) + 19;
        const float w = n.nameWidth;
        // The 10 extra units are the 6-unit key square and a gap of 4, so square and name are
        // centred together under the node.
        const float xl = nx - (w + 10) / 2;
        nvgBeginPath(vg);
        nvgRoundedRect(vg, xl, yl - 3, 6, 6, 1.5f);
        nvgFillColor(vg, n.key);
        nvgFill(vg);
        Text(vg, xl + 10, yl + 0.5f, n.name, "Saira", 10, 1, nvgRGBA(176, 179, 185, 255), 0);
    }
}

// Used for drawing the ranges and for building the background key. Both need the same test, or a
// partner could appear or go without the kept layer being redrawn.
bool PartnerShown(const UnmaskItem& it) { return it.active && !it.isSelf && it.highHz > it.lowHz; }

// The inset panel, the partner ranges and the frequency and dB grids with their labels.
void DrawBackground(NVGcontext* vg, const EqGraph& g, const EqViewData& eq, bool large) {
    const Rect& R = g.rect;
    const float x = R.x, y = R.y, w = R.w, h = R.h;
    InsetPanel(vg, R);
    // The clip holds partner fills and labels inside the panel's border and is undone at the end
    // of the function.
    nvgSave(vg);
    nvgIntersectScissor(vg, x + 1, y + 1, w - 2, h - 2);
    // Partner ranges.
    for (const UnmaskItem& it : eq.unmaskItems) {
        if (!PartnerShown(it)) continue;
        const float xl = g.XOf(it.lowHz), xh = g.XOf(it.highHz);
        FillRect(vg, xl, y + 1, xh - xl, h - 2, nvgRGBA(255, 183, 74, large ? 12 : 16));
        FillRect(vg, xl, y + 1, xh - xl, large ? 2.0f : 1.5f, nvgRGBA(255, 183, 74, 130));
        if (large && it.number > 0) {
            const float cx = (xl + xh) / 2;
            nvgBeginPath(vg);
            nvgRoundedRect(vg, cx - 8, y + 8, 16, 16, 8);
            nvgFillColor(vg, nvgRGBA(64, 44, 14, 255));
            nvgFill(vg);
            nvgStrokeColor(vg, nvgRGBA(255, 183, 74, 200));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
            Text(vg, cx, y + 16.5f, std::to_string(it.number), "Rajdhani", 11.5f, 0, kAmber, 1);
        }
    }
    // Frequency grid.
    static const float kGridHz[8] = {50, 100, 200, 500, 1000, 2000, 5000, 10000};
    // Runs parallel to kGridHz; the small graph writes only entries 1, 4 and 7, that is 100, 1k
    // and 10k.
    static const char* kGridText[8] = {"50", "100", "200", "500", "1k", "2k", "5k", "10k"};
    for (int i = 0; i < 8; ++i) {
        const float xf = g.XOf(kGridHz[i]);
        FillRect(vg, xf, y + 1, 1, h - 2, nvgRGBA(255, 255, 255, 10));
        if (large)
            Text(vg, xf + 3, y + h - 10, kGridText[i], "Rajdhani", 11, 0, kDim, 0);
        else if (i == 1 || i == 4 || i == 7)
            Text(vg, xf + 3, y + h - 7, kGridText[i], "Rajdhani", 9.5f, 0, kDim, 0);
    }
    // dB grid.
    const int step = g.span > 20 ? 12 : 6;
    // Five lines around zero fit both spans: a span of 15 shows 6 and 12 dB either way, a span of
    // 30 shows 12 and 24.
    for (int m = -2; m <= 2; ++m) {
        const int v = m * step;
        const float yd = g.YOf(float(v));
        FillRect(vg, x + 1, yd, w - 2, 1, nvgRGBA(255, 255, 255, v == 0 ? 24 : 8));
        if (large && v != 0) {
            char t[16];
            // The plus is written by hand because %d prints a sign just for negative numbers.
            std::snprintf(t, sizeof t, v > 0 ? "+%d" : "%d", v);
            Text(vg, x + w - 6, yd - 7, t, "Rajdhani", 10.5f, 0, kDim, 2);
        }
    }
    nvgRestore(vg);
}

// ---- kept layers: the still parts of the large and the small graph

enum class Part : uint64_t { Background = 1, Curves = 2, Nodes = 3 };

// One id per kept part of each graph size; index counts the layers of a part within a frame.
uint64_t LayerId(bool large, Part part, size_t index) {
    // The fields do not overlap: the index takes the low 32 bits, the part starts at bit 32 and
    // the size flag is bit 40. Layer 1 of the large graph's nodes becomes 0x4c45'0103'0000'0001.
    return 0x4c45'0000'0000'0000ull | (large ? 1ull << 40 : 0) | uint64_t(part) << 32 | uint64_t(index & 0xffff'ffff);
}

// Place, size and span decide where every point lands, so a change in one of them must redraw the
// layer.
void KeyGraph(kv::canvas::LayerKey& k, const EqGraph& g, bool large) {
    k.add(g.rect.x).add(g.rect.y).add(g.rect.w).add(g.rect.h).add(g.span).add(large);
}

// Lists the band fields that the still drawings depend on. A further field used by BandCurveStill
// or DrawNodeStill must be added, or the kept picture would go stale.
void KeyBand(kv::canvas::LayerKey& k, const eq::Band& b) {
    k.add(b.used).add(b.on).add(b.type).add(b.freqHz).add(b.gainDb).add(b.q).add(b.dynamic).add(b.rangeDb);
}

// Starts inside out, so the first Add sets the real bounds. A box that nothing was added to fails
// the size test in Kept.
struct Box {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    void Add(float xa, float ya, float xb, float yb) {
        x0 = std::min(x0, xa);
        y0 = std::min(y0, ya);
        x1 = std::max(x1, xb);
        y1 = std::max(y1, yb);
    }
};

// Draws into a kept layer cut to the graph's inside within box; the content is drawn only when
// the key or the place changed. A box that misses the graph draws nothing at all.
template <class F>
void Kept(NVGcontext* vg, const EqGraph& g, uint64_t id, uint64_t key, Box b, F&& draw) {
    const Rect& R = g.rect;
    b.x0 = std::max(b.x0, R.x + 1);
    b.y0 = std::max(b.y0, R.y + 1);
    b.x1 = std::min(b.x1, R.x + R.w - 1);
    b.y1 = std::min(b.y1, R.y + R.h - 1);
    // Written as a negation so that a NaN bound, for which comparisons are false, also ends here.
    if (!(b.x1 > b.x0 && b.y1 > b.y0)) return;
    // endLayer has to follow in both cases, whether the content was drawn anew or the kept picture
    // is used again.
    if (kv::canvas::beginLayer(vg, id, key, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0)) draw();
    kv::canvas::endLayer(vg);
}

// Carries the band after Working, since curves show what is heard at the current amount, while
// NodeItem keeps the stored values.
struct CurveItem {
    eq::Band band;  // working
    NVGcolor colour;
    bool selected = false;
    float live = 0;
};

// The still parts of curves [from, to) in one layer.
void StillCurves(NVGcontext* vg, const EqGraph& g, const Samples& s, const std::vector<CurveItem>& c, size_t from,
                 size_t to, uint64_t id) {
    kv::canvas::LayerKey key;
    // Curves are kept in layers for the large graph alone, hence the fixed true.
    KeyGraph(key, g, true);
    key.add(s.n);
    Box box;
    const float y0 = g.YOf(0);
    // The fills reach the 0 dB line across the full width, so the box starts with that line even
    // when the curves lie far from it.
    box.Add(g.rect.x, y0, g.rect.x + g.rect.w, y0);
    std::vector<float> pts;
    auto extent = [&box, &pts] {
        // Passing the box's own x limits back leaves its width alone and lets just the height grow
        // with the points.
        for (size_t i = 1; i < pts.size(); i += 2) box.Add(box.x0, pts[i], box.x1, pts[i]);
    };
    for (size_t i = from; i < to; ++i) {
        const CurveItem& it = c[i];
        KeyBand(key, it.band);
        key.add(it.colour).add(it.selected);
        BandYs(g, s, it.band, 0, pts);
        extent();
        if (it.band.dynamic) {
            // The dashed reduced curve can lie well below the band at rest, so it has to widen the
            // box too, or the layer would cut it off.
            BandYs(g, s, it.band, it.band.rangeDb, pts);
            extent();
        }
    }
    // Strokes of up to 1.6 units and their smoothing reach less than 3 units beyond the points.
    box.y0 -= 3;
    box.y1 += 3;
    // The lambda runs inside Kept, so capturing locals by reference holds for as long as it is
    // needed.
    Kept(vg, g, id, key.value(), box, [&] {
        for (size_t i = from; i < to; ++i) BandCurveStill(vg, g, s, c[i].band, c[i].colour, c[i].selected);
    });
}

// Keeps the gain as stored, so a node stays where the user put it while the amount changes the
// curves.
struct NodeItem {
    eq::Band band;  // as stored
    NodeLook look;
};

// The still parts of nodes [from, to) in one layer.
void StillNodes(NVGcontext* vg, const EqGraph& g, bool large, const std::vector<NodeItem>& nodes, size_t from,
                size_t to, uint64_t id) {
    // An empty run occurs when the first node has a bar: from and to are then both 0.
    if (from >= to) return;
    kv::canvas::LayerKey key;
    KeyGraph(key, g, large);
    Box box;
    for (size_t i = from; i < to; ++i) {
        const eq::Band& B = nodes[i].band;
        const NodeLook& n = nodes[i].look;
        KeyBand(key, B);
        // The live reduction is left out on purpose. It belongs to the bar, which is drawn outside
        // the layer, and would otherwise force a redraw with every movement.
        key.add(n.colour).add(n.key).add(n.foreign).add(n.selected).add(n.hovered);
        key.add(n.label).add(n.name);
        const float nx = g.XOf(B.freqHz);
        const float ny = g.YOf(GainType(B.type) ? B.gainDb : 0);
        const bool dyn = B.dynamic && GainType(B.type);
        const float yh = dyn ? g.YOf(B.gainDb + B.rangeDb) : ny;
        // The outer ring, the diamond and the label stay within 20 units of their centres.
        box.Add(nx - 20, std::min(ny, yh) - 20, nx + 20, std::max(ny, yh) + 20);
        // Must match the condition under which DrawNodeStill writes the name. nameWidth has to be
        // measured by then; it needs no place in the key because it follows from the name.
        if (large && !n.name.empty() && !n.selected) {
            const float yl = std::max(ny, yh) + 19;
            const float xl = nx - (n.nameWidth + 10) / 2;
            box.Add(xl - 2, yl - 5, xl + n.nameWidth + 16, yl + 12);
        }
    }
    Kept(vg, g, id, key.value(), box, [&] {
        for (size_t i = from; i < to; ++i) DrawNodeStill(vg, g, nodes[i].band, large, nodes[i].look);
    });
}

}  // namespace

// The frequency axis is logarithmic, with equal widths for equal ratios: 200 Hz is ten times 20 Hz
// and lies a third of the way across, 2 kHz two thirds. hz must be above zero.
float EqGraph::XOf(float hz) const { return rect.x + rect.w * std::log(hz / 20.0f) / kLn1000; }
// The inverse of XOf, limited to the ends of the axis for positions outside the graph.
float EqGraph::HzOf(float px) const {
    return std::clamp(20.0f * std::pow(1000.0f, (px - rect.x) / rect.w), 20.0f, 20000.0f);
}
// Units per decibel, with 10 units left free above and below. A height of 320 and a span of 15
// give 150 / 15 = 10, so +6 dB lies 60 units above the middle.
float EqGraph::K() const { return (rect.h * 0.5f - 10) / span; }
float EqGraph::YOf(float db) const { return rect.y + rect.h * 0.5f - db * K(); }
// Spectra have a scale of their own: -90 fills none of the height, -10 all of it and -50 half. The
// graph's span has no effect on them.
float EqGraph::SpectrumY(float v) const { return rect.y + rect.h - std::clamp((v + 90) / 80, 0.0f, 1.0f) * rect.h; }

// The mask 0x19 has bits 0, 3 and 4 set, so those types have a gain. The range test comes first
// because shifting by a negative number or by 32 and more is undefined.
bool GainType(int type) { return type >= 0 && type < 32 && ((0x19u >> unsigned(type)) & 1u); }

float EqSpan(const EqViewData& eq) {
    float m = 0;
    auto visit = [&m](const eq::Band& b) {
        if (!b.used || !GainType(b.type)) return;
        // Both the gain and the gain with its range must fit. A band at -10 dB with a range of -6
        // dB reaches -16 dB, so it switches the graph from 15 to 30.
        m = std::max({m, std::fabs(b.gainDb), std::fabs(b.gainDb + (b.dynamic ? b.rangeDb : 0.0f))});
    };
    for (const eq::Band& b : eq.state.bands) visit(b);
    // The visible bands of other tracks count too, and their index is checked because it comes
    // from the view data.
    for (const ForeignBand& f : eq.foreignBands)
        if (f.band >= 0 && f.band < 8) visit(f.state.bands[size_t(f.band)]);
    return m > 14 ? 30 : 15;
}

// v must hold 28 values, three per octave, with entry 15 at 1 kHz. For 2 kHz u is 3 * 1 + 15 = 18,
// and the axis from 20 Hz to 20 kHz covers roughly -1.9 to 28.
float SpectrumAt(const float* v, float f) {
    const float u = 3 * std::log2(f / 1000) + 15;
    const float fi = std::floor(u);
    const float t = u - fi;
    const int i = int(fi);
    // The curve needs neighbours beyond both ends, so the table is continued by a fall of 6 dB per
    // step below entry 0 and 8 dB per step above entry 27.
    auto band = [v](int m) {
        if (m < 0) return v[0] - 6.0f * float(-m);
        if (m > 27) return v[27] - 8.0f * float(m - 27);
        return v[m];
    };
    const float p0 = band(i - 1), p1 = band(i), p2 = band(i + 1), p3 = band(i + 2);
    // A Catmull-Rom cubic: it passes through p1 at t = 0 and p2 at t = 1, and the outer two values
    // shape the slope, so the line has no corners at the bands.
    return p1 + 0.5f * t * ((p2 - p0) + t * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + t * (3 * (p1 - p2) + p3 - p0)));
}

void StrokeDashedLine(NVGcontext* vg, const std::vector<float>& p, NVGcolor colour, float width, float dash, float gap) {
    if (p.size() < 4) return;
    nvgBeginPath(vg);
    bool on = true;
    float run = 0;
    for (size_t i = 2; i + 1 < p.size(); i += 2) {
        const float x0 = p[i - 2], y0 = p[i - 1], x1 = p[i], y1 = p[i + 1];
        if (on) {
            nvgMoveTo(vg, x0, y0);
            nvgLineTo(vg, x1, y1);
        }
        // Dashes are made of whole segments and switch after the one that exceeds the length. With
        // segments 2 units long, a dash of 5 and a gap of 4 both take three segments.
        run += std::hypot(x1 - x0, y1 - y0);
        if (run > (on ? dash : gap)) {
            on = !on;
            run = 0;
        }
    }
    nvgStrokeColor(vg, colour);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

void DrawExpandIcon(NVGcontext* vg, float cx, float cy, NVGcolor colour) {
    const float a = 4.5f, b = 1.5f;
    // One row per corner, as three points that form an open right angle: end, corner, end.
    const float corners[4][6] = {{-a, -b, -a, -a, -b, -a}, {b, -a, a, -a, a, -b}, {a, b, a, a, b, a}, {-b, a, -a, a, -a, b}};
    nvgBeginPath(vg);
    for (const auto& c : corners) {
        nvgMoveTo(vg, cx + c[0], cy + c[1]);
        nvgLineTo(vg, cx + c[2], cy + c[3]);
        nvgLineTo(vg, cx + c[4], cy + c[5]);
    }
    nvgStrokeColor(vg, colour);
    nvgStrokeWidth(vg, 1.4f);
    nvgStroke(vg);
}

void DrawEqGraph(NVGcontext* vg, const EqGraph& g, const EqViewData& eq, bool large, int selected, int shown) {
    const Rect& R = g.rect;
    const float x = R.x, y = R.y, w = R.w, h = R.h;
    // The panel, the partner ranges and the grids change only with the span and UNMASK.
    kv::canvas::LayerKey backKey;
    KeyGraph(backKey, g, large);
    for (const UnmaskItem& it : eq.unmaskItems)
        if (PartnerShown(it)) backKey.add(it.lowHz).add(it.highHz).add(it.number);
    // The layer is 3 units larger than the panel on all sides, leaving room for what the panel
    // paints over its edge. It is drawn before the clip below is set.
    if (kv::canvas::beginLayer(vg, LayerId(large, Part::Background, 0), backKey.value(), x - 3, y - 3, w + 6, h + 6))
        DrawBackground(vg, g, eq, large);
    kv::canvas::endLayer(vg);
    nvgSave(vg);
    nvgIntersectScissor(vg, x + 1, y + 1, w - 2, h - 2);
    // Sampling.
    const Samples s = Sample(g, large);
    std::array<eq::Band, 8> work{};
    bool anyDynamic = false;
    std::array<float, 8> ranges{};
    for (size_t i = 0; i < 8; ++i) {
        // The curves use bands scaled by the amount, whereas the nodes further down read eq.state
        // directly.
        work[i] = Working(eq.state.bands[i], eq.state.amount);
        if (work[i].used && work[i].on && work[i].dynamic) anyDynamic = true;
        ranges[i] = work[i].dynamic ? work[i].rangeDb : 0;
    }
    std::vector<float> own, set, reduced, working, ownDb(size_t(s.n + 1));
    own.reserve(size_t(2 * s.n + 2));
    for (int j = 0; j <= s.n; ++j) {
        const float xj = s.x[size_t(j)], fj = s.f[size_t(j)];
        // The levels are kept in decibels besides the points, because the masking test compares
        // them with the key curves.
        ownDb[size_t(j)] = SpectrumAt(eq.liveSpectrum.data(), fj);
        own.insert(own.end(), {xj, g.SpectrumY(ownDb[size_t(j)])});
    }
    // set and reduced are needed just for the small graph's fills. The large graph draws its bands
    // singly.
    if (!large) CurveYs(g, s, work.data(), nullptr, set);
    if (!large && anyDynamic) CurveYs(g, s, work.data(), ranges.data(), reduced);
    CurveYs(g, s, work.data(), eq.reductionDb.data(), working);
    // Key curves and masking.
    std::vector<float> overlap(size_t(s.n + 1), 0.0f);
    for (const EqKeyCurve& kc : eq.keyCurves) {
        if (!kc.live) continue;
        std::vector<float> pts;
        pts.reserve(size_t(2 * s.n + 2));
        for (int j = 0; j <= s.n; ++j) {
            const float c = SpectrumAt(kc.bands.data(), s.f[size_t(j)]);
            pts.insert(pts.end(), {s.x[size_t(j)], g.SpectrumY(c)});
            if (eq.liveSpectrumActive) {
                const float o = ownDb[size_t(j)];
                // The first factor rises from 0 at -78 to 1 at -60 for the quieter of the two
                // signals, the second falls from 1 at equal levels to 0 at 8 dB apart. For -60
                // against -64 that is 0.78 * 0.5, about 0.39.
                const float v = std::clamp((std::min(o, c) + 78) / 18, 0.0f, 1.0f) *
                                std::clamp(1 - std::fabs(c - o) / 8, 0.0f, 1.0f);
                // Several key curves do not add up: the strongest overlap at a point counts, which
                // keeps the value within 0 and 1.
                overlap[size_t(j)] = std::max(overlap[size_t(j)], v);
            }
        }
        StrokePoints(vg, pts, WithAlpha(kc.colour, 0.85f), large ? 1.5f : 1.1f);
    }
    if (eq.liveSpectrumActive) {
        // The radius halves with the number of samples, so the smoothing covers about the same
        // share of the width in both sizes.
        const int r = large ? 10 : 5;
        std::vector<float> tmp(overlap.size());
        // Three passes of a moving average come close to a bell curve. Each pass writes to tmp,
        // since averaging in place would mix smoothed values into the next sums, and at the ends
        // the edge value is repeated.
        for (int pass = 0; pass < 3; ++pass) {
            for (int j = 0; j <= s.n; ++j) {
                float sum = 0;
                for (int k = j - r; k <= j + r; ++k) sum += overlap[size_t(std::clamp(k, 0, s.n))];
                tmp[size_t(j)] = sum / float(2 * r + 1);
            }
            overlap.swap(tmp);
        }
        const float M = *std::max_element(overlap.begin(), overlap.end());
        // Neighbouring columns share an edge, and smoothing both sides of it would leave visible
        // seams. It is turned on again before the spectrum is stroked.
        nvgShapeAntiAlias(vg, 0);
        const float c = 0.12f * h;
        // Columns of one alpha share their paths: one gradient per alpha instead of one per column.
        std::array<std::vector<std::pair<float, float>>, 256> byAlpha;
        for (int j = 0; j < s.n; ++j) {
            const float v = 0.5f * (overlap[size_t(j)] + overlap[size_t(j + 1)]);
            if (v < 0.02f) continue;
            // Dividing by the peak and cubing lets the strongest zone stand out, while the factor
            // with M keeps weak masking faint. On the large graph, with M = 0.5, a column at 0.5
            // gets alpha 0.65 * 120 = 78 and one at 0.25 gets about 10.
            const float q = v / std::max(M, 0.001f);
            const float alpha = std::round(q * q * q * std::min(1.3f * M, 1.0f) * (large ? 120.0f : 130.0f));
            if (alpha < 2) continue;
            byAlpha[size_t(std::min(alpha, 255.0f))].emplace_back(s.x[size_t(j)], s.x[size_t(j + 1)]);
        }
        for (size_t a = 2; a < byAlpha.size(); ++a) {
            const auto& cols = byAlpha[a];
            if (cols.empty()) continue;
            const NVGcolor solid = nvgRGBA(240, 60, 50, static_cast<unsigned char>(a)), clear = nvgRGBA(240, 60, 50, 0);
            nvgBeginPath(vg);
            // Each alpha is painted in three parts that meet at y + c and y + h - c: a fade in
            // over the top 12 percent, a solid middle and a fade out at the bottom.
            for (const auto& [x0, x1] : cols) nvgRect(vg, x0, y + 1, x1 - x0, c - 1);
            nvgFillPaint(vg, nvgLinearGradient(vg, 0, y + 1, 0, y + c, clear, solid));
            nvgFill(vg);
            nvgBeginPath(vg);
            for (const auto& [x0, x1] : cols) nvgRect(vg, x0, y + c, x1 - x0, h - 2 * c);
            nvgFillColor(vg, solid);
            nvgFill(vg);
            nvgBeginPath(vg);
            for (const auto& [x0, x1] : cols) nvgRect(vg, x0, y + h - c, x1 - x0, c - 1);
            nvgFillPaint(vg, nvgLinearGradient(vg, 0, y + h - c, 0, y + h - 1, solid, clear));
            nvgFill(vg);
        }
        nvgShapeAntiAlias(vg, 1);
        StrokePoints(vg, own, WithAlpha(eq.colour, 0.95f), large ? 1.6f : 1.2f);
    }
    if (large) {
        std::vector<CurveItem> curves;
        for (size_t i = 0; i < 8; ++i)
            if (work[i].used && work[i].on) curves.push_back({work[i], eq.colour, selected == int(i), eq.reductionDb[i]});
        for (size_t i = 0; i < eq.foreignBands.size(); ++i) {
            const ForeignBand& fb = eq.foreignBands[i];
            if (fb.band < 0 || fb.band > 7) continue;
            const eq::Band& b = fb.state.bands[size_t(fb.band)];
            if (!b.on) continue;
            // The selection code counts positions in foreignBands, not in curves, so the entries
            // skipped above do not shift it.
            curves.push_back({Working(b, fb.state.amount), fb.colour, selected == 8 + int(i), fb.reductionDb});
        }
        // Still parts are kept in layers between the live reductions, so the order stays as drawn.
        size_t layers = 0, from = 0;
        // A layer closes at a curve with live reduction, and at the last one. With five curves and
        // a reduction on the second, the order is layer 0 with curves 0 and 1, the live part of 1,
        // then layer 1 with curves 2 to 4.
        for (size_t i = 0; i < curves.size(); ++i) {
            const bool live = ShowsReduction(curves[i].band, curves[i].live);
            if (!live && i + 1 < curves.size()) continue;
            StillCurves(vg, g, s, curves, from, i + 1, LayerId(large, Part::Curves, layers++));
            if (live) BandCurveLive(vg, g, s, curves[i].band, curves[i].colour, curves[i].live);
            from = i + 1;
        }
    } else if (anyDynamic) {
        // The faint fill shows how far the bands may go down, the amber one how far they are down
        // now.
        FillBetween(vg, set, reduced, nvgRGBA(62, 232, 242, 26));
        FillBetween(vg, set, working, WithAlpha(kAmber, 0.45f));
    }
    // Total curve.
    const int focus = large ? (selected >= 8 ? selected : shown) : -1;
    // While a band of another track is selected or hovered, that track's total curve comes to the
    // front and the own one is thinned. The size test guards against a code left over from a
    // longer list.
    if (focus >= 8 && size_t(focus - 8) < eq.foreignBands.size()) {
        const ForeignBand& fb = eq.foreignBands[size_t(focus - 8)];
        StrokePoints(vg, working, WithAlpha(kAmber, 0.45f), 1);
        std::array<eq::Band, 8> theirs{};
        for (size_t i = 0; i < 8; ++i) theirs[i] = Working(fb.state.bands[i], fb.state.amount);
        std::vector<float> pts;
        CurveYs(g, s, theirs.data(), fb.reductionsDb.data(), pts);
        StrokePoints(vg, pts, nvgLerpRGBA(fb.colour, nvgRGBA(255, 255, 255, 255), 0.35f), 2.4f);
    } else if (large) {
        StrokePoints(vg, working, nvgLerpRGBA(kAmber, nvgRGBA(255, 255, 255, 255), 0.35f), 2.4f);
    } else {
        StrokePoints(vg, working, kAmber, 1.6f);
    }
    // Nodes.
    std::vector<NodeItem> nodes;
    for (size_t i = 0; i < 8; ++i) {
        const eq::Band& b = eq.state.bands[i];
        if (!b.used) continue;
        NodeLook n;
        n.colour = eq.colour;
        n.key = eq.keyColour[i];
        n.label = std::to_string(i + 1);
        // The name says which signal drives the band, so a static band has none.
        if (b.dynamic) n.name = eq.keyName[i];
        n.live = eq.reductionDb[i];
        n.selected = large && selected == int(i);
        n.hovered = large && shown == int(i);
        nodes.push_back({b, std::move(n)});
    }
    if (large) {
        for (size_t i = 0; i < eq.foreignBands.size(); ++i) {
            const ForeignBand& fb = eq.foreignBands[i];
            if (fb.band < 0 || fb.band > 7) continue;
            const eq::Band& b = fb.state.bands[size_t(fb.band)];
            NodeLook n;
            n.colour = n.key = fb.colour;
            n.name = fb.name;
            n.live = fb.reductionDb;
            n.foreign = true;
            n.selected = selected == 8 + int(i);
            n.hovered = shown == 8 + int(i);
            // The label is the band's number, unless it is an unmask band whose slot has a
            // numbered partner. It then carries that number, matching the badge on the partner's
            // range.
            int label = fb.band + 1;
            if (b.unmask)
                for (const UnmaskItem& it : eq.unmaskItems)
                    if (it.slot == fb.slot && it.number > 0) label = it.number;
            n.label = std::to_string(label);
            nodes.push_back({b, std::move(n)});
        }
    }
    // Text is measured just for names that will be written, before StillNodes needs the width for
    // its box.
    for (NodeItem& it : nodes)
        if (large && !it.look.name.empty() && !it.look.selected)
            it.look.nameWidth = CharWidth(vg, it.look.name, "Saira", 10, 1);
    // A node's reduction bar lies under the rest of it: still parts are kept in layers between bars.
    size_t layers = 0, from = 0;
    // Here a layer ends before the node with the bar, so the node itself lands on top of it. With
    // four nodes and a bar on the third: layer with 0 and 1, bar of 2, layer with 2 and 3.
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!ShowsBar(nodes[i].band, nodes[i].look)) continue;
        StillNodes(vg, g, large, nodes, from, i, LayerId(large, Part::Nodes, layers++));
        DrawNodeBar(vg, g, nodes[i].band, large, nodes[i].look);
        from = i;
    }
    // Picks up the nodes from the last bar onwards, or all of them in one layer when no bar is
    // shown.
    StillNodes(vg, g, large, nodes, from, nodes.size(), LayerId(large, Part::Nodes, layers));
    nvgRestore(vg);
}

void DrawNodeReadout(NVGcontext* vg, const EqGraph& g, const eq::Band& b, bool range) {
    char t[64];
    float anchor = 0;
    const bool gain = GainType(b.type);
    if (range) {
        std::snprintf(t, sizeof t, "RANGE   %.1f dB", double(b.rangeDb));
        // The readout sits at the range handle, or on the 0 dB line where the type has no gain, as
        // the node does.
        anchor = gain ? b.gainDb + (b.dynamic ? b.rangeDb : 0) : 0;
    } else {
        char F[32];
        // The decimals shrink as the number grows: 440 Hz, 1.50 kHz, 12.5 kHz.
        if (b.freqHz >= 10000)
            std::snprintf(F, sizeof F, "%.1f kHz", double(b.freqHz) / 1000);
        else if (b.freqHz >= 1000)
            std::snprintf(F, sizeof F, "%.2f kHz", double(b.freqHz) / 1000);
        else
            std::snprintf(F, sizeof F, "%.0f Hz", double(b.freqHz));
        if (gain) {
            std::snprintf(t, sizeof t, "%s   %+.1f dB", F, double(b.gainDb));
            anchor = b.gainDb;
        } else {
            std::snprintf(t, sizeof t, "%s   Q %.2f", F, double(b.q));
        }
    }
    const Rect& R = g.rect;
    const float W = CharWidth(vg, t, "Rajdhani", 12, 0.4f) + 16;
    const float nx = g.XOf(b.freqHz);
    const float bx0 = nx - W / 2;
    // Near the sides the box slides along to stay 4 units inside the graph instead of being
    // centred on the node.
    const float bx = bx0 < R.x + 4 ? R.x + 4 : std::min(bx0, R.x + R.w - 4 - W);
    const float ya = g.YOf(anchor);
    // Normally the box ends 18 units above the point. If it would leave the graph at the top, it
    // goes below the point.
    const float by = ya - 38 < R.y + 4 ? ya + 16 : ya - 38;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, bx, by, W, 20, 4);
    nvgFillColor(vg, nvgRGBA(20, 22, 25, 230));
    nvgFill(vg);
    Text(vg, bx + W / 2, by + 10.5f, t, "Rajdhani", 12, 0.4f, nvgRGBA(214, 216, 220, 255), 1);
}

void DrawEqMini(NVGcontext* vg, const Rect& R, const EqViewData& eq, bool hovered) {
    // The span is worked out from the data, and -1 twice means that nothing is selected or hovered
    // in the small graph.
    DrawEqGraph(vg, {R, EqSpan(eq)}, eq, false, -1, -1);
    bool any = false;
    for (const eq::Band& b : eq.state.bands) any = any || b.used;
    if (!any)
        Text(vg, R.x + R.w / 2, R.y + 20, "Klicken zum \xC3\x96" "ffnen  \xC2\xB7  UNMASK setzt die Punkte", "Saira", 11, 0.3f,
             kDim, 1);
    if (hovered) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, R.x + 0.5f, R.y + 0.5f, R.w - 1, R.h - 1, 4);
        nvgStrokeColor(vg, nvgRGBA(62, 232, 242, 120));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
        DrawExpandIcon(vg, R.x + R.w - 11, R.y + 11, nvgRGBA(62, 232, 242, 255));
    } else {
        DrawExpandIcon(vg, R.x + R.w - 11, R.y + 11, nvgRGBA(176, 179, 185, 255));
    }
}

}  // namespace ui

eq::Band DefaultBand() { return eq::Band{}; }

// perUnit is the number of steps per unit: 10 rounds to tenths, 2 to halves, so -3.3 with 2 gives
// -3.5.
float RoundTo(float v, int perUnit) { return std::round(v * float(perUnit)) / float(perUnit); }

void MakeDynamic(eq::Band& band, const ui::EqViewData&, bool on) {
    if (!ui::GainType(band.type) || on == band.dynamic) return;
    band.dynamic = on;
    // A range near zero would make the band dynamic without effect, so a default is put in. A
    // range set earlier survives switching off and on again.
    if (on && band.rangeDb > -0.5f) band.rangeDb = RoundTo(eq::DefaultRangeDb(band.freqHz), 2);
}

// code must be one that Owning has just accepted, with state being the copy it filled. The code
// alone decides whether the state goes to another slot or to the edited track.
void EqEdit::Commit(const ui::EqViewData& eq, int code, const eq::State& state) const {
    if (code >= 8 && size_t(code - 8) < eq.foreignBands.size()) {
        if (setSlotState) setSlotState(eq.foreignBands[size_t(code - 8)].slot, state);
        return;
    }
    if (setState) setState(state);
}

// ---- the large graph

EqGraphControl::EqGraphControl(const ui::Rect& r, const View& v, EqEdit& e) : GsControl(r), view(v), edit(e) {}

int EqGraphControl::NodeAt(float px, float py, bool* onHandle, bool* onRing) const {
    const ui::EqGraph g = Graph();
    // A node or range handle must be closer than 12 units to be caught, and the nearest one wins.
    float best = 12;
    int result = -1;
    bool handle = false, ring = false;
    auto visit = [&](const eq::Band& b, int code) {
        const float nx = g.XOf(b.freqHz), ny = g.YOf(ui::GainType(b.type) ? b.gainDb : 0);
        const float d = std::hypot(px - nx, py - ny);
        const bool dyn = b.dynamic && ui::GainType(b.type);
        // The ring of a dynamic node is a zone from 9 to 19 units around its centre, so it can be
        // hit beyond the 12 units. A ring hit replaces a centre or handle found before, and after
        // it only a nearer ring can win.
        if (dyn && d >= 9 && d <= 19) {
            if (ring && !(d < best)) return;
            best = std::min(best, d);
            result = code;
            handle = false;
            ring = true;
            return;
        }
        if (d < best && !ring) {
            best = d;
            result = code;
            handle = false;
        }
        if (dyn) {
            // The handle lies at gain plus range, where DrawNodeStill puts the diamond.
            const float d2 = std::hypot(px - nx, py - g.YOf(b.gainDb + b.rangeDb));
            if (d2 < best && !ring) {
                best = d2;
                result = code;
                handle = true;
            }
        }
    };
    // Own bands are visited before foreign ones, and at equal distance the earlier one stays.
    for (size_t i = 0; i < 8; ++i)
        if (view.eq.state.bands[i].used) visit(view.eq.state.bands[i], int(i));
    for (size_t i = 0; i < view.eq.foreignBands.size(); ++i) {
        const ui::ForeignBand& f = view.eq.foreignBands[i];
        if (f.band >= 0 && f.band < 8) visit(f.state.bands[size_t(f.band)], 8 + int(i));
    }
    if (onHandle) *onHandle = handle;
    if (onRing) *onRing = ring;
    return result;
}

// Copies the whole state that code belongs to and points band into that copy, so the pointer lives
// as long as the caller's state. Changes have no effect until the copy is committed. For -1, an
// unused own band or a bad index it returns false and leaves both arguments alone.
bool EqGraphControl::Owning(int code, eq::State& state, eq::Band*& band) const {
    if (code >= 0 && code < 8) {
        if (!view.eq.state.bands[size_t(code)].used) return false;
        state = view.eq.state;
        band = &state.bands[size_t(code)];
        return true;
    }
    if (code >= 8 && size_t(code - 8) < view.eq.foreignBands.size()) {
        const ui::ForeignBand& f = view.eq.foreignBands[size_t(code - 8)];
        if (f.band < 0 || f.band > 7) return false;
        state = f.state;
        band = &state.bands[size_t(f.band)];
        return true;
    }
    return false;
}

void EqGraphControl::Select(int code) {
    // Choosing the same code again does not call changed, which spares the listener needless work.
    if (edit.selected == code) return;
    edit.selected = code;
    if (edit.changed) edit.changed();
}

void EqGraphControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
    bool onHandle = false, onRing = false;
    const int code = NodeAt(x, y, &onHandle, &onRing);
    eq::State st;
    eq::Band* b = nullptr;
    if (IsCommandClick(mod)) {
        if (!Owning(code, st, b)) return;
        // On the ring or handle the command click resets the range, on the node itself the gain.
        if (onHandle || onRing)
            b->rangeDb = -3;
        else
            b->gainDb = 0;
        Select(code);
        edit.Commit(view.eq, code, st);
        // Without this the movement that may follow the click would drag the band away from its
        // reset value.
        dragged = -1;
        return;
    }
    if (mod.R) {
        if (!Owning(code, st, b)) return;
        if (ui::GainType(b->type)) {
            const bool was = b->dynamic;
            b->dynamic = !was;
            if (!was && b->rangeDb > -0.5f) b->rangeDb = RoundTo(eq::DefaultRangeDb(b->freqHz), 2);
        }
        Select(code);
        edit.Commit(view.eq, code, st);
        return;
    }
    // A click on empty ground gives -1: it clears the selection, and OnMouseDrag then ends at once
    // in Owning.
    Select(code);
    dragged = code;
    draggedOnHandle = onHandle || onRing;
    draggedOnRing = onRing;
    if (Owning(code, st, b)) {
        const ui::EqGraph g = Graph();
        dragOffsetX = dragOffsetY = 0;
        dragStartRange = b->rangeDb;
        dragStartX = g.XOf(b->freqHz);
        // The start level is that of the part grabbed. For the handle of a band with 4 dB gain and
        // -6 dB range it is -2 dB, so the handle does not jump on the first movement.
        dragStartDb = ui::GainType(b->type) ? b->gainDb + (onHandle && b->dynamic ? b->rangeDb : 0) : 0;
    }
    SetDirty(false);
}

void EqGraphControl::OnMouseUp(float, float, const IMouseMod&) {
    dragged = -1;
    SetDirty(false);
}

void EqGraphControl::OnMouseDrag(float, float, float dX, float dY, const IMouseMod& mod) {
    eq::State st;
    eq::Band* b = nullptr;
    if (!Owning(dragged, st, b)) return;
    const float f = mod.S ? 0.15f : 1.0f;
    // Movement is added up from the start of the drag and the value worked out afresh each time.
    // Adding to the rounded band value would lose slow movements smaller than a tenth of a
    // decibel.
    dragOffsetX += dX * f;
    dragOffsetY += dY * f;
    const ui::EqGraph g = Graph();
    if (draggedOnRing) {
        // The ring uses a fixed 0.1 dB per unit whatever the zoom: from -6 dB, 20 units downwards
        // give -8 dB.
        b->rangeDb = std::clamp(RoundTo(dragStartRange - 0.1f * dragOffsetY, 10), -30.0f, 0.0f);
    } else {
        const float v = RoundTo(dragStartDb - dragOffsetY / g.K(), 10);
        if (draggedOnHandle) {
            // The handle is dragged as an absolute level and the gain taken off again: at -2 dB
            // over a gain of 4 dB the range becomes -6 dB.
            b->rangeDb = std::clamp(v - b->gainDb, -30.0f, 0.0f);
        } else {
            // Types without a gain follow the mouse sideways only; the vertical movement is
            // dropped.
            b->freqHz = std::clamp(g.HzOf(dragStartX + dragOffsetX), 20.0f, 20000.0f);
            if (ui::GainType(b->type)) b->gainDb = std::clamp(v, -15.0f, 15.0f);
        }
    }
    edit.Commit(view.eq, dragged, st);
}

void EqGraphControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    if (mod.R) return;
    const int code = NodeAt(x, y, nullptr, nullptr);
    if (code < 0) {
        eq::State st = view.eq.state;
        int free = -1;
        // Takes the lowest unused band. With all eight in use the double click does nothing.
        for (int i = 0; i < 8 && free < 0; ++i)
            if (!st.bands[size_t(i)].used) free = i;
        if (free < 0) return;
        const ui::EqGraph g = Graph();
        const float f = g.HzOf(x);
        eq::Band b = DefaultBand();
        b.used = true;
        b.on = true;
        // The place of the click picks the type: types 1 and 2 at the two ends of the axis get no
        // gain from the click, while type 0 in between does.
        if (f < 30) {
            b.type = 1;
            b.q = 0.71f;
        } else if (f > 16000) {
            b.type = 2;
            b.q = 0.71f;
        } else {
            b.type = 0;
            b.q = 1;
            // YOf turned round: 60 units above the middle at 10 units per decibel give 6 dB.
            b.gainDb = std::clamp(RoundTo((rect.y + rect.h * 0.5f - y) / g.K(), 10), -15.0f, 15.0f);
        }
        b.freqHz = f;
        st.bands[size_t(free)] = b;
        Select(free);
        // New bands go to the edited track, so the own callback is used directly and free serves
        // as the code.
        if (edit.setState) edit.setState(st);
        return;
    }
    eq::State st;
    eq::Band* b = nullptr;
    if (!Owning(code, st, b)) return;
    *b = DefaultBand();
    // The band is back to its defaults, so the selection is dropped before the state is handed on.
    Select(-1);
    edit.Commit(view.eq, code, st);
}

void EqGraphControl::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    int code = NodeAt(x, y, nullptr, nullptr);
    // Away from the nodes the wheel works on the selected band; with none selected Owning refuses
    // the -1.
    if (code < 0) code = edit.selected;
    eq::State st;
    eq::Band* b = nullptr;
    if (!Owning(code, st, b)) return;
    const float step = mod.S ? 0.04f : 0.15f;
    // Steps are factors, so one up and one down cancel out. A normal step multiplies Q by about
    // 1.11, a fine one by about 1.03.
    b->q = std::clamp(b->q * std::pow(2.0f, d > 0 ? step : -step), 0.1f, 18.0f);
    edit.Commit(view.eq, code, st);
}

void EqGraphControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    GsControl::OnMouseOver(x, y, mod);
    bool onHandle = false, onRing = false;
    const int code = NodeAt(x, y, &onHandle, &onRing);
    // Redraws are asked for when the target changes, not on each mouse movement.
    if (code != hovered || (onHandle || onRing) != hoveredOnHandle) {
        hovered = code;
        hoveredOnHandle = onHandle || onRing;
        SetDirty(false);
    }
}

void EqGraphControl::OnMouseOut() {
    GsControl::OnMouseOut();
    hovered = -1;
}

void EqGraphControl::Draw(IGraphics& g) {
    Paint(g, [&](NVGcontext* vg) {
        const ui::EqGraph graph = Graph();
        // The dragged band has priority, because the mouse can pass over other nodes during a
        // drag.
        const int shown = dragged >= 0 ? dragged : hovered;
        const bool rangeReadout = dragged >= 0 ? draggedOnHandle : hoveredOnHandle;
        ui::DrawEqGraph(vg, graph, view.eq, true, edit.selected, shown);
        eq::State st;
        eq::Band* b = nullptr;
        // Drawn after the graph so that the readout lies on top of curves and nodes.
        if (Owning(shown, st, b)) ui::DrawNodeReadout(vg, graph, *b, rangeReadout);
    });
}

// ---- the small picture

EqMiniControl::EqMiniControl(const ui::Rect& r, const View& v, std::function<void()> click)
    : GsControl(r), view(v), onClick(std::move(click)) {}

void EqMiniControl::OnMouseDown(float, float, const IMouseMod& mod) {
    // Leaves the right button without effect here.
    if (mod.R) return;
    if (onClick) onClick();
}

void EqMiniControl::Draw(IGraphics& g) {
    Paint(g, [&](NVGcontext* vg) { ui::DrawEqMini(vg, rect, view.eq, GetMouseIsOver()); });
}

// ---- the fixed EQ page

void Editor::SetEqView(bool on) {
    // Closing also forgets the slot, so the next opening does not return to the old one.
    if (!on) {
        eqView = false;
        eqSlot = -1;
    } else if (eqSlot < 0 && (masterMode || remoteMasterOpen)) {
        // From a master view without a chosen slot the page opens only if a track is shown there,
        // since otherwise there is no track to edit.
        eqView = trackInMaster;
        if (!eqView) eqSlot = -1;
    } else {
        eqView = true;
    }
    unmaskMenuOpen = false;
    foldOpen = false;
    // Before the window exists just the flags are set; sizing and layout need the graphics.
    if (!graphics) return;
    // The size follows from the flags settled above: the EQ page, the track view, a track inside
    // the master, or the master itself at its stored size but no smaller than 760 by 740.
    if (eqView)
        host.ResizeView(1040, 760, 2);
    else if (!masterMode && !remoteMasterOpen)
        host.ResizeView(380, 724, 0);
    else if (trackInMaster)
        host.ResizeView(380, 724, 0);
    else
        host.ResizeView(std::max(engine.masterW, 760), std::max(engine.masterH, 740), 1);
    // Comes after the resize, so the controls are placed for the page that is now shown.
    Layout(graphics);
    CloseOverlapPopup();
}

}  // namespace levrin
