// Drawing of the panel in its 600 x 348 design space.
#include "brand/brand_mark.h"
#include "brand/inset_panel.h"
#include "brand/tracked.h"
#include "panel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace brann::ui {

namespace {

constexpr float kPi = 3.14159265358979f;

NVGcolor frameColour() { return nvgRGBA(62, 65, 70, 255); }
NVGcolor cyan(unsigned char a = 255) { return nvgRGBA(62, 232, 242, a); }
NVGcolor amber(unsigned char a = 255) { return nvgRGBA(255, 183, 74, a); }
NVGcolor brightText() { return nvgRGBA(214, 216, 220, 255); }
NVGcolor labelText() { return nvgRGBA(176, 179, 185, 255); }
NVGcolor secondaryText() { return nvgRGBA(140, 143, 149, 255); }
NVGcolor dimText() { return nvgRGBA(88, 91, 97, 255); }
NVGcolor knobTrack() { return nvgRGBA(40, 43, 48, 255); }
NVGcolor unavailableIcon() { return nvgRGBA(45, 48, 53, 255); }

// These three tables are indexed by routing: 0 has left/right at both ends, 1 makes mid/side at
// the output, 2 takes it at the input, 3 has it at both. draw clamps the index to 0..3 before
// using them.
const char* kStatus[4] = {"MID/SIDE (SUM / DIFFERENCE) PROCESSING", "MID/SIDE (SUM / DIFFERENCE) ENCODE",
                          "MID/SIDE (SUM / DIFFERENCE) DECODE", "MID/SIDE (SUM / DIFFERENCE) THROUGH"};
const char* kMidRow[4] = {"(L+R)/2", "OUT CH 1", "IN CH 1", "CH 1"};
const char* kSideRow[4] = {"(L-R)/2", "OUT CH 2", "IN CH 2", "CH 2"};

void font(NVGcontext* vg, const char* face, float size, NVGcolor colour) {
    nvgFontFace(vg, face);
    nvgFontSize(vg, size);
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, colour);
}

// draw adds the returned width to x to place the next header text. align is 0 for left, 1 for
// centre and 2 for right.
float text(NVGcontext* vg, float x, float y, const char* s, const char* face, float size, NVGcolor colour,
           float spacing, int align) {
    font(vg, face, size, colour);
    return sk_ui::DrawTracked(vg, x, y, s, spacing, align);
}

// A glow under a dot, as for the status light.
void light(NVGcontext* vg, float cx, float cy, NVGcolor c, float glowR, float innerR, float dotR) {
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, glowR);
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, innerR, glowR, nvgTransRGBAf(c, 0.45f), nvgTransRGBAf(c, 0.0f)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, dotR);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

}  // namespace

void Button(NVGcontext* vg, const Rect& r, const char* label, bool on, bool warn) {
    NVGcolor fill, border, lab;
    if (!on) {
        fill = nvgRGBA(26, 28, 31, 255);
        border = nvgRGBA(62, 65, 70, 255);
        lab = nvgRGBA(176, 179, 185, 255);
    } else if (warn) {
        fill = nvgRGBA(72, 51, 25, 255);
        border = amber();
        lab = amber();
    } else {
        fill = nvgRGBA(14, 60, 66, 255);
        border = cyan();
        lab = cyan();
    }
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 4);
    nvgFillColor(vg, fill);
    nvgFill(vg);
    nvgStrokeColor(vg, border);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    text(vg, r.x + r.w / 2, r.y + r.h / 2, label, "Saira", 8.5f, lab, 0.9f, 1);
}

void Panel::drawControl(NVGcontext* vg) {
    horvel::ui::InsetPanel(vg, 12, 38, 576, 72);
    nvgBeginPath(vg);
    nvgMoveTo(vg, 322, 46);
    nvgLineTo(vg, 322, 102);
    nvgStrokeColor(vg, frameColour());
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    text(vg, 334, 53, "SOLO", "Saira", 7.5f, secondaryText(), 1, 0);
    text(vg, 334, 74, "MUTE", "Saira", 7.5f, secondaryText(), 1, 0);
    text(vg, 334, 95, "PHASE", "Saira", 7.5f, secondaryText(), 1, 0);
}

void Panel::drawKnob(NVGcontext* vg, const Item& item, bool disabled) {
    const Rect& r = item.rect;
    const ParamRow& row = paramInfo(item.param);
    double v = host.value(item.param);
    float cx = r.x + r.w / 2, cy = r.y + 33;
    text(vg, cx, r.y + 6, item.label.c_str(), "Saira", 8, disabled ? dimText() : labelText(), 1, 1);

    nvgBeginPath(vg);
    // A 270 degree track with the gap at the bottom: y grows downwards, so clockwise runs from
    // lower left over the top to lower right.
    nvgArc(vg, cx, cy, 17, 0.75f * kPi, 2.25f * kPi, NVG_CW);
    nvgStrokeWidth(vg, 6);
    nvgLineCap(vg, NVG_ROUND);
    nvgStrokeColor(vg, knobTrack());
    nvgStroke(vg);

    // Linear from minimum to maximum over the track. For a range of -12 to 12, 0 gives 1.5 pi,
    // straight up, and 6 gives 1.875 pi. The table's maximum must differ from its minimum, or this
    // divides by zero.
    auto angle = [&](double u) { return float(0.75 * kPi + 1.5 * kPi * (u - row.min) / (row.max - row.min)); };
    // A range that crosses zero fills from zero, others from the minimum. Sorting the two ends
    // keeps the clockwise arc short for negative values too: in a range of -12 to 12, -6 fills
    // from 1.125 pi to 1.5 pi.
    double origin = (row.min < 0 && 0 < row.max) ? 0.0 : row.min;
    float a0 = angle(std::min(origin, v)), a1 = angle(std::max(origin, v));
    if (a1 - a0 > 0.001f) {
        nvgBeginPath(vg);
        nvgArc(vg, cx, cy, 17, a0, a1, NVG_CW);
        nvgStrokeWidth(vg, 6);
        nvgLineCap(vg, NVG_BUTT);
        nvgStrokeColor(vg, disabled ? dimText() : (item.param == 4 || item.param == 5) ? amber() : cyan());
        nvgStroke(vg);
    }

    float a = angle(v);
    nvgBeginPath(vg);
    // The pointer crosses the track, which covers radii 14 to 20, and sticks out 1.5 at both ends.
    nvgMoveTo(vg, cx + std::cos(a) * 12.5f, cy + std::sin(a) * 12.5f);
    nvgLineTo(vg, cx + std::cos(a) * 21.5f, cy + std::sin(a) * 21.5f);
    nvgStrokeWidth(vg, 2.5f);
    nvgLineCap(vg, NVG_ROUND);
    nvgStrokeColor(vg, disabled ? secondaryText() : brightText());
    nvgStroke(vg);
    // The cap style persists in the context, so it goes back to butt for the strokes that follow.
    nvgLineCap(vg, NVG_BUTT);

    std::string value = format(item.param, v, outputIsMs());
    text(vg, cx, r.y + r.h - 6, value.c_str(), "Rajdhani", 13, disabled ? dimText() : amber(), 0, 1);
}

void Panel::drawIcon(NVGcontext* vg, const Item& item) {
    const Rect& r = item.rect;
    float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    NVGcolor c;
    // Being unavailable takes precedence over the stored value, so a parameter that is on still
    // shows as greyed.
    if (unavailable(item))
        c = unavailableIcon();
    else if (host.value(item.param) > 0.5)
        c = item.flag ? amber() : cyan();
    else
        c = secondaryText();
    auto polarity = [&](float px, float py, float radius, float x0, float y0, float x1, float y1, float width) {
        nvgBeginPath(vg);
        nvgCircle(vg, px, py, radius);
        nvgMoveTo(vg, x0, y0);
        nvgLineTo(vg, x1, y1);
        nvgStrokeWidth(vg, width);
        nvgLineCap(vg, NVG_ROUND);
        nvgStrokeColor(vg, c);
        nvgStroke(vg);
        nvgLineCap(vg, NVG_BUTT);
    };
    // Parameters 27 and 28 show the polarity sign with their label beside it; other icons show the
    // label, or the sign alone when the label is empty.
    if (item.param == 27 || item.param == 28) {
        polarity(cx - 5, cy, 4.5f, cx - 10.5f, cy + 5.5f, cx + 0.5f, cy - 5.5f, 1.4f);
        text(vg, cx + 8, cy + 0.5f, item.label.c_str(), "Michroma", 11, c, 0, 1);
    } else if (!item.label.empty()) {
        text(vg, cx, cy + 0.5f, item.label.c_str(), "Michroma", r.h > 20 ? 15.0f : 12.0f, c, 0, 1);
    } else {
        polarity(cx, cy, 5.5f, cx - 7, cy + 7, cx + 7, cy - 7, 1.6f);
    }
}

void Panel::drawTooltip(NVGcontext* vg) {
    if (!tooltipDue()) {
        // PanelControl::IsDirty compares this flag with tooltipDue, so it must record what this
        // paint left on screen; a stale value would miss a repaint or request needless ones.
        tipShown = false;
        return;
    }
    std::optional<std::string> tip;
    bool knob = false;
    if (hoverItem >= 0) {
        const Item& it = items[size_t(hoverItem)];
        tip = tooltip(it);
        knob = it.kind == kKnob;
    } else if (hoverHint >= 0) {
        tip = hints[size_t(hoverHint)].text;
    }
    tipShown = tip.has_value();
    if (!tipShown) return;
    // Face, size, spacing and line height are set before measuring, since the box takes its height
    // from the bounds and the same settings draw the text.
    font(vg, "Saira", 9, brightText());
    nvgTextLetterSpacing(vg, 0.2f);
    nvgTextLineHeight(vg, 1.25f);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    float b[4];
    nvgTextBoxBounds(vg, 0, 0, 190, tip->c_str(), nullptr, b);
    float th = b[3] - b[1];
    float u = 0;
    // The usage line is measured at its own size 8, with 4 units of gap. b is overwritten here, so
    // th has to be taken first; size 9 returns for the main text.
    if (knob) {
        nvgFontSize(vg, 8);
        nvgTextBoxBounds(vg, 0, 0, 190, kKnobUsage, nullptr, b);
        u = b[3] - b[1] + 4;
        nvgFontSize(vg, 9);
    }
    float hgt = th + u + 14;
    // The right limit keeps the 204 wide box 6 units inside the panel: 390 + 204 = 594. A pointer
    // at x = 500 gives 512, pulled back to 390.
    float x = std::clamp(tipX + 12, 6.0f, 390.0f);
    float y = tipY + 18;
    // A box that would pass the lower margin goes above the pointer: with tipY 320 and height 40,
    // 338 + 40 exceeds 342, so y becomes 272.
    if (y + hgt > 342) y = tipY - hgt - 8;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, 204, hgt, 5);
    nvgFillColor(vg, nvgRGBA(10, 11, 13, 240));
    nvgFill(vg);
    nvgStrokeColor(vg, cyan(160));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    nvgFillColor(vg, brightText());
    nvgTextBox(vg, x + 7, y + 7, 190, tip->c_str(), nullptr);
    if (knob) {
        nvgFontSize(vg, 8);
        nvgFillColor(vg, secondaryText());
        nvgTextBox(vg, x + 7, y + 7 + th + 4, 190, kKnobUsage, nullptr);
    }
    nvgTextLetterSpacing(vg, 0);
    nvgTextLineHeight(vg, 1);
}

void Panel::draw(NVGcontext* vg) {
    const int r = std::clamp(routing(), 0, 3);
    const bool b = host.value(14) > 0.5;

    // 1. Background.
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 0, 0, 600, 348, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, 348, nvgRGBA(45, 47, 51, 255), nvgRGBA(35, 37, 40, 255)));
    nvgFill(vg);
    nvgStrokeColor(vg, frameColour());
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    // 2. Header on y = 19.
    cohera::ui::DrawBrandMark(vg, 14, 19, 18, brightText(), amber());
    float x = 46 + text(vg, 46, 19, "KELVANE", "Michroma", 12, brightText(), 1.2f, 0);
    x += 7;
    x += text(vg, x, 19, "ORVANE", "Michroma", 12, labelText(), 1.2f, 0);
    float lightX = x + 18;
    NVGcolor lc = b ? amber() : cyan();
    light(vg, lightX, 19, lc, 9, 1.5f, 3);
    text(vg, lightX + 10, 19, b ? "BYPASSED" : kStatus[r], "Saira", 8.5f, lc, 0.8f, 0);

    // 3. Top strip.
    drawControl(vg);

    // 4. The rows below, moved down by 76.
    nvgSave(vg);
    // Positions up to the matching restore are 76 higher than on the panel, so 44 here means 120
    // there. Items carry panel coordinates and are drawn after the restore.
    nvgTranslate(vg, 0, 76);

    // 5. Mid, side and image sections.
    horvel::ui::InsetPanel(vg, 172, 44, 268, 102);
    text(vg, 186, 59, "MID", "Saira", 11, cyan(), 2, 0);
    text(vg, 312, 59, kMidRow[r], "Saira", 8, secondaryText(), 0.8f, 2);
    horvel::ui::InsetPanel(vg, 172, 154, 268, 102);
    text(vg, 186, 169, "SIDE", "Saira", 11, cyan(), 2, 0);
    text(vg, 312, 169, kSideRow[r], "Saira", 8, secondaryText(), 0.8f, 2);
    horvel::ui::InsetPanel(vg, 448, 44, 140, 212);

    // 6. Vector scope.
    const Rect S{12, 44, 150, 150};
    horvel::ui::InsetPanel(vg, S.x, S.y, S.w, S.h);
    nvgSave(vg);
    // Needed because, once the gain has settled, a peak that is equal in both channels lands 93
    // units from the centre, while the frame's inside reaches 73.
    nvgIntersectScissor(vg, S.x + 2, S.y + 2, S.w - 4, S.h - 4);
    const float scx = S.x + S.w / 2, scy = S.y + S.h / 2, right = S.x + S.w, bottom = S.y + S.h;
    nvgBeginPath(vg);
    nvgMoveTo(vg, scx, S.y + 8);
    nvgLineTo(vg, scx, bottom - 8);
    nvgMoveTo(vg, S.x + 8, scy);
    nvgLineTo(vg, right - 8, scy);
    nvgMoveTo(vg, S.x + 24, S.y + 24);
    nvgLineTo(vg, right - 24, bottom - 24);
    nvgMoveTo(vg, right - 24, S.y + 24);
    nvgLineTo(vg, S.x + 24, bottom - 24);
    nvgStrokeColor(vg, nvgRGBA(60, 64, 70, 140));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    text(vg, S.x + 20, S.y + 12, "L", "Saira", 8, dimText(), 0, 1);
    text(vg, right - 20, S.y + 12, "R", "Saira", 8, dimText(), 0, 1);
    text(vg, scx + 7, S.y + 10, "M", "Saira", 8, dimText(), 0, 1);
    text(vg, right - 9, scy - 7, "S", "Saira", 8, dimText(), 0, 1);
    // scopePoints must already hold 1024 floats, as up to 512 pairs are written straight into it.
    unsigned n = host.scope(scopePoints.data(), 512);
    n = std::min(n, 512u);
    float m = 0;
    for (unsigned i = 0; i < 2 * n; ++i) m = std::max(m, std::fabs(scopePoints[i]));
    // The target gain brings the largest sample to 1; near silence it is the current gain, so
    // nothing moves. Falling gain covers half the distance per paint, rising gain 8 percent: from
    // 4 towards 1 it becomes 2.5, from 1 towards 2 it becomes 1.08. The speed therefore follows
    // the paint rate.
    double g = m > 0.0001f ? 1.0 / m : scopeGain;
    scopeGain += (scopeGain > g ? 0.5 : 0.08) * (g - scopeGain);
    if (n > 0) {
        float k = float(scopeGain) * (S.w * 0.5f * 0.62f);
        nvgBeginPath(vg);
        for (unsigned i = 0; i < n; ++i) {
            float l = scopePoints[2 * i], rr = scopePoints[2 * i + 1];
            // The horizontal axis is right minus left, the vertical their sum, pointing up. Equal
            // channels give a vertical line, opposite ones a horizontal line, and left alone
            // follows the diagonal marked L. The 0.75 centres the square on its point.
            nvgRect(vg, scx + (rr - l) * k - 0.75f, scy - (l + rr) * k - 0.75f, 1.5f, 1.5f);
        }
        nvgFillColor(vg, b ? amber(120) : cyan(130));
        nvgFill(vg);
    }
    nvgRestore(vg);

    // 7. Meter rows.
    const Meter meter = host.meter();
    // v runs from -1 to 1 with its middle at x = 87 and is clamped to that range: 0.5 gives p =
    // 1.5 and puts the light at 14 + 73 x 1.5 = 123.5. Without a valid reading the bar stays
    // empty.
    auto meterRow = [&](float y, const char* label, double v, bool valid, const std::string& value, bool warn) {
        text(vg, 14, y, label, "Saira", 8, secondaryText(), 1.2f, 0);
        text(vg, 162, y, value.c_str(), "Rajdhani", 9, warn ? amber() : cyan(), 0.6f, 2);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 14, y + 8, 146, 5, 2.5f);
        nvgFillColor(vg, nvgRGBA(12, 13, 16, 255));
        nvgFill(vg);
        nvgStrokeColor(vg, nvgTransRGBA(frameColour(), 160));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
        nvgBeginPath(vg);
        nvgMoveTo(vg, 87, y + 6);
        nvgLineTo(vg, 87, y + 15);
        nvgStrokeColor(vg, dimText());
        nvgStroke(vg);
        if (valid) {
            double p = v < -1 ? 0 : std::min(v, 1.0) + 1;
            light(vg, 14 + 73 * float(p), y + 10.5f, warn ? amber() : cyan(), 9, 1.5f, 3);
        }
    };
    meterRow(206, "CORRELATION", meter.correlation, meter.valid,
             meter.valid ? fixedText(meter.correlation, 2, true) : std::string("NO SIGNAL"),
             meter.valid && meter.correlation < 0);
    std::string balance = "-";
    if (meter.valid) {
        // The letter carries the sign, so the number is absolute. Values nearer to zero than 0.05
        // dB get no letter, as one decimal shows them as 0.0.
        const char* word = meter.balanceDb > 0.05 ? "R" : meter.balanceDb < -0.05 ? "L" : "";
        balance = std::string(word) + " " + fixedText(std::fabs(meter.balanceDb), 1, false) + " dB";
    }
    // 12 dB to either side is the end of the bar; 6 dB to the right gives 0.5.
    meterRow(230, "BALANCE", meter.balanceDb / 12.0, meter.valid, balance, false);

    // 8. Footer.
    if (meter.peak >= 1.0)
        text(vg, 14, 258, ("PEAK " + fixedText(20 * std::log10(meter.peak), 1, true) + " dBFS").c_str(), "Saira", 8,
             amber(), 1, 0);
    else
        text(vg, 14, 258, "KELVANE AUDIO  v0.4.1", "Saira", 8, dimText(), 1, 0);

    // 9. Origin back.
    nvgRestore(vg);

    // 10. Resize mark.
    nvgBeginPath(vg);
    nvgMoveTo(vg, 591, 344);
    nvgLineTo(vg, 596, 339);
    nvgMoveTo(vg, 587, 344);
    nvgLineTo(vg, 596, 335);
    nvgMoveTo(vg, 583, 344);
    nvgLineTo(vg, 596, 331);
    nvgStrokeColor(vg, secondaryText());
    nvgStrokeWidth(vg, 1.2f);
    nvgLineCap(vg, NVG_ROUND);
    nvgStroke(vg);
    nvgLineCap(vg, NVG_BUTT);

    // 11. Controls.
    const bool outMs = outputIsMs(), inMs = inputIsMs();
    for (const Item& it : items) {
        switch (it.kind) {
            case kKnob:
                // Parameters 17 and 18 turn grey while the output is mid/side; this changes the
                // look, not the value.
                drawKnob(vg, it, (it.param == 17 || it.param == 18) && outMs);
                break;
            case kButton:
                Button(vg, it.rect, it.label.c_str(), host.value(it.param) > 0.5, it.flag);
                break;
            case kIcon:
                drawIcon(vg, it);
                break;
            default: {
                text(vg, it.rect.x - 6, it.rect.y + it.rect.h / 2, it.label.c_str(), "Saira", 7.5f, secondaryText(), 1,
                     2);
                // An item with flag set shows the output end of the routing, others the input end.
                bool sideMs = it.flag ? outMs : inMs;
                // Each half gives up one unit to leave a gap: with w = 60 they cover 0 to 29 and
                // 30 to 59.
                Button(vg, Rect{it.rect.x, it.rect.y, it.rect.w / 2 - 1, it.rect.h}, "L/R", !sideMs, false);
                Button(vg, Rect{it.rect.x + it.rect.w / 2, it.rect.y, it.rect.w / 2 - 1, it.rect.h}, "M/S", sideMs,
                       false);
                break;
            }
        }
    }

    // 12. Tooltip.
    drawTooltip(vg);
}

}  // namespace brann::ui
