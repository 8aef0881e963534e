// KV Vantor's editor drawing.
#include "pc/ui/draw.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "brand/brand_mark.h"
#include "brand/resize_grip.h"
#include "brand/tracked.h"
#include "pc/ui/helpers.h"

namespace pc::ui {

namespace {

constexpr float kPi = 3.14159265358979f;

// Components must lie in 0 to 255, as the casts would wrap anything else.
NVGcolor C(int r, int g, int b, int a = 255) {
    return nvgRGBA(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
                   static_cast<unsigned char>(a));
}
// Cyan marks what is active or selected, with the dark tone as text on it. Amber marks bypass,
// match gain and notices, red a missing plug-in or a match gain at its limit.
const NVGcolor kCyan = C(62, 232, 242), kDarkOnCyan = C(11, 26, 28), kAmber = C(255, 183, 74), kRed = C(255, 95, 87);
// Text greys from brightest to dimmest.
const NVGcolor kText1 = C(240, 241, 243), kText2 = C(214, 216, 220), kText3 = C(176, 179, 185),
               kText4 = C(140, 143, 149), kText5 = C(88, 91, 97);

// Locale-independent number texts.
std::string Fixed(double v, int precision) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, precision);
    return std::string(b, r.ptr);
}
// Here precision counts significant digits and trailing zeros are dropped: with 3, 1.5 gives "1.5"
// and 2 gives "2".
std::string General(double v, int precision) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, precision);
    return std::string(b, r.ptr);
}
std::string Int(long v) {
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

// Sets the blur on every call, so the blurred digit in DrawBlindColumn does not affect later text.
// Alignment is not touched.
void Font(NVGcontext* vg, const char* face, float size, NVGcolor colour, float blur = 0) {
    nvgFontFace(vg, face);
    nvgFontSize(vg, size);
    nvgFontBlur(vg, blur);
    nvgFillColor(vg, colour);
}

// The callers use align 0 for text starting at x, 1 for text centred on it and 2 for text ending
// there. DrawBackground uses the result as the width of the text.
float Tracked(NVGcontext* vg, const char* face, float size, NVGcolor colour, float x, float y, const std::string& text,
              float tracking, int align) {
    Font(vg, face, size, colour);
    return sk_ui::DrawTracked(vg, x, y, text.c_str(), tracking, align);
}

// An index of -2 stands for any index, for areas that occur once per chain.
bool HoverArea(const DisplayData& d, int chain, Area area, int index = -2) {
    return d.hover.chain == chain && d.hover.area == area && (index == -2 || d.hover.index == index);
}

// Bypass wins over everything; otherwise a chain counts as active when it is on in rack mode or
// selected in compare mode.
bool Active(const DisplayData& d, int c) {
    if (d.bypass[c]) return false;
    return d.mode == 1 ? d.rack[c] : d.chain == c;
}

void Glow(NVGcontext* vg, float cx, float cy, float inner, float outer, NVGcolor colour) {
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, outer);
    // Both ends use the same colour with different alpha, so the glow fades out without shifting
    // its hue.
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, inner, outer, nvgTransRGBAf(colour, 0.45f), nvgTransRGBAf(colour, 0)));
    nvgFill(vg);
}

void PowerSymbol(NVGcontext* vg, float cx, float cy, NVGcolor colour, float width) {
    nvgBeginPath(vg);
    // The arc runs clockwise and leaves 0.75 rad open on each side of the top, where the stem is
    // drawn. The round line cap stays set, so callers have to restore it.
    nvgArc(vg, cx, cy, 8, -kPi / 2 + 0.75f, 3 * kPi / 2 - 0.75f, NVG_CW);
    nvgMoveTo(vg, cx, cy - 10);
    nvgLineTo(vg, cx, cy - 1);
    nvgLineCap(vg, NVG_ROUND);
    nvgStrokeColor(vg, colour);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

}  // namespace

std::string ResponseText(float seconds) {
    if (seconds < 1) return Fixed(double(seconds) * 1000, 0) + " ms";
    return General(double(seconds), 3) + " s";
}

std::string GainText(float db) {
    // Rounding comes before the sign is chosen: -0.04 becomes "0.0 dB" instead of "-0.0 dB", and
    // 2.36 becomes "+2.4 dB".
    const double rounded = std::round(double(db) * 10) / 10;
    if (rounded == 0) return "0.0 dB";
    return (rounded > 0 ? "+" : "") + Fixed(rounded, 1) + " dB";
}

// The engine reports -100 for silence, which falls under this limit and shows as dashes.
std::string LufsText(float lufs) { return lufs <= -70 ? "--.-" : Fixed(double(lufs), 1); }

// ---- frame, header and footer ---------------------------------------------------------------------------

void DrawAll(NVGcontext* vg, const DisplayData& d) {
    DrawBackground(vg, d);
    if (d.browser.open) DrawBrowser(vg, d);
    else if (d.settingsOpen) DrawSettings(vg, d);
    else if (d.blind)
        for (int i = 0; i < 4; ++i) DrawBlindColumn(vg, d, i);
    else
        for (int c = 0; c < 4; ++c) DrawChain(vg, d, c);
    DrawFooter(vg, d);
    if (d.aboutOpen) DrawAbout(vg, d);
}

void DrawBackground(NVGcontext* vg, const DisplayData& d) {
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 1000, 760);
    nvgFillColor(vg, C(17, 19, 23));
    nvgFill(vg);

    nvgBeginPath(vg);
    nvgRect(vg, 4, 14, 992, 752);
    // A soft shadow, drawn before the panel so that only its 22 unit feathered edge shows around
    // it.
    nvgFillPaint(vg, nvgBoxGradient(vg, 24, 30, 952, 712, 10, 22, C(0, 0, 0, 150), C(0, 0, 0, 0)));
    nvgFill(vg);

    nvgBeginPath(vg);
    nvgRoundedRect(vg, 24, 24, 952, 712, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 24, 0, 736, C(45, 47, 51), C(35, 37, 40)));
    nvgFill(vg);
    // No new path was begun, so this outlines the rounded rectangle just filled.
    nvgStrokeColor(vg, C(62, 65, 70));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    cohera::ui::DrawBrandMark(vg, 46, 58, 26, kText1, kAmber);
    // The second word starts 14 units after the measured width of the first, so the gap holds
    // whatever the font measures.
    const float kv = Tracked(vg, "Michroma", 23, kText1, 94.09375f, 59, "KV", 3, 0);
    Tracked(vg, "Michroma", 23, kText3, 94.09375f + kv + 14, 59, "VANTOR", 3, 0);

    const char* modes[] = {"CHAIN COMPARE", "RACK"};
    int hover = d.hover.button == Button::ModeCompare ? 0 : d.hover.button == Button::ModeRack ? 1 : -1;
    // During a blind test the mode switch shows no hover and is dimmed by the translucent plate
    // drawn over it below.
    if (d.blind) hover = -1;
    DrawSegmented(vg, layout::kModeSwitch, modes, 2, d.mode, hover, 15, 1.8f);
    if (d.blind) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 414, 38, 270, 40, 6);
        nvgFillColor(vg, C(17, 19, 23, 150));
        nvgFill(vg);
    }

    RaisedButton(vg, layout::kBlindButton, d.blind, d.hover.button == Button::Blind, 8);
    Tracked(vg, "Saira", 15, d.blind ? kDarkOnCyan : kText2, 743, 58.5f, "BLIND", 2.5f, 1);

    // State 1 shows a scan in progress, state 2 the number of plug-ins with a tick; other values
    // show the plain button with its hover.
    if (d.scanState == 1) {
        RaisedButton(vg, layout::kScanButton, true, false, 8);
        Tracked(vg, "Saira", 13.5f, kDarkOnCyan, 853, 58.5f, "SCANNING", 1.5f, 1);
    } else if (d.scanState == 2) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 802, 38, 102, 40, 8);
        nvgFillColor(vg, C(14, 60, 66));
        nvgFill(vg);
        nvgStrokeColor(vg, kCyan);
        nvgStrokeWidth(vg, 1.5f);
        nvgStroke(vg);
        const std::string count = Int(d.pluginCount);
        Font(vg, "Rajdhani", 19, kCyan);
        const float w = nvgTextBounds(vg, 0, 0, count.c_str(), nullptr, nullptr);
        // Centres tick and number as one group: the tick is 14 wide and the gap 8, hence 22. A
        // number 28 wide starts the group at 853 - 25 = 828 and the text at 850.
        const float xs = 853 - (w + 22) / 2;
        nvgBeginPath(vg);
        nvgMoveTo(vg, xs, 58);
        nvgLineTo(vg, xs + 5, 63);
        nvgLineTo(vg, xs + 14, 52);
        nvgStrokeColor(vg, kCyan);
        nvgStrokeWidth(vg, 2.2f);
        nvgLineCap(vg, NVG_ROUND);
        nvgLineJoin(vg, NVG_ROUND);
        nvgStroke(vg);
        // Caps and joins are context state, so they go back to their defaults before anything else
        // is stroked.
        nvgLineCap(vg, NVG_BUTT);
        nvgLineJoin(vg, NVG_MITER);
        // Uses the font and fill colour set above; the strokes in between changed neither.
        sk_ui::DrawTracked(vg, xs + 22, 59, count.c_str(), 0, 0);
    } else {
        RaisedButton(vg, layout::kScanButton, false, d.hover.button == Button::Rescan, 8);
        Tracked(vg, "Saira", 15, kText2, 853, 58.5f, "RESCAN", 1.8f, 1);
    }

    const bool gearHover = d.hover.button == Button::Settings;
    if (d.settingsOpen || gearHover) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 914, 38, 40, 40, 6);
        nvgFillColor(vg, d.settingsOpen ? C(14, 60, 66) : C(40, 42, 46));
        nvgFill(vg);
    }
    spectrum_ui::Gear(vg, 934, 58, 13, d.settingsOpen ? kCyan : gearHover ? kText2 : C(150, 153, 158));

    // A dark line with a lighter one directly below reads as a groove above the footer.
    nvgStrokeWidth(vg, 1);
    nvgBeginPath(vg);
    nvgMoveTo(vg, 25, 690);
    nvgLineTo(vg, 975, 690);
    nvgStrokeColor(vg, C(22, 23, 26));
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgMoveTo(vg, 25, 691);
    nvgLineTo(vg, 975, 691);
    nvgStrokeColor(vg, C(52, 54, 58));
    nvgStroke(vg);
}

void DrawFooter(NVGcontext* vg, const DisplayData& d) {
    Tracked(vg, "Saira", 14, kText3, 46, 713.5f, "INPUT", 2, 0);
    Tracked(vg, "Rajdhani", 24, kText2, 120, 714, LufsText(d.inputLufs) + " LUFS", 0, 0);
    // A message replaces the blind notice, which in turn replaces the summary of window, response
    // and range.
    if (d.message) {
        FitLabel(vg, 500, 713.5f, d.message, 12.5f, 480, kAmber, 1.5f, 1, "Saira");
    } else if (d.blind) {
        FitLabel(vg, 500, 713.5f, "BLIND TEST  |  SWITCH BLIND OFF TO REVEAL", 12, 480, kAmber, 2, 1, "Saira");
    } else {
        const std::string line = std::string(WindowName(d.measure)) + "  |  " + ResponseText(d.response) +
                                 "  |  \xC2\xB1" + Fixed(double(d.range), 0) + " dB";
        Tracked(vg, "Saira", 14, kText4, 520, 713.5f, line, 1.5f, 1);
    }
    Font(vg, "Michroma", 13, kText4);
    // Laid out from the right edge at 954: version first, then the maker's name to its left. An
    // empty or null version has no text, and the 20 unit gap goes with it.
    const char* version = d.version ? d.version : "";
    const float wv = sk_ui::TrackedWidth(vg, version, 2.5f);
    sk_ui::DrawTracked(vg, 954 - wv, 713.5f, version, 2.5f, 0);
    Font(vg, "Michroma", 13, kText3);
    const float wm = sk_ui::TrackedWidth(vg, "KELVANE AUDIO", 2.5f);
    const float gap = *version ? 20.f : 0.f;
    sk_ui::DrawTracked(vg, 954 - wv - gap - wm, 713.5f, "KELVANE AUDIO", 2.5f, 0);
}

// ---- columns -----------------------------------------------------------------------------------------------

void DrawChain(NVGcontext* vg, const DisplayData& d, int c) {
    // Columns are 219 wide with 12 between them, so they start at 44, 275, 506 and 737.
    const float x0 = 44 + 231.f * float(c);
    const bool active = Active(d, c);
    InsetPanel(vg, {x0, 96, 219, 578}, 10);
    if (active) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x0, 96, 219, 578, 10);
        nvgStrokeColor(vg, C(62, 232, 242, 150));
        nvgStrokeWidth(vg, 1.5f);
        nvgStroke(vg);
    }
    RaisedButton(vg, {x0 + 10, 106, 199, 52}, active, HoverArea(d, c, Area::ChainHeader), 8);
    Tracked(vg, "Michroma", 26, active ? kDarkOnCyan : kText1, x0 + 26, 133, ChainLetter(c), 0, 0);

    std::string state;
    // After a blind test the header shows which number the chain had: if blindOrder[2] is this
    // chain, it reads "NO. 3".
    if (d.revealed) {
        int position = 0;
        for (int k = 0; k < 4; ++k)
            if (d.blindOrder[k] == c) position = k + 1;
        state = "NO. " + Int(position);
    } else if (d.mode == 1) {
        state = d.rack[c] ? "ON" : "OFF";
    } else {
        state = d.chain == c ? "LISTENING" : "CHAIN";
    }
    Tracked(vg, "Saira", 21, active ? kDarkOnCyan : d.revealed ? kAmber : kText3, x0 + 163, 133, state, 1, 2);

    const float cx = x0 + 183, cy = 133;
    if (d.bypass[c]) {
        // Three layers make the lit symbol: a radial glow, a wide translucent stroke and a thin
        // solid one.
        Glow(vg, cx, cy, 4, 24, kAmber);
        PowerSymbol(vg, cx, cy, C(255, 183, 74, 90), 5);
        PowerSymbol(vg, cx, cy, kAmber, 1.8f);
    } else {
        PowerSymbol(vg, cx, cy, active ? kDarkOnCyan : HoverArea(d, c, Area::ChainBypass) ? kText2 : kText5, 1.8f);
    }
    // PowerSymbol leaves round caps behind, which would otherwise carry over into the strokes
    // below.
    nvgLineCap(vg, NVG_BUTT);

    for (int j = 0; j < 8; ++j) {
        // Eight rows, 40 apart and 35 high; ym is the middle of a row, where its text and lamp
        // sit.
        const float y = 168 + 40.f * float(j), ym = y + 17.5f;
        const SlotView& v = d.slots[c][j];
        const bool hovered = HoverArea(d, c, Area::Slot, j);
        // The slot a drag started from is not marked as a target, since Move does nothing when
        // both ends are the same.
        const bool dropTarget = d.dragTarget[0] == c && d.dragTarget[1] == j &&
                                !(d.dragSource[0] == c && d.dragSource[1] == j);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x0 + 10, y, 199, 35, 6);
        nvgFillColor(vg, v.state != SlotState::Empty ? C(30, 32, 36) : C(22, 24, 28));
        nvgFill(vg);
        nvgStrokeColor(vg, dropTarget ? kCyan : hovered ? C(90, 94, 100) : C(44, 47, 52));
        nvgStrokeWidth(vg, dropTarget ? 2.f : 1.f);
        nvgStroke(vg);
        Tracked(vg, "Rajdhani", 15, kText5, x0 + 20, ym + 1, Int(j + 1), 0, 0);
        if (v.state == SlotState::Empty) {
            Tracked(vg, "Saira", 18, hovered ? kText3 : kText5, x0 + 115.5f, ym, "+", 0, 1);
            // An empty slot has no lamp, badge or name, so the rest of the row is skipped.
            continue;
        }
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x0 + 11.5f, y + 7, 3, 21, 1.5f);
        nvgFillColor(vg, v.state == SlotState::Loaded ? (active ? kCyan : kText4) : kText5);
        nvgFill(vg);
        // xr is where the name has to stop, and it moves left to make room for a badge: the name
        // gets 135 units when loaded, 87 beside "BYPASS" and 105 beside "MISSING".
        float xr = x0 + 177;
        NVGcolor nameColour = kText4;
        if (v.state == SlotState::Loaded) {
            if (active) Glow(vg, x0 + 194, ym, 2.5f, 15, kCyan);
            nvgBeginPath(vg);
            nvgCircle(vg, x0 + 194, ym, 5);
            nvgFillColor(vg, kCyan);
            nvgFill(vg);
            nameColour = kText2;
        } else if (v.state == SlotState::Bypassed) {
            nvgBeginPath(vg);
            nvgCircle(vg, x0 + 194, ym, 5);
            nvgStrokeColor(vg, kAmber);
            nvgStrokeWidth(vg, 1.5f);
            nvgStroke(vg);
            Tracked(vg, "Saira", 10, kAmber, x0 + 177, ym + 0.5f, "BYPASS", 1, 2);
            xr = x0 + 129;
        } else {
            Tracked(vg, "Saira", 10, kRed, x0 + 199, ym + 0.5f, "MISSING", 1, 2);
            xr = x0 + 147;
        }
        FittedText(vg, x0 + 38, ym + 0.5f, xr - (x0 + 38) - 4, v.name, 14.5f, nameColour);
    }

    Tracked(vg, "Saira", 22, kText3, x0 + 12, 524, "LUFS", 2, 0);
    Tracked(vg, "Rajdhani", 44, active ? kCyan : kText2, x0 + 207, 524, LufsText(d.chainLufs[c]), 0, 2);

    DrawToggle(vg, {x0 + 10, 554, 48, 26}, d.match[c], HoverArea(d, c, Area::Match));
    Tracked(vg, "Saira", 16.5f, d.match[c] ? kText3 : kText4, x0 + 67, 567.5f, "MATCH", 1.2f, 0);
    if (!d.match[c]) {
        Tracked(vg, "Rajdhani", 22, kText5, x0 + 207, 567.5f, "OFF", 0.5f, 2);
    } else {
        // The engine clamps the gain to the range, so reaching it means the match wanted at least
        // that much. The 0.05 dB margin is half the last printed digit: with a range of 12, red
        // starts at 11.95.
        const bool limit = std::fabs(d.matchDb[c]) >= d.range - 0.05f;
        Tracked(vg, "Rajdhani", 22, limit ? kRed : kAmber, x0 + 207, 567.5f, GainText(d.matchDb[c]), 0.5f, 2);
    }

    // Maps 24 dB either way onto half the bar, measured from its centre: +6 dB gives 0.25 and an
    // end point of 0.625. Larger trims stay at the end, while the text still prints the real
    // value.
    const float trim = std::clamp(d.trimDb[c] / 24.f, -1.f, 1.f);
    DrawBar(vg, {x0 + 10, 590, 199, 34}, "TRIM", GainText(d.trimDb[c]).c_str(), 0.5f, 0.5f + 0.5f * trim, active, true,
            HoverArea(d, c, Area::Trim), 15);
    nvgBeginPath(vg);
    // The centre mark for 0 dB, drawn after the bar so that it lies on top.
    nvgRect(vg, x0 + 109, 593, 1, 28);
    nvgFillColor(vg, kText5);
    nvgFill(vg);

    if (d.mode == 1) {
        const std::string mix = Int(std::lround(double(d.mix[c]) * 100)) + " %";
        DrawBar(vg, {x0 + 10, 630, 199, 34}, "DRY / WET", mix.c_str(), 0, d.mix[c], active, true,
                HoverArea(d, c, Area::DryWet), 20);
    } else {
        // The mix only applies in rack mode. Here the bar is drawn full, matching the engine,
        // which uses a fully wet signal outside mode 1.
        DrawBar(vg, {x0 + 10, 630, 199, 34}, "DRY / WET", "RACK", 0, 1, active, false, HoverArea(d, c, Area::DryWet),
                20);
    }
}

// i is a position in the blind order, not a chain. Only the number is drawn, so nothing in the
// column tells which chain it holds. The hover's chain field is compared with the position as
// well.
void DrawBlindColumn(NVGcontext* vg, const DisplayData& d, int i) {
    const float x0 = 44 + 231.f * float(i);
    const bool listening = d.chain == d.blindOrder[i];
    const bool hovered = HoverArea(d, i, Area::BlindColumn);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x0, 96, 219, 578, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 96, 0, 674, C(9, 10, 12), C(12, 13, 16)));
    nvgFill(vg);
    nvgStrokeColor(vg, listening ? C(62, 232, 242, 170) : hovered ? C(70, 73, 78) : C(34, 36, 40));
    nvgStrokeWidth(vg, listening ? 1.5f : 1.f);
    nvgStroke(vg);
    const std::string number = Int(i + 1);
    // Set once for both digit draws, because Font leaves the alignment alone.
    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    if (listening) {
        // A blurred translucent copy underneath gives the number its glow; the next Font call
        // resets the blur for the sharp one.
        Font(vg, "Michroma", 120, C(62, 232, 242, 120), 18);
        nvgText(vg, x0 + 109.5f, 365, number.c_str(), nullptr);
        Font(vg, "Michroma", 120, kCyan);
    } else {
        Font(vg, "Michroma", 120, hovered ? kText3 : C(58, 61, 66));
    }
    nvgText(vg, x0 + 109.5f, 365, number.c_str(), nullptr);
    if (listening) Tracked(vg, "Saira", 12, kCyan, x0 + 109.5f, 465, "LISTENING", 2.5f, 1);
    else Tracked(vg, "Saira", 12, hovered ? kText3 : kText5, x0 + 109.5f, 465, "CLICK TO LISTEN", 2.5f, 1);
}

// ---- settings, browser, About ---------------------------------------------------------------------------------

namespace {
// The frame shared by the settings and the browser.
void Panel(NVGcontext* vg) {
    InsetPanel(vg, layout::kSettings, 10);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 44, 96, 912, 578, 10);
    nvgStrokeColor(vg, C(62, 232, 242, 120));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
}
}  // namespace

void DrawSettings(NVGcontext* vg, const DisplayData& d) {
    static const char* const kWindows[] = {"MOMENTARY", "SHORT-TERM", "INTEGRATED"};
    static const char* const kWhat[] = {"400 MS  -  MATCH FOLLOWS THE INPUT AT ONCE", "3 S  -  CALMER, FOLLOWS PHRASES",
                                        "SINCE PLAY  -  NEARLY FIXED GAIN"};
    Panel(vg);
    Tracked(vg, "Michroma", 19, kText3, 80, 136, "SETTINGS", 3, 0);
    Tracked(vg, "Saira", 15, kText4, 584, 137, "SAME METER AS THE GRAVENOR", 1, 2);
    nvgBeginPath(vg);
    nvgMoveTo(vg, 612.5f, 166);
    nvgLineTo(vg, 612.5f, 650);
    nvgStrokeColor(vg, C(44, 47, 52));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Tracked(vg, "Saira", 20, kText4, 82, 182, "MEASURE", 2.5f, 0);
    const int b = int(d.hover.button);
    // Turns the hovered button into a segment index, or -1 for none. This needs the window buttons
    // to be consecutive in the enum and in the order of kWindows.
    const int windowHover = b >= int(Button::WindowMomentary) && b <= int(Button::WindowIntegrated)
                                ? b - int(Button::WindowMomentary)
                                : -1;
    DrawSegmented(vg, layout::kWindowSwitch, kWindows, 3, d.measure, windowHover, 18, 1.2f);
    // The clamp keeps an unexpected measure value from reading past the three texts.
    Tracked(vg, "Saira", 21, kText3, 82, 276, kWhat[std::clamp(d.measure, 0, 2)], 0.6f, 0);
    Tracked(vg, "Saira", 19, kText4, 82, 304, "THE LUFS READOUTS USE THE SAME WINDOW", 0.6f, 0);
    Tracked(vg, "Saira", 20, kText4, 82, 354, "RESPONSE", 2.5f, 0);
    DrawStepper(vg, layout::kResponse, ResponseText(d.response).c_str(), d.hover.button == Button::ResponseDown,
                d.hover.button == Button::ResponseUp, 34);
    Tracked(vg, "Saira", 18, kText4, 82, 448, "HOW FAST THE GAIN FOLLOWS", 0.5f, 0);
    Tracked(vg, "Saira", 20, kText4, 354, 354, "RANGE", 2.5f, 0);
    const std::string range = "\xC2\xB1" + Fixed(double(d.range), 0) + " dB";
    DrawStepper(vg, layout::kRange, range.c_str(), d.hover.button == Button::RangeDown,
                d.hover.button == Button::RangeUp, 34);
    Tracked(vg, "Saira", 18, kText4, 354, 448, "MAXIMUM CORRECTION", 0.5f, 0);
    RaisedButton(vg, layout::kResetIntegrated, false, d.hover.button == Button::ResetIntegrated, 8);
    // The label is bright only while the integrated window is selected, the one the reset affects.
    Tracked(vg, "Saira", 16, d.measure == 2 ? kText2 : kText4, 205, 502.5f, "RESET INTEGRATED", 1.5f, 1);
    Tracked(vg, "Saira", 17, kText5, 346, 502.5f, "ALSO AT EVERY PLAY START", 0.5f, 0);

    Font(vg, "Saira", 18, kText4);
    nvgTextLineHeight(vg, 1.25f);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    const char* mode = d.mode == 1
                           ? "RACK: all chains switched on play in parallel (averaged), each with its own dry / wet."
                           : "CHAIN COMPARE: click A - D to hear one chain. All four keep running for seamless switching.";
    float bounds[4] = {0, 0, 0, 0};
    // The first paragraph may wrap to a varying number of lines, so its height is measured with
    // the font, width and line height it is drawn with, and the second starts 8 units below it.
    nvgTextBoxBounds(vg, 80, 554, 504, mode, nullptr, bounds);
    nvgTextBox(vg, 80, 554, 504, mode, nullptr);
    nvgTextLineHeight(vg, 1);
    nvgTextLineHeight(vg, 1.25f);
    nvgTextBox(vg, 80, 554 + (bounds[3] - bounds[1]) + 8, 504,
               "MATCH brings each chain to the loudness of the input, so louder never wins the comparison.", nullptr);
    // Line height is context state as well and would spread to later text boxes.
    nvgTextLineHeight(vg, 1);
}

// Draws the lists BuildBrowser prepared. It relies on the scroll positions being clamped there and
// only guards the far end of each list.
void DrawBrowser(NVGcontext* vg, const DisplayData& d) {
    static const char* const kFormats[] = {"ALL", "VST3", "AU", "CLAP"};
    static const char* const kGroupModes[] = {"TYPE", "VENDOR"};
    const BrowserView& v = d.browser;
    Panel(vg);
    Tracked(vg, "Michroma", 20, kText3, 66, 128,
            std::string("LOAD INTO CHAIN ") + ChainLetter(v.chain) + "  -  SLOT " + Int(v.slot + 1), 2.5f, 0);
    // The first number counts the rows left after search and group, the second what the format
    // filter alone lets through.
    Tracked(vg, "Saira", 20, kText4, 884, 128, Int(long(v.rows.size())) + " OF " + Int(v.total) + " PLUGINS", 1.2f, 2);

    nvgBeginPath(vg);
    nvgMoveTo(vg, 911, 118);
    nvgLineTo(vg, 929, 136);
    nvgMoveTo(vg, 929, 118);
    nvgLineTo(vg, 911, 136);
    nvgStrokeColor(vg, d.hover.button == Button::BrowserClose ? kText2 : kText4);
    nvgStrokeWidth(vg, 2.4f);
    nvgStroke(vg);

    nvgBeginPath(vg);
    nvgRoundedRect(vg, 64, 158, 540, 52, 7);
    nvgFillColor(vg, C(84, 88, 95));
    nvgFill(vg);
    nvgStrokeColor(vg, C(62, 232, 242, v.query.empty() ? 110 : 200));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, 88, 182, 8.5f);
    nvgMoveTo(vg, 94.5f, 188.5f);
    nvgLineTo(vg, 100.5f, 194.5f);
    nvgStrokeColor(vg, kText2);
    nvgStrokeWidth(vg, 2.2f);
    nvgStroke(vg);
    // Where the caret stands while the query is empty: the left edge of the text. Otherwise it
    // follows the end of the query, using the position nvgText returns.
    float caret = 114;
    if (v.query.empty()) {
        Tracked(vg, "Saira", 24, kText3, 114, 184.5f, "Search name, vendor or type\xE2\x80\xA6", 0.2f, 0);
    } else {
        Font(vg, "Saira", 28, kText1);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        caret = nvgText(vg, 114, 184.5f, v.query.c_str(), nullptr) + 1;
    }
    if (v.caret) {
        nvgBeginPath(vg);
        nvgRect(vg, caret, 169, 2, 30);
        nvgFillColor(vg, kCyan);
        nvgFill(vg);
    }

    const int b = int(d.hover.button);
    // Same scheme as in the settings: the format buttons must be consecutive and in the order of
    // kFormats, which is also the numbering PassesFormat uses.
    const int formatHover =
        b >= int(Button::FormatAll) && b <= int(Button::FormatClap) ? b - int(Button::FormatAll) : -1;
    DrawSegmented(vg, layout::kFormatSwitch, kFormats, 4, v.format, formatHover, 20, 1.5f);
    const int groupHover = d.hover.button == Button::GroupByType ? 0 : d.hover.button == Button::GroupByVendor ? 1 : -1;
    DrawSegmented(vg, layout::kGroupSwitch, kGroupModes, 2, v.groupBy, groupHover, 18, 1.5f);

    const int ng = int(v.groups.size());
    for (int k = 0; k < kVisibleRows && v.groupScroll + k < ng; ++k) {
        const int g = v.groupScroll + k;
        const float y = 276 + 38.f * float(k);
        const bool selected = g == v.group;
        if (selected || g == v.hoverGroup) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 64, y + 1, 228, 36, 4);
            nvgFillColor(vg, selected ? C(14, 60, 66) : C(34, 36, 40));
            nvgFill(vg);
        }
        const BrowserGroup& group = v.groups[size_t(g)];
        // A group without plug-ins is greyed out. That can only be "All", since BuildBrowser adds
        // the others from labels it has counted.
        FittedText(vg, 74, y + 19.5f, 170, group.label, 22, selected ? kCyan : group.count ? kText2 : kText5);
        Tracked(vg, "Rajdhani", 24, selected ? kCyan : kText4, 284, y + 20, Int(group.count), 0, 2);
    }
    if (ng >= 11) {
        // The thumb covers ten rows' share of the 384 unit track, but at least 24 units. With 20
        // groups it is 192 high; at scroll 10 it starts at 276 + 192 = 468 and ends at 660, the
        // bottom.
        const float t = std::max(3840.f / float(ng), 24.f);
        const float top = 276 + float(v.groupScroll) * (384 - t) / float(ng - 10);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 295, top, 3, t, 1.5f);
        nvgFillColor(vg, C(110, 113, 118, 160));
        nvgFill(vg);
    }

    nvgBeginPath(vg);
    nvgRoundedRect(vg, 316, 224, 620, 436, 6);
    nvgFillColor(vg, C(20, 22, 26));
    nvgFill(vg);
    nvgStrokeColor(vg, C(44, 47, 52));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Tracked(vg, "Saira", 18, kText4, 330, 243, "NAME", 1.5f, 0);
    Tracked(vg, "Saira", 18, kText4, 616, 243, "VENDOR", 1.5f, 0);
    Tracked(vg, "Saira", 18, kText4, 782, 243, "TYPE", 1.5f, 0);
    Tracked(vg, "Saira", 18, kText4, 922, 243, "FORMAT", 1.5f, 2);

    const int nr = int(v.rows.size());
    for (int k = 0; k < kVisibleRows && v.rowScroll + k < nr; ++k) {
        const int r = v.rowScroll + k;
        const float y = 260 + 40.f * float(k), ym = y + 20.5f;
        const bool selected = r == v.selected;
        // The stripes follow the position on screen, not the row index, so they stand still while
        // the list scrolls.
        if (selected || r == v.hoverRow || k % 2 == 1) {
            nvgBeginPath(vg);
            nvgRect(vg, 317, y, 618, 40);
            nvgFillColor(vg, selected ? C(14, 60, 66) : r == v.hoverRow ? C(34, 36, 40) : C(24, 26, 30));
            nvgFill(vg);
        }
        const BrowserRow& row = v.rows[size_t(r)];
        FittedText(vg, 330, ym, 276, row.name, 24, selected ? kCyan : kText2);
        FittedText(vg, 616, ym, 154, row.vendor, 21, kText3);
        FittedText(vg, 782, ym, 74, row.category, 21, kText4);
        Tracked(vg, "Saira", 18, selected ? kCyan : kAmber, 922, ym, row.format ? row.format : "?", 1.5f, 2);
    }
    // Tells an empty installation or format apart from a search or group that leaves no rows.
    if (nr == 0)
        Tracked(vg, "Saira", 22, kText4, 626, 442, v.total == 0 ? "NO PLUGINS FOUND  -  PRESS RESCAN" : "NOTHING FOUND",
                1.5f, 1);
    if (nr >= 11) {
        // Works like the group scrollbar with a track of 400: 40 rows give a thumb of 100, which
        // at scroll 30 runs from 560 to 660.
        const float t = std::max(4000.f / float(nr), 24.f);
        const float top = 260 + float(v.rowScroll) * (400 - t) / float(nr - 10);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 931, top, 3, t, 1.5f);
        nvgFillColor(vg, C(110, 113, 118, 160));
        nvgFill(vg);
    }
}

void DrawAbout(NVGcontext* vg, const DisplayData& d) {
    const Rect r = layout::kAboutCard;
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 1000, 760);
    // A translucent layer over the whole editor dims what was drawn before and lets the card stand
    // out.
    nvgFillColor(vg, C(8, 9, 11, 200));
    nvgFill(vg);
    DrawCardFrame(vg, d, r, false);
    if (d.version) {
        // Drops a leading "v", so "v1.2" reads "Version 1.2". A version that is empty after that
        // draws nothing.
        const char* rest = d.version[0] == 'v' ? d.version + 1 : d.version;
        if (*rest) Tracked(vg, "Saira", 18, kText2, r.x + 36, r.y + 122, std::string("Version ") + rest, 0.6f, 0);
    }
    if (d.buildDate && *d.buildDate)
        Tracked(vg, "Saira", 14, kText4, r.x + r.w - 36, r.y + 122, std::string("Build ") + d.buildDate, 0.5f, 2);
    DrawLink(vg, r.x + 36, 317, kMakerUrl, d.hover.button == Button::AboutLink, 17);
    for (float y : {r.y + 190, r.y + 296}) {
        nvgBeginPath(vg);
        nvgRect(vg, r.x + 36, y, r.w - 72, 1);
        nvgFillColor(vg, C(62, 65, 70));
        nvgFill(vg);
    }
    Tracked(vg, "Saira", 16, kText2, r.x + 36, r.y + 326, kCopyright, 0.4f, 0);
    // The platform word is the system this build runs on.
    const std::string format = d.formatName ? d.formatName : "VST3";
    std::vector<std::string> lines;
    if (format == "AU") lines = {"Audio Units plug-in for Linux", "Audio Units and macOS are trademarks of Apple Inc."};
    else if (format == "CLAP")
        lines = {std::string("CLAP plug-in for ") + "Linux",
                 "CLAP (CLever Audio Plug-in API), free-audio project, MIT license."};
    else
        lines = {std::string("VST3 plug-in for ") + "Linux", "VST PlugIn Technology by Steinberg Media Technologies GmbH",
                 "VST is a registered trademark of Steinberg Media Technologies GmbH."};
    // The first line is larger and brighter than the notices below it. The width of r.w - 72 keeps
    // a margin of 36 on both sides.
    for (size_t k = 0; k < lines.size(); ++k)
        FitLabel(vg, r.x + 36, r.y + 364 + 28.f * float(k), lines[k], k == 0 ? 15.f : 13.f, r.w - 72,
                 k == 0 ? kText3 : kText4, 0.3f, 0, "Saira");
    // Sits just below the card and ends at its right edge.
    Tracked(vg, "Saira", 12, kText4, r.x + r.w, r.y + r.h + 22, "CLICK ANYWHERE TO CLOSE", 2.4f, 2);
}

}  // namespace pc::ui
