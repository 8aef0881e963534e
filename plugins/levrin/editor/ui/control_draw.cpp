// The pictures of KV Levrin's generic controls: button, chip, pill, combo, and the two
// floating overlays (timed hint and overlap popup).
#include <algorithm>
#include <cmath>

#include "ui/kit.h"
#include "view.h"

namespace levrin::ui {

namespace {
// Draws controls and overlays purely from the rectangle, texts and state flags passed in, so a
// change of hover or press shows only when the caller draws again. Shapes are painted back to
// front, with the text on top of its background. Button and chip first measure their label at
// falling sizes and then draw it at the first one that fits. The hint and the overlap popup share
// one box with a shadow, and both take its size from the caller.
void Frame(NVGcontext* vg, const Rect& r, float radius, NVGcolor fill, NVGcolor stroke, float width) {
    nvgBeginPath(vg);
    // NanoVG centres a stroke on its path. With the inset of 0.75 and the width of 1.2 used by the
    // callers, the border reaches 0.6 outwards and stays inside r.
    nvgRoundedRect(vg, r.x + 0.75f, r.y + 0.75f, r.w - 1.5f, r.h - 1.5f, radius);
    nvgFillColor(vg, fill);
    nvgFill(vg);
    nvgStrokeColor(vg, stroke);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

// The colour holds 45 % of its alpha up to the inner radius and fades to nothing at the outer one,
// where the circle ends, so no rim shows.
void Glow(NVGcontext* vg, float cx, float cy, float inner, float outer, NVGcolor c) {
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, outer);
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, inner, outer, WithAlpha(c, 0.45f), WithAlpha(c, 0)));
    nvgFill(vg);
}

void Dot(NVGcontext* vg, float cx, float cy, float r, NVGcolor c) {
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, r);
    nvgFillColor(vg, c);
    nvgFill(vg);
}
}  // namespace

// An accent outranks the state flags: yellow and red look the same whether hovered, pressed or on,
// while orange answers to press with its fill and to hover with its border. Without an accent,
// pressed or on beats hover.
void DrawButton(NVGcontext* vg, const Rect& r, const std::string& label, bool on, bool hover, bool pressed, Accent accent,
                bool enabled, StatusDot dot) {
    NVGcolor fill, stroke;
    if (accent == Accent::Orange) {
        fill = pressed ? nvgRGBA(90, 62, 20, 255) : nvgRGBA(64, 44, 14, 255);
        stroke = nvgRGBA(255, 183, 74, hover ? 255 : 204);
    } else if (accent == Accent::Yellow) {
        fill = nvgRGBA(70, 60, 18, 255), stroke = nvgRGBA(240, 205, 70, 230);
    } else if (accent == Accent::Red) {
        fill = nvgRGBA(72, 30, 25, 255), stroke = nvgRGBA(255, 110, 90, 217);
    } else if (pressed || on) {
        fill = nvgRGBA(14, 60, 66, 255), stroke = nvgRGBA(62, 232, 242, 204);
    } else if (hover) {
        fill = nvgRGBA(40, 42, 46, 255), stroke = nvgRGBA(62, 232, 242, 219);
    } else {
        fill = nvgRGBA(26, 28, 31, 255), stroke = nvgRGBA(64, 67, 72, 255);
    }
    // Disabling fades the border and keeps the fill: an alpha of 204 / 255 = 0.8 drops to 0.36.
    // The text colour is replaced below instead, whatever the accent.
    if (!enabled) stroke.a *= 0.45f;
    Frame(vg, r, 6, fill, stroke, 1.2f);

    NVGcolor text = accent == Accent::Orange   ? nvgRGBA(255, 183, 74, 255)
                    : accent == Accent::Yellow ? nvgRGBA(245, 212, 80, 255)
                    : accent == Accent::Red    ? nvgRGBA(255, 110, 90, 255)
                    : on                       ? nvgRGBA(62, 232, 242, 255)
                    : hover                    ? nvgRGBA(214, 216, 220, 255)
                                               : nvgRGBA(176, 179, 185, 255);
    if (!enabled) text = nvgRGBA(88, 91, 97, 255);

    const float dotSpace = dot != StatusDot::None ? 16.0f : 0.0f;
    // 7 units stay free on either side. A button 100 wide with a dot leaves 100 - 14 - 16 = 70 for
    // the label.
    const float available = r.w - 14 - dotSpace;
    float size = 9.0f, tracking = 1.2f, width = 0;
    bool found = false;
    // Tries 13.5 down to 9.5 in half steps. Those values are exact in a float, so the comparison
    // with 13.5 is reliable; only that first size gets the wide tracking of 2.0. If none fits, the
    // starting values of size 9 and tracking 1.2 remain.
    for (float s = 13.5f; s >= 9.5f - 1e-4f; s -= 0.5f) {
        const float t = s == 13.5f ? 2.0f : 1.2f;
        const float w = TextWidth(vg, label, "Saira", s, t);
        if (w <= available) {
            size = s, tracking = t, width = w, found = true;
            break;
        }
    }
    if (!found) width = TextWidth(vg, label, "Saira", size, tracking);
    // Limits the width used for centring, not the text itself. A label too long even at size 9
    // therefore starts at r.x + 7, or 16 further right with a dot, and does not slide out to the
    // left.
    width = std::min(width, available);
    // Dot and label are centred as one group. With r.w = 100, a label 40 wide and a dot, the group
    // starts at 22 and the label at 38.
    const float start = r.x + (r.w - width - dotSpace) / 2;
    if (dot != StatusDot::None) {
        const float cx = start + 4, cy = r.y + r.h / 2;
        if (dot == StatusDot::Red) {
            Glow(vg, cx, cy, 1.75f, 10.5f, nvgRGBA(255, 110, 90, 255));
            Dot(vg, cx, cy, 3.5f, nvgRGBA(255, 110, 90, 255));
        } else {
            Dot(vg, cx, cy, 3.5f, nvgRGBA(110, 113, 118, 255));
        }
    }
    Text(vg, start + dotSpace, r.y + r.h / 2 + 0.5f, label, "Saira", size, tracking, text, 0);
}

// The flag on sets both background and text to red and so hides accent, hover and press. Otherwise
// press beats hover for the background, while an orange accent keeps its text colour through both.
// Disabled text is grey in every case.
void DrawChip(NVGcontext* vg, const Rect& r, const std::string& label, bool hover, bool pressed, Accent accent, bool on,
              bool enabled, const std::string& detail) {
    NVGcolor bg = nvgRGBA(37, 39, 43, 255);
    if (hover && enabled) bg = nvgRGBA(46, 48, 53, 255);
    if (pressed) bg = nvgRGBA(18, 52, 57, 255);
    NVGcolor text;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 3);
    if (on) {
        nvgFillColor(vg, nvgRGBA(66, 34, 31, 255));
        text = nvgRGBA(255, 110, 90, 255);
    } else {
        nvgFillColor(vg, bg);
        text = accent == Accent::Orange ? nvgRGBA(255, 183, 74, 255)
               : pressed                ? nvgRGBA(62, 232, 242, 255)
               : hover                  ? nvgRGBA(214, 216, 220, 255)
                                        : nvgRGBA(176, 179, 185, 255);
    }
    nvgFill(vg);
    if (!enabled) text = nvgRGBA(88, 91, 97, 255);
    // With a detail, its width picks the font size although label is what gets drawn. Chips of
    // equal width that share a detail thus keep one text size while their labels differ.
    const std::string& fit = detail.empty() ? label : detail;
    float size = 9, tracking = 1.2f;
    // The first size that leaves 5 units on either side wins, and wide tracking belongs to size 12
    // alone. If even 9.5 is too wide, 9 is used without another check; the label is centred, so
    // any excess spreads to both sides.
    for (float s : {12.0f, 11.5f, 11.0f, 10.5f, 10.0f, 9.5f}) {
        const float t = s == 12.0f ? 1.8f : 1.2f;
        if (TextWidth(vg, fit, "Saira", s, t) <= r.w - 10) {
            size = s, tracking = t;
            break;
        }
    }
    Text(vg, r.x + r.w / 2, r.y + r.h / 2 + 0.5f, label, "Saira", size, tracking, text, 1);
}

// Hover changes only the outline and enabled only the alpha of the label; the switch itself keeps
// its on or off colours when disabled.
void DrawPillToggle(NVGcontext* vg, const Rect& r, const std::string& label, bool on, bool hover, bool enabled) {
    const float cy = r.y + r.h / 2;
    nvgBeginPath(vg);
    // The track runs from r.x + 2 to r.x + 30 with end caps of radius 8. Their centres lie at 10
    // and 22, exactly where the knob sits when off and on.
    nvgRoundedRect(vg, r.x + 2, cy - 8, 28, 16, 8);
    nvgFillColor(vg, on ? nvgRGBA(14, 60, 66, 255) : nvgRGBA(36, 38, 42, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, on ? nvgRGBA(62, 232, 242, hover ? 255 : 209)
                          : hover ? nvgRGBA(110, 113, 118, 255) : nvgRGBA(70, 73, 78, 255));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    if (on) {
        Glow(vg, r.x + 22, cy, 2, 12, nvgRGBA(62, 232, 242, 255));
        Dot(vg, r.x + 22, cy, 4, nvgRGBA(62, 232, 242, 255));
    } else {
        Dot(vg, r.x + 10, cy, 4, nvgRGBA(130, 133, 138, 255));
    }
    NVGcolor text = on ? nvgRGBA(62, 232, 242, 255) : nvgRGBA(176, 179, 185, 255);
    if (!enabled) text.a *= 0.5f;
    Text(vg, r.x + 36, cy + 0.5f, label, "Saira", 12.5f, 1.0f, text, 0);
}

void DrawPillOpen(NVGcontext* vg, const Rect& r, const std::string& label) {
    Frame(vg, r, 6, nvgRGBA(40, 42, 46, 255), nvgRGBA(62, 232, 242, 219), 1.2f);
    // The icon is centred at 16, the middle of the track in DrawPillToggle, and the label starts
    // at 36 in both, so the two line up when swapped.
    const float cx = r.x + 16, cy = r.y + r.h / 2;
    // One row is one corner bracket as three points: end of an arm, corner, end of the other arm.
    // Corners lie 5 units from the centre and arms are 3 long.
    const float pts[4][6] = {{cx - 5, cy - 2, cx - 5, cy - 5, cx - 2, cy - 5},
                             {cx + 2, cy - 5, cx + 5, cy - 5, cx + 5, cy - 2},
                             {cx + 5, cy + 2, cx + 5, cy + 5, cx + 2, cy + 5},
                             {cx - 2, cy + 5, cx - 5, cy + 5, cx - 5, cy + 2}};
    for (const auto& p : pts) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, p[0], p[1]);
        nvgLineTo(vg, p[2], p[3]);
        nvgLineTo(vg, p[4], p[5]);
        nvgStrokeColor(vg, nvgRGBA(62, 232, 242, 255));
        nvgStrokeWidth(vg, 1.5f);
        nvgStroke(vg);
    }
    Text(vg, r.x + 36, cy + 0.5f, label, "Saira", 12.5f, 1.0f, nvgRGBA(62, 232, 242, 255), 0);
}

void DrawCombo(NVGcontext* vg, const Rect& r, const std::string& text, bool hover, bool enabled) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x + 0.75f, r.y + 0.75f, r.w - 1.5f, r.h - 1.5f, 6);
    nvgFillColor(vg, hover ? nvgRGBA(40, 42, 46, 255) : nvgRGBA(26, 28, 31, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, hover ? nvgRGBA(62, 232, 242, 219) : nvgRGBA(64, 67, 72, 255));
    nvgStrokeWidth(vg, 1.0f);
    nvgStroke(vg);
    // The label starts at 9 and may be r.w - 34 wide, so it ends 25 before the right edge. The
    // arrow's path begins 19.5 before that edge, which leaves a gap.
    FitLabel(vg, r.x + 9, r.y + r.h / 2 + 0.5f, text, 13, r.w - 34,
             enabled ? nvgRGBA(214, 216, 220, 255) : nvgRGBA(88, 91, 97, 255), 1.0f, 0, "Saira");
    const float cx = r.x + r.w - 15, cy = r.y + r.h / 2;
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 4.5f, cy - 2);
    nvgLineTo(vg, cx, cy + 2.5f);
    nvgLineTo(vg, cx + 4.5f, cy - 2);
    nvgStrokeColor(vg, enabled ? nvgRGBA(62, 232, 242, 255) : nvgRGBA(88, 91, 97, 255));
    nvgStrokeWidth(vg, 1.6f);
    // Cap and join belong to the context and not to the path: they also apply to later strokes
    // until they are set again or a saved state is restored.
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
}

namespace {
void Box(NVGcontext* vg, const Rect& r, NVGcolor body, NVGcolor frame) {
    nvgBeginPath(vg);
    // The shadow is the same shape moved 3 units down. It goes first so that the body covers all
    // but its lower rim.
    nvgRoundedRect(vg, r.x, r.y + 3, r.w, r.h, 7);
    nvgFillColor(vg, nvgRGBA(0, 0, 0, 90));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, body);
    nvgFill(vg);
    nvgBeginPath(vg);
    // Half a unit of inset puts the 1 unit stroke exactly on the outermost unit of the box.
    nvgRoundedRect(vg, r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1, 6);
    nvgStrokeColor(vg, frame);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
}
}  // namespace

// Text wraps at r.w - 20 and its height is not checked against r, so the caller must pass a
// rectangle tall enough for the wrapped lines.
void DrawHint(NVGcontext* vg, const Rect& r, const std::string& text) {
    Box(vg, r, nvgRGBA(43, 46, 52, 245), nvgRGBA(255, 183, 74, 204));
    SetText(vg, "Saira", 12.5f, nvgRGBA(214, 216, 220, 255));
    nvgTextLineHeight(vg, 1.2f);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgTextBox(vg, r.x + 10, r.y + 7, r.w - 20, text.c_str(), nullptr);
}

void DrawOverlapPopup(NVGcontext* vg, const Rect& r, const OverlapPopup& p) {
    const NVGcolor muted = nvgRGBA(140, 143, 149, 255), bright = nvgRGBA(214, 216, 220, 255),
                   amber = nvgRGBA(255, 183, 74, 255);
    Box(vg, r, nvgRGBA(43, 46, 52, 253), nvgRGBA(62, 232, 242, 160));
    const float tw = Text(vg, r.x + 12, r.y + 15, "OVERLAP", "Saira", 11.5f, 2.2f, muted, 0);
    // The name starts 8 units after the caption and its limit ends at r.w - 80 whatever the
    // caption's width. That keeps 68 units for the badge, which is right-aligned at r.w - 12.
    FitLabel(vg, r.x + 20 + tw, r.y + 15.5f, p.name, 13, r.w - tw - 100, bright, 0, 0, "Saira");
    Text(vg, r.x + r.w - 12, r.y + 15.5f, p.badge, "Rajdhani", 13, 0.5f, amber, 2);
    FillRect(vg, r.x + 10, r.y + 28, r.w - 20, 1, nvgRGBA(88, 91, 97, 255));
    // Without lines the message takes the place of the first row.
    if (p.lines.empty()) {
        Text(vg, r.x + 12, r.y + 44, p.message, "Saira", 12.5f, 0, muted, 0);
        return;
    }
    for (size_t i = 0; i < p.lines.size(); ++i) {
        // Rows are 19 apart: the third one, i = 2, lies at r.y + 82. The number of rows is not
        // limited by r.h, so the caller sizes the box to the list.
        const float ly = r.y + 44 + 19 * float(i);
        // The partner's name may reach from 12 to 122, which keeps it clear of the count at 128.
        FitLabel(vg, r.x + 12, ly, p.lines[i].partner, 12.5f, 110, bright, 0, 0, "Saira");
        Text(vg, r.x + 128, ly, p.lines[i].bandCountText, "Rajdhani", 12.5f, 0, amber, 0);
        Text(vg, r.x + r.w - 12, ly, p.lines[i].rangeText, "Rajdhani", 12.5f, 0, muted, 2);
    }
}

}  // namespace levrin::ui
