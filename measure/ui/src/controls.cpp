// The small controls the screen places again and again, and the chain box texts.
#include <algorithm>
#include <cmath>

#include "draw_helpers.h"
#include "kelvane/translate.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

namespace {

constexpr const char* kArrow = " \xe2\x86\x92 ";  // " → "
constexpr const char* kDot = " \xc2\xb7 ";        // " · "

NVGcolor Faded(NVGcolor c, float a) {
    c.a *= a;
    return c;
}

}  // namespace

std::string ProgressText(float progress) {
    // Adding 0.5 before the cut to int rounds to the nearest percent: 0.426 becomes 43.1 and shows
    // 43 %. Values outside 0 to 1 show as 0 % or 100 %.
    return std::to_string(int(std::clamp(progress, 0.0f, 1.0f) * 100 + 0.5f)) + " %";
}

std::string StrakelUI::T(const char* key) const {
    // A null key is looked up as an empty one, and without a state the language is English.
    return kelvane::tr(key ? key : "", state ? state->lang : kelvane::Lang::English);
}

// Compares in the units the controls are laid out in. A drawing under its own scale has to convert
// first, as AboutCard does. Without a state nothing is hovered.
bool StrakelUI::PointerIn(const Rect& r) const { return state && r.Contains(state->pointerX, state->pointerY); }

float StrakelUI::Button(float x, float y, float w, float h, const std::string& label, Act act, bool on, bool enabled,
                        Accent accent, int index) {
    // A disabled button loses its hover and accent but is still recorded, with enabled false. The
    // right edge comes back so that callers can place the next control beside it.
    const Rect r{x, y, w, h};
    const bool hover = enabled && PointerIn(r);
    DrawButton(vg, r, label.c_str(), on, hover, false, enabled ? accent : Accent::None, enabled, StatusDot::None);
    Record(r, act, index, enabled);
    return x + w;
}

float StrakelUI::GearRight(float right, float y, float size) {
    const Rect g{right - size, y, size, size};
    const bool hover = PointerIn(g);
    DrawButton(vg, g, "", false, hover, false, Accent::None, true, StatusDot::None);

    // Sized for a height of 30 and never smaller: 45 gives 1.5, while 20 still gives 1. The other
    // controls here scale the same way.
    const float s = std::max(size / 30.0f, 1.0f);
    const float cx = g.x + g.w / 2, cy = g.y + g.h / 2;
    // Eight teeth and eight gaps make 16 arcs of 22.5 degrees. The first tooth is laid down before
    // the loop.
    const float step = float(M_PI) / 8;
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx + 8.5f * s, cy);
    nvgLineTo(vg, cx + 8.5f * s * std::cos(step), cy + 8.5f * s * std::sin(step));
    for (int i = 1; i <= 15; ++i) {
        // Even steps run along the tooth tips at 8.5, odd ones along the gaps at 6.2. The jump in
        // radius between two steps draws the tooth's flank. Step 15 ends at the full circle on the
        // inner radius, and closing the path adds the last flank.
        const float r = (i % 2 ? 6.2f : 8.5f) * s;
        nvgLineTo(vg, cx + r * std::cos(float(i) * step), cy + r * std::sin(float(i) * step));
        nvgLineTo(vg, cx + r * std::cos(float(i + 1) * step), cy + r * std::sin(float(i + 1) * step));
    }
    nvgClosePath(vg);
    nvgCircle(vg, cx, cy, 2.8f * s);
    // The winding applies to the path added last, the circle, and turns it into the hole. It has
    // to come after nvgCircle and before the fill.
    nvgPathWinding(vg, NVG_HOLE);
    nvgFillColor(vg, hover ? col::Pal(col::kBright) : col::Label());
    nvgFill(vg);

    Record(g, Act::SettingsMenu, 0, true);
    // Returns the right edge for the next control to the left, with a gap of 8.
    return right - size - 8;
}

// Gives layout code the width before anything is drawn, so font size, tracking, upper-casing and
// the padding of 18 per label have to stay equal to those in Segment. At a height of 36 the scale
// is 1.2, which makes the font 9 and the padding 21.6.
float StrakelUI::SegmentWidth(const std::vector<std::string>& labels, float h) {
    const float s = std::max(h / 30.0f, 1.0f);
    SetFont(vg, "Michroma", 7.5f * s);
    float total = 0;
    for (const std::string& label : labels) total += TrackedWidth(vg, Upper(label).c_str(), 1.2f * kMichroma) + 18 * s;
    return total;
}

float StrakelUI::Segment(float x, float y, float h, const std::vector<std::string>& labels, int selected, Act act,
                         bool enabled) {
    const float s = std::max(h / 30.0f, 1.0f);
    const float t = 1.2f * kMichroma;
    SetFont(vg, "Michroma", 7.5f * s);
    std::vector<std::string> upper;
    std::vector<float> widths;
    float total = 0;
    // Measured in a pass of its own because the shared background needs the total width and must
    // be painted before the first label.
    for (const std::string& label : labels) {
        upper.push_back(Upper(label));
        widths.push_back(TrackedWidth(vg, upper.back().c_str(), t) + 18 * s);
        total += widths.back();
    }

    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, total, h, 5);
    nvgFillColor(vg, col::Themed(col::kLegendBox));
    nvgFill(vg);
    nvgStrokeColor(vg, col::Themed(col::kInsetEdge));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    float xi = x;
    for (size_t i = 0; i < upper.size(); ++i) {
        const float wi = widths[i];
        // A selected value outside the labels highlights nothing. The highlighted segment shows no
        // hover, as the hover face sits in the else branch.
        const bool isSelected = int(i) == selected;
        const Rect r{xi, y, wi, h};
        if (isSelected) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, xi + 1, y + 1, wi - 2, h - 2, 4);
            nvgFillColor(vg, col::Pal(col::kDeepTeal));
            nvgFill(vg);
            nvgBeginPath(vg);
            nvgRoundedRect(vg, xi + 1.5f, y + 1.5f, wi - 3, h - 3, 4);
            nvgStrokeColor(vg, col::Pal(col::kTeal));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
        } else if (enabled && PointerIn(r)) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, xi + 1, y + 1, wi - 2, h - 2, 4);
            nvgFillColor(vg, col::Themed(col::kButtonHover));
            nvgFill(vg);
        }
        // The divider belongs to the left edge of a segment, so the first one has none.
        if (i > 0) {
            nvgBeginPath(vg);
            nvgRect(vg, xi, y + 6, 1, h - 12);
            nvgFillColor(vg, col::Themed(col::kFrameEdge));
            nvgFill(vg);
        }
        SetFont(vg, "Michroma", 7.5f * s);
        nvgFillColor(vg, isSelected ? col::Pal(col::kCyan) : enabled ? col::Pal(col::kDim) : col::Themed(col::kMutedText));
        DrawTracked(vg, xi + wi / 2, y + h / 2 + 0.5f, upper[i].c_str(), t, 1);
        // The position in labels becomes the hit's index, so reordering the labels changes what a
        // click reports.
        Record(r, act, int(i), enabled);
        xi += wi;
    }
    return x + total;
}

float StrakelUI::ToggleWidth(const std::string& label, float h) {
    const float s = std::max(h / 30.0f, 1.0f);
    SetFont(vg, "Michroma", 7.5f * s);
    return TrackedWidth(vg, Upper(label).c_str(), 1.2f * kMichroma) + 34 * s;
}

float StrakelUI::Toggle(float x, float y, float h, const std::string& label, bool on, Act act, bool enabled) {
    const float s = std::max(h / 30.0f, 1.0f);
    const std::string upper = Upper(label);
    // The width comes from ToggleWidth, so the hover area and the recorded hit agree with what
    // callers reserved. It upper-cases the label itself and therefore takes the original text.
    const float w = ToggleWidth(label, h);
    const bool hover = enabled && PointerIn({x, y, w, h});
    const float cy = y + h / 2;

    nvgBeginPath(vg);
    nvgRoundedRect(vg, x + 2, cy - 8 * s, 28 * s, 16 * s, 8 * s);
    nvgFillColor(vg, on ? col::Pal(col::kDeepTeal) : col::Themed(col::kSwitchOffFace));
    nvgFill(vg);
    nvgStrokeColor(vg, on ? col::Pal(col::kCyan, hover ? 255 : 209) : hover ? nvgRGB(110, 113, 118) : nvgRGB(70, 73, 78));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);

    // The track is 28 long, so 8 and 20 put the knob 8 from its left or right end, which is also
    // the radius of the rounded ends.
    const float kx = x + 2 + (on ? 20 : 8) * s;
    if (on) {
        nvgBeginPath(vg);
        // The glow reaches 12 from the knob's centre, beyond the track's half height of 8, and
        // fades to nothing there. It goes under the knob, which is painted next.
        nvgCircle(vg, kx, cy, 12 * s);
        nvgFillPaint(vg, nvgRadialGradient(vg, kx, cy, 2 * s, 12 * s, nvgTransRGBAf(col::Pal(col::kCyan), 0.45f),
                                           nvgTransRGBAf(col::Pal(col::kCyan), 0)));
        nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgCircle(vg, kx, cy, 4 * s);
    nvgFillColor(vg, on ? col::Pal(col::kCyan) : col::Themed(col::kSwitchOffKnob));
    nvgFill(vg);

    SetFont(vg, "Michroma", 7.5f * s);
    nvgFillColor(vg, !enabled ? col::Themed(col::kMutedText) : on ? col::Pal(col::kCyan) : col::Label());
    DrawTracked(vg, x + 2 + 34 * s, cy + 0.5f, upper.c_str(), 1.2f * kMichroma, 0);
    Record({x, y, w, h}, act, 0, enabled);
    return x + w;
}

void StrakelUI::DrawSlot(const Rect& r, const char* tag, NVGcolor colour, const std::string& summary,
                         const std::string& count, bool open, bool active, Act act) {
    const bool hover = PointerIn(r);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x + 0.75f, r.y + 0.75f, r.w - 1.5f, r.h - 1.5f, 6);
    nvgFillColor(vg, open    ? col::Pal(col::kDeepTeal)
                     : hover ? col::Themed(col::kButtonHover)
                             : col::Themed(col::kButtonFace));
    nvgFill(vg);
    nvgStrokeColor(vg, open ? col::Pal(col::kCyan, 204) : col::Themed(col::kButtonEdge));
    nvgStrokeWidth(vg, 1.2f);
    nvgStroke(vg);

    // An inactive box fades all but its face and tag letter.
    const float a = active ? 1.0f : 0.35f;
    // Slots are designed for a height of 34, unlike the 30 of the other controls.
    const float s = std::max(r.h / 34.0f, 1.0f);
    const float cy = r.y + r.h / 2;

    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x + 8 * s, cy - 10 * s, 20 * s, 20 * s, 4 * s);
    nvgFillColor(vg, Faded(colour, a));
    nvgFill(vg);
    SetFont(vg, "Michroma", 8 * s);
    nvgFillColor(vg, col::Themed(col::kTagInk));
    DrawTracked(vg, r.x + 18 * s, cy + 0.5f, tag, 0, 1);

    const std::string c = Upper(count);
    SetFont(vg, "Michroma", 7 * s);
    // The count is placed from the right, so its width is needed before it is drawn, and again
    // below for the room left to the summary.
    const float cw = TrackedWidth(vg, c.c_str(), kMichroma);
    nvgFillColor(vg, Faded(col::Pal(col::kDim), a));
    DrawTracked(vg, r.x + r.w - 28 * s - cw, cy + 0.5f, c.c_str(), kMichroma, 0);

    // The chevron is drawn around its own origin in unscaled units. Restoring also takes back the
    // round cap and join, which would otherwise carry over to later strokes.
    nvgSave(vg);
    nvgTranslate(vg, r.x + r.w - 14 * s, cy);
    nvgScale(vg, s, s);
    nvgBeginPath(vg);
    const float dir = open ? -1.0f : 1.0f;  // up when open
    nvgMoveTo(vg, -4.5f, -2 * dir);
    nvgLineTo(vg, 0, 2.5f * dir);
    nvgLineTo(vg, 4.5f, -2 * dir);
    nvgStrokeColor(vg, Faded(col::Pal(col::kCyan), a));
    nvgStrokeWidth(vg, 1.6f);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
    nvgRestore(vg);

    // The summary ends 12 before the count, in scaled units. With a box of 300 by 34 and a count
    // 50 wide, it runs from 36 to 210 and the count starts at 222.
    FitLabel(vg, r.x + 36 * s, cy + 0.5f, summary, 10 * s, r.w - 36 * s - cw - 40 * s,
             Faded(col::Pal(col::kBright), a), 0.1f, 0, "Saira");
    // A busy state disables the slot, a missing state does not. The active flag affects the look
    // alone.
    Record(r, act, 0, !(state && state->busy));
}

void StrakelUI::DrawProgressButton(const Rect& r, float progress) {
    const float p = std::clamp(progress, 0.0f, 1.0f);
    // The inset of 0.75 keeps the border, 0.6 to either side of its path, inside r.
    const Rect f{r.x + 0.75f, r.y + 0.75f, r.w - 1.5f, r.h - 1.5f};
    nvgBeginPath(vg);
    nvgRoundedRect(vg, f.x, f.y, f.w, f.h, 6);
    nvgFillColor(vg, col::Themed(col::kButtonFace));
    nvgFill(vg);
    if (p > 0) {
        // The ramp spans the whole button; only its left part shows.
        nvgSave(vg);
        // The scissor is context state, so the save and restore around it keep later drawing from
        // being clipped. At 0.25 the left quarter of the full shape shows, with its rounded
        // corners intact. The border comes after it and runs around the whole button.
        nvgScissor(vg, f.x, f.y, p * f.w, f.h);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, f.x, f.y, f.w, f.h, 6);
        nvgFillPaint(vg, nvgLinearGradient(vg, f.x, 0, f.x + f.w, 0, col::Pal(col::kDeepTeal), col::Pal(col::kCyan, 150)));
        nvgFill(vg);
        nvgRestore(vg);
    }
    nvgBeginPath(vg);
    nvgRoundedRect(vg, f.x, f.y, f.w, f.h, 6);
    nvgStrokeColor(vg, col::Pal(col::kCyan, 204));
    nvgStrokeWidth(vg, 1.2f);
    nvgStroke(vg);

    // Nothing is recorded in this method, so the progress display takes no click by itself.
    const std::string text = ProgressText(progress);
    SetFont(vg, "Rajdhani", 15);
    nvgFillColor(vg, col::Pal(col::kBright));
    DrawTracked(vg, r.x + r.w / 2, r.y + r.h / 2 + 0.5f, text.c_str(), 0.6f * 1.276f, 1);
}

std::string StrakelUI::ChainSummary(const ChainView& view) const {
    // The names follow in the order of the rows. A plugin EQ before a hardware insert Comp reads
    // "EQ → HW: Comp"; muted rows are listed like the others and show up in CountText.
    if (view.rows.empty()) return T("Empty");
    std::string out;
    for (size_t i = 0; i < view.rows.size(); ++i) {
        if (i) out += kArrow;
        if (view.rows[i].hardware) out += "HW: ";
        out += view.rows[i].name;
    }
    return out;
}

std::string StrakelUI::CountText(const ChainView& view) const {
    const size_t n = view.rows.size();
    const auto m = std::count_if(view.rows.begin(), view.rows.end(), [](const ChainRow& r) { return r.muted; });
    // Hardware inserts count as plugins here and muted rows stay in the total: three rows with one
    // muted read "3 plugins · 1 muted". Zero takes the plural, and the muted part is left out when
    // there is none.
    std::string out = std::to_string(n) + " " + T(n == 1 ? "plugin" : "plugins");
    if (m > 0) out += kDot + std::to_string(m) + " " + T("muted");
    return out;
}

std::string StrakelUI::SubLine(const char* prefix, const ChainView& view) const {
    // prefix must not be null, as a std::string is built from it. Upper-casing comes last so that
    // it also covers the translated words and the texts from the view.
    std::string out = std::string(prefix) + ": " + std::to_string(view.rows.size()) + " / 8" + kDot + T("latency") +
                      " " + view.latencyText;
    if (!view.bitsText.empty()) out += kDot + view.bitsText;
    if (!view.channelText.empty()) out += kDot + T(view.channelText.c_str());
    return Upper(out);
}

}  // namespace sk_ui
