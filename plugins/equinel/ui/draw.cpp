/*
 * Draws the complete editor face from a DisplayData snapshot with NanoVG, in fixed 560 by 560
 * coordinates. DrawDisplay is the entry: it paints the background and header, then the receiver or
 * the sender view, each of which shows either readouts or its settings. The status functions only
 * turn the snapshot into words; the draw functions choose colours from the same fields, so text
 * and colour have to be changed together. Text sizes and spacings are base values that pass
 * through the shared Mode(), which the views and controls set for a block with ModeScope.
 * Measuring and drawing therefore have to happen under the same mode and font.
 */
#include "draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "brand/brand_mark.h"
#include "brand/inset_panel.h"
#include "brand/resize_grip.h"
#include "brand/tracked.h"

namespace equinel::ui {

namespace {
// Components are meant to be 0 to 255: the casts to uint8_t wrap instead of clamping, so 256 would
// turn into 0.
NVGcolor C(int r, int g, int b, int a = 255) { return nvgRGBA(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)); }
const NVGcolor kWindow = C(17, 19, 23);
const NVGcolor kPanelTop = C(45, 47, 51), kPanelBottom = C(35, 37, 40), kPanelEdge = C(62, 65, 70);
const NVGcolor kWhite = C(240, 241, 243), kLight = C(214, 216, 220), kMid = C(176, 179, 185), kDim = C(140, 143, 149);
const NVGcolor kOff = C(88, 91, 97), kCyan = C(62, 232, 242), kAmber = C(255, 183, 74), kRed = C(255, 110, 90);
const NVGcolor kControlFill = C(26, 28, 31), kControlEdge = C(64, 67, 72), kDivider = C(52, 54, 59);
const NVGcolor kSeparator = C(40, 42, 46), kHover = C(40, 42, 46), kPressed = C(14, 60, 66);

// Replaces the alpha instead of multiplying it, so a colour that was already translucent loses its
// old value. The argument is a copy, which leaves the shared palette constants untouched.
NVGcolor WithAlpha(NVGcolor c, float a) {
    c.a = a;
    return c;
}

// The face has to be registered in this context under the given name beforehand. Size and blur are
// NanoVG state that lasts until changed, so the blur is cleared here to keep an earlier glow from
// softening the next label.
void Font(NVGcontext* vg, const char* face, float base) {
    nvgFontFace(vg, face);
    nvgFontSize(vg, TextSize(base));
    nvgFontBlur(vg, 0);
}

// With `edge` null there is no outline. The stroke reuses the path that was just filled, since
// NanoVG keeps it until the next nvgBeginPath, and it is centred on the outline, so half of
// `width` lies outside the given rectangle.
void RoundRect(NVGcontext* vg, float x, float y, float w, float h, float r, NVGcolor fill, const NVGcolor* edge = nullptr,
               float width = 1) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, r);
    nvgFillColor(vg, fill);
    nvgFill(vg);
    if (edge) {
        nvgStrokeColor(vg, *edge);
        nvgStrokeWidth(vg, width);
        nvgStroke(vg);
    }
}

void FillRect(NVGcontext* vg, float x, float y, float w, float h, NVGcolor c) {
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

// A label in a face at a base size and colour.
float Label(NVGcontext* vg, float x, float y, const char* text, const char* face, float size, NVGcolor colour,
            float spacing, int align) {
    Font(vg, face, size);
    nvgFillColor(vg, colour);
    return DrawTracked(vg, x, y, text, spacing, align);
}

// Out-of-range values still get a tag: anything below 0 reads as momentary and anything above 1 as
// integrated. The clamp in DrawSettings follows the same rule, so the tag and the hint agree.
const char* MeasureTag(int m) { return m <= 0 ? "M" : m == 1 ? "S" : "I"; }
const char* MeasureShort(int m) { return m <= 0 ? "MOM" : m == 1 ? "SHORT" : "INT"; }
}  // namespace

// One mutable value for every caller in the process, created on first use. It has no lock, so
// drawing and measuring must not run on two threads at once.
TextMode& Mode() {
    static TextMode mode;
    return mode;
}

// In large mode small text grows more than big text: 1.4 times up to 13, 1.2 times from 22, and a
// straight line in between that meets both ends. A base of 17.5 gives 1.4 - 0.2 * 4.5 / 9 = 1.3.
// The mode's scale is applied on top in either case.
float TextSize(float s) {
    const TextMode& m = Mode();
    float f = 1;
    if (m.large) f = s <= 13 ? 1.4f : s >= 22 ? 1.2f : 1.4f - 0.2f * (s - 13) / 9;
    return s * f * m.scale;
}

// Spacing follows the large flag only, not the mode's scale, so a larger scale makes glyphs grow
// while the gaps stay as they are.
float TextSpacing(float t) { return t * (Mode().large ? 1.2f : 1.0f); }

// Takes the base spacing and converts it here, so callers must not convert it first. Code that
// measures with sk_ui::TrackedWidth has to pass TextSpacing(spacing) itself to get the width drawn
// here. As used in this code, align 0 starts at x, 1 centres on it and 2 ends at it; the result
// serves as the advance to the next piece.
float DrawTracked(NVGcontext* vg, float x, float y, const char* text, float spacing, int align) {
    return sk_ui::DrawTracked(vg, x, y, text, TextSpacing(spacing), align);
}

void FitLabel(NVGcontext* vg, float x, float y, const std::string& text, float size, NVGcolor colour, float spacing,
              int align, float maxWidth, const char* font) {
    Font(vg, font, size);
    const float w = sk_ui::TrackedWidth(vg, text.c_str(), TextSpacing(spacing));
    // Shrinks glyphs and spacing by the same factor, so the whole line narrows in proportion: a
    // width of 200 in a room of 148 gives k = 0.74. The size is set directly because Font would
    // restore the full one. Text that fits is never enlarged, and the test for w > 0 keeps an
    // empty text out of the division.
    if (w > maxWidth && w > 0) {
        const float k = maxWidth / w;
        nvgFontSize(vg, TextSize(size) * k);
        spacing *= k;
    }
    nvgFillColor(vg, colour);
    DrawTracked(vg, x, y, text.c_str(), spacing, align);
}

// Two passes in a fixed order: the blurred, translucent copy goes down first and the sharp text on
// top. The blur has to return to 0 between them, or the readable copy would be soft as well.
void GlowLabel(NVGcontext* vg, float x, float y, const std::string& text, float size, NVGcolor colour, float blur,
               float spacing, int align, const char* font) {
    Font(vg, font, size);
    nvgFontBlur(vg, blur);
    nvgFillColor(vg, WithAlpha(colour, 0.55f));
    DrawTracked(vg, x, y, text.c_str(), spacing, align);
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, colour);
    DrawTracked(vg, x, y, text.c_str(), spacing, align);
}

// Below one second the value is shown in whole milliseconds, otherwise in seconds with up to three
// significant digits: 0.05 becomes "50 ms" and 1.5 becomes "1.5 s".
std::string FormatSeconds(double s) {
    char b[32];
    if (s < 1) std::snprintf(b, sizeof b, "%.0f ms", s * 1000);
    else std::snprintf(b, sizeof b, "%.3g s", s);
    return b;
}

// Rounds before testing for zero, so -0.04 gives a plain "0.0" instead of "-0.0", and other values
// always carry a sign. Rounding here also settles ties before printf sees them: 2.25 becomes 22.5,
// then 23, and prints as "+2.3". NaN and infinities read "0.0" too.
std::string FormatGain(double g) {
    const double r = std::round(g * 10) / 10;  // halves away from zero
    if (r == 0 || !std::isfinite(r)) return "0.0";
    char b[32];
    std::snprintf(b, sizeof b, "%+.*f", 1, r);
    return b;
}

void DrawReadout(NVGcontext* vg, float x, float y, const char* label, double lufs, NVGcolor colour, float size, bool glow) {
    // The columns of both views are centred 160 apart, so a limit of 148 keeps neighbouring labels
    // 6 units away from the divider between them.
    FitLabel(vg, x, y, label, 10.5f, kDim, 1, 1, 148, "Saira");
    // Divides out the mode's scale that TextSize multiplies back in, so the number's size does not
    // follow the scale of the surrounding small text. With size 44 and scale 1.5 this is about
    // 32.3; TextSize then applies 1.2 and 1.5, which gives 44 * 1.1 * 1.2, about 58.
    const float valueSize = size * 1.1f / Mode().scale;
    // The dashes stand for everything at or below -70 as well as for kNoLufs and NaN, so a caller
    // can blank a readout by passing kNoLufs.
    if (lufs > -70 && std::isfinite(lufs)) {
        char b[32];
        std::snprintf(b, sizeof b, "%.1f", std::max(lufs, -99.9));
        if (glow) GlowLabel(vg, x, y + 38, b, valueSize, colour, 10, 1, 1, "Rajdhani");
        else Label(vg, x, y + 38, b, "Rajdhani", valueSize, colour, 1, 1);
    } else {
        Label(vg, x, y + 38, "--", "Rajdhani", valueSize, kOff, 1, 1);
    }
    Label(vg, x, y + 71, "LUFS", "Saira", 9, kDim, 1, 1);
}

void DrawGainBar(NVGcontext* vg, const Rect& r, double gainDb, double rangeDb, bool active) {
    const NVGcolor edge = kDivider;
    RoundRect(vg, r.x, r.y, r.w, r.h, r.h / 2, kControlFill, &edge, 1);
    // The bar grows from the middle, and the 3 units taken off each half match the inset above and
    // below the fill. For the receiver's 436 wide bar at x = 62, cx is 280 and half is 215, so +6
    // dB in a 24 dB range gives k = 0.25 and an end at 333.75.
    const float cx = r.x + r.w / 2, half = r.w / 2 - 3;
    double k = gainDb / std::max(rangeDb, 0.1);
    // Has to come before the clamp, which would let NaN through into the coordinates. An infinite
    // gain is drawn as no correction, not as a full bar.
    if (!std::isfinite(k)) k = 0;
    const float end = cx + float(std::clamp(k, -1.0, 1.0)) * half;
    if (std::fabs(end - cx) > 0.5f) {
        const float x0 = std::min(cx, end), w = std::fabs(end - cx);
        RoundRect(vg, x0, r.y + 3, w, r.h - 6, (r.h - 6) / 2, active ? kAmber : kOff);
    }
    // The ticks mark minus full, minus half, zero, plus half and plus full range, on the same
    // `half` as the fill so that a bar at the limit ends on the outer tick.
    const float ticks[5] = {cx - half, cx - half / 2, cx, cx + half / 2, cx + half};
    for (int i = 0; i < 5; ++i) {
        const float h = i == 2 ? 7 : 4;
        FillRect(vg, ticks[i] - 0.5f, r.y + r.h + 3, 1, h, i == 2 ? kMid : kOff);
    }
}

void DrawSegmented(NVGcontext* vg, const Rect& r, const char* const* labels, int n, int selected, int hover, float size,
                   NVGcolor accent) {
    const NVGcolor edge = kControlEdge;
    RoundRect(vg, r.x, r.y, r.w, r.h, 6, kControlFill, &edge, 1);
    // Leaves before the division by n; an empty control still shows its frame. `labels` must hold
    // at least n strings.
    if (n < 1) return;
    ModeScope style(false, 1.1f);
    const float cw = r.w / float(n);
    for (int i = 0; i < n; ++i) {
        const float x = r.x + float(i) * cw + 3, y = r.y + 3, w = cw - 6, h = r.h - 6;
        // Selection wins over hover, so the pointer does not change the look of the active cell.
        // An index outside 0 to n - 1, such as -1, marks no cell.
        if (i == selected) {
            const NVGcolor fill = nvgRGBAf(accent.r * 0.22f, accent.g * 0.26f, accent.b * 0.27f, 1);
            const NVGcolor lit = WithAlpha(accent, 0.8f);
            RoundRect(vg, x, y, w, h, 4, fill, &lit, 1);
        } else if (i == hover) {
            RoundRect(vg, x, y, w, h, 4, kHover);
        }
        FitLabel(vg, x + w / 2, y + h / 2 + 0.5f, labels[i], size, i == selected ? accent : kMid, 2, 1, w - 10, "Saira");
    }
}

// The ends are square buttons as wide as the control is high: at a height of 30 the dividers stand
// 30 in from each side and the signs are centred at 15. Hit testing has to use the same split for
// clicks to match the drawing.
void DrawStepper(NVGcontext* vg, const Rect& r, const std::string& text, bool minusLit, bool plusLit, float size) {
    const NVGcolor edge = kControlEdge;
    RoundRect(vg, r.x, r.y, r.w, r.h, 6, kControlFill, &edge, 1);
    nvgStrokeColor(vg, kDivider);
    nvgStrokeWidth(vg, 1);
    for (float x : {r.x + r.h, r.x + r.w - r.h}) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, x, r.y + 5);
        nvgLineTo(vg, x, r.y + r.h - 5);
        nvgStroke(vg);
    }
    // The signs are built from thin rectangles centred on these points, not from glyphs, so they
    // do not depend on a font or on the text mode.
    const float my = r.y + r.h / 2, lx = r.x + r.h / 2, px = r.x + r.w - r.h / 2;
    FillRect(vg, lx - 5, my - 0.75f, 10, 1.5f, minusLit ? kCyan : kMid);
    FillRect(vg, px - 5, my - 0.75f, 10, 1.5f, plusLit ? kCyan : kMid);
    FillRect(vg, px - 0.75f, my - 5, 1.5f, 10, plusLit ? kCyan : kMid);
    ModeScope style(false, 1.1f);
    Label(vg, r.x + r.w / 2, r.y + r.h / 2 + 1, text.c_str(), "Rajdhani", size, kAmber, 0, 1);
}

void DrawGearButton(NVGcontext* vg, const Rect& r, bool open, bool hover) {
    if (open || hover) RoundRect(vg, r.x, r.y, r.w, r.h, 6, open ? kPressed : kHover);
    spectrum_ui::Gear(vg, r.x + r.w / 2, r.y + r.h / 2, 9.5f, open ? kCyan : hover ? kLight : C(150, 153, 158));
}

void DrawChainButton(NVGcontext* vg, const Rect& r, bool on, bool hover, bool pressed) {
    NVGcolor fill, edge;
    // Pressed takes precedence over hover in the fill. While the chain is off, hover changes
    // nothing, because the amber warning look already has a bright edge.
    if (on) {
        fill = pressed ? kPressed : hover ? kHover : kControlFill;
        edge = hover ? C(62, 232, 242, 220) : kControlEdge;
    } else {
        fill = pressed ? C(90, 62, 20) : C(64, 44, 14);
        edge = C(255, 183, 74, 220);
    }
    RoundRect(vg, r.x, r.y, r.w, r.h, 8, fill, &edge, 1.5f);
    ModeScope style(false, 1.1f);
    const NVGcolor colour = on ? kCyan : kAmber;
    const char* label = on ? "CHAIN  ON" : "CHAIN  OFF";
    const float cx = r.x + r.w / 2, ly = r.y + r.h / 2 - 7;
    Font(vg, "Saira", 21);
    // Measured with the converted spacing because DrawTracked converts its own argument; the lamp
    // is placed from this width and sits 18 units left of the centred label, whichever of the two
    // texts is shown.
    const float lw = sk_ui::TrackedWidth(vg, label, TextSpacing(4));
    nvgFillColor(vg, colour);
    DrawTracked(vg, cx, ly, label, 4, 1);
    const float lampX = cx - lw / 2 - 18;
    nvgBeginPath(vg);
    nvgCircle(vg, lampX, ly, 15);
    nvgFillPaint(vg, nvgRadialGradient(vg, lampX, ly, 2.5f, 15, WithAlpha(colour, 0.45f), WithAlpha(colour, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, lampX, ly, 5);
    nvgFillColor(vg, colour);
    nvgFill(vg);
    if (on) Label(vg, cx, r.y + r.h / 2 + 14, "PLUG-INS BETWEEN SEND AND RECEIVE ARE HEARD", "Saira", 10.5f, kDim, 1.5f, 1);
    else
        Label(vg, cx, r.y + r.h / 2 + 14, "PLUG-INS MUTED  -  YOU HEAR THE SENDER INPUT", "Saira", 10.5f,
              C(255, 183, 74, 200), 1.5f, 1);
}

// Builds the channel part first and puts the link state in front of it: state 1 on Auto with
// channel 5 gives "LINKED  AUTO CH 5". Without a channel that part is just "AUTO". When Auto finds
// every channel busy there is no single channel to name, so that case returns before the part is
// used.
std::string HeaderStatus(const DisplayData& d) {
    char c[32], b[96];
    if (d.shownChannel < 1) std::snprintf(c, sizeof c, "AUTO");
    else std::snprintf(c, sizeof c, d.autoMode ? "AUTO CH %d" : "CH %d", d.shownChannel);
    switch (d.linkState) {
        case 3:
            if (d.autoMode) return "ALL CHANNELS BUSY";
            std::snprintf(b, sizeof b, "%s BUSY", c);
            return b;
        case 2: std::snprintf(b, sizeof b, "PAUSED  %s", c); return b;
        case 1: std::snprintf(b, sizeof b, "LINKED  %s", c); return b;
        default:
            if (d.receive && d.autoMode) return "SEARCHING  AUTO";
            std::snprintf(b, sizeof b, "NOT LINKED  %s", c);
            return b;
    }
}

void DrawBackground(NVGcontext* vg, const DisplayData& d) {
    FillRect(vg, 0, 0, 560, 560, kWindow);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 10, 560, 560);
    // The shadow box lies 6 units below the panel, so its soft edge shows mostly underneath. It
    // must be painted before the panel, which covers its middle.
    nvgFillPaint(vg, nvgBoxGradient(vg, 20, 26, 520, 520, 10, 22, C(0, 0, 0, 150), C(0, 0, 0, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 20, 20, 520, 520, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 20, 0, 540, kPanelTop, kPanelBottom));
    nvgFill(vg);
    nvgStrokeColor(vg, kPanelEdge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    cohera::ui::DrawBrandMark(vg, 42, 52, 24, kWhite, kAmber);
    // Each word starts where the previous one ended, using the returned width, so the title
    // follows the font's real metrics. The final x also limits the room for the status on the
    // right, which is why the title is drawn first.
    float x = 85.625f;
    x += Label(vg, x, 53, "KV", "Michroma", 12, kWhite, 1.8f, 0) + 9;
    x += Label(vg, x, 53, "LUFS", "Michroma", 12, kMid, 1.8f, 0) + 8;
    x += Label(vg, x, 53, "EQUINEL", "Michroma", 12, kMid, 1.8f, 0);
    const std::string status = HeaderStatus(d);
    const NVGcolor colour = d.linkState == 3 ? kRed : d.linkState == 2 ? kAmber : d.linkState == 1 ? kCyan : kDim;
    Font(vg, "Saira", 15);
    float spacing = 2.5f;
    float w = sk_ui::TrackedWidth(vg, status.c_str(), TextSpacing(spacing));
    // Does the fitting of FitLabel by hand because the lamp needs the final width. The 34 units
    // kept free hold the lamp: at full room its centre is at x + 20 and its 13.5 glow ends 6.5
    // units after the title.
    const float room = 518 - (x + 34);
    if (w > room && w > 0) {
        const float k = room / w;
        nvgFontSize(vg, TextSize(15) * k);
        spacing *= k;
        w = room;
    }
    nvgFillColor(vg, colour);
    DrawTracked(vg, 518, 53, status.c_str(), spacing, 2);
    const float lamp = 518 - w - 14;
    if (d.linkState == 1) {
        nvgBeginPath(vg);
        nvgCircle(vg, lamp, 53, 13.5f);
        nvgFillPaint(vg, nvgRadialGradient(vg, lamp, 53, 2.25f, 13.5f, WithAlpha(colour, 0.45f), WithAlpha(colour, 0)));
        nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgCircle(vg, lamp, 53, 4.5f);
    nvgFillColor(vg, colour);
    nvgFill(vg);
    Label(vg, 42, 85, "MODE", "Saira", 12.5f, kDim, 2.5f, 0);
    Label(vg, 362, 85, "LINK CHANNEL", "Saira", 12.5f, kDim, 2.5f, 0);
    nvgStrokeWidth(vg, 1);
    // A dark rule with a lighter one directly below it reads as a groove in the panel.
    const struct {
        float y;
        NVGcolor c;
    } rules[] = {{492, C(22, 23, 26)}, {493, C(52, 54, 58)}};
    for (const auto& rule : rules) {
        nvgBeginPath(vg);
        nvgMoveTo(vg, 21, rule.y);
        nvgLineTo(vg, 539, rule.y);
        nvgStrokeColor(vg, rule.c);
        nvgStroke(vg);
    }
    Label(vg, 42, 515.5f, d.hostOnly ? "BS.1770  |  HOST-ONLY LINK" : "ITU-R BS.1770  |  K-WEIGHTED", "Saira", 12, kDim, 2,
          0);
    Font(vg, "Michroma", 11);
    // The footer is laid out from right to left: version, name, then mark, each placed by the
    // measured width of the one before. An empty version takes up no space, and the name then
    // moves to the right margin at 518.
    const float vw = d.version.empty() ? 0 : sk_ui::TrackedWidth(vg, d.version.c_str(), TextSpacing(2));
    nvgFillColor(vg, kDim);
    if (!d.version.empty()) DrawTracked(vg, 518, 516, d.version.c_str(), 2, 2);
    const float markEnd = d.version.empty() ? 518 : 518 - vw - 18;
    nvgFillColor(vg, kMid);
    const float mw = DrawTracked(vg, markEnd, 516, "KELVANE AUDIO", 2, 2);
    cohera::ui::DrawBrandMark(vg, markEnd - mw - 24.046875f, 515.5f, 13, kMid, C(255, 183, 74, 220));
}

// State 3 means that no channel could be claimed: on Auto all of them are taken, while on a fixed
// channel only that one is, so only the latter text tells the user to pick another.
std::string SenderStatus(const DisplayData& d) {
    char b[96];
    if (d.linkState == 1) {
        std::snprintf(b, sizeof b, "RECEIVER LINKED  |  %s dB", FormatGain(d.receiverGainDb).c_str());
    } else if (d.linkState == 3) {
        if (d.autoMode) return "ALL 16 CHANNELS ARE IN USE";
        std::snprintf(b, sizeof b, "CHANNEL %d IS TAKEN - PICK ANOTHER", d.shownChannel);
    } else if (d.autoMode && d.shownChannel >= 1) {
        std::snprintf(b, sizeof b, "CHANNEL %d  -  NO RECEIVER YET", d.shownChannel);
    } else {
        std::snprintf(b, sizeof b, "NO RECEIVER ON CHANNEL %d YET", d.shownChannel);
    }
    return b;
}

void DrawSenderView(NVGcontext* vg, const DisplayData& d) {
    horvel::ui::InsetPanel(vg, layout::kMain.x, layout::kMain.y, layout::kMain.w, layout::kMain.h);
    if (d.settingsOpen) {
        DrawSenderSettings(vg, d);
    } else {
        // This mode covers the readouts only; the two hint lines after the branch are drawn in the
        // mode the caller had, with settings open or closed.
        ModeScope style(true, 1.5f);
        Label(vg, 280, 188, "INPUT LOUDNESS", "Saira", 11, kMid, 1.5f, 1);
        DrawReadout(vg, 120, 228, "MOMENTARY", d.momentaryLufs, kCyan, 44, true);
        DrawReadout(vg, 280, 228, "SHORT-TERM", d.shortTermLufs, kCyan, 44, true);
        DrawReadout(vg, 440, 228, "INTEGRATED", d.integratedLufs, kMid, 44, false);
        FillRect(vg, 199.5f, 218, 1, 96, kSeparator);
        FillRect(vg, 359.5f, 218, 1, 96, kSeparator);
        const NVGcolor colour = d.linkState == 1 ? kCyan : d.linkState == 3 ? kRed : kLight;
        FitLabel(vg, 280, 374, SenderStatus(d), 10.5f, colour, 1, 1, 444, "Saira");
    }
    Label(vg, 280, 438, "SEND AT THE START OF THE CHAIN, RECEIVE AT THE END", "Saira", 12, kDim, 1.6f, 1);
    Label(vg, 280, 458, "ON AUTO THE TWO FIND EACH OTHER", "Saira", 12, kDim, 1.6f, 1);
}

void DrawSenderSettings(NVGcontext* vg, const DisplayData&) {
    ModeScope style(true, 1.5f);
    Label(vg, 62, 184, "SETTINGS", "Saira", 11, kLight, 1.5f, 0);
}

// The order of the tests is the priority of the messages. Chain off hides everything else, and
// match off hides the link state, so a limit warning appears only while matching against a live
// sender. An empty result means linked with nothing to report, and the caller then draws no line.
std::string ReceiverStatus(const DisplayData& d) {
    char b[96];
    if (d.chainOff) {
        if (!d.dryAvailable) return "NO SENDER AUDIO - CHAIN STAYS ON";
        std::snprintf(b, sizeof b, "CHAIN OFF - SENDER INPUT, %.1f ms", d.latencyMs);
        return b;
    }
    if (!d.match) return "MATCH OFF - OUTPUT UNCHANGED";
    if (d.linkState == 2) return "SENDER PAUSED - HOLDING GAIN";
    if (d.linkState == 1) {
        if (d.atLimit) return "CORRECTION AT RANGE LIMIT";
        if (d.autoMode && (d.pairedBy == 1 || d.pairedBy == 2)) {
            std::snprintf(b, sizeof b, d.pairedBy == 1 ? "AUTO: PAIRED BY TRACK NAME, CH %d" : "AUTO: PAIRED BY SIGNAL, CH %d",
                          d.shownChannel);
            return b;
        }
        return "";
    }
    if (d.autoMode) return "SEARCHING FOR THE SENDER";
    std::snprintf(b, sizeof b, "NO SENDER ON CHANNEL %d", d.shownChannel);
    return b;
}

void DrawReceiverReadouts(NVGcontext* vg, const DisplayData& d) {
    ModeScope style(true, 1.5f);
    Label(vg, 62, 185.5f, "MATCH", "Saira", 10.5f, kMid, 1, 0);
    char summary[96];
    std::snprintf(summary, sizeof summary, "%s | %s | \xC2\xB1%.0f dB", MeasureShort(d.measure),
                  FormatSeconds(d.responseS).c_str(), d.rangeDb);
    // Right-aligned at 470 and at most 252 wide, so it reaches no further left than 218 and stays
    // clear of the heading at 62.
    FitLabel(vg, 470, 185.5f, summary, 9.5f, kDim, 0.5f, 2, 252, "Saira");
    // A paused sender still counts as present: its last level and the held gain stay visible.
    // Without a sender the source readout falls back to dashes, and the correction text and bar
    // turn grey.
    const bool present = d.linkState == 1 || d.linkState == 2;
    char l1[32], l2[32], l3[32];
    std::snprintf(l1, sizeof l1, "SOURCE %s", MeasureTag(d.measure));
    std::snprintf(l2, sizeof l2, "CHAIN %s", MeasureTag(d.measure));
    std::snprintf(l3, sizeof l3, "OUTPUT %s", MeasureTag(d.measure));
    DrawReadout(vg, 120, 224, l1, present ? d.senderLufs : kNoLufs, kCyan, 40, false);
    DrawReadout(vg, 280, 224, l2, d.inputLufs, kMid, 40, false);
    DrawReadout(vg, 440, 224, l3, d.outputLufs, kCyan, 40, true);
    FillRect(vg, 199.5f, 214, 1, 92, kSeparator);
    FillRect(vg, 359.5f, 214, 1, 92, kSeparator);
    Label(vg, 62, 328, "CORRECTION", "Saira", 10.5f, kMid, 1, 0);
    const bool active = present && d.match;
    const std::string gain = FormatGain(d.gainDb) + " dB";
    Label(vg, 498, 329, gain.c_str(), "Rajdhani", 22, active ? (d.atLimit ? kRed : kAmber) : kOff, 1, 2);
    DrawGainBar(vg, Rect{62, 348, 436, 12}, d.gainDb, d.rangeDb, active);
    const std::string status = ReceiverStatus(d);
    if (!status.empty()) {
        // Chain off overrides the limit colour, as it overrides the text in ReceiverStatus; red
        // then means that there is no sender audio to switch to.
        NVGcolor colour = d.atLimit && d.match ? kRed : kMid;
        if (d.chainOff) colour = d.dryAvailable ? kAmber : kRed;
        FitLabel(vg, 280, 383, status, 10, colour, 0.8f, 1, 444, "Saira");
    }
}

void DrawSettings(NVGcontext* vg, const DisplayData& d) {
    ModeScope style(true, 1.5f);
    Label(vg, 62, 184, "SETTINGS", "Saira", 11, kLight, 1.5f, 0);
    Label(vg, 64, 212, "MEASURE", "Saira", 9.5f, kMid, 1, 0);
    Label(vg, 64, 304, "RESPONSE", "Saira", 9.5f, kMid, 1, 0);
    Label(vg, 292, 304, "RANGE", "Saira", 9.5f, kMid, 1, 0);
    static const char* const hints[3] = {"400 ms - OUTPUT FOLLOWS AT ONCE", "3 s - CALMER, FOLLOWS PHRASES",
                                         "SINCE PLAY - NEARLY FIXED GAIN"};
    // The clamp keeps a measure outside 0 to 2 from reading past the three hints.
    FitLabel(vg, 280, 283, hints[std::clamp(d.measure, 0, 2)], 9.5f, kDim, 0.6f, 1, 436, "Saira");
    FitLabel(vg, 166, 374, "GAIN SPEED", 9, kDim, 0.6f, 1, 208, "Saira");
    FitLabel(vg, 394, 374, "MAX. CORRECTION", 9, kDim, 0.6f, 1, 208, "Saira");
}

// Must run inside a NanoVG frame. The save and restore pair keeps the fonts, colours and stroke
// widths set below from reaching whatever the caller draws next. The inset panel covers the
// background, so it comes after it and before the content; DrawSenderView paints its own, the
// receiver's is painted here.
void DrawDisplay(NVGcontext* vg, const DisplayData& d) {
    nvgSave(vg);
    DrawBackground(vg, d);
    if (d.receive) {
        horvel::ui::InsetPanel(vg, layout::kMain.x, layout::kMain.y, layout::kMain.w, layout::kMain.h);
        if (d.settingsOpen) DrawSettings(vg, d);
        else DrawReceiverReadouts(vg, d);
    } else {
        DrawSenderView(vg, d);
    }
    nvgRestore(vg);
}

}  // namespace equinel::ui
