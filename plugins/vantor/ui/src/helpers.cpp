// KV Vantor's small drawing helpers.
#include "pc/ui/helpers.h"

#include <algorithm>
#include <cmath>

#include "brand/brand_mark.h"
#include "brand/cohera_ui.h"
#include "brand/tracked.h"

namespace pc::ui {

namespace {

// Paints the editor's framed controls from back to front, with the body first and highlights,
// knobs or spans above it, because later paint covers earlier paint. Text mostly goes through Font
// and then sk_ui::DrawTracked, whose last argument places it left (0), centred (1) or right (2) of
// the given x. Drawing and measuring both read the context's current font, so face and size must
// be set before either. kCyan is the lit colour; translucent variants repeat its 62, 232, 242 as
// literals, so a new hue has to be changed there too.
const NVGcolor kCyan = nvgRGBA(62, 232, 242, 255);

// Blur is part of the context's state like face and size, so it is reset here; otherwise a blur
// left by earlier drawing would soften this text as well.
void Font(NVGcontext* vg, const char* face, float size) {
    nvgFontFace(vg, face);
    nvgFontSize(vg, size);
    nvgFontBlur(vg, 0);
}

}  // namespace

void DrawSegmented(NVGcontext* vg, const Rect& r, const char* const* labels, int count, int selected, int hover,
                   float fontSize, float tracking) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, nvgRGBA(26, 28, 31, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(64, 67, 72, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // Leaving here also keeps the division below away from a zero count.
    if (count < 1) return;
    const float s = r.w / float(count);
    for (int i = 0; i < count; ++i) {
        // Each cell is inset by 3 on all sides, which leaves 6 units of frame between neighbours.
        // For a switch at x 80, 504 wide with three segments, s is 168 and the cells start at 83,
        // 251 and 419, each 162 wide.
        const Rect c{r.x + float(i) * s + 3, r.y + 3, s - 6, r.h - 6};
        NVGcolor text = nvgRGBA(176, 179, 185, 255);
        // Selection is tested before hover, so a cell that is both takes the selected look. An
        // index of -1 or beyond the last cell simply never equals i.
        if (i == selected) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, c.x, c.y, c.w, c.h, 4);
            nvgFillColor(vg, nvgRGBA(14, 60, 66, 255));
            nvgFill(vg);
            nvgStrokeColor(vg, nvgRGBA(62, 232, 242, 204));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
            text = kCyan;
        } else if (i == hover) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, c.x, c.y, c.w, c.h, 4);
            nvgFillColor(vg, nvgRGBA(40, 42, 46, 255));
            nvgFill(vg);
        }
        // A null table or a null entry is allowed: the cell keeps its highlight and has no text.
        if (!labels || !labels[i]) continue;
        Font(vg, "Saira", fontSize);
        // The label colour was held in a variable until now because painting the highlight uses
        // the same fill state.
        nvgFillColor(vg, text);
        sk_ui::DrawTracked(vg, c.x + c.w / 2, c.y + c.h / 2 + 0.5f, labels[i], tracking, 1);
    }
}

void RaisedButton(NVGcontext* vg, const Rect& r, bool lit, bool hover, float radius) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, radius);
    if (lit) {
        nvgFillPaint(vg, nvgLinearGradient(vg, r.x, r.y, r.x, r.y + r.h, kCyan, nvgRGBA(40, 200, 212, 255)));
        nvgStrokeColor(vg, kCyan);
    } else {
        const NVGcolor top = hover ? nvgRGBA(58, 61, 66, 255) : nvgRGBA(52, 55, 60, 255);
        const NVGcolor bottom = hover ? nvgRGBA(44, 46, 50, 255) : nvgRGBA(38, 40, 44, 255);
        nvgFillPaint(vg, nvgLinearGradient(vg, r.x, r.y, r.x, r.y + r.h, top, bottom));
        nvgStrokeColor(vg, nvgRGBA(74, 77, 83, 255));
    }
    // The branches above only choose paints. Fill and stroke then share the one path, which stays
    // current until the next nvgBeginPath.
    nvgFill(vg);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    if (!lit) return;
    nvgBeginPath(vg);
    nvgRect(vg, r.x - 14, r.y - 14, r.w + 28, r.h + 28);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, radius);
    // Winding the inner shape the other way turns it into a hole, so the glow is painted around
    // the button and does not tint its face. The outer rectangle reaches 14 units past each edge,
    // as far as the gradient's feather.
    nvgPathWinding(vg, NVG_CW);
    nvgFillPaint(vg, nvgBoxGradient(vg, r.x, r.y, r.w, r.h, radius, 14, nvgRGBA(62, 232, 242, 70),
                                    nvgRGBA(62, 232, 242, 0)));
    nvgFill(vg);
}

// The brand's panel in its dark look, which is KV Vantor's.
void InsetPanel(NVGcontext* vg, const Rect& r, float radius) {
    cohera::ui::InsetPanel(vg, {r.x, r.y, r.w, r.h}, radius, horvel::ui::InsetColours{});
}

void DrawStepper(NVGcontext* vg, const Rect& r, const char* value, bool minusHot, bool plusHot, float fontSize) {
    const float b = r.h;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, nvgRGBA(26, 28, 31, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(64, 67, 72, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    // With a field at x 80, 232 wide and 52 high, b is 52: the separators stand at 132 and 260,
    // and the sign centres at 106 and 286.
    nvgBeginPath(vg);
    nvgMoveTo(vg, r.x + b, r.y + 5);
    nvgLineTo(vg, r.x + b, r.y + r.h - 5);
    nvgMoveTo(vg, r.x + r.w - b, r.y + 5);
    nvgLineTo(vg, r.x + r.w - b, r.y + r.h - 5);
    nvgStrokeColor(vg, nvgRGBA(52, 54, 59, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    const NVGcolor idle = nvgRGBA(176, 179, 185, 255);
    nvgBeginPath(vg);
    nvgRect(vg, r.x + b / 2 - 7, r.y + r.h / 2 - 1, 14, 2);
    nvgFillColor(vg, minusHot ? kCyan : idle);
    nvgFill(vg);

    const float xr = r.x + r.w - b;
    nvgBeginPath(vg);
    nvgRect(vg, xr + b / 2 - 7, r.y + r.h / 2 - 1, 14, 2);
    // Both strokes of the plus belong to one path and are filled together, so their crossing is
    // not painted twice.
    nvgRect(vg, xr + b / 2 - 1, r.y + r.h / 2 - 7, 2, 14);
    nvgFillColor(vg, plusHot ? kCyan : idle);
    nvgFill(vg);

    Font(vg, "Rajdhani", fontSize);
    nvgFillColor(vg, nvgRGBA(255, 183, 74, 255));
    sk_ui::DrawTracked(vg, r.x + r.w / 2, r.y + r.h / 2 + 1, value, 0.5f, 1);
}

void DrawToggle(NVGcontext* vg, const Rect& r, bool on, bool hover) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, r.h / 2);
    nvgFillColor(vg, on ? nvgRGBA(14, 60, 66, 255) : nvgRGBA(36, 38, 42, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, on ? (hover ? kCyan : nvgRGBA(62, 232, 242, 210))
                          : (hover ? nvgRGBA(110, 113, 118, 255) : nvgRGBA(70, 73, 78, 255)));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);

    // The knob keeps 4 units of track around it, so the height must exceed 8. At 48 by 26 the
    // radius is 9 and the centre lies 13 from the left edge when off, 35 when on.
    const float k = r.h / 2 - 4;
    const float cy = r.y + r.h / 2;
    if (!on) {
        nvgBeginPath(vg);
        nvgCircle(vg, r.x + r.h / 2, cy, k);
        nvgFillColor(vg, nvgRGBA(130, 133, 138, 255));
        nvgFill(vg);
        return;
    }
    const float cx = r.x + r.w - r.h / 2;
    nvgBeginPath(vg);
    // The halo comes before the knob so that the knob covers its middle. At three knob radii it
    // spills beyond the track: for a height of 26 it reaches 27 from the centre, while the track
    // ends at 13.
    nvgCircle(vg, cx, cy, 3 * k);
    nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, 0.5f * k, 3 * k, nvgRGBAf(62 / 255.f, 232 / 255.f, 242 / 255.f, 0.45f),
                                       nvgRGBAf(62 / 255.f, 232 / 255.f, 242 / 255.f, 0)));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, k);
    nvgFillColor(vg, kCyan);
    nvgFill(vg);
}

void DrawBar(NVGcontext* vg, const Rect& r, const char* label, const char* value, float from, float to, bool lit,
             bool enabled, bool hover, float fontSize) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 5);
    nvgFillColor(vg, nvgRGBA(22, 24, 28, 255));
    nvgFill(vg);
    nvgStrokeColor(vg, hover && enabled ? nvgRGBA(90, 94, 100, 255) : nvgRGBA(44, 47, 52, 255));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    if (enabled) {
        const float u = r.w - 6;
        const float pa = r.x + 3 + from * u, pb = r.x + 3 + to * u;
        // Sorting the two ends lets a span run either way. With w 206 at x 100, from 0.5 and to
        // 0.25 give 203 and 153, hence left 153 and width 50. Fractions outside 0 to 1 would paint
        // past the frame, so callers keep them in range.
        const float left = std::min(pa, pb), width = std::fabs(pb - pa);
        nvgBeginPath(vg);
        nvgRect(vg, left, r.y + 3, width, r.h - 6);
        nvgFillColor(vg, nvgRGBA(62, 232, 242, lit ? 70 : 40));
        nvgFill(vg);
        nvgBeginPath(vg);
        // This brighter line lies on the lowest 2 units of the span, both ending 3 above the bar's
        // bottom edge.
        nvgRect(vg, left, r.y + r.h - 5, width, 2);
        nvgFillColor(vg, nvgRGBA(62, 232, 242, lit ? 230 : 120));
        nvgFill(vg);
    }
    const NVGcolor grey = nvgRGBA(88, 91, 97, 255);
    Font(vg, "Saira", fontSize);
    nvgFillColor(vg, enabled ? nvgRGBA(176, 179, 185, 255) : grey);
    sk_ui::DrawTracked(vg, r.x + 9, r.y + r.h / 2 + 0.5f, label, 1, 0);
    // The value has a fixed size; fontSize applies to the label alone.
    Font(vg, "Rajdhani", 19);
    nvgFillColor(vg, enabled ? nvgRGBA(214, 216, 220, 255) : grey);
    sk_ui::DrawTracked(vg, r.x + r.w - 9, r.y + r.h / 2 + 1, value, 0.3f, 2);
}

float DrawLink(NVGcontext* vg, float x, float y, const char* text, bool hot, float fontSize) {
    nvgFillColor(vg, hot ? kCyan : nvgRGBA(62, 232, 242, 205));
    Font(vg, "Saira", fontSize);
    sk_ui::DrawTracked(vg, x, y, text, 0.4f, 0);
    // Measured with the font still set and the same tracking as the drawing, so the underline and
    // the returned width match the text.
    const float width = sk_ui::TrackedWidth(vg, text, 0.4f);
    if (hot) {
        nvgBeginPath(vg);
        nvgRect(vg, x, y + 0.55f * fontSize, width, 1);
        nvgFillColor(vg, nvgRGBA(62, 232, 242, 160));
        nvgFill(vg);
    }
    return width;
}

float FitLabel(NVGcontext* vg, float x, float y, const std::string& text, float fontSize, float maxWidth,
               NVGcolor colour, float tracking, int align, const char* face) {
    nvgFontFace(vg, face);
    float s = fontSize, t = tracking;
    for (;;) {
        nvgFontSize(vg, s);
        const float w = sk_ui::TrackedWidth(vg, text.c_str(), t);
        // The floor is tested along with the width, so a text that never fits still ends the loop
        // and is drawn too wide. From size 20 and tracking 2, four steps give 18 and 1.4, and the
        // floor of 12 comes after sixteen. A size off the half-unit grid can stop just under 60 %:
        // 13 may end at 7.5, below 7.8.
        if (s <= 0.6f * fontSize || w <= maxWidth) break;
        s -= 0.5f;
        t = std::max(t - 0.15f, 0.2f);
    }
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, colour);
    return sk_ui::DrawTracked(vg, x, y, text.c_str(), t, align);
}

void FittedText(NVGcontext* vg, float x, float y, float maxWidth, const std::string& text, float fontSize,
                NVGcolor colour) {
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, fontSize);
    nvgFillColor(vg, colour);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    if (nvgTextBounds(vg, 0, 0, text.c_str(), nullptr, nullptr) <= maxWidth) {
        nvgText(vg, x, y, text.c_str(), nullptr);
        return;
    }
    static constexpr char kEllipsis[] = "\xE2\x80\xA6";
    std::string copy = text;
    while (!copy.empty()) {
        size_t cut = copy.size() - 1;
        while (cut > 0 && (static_cast<unsigned char>(copy[cut]) & 0xC0) == 0x80) --cut;
        copy.resize(cut);
        if (copy.empty()) return;
        copy += kEllipsis;
        if (nvgTextBounds(vg, 0, 0, copy.c_str(), nullptr, nullptr) <= maxWidth) {
            nvgText(vg, x, y, copy.c_str(), nullptr);
            return;
        }
        // Takes the ellipsis off again so the next pass drops a character of the text. Without it
        // each pass would remove and re-add the ellipsis, and the loop would not end.
        copy.resize(cut);
    }
}

void DrawCardFrame(NVGcontext* vg, const DisplayData& d, const Rect& r, bool showVersion) {
    // The brand's card: a darker top than KV Cohera's, and a cyan accent cut to the card.
    cohera::ui::CardLook look;
    look.top = nvgRGBA(40, 42, 46, 255);
    look.accent = nvgRGBA(62, 232, 242, 230);
    look.clipAccent = true;
    cohera::ui::DrawCard(vg, {r.x, r.y, r.w, r.h}, look);

    cohera::ui::DrawBrandMark(vg, r.x + 36, r.y + 44, 28, nvgRGBA(240, 241, 243, 255), nvgRGBA(255, 183, 74, 255));
    // The 36 and 28 repeat the position and size given to DrawBrandMark and must change with them.
    // The text starts 36 + 34.5625 + 16 = 86.5625 from the card's left edge.
    const float xw = r.x + 36 + 79.0f * 28.0f / 64.0f + 16;
    Font(vg, "Michroma", 22);
    nvgFillColor(vg, nvgRGBA(240, 241, 243, 255));
    // The word mark is drawn in two calls because its parts differ in colour; the returned width
    // places the second part.
    const float kv = sk_ui::DrawTracked(vg, xw, r.y + 44, "KV", 3, 0);
    nvgFillColor(vg, nvgRGBA(176, 179, 185, 255));
    sk_ui::DrawTracked(vg, xw + kv + 14, r.y + 44, "VANTOR", 3, 0);

    Font(vg, "Saira", 12);
    nvgFillColor(vg, nvgRGBA(140, 143, 149, 255));
    sk_ui::DrawTracked(vg, xw, r.y + 72, "PLUGIN CHAIN COMPARE", 3, 0);

    // Null is tested before the first character is read. The version sets no fill colour and so
    // takes the subtitle's grey.
    if (showVersion && d.version && *d.version) {
        Font(vg, "Saira", 14);
        sk_ui::DrawTracked(vg, r.x + r.w - 36, r.y + 72, d.version, 1, 2);
    }
}

const char* ChainLetter(int chain) {
    static const char* const kLetters[] = {"A", "B", "C", "D"};
    // The upper bound is the last index of the table, so the two must change together.
    return kLetters[std::clamp(chain, 0, 3)];
}

const char* WindowName(int measure) {
    static const char* const kNames[] = {"MOMENTARY", "SHORT-TERM", "INTEGRATED"};
    return kNames[std::clamp(measure, 0, 2)];
}

}  // namespace pc::ui
