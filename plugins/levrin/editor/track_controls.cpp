/*
 * Draws the track page's tabs, faders, sliders, switches and panels with NanoVG and turns mouse,
 * wheel and typed input into callbacks or parameter changes. The drawing functions in ui take
 * plain values; a control's Draw collects these from its callbacks, the view or its parameter and
 * hands them over inside Paint. Input runs the other way, through a callback or through Commit
 * with a normalised value. The tab row and the fold bar keep the hit areas measured by their last
 * Draw, so they must be drawn before the mouse can find the right spot.
 */
#include "track_controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine.h"
#include "palette.h"

namespace levrin {

using namespace iplug::igraphics;

// Reads the number at the start of typed text, with a comma or a point as decimal mark. The
// optional suffix receives the first character after the number, or '\0' at the end: " +3,5k"
// gives 3.5 and 'k'. On failure it returns false and leaves both out and suffix untouched.
bool ParseNumber(const std::string& text, double& out, char* suffix) {
    std::string s = text;
    std::replace(s.begin(), s.end(), ',', '.');
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    // from_chars accepts a minus sign but no plus, so the plus is skipped by hand.
    if (i < s.size() && s[i] == '+') ++i;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
    // from_chars also reads words such as "inf" and "nan", and the isfinite test keeps those out
    // of the parameters.
    if (ec != std::errc() || end == s.data() + i || !std::isfinite(v)) return false;
    if (suffix) *suffix = end < s.data() + s.size() ? *end : '\0';
    out = v;
    return true;
}

// The value a reset goes to, as 0 to 1. The default is constrained like any other value, and an
// index outside the parameter table gives 0.
double DefaultNorm(int param) {
    if (param < 0 || param >= kNumParams) return 0;
    return std::clamp(ParamToNorm(param, ConstrainParam(param, Info[size_t(param)].defaultValue)), 0.0, 1.0);
}

// Brings a plain value into the parameter's range and steps before normalising it. Wheel moves and
// typed numbers go through here. The index is not checked, so callers must pass a valid parameter.
double SteppedNorm(int param, double plain) {
    const double v = ConstrainParam(param, ConstrainParam(param, plain));
    return std::clamp(ParamToNorm(param, v), 0.0, 1.0);
}

// The text entry style shared by the fold bar and the bar sliders. IColor takes alpha as its first
// argument, while nvgRGBA takes it last.
IText EntryStyle() {
    return IText(16, IColor(255, 255, 255, 255), "Rajdhani", EAlign::Center, EVAlign::Middle, 0,
                 IColor(255, 26, 28, 31), IColor(255, 255, 183, 74));
}

namespace {
const NVGcolor kRed = nvgRGBA(255, 110, 90, 255);
const NVGcolor kGreen = nvgRGBA(110, 215, 120, 255);

// Pulls the outline in by 0.75 on each side, so that a stroke of 1 to 1.2, which spreads half its
// width outwards, stays inside the control's rectangle.
ui::Rect Inset(const ui::Rect& r) { return {r.x + 0.75f, r.y + 0.75f, r.w - 1.5f, r.h - 1.5f}; }
// Only sets the path. The caller fills or strokes it, and can do both on the same path.
void RoundRect(NVGcontext* vg, const ui::Rect& r, float radius) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, radius);
}
// A halo that fades from 45 % alpha at the inner radius to nothing at the outer one, so the edge
// of the circle is not visible.
void Glow(NVGcontext* vg, float cx, float cy, float inner, float outer, NVGcolor c) {
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, outer);
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, inner, outer, ui::WithAlpha(c, 0.45f), ui::WithAlpha(c, 0)));
    nvgFill(vg);
}
void Dot(NVGcontext* vg, float cx, float cy, float r, NVGcolor c) {
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, r);
    nvgFillColor(vg, c);
    nvgFill(vg);
}
// Numbers read the same under every numeric locale of the host process.
std::string Fmt(const char* f, double v) {
    char b[64];
    // snprintf writes the decimal mark of the current locale, and the replacement below turns a
    // comma into a point. A format string must therefore contain no comma that is meant to stay.
    std::snprintf(b, sizeof b, f, v);
    std::string out(b);
    std::replace(out.begin(), out.end(), ',', '.');
    return out;
}
// A rectangle without width contains nothing. The right and bottom edges are outside, so areas
// that touch do not share a pixel.
bool Inside(const ui::Rect& r, float x, float y) { return r.w > 0 && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }
NVGcolor Lerp(NVGcolor a, NVGcolor b, float t) {
    return nvgRGBAf(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t);
}
}  // namespace

// ---- tabs

namespace ui {
// Lays the tabs out by their measured text width and returns the clickable spans. The ids are not
// in drawing order: PHASE has id 2 but stands second.
std::array<TabSpan, 3> TrackTabs(NVGcontext* vg, const Rect& r) {
    static const std::pair<int, const char*> tabs[3] = {{0, "EQ"}, {2, "PHASE"}, {1, "SESSION"}};
    std::array<TabSpan, 3> out{};
    float x = r.x + 2;
    for (size_t i = 0; i < 3; ++i) {
        const float w = TextWidth(vg, tabs[i].second, "Saira", 11.5f, 2.2f);
        // Each span reaches 6 to the left of its text and 9 to the right. With r.x = 0 and a text
        // 20 wide, the span runs from -4 to 31 and the next starts at 34, which leaves a gap of 3.
        out[i] = {tabs[i].first, tabs[i].second, x - 6, x + w + 9};
        x += w + 18;
    }
    return out;
}

void DrawTrackTabs(NVGcontext* vg, const Rect& r, int current, int hover, const std::string& caption) {
    for (const TabSpan& s : TrackTabs(vg, r)) {
        // Undoes the 6 that TrackTabs put in front of the text, so label and hit area come from
        // the same layout.
        const float tx = s.left + 6;
        const NVGcolor c = s.id == current ? kCyan : s.id == hover ? nvgRGBA(214, 216, 220, 255) : kCaption;
        const float w = Text(vg, tx, r.y + 11, s.label, "Saira", 11.5f, 2.2f, c, 0);
        if (s.id == current) FillRect(vg, tx, r.y + 20, w - 2, 1.5f, nvgRGBA(62, 232, 242, 200));
    }
    Text(vg, r.x + r.w - 2, r.y + 11.5f, caption, "Saira", 10.5f, 1.2f, kCaption, 2);
}
}  // namespace ui

EqTabsControl::EqTabsControl(const ui::Rect& r, std::function<int()> c, std::function<void(int)> s,
                             std::function<std::string()> cap)
    : GsControl(r), current(std::move(c)), onSelect(std::move(s)), caption(std::move(cap)) {}

// Finds the tab under x from the spans of the last Draw, or -1 in the gaps and beside the row.
int EqTabsControl::TabAt(float x) const {
    for (const ui::TabSpan& s : spans)
        if (x >= s.left && x < s.right) return s.id;
    return -1;
}

void EqTabsControl::OnMouseDown(float x, float, const IMouseMod& mod) {
    if (IsRightClick(mod)) return;
    const int id = TabAt(x);
    // A click between the tabs does nothing. A click on the current tab still reports it, so
    // onSelect has to cope with a repeated id.
    if (id >= 0 && onSelect) onSelect(id);
    SetDirty(false);
}

void EqTabsControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    const int id = TabAt(x);
    // The mouse moves far more often than it changes tabs, so a redraw is asked for only on a
    // change.
    if (id != hoverTab) {
        hoverTab = id;
        SetDirty(false);
    }
}

void EqTabsControl::Draw(IGraphics& g) {
    const std::string cap = caption ? caption() : std::string();
    Paint(g, [&](NVGcontext* vg) {
        // Measuring text needs the NanoVG context, so the hit areas can be refreshed only here,
        // during a paint.
        spans = ui::TrackTabs(vg, rect);
        ui::DrawTrackTabs(vg, rect, current ? current() : 0, GetMouseIsOver() ? hoverTab : -1, cap);
    });
}

// ---- phase tab

namespace ui {
// Draws the phase tab by state: 0 has no second track of the same source, 1 asks for a LEARN, 2
// gives advice while learning and 3 shows the result. Some texts are placed relative to r, but the
// advice, the delay and the bottom line use fixed window heights that fit the rectangle
// PhaseMiniControl sets. Moving that rectangle means moving those numbers too.
void DrawPhaseMini(NVGcontext* vg, const Rect& r, const PhaseViewData& p) {
    const float x = r.x, y = r.y, w = r.w;
    if (p.state == 0) {
        Text(vg, x + w / 2, y + 38, "Keine zweite Spur dieser Quelle", "Saira", 12.5f, 0.3f, nvgRGBA(176, 179, 185, 255), 1);
        Text(vg, x + w / 2, y + 58, "z. B. Bass DI + Bass Amp, Kick In + Kick Out,", "Saira", 11, 0.2f, kCaption, 1);
        Text(vg, x + w / 2, y + 74, "Drums + Overheads, Sax Close + Far", "Saira", 11, 0.2f, kCaption, 1);
        return;
    }
    // Text returns the width it drew, and the head line is chained from these widths: caption,
    // source, then reference.
    const float q = Text(vg, x + 8, y + 14, "QUELLE", "Saira", 11.5f, 2.2f, kCaption, 0);
    char head[96];
    // A source name too long for the 96 bytes is cut off by snprintf.
    std::snprintf(head, sizeof head, "%s \xC2\xB7 %d Spuren", p.source.c_str(), p.memberCount);
    const float t = Text(vg, x + 8 + q + 10, y + 14.5f, head, "Saira", 12.5f, 0.3f, nvgRGBA(214, 216, 220, 255), 0);
    if (p.isReference)
        FitLabel(vg, x + q + t + 28, y + 14.5f, "REFERENZ", 11, w - q - t - 66, nvgRGBA(62, 232, 242, 220), 1.6f, 0, "Saira");
    else
        FitLabel(vg, x + q + t + 28, y + 14.5f, "zu " + p.reference, 11, w - q - t - 66, kCaption, 0.2f, 0, "Saira");
    // Confidence 2 and up is green, 1 is yellow and anything lower is red. The dot with this
    // colour appears in state 3 alone.
    const NVGcolor grade = p.confidence >= 2 ? kGreen : p.confidence == 1 ? nvgRGBA(240, 200, 70, 255) : kRed;
    if (p.state == 3) {
        Glow(vg, x + w - 15, y + 14, 2.25f, 13.5f, grade);
        Dot(vg, x + w - 15, y + 14, 4.5f, grade);
    }
    // Draws advice wrapped to a width of 152, since the German sentences may need two lines.
    auto box = [&](const char* text, NVGcolor c) {
        SetText(vg, "Saira", 11, c);
        nvgTextLineHeight(vg, 1.1f);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
        nvgTextBox(vg, 158, 291, 152, text, nullptr);
    };
    if (p.state == 1) {
        box("Misst den Abstand der Mikros, bis LEARN gr\xC3\xBCn ist", kCaption);
    } else if (p.state == 2) {
        if (p.confidence >= 2)
            box("Sicher erkannt: PHASE einschalten", kGreen);
        else if (p.confidence == 1)
            box("Noch unsicher, weiter abspielen", kAmber);
        else
            box("Song abspielen, alle Spuren h\xC3\xB6rbar", kCaption);
    } else if (p.state == 3) {
        Text(vg, 158, 296, "DELAY", "Saira", 11.5f, 2.2f, kCaption, 0);
        char value[64];
        std::snprintf(value, sizeof value, "%.2f ms \xC2\xB7 %.1f smp", double(p.delayMs), double(p.delaySamples));
        // Same locale fix as in Fmt, which takes a single value and so cannot be used for this
        // pair.
        std::replace(value, value + std::strlen(value), ',', '.');
        Text(vg, 158, 310.5f, value, "Rajdhani", 13.5f, 0.5f, p.phaseOn ? kAmber : kCaption, 0);
    }
    if (p.state != 3) return;
    // When the result is doubtful and a reason is known, the reason takes the place of the level
    // readout. Without a reason the level is shown as usual.
    if (p.confidence <= 1 && !p.why.empty()) {
        FitLabel(vg, x + w - 8, 343.5f, p.why, 11, x + w - 254, p.confidence == 1 ? nvgRGBA(240, 200, 70, 255) : kRed, 0.2f,
                 2, "Saira");
        return;
    }
    // The spectral share counts only while that switch is on, and the sum is limited to 6 dB
    // either way. The sign turns when phase is on: 1.4 plus 0.6 reads "+2.0 dB" under SUMME when
    // off and "-2.0 dB" under PEGEL when on.
    float v = p.trimDb + (p.spectralOn ? p.trimExtraDb : 0);
    v = std::clamp(v, -6.0f, 6.0f);
    if (p.phaseOn) v = -v;
    const float vw = Text(vg, x + w - 8, 343.5f, Fmt("%+.1f dB", v), "Rajdhani", 14, 0.5f, p.phaseOn ? kAmber : kCaption, 2);
    // Placed to the left of the value by its measured width, because both are aligned to the
    // right.
    Text(vg, x + w - 8 - vw - 6, 343.5f, p.phaseOn ? "PEGEL" : "SUMME", "Saira", 10.5f, 1.6f, kCaption, 2);
}

// In state 2 this is a progress button with the time left. In the other states it is a plain chip
// with the full learning time, greyed out in state 0.
void DrawPhaseLearn(NVGcontext* vg, const Rect& r, const PhaseViewData& p, bool hover) {
    const float x = r.x, y = r.y, w = r.w, h = r.h;
    auto clock = [](float seconds) {
        // Rounds up, so 0:00 appears only when no time is left, and an overrun does not go
        // negative. For example, 59.2 seconds read as 1:00.
        const int s = int(std::max(0.0f, std::ceil(seconds)));
        char b[32];
        std::snprintf(b, sizeof b, "%d:%02d", s / 60, s % 60);
        return std::string(b);
    };
    if (p.state != 2) {
        const bool active = p.state != 0;
        DrawChip(vg, r, "", hover, false, Accent::None, false, active, "");
        Text(vg, x + 10, y + h / 2 + 0.5f, "LEARN", "Saira", 12, 1.8f, active ? nvgRGBA(176, 179, 185, 255) : nvgRGBA(88, 91, 97, 255), 0);
        Text(vg, x + w - 8, y + h / 2 + 0.5f, clock(p.learnTargetSeconds), "Rajdhani", 13, 0.5f,
             active ? kCaption : nvgRGBA(88, 91, 97, 255), 2);
        return;
    }
    const NVGcolor c = p.confidence >= 2 ? kGreen : p.confidence == 1 ? kAmber : kRed;
    RoundRect(vg, r, 3);
    // An opaque base under the tint, so the translucent colour looks the same whatever lies behind
    // the button.
    nvgFillColor(vg, nvgRGBA(30, 31, 35, 255));
    nvgFill(vg);
    RoundRect(vg, r, 3);
    nvgFillColor(vg, WithAlpha(c, hover ? 0.30f : 0.22f));
    nvgFill(vg);
    RoundRect(vg, {x + 0.5f, y + 0.5f, w - 1, h - 1}, 3);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, 1.2f);
    nvgStroke(vg);
    // The divisor is at least 1, so a target time of zero gives no division by zero, and learning
    // past the target keeps the bar at full width.
    const float prog = std::clamp(p.learnSeconds / std::max(p.learnTargetSeconds, 1.0f), 0.0f, 1.0f);
    RoundRect(vg, {x, y + h - 3, prog * w, 3}, 1.5f);
    nvgFillColor(vg, c);
    nvgFill(vg);
    Glow(vg, x + 12, y + h / 2, 1.5f, 9, c);
    Dot(vg, x + 12, y + h / 2, 3, c);
    Text(vg, x + 22, y + h / 2 + 0.5f, "LEARN", "Saira", 12, 1.8f, c, 0);
    Text(vg, x + w - 8, y + h / 2 + 0.5f, clock(p.learnTargetSeconds - p.learnSeconds), "Rajdhani", 14, 0.5f, c, 2);
}
}  // namespace ui

// The rectangle is fixed to match the window positions in DrawPhaseMini. The mouse is ignored so
// that the display takes no clicks from the phase controls that share its area.
PhaseMiniControl::PhaseMiniControl(const View* v) : GsControl({20, 260, 340, 104}), view(v) { SetIgnoreMouse(true); }

void PhaseMiniControl::Draw(IGraphics& g) {
    Paint(g, [&](NVGcontext* vg) { ui::DrawPhaseMini(vg, rect, view->phase); });
}

PhaseLearnControl::PhaseLearnControl(const ui::Rect& r, const View* v, std::function<void()> click)
    : GsControl(r), view(v), onClick(std::move(click)) {}

void PhaseLearnControl::OnMouseDown(float, float, const IMouseMod& mod) {
    // In state 0 Draw paints nothing, so a click there must not start anything either.
    if (IsRightClick(mod) || view->phase.state == 0) return;
    if (onClick) onClick();
    SetDirty(false);
}

void PhaseLearnControl::Draw(IGraphics& g) {
    if (view->phase.state == 0) return;
    Paint(g, [&](NVGcontext* vg) { ui::DrawPhaseLearn(vg, rect, view->phase, GetMouseIsOver()); });
}

// ---- mode switch

void ui::DrawModeSwitch(NVGcontext* vg, const Rect& r, int mode, int hover) {
    // Mode 0 lights LUFS and mode 1 lights PEAK, while a negative mode lights neither. Hover uses
    // the same numbers.
    const Rect in = Inset(r);
    RoundRect(vg, in, 6);
    nvgFillColor(vg, nvgRGBA(26, 28, 31, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, hover < 0 ? nvgRGBA(64, 67, 72, 255) : nvgRGBA(62, 232, 242, 219));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const float hw = in.w * 0.5f;
    if (mode >= 0) {
        RoundRect(vg, {in.x + (mode == 1 ? hw : 0) + 2.5f, in.y + 2.5f, hw - 5, in.h - 5}, 4.5f);
        nvgFillColor(vg, nvgRGBA(14, 60, 66, 255));
        nvgFill(vg);
        nvgStrokeColor(vg, nvgRGBA(62, 232, 242, 204));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    }
    const float ty = in.y + in.h * 0.5f + 0.5f;
    auto colour = [&](int side) {
        // The active side keeps its colour under the mouse; hover brightens only the other one.
        return mode == side ? kCyan : hover == side ? nvgRGBA(214, 216, 220, 255) : nvgRGBA(176, 179, 185, 255);
    };
    Text(vg, in.x + hw * 0.5f, ty, "LUFS", "Saira", 11, 0.9f, colour(0), 1);
    Text(vg, in.x + hw * 1.5f, ty, "PEAK", "Saira", 11, 0.9f, colour(1), 1);
}

ModeSwitchControl::ModeSwitchControl(const ui::Rect& r, std::function<int()> m, std::function<void(bool)> p)
    : GsControl(r), mode(std::move(m)), pick(std::move(p)) {}

void ModeSwitchControl::OnMouseDown(float x, float, const IMouseMod& mod) {
    if (mod.R) return;
    // Picks by the half that was clicked, not by toggling, so a click on the active half reports
    // the same mode again. The exact middle counts as PEAK, as it does for hover below.
    if (pick) pick(x >= rect.x + rect.w * 0.5f);
    SetDirty(false);
}

void ModeSwitchControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    const int half = x >= rect.x + rect.w * 0.5f ? 1 : 0;
    if (half != hoveredHalf) {
        hoveredHalf = half;
        SetDirty(false);
    }
}

void ModeSwitchControl::Draw(IGraphics& g) {
    const int m = mode ? mode() : -1;
    const int h = GetMouseIsOver() ? hoveredHalf : -1;
    Paint(g, [&](NVGcontext* vg) { ui::DrawModeSwitch(vg, rect, m, h); });
}

// ---- fold bar

void ui::DrawFoldBar(NVGcontext* vg, const Rect& r, bool open, bool barHover, float target, float peak, float ceiling,
                     const char* unit, Rect* targetRect, bool targetActive) {
    // Draws target, peak and ceiling in one line, and leaves out the less important parts when the
    // bar is too narrow.
    const Rect in = Inset(r);
    const bool lit = open || barHover;
    RoundRect(vg, in, 6);
    nvgFillColor(vg, lit ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(26, 28, 31, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, lit ? nvgRGBA(62, 232, 242, 204) : nvgRGBA(64, 67, 72, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // Prevents "-0.0": a value such as -0.04 rounds to zero and is then printed as plain 0.0.
    auto number = [](float v) {
        const double r10 = std::round(double(v) * 10) / 10;
        return Fmt("%.1f", r10 == 0 ? 0.0 : double(v));
    };
    struct Part {
        std::string text;
        float size, tracking;
        const char* face;
        NVGcolor colour;
        float gap;
    };
    // Levels at -119 or below count as silence and print as "--", which also keeps them from
    // turning red.
    const bool peakShown = peak > -119;
    // Captions and values in drawing order. The last number of each part is the gap after it,
    // which may shrink when space is short.
    std::vector<Part> parts = {
        {"TARGET", 11, 1.6f, "Saira", kCaption, 8},
        {number(target) + unit, 17, 0.5f, "Rajdhani", kAmber, 22},
        {"PEAK", 11, 1.6f, "Saira", kCaption, 8},
        {peakShown ? number(peak) : "--", 17, 0.5f, "Rajdhani",
         ceiling < peak && peakShown ? kRed : nvgRGBA(214, 216, 220, 255), 6},
        {"/ " + number(ceiling) + " dB", 14, 0.5f, "Rajdhani", kCaption, 0},
    };
    const float A = r.w - 48;
    auto width = [&](const Part& p) { return TextWidth(vg, p.text, p.face, p.size, p.tracking); };
    float T = 0, G = 0;
    // Repeats until the texts and 40 % of the gaps fit, or until only the target is left. It gives
    // up the ceiling first, then makes the remaining four parts smaller once, and then drops the
    // peak.
    for (;;) {
        T = G = 0;
        for (const Part& p : parts) T += width(p) + 2, G += p.gap;
        if (A >= T + 0.4f * G || parts.size() <= 2) break;
        // Values start at size 17 and come down to 15, so this branch can run only once and the
        // loop is sure to end.
        if (parts.size() == 4 && parts[1].size > 15) {
            for (Part& p : parts) {
                p.size -= std::string(p.face) == "Rajdhani" ? 2 : 1;
                p.tracking = std::min(p.tracking, 1.0f);
            }
            continue;
        }
        parts.pop_back();
        // Three parts would leave the caption PEAK without its number, so the caption goes too.
        if (parts.size() == 3) parts.pop_back();
        parts.back().gap = 0;
    }
    // Shares what room is left among the gaps: with A = 230, T = 200 and G = 50 they shrink to 0.6
    // of their size. G is at least 8 here, the gap between TARGET and its value, so the division
    // is defined.
    const float scale = A < T + G ? std::max((A - T) / G, 0.2f) : 1.0f;
    const float x0 = r.x + 14;
    const float w0 = width(parts[0]), w1 = width(parts[1]);
    // The area around caption and value, with 8 to spare on each side. It goes back to the control
    // for hit tests, so it has to use the same scaled gap as the drawing below.
    const Rect tr{x0 - 8, r.y + 0.75f + 3, w0 + 2 + parts[0].gap * scale + w1 + 16, r.h - 1.5f - 6};
    if (targetRect) *targetRect = tr;
    if (targetActive) {
        RoundRect(vg, tr, 4);
        nvgFillColor(vg, nvgRGBA(255, 255, 255, 12));
        nvgFill(vg);
        RoundRect(vg, {tr.x + 0.5f, tr.y + 0.5f, tr.w - 1, tr.h - 1}, 4);
        nvgStrokeColor(vg, nvgRGBA(255, 183, 74, 150));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    }
    float x = x0;
    const float y = r.y + r.h * 0.5f + 0.5f;
    for (const Part& p : parts) {
        const float w = Text(vg, x, y, p.text, p.face, p.size, p.tracking, p.colour, 0);
        x += w + 2 + p.gap * scale;
    }
    const float cx = in.x + in.w - 16, cy = in.y + in.h * 0.5f;
    nvgBeginPath(vg);
    // The arrow points up while the panel is open and down while it is closed.
    if (open) {
        nvgMoveTo(vg, cx - 4.5f, cy + 2);
        nvgLineTo(vg, cx, cy - 2.5f);
        nvgLineTo(vg, cx + 4.5f, cy + 2);
    } else {
        nvgMoveTo(vg, cx - 4.5f, cy - 2);
        nvgLineTo(vg, cx, cy + 2.5f);
        nvgLineTo(vg, cx + 4.5f, cy - 2);
    }
    nvgStrokeColor(vg, kCyan);
    nvgStrokeWidth(vg, 1.6f);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
}

FoldBarControl::FoldBarControl(const ui::Rect& r, const View& v, std::function<bool()> open, std::function<void()> t,
                               std::function<float()> get, std::function<void(float)> set, std::function<void()> reset)
    : GsControl(r), view(v), isOpen(std::move(open)), toggle(std::move(t)), getTarget(std::move(get)),
      setTarget(std::move(set)), resetTarget(std::move(reset)) {}

bool FoldBarControl::InTarget(float x, float y) const { return Inside(targetRect, x, y); }

// A command click on the target resets it, a plain press there starts a drag, and a plain press
// elsewhere opens or closes the panel. The reset is tested first because the next check throws out
// all command clicks.
void FoldBarControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
    const bool inTarget = InTarget(x, y) && TargetUsable();
    if (IsCommandClick(mod) && inTarget) {
        if (resetTarget) resetTarget();
        SetDirty(false);
        return;
    }
    if (mod.R || IsCommandClick(mod)) return;
    if (inTarget) {
        dragging = true;
        // The drag adds up in its own variable instead of reading the target back each time, so
        // small movements are not lost if the setter rounds.
        dragValue = getTarget();
        return;
    }
    if (toggle) toggle();
}

void FoldBarControl::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod) {
    if (!dragging || !TargetUsable()) return;
    const float step = mod.S ? 0.025f : 0.1f;
    // dY grows downwards, so moving up raises the target. Thirty pixels up add 3 dB, or 0.75 dB
    // with shift held.
    dragValue -= dY * step;
    setTarget(dragValue);
    SetDirty(false);
}

void FoldBarControl::OnMouseUp(float, float, const IMouseMod&) {
    dragging = false;
    SetDirty(false);
}

void FoldBarControl::OnMouseWheel(float x, float y, const IMouseMod&, float d) {
    if (!InTarget(x, y) || !TargetUsable()) return;
    // Only the direction of the wheel counts, so each event moves the target by half a dB however
    // large d is.
    setTarget(getTarget() + (d > 0 ? 0.5f : -0.5f));
    SetDirty(false);
}

void FoldBarControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    if (InTarget(x, y) && TargetUsable()) {
        // The first press of the double click has already begun a drag, which must not go on
        // behind the text field.
        dragging = false;
        if (IGraphics* g = GetUI())
            g->CreateTextEntry(*this, EntryStyle(),
                               IRECT(targetRect.x, targetRect.y, targetRect.x + targetRect.w, targetRect.y + targetRect.h),
                               Fmt("%.1f", view.targetDb).c_str(), 0);
        return;
    }
    // Away from the target a double click counts as another press, so two quick clicks open and
    // close the panel instead of losing the second.
    OnMouseDown(x, y, mod);
}

void FoldBarControl::OnTextEntryCompletion(const char* str, int) {
    if (!str || !setTarget) return;
    double typed = 0;
    // The user types on the scale of the displayed number, which may differ from the one the
    // setter uses, so the difference is carried over. With a target of -18 shown as -21, typing
    // -20 sets -18 + 21 - 20 = -17, one dB up on both scales. Text without a number changes
    // nothing.
    if (ParseNumber(str, typed) && getTarget) setTarget(float(getTarget() - view.targetDb + typed));
    SetDirty(false);
}

void FoldBarControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    const bool h = InTarget(x, y);
    if (h != hover) {
        hover = h;
        SetDirty(false);
    }
}

void FoldBarControl::OnMouseOut() {
    IControl::OnMouseOut();
    hover = false;
    SetDirty(false);
}

void FoldBarControl::Draw(IGraphics& g) {
    // The target stays highlighted during a drag even when the mouse has left it. Bar and target
    // are not lit by hover at the same time.
    const bool active = setTarget && (hover || dragging);
    const bool open = isOpen && isOpen();
    const bool barHover = GetMouseIsOver() && !active;
    Paint(g, [&](NVGcontext* vg) {
        // Refreshes targetRect as a side effect. The area moves with the width of the printed
        // numbers, so hit tests follow what was last drawn.
        ui::DrawFoldBar(vg, rect, open, barHover, view.targetDb, view.livePeakDb, view.peakCeilingDb, "", &targetRect,
                        active);
    });
}

// ---- faders

void ui::MeterFill(NVGcontext* vg, const Rect& r, float db) {
    // Fills a meter on a scale from -60 to +6 dB, 66 dB in all. A level of -27 fills half the
    // height, and -60 or less draws nothing.
    if (db <= -60) return;
    const float yl = r.y + r.h - r.h * (std::min(db, 6.0f) + 60) / 66;
    const float bottom = r.y + r.h;
    // The colour zones change at 42 / 66 and 54 / 66 of the height, which is at -18 and -6 dB.
    struct Zone {
        float top, bottom;
        NVGcolor low, high;
    } zones[3] = {
        {bottom - r.h * 42 / 66, bottom, nvgRGBA(41, 155, 161, 255), kCyan},
        {bottom - r.h * 54 / 66, bottom - r.h * 42 / 66, kCyan, kAmber},
        {r.y, bottom - r.h * 54 / 66, kAmber, kRed},
    };
    for (const Zone& z : zones) {
        // Each zone is cut off at the level. At -10 dB the lowest is full, the middle one is
        // partly filled and the top one is skipped.
        const float top = std::max(z.top, yl);
        if (z.bottom - top <= 0) continue;
        nvgBeginPath(vg);
        nvgRect(vg, r.x, top, r.w, z.bottom - top);
        // The gradient spans the whole zone, not just its filled part, so a given height keeps its
        // colour while the level moves.
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, z.bottom, 0, z.top, z.low, z.high));
        nvgFill(vg);
    }
}

namespace {
// Maps a fader value to a height, leaving 12 pixels free at both ends. Max must be greater than
// min. In a rectangle at y = 0 with height 224 and a range of -10 to 10, the value 5 lies at 212 -
// 0.75 * 200 = 62.
struct Law {
    float top, bottom, span, min, max;
    Law(const ui::Rect& r, float mn, float mx) : top(r.y + 12), bottom(r.y + r.h - 12), span(bottom - top), min(mn), max(mx) {}
    float y(float v) const { return bottom - (std::clamp(v, min, max) - min) / (max - min) * span; }
};
// Marks the held peak on the same scale as MeterFill, one pixel wider than the 3-pixel strip on
// each side. It turns red above -3 dB.
void PeakLine(NVGcontext* vg, const ui::Rect& strip, float peak, NVGcolor quiet) {
    if (peak <= -60) return;
    const float y = strip.y + strip.h + ((std::min(peak, 6.0f) + 60) / -66) * strip.h - 0.75f;
    ui::FillRect(vg, strip.x - 1, y, 5, 1.5f, peak > -3 ? kRed : quiet);
}
}  // namespace

void ui::DrawPlaneFader(NVGcontext* vg, const Rect& r, float value, float min, float max, bool hot, const Meter& meter) {
    const Law L(r, min, max);
    const float xr = r.x + r.w - 18;
    // The marks count up from min in steps of 5, so the amber zero mark appears only if the range
    // starts at a multiple of 5.
    for (int d = int(min); d <= int(max); d += 5) {
        const bool zero = d == 0;
        FillRect(vg, r.x + r.w + 3, L.y(float(d)) - 0.5f, zero ? 5.0f : 3.0f, 1, zero ? nvgRGBA(255, 183, 74, 204) : nvgRGBA(88, 91, 97, 255));
        Text(vg, xr - 13, L.y(float(d)) + 0.5f, d > 0 ? Fmt("+%.0f", d) : Fmt("%.0f", d), "Rajdhani", 13, 0.5f,
             zero ? kAmber : kCaption, 2);
    }
    if (meter.live) {
        const Rect strip{xr - 7, L.top - 3, 3, L.span + 6};
        RoundRect(vg, strip, 1.5f);
        nvgFillColor(vg, nvgRGBA(8, 9, 11, 255));
        nvgFill(vg);
        MeterFill(vg, strip, meter.level);
        PeakLine(vg, strip, meter.peak, nvgRGBA(214, 216, 220, 255));
    }
    RoundRect(vg, {xr, L.top - 3, 18, L.span + 6}, 3);
    nvgFillColor(vg, nvgRGBA(8, 9, 11, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, hot ? nvgRGBA(255, 183, 74, 115) : nvgRGBA(6, 7, 9, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // The track is built of one segment per unit of the range.
    const int n = int(std::lround(max - min));
    if (n > 0) {
        const float p = L.span / float(n);
        const float h = std::max(p - 1.5f, 1.0f);
        for (int i = 0; i < n; ++i) {
            NVGcolor c = nvgRGBA(28, 30, 34, 255);
            // A segment lights once the value reaches its middle. With min = -10, a value of -7.5
            // lights the first three, whose middles are -9.5, -8.5 and -7.5.
            if (value >= min + float(i) + 0.5f) {
                // Lit segments get brighter towards the top, from a quarter of the way to full.
                // The max with 2 avoids a division by zero when there is just one segment.
                c = Lerp(nvgRGBA(70, 74, 80, 255), nvgRGBA(226, 229, 234, 255),
                         0.25f + 0.75f * float(i) / float(std::max(n, 2) - 1));
                if (hot) c = Lerp(c, nvgRGBA(255, 255, 255, 255), 0.15f);
            }
            RoundRect(vg, {xr + 2.5f, L.bottom - float(i + 1) * p + 0.75f, 13, h}, 1);
            nvgFillColor(vg, c);
            nvgFill(vg);
        }
    }
    const float yv = L.y(value);
    RoundRect(vg, {xr - 4, yv - 4, 26, 8}, 4);
    nvgFillColor(vg, hot ? nvgRGBA(255, 183, 74, 89) : nvgRGBA(255, 183, 74, 56));
    nvgFill(vg);
    RoundRect(vg, {xr - 3, yv - 1.25f, 24, 2.5f}, 1.25f);
    nvgFillColor(vg, kAmber);
    nvgFill(vg);
}

void ui::DrawMixerFader(NVGcontext* vg, const Rect& r, float value, float min, float max, bool hot, const Meter& meter) {
    const Law L(r, min, max);
    // Rounded to a whole pixel so that the upright edges of the track stay sharp.
    const float tx = std::round(r.x + (r.w - 14) * 0.5f);
    for (int d = int(min); d <= int(max); d += 5) {
        if (d == 0)
            FillRect(vg, tx - 9, L.y(0) - 0.5f, 6, 1, nvgRGBA(255, 183, 74, 217));
        else
            FillRect(vg, tx - 7, L.y(float(d)) - 0.5f, 4, 1, nvgRGBA(88, 91, 97, 255));
    }
    RoundRect(vg, {tx, L.top - 4, 14, L.span + 8}, 4);
    nvgFillColor(vg, nvgRGBA(8, 9, 11, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(6, 7, 9, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    if (meter.live) {
        const Rect m{tx + 4, L.top - 1, 6, L.span + 2};
        MeterFill(vg, m, meter.level);
        if (meter.peak > -60) {
            // The same scale as in PeakLine, but this mark keeps to the meter's own width because
            // the meter runs inside the track.
            const float y = m.y + m.h + ((std::min(meter.peak, 6.0f) + 60) / -66) * m.h - 0.75f;
            FillRect(vg, m.x, y, m.w, 1.5f, meter.peak > -3 ? kRed : nvgRGBA(214, 216, 220, 204));
        }
    }
    // The cap is 34 wide, 10 more than the 14-pixel track on either side, and centred on the
    // value. Its shadow is drawn first, 2 pixels lower.
    const float yv = L.y(value), cx = tx - 10, cy = yv - 8;
    RoundRect(vg, {cx, cy + 2, 34, 16}, 4);
    nvgFillColor(vg, nvgRGBA(0, 0, 0, 128));
    nvgFill(vg);
    RoundRect(vg, {cx, cy, 34, 16}, 4);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, cy, 0, cy + 16, hot ? nvgRGBA(176, 179, 184, 255) : nvgRGBA(160, 163, 168, 255),
                                       nvgRGBA(92, 95, 100, 255)));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(0, 0, 0, 153));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    FillRect(vg, cx + 4, yv - 1, 26, 2, kAmber);
}

FaderControl::FaderControl(const ui::Rect& r, int param, bool mixer, std::function<const ui::Meter*()> m)
    : GsControl(r, param), mixerLook(mixer), meter(std::move(m)) {}

void FaderControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (IsCommandClick(mod)) {
        Commit(DefaultNorm(GetParamIdx()));
        // The button is still down after a reset. Without this flag the next small movement would
        // drag the fader off its default.
        noDrag = true;
        return;
    }
    pressed = true;
}

void FaderControl::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod) {
    if (noDrag) return;
    // The travel leaves out the same 24 pixels as Law. In a rectangle 224 high, 20 pixels up
    // therefore add 0.1 to the normalised value, or 0.012 with shift.
    const float travel = std::max(rect.h - 24, 1.0f);
    Commit(Norm() - double(dY) / travel * (mod.S ? 0.12 : 1.0));
}

void FaderControl::OnMouseUp(float, float, const IMouseMod&) {
    pressed = noDrag = false;
    SetDirty(false);
}

void FaderControl::OnMouseDblClick(float, float, const IMouseMod&) {
    if (HasParam()) Commit(DefaultNorm(GetParamIdx()));
}

void FaderControl::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
    if (!HasParam()) return;
    const double step = mod.S ? 0.1 : 0.5;
    // A notch is half a unit, or a tenth with shift, and the result is brought onto the
    // parameter's steps.
    Commit(SteppedNorm(GetParamIdx(), Plain() + (d > 0 ? step : -step)));
}

void FaderControl::Draw(IGraphics& g) {
    const int p = GetParamIdx();
    if (p < 0 || p >= kNumParams) return;
    // Handed on when there is no meter callback or it returns null, so the drawing functions can
    // always take a reference.
    const ui::Meter none;
    const ui::Meter* m = meter ? meter() : nullptr;
    const bool hot = GetMouseIsOver() || pressed;
    const float value = float(Plain());
    const ParamRow& row = Info[size_t(p)];
    Paint(g, [&](NVGcontext* vg) {
        if (mixerLook)
            ui::DrawMixerFader(vg, rect, value, row.minimum, row.maximum, hot, m ? *m : none);
        else
            ui::DrawPlaneFader(vg, rect, value, row.minimum, row.maximum, hot, m ? *m : none);
    });
}

// ---- sliders

void ui::DrawBarSlider(NVGcontext* vg, const Rect& r, float norm, const char* label, bool hot, bool enabled) {
    const Rect in = Inset(r);
    RoundRect(vg, in, 6);
    nvgFillColor(vg, nvgRGBA(26, 28, 31, 255));
    nvgFill(vg);
    // Limited at both ends, so a norm outside 0 to 1 cannot push the fill over the frame. Fills of
    // a pixel or less are skipped.
    const float fw = std::max(std::clamp(norm, 0.0f, 1.0f) * (in.w - 6), 0.0f);
    if (fw > 1) {
        RoundRect(vg, {in.x + 3, in.y + 3, fw, in.h - 6}, 4);
        nvgFillColor(vg, nvgRGBA(255, 183, 74, 41));
        nvgFill(vg);
    }
    RoundRect(vg, in, 6);
    nvgStrokeColor(vg, hot ? nvgRGBA(62, 232, 242, 219) : nvgRGBA(64, 67, 72, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Text(vg, r.x + r.w * 0.5f, r.y + r.h * 0.5f + 1, label, "Rajdhani", 18, 1, WithAlpha(kAmber, enabled ? 1.0f : 0.5f), 1);
    // A disabled slider gets a half-transparent label and a grey veil over the whole bar.
    if (!enabled) {
        RoundRect(vg, in, 6);
        nvgFillColor(vg, nvgRGBA(30, 32, 36, 110));
        nvgFill(vg);
    }
}

void ui::DrawLineSlider(NVGcontext* vg, const Rect& r, float norm, const char* label, bool hot, bool enabled,
                        bool stacked) {
    // The alpha stays in the NanoVG state after the return. A caller that draws more in the same
    // state has to save and restore it.
    if (!enabled) nvgGlobalAlpha(vg, 0.4f);
    const float ly = stacked ? r.y + r.h - 4 : r.y + r.h * 0.5f;
    // Without stacking, 46 pixels on the right are kept free for the value. A slider 200 wide then
    // has a line of 144, and a norm of 0.5 puts the knob 72 along it. Stacked, the label moves
    // above the line, which gets the full width.
    const float x0 = r.x + 5, tw = r.w - 10 - (stacked ? 0.0f : 46.0f);
    const float kx = x0 + std::clamp(norm, 0.0f, 1.0f) * tw;
    RoundRect(vg, {x0, ly - 1, tw, 2}, 1);
    nvgFillColor(vg, nvgRGBA(255, 255, 255, 28));
    nvgFill(vg);
    if (kx > x0 + 0.5f) {
        RoundRect(vg, {x0, ly - 1, kx - x0, 2}, 1);
        nvgFillColor(vg, nvgRGBA(62, 232, 242, 200));
        nvgFill(vg);
    }
    if (hot) Glow(vg, kx, ly, 2.5f, 15, kCyan);
    Dot(vg, kx, ly, hot ? 5.0f : 4.0f, kCyan);
    if (stacked)
        Text(vg, r.x + r.w * 0.5f, r.y + 5, label, "Rajdhani", 11, 0.5f, kCyan, 1);
    else
        Text(vg, r.x + r.w, r.y + r.h * 0.5f + 0.5f, label, "Rajdhani", 13, 0.5f, kCyan, 2);
}

BarSliderControl::BarSliderControl(const ui::Rect& r, int param, std::function<std::string(double)> l,
                                   std::function<bool()> e)
    : GsControl(r, param), label(std::move(l)), enabled(std::move(e)) {}

void BarSliderControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (!Enabled() || !HasParam()) return;
    // A plain press changes nothing, because dragging works from the current value and not from
    // the clicked position. Alt or command resets to the default.
    if (mod.A || IsCommandClick(mod)) Commit(DefaultNorm(GetParamIdx()));
}

void BarSliderControl::OnMouseDrag(float, float, float dX, float, const IMouseMod& mod) {
    if (!Enabled()) return;
    // Dragging across the full width runs through the whole range, and shift slows it to 12 %. The
    // max avoids a division by zero for a rectangle without width.
    Commit(Norm() + double(dX) / std::max(double(rect.w), 1.0) * (mod.S ? 0.12 : 1.0));
}

void BarSliderControl::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
    if (!Enabled() || !HasParam()) return;
    const int p = GetParamIdx();
    if (p >= kNumParams) return;
    // A notch moves two of the parameter's own steps, or one with shift for finer work.
    const double step = double(Info[size_t(p)].step) * (mod.S ? 1.0 : 2.0);
    Commit(SteppedNorm(p, Plain() + (d > 0 ? step : -step)));
}

void BarSliderControl::OnMouseDblClick(float, float, const IMouseMod&) {
    if (!Enabled() || !HasParam()) return;
    if (IGraphics* g = GetUI())
        g->CreateTextEntry(*this, EntryStyle(), IRECT(rect.x + 3, rect.y + 3, rect.x + rect.w - 3, rect.y + rect.h - 3),
                           Fmt("%g", Plain()).c_str(), 0);
}

void BarSliderControl::OnTextEntryCompletion(const char* str, int) {
    if (!str || !HasParam() || GetParamIdx() >= kNumParams) return;
    double v = 0;
    // Typed values are limited and stepped like wheel moves. Text without a number leaves the
    // parameter as it was.
    if (ParseNumber(str, v)) Commit(SteppedNorm(GetParamIdx(), v));
}

void BarSliderControl::Draw(IGraphics& g) {
    const bool en = Enabled();
    // A disabled slider does not light up under the mouse, since it ignores input too.
    const bool hot = en && GetMouseIsOver();
    const std::string text = label ? label(Plain()) : std::string();
    const float norm = float(Norm());
    Paint(g, [&](NVGcontext* vg) {
        if (look == 1)
            ui::DrawLineSlider(vg, rect, norm, text.c_str(), hot, en, false);
        else
            ui::DrawBarSlider(vg, rect, norm, text.c_str(), hot, en);
    });
}

// ---- fold panel and back button

void ui::DrawFoldPanel(NVGcontext* vg, const Rect& r, const char* heading) {
    // The shadow comes first, 3 pixels lower, and the panel is painted over it.
    RoundRect(vg, {r.x + 0.5f, r.y + 0.5f + 3, r.w - 1, r.h - 1}, 9);
    nvgFillColor(vg, nvgRGBA(0, 0, 0, 90));
    nvgFill(vg);
    RoundRect(vg, {r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1}, 8);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, r.y + 0.5f, 0, r.y + r.h - 0.5f, nvgRGBA(40, 42, 46, 255), nvgRGBA(31, 33, 36, 255)));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(62, 232, 242, 140));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // The three captions stand 52 apart. The controls that belong to them are separate and have
    // their own rectangles, so both must be moved together.
    Text(vg, r.x + 14, r.y + 17, heading, "Saira", 11, 2, kCaption, 0);
    Text(vg, r.x + 14, r.y + 69, "PEAK CEILING", "Saira", 11, 2, kCaption, 0);
    Text(vg, r.x + 14, r.y + 121, "MUTE GROUP", "Saira", 11, 2, kCaption, 0);
}

FoldPanelControl::FoldPanelControl(const ui::Rect& r, const View* v) : GsControl(r), view(v) {}

void FoldPanelControl::Draw(IGraphics& g) {
    // The group note is appended without a space, so it has to bring its own separator, as the
    // notes in the view do.
    const std::string heading = std::string(view->peakMode ? "TARGET PEAK" : "TARGET LOUDNESS") + view->groupText;
    Paint(g, [&](NVGcontext* vg) { ui::DrawFoldPanel(vg, rect, heading.c_str()); });
}

void ui::DrawBackButton(NVGcontext* vg, const Rect& r, const std::string& label, bool hover) {
    const Rect in = Inset(r);
    RoundRect(vg, in, 6);
    nvgFillColor(vg, hover ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(26, 28, 31, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, hover ? nvgRGBA(62, 232, 242, 219) : nvgRGBA(64, 67, 72, 255));
    nvgStrokeWidth(vg, 1.2f);
    nvgStroke(vg);
    const float ax = in.x + 14, cy = in.y + in.h * 0.5f;
    nvgBeginPath(vg);
    nvgMoveTo(vg, ax + 1.75f, cy - 4.9f);
    nvgLineTo(vg, ax - 3.5f, cy);
    nvgLineTo(vg, ax + 1.75f, cy + 4.9f);
    nvgStrokeColor(vg, hover ? kCyan : nvgRGBA(176, 179, 185, 255));
    nvgStrokeWidth(vg, 1.8f);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
    // The text starts 26 in, to the right of the arrow, and has the inner width less 34 to fit
    // into, so a long label ends before the frame.
    FitLabel(vg, in.x + 26, cy + 0.5f, label, 13, in.w - 34, hover ? nvgRGBA(214, 216, 220, 255) : nvgRGBA(176, 179, 185, 255),
             0.3f, 0, "Saira");
}

BackControl::BackControl(const ui::Rect& r, std::function<std::string()> l, std::function<void()> a)
    : GsControl(r), label(std::move(l)), action(std::move(a)) {}

void BackControl::OnMouseDown(float, float, const IMouseMod& mod) {
    // A right click is ignored, and a button without an action does nothing.
    if (mod.R) return;
    if (action) action();
}

void BackControl::Draw(IGraphics& g) {
    // The label is asked for on each draw, so it can change without the control being rebuilt.
    const std::string text = label ? label() : std::string();
    Paint(g, [&](NVGcontext* vg) { ui::DrawBackButton(vg, rect, text, GetMouseIsOver()); });
}

}  // namespace levrin
