// The widgets the overlay panels are built from: frame, head and foot, small buttons, fields,
// combos, the drag handle, tags, the hardware insert box and scroll bars.
#include <algorithm>
#include <cmath>

#include "draw_helpers.h"
#include "sk_ui/panels.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

namespace {

constexpr float kSmallTracking = 0.2f * kSaira;  // 0.318 between the characters of a small button

namespace shade {
// Same values as the card top in cards.cpp, but a separate constant: a change here leaves the
// cards as they are.
inline constexpr col::Neutral kPanelTop{{45, 47, 51}, {215, 214, 211}};
inline constexpr col::Neutral kPanelBottom{{35, 37, 40}, {222, 221, 218}};
inline constexpr col::Neutral kInk{{16, 20, 23}, {235, 232, 230}};
inline constexpr col::Neutral kIdleBorder{{52, 54, 58}, {210, 209, 206}};
inline constexpr col::Neutral kDisabled{{88, 91, 97}, {185, 183, 179}};
inline constexpr col::Neutral kField{{26, 28, 31}, {228, 227, 225}};
inline constexpr col::Neutral kComboHot{{40, 42, 46}, {218, 217, 214}};
inline constexpr col::Neutral kComboBorder{{64, 67, 72}, {202, 200, 196}};
inline constexpr col::Neutral kHardwareBox{{16, 18, 21}, {235, 234, 232}};
inline constexpr col::Neutral kTrack{{42, 44, 49}, {217, 216, 212}};
}  // namespace shade

// Caption style: upper-cased, Michroma 7, dim, tracked 1.2; returns the drawn width.
float Caption(NVGcontext* vg, float x, float y, const std::string& text) {
    SetFont(vg, "Michroma", 7);
    nvgFillColor(vg, col::Pal(col::kDim));
    return DrawTracked(vg, x, y, UpperLabel(text).c_str(), 1.2f * kMichroma, 0);
}

// Builds the path and paints nothing. The path stays current, so a caller can fill it and then
// stroke it, until the next nvgBeginPath.
void RoundRect(NVGcontext* vg, float x, float y, float w, float h, float r) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, r);
}

}  // namespace

// Paints area with a hole where keep lies. The callers cover the hole with their own opaque face,
// so the shadow is spared there. The hole can turn out slightly smaller than keep, but not larger.
void FillAround(NVGcontext* vg, const Rect& area, const Rect& keep, const NVGpaint& paint) {
    const auto fill = [&](float x0, float y0, float x1, float y1) {
        // Bands with no width or height are dropped, which happens where keep reaches the edge of
        // area.
        if (x1 <= x0 || y1 <= y0) return;
        nvgBeginPath(vg);
        nvgRect(vg, x0, y0, x1 - x0, y1 - y0);
        nvgFillPaint(vg, paint);
        nvgFill(vg);
    };
    const float ax0 = area.x, ay0 = area.y, ax1 = area.x + area.w, ay1 = area.y + area.h;
    float t[6];
    // t[0] and t[3] are the scales, t[4] and t[5] the shifts, and t[1] and t[2] hold rotation or
    // skew. Any rotation, skew or mirroring makes the code below give up the hole and fill the
    // whole area.
    nvgCurrentTransform(vg, t);
    // Only a plain scale and shift maps whole device pixels back onto straight cuts.
    if (t[1] != 0 || t[2] != 0 || t[0] <= 0 || t[3] <= 0) return fill(ax0, ay0, ax1, ay1);
    // Rounds a coordinate to a whole number after the transform and converts it back. A cut
    // between pixels would be blended by both neighbouring bands and show as a seam. At scale 1.5
    // without shift, 14.3 becomes 21.45, rounds up to 22 and comes back as 14.67.
    const auto snap = [](float v, float scale, float shift, bool up) {
        const float d = v * scale + shift;
        return ((up ? std::ceil(d) : std::floor(d)) - shift) / scale;
    };
    // Left and top round up, right and bottom round down, so the hole shrinks and leaves no
    // unpainted line along the face. It is also limited to area.
    const float kx0 = std::max(ax0, snap(keep.x, t[0], t[4], true));
    const float kx1 = std::min(ax1, snap(keep.x + keep.w, t[0], t[4], false));
    const float ky0 = std::max(ay0, snap(keep.y, t[3], t[5], true));
    const float ky1 = std::min(ay1, snap(keep.y + keep.h, t[3], t[5], false));
    // When rounding leaves no hole, one fill covers everything; four bands would overlap or turn
    // inside out.
    if (kx1 <= kx0 || ky1 <= ky0) return fill(ax0, ay0, ax1, ay1);
    // The top and bottom bands take the full width, the side bands just the height between them.
    // Without overlap, a translucent paint is laid down once and the corners don't get darker.
    fill(ax0, ay0, ax1, ky0);
    fill(ax0, ky1, ax1, ay1);
    fill(ax0, ky0, kx0, ky1);
    fill(kx1, ky0, ax1, ky1);
}

Rect StrakelUI::PanelFrame(float x, bool fromRight, float w, float h, float y) {
    // With fromRight, x is the right edge of the panel. The returned rect holds the real left
    // edge, so callers place their content from that and not from the x they passed in.
    if (fromRight) x -= w;
    // A blur of 24 reaches 12 past its box, and with the shift of 8 that is 20 below the panel;
    // the margins of 30 at the sides and bottom and 20 at the top hold it. The hole is inset by
    // the corner radius of 10.
    FillAround(vg, {x - 30, y - 20, w + 60, h + 50}, {x + 10, y + 10, w - 20, h - 20},
               nvgBoxGradient(vg, x, y + 8, w, h, 10, 24, nvgRGBA(0, 0, 0, 150), nvgRGBA(0, 0, 0, 0)));
    RoundRect(vg, x, y, w, h, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, y, 0, y + h, col::Themed(shade::kPanelTop),
                                       col::Themed(shade::kPanelBottom)));
    nvgFill(vg);
    nvgStrokeColor(vg, col::Pal(col::kTeal));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const Rect r{x, y, w, h};
    // Covers the whole panel and must be recorded before the widgets on it, so PanelFrame is the
    // first call of a panel.
    Record(r, Act::Backdrop, 0, true);
    return r;
}

void StrakelUI::PanelHead(const Rect& p, const std::string& title, const std::string& hint) {
    SetFont(vg, "Michroma", 9);
    nvgFillColor(vg, col::Pal(col::kBright));
    const float tw = DrawTracked(vg, p.x + 12, p.y + 20, UpperLabel(title).c_str(), 1.8f * kMichroma, 0);
    // The close button is placed before the hint because its left edge limits the hint. The title
    // takes its full width and the hint has to fit into what is left.
    const float right = SmallRight(p.x + p.w - 10, p.y + 20, T("Close") + " \xc3\x97", Act::Close, 0, false, true);
    const float hx = p.x + 24 + tw;
    FitLabel(vg, hx, p.y + 20, hint, 9, right - hx - 8, col::Pal(col::kDim), 0.2f, 0, "Saira");
}

void StrakelUI::PanelFoot(const Rect& p, float y, const std::string& text) {
    const Rect done{p.x + p.w - 94, y, 84, 28};
    DrawButton(vg, done, T("Done").c_str(), true, PointerIn(done), false, Accent::None, true, StatusDot::None);
    Record(done, Act::Close, 0, true);
    SetFont(vg, "Saira", 8.5f);
    nvgFillColor(vg, col::Pal(col::kDim));
    // Line height is context state that nvgTextBox reads, so it is set for the wrapped text and
    // put back to 1 afterwards.
    nvgTextLineHeight(vg, 1.2f);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    // The text wraps in the column left of the button. A panel 560 wide gives it 442, which stops
    // 12 short of the button.
    nvgTextBox(vg, p.x + 12, y + 2, (p.x + p.w - 94) - p.x - 24, text.c_str(), nullptr);
    nvgTextLineHeight(vg, 1);
}

// Leaves Saira 9 set. Size and tracking must match those in Small, or the label no longer sits 8
// from both sides.
float StrakelUI::SmallWidth(const std::string& text) {
    SetFont(vg, "Saira", 9);
    return TrackedWidth(vg, text.c_str(), kSmallTracking) + 16;
}

float StrakelUI::Small(float x, float y, const std::string& text, Act act, int index, bool selected, bool enabled) {
    const float w = SmallWidth(text);
    // y is the middle of the button, not its top, so that a row can pass one centre line to its
    // labels and buttons.
    const Rect r{x, y - 12, w, 24};
    const bool hot = enabled && PointerIn(r);
    if (selected) {
        RoundRect(vg, r.x, r.y, r.w, r.h, 4);
        nvgFillColor(vg, col::Pal(col::kOrange));
        nvgFill(vg);
    }
    RoundRect(vg, x + 0.5f, y - 11.5f, w - 1, 23, 4);
    nvgStrokeColor(vg, selected ? col::Pal(col::kOrange) : hot ? col::Pal(col::kCyan) : col::Themed(shade::kIdleBorder));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    SetFont(vg, "Saira", 9);
    // Selected goes before hot, and hot before enabled, so a selected button keeps its dark ink
    // even when disabled.
    nvgFillColor(vg, selected  ? col::Themed(shade::kInk)
                     : hot     ? col::Pal(col::kBright)
                     : enabled ? col::Pal(col::kDim)
                               : col::Themed(shade::kDisabled));
    DrawTracked(vg, x + w / 2, y, text.c_str(), kSmallTracking, 1);
    Record(r, act, index, enabled);
    return x + w;
}

float StrakelUI::SmallRight(float right, float y, const std::string& text, Act act, int index, bool selected,
                            bool enabled) {
    const float x = right - SmallWidth(text);
    Small(x, y, text, act, index, selected, enabled);
    // Returns the right edge for the next button, 6 left of this one: a button 50 wide ending at
    // 500 starts at 450 and returns 444.
    return x - 6;
}

void StrakelUI::Field(const Rect& r, const std::string& text, Act act, int index, bool enabled, bool dim) {
    const bool hot = enabled && PointerIn(r);
    RoundRect(vg, r.x, r.y, r.w, r.h, 4);
    nvgFillColor(vg, col::Themed(shade::kField));
    nvgFill(vg);
    RoundRect(vg, r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1, 4);
    nvgStrokeColor(vg, hot ? col::Pal(col::kCyan) : col::Themed(shade::kIdleBorder));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // dim greys the text independently of enabled, which governs the hover and the hit. A disabled
    // field therefore looks unchanged unless dim is set too.
    FitLabel(vg, r.x + 8, r.y + r.h / 2 + 0.5f, text, 9.5f, r.w - 16,
             dim ? col::Themed(shade::kDisabled) : col::Pal(col::kBright), 0.1f, 0, "Saira");
    Record(r, act, index, enabled);
}

void DrawCombo(NVGcontext* vg, const Rect& r, const std::string& text, bool hot, bool enabled) {
    RoundRect(vg, r.x + 0.75f, r.y + 0.75f, r.w - 1.5f, r.h - 1.5f, 6);
    nvgFillColor(vg, col::Themed(hot ? shade::kComboHot : shade::kField));
    nvgFill(vg);
    nvgStrokeColor(vg, hot ? col::Pal(col::kCyan, 219) : col::Themed(shade::kComboBorder));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // The label loses 34 of the width: 9 on the left and 25 on the right, where the arrow takes up
    // the stretch from 19.5 to 10.5 before the edge.
    FitLabel(vg, r.x + 9, r.y + r.h / 2 + 0.5f, text, r.h > 28 ? 14.5f : 13, r.w - 34,
             enabled ? col::Pal(col::kText) : col::Themed(shade::kDisabled), 1, 0, "Saira");
    const float cx = r.x + r.w - 15, cy = r.y + r.h / 2;
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 4.5f, cy - 2);
    nvgLineTo(vg, cx, cy + 2.5f);
    nvgLineTo(vg, cx + 4.5f, cy - 2);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStrokeWidth(vg, 1.6f);
    nvgStrokeColor(vg, enabled ? col::Pal(col::kCyan) : col::Themed(shade::kDisabled));
    nvgStroke(vg);
    // Cap and join go back to NanoVG's defaults, because there is no save and restore here and
    // later strokes would inherit the round ones.
    nvgLineCap(vg, NVG_BUTT);
    nvgLineJoin(vg, NVG_MITER);
}

void StrakelUI::ComboField(const Rect& r, const std::string& text, Act act, int index, bool enabled) {
    // The hover is settled here, as DrawCombo is a free function without access to the pointer and
    // paints whatever hot says.
    DrawCombo(vg, r, text, enabled && PointerIn(r), enabled);
    Record(r, act, index, enabled);
}

void StrakelUI::Handle(float x, float y, NVGcolor colour) {
    nvgBeginPath(vg);
    // Six dots, two across and three down, go into one path and are filled together. x is the
    // centre of the left column, y that of the middle row.
    for (float dy : {-4.0f, 0.0f, 4.0f})
        for (float dx : {0.0f, 4.0f}) nvgCircle(vg, x + dx, y + dy, 1.2f);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

void StrakelUI::Tag(const Rect& r, const char* text, NVGcolor colour) {
    RoundRect(vg, r.x, r.y, r.w, r.h, 4);
    nvgFillColor(vg, colour);
    nvgFill(vg);
    SetFont(vg, "Michroma", 8);
    nvgFillColor(vg, col::Themed(shade::kInk));
    DrawTracked(vg, r.x + r.w / 2, r.y + r.h / 2 + 0.5f, text, 0, 1);
}

// Laid out for the height of 118 that ChainPanel passes: lines at 18, 50 and 82 and the hint at
// 106. Another line needs that height, the step of 122 after it and the 160 in ChainPanelHeight
// changed together.
void StrakelUI::HardwareBox(const Rect& r, const ChainRow& row, int index) {
    const bool e = !state->busy;
    RoundRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, col::Themed(shade::kHardwareBox));
    nvgFill(vg);
    RoundRect(vg, r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1, 6);
    nvgStrokeColor(vg, col::Pal(col::kTeal));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    const float y1 = r.y + 18;
    // Captions are translated and vary in width, so what follows on the line starts from the width
    // just drawn. The name field takes the rest up to 10 before the edge.
    const float cw = Caption(vg, r.x + 10, y1, T("Name"));
    const float fx = r.x + 20 + cw;
    Field({fx, y1 - 12, (r.x + r.w - 10) - fx, 24}, row.name, Act::RenameHardware, index, e, false);

    const float y2 = y1 + 32;
    const float sendX = r.x + 18 + Caption(vg, r.x + 10, y2, T("Send to"));
    ComboField({sendX, y2 - 12, 130, 24}, row.sendLabel, Act::SendMenu, index, e);
    // The second caption starts 10 after the first combo, which is 130 wide.
    const float returnCaption = sendX + 140;
    const float returnX = returnCaption + Caption(vg, returnCaption, y2, T("Return from")) + 8;
    ComboField({returnX, y2 - 12, 130, 24}, row.returnLabel, Act::ReturnMenu, index, e);

    const float y3 = y2 + 32;
    // The label follows latencyJob, while the button is blocked by busy, so the two can change
    // independently.
    const float right = Small(r.x + 10, y3, T(state->latencyJob ? "Detecting\xe2\x80\xa6" : "Detect latency"),
                              Act::DetectLatency, index, false, e);
    // The result starts 10 after the button and ends 10 before the edge. A valid latency stands
    // out in orange Rajdhani; other text stays dim.
    FitLabel(vg, right + 10, y3 + 0.5f, row.latencyText, 11, (r.x + r.w) - right - 20,
             row.latencyValid ? col::Pal(col::kOrange) : col::Pal(col::kDim), 0.2f, 0,
             row.latencyValid ? "Rajdhani" : "Saira");
    FitLabel(vg, r.x + 10, y3 + 24, state->audio.hint, 8.5f, r.w - 20, col::Pal(col::kDim), 0.1f, 0, "Saira");
}

void StrakelUI::ScrollBar(const Rect& track, int first, int visible, int total) {
    // No bar when everything fits. This also covers an empty list, so total is not zero in the
    // division below.
    if (visible >= total) return;
    const float m = std::max(16.0f, float(visible) * track.h / float(total));
    // first runs from 0 to total - visible and is spread over the track minus the thumb, so the
    // last position ends exactly at the bottom. A track of 200 with 10 of 40 visible has a thumb
    // of 50; first 15 puts it at 75 and first 30 at 150. The minimum of 16 keeps the thumb visible
    // in long lists.
    const float top = track.y + float(first) * (track.h - m) / float(std::max(1, total - visible));
    RoundRect(vg, track.x, track.y, track.w, track.h, 1.5f);
    nvgFillColor(vg, col::Themed(shade::kTrack));
    nvgFill(vg);
    RoundRect(vg, track.x, top, track.w, m, 1.5f);
    nvgFillColor(vg, col::Pal(col::kDim));
    nvgFill(vg);
}

}  // namespace sk_ui
