/*
 * Paints the whole editor at fixed coordinates from a Model and tells which clickable area lies
 * under a point. Draw goes from back to front: background, header, cards, card contents, buttons,
 * footer. The helpers pass font, colour and alignment on through the canvas context, so a width is
 * measured only after the font for it has been set. HitAt works from the layout rectangles, while
 * most drawing code repeats the same numbers as literals; moving an area means changing both.
 * Nothing is kept between calls, so hover and press come in as arguments.
 */
#include "link_draw.h"

#include "brand/brand_mark.h"
#include "texts.h"

#include <algorithm>
#include <string>

namespace pausanne_link::ui {

namespace {

// Translucent uses of cyan and amber repeat these numbers in nvgRGBA calls further down, so a
// change of shade has to be made there too.
const NVGcolor kCyan = nvgRGB(62, 232, 242);
const NVGcolor kAmber = nvgRGB(255, 183, 74);
const NVGcolor kGrey = nvgRGB(138, 141, 147);
const NVGcolor kDim = nvgRGB(154, 157, 163);
const NVGcolor kLight = nvgRGB(232, 233, 235);
const NVGcolor kHint = nvgRGB(110, 113, 119);

// Half-open on both axes, so touching areas never share a point: y = 128 is outside kRow0 (70 to
// 128) and inside kRow1.
bool inside(const Rect& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// Sets all three values together because each persists in the context and would otherwise carry
// over from the text drawn before.
void setFont(NVGcontext* vg, const char* face, float size, float spacing) {
    nvgFontFace(vg, face);
    nvgFontSize(vg, size);
    nvgTextLetterSpacing(vg, spacing);
}

// Measures with whatever font, size and spacing are current, so setFont must come first.
float advance(NVGcontext* vg, const char* text) { return nvgTextBounds(vg, 0, 0, text, nullptr, nullptr); }

// Sets face, size and spacing, both shrunk in proportion when the text is wider than width.
void fit(NVGcontext* vg, const char* face, float size, float spacing, float width, const char* text) {
    setFont(vg, face, size, spacing);
    const float w = advance(vg, text);
    if (w > 0 && w > width) {
        // Width grows with both size and spacing, so both take the same factor. A text 380 wide in
        // a width of 342 gives k = 0.9: size 10 becomes 9 and spacing 3 becomes 2.7.
        const float k = width / w;
        nvgFontSize(vg, size * k);
        nvgTextLetterSpacing(vg, spacing * k);
    }
}

// A fitWidth of 0 draws at the given size however wide the text gets. The caller's align is
// horizontal only; y is the vertical middle of the line. Font, colour and alignment stay set
// afterwards.
void text(NVGcontext* vg, const char* face, float size, float spacing, float fitWidth, NVGcolor colour, int align,
          float x, float y, const char* s) {
    if (fitWidth > 0) fit(vg, face, size, spacing, fitWidth, s);
    else setFont(vg, face, size, spacing);
    nvgFillColor(vg, colour);
    nvgTextAlign(vg, align | NVG_ALIGN_MIDDLE);
    nvgText(vg, x, y, s, nullptr);
}

void roundedFill(NVGcontext* vg, float x, float y, float w, float h, float r, NVGcolor c) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, r);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

void roundedStroke(NVGcontext* vg, float x, float y, float w, float h, float r, NVGcolor c, float width) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, r);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
}

void line(NVGcontext* vg, float x0, float y0, float x1, float y1, NVGcolor c) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, x0, y0);
    nvgLineTo(vg, x1, y1);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
}

// ---- left card

void drawLabel(NVGcontext* vg, const char* s) {
    // The left card's texts start at 42 and are held to 342, ending at 384, 20 points short of the
    // card's right edge.
    text(vg, "Michroma", 10, 3, 342, nvgRGB(201, 203, 207), NVG_ALIGN_LEFT, 42, 91, s);
}

void drawClock(NVGcontext* vg, const std::string& s, NVGcolor colour, bool glow) {
    setFont(vg, "Rajdhani", 78, 0);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    if (glow) {
        // The glow is the same string drawn blurred and faint first, so that the sharp digits land
        // on top of it.
        nvgFontBlur(vg, 14);
        nvgFillColor(vg, nvgTransRGBAf(colour, 0.28f));
        nvgText(vg, 40, 152, s.c_str(), nullptr);
        // Blur is context state too; left on, it would soften the digits below and the text after
        // them.
        nvgFontBlur(vg, 0);
    }
    nvgFillColor(vg, colour);
    nvgText(vg, 40, 152, s.c_str(), nullptr);
}

void drawTitle(NVGcontext* vg, const char* s) {
    text(vg, "Rajdhani", 34, 0.5f, 342, nvgRGB(200, 202, 206), NVG_ALIGN_LEFT, 42, 148, s);
}

// A second line lands at 227, just above the progress bar at 232.
void drawHint(NVGcontext* vg, const char* s) { WrapText(vg, "Michroma", 9.5f, 2, kGrey, 42, 210, 342, 17, s); }

void drawProgress(NVGcontext* vg, double fraction, NVGcolor colour) {
    roundedFill(vg, 42, 232, 342, 4, 2, nvgRGB(45, 47, 51));
    // Only the upper end is clamped; a fraction of zero or less leaves the bare track.
    fraction = std::min(fraction, 1.0);
    // The bar is at least 4 wide, twice its corner radius, so a tiny fraction still has round
    // ends: 0.005 would give 1.71 and is drawn as 4.
    if (fraction > 0) roundedFill(vg, 42, 232, std::max(342.0f * float(fraction), 4.0f), 4, 2, colour);
}

// The state decides first, and only Running goes on to the phase. Any phase other than the three
// named ones is shown as the ordinary countdown.
void drawLeftCard(NVGcontext* vg, const Model& m) {
    const int32_t lang = m.language;
    switch (m.state) {
        case Launching:
            drawLabel(vg, Text(BreakInLabel, lang));
            drawTitle(vg, Text(OpeningTitle, lang));
            drawHint(vg, Text(DimsScreensHint, lang));
            return;
        case Running: break;
        default:  // Off, Missing
            drawLabel(vg, Text(AppLabel, lang));
            drawTitle(vg, Text(NotRunningTitle, lang));
            drawHint(vg, Text(m.state == Missing ? NotFoundHint : ClickOpenHint, lang));
            return;
    }
    if (m.phase == "break") {
        drawLabel(vg, Text(BreakLabel, lang));
        drawClock(vg, Clock(m.breakRemainingMs), kCyan, true);
        drawHint(vg, Text(ScreensDimmedHint, lang));
        // The bar empties as the break passes: breakMin 5 with 150000 ms left gives 150000 /
        // 300000 = 0.5. A zero breakMin gives an empty bar instead of a division by zero.
        drawProgress(vg, m.breakMin > 0 ? m.breakRemainingMs / (double(m.breakMin) * 60000.0) : 0.0,
                     nvgRGBA(62, 232, 242, 160));
    } else if (m.phase == "bypass") {
        drawLabel(vg, Text(BypassLabel, lang));
        drawClock(vg, Clock(m.bypassRemainingMs), kDim, false);
        drawHint(vg, Text(ActiveAgainHint, lang));
    } else if (m.phase == "stopped") {
        drawLabel(vg, Text(StoppedLabel, lang));
        drawClock(vg, "--:--", kDim, false);
        drawHint(vg, Text(ResumeHint, lang));
    } else {
        drawLabel(vg, Text(m.idle ? IdleLabel : BreakInLabel, lang));
        drawClock(vg, Clock(m.remainingMs), m.idle ? kDim : kAmber, !m.idle);
        drawHint(vg, Summary(m).c_str());
        // Runs the other way from the break bar, filling as remainingMs falls; a zero totalMs
        // leaves it empty.
        drawProgress(vg, m.totalMs > 0 ? 1.0 - m.remainingMs / m.totalMs : 0.0, kGrey);
    }
}

// ---- right card

void drawOptionRow(NVGcontext* vg, const Rect& row, const char* title, const char* hint) {
    // Texts are held to 196, so they end at 630, 14 points before the switch at 644.
    text(vg, "Saira", 14, 0, 196, kLight, NVG_ALIGN_LEFT, row.x, row.y + 22, title);
    text(vg, "Saira", 11, 0, 196, kHint, NVG_ALIGN_LEFT, row.x, row.y + 40, hint);
    line(vg, row.x, row.y + row.h, row.x + row.w, row.y + row.h, nvgRGB(36, 38, 42));
}

void drawBypassRow(NVGcontext* vg, const Model& m, Hit hover, Hit pressed) {
    const int32_t lang = m.language;
    text(vg, "Saira", 14, 0, 120, kLight, NVG_ALIGN_LEFT, 434, 208, Text(BypassTitle, lang));
    WrapText(vg, "Saira", 11, 0, kHint, 434, 226, 120, 13, Text(BypassHint, lang));
    // Uses the same test as HitAt, so END is painted exactly when it can be hit; the early return
    // keeps the field and START from being painted as well.
    if (ShowsEndButton(m)) {
        roundedFill(vg, 596, 201, 86, 28, 7, hover == Hit::EndBypass ? nvgRGB(20, 58, 62) : nvgRGB(15, 42, 45));
        roundedStroke(vg, 596.5f, 201.5f, 85, 27, 7, kCyan, 1);
        text(vg, "Michroma", 8.5f, 1.5f, 76, kCyan, NVG_ALIGN_CENTER, 639, 215, Text(EndButton, lang));
        return;
    }
    roundedFill(vg, 562, 201, 58, 28, 7, nvgRGB(16, 18, 21));
    // The press counts as well as the hover, so the outline stays bright while a drag leaves the
    // field.
    const bool active = hover == Hit::Minutes || pressed == Hit::Minutes;
    roundedStroke(vg, 562.5f, 201.5f, 57, 27, 7, nvgRGBA(255, 183, 74, active ? 255 : 190), 1);
    const std::string number = std::to_string(m.bypassMinutes);
    setFont(vg, "Rajdhani", 17, 0);
    const float wN = advance(vg, number.c_str());
    setFont(vg, "Saira", 10, 0);
    const float wM = advance(vg, "min");
    // Number and unit use different fonts, so each is measured under its own and the pair is
    // centred on 591, the middle of the field. With wN = 26 and wM = 20 the pair is 50 wide: the
    // number starts at 566 and the unit at 596.
    const float x0 = 591 - (wN + 4 + wM) / 2;
    text(vg, "Rajdhani", 17, 0, 0, kAmber, NVG_ALIGN_LEFT, x0, 216, number.c_str());
    text(vg, "Saira", 10, 0, 0, kGrey, NVG_ALIGN_LEFT, x0 + wN + 4, 216, "min");

    const bool hovered = hover == Hit::StartBypass;
    // Pressed outranks hovered for the body, while the outline follows hover alone.
    const NVGcolor body = pressed == Hit::StartBypass ? nvgRGB(60, 62, 66) : hovered ? nvgRGB(52, 54, 58)
                                                                                    : nvgRGB(42, 44, 48);
    roundedFill(vg, 626, 201, 56, 28, 7, body);
    roundedStroke(vg, 626.5f, 201.5f, 55, 27, 7, hovered ? nvgRGB(90, 93, 99) : nvgRGB(62, 65, 70), 1);
    text(vg, "Michroma", 8.5f, 1.5f, 46, nvgRGB(213, 215, 218), NVG_ALIGN_CENTER, 654, 215, Text(StartButton, lang));
}

// ---- buttons and footer

void drawBreakNow(NVGcontext* vg, const Model& m, Hit hover, Hit pressed) {
    const bool dimmed = InBreak(m);
    const bool hovered = hover == Hit::BreakNow;
    if (!dimmed) {
        const NVGpaint glow = nvgBoxGradient(vg, 22, 266, 382, 54, 12, 14, nvgRGBA(62, 232, 242, hovered ? 110 : 70),
                                             nvgRGBA(0, 0, 0, 0));
        nvgBeginPath(vg);
        // The button's rectangle grown by 14, the gradient's feather, on each side, which gives
        // the glow room to fade. The body painted next covers its middle.
        nvgRect(vg, 8, 252, 410, 82);
        nvgFillPaint(vg, glow);
        nvgFill(vg);
    }
    // The order matters: a press outranks dimming, and dimming outranks hover, so the button does
    // not light up under the pointer during a break.
    const NVGcolor body = pressed == Hit::BreakNow ? nvgRGB(22, 64, 68)
                          : dimmed                 ? nvgRGB(15, 42, 45)
                          : hovered                ? nvgRGB(18, 52, 56)
                                                   : nvgRGB(15, 42, 45);
    roundedFill(vg, 22, 266, 382, 54, 12, body);
    roundedStroke(vg, 23, 267, 380, 52, 12, nvgRGBA(62, 232, 242, dimmed ? 90 : 255), 2);
    const NVGcolor label = nvgRGBA(62, 232, 242, dimmed ? 110 : 255);
    const char* s = Text(BreakNowButton, m.language);
    setFont(vg, "Michroma", 14, 4);
    const float w = advance(vg, s);
    // The two bars and the label are centred together on 213. The width is capped at 292 because
    // text shrinks a longer label to that. With w = 174, x0 is 113, the bars stand at 113 and 122
    // and the label starts at 141.
    const float x0 = 213 - (std::min(w, 292.0f) + 26) / 2;
    roundedFill(vg, x0, 284, 5, 18, 1.5f, label);
    roundedFill(vg, x0 + 9, 284, 5, 18, 1.5f, label);
    text(vg, "Michroma", 14, 4, 292, label, NVG_ALIGN_LEFT, x0 + 28, 293, s);
}

void drawOpen(NVGcontext* vg, const Model& m, Hit hover, Hit pressed) {
    const bool hovered = hover == Hit::OpenApp;
    const NVGcolor body = pressed == Hit::OpenApp ? nvgRGB(56, 58, 62) : hovered ? nvgRGB(50, 52, 56)
                                                                                : nvgRGB(42, 44, 48);
    roundedFill(vg, 418, 266, 280, 54, 12, body);
    roundedStroke(vg, 418.5f, 266.5f, 279, 53, 12, hovered ? nvgRGB(90, 93, 99) : nvgRGB(62, 65, 70), 1);
    text(vg, "Michroma", 11, 2.5f, 250, nvgRGB(213, 215, 218), NVG_ALIGN_CENTER, 558, 293, Text(OpenButton, m.language));
}

void drawFooter(NVGcontext* vg, const Model& m, const char* prefix) {
    line(vg, 0, 336, 720, 336, nvgRGB(29, 31, 35));
    // A null prefix becomes an empty string, since std::string must not be built from null.
    const std::string left = std::string(prefix ? prefix : "") + Text(AudioUnchanged, m.language);
    text(vg, "Michroma", 9.5f, 2.5f, 420, kHint, NVG_ALIGN_LEFT, 22, 354, left.c_str());
    setFont(vg, "Michroma", 10, 3);
    const float w = advance(vg, "KELVANE AUDIO");
    text(vg, "Michroma", 10, 3, 0, nvgRGB(201, 203, 207), NVG_ALIGN_RIGHT, 698, 354, "KELVANE AUDIO");
    // Set to the left of the right-aligned name: its measured width, a gap of 10, then the glyph's
    // own width, 79 * 18 / 64 = 22.21875. A new glyph size needs a new width here.
    Mark(vg, 698 - w - 10 - 22.21875f, 354, 18);
}

}  // namespace

bool ShowsEndButton(const Model& m) { return m.state == Running && m.phase == "bypass"; }
bool InBreak(const Model& m) { return m.running && m.phase == "break"; }

Hit HitAt(const Model& m, float x, float y) {
    using namespace layout;
    if (inside(kBreakNow, x, y)) return Hit::BreakNow;
    if (inside(kOpenApp, x, y)) return Hit::OpenApp;
    if (inside(kRow0, x, y)) return Hit::AutoStart;
    if (inside(kRow1, x, y)) return Hit::RestartOnPlay;
    // END overlaps the field and covers START, so it has to be tested before them: (600, 210) is
    // EndBypass while END shows and Minutes otherwise.
    if (ShowsEndButton(m) && inside(kEndBypass, x, y)) return Hit::EndBypass;
    if (inside(kMinutes, x, y)) return Hit::Minutes;
    if (inside(kStartBypass, x, y)) return Hit::StartBypass;
    return Hit::None;
}

float Mark(NVGcontext* vg, float x, float y, float size) {
    cohera::ui::DrawBrandMark(vg, x, y, size, nvgRGB(255, 255, 255), kAmber);
    return 79.0f * size / 64.0f;
}

void Toggle(NVGcontext* vg, const Rect& r, bool on, bool hovered) {
    roundedFill(vg, r.x, r.y, r.w, r.h, r.h / 2, on ? nvgRGB(31, 94, 99) : nvgRGB(58, 60, 64));
    if (hovered) roundedStroke(vg, r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1, r.h / 2, nvgRGBA(255, 255, 255, 40), 1);
    // Leaves 3 points between knob and track. For a track at x 644, 38 wide and 20 high, the
    // radius is 7 and the centre moves from 654 (off) to 672 (on).
    const float radius = (r.h - 6) / 2;
    const float cx = on ? r.x + r.w - 3 - radius : r.x + 3 + radius;
    nvgBeginPath(vg);
    nvgCircle(vg, cx, r.y + r.h / 2, radius);
    nvgFillColor(vg, on ? kCyan : kGrey);
    nvgFill(vg);
}

int WrapText(NVGcontext* vg, const char* face, float size, float spacing, NVGcolor colour, float x, float y,
             float maxWidth, float lineHeight, const char* s) {
    setFont(vg, face, size, spacing);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    nvgFillColor(vg, colour);
    if (advance(vg, s) <= maxWidth) {
        nvgText(vg, x, y, s, nullptr);
        return 1;
    }
    const std::string all(s);
    size_t brk = std::string::npos;
    // Looks for the last space whose preceding text still fits. Prefixes only get wider, so the
    // search stops at the first that does not.
    for (size_t sp = all.find(' '); sp != std::string::npos; sp = all.find(' ', sp + 1)) {
        const std::string prefix = all.substr(0, sp);
        if (advance(vg, prefix.c_str()) > maxWidth) break;
        brk = sp;
    }
    // Either there is no space or the first word alone is too wide.
    if (brk == std::string::npos) {
        text(vg, face, size, spacing, maxWidth, colour, NVG_ALIGN_LEFT, x, y, s);
        return 1;
    }
    // The space at the break is dropped: "aa bb cc" broken at index 5 gives "aa bb" and "cc".
    const std::string first = all.substr(0, brk), second = all.substr(brk + 1);
    // Drawn before the second line because that one goes through text, which may shrink the font.
    nvgText(vg, x, y, first.c_str(), nullptr);
    text(vg, face, size, spacing, maxWidth, colour, NVG_ALIGN_LEFT, x, y + lineHeight, second.c_str());
    return 2;
}

void Draw(NVGcontext* vg, const Model& m, Hit hover, Hit pressed, const char* footerPrefix) {
    // Paired with nvgRestore at the end, so the font, paint and alignment set here do not reach
    // the caller.
    nvgSave(vg);
    // Background.
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 720, 372);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, 372, nvgRGB(45, 47, 51), nvgRGB(35, 37, 40)));
    nvgFill(vg);

    // Header: mark, product name, status pill.
    const float x1 = 22 + Mark(vg, 22, 33, 26) + 16;
    text(vg, "Michroma", 15, 4, 0, kLight, NVG_ALIGN_LEFT, x1, 33, "KV");
    setFont(vg, "Michroma", 15, 4);
    // Measured with its trailing space, under the same font as the drawing, so the second part of
    // the name starts one space and 4 points further on.
    const float prefixW = advance(vg, "KV ");
    text(vg, "Michroma", 15, 4, 0, kDim, NVG_ALIGN_LEFT, x1 + 4 + prefixW, 33, "PAUSANNE LINK");

    const NVGcolor pill = m.state == Running ? kCyan : m.state == Launching ? kAmber : kGrey;
    const char* pillText = Text(m.state == Running ? AppRunning : m.state == Launching ? AppStarting : AppOff, m.language);
    setFont(vg, "Michroma", 10.5f, 2.5f);
    const float w0 = advance(vg, pillText);
    text(vg, "Michroma", 10.5f, 2.5f, 150, pill, NVG_ALIGN_RIGHT, 698, 33, pillText);
    // The cap matches the fit width of the pill text, so the dot keeps its distance of 14 even
    // from a shrunk text: w0 = 180 counts as 150 and puts the dot at 534.
    const float dotX = 698 - std::min(w0, 150.0f) - 14;
    nvgBeginPath(vg);
    nvgCircle(vg, dotX, 33, 11);
    nvgFillPaint(vg, nvgRadialGradient(vg, dotX, 33, 3, 11, nvgTransRGBAf(pill, 0.45f), nvgRGBA(0, 0, 0, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, dotX, 33, 5);
    nvgFillColor(vg, pill);
    nvgFill(vg);

    // Cards.
    for (float x : {22.0f, 418.0f}) {
        // Left card 22 to 404, right card 418 to 698. The comparison is exact because x holds the
        // very same literal.
        const float w = x == 22.0f ? 382.0f : 280.0f;
        roundedFill(vg, x, 64, w, 188, 12, nvgRGB(22, 23, 26));
        roundedStroke(vg, x + 0.5f, 64.5f, w - 1, 187, 12, nvgRGB(42, 44, 48), 1);
    }
    drawLeftCard(vg, m);

    drawOptionRow(vg, layout::kRow0, Text(AutoStartTitle, m.language), Text(AutoStartHint, m.language));
    Toggle(vg, layout::kToggle0, m.autoStart, hover == Hit::AutoStart);
    drawOptionRow(vg, layout::kRow1, Text(RestartTitle, m.language), Text(RestartHint, m.language));
    Toggle(vg, layout::kToggle1, m.restartOnPlay, hover == Hit::RestartOnPlay);
    drawBypassRow(vg, m, hover, pressed);

    drawBreakNow(vg, m, hover, pressed);
    drawOpen(vg, m, hover, pressed);
    drawFooter(vg, m, footerPrefix);
    nvgRestore(vg);
}

}  // namespace pausanne_link::ui
