// Themes, neutral colours, display upper case and the label, button, well and glyph
// primitives, checked through what they measure and put on the canvas.
#include <gtest/gtest.h>

#include <string>

#include "canvas_fixture.h"
#include "sk_ui/theme.h"

namespace {

using kv::canvas::Rgba;
using sk_ui::testing::Bytes;
using sk_ui::testing::CanvasTest;
using sk_ui::testing::Near;
using sk_ui::testing::ThemeGuard;
namespace col = sk_ui::col;

// Checks colours, upper casing, text fitting and the drawing primitives, each against fixed
// numbers or against widths measured on the same canvas. A ThemeGuard picks the theme by index,
// and the colour functions and primitives called after it use that theme, so it has to stand
// before them. The plain tests compare colour and string values alone; those on StrakelDraw also
// draw or measure through vg and read pixels back with At.
TEST(StrakelTheme, AnIndexOutsideTheSixThemesDrawsWithTheFirst) {
    for (int index : {6, 99, -1, -7}) {
        ThemeGuard g(index);
        EXPECT_STREQ(col::Current().name, "Kelvane") << index;
        EXPECT_EQ(Bytes(col::Label()), (Rgba{0xb0, 0xb3, 0xb9, 255})) << index;
    }
    ThemeGuard g(5);
    EXPECT_STREQ(col::Current().name, "Light");
    EXPECT_EQ(Bytes(col::Pal(col::kBright)), (Rgba{0x18, 0x1a, 0x1e, 255})) << "bright is the darkest in Light";
}

TEST(StrakelTheme, NeutralColoursAreBasePlusTintHeldInRangeOrTheLightColour) {
    // The first triple is the dark base and the second the colour for Light. Its values sit near 0
    // and 255 so that a tint pushes them over: Night shifts by -6, 0, +7, as the button face
    // shows, so 2, 250, 0 becomes -4, 250, 7 and is held at 0, 250, 7.
    const col::Neutral edgeCase{{2, 250, 0}, {1, 2, 3}};
    struct Case {
        int theme;
        col::Neutral n;
        Rgba want;
    } cases[] = {
        {0, col::kButtonFace, {26, 28, 31, 255}},
        {1, col::kButtonFace, {20, 28, 38, 255}},   // Night
        {4, col::kButtonFace, {35, 31, 29, 255}},   // Ember
        {5, col::kButtonFace, {228, 227, 225, 255}}, // Light ignores the tint
        {1, edgeCase, {0, 250, 7, 255}},            // below 0 stops at 0
        {2, edgeCase, {0, 255, 13, 255}},           // above 255 stops at 255
        {5, edgeCase, {1, 2, 3, 255}},
    };
    for (const Case& c : cases) {
        ThemeGuard g(c.theme);
        EXPECT_EQ(Bytes(col::Themed(c.n)), c.want) << "theme " << c.theme;
    }
    ThemeGuard g(1);
    // The alpha handed in must come through unchanged; tinting touches only the three colour
    // channels.
    EXPECT_EQ(Bytes(col::Themed(col::kInsetRim, 120)).a, 120);
}

TEST(StrakelTheme, UpperChangesAsciiAndLatinOneLettersOnly) {
    // Two-byte letters with lead byte C3 and second byte A0 to BE lose 0x20, except B7, the
    // division sign. The Cyrillic row has second bytes inside that range, so it fails if the lead
    // byte is not checked, and the lone C3 fails if a byte past the end is needed. The ß literal
    // is split because a following e would be read as part of the hex escape.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"input level", "INPUT LEVEL"},
        {"\xc3\xa4\xc3\xb6\xc3\xbc", "\xc3\x84\xc3\x96\xc3\x9c"},  // äöü -> ÄÖÜ
        {"\xc3\xa0\xc3\xbe", "\xc3\x80\xc3\x9e"},                  // à and þ, the ends of the range
        {"\xc3\xb7", "\xc3\xb7"},                                  // the division sign stays
        {"\xc3\xbf", "\xc3\xbf"},                                  // ÿ lies outside the range
        {"stra\xc3\x9f" "e", "STRA\xc3\x9f" "E"},                  // ß has no single upper case here
        {"\xd0\xb0\xd0\xb1", "\xd0\xb0\xd0\xb1"},                  // Cyrillic is left alone
        {"r\xc3", "R\xc3"},                                        // a lead byte at the very end
        {"1,0\xc3\x97", "1,0\xc3\x97"},                            // × (C3 97) is already upper
    };
    for (const Case& c : cases) EXPECT_EQ(sk_ui::Upper(c.in), c.out) << c.in;
}

class StrakelDraw : public CanvasTest {
protected:
    // Sets the font first, because the width is taken with whatever font vg holds at that moment.
    // Tracking is scaled by the face, so the same nominal value suits both Saira and Michroma.
    float Width(const std::string& text, float size, float tracking, const char* face = "Saira") {
        sk_ui::SetFont(vg, face, size);
        return sk_ui::TrackedWidth(vg, text.c_str(), tracking * sk_ui::FaceScale(face));
    }
};

TEST_F(StrakelDraw, FitLabelShrinksInHalfStepsDownToEightAndAHalfThenCutsAtACharacter) {
    const std::string text = "\xc3\x84\xc3\x96\xc3\x9c\xc3\x84\xc3\x96\xc3\x9c\xc3\x84\xc3\x96";  // ÄÖÜÄÖÜÄÖ
    {
        // FitText takes the size by reference: it goes in as the largest size allowed and comes
        // back as the one used.
        float size = 11;
        EXPECT_EQ(sk_ui::FitText(vg, "LEVEL", size, 1000, 1, "Saira"), "LEVEL");
        EXPECT_EQ(size, 11.0f) << "a text that fits keeps its size";
    }
    {
        // The limit is the width at size 10 plus a hair against rounding. The assert below makes
        // sure 10.5 is really too wide, since otherwise stopping at 10 would prove nothing.
        const float max = Width("LEVEL METER", 10, 1) + 0.01f;
        ASSERT_GT(Width("LEVEL METER", 10.5f, 1), max);
        float size = 11;
        EXPECT_EQ(sk_ui::FitText(vg, "LEVEL METER", size, max, 1, "Saira"), "LEVEL METER");
        EXPECT_EQ(size, 10.0f) << "the first size that fits";
    }
    {
        // Sixty per cent of the width at the smallest size, so shrinking alone cannot succeed and
        // the text has to be cut.
        const float max = 0.6f * Width(text, 8.5f, 0.5f, "Michroma");
        float size = 11;
        const std::string got = sk_ui::FitText(vg, text, size, max, 0.5f, "Michroma");
        EXPECT_EQ(size, 8.5f) << "11, 10.5, 10, 9.5 and 9 were measured, 8.5 is used";
        // Has to be fatal: with fewer than two bytes, size() - 2 would wrap round and substr would
        // throw.
        ASSERT_GE(got.size(), 2u);
        const std::string kept = got.substr(0, got.size() - 2);
        EXPECT_EQ(got.substr(got.size() - 2), "..");
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << "a prefix of the text";
        EXPECT_EQ(kept.size() % 2, 0u) << "never inside a two-byte character";
        EXPECT_LE(Width(got, 8.5f, 0.5f, "Michroma"), max);
        // Puts back one more character, two bytes here, and expects it to be too wide; without
        // this a cut that drops too much would pass.
        EXPECT_GT(Width(text.substr(0, kept.size() + 2) + "..", 8.5f, 0.5f, "Michroma"), max)
            << "the longest prefix that fits";
    }
    // In 1 px not even the dots fit, so the cut goes as far as it can. It leaves one byte: A is a
    // whole character and stays, while for Ä that byte would be half a character and goes too.
    struct Tiny {
        const char* in;
        const char* out;
    } tiny[] = {{"ABC", "A.."}, {"\xc3\x84" "BC", ".."}};
    for (const Tiny& t : tiny) {
        float size = 11;
        EXPECT_EQ(sk_ui::FitText(vg, t.in, size, 1, 0, "Saira"), t.out) << t.in;
    }
}

TEST_F(StrakelDraw, ButtonLabelSizeFollowsTheHeightAndTightensWhenTooWide) {
    // The size is 0.45 of the height, 44 giving 19.8, with heights under 30 treated as 30: both 20
    // and 10 give 13.5.
    struct Case {
        float w, h;
        const char* label;
        sk_ui::StatusDot dot;
        float size, tracking;
    } cases[] = {
        {300, 44, "OK", sk_ui::StatusDot::None, 19.8f, 2.0f},
        {300, 20, "OK", sk_ui::StatusDot::None, 13.5f, 2.0f},
        {300, 10, "OK", sk_ui::StatusDot::Red, 13.5f, 2.0f},  // never below the 30 px size
    };
    for (const Case& c : cases) {
        auto fit = sk_ui::FitButtonLabel(vg, c.w, c.h, c.label, c.dot);
        EXPECT_NEAR(fit.size, c.size, 1e-4) << c.h;
        EXPECT_EQ(fit.tracking, c.tracking);
    }
    // Height 30 would start at 13.5 with tracking 2.0, but the label is far too long for 60 px.
    // Tracking drops to 1.2 and the size ends above 9.5 and at most at 10.
    auto fit = sk_ui::FitButtonLabel(vg, 60, 30, "STORE AS REFERENCE", sk_ui::StatusDot::None);
    EXPECT_LE(fit.size, 10.0f);
    EXPECT_GT(fit.size, 9.5f);
    EXPECT_EQ(fit.tracking, 1.2f);
}

TEST_F(StrakelDraw, ButtonFacesFollowAccentStateAndTheme) {
    struct Case {
        int theme;
        sk_ui::Accent accent;
        bool on, enabled;
        Rgba face;
    } cases[] = {
        {0, sk_ui::Accent::None, false, true, {26, 28, 31, 255}},
        {0, sk_ui::Accent::None, false, false, {26, 28, 31, 255}},  // disabled keeps its face
        {1, sk_ui::Accent::None, false, true, {20, 28, 38, 255}},
        {0, sk_ui::Accent::None, true, true, {0x0e, 0x3c, 0x42, 255}},  // on: deep teal
        {0, sk_ui::Accent::Orange, false, false, {74, 58, 35, 255}},  // plot background 24 % toward orange
        {5, sk_ui::Accent::Red, false, true, {72, 30, 25, 255}},     // red is not themed
    };
    for (const Case& c : cases) {
        ThemeGuard g(c.theme);
        // The cases share one canvas, so it is wiped before each; otherwise a button that drew
        // nothing could pass on the face left by the case before.
        kv::canvas::clear(vg, nvgRGB(0, 0, 0));
        sk_ui::DrawButton(vg, {10, 10, 200, 44}, "", c.on, false, false, c.accent, c.enabled);
        EXPECT_TRUE(Near(At(30, 32), c.face)) << "theme " << c.theme << " accent " << int(c.accent);
    }
}

TEST_F(StrakelDraw, WellAndGrooveTakeTheThemesNeutrals) {
    for (int theme : {0, 5}) {
        ThemeGuard g(theme);
        // Dark red occurs in neither theme's well, so a panel that is missing or lets the
        // background through shows up at once.
        kv::canvas::clear(vg, nvgRGB(128, 0, 0));
        sk_ui::InsetPanel(vg, {20, 20, 200, 100});
        const Rgba top = Bytes(col::Themed(col::kInsetTop)), bottom = Bytes(col::Themed(col::kInsetBottom));
        // The probe at (120, 70) is the centre of the panel, where the shading from top to bottom
        // is half way, so the mean of both colours is expected. The tolerance of 3 covers the
        // whole-number division.
        const Rgba mid{std::uint8_t((top.r + bottom.r) / 2), std::uint8_t((top.g + bottom.g) / 2),
                       std::uint8_t((top.b + bottom.b) / 2), 255};
        EXPECT_TRUE(Near(At(120, 70), mid, 3)) << theme;
    }
    ThemeGuard g(4);
    sk_ui::Groove(vg, 10, 300, 150);
    // A groove is two rows, the dark one at the y given and the light one just below. The exact
    // match means both rows cover full pixels with no blending into the background.
    EXPECT_EQ(At(100, 150), (Rgba{31, 26, 24, 255}));
    EXPECT_EQ(At(100, 151), (Rgba{61, 57, 56, 255}));
}

TEST_F(StrakelDraw, BrandMarkBarsStandSeventyTwoUnitsWideWithTheFifthTheTallest) {
    // Height 64 makes one unit one pixel. Bars are 12 apart and 7 wide, so the fifth spans x 148
    // to 155 and the seventh 172 to 179. Being centred on y 100, the fifth runs from 68 to 132,
    // which is why 70 is red and 65 still black.
    sk_ui::DrawBrandMark(vg, 100, 100, 64, nvgRGB(200, 200, 200), nvgRGB(255, 0, 0));
    EXPECT_EQ(At(151, 70), (Rgba{255, 0, 0, 255})) << "fifth bar, accent, 64 tall";
    EXPECT_EQ(At(151, 65), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(At(127, 100), (Rgba{255, 0, 0, 255})) << "third bar, accent";
    EXPECT_EQ(At(115, 100), (Rgba{200, 200, 200, 255})) << "second bar, base";
    EXPECT_EQ(At(175, 100), (Rgba{200, 200, 200, 255})) << "seventh bar at x + 72";
    EXPECT_EQ(At(180, 100), (Rgba{0, 0, 0, 255})) << "the glyph ends at x + 79";
}

}  // namespace
