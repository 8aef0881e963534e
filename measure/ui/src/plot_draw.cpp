// Curve colours, the grid colour ramp and image cache, polylines and mark labels.
#include "sk_ui/plot_draw.h"

#include <algorithm>
#include <cmath>

#include "brand/fit_label.h"
#include "kelvane/translate.h"
#include "sk_ui/theme.h"

namespace sk_ui {

namespace {

NVGcolor Base() { return col::Themed(col::kPlotBackground); }

}  // namespace

// Channel 2 moves towards the bright colour and channel 1 towards the background, so two channels
// of one curve stay related but distinct. Other channel values keep the colour.
NVGcolor ChannelShade(NVGcolor colour, int channel) {
    if (channel == 2) return nvgLerpRGBA(colour, col::Pal(col::kBright), 0.38f);
    if (channel == 1) return nvgLerpRGBA(colour, Base(), 0.28f);
    return colour;
}

// A negative series colour means that the position in the plot decides. Slots wrap at six, so 7
// gives slot 1; the remainder of a negative number is negative in C++, hence the correction.
// LegendEntries repeats this rule and must stay in step.
NVGcolor SeriesColor(const kelvane::Series& series, int index) {
    int slot = (series.colour >= 0 ? series.colour : index) % 6;
    if (slot < 0) slot += 6;
    return ChannelShade(col::Pal(col::kSeries0 + slot), series.channel);
}

// Maps -100 to 0 dB onto t from 0 to 1 and blends between fixed stops. For example, -40 dB gives t
// = 0.6, which is 0.83 of the way from a to c2 on the normal ramp.
NVGcolor GridColor(float valueDb, bool mirror) {
    const float t = std::clamp((valueDb + 100) / 100, 0.0f, 1.0f);
    const NVGcolor base = Base(), c1 = col::Pal(col::kOrange), c2 = col::Pal(col::kCyan),
                   c5 = col::Pal(col::kRed), c6 = col::Pal(col::kBright);
    if (!mirror) {
        const NVGcolor a = nvgLerpRGBA(base, c2, 0.3f), f = nvgLerpRGBA(c1, c6, 0.45f);
        if (t < 0.35f) return nvgLerpRGBA(base, a, t / 0.35f);
        if (t < 0.65f) return nvgLerpRGBA(a, c2, (t - 0.35f) / 0.3f);
        if (t < 0.85f) return nvgLerpRGBA(c2, f, (t - 0.65f) / 0.2f);
        return nvgLerpRGBA(f, c1, (t - 0.85f) / 0.15f);
    }
    const NVGcolor a = nvgLerpRGBA(base, c5, 0.3f), f = nvgLerpRGBA(c5, c6, 0.5f);
    if (t < 0.35f) return nvgLerpRGBA(base, a, t / 0.35f);
    if (t < 0.7f) return nvgLerpRGBA(a, c5, (t - 0.35f) / 0.35f);
    return nvgLerpRGBA(c5, f, (t - 0.7f) / 0.3f);
}

namespace {

// The theme is part of the key because the pixels hold finished colours. A handle of 0 marks an
// empty slot.
struct Slot {
    NVGcontext* vg = nullptr;
    std::uint32_t id = 0;
    int theme = 0;
    int handle = 0;
};
// The cache is shared by all contexts and has no lock, so the calls must come from one thread.
Slot slots[4];
// Slots are replaced in turn, not by last use, so a fifth image evicts the oldest even if it is
// still being drawn.
int next = 0;

}  // namespace

// Call this while the context is still alive. A slot left behind would later make GridImage delete
// its image through a dead pointer.
void ReleaseGridImages(NVGcontext* vg) {
    for (Slot& s : slots)
        if (s.vg == vg) {
            if (s.handle != 0) nvgDeleteImage(vg, s.handle);
            s = Slot{};
        }
}

// Lookup goes by imageId, not by content: changed grid values need a new id or the old picture
// stays. Returns 0 when no image can be made.
int GridImage(NVGcontext* vg, const kelvane::Grid& grid) {
    const int theme = col::ThemeIndex();
    for (const Slot& s : slots)
        if (s.handle != 0 && s.vg == vg && s.id == grid.imageId && s.theme == theme) return s.handle;
    Slot& slot = slots[next];
    next = (next + 1) % 4;
    // The evicted image may belong to another context, so it is deleted through the slot's own
    // one.
    if (slot.handle != 0 && slot.vg) nvgDeleteImage(slot.vg, slot.handle);
    slot = Slot{};
    const int w = grid.width, h = grid.height;
    if (w <= 0 || h <= 0) return 0;
    const size_t cells = size_t(w) * size_t(h);
    std::vector<unsigned char> rgba(cells * 4, 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const size_t i = size_t(r) * size_t(w) + size_t(c);
            // A short values or flags list leaves the missing cells at the floor.
            const float v = i < grid.values.size() ? grid.values[i] : -1000.0f;
            const bool mirror = i < grid.cellFlags.size() && grid.cellFlags[i] != 0;
            // NaN is replaced before GridColor, since clamping would not turn it into a usable
            // ramp position.
            const NVGcolor colour = GridColor(std::isnan(v) ? -1000.0f : v, mirror);
            // Grid row 0 is the lowest y but image rows run from the top, so the rows are flipped:
            // with h = 3, row 0 goes to image row 2.
            unsigned char* px = &rgba[(size_t(h - 1 - r) * size_t(w) + size_t(c)) * 4];
            px[0] = static_cast<unsigned char>(int(colour.r * 255));
            px[1] = static_cast<unsigned char>(int(colour.g * 255));
            px[2] = static_cast<unsigned char>(int(colour.b * 255));
            px[3] = 255;
        }
    slot.handle = nvgCreateImageRGBA(vg, w, h, 0, rgba.data());
    // A failed creation leaves the slot empty, so the next call tries again.
    if (slot.handle != 0) {
        slot.vg = vg;
        slot.id = grid.imageId;
        slot.theme = theme;
    }
    return slot.handle;
}

// Turns flat x, y pairs into move and line steps. Dashes are 6 long with gaps of 4, and the
// pattern runs on across the points, so closely spaced points do not restart it.
std::vector<PathStep> PolylineSteps(const std::vector<float>& xy, bool dashed) {
    std::vector<PathStep> steps;
    const size_t n = xy.size() / 2;
    if (n < 2) return steps;
    steps.reserve(dashed ? n * 2 : n);
    steps.push_back({false, xy[0], xy[1]});
    if (!dashed) {
        for (size_t i = 1; i < n; ++i) steps.push_back({true, xy[2 * i], xy[2 * i + 1]});
        return steps;
    }
    bool on = true;
    // Length of the current dash or gap already spent. With points at x = 0, 4 and 12, the first
    // segment uses 4 of the dash; the second draws to 6, jumps to 10 and draws to 12, leaving used
    // = 2.
    float used = 0;
    for (size_t i = 1; i < n; ++i) {
        const float ax = xy[2 * i - 2], ay = xy[2 * i - 1], bx = xy[2 * i], by = xy[2 * i + 1];
        const float total = std::hypot(bx - ax, by - ay);
        // Skips repeated points and NaN lengths, which would spoil the division below.
        if (!(total > 0)) continue;
        const float ux = (bx - ax) / total, uy = (by - ay) / total;
        float L = total;
        const float rest = (on ? 6.0f : 4.0f) - used;
        if (rest > L) {
            steps.push_back({on, bx, by});
            used += L;
            continue;
        }
        float done = rest;
        steps.push_back({on, ax + ux * done, ay + uy * done});
        on = !on;
        L -= rest;
        bool left = false;
        while (L > 0) {
            const float seg = on ? 6.0f : 4.0f;
            if (seg > L) {
                left = true;
                break;
            }
            done += seg;
            steps.push_back({on, ax + ux * done, ay + uy * done});
            on = !on;
            L -= seg;
        }
        if (left) {
            steps.push_back({on, bx, by});
            used = L;
        } else {
            // The segment ended exactly on a boundary; on has already flipped, so the next piece
            // starts at full length.
            used = 0;
        }
    }
    return steps;
}

void StrokePolyline(NVGcontext* vg, const std::vector<float>& xy, NVGcolor colour, float width, bool dashed) {
    const std::vector<PathStep> steps = PolylineSteps(xy, dashed);
    if (steps.empty()) return;
    nvgBeginPath(vg);
    for (const PathStep& s : steps) {
        if (s.line) nvgLineTo(vg, s.x, s.y);
        else nvgMoveTo(vg, s.x, s.y);
    }
    nvgStrokeColor(vg, colour);
    nvgStrokeWidth(vg, width);
    // Butt caps keep each dash at its length; longer caps would eat into the gaps.
    nvgLineCap(vg, NVG_BUTT);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
}

// Merges points within 0.75 pixels into one column that remembers its first, lowest, highest and
// last y, so narrow peaks survive. The distance is taken from the column's first x, so a dense run
// cannot drift on without end.
void ColumnReducer::Add(float px, float py) {
    if (open_ && std::fabs(px - x_) < 0.75f) {
        min_ = std::min(min_, py);
        max_ = std::max(max_, py);
        last_ = py;
        return;
    }
    if (open_) Close();
    open_ = true;
    x_ = px;
    first_ = min_ = max_ = last_ = py;
}

// Must follow the last Add, or the column still open never reaches the output.
void ColumnReducer::Finish() {
    if (open_) Close();
    open_ = false;
}

void ColumnReducer::Append(float x, float y) {
    const size_t n = out_.size();
    // Exact comparison is enough because the values are copies. A flat column thus shrinks to one
    // point.
    if (n >= 2 && out_[n - 2] == x && out_[n - 1] == y) return;
    out_.push_back(x);
    out_.push_back(y);
}

void ColumnReducer::Close() {
    Append(x_, first_);
    if (min_ != max_) {
        // The extreme nearer to the last value comes second, which shortens the way out. For first
        // 10, min 5, max 40 and last 35 the order is 10, 5, 40, 35.
        if (std::fabs(last_ - max_) < std::fabs(last_ - min_)) {
            Append(x_, min_);
            Append(x_, max_);
        } else {
            Append(x_, max_);
            Append(x_, min_);
        }
    }
    Append(x_, last_);
}

void MarkLabel(NVGcontext* vg, float x, float y, const std::string& text, NVGcolor colour, int align) {
    SetFont(vg, "Rajdhani", 12);
    const float spacing = 0.2f * FaceScale("Rajdhani");
    // Advances measured character by character, as the tracked text is drawn.
    float w = 0;
    int chars = 0;
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // Character length from the UTF-8 lead byte. The clamp below keeps a cut-off last
        // character inside the string.
        const size_t len = b < 0x80 ? 1 : b >= 0xC0 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : 4;
        const size_t end = std::min(text.size(), i + len);
        float bounds[4];
        w += nvgTextBounds(vg, 0, 0, text.data() + i, text.data() + end, bounds);
        ++chars;
        i = end;
    }
    if (chars > 1) w += spacing * float(chars - 1);
    // Alignment 1 centres on x, 2 ends at x and the rest start there. The plate must follow the
    // same rule as the text drawn over it.
    const float left = align == 1 ? x - w / 2 : align == 2 ? x - w : x;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, left - 3, y - 9, w + 6, 18, 2);
    nvgFillColor(vg, col::Themed(col::kPlotBackground, int(0.82f * 255 + 0.5f)));
    nvgFill(vg);
    nvgFillColor(vg, colour);
    DrawTracked(vg, x, y, text.c_str(), spacing, align);
}

// The set holds legend labels, and a legend may show full names or only the shared parts. One
// entry such as a prefix or channel tag therefore hides each curve that carries it.
bool CurveHidden(const PanelView& view, const kelvane::Series& series, kelvane::Lang lang) {
    const std::set<std::string>* hidden = view.hiddenCurves;
    if (!hidden || hidden->empty()) return false;
    if (hidden->count(kelvane::displayName(series, lang))) return true;
    if (hidden->count(kelvane::tr(series.name, lang))) return true;
    if (!series.prefix.empty() && hidden->count(series.prefix)) return true;
    const std::string tag = series.channelTag();
    return !tag.empty() && hidden->count(tag);
}

}  // namespace sk_ui
