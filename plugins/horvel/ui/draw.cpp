// The main view: plate, time panel, right panel, mini view, and the buttons.
#include "draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "draw_helpers.h"
#include "horvel/i18n.h"

namespace horvel::ui {

using i18n::T;

namespace {

// Measures with whatever font face and size are current, so both must be set first. A null end
// means the text runs to its terminating zero.
float textWidth(NVGcontext* vg, const char* s, const char* end = nullptr) { return nvgTextBounds(vg, 0, 0, s, end, nullptr); }

// The halo fades from 0.45 opacity at half the radius to nothing at three times the radius, so a
// dot of radius 5 glows out to 15. It is painted first so that the solid dot lies on top.
void glowDot(NVGcontext* vg, float x, float y, float r, NVGcolor c, bool glow) {
    if (glow) {
        nvgBeginPath(vg);
        nvgCircle(vg, x, y, r * 3);
        nvgFillPaint(vg, nvgRadialGradient(vg, x, y, r * 0.5f, r * 3, nvgTransRGBAf(c, 0.45f), nvgTransRGBAf(c, 0)));
        nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, r);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

// Digits in cells as wide as the widest digit, colons in 0.42 of that, centred on cx.
void drawClock(NVGcontext* vg, const std::string& text, float cx, float y, float size, float gap, NVGcolor c) {
    // Equal cells keep the clock still while it counts. With natural digit widths, the whole text
    // would shift whenever a narrow digit replaced a wide one.
    nvgFontFace(vg, "SairaMedium");
    nvgFontSize(vg, size);
    float digit = 0;
    // A single char has no terminating zero, so the end pointer is what stops the measurement
    // after one digit.
    for (char d = '0'; d <= '9'; ++d) digit = std::max(digit, textWidth(vg, &d, &d + 1));
    float total = 0;
    // The first character adds no gap. For "01:02:03" with a digit width of 10 and a gap of 2, the
    // total is 6 * 10 + 2 * 4.2 + 7 * 2 = 82.4.
    for (size_t i = 0; i < text.size(); ++i) total += (text[i] == ':' ? 0.42f * digit : digit) + (i ? gap : 0);
    float x = cx - total / 2;
    nvgFillColor(vg, c);
    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    for (size_t i = 0; i < text.size(); ++i) {
        const float cell = text[i] == ':' ? 0.42f * digit : digit;
        nvgText(vg, x + cell / 2, y, &text[i], &text[i] + 1);
        x += cell + gap;
    }
}

// The label is an untranslated key: DrawTimeAndEarnings passes it through T, while DrawMiniView
// leaves it out.
struct Value {
    double seconds;
    bool over;
    const char* label;
};
// Countdown needs a budget above 0; without one the clock shows the project time even if countdown
// is on. Once the budget is overrun, the sign is dropped and carried by the over flag, because
// TimeText prints negative values as zero.
Value clockValue(const DisplayData& d) {
    const double left = d.budgetSeconds - d.projectSeconds;
    const bool counting = d.countdown && d.budgetSeconds > 0;
    if (counting && left < 0) return {-left, true, "OVER BUDGET"};
    // TimeText drops fractions, so rounding up here keeps the last started second visible: 0.4 s
    // left reads 00:00:01 instead of 00:00:00.
    if (counting) return {std::ceil(left), false, "TIME LEFT"};
    return {d.projectSeconds, false, "PROJECT TIME"};
}

// Sets face, size, blur and colour together, since NanoVG keeps these between calls and a value
// left by earlier drawing would otherwise show up in this text.
void tracked(NVGcontext* vg, const char* font, float size, NVGcolor c, float x, float y, const char* text, float spacing,
             int align) {
    nvgFontFace(vg, font);
    nvgFontSize(vg, size);
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, c);
    DrawTracked(vg, x, y, text, spacing, align);
}

}  // namespace

std::string TimeText(double seconds) {
    // NaN and infinity become 0, and so do negative values. The upper bound lies below the long
    // long limit, because casting a larger double would be undefined. The cast truncates: 3725.9
    // becomes 3725 and prints as 01:02:05.
    const long long n = std::isfinite(seconds) ? (long long)std::max(0.0, std::min(seconds, 9.2e15)) : 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", n / 3600, (n / 60) % 60, n % 60);
    return buf;
}

std::string FormatMoney(double amount, int32_t currency) {
    char buf[64];
    // Negative amounts print as 0.00, so a caller that wants to show an overrun must negate the
    // amount first, as DrawTimeAndEarnings does.
    std::snprintf(buf, sizeof buf, "%.2f", std::isfinite(amount) ? std::max(amount, 0.0) : 0.0);
    // The C locale of the plug-in's own formatting: a host's decimal comma must not leak in.
    for (char* p = buf; *p; ++p)
        if (*p == ',') *p = '.';
    // An unknown code falls to the nearest valid one: 7 is shown as CHF and -1 as euros. Code 0 is
    // handled by the default branch.
    switch (std::clamp(currency, 0, 3)) {
        case 1: return std::string("$") + buf;
        case 2: return std::string("£") + buf;
        case 3: return std::string(buf) + " CHF";
        default: return std::string(buf) + " €";
    }
}

void InsetPanel(NVGcontext* vg, const Rect& r) { InsetPanel(vg, r.x, r.y, r.w, r.h); }

// The caller sets the font face and colour; size and alignment are set here. Shrinking comes
// first, and characters are cut only if the text is still too wide at minSize.
float FitText(NVGcontext* vg, float x, float y, float maxWidth, const std::string& text, float size, float minSize) {
    nvgFontSize(vg, size);
    float w = textWidth(vg, text.c_str());
    if (w > maxWidth && w > 0) {
        // Width grows in proportion to font size, so one division finds the fitting size. Text 344
        // wide at size 28 with room for 172 would need 14; with a minSize of 17 it stays at 17 and
        // has to be cut.
        size = std::max(size * maxWidth / w, minSize);
        nvgFontSize(vg, size);
        w = textWidth(vg, text.c_str());
    }
    std::string shown = text;
    while (w > maxWidth) {
        if (shown.size() <= 1) break;
        // Steps back over UTF-8 continuation bytes (binary 10xxxxxx) to the start of the last
        // character. Removing single bytes would leave half of a character such as "é" behind.
        size_t cut = shown.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown.resize(cut);
        const std::string withDots = shown + "...";
        if (textWidth(vg, withDots.c_str()) <= maxWidth) {
            shown = withDots;
            break;
        }
        w = textWidth(vg, shown.c_str());
    }
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    nvgText(vg, x, y, shown.c_str(), nullptr);
    return size;
}

void LabelFit(NVGcontext* vg, const char* text, int align, const char* font, float x, float y, float size, NVGcolor c,
              float tracking, float maxWidth) {
    nvgFontFace(vg, font);
    nvgFontSize(vg, size);
    nvgFontBlur(vg, 0);
    const float w = TrackedWidth(vg, text, tracking);
    float s = size;
    // Size and letter spacing shrink by the same factor, so the whole label scales evenly. A label
    // 120 wide at size 12 with a limit of 90 is drawn at size 9, and its spacing of 2.4 becomes
    // 1.8.
    if (maxWidth > 0 && w > maxWidth) s = maxWidth * size / w;
    nvgFontSize(vg, s);
    nvgFillColor(vg, c);
    DrawTracked(vg, x, y, text, tracking * s / size, align);
}

void DrawBackground(NVGcontext* vg, const DisplayData& d) {
    // Covers the whole 840 by 468 canvas first, since every later shape is painted over it.
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 840, 468);
    nvgFillColor(vg, colour::window());
    nvgFill(vg);

    nvgBeginPath(vg);
    nvgRect(vg, 4, 19, 832, 449);
    // The shadow's box starts at y 35, 6 below the plate's top at 29, so the shadow falls
    // downwards. The plate is painted afterwards and hides its middle.
    nvgFillPaint(vg, nvgBoxGradient(vg, 24, 35, 792, 409, 10, 22, nvgRGBA(0, 0, 0, 150), nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);

    nvgBeginPath(vg);
    nvgRoundedRect(vg, 24, 29, 792, 409, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 29, 0, 438, nvgRGB(45, 47, 51), nvgRGB(35, 37, 40)));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGB(62, 65, 70));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    DrawBrandMark(vg, 53, 54, 26, colour::nearWhite(), colour::amber());
    nvgFontFace(vg, "Michroma");
    nvgFontSize(vg, 19);
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, colour::nearWhite());
    // DrawTracked returns the width it drew, which places the second word 14 units after the first
    // without a fixed position.
    const float kw = DrawTracked(vg, 101.09375f, 55, "KELVANE", 3, 0);
    nvgFillColor(vg, colour::label());
    DrawTracked(vg, 101.09375f + kw + 14, 55, "HORVEL", 3, 0);

    const char* mode = T(d.manual ? "MANUAL MODE" : "AUTO TRACKING");
    // Status 3 (other instance) never lights the indicator, even while running is set.
    const bool active = d.status != 3 && d.running;
    const NVGcolor mc = active ? colour::cyan() : colour::dim();
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 17);
    nvgFillColor(vg, mc);
    // Aligned to the right at 750, so a longer translation grows to the left, away from the size
    // button at 764. The returned width keeps the dot 16 units before the text.
    const float mw = DrawTracked(vg, 750, 55.5f, mode, 3, 2);
    glowDot(vg, 750 - mw - 16, 55.5f, 5, mc, active);

    DrawSizeButton(vg, layout::kShrinkButton, true, d.sizeButtonHover);

    line(vg, 25, 403, 815, 403, nvgRGB(22, 23, 26), 1);
    line(vg, 25, 404, 815, 404, nvgRGB(52, 54, 58), 1);

    std::string footer = d.teamLinked ? T("TEAM SYNC ON  |  ") : "";
    if (d.manual) {
        footer += T("COUNTING CONTINUOUSLY");
    } else {
        const char* f = T("AUTO-PAUSE AFTER %d MIN");
        // The translation is searched for %d and not used as a printf format, so a text without
        // the marker is shown unchanged. With 5 idle minutes the English text becomes "AUTO-PAUSE
        // AFTER 5 MIN"; p + 2 skips the marker itself.
        const char* p = std::strstr(f, "%d");
        footer += p ? std::string(f, p) + std::to_string(d.idleMinutes) + std::string(p + 2) : std::string(f);
    }
    tracked(vg, "Saira", 14.5f, colour::dim(), 46, 420, footer.c_str(), 3, 0);

    nvgFontFace(vg, "Michroma");
    nvgFontSize(vg, 13);
    nvgFillColor(vg, colour::dim());
    // The footer's right side is laid out from right to left: the version ends at 792, the maker
    // name ends 22 units before it, and the mark stands before that. Measuring the version first
    // lets its text change length without an overlap.
    const float vw = TrackedWidth(vg, d.version, 2.5f);
    DrawTracked(vg, 792, 420.5f, d.version, 2.5f, 2);
    nvgFillColor(vg, colour::label());
    const float makerEnd = 792 - vw - 22;
    const float mkw = DrawTracked(vg, makerEnd, 420.5f, "KELVANE AUDIO", 2.5f, 2);
    DrawBrandMark(vg, makerEnd - mkw - 28.75f, 420, 16, colour::label(), colour::amber(220));
}

void DrawTimeAndEarnings(NVGcontext* vg, const DisplayData& d) {
    InsetPanel(vg, layout::kTimePanel);
    const Value v = clockValue(d);
    tracked(vg, "Saira", 18.5f, v.over ? colour::red() : colour::label(), 71, 105, T(v.label), 4, 0);
    const unsigned char alpha = d.running ? 255 : 170;
    drawClock(vg, TimeText(v.seconds), 312, 171, 150, 3, v.over ? colour::red(alpha) : colour::amber(alpha));

    // This test also protects the division by budgetSeconds for the progress bar below.
    if (d.budgetSeconds > 0) {
        const double left = d.budgetSeconds - d.projectSeconds;
        std::string text;
        // Amounts appear here only while earnings are shown. With the eye closed, a money budget
        // is reported as hours worked, so no amount is revealed.
        if (d.moneyBudget > 0 && d.showEarnings) {
            // At a rate of 50, 18000 s are 5 hours or 250, which leaves 250 of a budget of 500. A
            // negative rest is negated before formatting because FormatMoney would print it as
            // 0.00.
            const double rest = d.moneyBudget - d.projectSeconds / 3600 * d.hourlyRate;
            text = rest < 0 ? std::string(T("BUDGET EXCEEDED")) + "  +" + FormatMoney(-rest, d.currency)
                            : std::string(T("BUDGET LEFT")) + "  " + FormatMoney(rest, d.currency);
            text += std::string("  ") + T("OF") + " " + FormatMoney(d.moneyBudget, d.currency);
        } else {
            text = std::string(T("WORKED")) + "  " + TimeText(d.projectSeconds) + "  " + T("OF") + " " +
                   TimeText(d.budgetSeconds);
        }
        // Red applies to any overrun, even with countdown off, and amber to the last tenth: of a
        // 36000 s budget, 3000 s left is below 3600 and turns the row amber.
        const NVGcolor c = v.over || left < 0 ? colour::red() : left < 0.1 * d.budgetSeconds ? colour::amber() : colour::dim();
        tracked(vg, "Saira", 15, c, 71, 240.5f, text.c_str(), 2.6f, 0);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, 71, 251, 230, 3, 1.5f);
        nvgFillColor(vg, nvgRGB(50, 52, 56));
        nvgFill(vg);
        // The clamp keeps an overrun from drawing past the 230-unit track; half the budget fills
        // 115.
        const float fill = float(std::clamp(d.projectSeconds / d.budgetSeconds, 0.0, 1.0)) * 230;
        if (fill > 0) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 71, 251, fill, 3, 1.5f);
            nvgFillColor(vg, c);
            nvgFill(vg);
        }
    }

    static const char* const kStatus[4] = {"status@@TRACKING", "WAITING", "PAUSED", "OTHER INSTANCE"};
    // The clamp keeps the table index valid, so a status of 7 would read OTHER INSTANCE.
    const int s = std::clamp(int(d.status), 0, 3);
    const NVGcolor sc = s == 0 ? colour::cyan() : s == 1 ? colour::amber() : colour::dim();
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 15.5f);
    nvgFillColor(vg, sc);
    const float sw = DrawTracked(vg, 547, 240.5f, T(kStatus[s]), 2.8f, 2);
    glowDot(vg, 547 - sw - 16, 240.5f, 4.5f, sc, s == 0);

    InsetPanel(vg, layout::kMoneyPanel);
    if (d.showEarnings) DrawEarningsView(vg, d);
    else DrawProjectView(vg, d);
    // The eye lies inside the money panel, so it must be drawn after the panel and its contents or
    // it would be covered.
    DrawEye(vg, layout::kEyeButton, d.showEarnings);
}

void DrawEarningsView(NVGcontext* vg, const DisplayData& d) {
    tracked(vg, "Saira", 18.5f, colour::label(), 614, 105, T("EARNINGS"), 4, 0);
    const std::string amount = FormatMoney(d.projectSeconds / 3600 * d.hourlyRate, d.currency);
    nvgFontFace(vg, "Rajdhani");
    nvgFontSize(vg, 68);
    const float w = textWidth(vg, amount.c_str());
    // Long amounts shrink to 170 units with no lower size limit, so the figure is never cut: one
    // measuring 200 at size 68 is drawn at 57.8.
    if (w > 170) nvgFontSize(vg, 170 / w * 68);
    nvgFillColor(vg, colour::amber(d.running ? 255 : 170));
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    nvgText(vg, 613, 175, amount.c_str(), nullptr);
    line(vg, 614, 217.5f, 780, 217.5f, nvgRGB(48, 50, 55), 1);
    // The temporary string lives until the end of the full statement, so its c_str() stays valid
    // throughout the call.
    tracked(vg, "Saira", 23, colour::light(), 614, 237, (FormatMoney(d.hourlyRate, d.currency) + " / h").c_str(), 1, 0);
}

void DrawProjectView(NVGcontext* vg, const DisplayData& d) {
    tracked(vg, "Saira", 18.5f, colour::label(), 614, 105, T("PROJECT"), 4, 0);
    const bool named = !d.projectName.empty();
    const std::string text = named ? d.projectName : std::string(T("Click to name"));
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 28);
    nvgFillColor(vg, named ? colour::nearWhite() : colour::faint());
    const float w = textWidth(vg, text.c_str());
    // A name without a space offers no word break, so it stays on one line whatever its width, and
    // FitText shrinks it from 28 down to 17 at the least.
    if (w * 28 / 21 <= 172 || text.find(' ') == std::string::npos) {
        FitText(vg, 614, 151, 172, text, 28, 17);
    } else {
        nvgFontSize(vg, 20);
        // Two lines are drawn, but three rows are requested so that a count of 3 reveals a name
        // too long for two. The rows point into text, which must stay alive and unchanged until
        // they are drawn.
        NVGtextRow rows[3];
        const int n = nvgTextBreakLines(vg, text.c_str(), nullptr, 172, rows, 3);
        if (n > 0) {
            nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
            nvgText(vg, 614, 140, rows[0].start, rows[0].end);
        }
        if (n > 1) {
            // With exactly two rows the second ends where NanoVG broke it. With three, all the
            // remaining text goes to FitText, whose equal size and minimum rule out shrinking, so
            // the line is shortened at size 20.
            const char* end = n == 2 ? rows[1].end : text.c_str() + text.size();
            FitText(vg, 614, 162, 172, std::string(rows[1].start, end), 20, 20);
        }
    }
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 12);
    const float m = TrackedWidth(vg, T("RENAME"), 2.4f);
    // The left edge of RENAME as drawn: the label ends at 780 and LabelFit holds it to 90 units,
    // so the same cap is applied here.
    const float r = 780 - std::min(m, 90.0f);
    LabelFit(vg, T("RENAME"), 2, "Saira", 780, 180, 12, colour::dim(), 2.4f, 90);
    // The left label starts at 614, so this limit keeps 24 units free before RENAME for the
    // pencil. Since r is at least 690, the limit is at least 52 and never reaches 0, which would
    // turn off LabelFit's shrinking.
    LabelFit(vg, T(d.nameFromDaw ? "FROM DAW" : "CUSTOM NAME"), 0, "Saira", 614, 180, 12, colour::faint(), 2.4f, r - 638);
    const float p = r - 12;
    line(vg, p - 4, 184, p + 4, 176, colour::dim(), 2.2f);
    line(vg, p - 5, 185, p - 3, 183, colour::amber(), 2.2f);
    line(vg, 614, 196.5f, 780, 196.5f, nvgRGB(48, 50, 55), 1);
    const std::pair<const char*, double> rowsOf[2] = {{"TODAY", d.todaySeconds}, {"SESSION", d.sessionSeconds}};
    float y = 216;
    for (const auto& [key, secs] : rowsOf) {
        tracked(vg, "Saira", 13, colour::dim(), 614, y, T(key), 2.6f, 0);
        tracked(vg, "Saira", 17, colour::light(), 780, y, TimeText(secs).c_str(), 1.2f, 2);
        y += 26;
    }
}

void DrawMiniView(NVGcontext* vg, const DisplayData& d) {
    // The square fill beneath gives the corners outside the rounded plate a defined colour.
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 330, 96);
    nvgFillColor(vg, colour::window());
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 0, 0, 330, 96, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, 96, nvgRGB(45, 47, 51), nvgRGB(35, 37, 40)));
    nvgFill(vg);
    InsetPanel(vg, 8, 8, 314, 80);
    const Value v = clockValue(d);
    const unsigned char alpha = d.running ? 255 : 170;
    drawClock(vg, TimeText(v.seconds), 159, 50, 66, 1.5f, v.over ? colour::red(alpha) : colour::amber(alpha));
    // No clamp is needed because the status is compared and not used as an index; values other
    // than 0 and 1 are dim.
    const NVGcolor sc = d.status == 0 ? colour::cyan() : d.status == 1 ? colour::amber() : colour::dim();
    glowDot(vg, 22, 21, 3.5f, sc, false);
    DrawSizeButton(vg, layout::kMiniExpand, false, d.sizeButtonHover);
}

void DrawSizeButton(NVGcontext* vg, const Rect& r, bool shrink, bool hover) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, nvgRGBA(30, 32, 36, 230));
    nvgFill(vg);
    nvgStrokeColor(vg, hover ? nvgRGB(130, 134, 140) : nvgRGB(62, 65, 70));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // Arrow length and head size follow the button's width, so one routine serves both sizes: m is
    // about 7.5 for the 29-unit button and 5.7 for the 22-unit one.
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2, m = 0.26f * r.w, k = 0.12f * r.w;
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStrokeWidth(vg, 1.7f);
    nvgStrokeColor(vg, hover ? colour::nearWhite() : colour::label());
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - m, cy + m);
    nvgLineTo(vg, cx - 2, cy + 2);
    nvgMoveTo(vg, cx + m, cy - m);
    nvgLineTo(vg, cx + 2, cy - 2);
    // Both variants share the two diagonal shafts. Shrink puts the heads at the inner ends,
    // pointing to the centre, and expand puts them at the outer ends.
    if (shrink) {
        nvgMoveTo(vg, cx - 2 - k, cy + 2);
        nvgLineTo(vg, cx - 2, cy + 2);
        nvgLineTo(vg, cx - 2, cy + 2 + k);
        nvgMoveTo(vg, cx + 2 + k, cy - 2);
        nvgLineTo(vg, cx + 2, cy - 2);
        nvgLineTo(vg, cx + 2, cy - 2 - k);
    } else {
        nvgMoveTo(vg, cx - m + k, cy + m);
        nvgLineTo(vg, cx - m, cy + m);
        nvgLineTo(vg, cx - m, cy + m - k);
        nvgMoveTo(vg, cx + m - k, cy - m);
        nvgLineTo(vg, cx + m, cy - m);
        nvgLineTo(vg, cx + m, cy - m + k);
    }
    nvgStroke(vg);
    // Cap and join stay in the NanoVG state, so the defaults are put back to keep later strokes
    // from getting round ends.
    nvgLineCap(vg, NVG_BUTT);
    nvgLineJoin(vg, NVG_MITER);
}

void DrawEye(NVGcontext* vg, const Rect& r, bool open) {
    const NVGcolor c = open ? colour::amber() : colour::dim();
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 11, cy);
    // A quadratic curve reaches half the height of its control point, so an offset of 13 makes
    // each lid 6.5 high.
    nvgQuadTo(vg, cx, cy - 13, cx + 11, cy);
    nvgQuadTo(vg, cx, cy + 13, cx - 11, cy);
    nvgClosePath(vg);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, 1.6f);
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, 3.2f);
    nvgFillColor(vg, c);
    nvgFill(vg);
    if (!open) {
        // The wide dark line goes first and clears a gap around the thin slash, which would
        // otherwise merge with the eye's outline.
        line(vg, cx - 9, cy + 8, cx + 9, cy - 8, nvgRGB(16, 18, 21), 4);
        line(vg, cx - 9, cy + 8, cx + 9, cy - 8, c, 1.6f);
    }
}

void DrawMainButton(NVGcontext* vg, const Rect& r, bool running, bool hover, bool pressed) {
    if (running) {
        nvgBeginPath(vg);
        // The running glow is painted up to 30 units outside r on every side, so whoever clips or
        // repaints this button has to allow for that margin.
        nvgRect(vg, r.x - 30, r.y - 30, r.w + 60, r.h + 60);
        nvgFillPaint(vg, nvgBoxGradient(vg, r.x, r.y, r.w, r.h, 12, 26, colour::cyan(hover ? 55 : 40), colour::cyan(0)));
        nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 12);
    nvgFillPaint(vg, running ? nvgLinearGradient(vg, 0, r.y, 0, r.y + r.h, nvgRGB(16, 44, 48), nvgRGB(12, 32, 35))
                             : nvgLinearGradient(vg, 0, r.y, 0, r.y + r.h, nvgRGB(44, 36, 24), nvgRGB(33, 28, 20)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 12);
    // Transparent in the middle and tinted towards the border, this second fill adds an inner glow
    // over the base gradient.
    nvgFillPaint(vg, nvgBoxGradient(vg, r.x, r.y, r.w, r.h, 12, 18, nvgRGBA(0, 0, 0, 0),
                                    running ? colour::cyan(20) : colour::amber(25)));
    nvgFill(vg);
    nvgBeginPath(vg);
    // Half of the 2.5 stroke lies on each side of its path, so the inset of 1.5 keeps the border
    // inside the button.
    nvgRoundedRect(vg, r.x + 1.5f, r.y + 1.5f, r.w - 3, r.h - 3, 11);
    nvgStrokeWidth(vg, 2.5f);
    nvgStrokeColor(vg, running ? colour::cyan() : colour::amber(pressed ? 255 : hover ? 230 : 190));
    nvgStroke(vg);

    const char* label = T(running ? "STOP TIMER" : "START TIMER");
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 37);
    const float W = TrackedWidth(vg, label, 5.5f);
    // The 121 units are kept back for the icon and the margins. In a button 523 wide, 402 remain;
    // a label measuring 500 would be drawn at 37 * 402 / 500, about 29.7, with its spacing reduced
    // by the same factor.
    const float room = r.w - 121;
    const float size = room > 0 && room < W ? room * 37 / W : 37;
    const float spacing = 5.5f * size / 37;
    nvgFontSize(vg, size);
    int chars = 0;
    // Counts characters and not bytes by skipping UTF-8 continuation bytes. Otherwise each
    // accented letter would add a gap too many and push the group off centre.
    for (const char* p = label; *p; ++p) chars += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    const float tw = TrackedWidth(vg, label, 0) ;
    // Gaps lie between characters, hence one fewer than their number, and never below 0 for an
    // empty label. The 61 is the distance from the icon's left edge to the text.
    const float group = float(std::max(chars - 1, 0)) * spacing + tw + 61;
    const float S = r.x + r.w / 2 - group / 2 - 6, U = r.y + r.h / 2;
    const NVGcolor ic = running ? colour::cyan() : colour::amber();
    nvgBeginPath(vg);
    if (running) {
        nvgRoundedRect(vg, S, U - 16.5f, 33, 33, 2);
    } else {
        nvgMoveTo(vg, S + 4, U - 18.15f);
        nvgLineTo(vg, S + 35, U);
        nvgLineTo(vg, S + 4, U + 18.15f);
        nvgClosePath(vg);
    }
    nvgFillColor(vg, ic);
    nvgFill(vg);
    // The label is drawn twice, blurred for the glow and then sharp on top. Blur must return to 0
    // in between, which also leaves it off for later text.
    nvgFontBlur(vg, 8);
    nvgFillColor(vg, running ? colour::cyan(55) : colour::amber(70));
    DrawTracked(vg, S + 61, U + 1, label, spacing, 0);
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, ic);
    DrawTracked(vg, S + 61, U + 1, label, spacing, 0);
}

void DrawSettingsButton(NVGcontext* vg, const Rect& r, bool hover, bool pressed) {
    nvgBeginPath(vg);
    // Larger than the button by 10 units on three sides and 14 below, because the shadow is
    // shifted down by 4.
    nvgRect(vg, r.x - 10, r.y - 10, r.w + 20, r.h + 24);
    nvgFillPaint(vg, nvgBoxGradient(vg, r.x, r.y + 4, r.w, r.h, 12, 12, nvgRGBA(0, 0, 0, 110), nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 12);
    nvgFillPaint(vg, pressed ? nvgLinearGradient(vg, 0, r.y, 0, r.y + r.h, nvgRGB(36, 38, 42), nvgRGB(40, 42, 46))
                             : nvgLinearGradient(vg, 0, r.y, 0, r.y + r.h, hover ? nvgRGB(52, 54, 59) : nvgRGB(46, 48, 52),
                                                 nvgRGB(38, 40, 44)));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGB(20, 21, 24));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    line(vg, r.x + 12, r.y + 1.5f, r.x + r.w - 12, r.y + 1.5f, nvgRGB(70, 72, 77), 1);

    const char* label = T("SETTINGS");
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 24);
    int chars = 0;
    for (const char* p = label; *p; ++p) chars += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    const float room = r.w - 76;
    const float width = TrackedWidth(vg, label, 0);
    float spacing = 4;
    // Letter spacing gives way before font size. In a button 201 wide the room is 125; eight
    // letters measuring 104 need 132 at spacing 4, so the spacing becomes 21 / 7 = 3. It stops at
    // 1.5, and the size shrinks only if the label is still too wide.
    if (float(chars - 1) * 4 + width > room) spacing = std::max((room - width) / float(std::max(chars - 1, 1)), 1.5f);
    const float Tw = TrackedWidth(vg, label, spacing);
    const float size = Tw > room && room > 0 ? room * 24 / Tw : 24;
    spacing *= size / 24;
    nvgFontSize(vg, size);
    // Measured again because the font size may have changed since the first measurement; the 48 is
    // the offset of the text from the gear's left side.
    const float group = float(std::max(chars - 1, 0)) * spacing + TrackedWidth(vg, label, 0) + 48;
    const float G = r.x + r.w / 2 - group / 2;
    Gear(vg, G + 17, r.y + r.h / 2, 17, nvgRGB(150, 153, 158));
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, colour::light());
    DrawTracked(vg, G + 48, r.y + r.h / 2 + 1, label, spacing, 0);
}

// ---- small parameter controls

void DrawToggle(NVGcontext* vg, const Rect& r, bool on, bool hover) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, r.h / 2);
    nvgFillColor(vg, on ? nvgRGB(14, 60, 66) : nvgRGB(36, 38, 42));
    nvgFill(vg);
    nvgStrokeWidth(vg, 1.5f);
    nvgStrokeColor(vg, on ? colour::cyan(hover ? 255 : 210) : nvgRGB(70, 73, 78));
    nvgStroke(vg);
    // The knob keeps 4 units of track around it: a toggle 22 high gets a radius of 7.
    const float k = r.h / 2 - 4;
    if (!on) {
        nvgBeginPath(vg);
        nvgCircle(vg, r.x + r.h / 2, r.y + r.h / 2, k);
        nvgFillColor(vg, nvgRGB(130, 133, 138));
        nvgFill(vg);
        return;
    }
    const float cx = r.x + r.w - r.h / 2, cy = r.y + r.h / 2;
    nvgBeginPath(vg);
    // The halo's radius is three times the knob's, so on a toggle 22 high it reaches 21 units from
    // the knob's centre and spills over the track's edge.
    nvgCircle(vg, cx, cy, 3 * k);
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, k / 2, 3 * k, nvgTransRGBAf(colour::cyan(), 0.45f),
                                       nvgTransRGBAf(colour::cyan(), 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, k);
    nvgFillColor(vg, colour::cyan());
    nvgFill(vg);
}

void DrawStepper(NVGcontext* vg, const Rect& r, const std::string& text, bool minusHot, bool plusHot) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, nvgRGB(26, 28, 31));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGB(64, 67, 72));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // Each divider stands one height in from its end, which makes the button areas square. A
    // stepper of 134 by 26 keeps 82 units for the value.
    line(vg, r.x + r.h, r.y + 5, r.x + r.h, r.y + r.h - 5, nvgRGB(52, 54, 59), 1);
    line(vg, r.x + r.w - r.h, r.y + 5, r.x + r.w - r.h, r.y + r.h - 5, nvgRGB(52, 54, 59), 1);
    auto bar = [&](float x, float y, float w, float h, bool hot) {
        nvgBeginPath(vg);
        nvgRect(vg, x, y, w, h);
        nvgFillColor(vg, hot ? colour::cyan() : colour::label());
        nvgFill(vg);
    };
    // One bar forms the minus, and two crossing bars form the plus; each is offset by half its
    // size to stay centred.
    bar(r.x + r.h / 2 - 5, r.y + r.h / 2 - 0.75f, 10, 1.5f, minusHot);
    bar(r.x + r.w - r.h / 2 - 5, r.y + r.h / 2 - 0.75f, 10, 1.5f, plusHot);
    bar(r.x + r.w - r.h / 2 - 0.75f, r.y + r.h / 2 - 5, 1.5f, 10, plusHot);
    nvgFontFace(vg, "Rajdhani");
    nvgFontSize(vg, 24);
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, colour::amber());
    nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    nvgText(vg, r.x + r.w / 2, r.y + r.h / 2 + 1, text.c_str(), nullptr);
}

void DrawSegmented(NVGcontext* vg, const Rect& r, const char* const* items, int count, int selected, int hovered) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, nvgRGB(26, 28, 31));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGB(64, 67, 72));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // Without items only the frame is drawn, and the division by count below is never reached.
    if (count <= 0) return;
    const float s = r.w / float(count);
    for (int i = 0; i < count; ++i) {
        // Each cell is inset by 2 on every side: four items in 168 units get 42 each and a
        // highlight 38 wide.
        const Rect cell{r.x + float(i) * s + 2, r.y + 2, s - 4, r.h - 4};
        // An index of -1 matches no cell, so it stands for no selection or no hover. When one cell
        // is both, the selected colours win.
        if (i == selected || i == hovered) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, cell.x, cell.y, cell.w, cell.h, 4);
            nvgFillColor(vg, i == selected ? nvgRGB(14, 60, 66) : nvgRGB(40, 42, 46));
            nvgFill(vg);
            if (i == selected) {
                nvgStrokeColor(vg, colour::cyan(200));
                nvgStrokeWidth(vg, 1);
                nvgStroke(vg);
            }
        }
        const char* text = T(items[i]);
        nvgFontFace(vg, "Saira");
        nvgFontSize(vg, 19);
        const float w = TrackedWidth(vg, text, 0);
        // Leaves 4 units on each side within the cell. With 42 units per item the text may take
        // 30, so a word 40 wide at size 19 is drawn at 14.25. Each item is fitted by itself, so
        // sizes can differ within a row.
        const float a = s - 4 - 8;
        nvgFontSize(vg, a > 0 && a < w ? 19 * a / w : 19);
        nvgFillColor(vg, i == selected ? colour::cyan() : colour::label());
        nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
        nvgText(vg, cell.x + cell.w / 2, cell.y + cell.h / 2 + 0.5f, text, nullptr);
    }
}

void DrawResetButton(NVGcontext* vg, const Rect& r, bool armed, bool hover) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    // The armed colours take precedence over hover, so the warning stays visible with the pointer
    // on the button.
    nvgFillColor(vg, armed ? nvgRGB(70, 30, 26) : hover ? nvgRGB(44, 46, 50) : nvgRGB(34, 36, 40));
    nvgFill(vg);
    nvgStrokeWidth(vg, 1.5f);
    nvgStrokeColor(vg, armed ? nvgRGB(255, 110, 90) : nvgRGB(70, 73, 78));
    nvgStroke(vg);
    // The limit leaves 8 units free at each side, so a long translation of either label shrinks
    // instead of touching the border.
    LabelFit(vg, T(armed ? "CONFIRM?" : "RESET"), 1, "Saira", r.x + r.w / 2, r.y + r.h / 2 + 0.5f, 16,
             armed ? nvgRGB(255, 140, 120) : colour::light(), 2.6f, r.w - 16);
}

}  // namespace horvel::ui
