// Themes, themed neutral colours and the button, groove and well primitives.
#include "sk_ui/theme.h"

#include <algorithm>

#include "brand/inset_panel.h"

namespace sk_ui {

namespace col {

namespace {

// Unpacks a 0xRRGGBB literal; the narrowing casts drop the higher bits. H(0xffb74a) gives r = 255,
// g = 183, b = 74.
constexpr Rgb H(std::uint32_t v) {
    return Rgb{std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// Alpha comes in as an int and is clamped before the cast, so 300 becomes 255 instead of wrapping
// round to 44.
NVGcolor Colour(Rgb c, int alpha) { return nvgRGBA(c.r, c.g, c.b, std::uint8_t(std::clamp(alpha, 0, 255))); }

}  // namespace

const std::array<Theme, kThemeCount>& Themes() {
    // Built on the first call and kept for the life of the program, so references from Current()
    // stay valid and waterfall.cpp can turn such a reference back into an index by subtracting
    // data(). The fifteen colours of an entry are addressed by position through Pal(), so their
    // order must be the same in every theme.
    static const std::array<Theme, kThemeCount> themes{{
        {"Kelvane", {0, 0, 0}, false,
         {H(0xffb74a), H(0x3ee8f2), H(0x299ba1), H(0x0e3c42), H(0xff6e5a), H(0xf0f1f3), H(0xd6d8dc), H(0xb0b3b9),
          H(0x8c8f95), H(0xffb74a), H(0x3ee8f2), H(0x8fa9ff), H(0xde97d9), H(0x7be0a0), H(0xff6e5a)}},
        {"Night", {-6, 0, 7}, false,
         {H(0xffc93c), H(0x22d3e6), H(0x1c96a8), H(0x0a3440), H(0xff606e), H(0xf2f7fa), H(0xdee8f0), H(0xa9bccb),
          H(0x8094a4), H(0xffc93c), H(0x22d3e6), H(0xc478f5), H(0xf05aa8), H(0xc8f05a), H(0xff606e)}},
        {"Petrol", {-3, 9, 13}, false,
         {H(0xffc368), H(0x51dbe6), H(0x2c96a0), H(0x103a42), H(0xff7864), H(0xecf4f6), H(0xe1edf1), H(0x9eb3c0),
          H(0x7b939d), H(0xffc368), H(0x51dbe6), H(0x93abff), H(0xdc96ce), H(0xa8d477), H(0xff7864)}},
        {"Mint", {2, 11, 8}, false,
         {H(0xefb96b), H(0x61d6c1), H(0x349688), H(0x103c36), H(0xf57869), H(0xf0f5f4), H(0xe2eae9), H(0xa0adb1),
          H(0x808e92), H(0xefb96b), H(0x61d6c1), H(0xb2a1e7), H(0xde97d9), H(0x96cd78), H(0xf57869)}},
        {"Ember", {9, 3, -2}, false,
         {H(0xff8c42), H(0x82c8ff), H(0x4682b4), H(0x163046), H(0xff5c50), H(0xf6f0ea), H(0xe2dad2), H(0xb8aca2),
          H(0x948a82), H(0xff8c42), H(0x82c8ff), H(0xfad778), H(0xeb82aa), H(0xa0dc82), H(0xff5c50)}},
        {"Light", {0, 0, 0}, true,
         {H(0xd6700a), H(0x008ca0), H(0x006e7d), H(0xbee4e8), H(0xcd3c2d), H(0x181a1e), H(0x282b30), H(0x4e5258),
          H(0x686c72), H(0xd6700a), H(0x008ca0), H(0x505ad2), H(0xb43c96), H(0x289646), H(0xcd3c2d)}},
    }};
    return themes;
}

// One index shared by the whole program, handed out by reference so that callers can assign it.
// Nothing is checked on writing; Current() deals with values out of range on reading.
int& ThemeIndex() {
    static int index = 0;
    return index;
}

// A factor on the stroke width of curves. A picture that is kept between frames and strokes curves
// must have this value in its key, as DrawWaterfall does, or a change would not show.
float& LineScale() {
    static float scale = 1.0f;
    return scale;
}

const Theme& Current() {
    // Compared unsigned, so negative indices fall back to the first theme too.
    unsigned i = static_cast<unsigned>(ThemeIndex());
    // An index of -1 turns into the largest unsigned value, fails the comparison and selects entry
    // 0, so one test covers both ends.
    return Themes()[i < unsigned(kThemeCount) ? i : 0];
}

// The slot is clamped to the fifteen palette entries, so a slot that is too large yields the last
// colour rather than a read past the array.
NVGcolor Pal(int slot, int alpha) { return Colour(Current().palette[size_t(std::clamp(slot, 0, 14))], alpha); }

NVGcolor Label() { return Pal(kLabel); }

// A light theme takes the neutral's light colour as it stands and ignores the tint. A dark theme
// adds its tint to the dark colour channel by channel: {22, 24, 28} under Night, whose tint is
// {-6, 0, 7}, becomes {16, 24, 35}.
NVGcolor Themed(const Neutral& n, int alpha) {
    const Theme& t = Current();
    if (t.light) return Colour(n.light, alpha);
    // The sum is clamped while it is still an int; cast first, a dark channel with a negative tint
    // would wrap round to a bright one.
    auto ch = [](int base, int tint) { return std::uint8_t(std::clamp(base + tint, 0, 255)); };
    return Colour(Rgb{ch(n.dark.r, t.tint[0]), ch(n.dark.g, t.tint[1]), ch(n.dark.b, t.tint[2])}, alpha);
}

}  // namespace col

// Changes case in place, byte by byte, for ASCII and for the accented letters that UTF-8 encodes
// with the lead byte 0xC3. The length never changes, and other multi-byte characters pass through
// untouched.
std::string Upper(std::string text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            // ASCII letters only, whatever the C locale says.
            if (b >= 'a' && b <= 'z') text[i] = char(b - 0x20);
        } else if (b == 0xC3 && i + 1 < text.size()) {
            auto n = static_cast<unsigned char>(text[i + 1]);
            // In this block a capital lies 0x20 below its small letter: C3 A4 (ä) becomes C3 84
            // (Ä). B7 is the division sign and has no capital; BF (ÿ) is left out because its
            // capital lies in another block.
            if (n >= 0xA0 && n <= 0xBE && n != 0xB7) text[i + 1] = char(n - 0x20);
            // Steps over the second byte, which belongs to the character just handled.
            ++i;
        }
    }
    return text;
}

void InsetPanel(NVGcontext* vg, const Rect& r) {
    // The colours are looked up on each call, so a change of theme shows the next time the panel
    // is drawn.
    horvel::ui::InsetColours c;
    c.rim = col::Themed(col::kInsetRim, 120);
    c.top = col::Themed(col::kInsetTop);
    c.bottom = col::Themed(col::kInsetBottom);
    c.edge = col::Themed(col::kInsetEdge);
    horvel::ui::InsetPanel(vg, r.x, r.y, r.w, r.h, c);
}

// Draws two rows, each one unit high: the dark one at y and the light one at y + 1. They need
// separate paths because a fill colours the whole current path.
void Groove(NVGcontext* vg, float x0, float x1, float y) {
    nvgBeginPath(vg);
    nvgRect(vg, x0, y, x1 - x0, 1);
    nvgFillColor(vg, col::Themed(col::kGrooveDark));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, x0, y + 1, x1 - x0, 1);
    nvgFillColor(vg, col::Themed(col::kGrooveLight));
    nvgFill(vg);
}

// Finds a size and spacing for the label by measuring and shrinking. DrawButton repeats the same
// room calculation and must keep it equal, or the centring would no longer match the fit.
ButtonLabelFit FitButtonLabel(NVGcontext* vg, float w, float h, const char* label, StatusDot dot) {
    const float d = dot != StatusDot::None ? 16.0f : 0.0f;
    const float room = w - 14 - d;
    // The size grows with the button but does not start below 13.5: a height of 40 starts at 18, a
    // height of 20 at 13.5.
    float s = std::max(h / 30.0f, 1.0f) * 13.5f;
    float t = 2.0f;
    // The first reduction also tightens the spacing; the last size is used even at 10 or below.
    while (s > 10) {
        // TrackedWidth is given no size, so the font has to be set for each candidate before it is
        // measured.
        SetFont(vg, "Saira", s);
        // DrawButton multiplies the spacing by the same 1.59 when it draws; a different factor
        // there would make this width wrong.
        if (TrackedWidth(vg, label, t * 1.59f) <= room) break;
        // From 13.5 the sizes tried are 13.5, 13 and so on down to 10.5. After that the loop ends
        // with 10, which has not been measured.
        s -= 0.5f;
        t = 1.2f;
    }
    return {s, t};
}

// The accent decides the colours first, then on or pressed, then hover, then the idle look. Red
// ignores hover and pressed, orange shows hover in its edge alone, and a disabled button keeps its
// face but gets a fainter edge and muted text.
void DrawButton(NVGcontext* vg, const Rect& r, const char* label, bool on, bool hover, bool pressed, Accent accent,
                bool enabled, StatusDot dot) {
    using namespace col;
    NVGcolor face, edge;
    if (accent == Accent::Orange) {
        face = nvgLerpRGBA(Themed(kPlotBackground), Pal(kOrange), pressed ? 0.36f : 0.24f);
        edge = Pal(kOrange, hover ? 255 : 204);
    } else if (accent == Accent::Red) {
        face = nvgRGB(72, 30, 25);
        edge = Pal(kRed, 217);
    } else if (on || pressed) {
        face = Pal(kDeepTeal);
        edge = Pal(kCyan, 204);
    } else if (hover) {
        face = Themed(kButtonHover);
        edge = Pal(kCyan, 219);
    } else {
        face = Themed(kButtonFace);
        edge = Themed(kButtonEdge);
    }
    if (!enabled) edge.a *= 0.45f;

    nvgBeginPath(vg);
    // The path is inset by 0.75 because the 1.2 wide stroke reaches 0.6 beyond it; the outline
    // thus stays inside r.
    nvgRoundedRect(vg, r.x + 0.75f, r.y + 0.75f, r.w - 1.5f, r.h - 1.5f, 6);
    nvgFillColor(vg, face);
    nvgFill(vg);
    nvgStrokeColor(vg, edge);
    nvgStrokeWidth(vg, 1.2f);
    nvgStroke(vg);

    // Unlike the face, the text does not react to pressed: a button held down without being on
    // keeps its hover or label colour.
    NVGcolor text = accent == Accent::Orange ? Pal(kOrange)
                    : accent == Accent::Red  ? Pal(kRed)
                    : on                     ? Pal(kCyan)
                    : hover                  ? Pal(kText)
                                             : Pal(kLabel);
    if (!enabled) text = Themed(kMutedText);

    // Has to come before the measuring below, which then sees an empty string instead of null.
    if (!label) label = "";
    // The dot is drawn from lx + 0.5 to lx + 7.5; the rest of the 16 units is the gap before the
    // label.
    const float d = dot != StatusDot::None ? 16.0f : 0.0f;
    const float room = r.w - 14 - d;
    const ButtonLabelFit fit = FitButtonLabel(vg, r.w, r.h, label, dot);
    // The fit leaves the font at the last size it measured, which can be one step above the size
    // it returns, so the font is set again before the width is taken.
    SetFont(vg, "Saira", fit.size);
    const float width = TrackedWidth(vg, label, fit.tracking * 1.59f);
    // A label wider than the room is not cut: it starts at the room's left and overflows.
    float lx = r.x + (r.w - std::min(width, room) - d) / 2;
    const float cy = r.y + r.h / 2;
    if (dot == StatusDot::Red) {
        nvgBeginPath(vg);
        // The glow shares the dot's centre but has three times its radius, and fades to
        // transparent at its rim so that no edge shows.
        nvgCircle(vg, lx + 4, cy, 10.5f);
        nvgFillPaint(vg, nvgRadialGradient(vg, lx + 4, cy, 1.75f, 10.5f, nvgTransRGBAf(Pal(kRed), 0.45f),
                                           nvgTransRGBAf(Pal(kRed), 0)));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgCircle(vg, lx + 4, cy, 3.5f);
        nvgFillColor(vg, Pal(kRed));
        nvgFill(vg);
    } else if (dot == StatusDot::Grey) {
        nvgBeginPath(vg);
        nvgCircle(vg, lx + 4, cy, 3.5f);
        nvgFillColor(vg, Themed(kGreyDot));
        nvgFill(vg);
    }
    lx += d;
    SetFont(vg, "Saira", fit.size);
    nvgFillColor(vg, text);
    DrawTracked(vg, lx, cy + 0.5f, label, fit.tracking * 1.59f, 0);
}

}  // namespace sk_ui
