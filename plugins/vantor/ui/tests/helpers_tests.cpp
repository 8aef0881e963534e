// KV Vantor's drawing helpers, read back from the frame's pixels and its recorded texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brand/tracked.h"
#include "pc/ui/helpers.h"

using namespace pc::ui;
using kv::canvas::Rgba;

namespace {

// Draws the helpers into an off-screen canvas and checks them by pixel, through At once End has
// closed the frame, and by recorded text, through takeTexts. The fixture loads the three interface
// fonts and opens a first frame; tests that probe pixels case by case call Begin again for each
// one. They depend on a new frame starting blank: the unlit buttons follow lit ones at the same
// place and must show no glow. Tracked text is recorded one character at a time, while
// FittedText's appears as a single entry, which decides how each test counts and indexes its
// texts.
const std::string kFonts = std::string(KV_SOURCE_DIR) + "/third_party/fonts/";

// Compares every channel, alpha included, with an inclusive tolerance: against 26 a 29 passes and
// a 30 fails at the default. The margin absorbs blending and rounding.
bool Near(Rgba c, Rgba want, int tol = 3) {
    return std::abs(c.r - want.r) <= tol && std::abs(c.g - want.g) <= tol && std::abs(c.b - want.b) <= tol &&
           std::abs(c.a - want.a) <= tol;
}

std::string Str(Rgba c) {
    char b[48];
    std::snprintf(b, sizeof b, "(%d,%d,%d,%d)", c.r, c.g, c.b, c.a);
    return b;
}

// The text recorded character by character, joined back together.
std::string Joined(const std::vector<kv::canvas::DrawnText>& texts) {
    std::string s;
    for (const auto& t : texts) s += t.text;
    return s;
}

// Owns one canvas per test. vg stays null when SetUp skips before creating it, and since
// GoogleTest runs TearDown even then, TearDown checks for null.
class Helpers : public testing::Test {
protected:
    void SetUp() override {
        // The first font file that cannot be opened skips the test. The files are probed
        // beforehand so that a missing font counts as a skip, whereas one that is present but
        // fails to load fails the assertions below.
        for (const char* f : {"Saira-Medium.ttf", "Michroma-Regular.ttf", "Rajdhani-SemiBold.ttf"})
            if (FILE* fp = std::fopen((kFonts + f).c_str(), "rb")) std::fclose(fp);
            else GTEST_SKIP() << "interface fonts missing at " << kFonts;
        vg = nvgCreateCanvas(NVG_ANTIALIAS);
        ASSERT_GE(nvgCreateFont(vg, "Saira", (kFonts + "Saira-Medium.ttf").c_str()), 0);
        ASSERT_GE(nvgCreateFont(vg, "Michroma", (kFonts + "Michroma-Regular.ttf").c_str()), 0);
        ASSERT_GE(nvgCreateFont(vg, "Rajdhani", (kFonts + "Rajdhani-SemiBold.ttf").c_str()), 0);
        Begin();
    }
    void TearDown() override {
        if (vg) nvgDeleteCanvas(vg);
    }
    // The pixel ratio of 1 makes one editor unit one pixel, so At can use editor coordinates
    // directly. A test's first own Begin restarts the frame SetUp opened, in which nothing has
    // been drawn yet.
    void Begin() {
        nvgBeginFrame(vg, 1000, 760, 1);
        kv::canvas::recordTexts(vg, true);
    }
    void End() { nvgEndFrame(vg); }
    // Coordinates are truncated, so a probe at 220.5 reads pixel 220, which spans 220 to 221.
    Rgba At(float x, float y) { return kv::canvas::pixel(vg, int(x), int(y)); }
    // Leaves its face and size set in the context. It measures without tracking, as FittedText
    // does.
    float Advance(const char* face, float size, const char* text) {
        nvgFontFace(vg, face);
        nvgFontSize(vg, size);
        return nvgTextBounds(vg, 0, 0, text, nullptr, nullptr);
    }
    NVGcontext* vg = nullptr;
};

// These repeat the opaque fills in DrawSegmented. Each pair differs by at least 12 in some
// channel, so Near's default tolerance cannot take one for another.
const Rgba kCell{26, 28, 31, 255}, kSelected{14, 60, 66, 255}, kHovered{40, 42, 46, 255};

}  // namespace

// Each row gives the expected colour of both cell positions. With count 0 the hover of 1 must have
// no effect, since drawing stops after the frame.
TEST_F(Helpers, SegmentedSwitchLaysOutCellsAndMarksSelectedOverHover) {
    const char* labels[] = {"CHAIN COMPARE", "RACK"};
    struct Case {
        const char* what;
        int count, selected, hover;
        Rgba cell0, cell1;
        int labelCount;
    } cases[] = {
        {"selected and hovered is only selected", 2, 1, 1, kCell, kSelected, 2},
        {"hover marks an unselected cell", 2, 1, 0, kHovered, kSelected, 2},
        {"-1 marks nothing", 2, -1, -1, kCell, kCell, 2},
        {"out of range marks nothing", 2, 5, 7, kCell, kCell, 2},
        {"count 0 draws the empty frame", 0, 0, 1, kCell, kCell, 0},
    };
    for (const Case& c : cases) {
        Begin();
        DrawSegmented(vg, layout::kModeSwitch, labels, c.count, c.selected, c.hover, 15, 1.8f);
        const auto texts = kv::canvas::takeTexts(vg);
        End();
        // Cells (417, 41, 129, 34) and (552, 41, 129, 34): probe inside, clear of labels and corners.
        EXPECT_TRUE(Near(At(425, 45), c.cell0)) << c.what << " cell 0 " << Str(At(425, 45));
        EXPECT_TRUE(Near(At(560, 45), c.cell1)) << c.what << " cell 1 " << Str(At(560, 45));
        // Between the cells is the frame, never a cell.
        EXPECT_TRUE(Near(At(549, 58), kCell)) << c.what << " gap " << Str(At(549, 58));
        // Cells are drawn from left to right and nothing is recorded between them, so the two
        // labels join without a gap.
        EXPECT_EQ(Joined(texts), c.labelCount ? "CHAIN COMPARERACK" : "") << c.what;
    }
}

// Checks centring through the recorded position of each label's first character. The space is
// recorded too: "CHAIN COMPARE" takes entries 0 to 12 and "RACK" starts at 13, which makes 17.
TEST_F(Helpers, SegmentLabelsAreCentredOnTheirCells) {
    const char* labels[] = {"CHAIN COMPARE", "RACK"};
    DrawSegmented(vg, {414, 38, 270, 40}, labels, 2, 0, -1, 15, 1.8f);
    const auto texts = kv::canvas::takeTexts(vg);
    ASSERT_EQ(texts.size(), 17u);
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 15);
    const float w0 = sk_ui::TrackedWidth(vg, "CHAIN COMPARE", 1.8f), w1 = sk_ui::TrackedWidth(vg, "RACK", 1.8f);
    // The cell centres are 417 + 129 / 2 = 481.5 and 552 + 129 / 2 = 616.5, and a centred label
    // starts half its tracked width before them. The y of 58.5 is the cell's middle, 41 + 17, plus
    // the half unit DrawSegmented adds.
    EXPECT_NEAR(texts[0].x, 481.5f - w0 / 2, 1e-3);
    EXPECT_NEAR(texts[13].x, 616.5f - w1 / 2, 1e-3);
    EXPECT_FLOAT_EQ(texts[0].y, 58.5f);
    EXPECT_FLOAT_EQ(texts[13].y, 58.5f);
    EXPECT_EQ(texts[0].face, "Saira");
    EXPECT_FLOAT_EQ(texts[0].size, 15);
    // Selected label cyan, the other grey.
    EXPECT_NEAR(texts[0].colour.g, 232 / 255.f, 1e-3);
    EXPECT_NEAR(texts[13].colour.g, 179 / 255.f, 1e-3);
}

// Compares whole pixel blocks for the hover rule, then probes one point beside the button for the
// glow.
TEST_F(Helpers, RaisedButtonLitIgnoresHoverAndOnlyLitButtonsGlow) {
    const Rect r{100, 100, 98, 40};
    auto frame = [&](bool lit, bool hover) {
        Begin();
        RaisedButton(vg, r, lit, hover, 8);
        End();
        std::vector<Rgba> px;
        // The block spans 80 to 220 by 80 to 160. The glow of this button ends at 86 and 212
        // across and at 86 and 154 down, so all of it is compared.
        for (int y = 80; y < 160; ++y)
            for (int x = 80; x < 220; ++x) px.push_back(kv::canvas::pixel(vg, x, y));
        return px;
    };
    // The canvas keeps a shape it draws again, with rounding of its own: both frames compared
    // come from kept shapes.
    frame(true, false);
    EXPECT_EQ(frame(true, true), frame(true, false));
    EXPECT_NE(frame(false, true), frame(false, false));
    struct Case {
        bool lit, hover;
        bool glow;
    } cases[] = {{true, false, true}, {true, true, true}, {false, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        Begin();
        RaisedButton(vg, r, c.lit, c.hover, 8);
        End();
        // Four units left of the button is well inside the 14-unit glow but beyond the outline,
        // whose width of 1 reaches half a unit outward. An unlit button therefore leaves alpha 0
        // here.
        const Rgba outside = At(r.x - 4, r.y + 20);
        EXPECT_EQ(outside.a > 0, c.glow) << c.lit << c.hover << Str(outside);
        if (c.glow) {
            // More green than red shows that the glow is cyan and not grey.
            EXPECT_GT(outside.g, outside.r);
        }
    }
}

// For a 48 by 26 switch the two knob centres are 13 and 35 from its left edge. Each case probes
// the knob's place and also the opposite one, so a knob drawn at both ends would fail.
TEST_F(Helpers, ToggleKnobSitsAtTheLeftWhenOffAndTheRightWhenOn) {
    const float x = 200, y = 300;
    const Rgba knobOff{130, 133, 138, 255}, knobOn{62, 232, 242, 255}, trackOff{36, 38, 42, 255};
    struct Case {
        bool on;
        float knobX, otherX;
        Rgba knob;
    } cases[] = {{false, x + 13, x + 35, knobOff}, {true, x + 35, x + 13, knobOn}};
    for (const Case& c : cases) {
        Begin();
        DrawToggle(vg, {x, y, 48, 26}, c.on, false);
        End();
        EXPECT_TRUE(Near(At(c.knobX, y + 13), c.knob)) << c.on << Str(At(c.knobX, y + 13));
        // Radius 9: inside at 8 from the centre, track at 10.
        EXPECT_TRUE(Near(At(c.knobX + 7.5f, y + 13), c.knob)) << c.on;
        // At truncates the probe: for the off knob centred at 213 it reads pixel 222, which spans
        // 9 to 10 units from the centre and so starts where the radius of 9 ends. The wider
        // tolerance of 20 also rejects a colour that merely comes close to the knob's.
        EXPECT_FALSE(Near(At(c.knobX + 9.6f, y + 13), c.knob, 20)) << c.on;
        EXPECT_FALSE(Near(At(c.otherX, y + 13), c.knob, 20)) << c.on;
        if (!c.on) {
            EXPECT_TRUE(Near(At(c.otherX, y + 13), trackOff)) << Str(At(c.otherX, y + 13));
        }
    }
}

// Both enabled cases cover 0.25 to 0.5, that is x 153 to 203, from opposite directions, so the
// same probes at 163 and 223 serve both. The disabled case asks for a full span and probes 163,
// where such a span would show; its inside of -1 means there is nothing to probe.
TEST_F(Helpers, BarSpanRunsEitherWayAndDisabledBarsShowNoSpanAndGreyTexts) {
    const Rect r{100, 200, 206, 30};  // inner width 200 from x 103
    const Rgba body{22, 24, 28, 255};
    struct Case {
        const char* what;
        float from, to;
        bool lit, enabled, hover;
        float inside, outside;  // x probes
        Rgba label, value;
    } cases[] = {
        {"leftwards from the centre", 0.5f, 0.25f, true, true, false, 103 + 60, 103 + 120, {176, 179, 185, 255},
         {214, 216, 220, 255}},
        {"rightwards", 0.25f, 0.5f, false, true, true, 103 + 60, 103 + 120, {176, 179, 185, 255}, {214, 216, 220, 255}},
        {"disabled, lit and hovered", 0.0f, 1.0f, true, false, true, -1, 103 + 60, {88, 91, 97, 255},
         {88, 91, 97, 255}},
    };
    for (const Case& c : cases) {
        Begin();
        // Drawn first without texts so that no glyph can cover a probe. The row at 210 lies in the
        // span's body, above the bright line at 225 to 227.
        DrawBar(vg, r, "", "", c.from, c.to, c.lit, c.enabled, c.hover, 14);
        End();
        if (c.inside > 0) {
            EXPECT_FALSE(Near(At(c.inside, 210), body)) << c.what << Str(At(c.inside, 210));
        }
        EXPECT_TRUE(Near(At(c.outside, 210), body)) << c.what << Str(At(c.outside, 210));
        Begin();
        DrawBar(vg, r, "TRIM", "-3.5", c.from, c.to, c.lit, c.enabled, c.hover, 14);
        const auto texts = kv::canvas::takeTexts(vg);
        End();
        // "TRIM" and "-3.5" have four characters each, so entry 4 is the first of the value and
        // entry 7 its last.
        ASSERT_EQ(texts.size(), 8u) << c.what;
        EXPECT_NEAR(texts[0].colour.r * 255, c.label.r, 0.5) << c.what;
        EXPECT_NEAR(texts[4].colour.r * 255, c.value.r, 0.5) << c.what;
        EXPECT_FLOAT_EQ(texts[0].x, r.x + 9) << c.what;
        // The last glyph itself ends at the right margin, so no tracking is counted after it.
        EXPECT_NEAR(texts[7].x + texts[7].width, r.x + r.w - 9, 1e-3) << c.what;
    }
}

// At size 20 the floor is 12, reached after sixteen steps, while tracking 2 is down to 0.2 after
// twelve. A tracking of 0 becomes 0.2 at the first step, because the lower limit applies to each
// reduced value.
TEST_F(Helpers, FitLabelShrinksByHalfUnitsToSixtyPercentAndTracksNoTighterThanTwoTenths) {
    struct Case {
        const char* what;
        std::string text;
        float maxWidth, tracking;
        float wantSize, wantTracking;
    } cases[] = {
        {"fits as it is", "AB", 1000, 2, 20, 2},
        {"never fits: stops at 12", "WWWWWWWWWWWW", 1, 2, 12, 0.2f},
        {"tracking below the floor is raised once shrinking starts", "WWWW", 1, 0, 12, 0.2f},
    };
    for (const Case& c : cases) {
        // Empties the record so that entry 0 below belongs to this case.
        kv::canvas::takeTexts(vg);
        const float w = FitLabel(vg, 10, 50, c.text, 20, c.maxWidth, nvgRGBA(255, 183, 74, 255), c.tracking, 0, "Saira");
        const auto texts = kv::canvas::takeTexts(vg);
        ASSERT_GE(texts.size(), 2u) << c.what;
        EXPECT_FLOAT_EQ(texts[0].size, c.wantSize) << c.what;
        // The tracking used is read back as the space between the end of the first glyph and the
        // start of the second.
        const float gap = texts[1].x - texts[0].x - texts[0].width;
        EXPECT_NEAR(gap, c.wantTracking, 1e-3) << c.what;
        nvgFontSize(vg, c.wantSize);
        EXPECT_NEAR(w, sk_ui::TrackedWidth(vg, c.text.c_str(), c.wantTracking), 1e-3) << c.what;
    }
    // A text that fits after a few steps is drawn at the first size that fits.
    nvgFontFace(vg, "Saira");
    nvgFontSize(vg, 18);
    // Four steps of 0.5 lead from 20 to 18, and the tracking falls with them to 2 - 0.6 = 1.4. The
    // extra 0.01 in the width below absorbs float rounding, so the loop stops at this size and not
    // one step later.
    const float at18 = sk_ui::TrackedWidth(vg, "KELVANE", 2 - 4 * 0.15f);
    kv::canvas::takeTexts(vg);
    FitLabel(vg, 10, 50, "KELVANE", 20, at18 + 0.01f, nvgRGBA(255, 255, 255, 255), 2, 0, "Saira");
    EXPECT_FLOAT_EQ(kv::canvas::takeTexts(vg).at(0).size, 18);
}

// Each "é" takes two bytes, so a cut inside a character would leave an odd number of bytes before
// the ellipsis.
TEST_F(Helpers, FittedTextCutsWholeCharactersAndEndsInAnEllipsis) {
    const std::string word = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // eight "é"
    const float full = Advance("Saira", 16, word.c_str());
    const float ellipsis = Advance("Saira", 16, "\xE2\x80\xA6");
    struct Case {
        const char* what;
        std::string text;
        float maxWidth;
        std::string want;  // "" draws nothing; "cut" checks the shape
    } cases[] = {
        {"fits", word, full, word},
        {"too wide", word, full * 0.6f, "cut"},
        {"first character and ellipsis too wide", "W", ellipsis, ""},
        {"empty fits", "", 10, ""},
    };
    for (const Case& c : cases) {
        kv::canvas::takeTexts(vg);
        FittedText(vg, 5, 40, c.maxWidth, c.text, 16, nvgRGBA(255, 255, 255, 255));
        const auto texts = kv::canvas::takeTexts(vg);
        if (c.want == "cut") {
            ASSERT_EQ(texts.size(), 1u) << c.what;
            const std::string& s = texts[0].text;
            // Five bytes are the shortest valid result, one two-byte "é" and the three-byte
            // ellipsis.
            ASSERT_GE(s.size(), 5u);
            EXPECT_EQ(s.substr(s.size() - 3), "\xE2\x80\xA6") << c.what;
            const std::string kept = s.substr(0, s.size() - 3);
            EXPECT_EQ(kept.size() % 2, 0u) << c.what;
            EXPECT_EQ(word.compare(0, kept.size(), kept), 0) << c.what;
            EXPECT_LE(texts[0].width, c.maxWidth) << c.what;
            // One more character would not have fitted.
            const std::string longer = word.substr(0, kept.size() + 2) + "\xE2\x80\xA6";
            EXPECT_GT(Advance("Saira", 16, longer.c_str()), c.maxWidth) << c.what;
        } else if (c.want.empty()) {
            // An empty text fits and still reaches nvgText, so an entry without characters is
            // accepted as well as no entry.
            EXPECT_TRUE(texts.empty() || texts[0].text.empty()) << c.what;
        } else {
            ASSERT_EQ(texts.size(), 1u) << c.what;
            EXPECT_EQ(texts[0].text, c.want) << c.what;
        }
    }
}

// Counts the covered pixels in one row below the text, with and without hover.
TEST_F(Helpers, LinkReturnsItsWidthAndIsUnderlinedOnlyWhenHot) {
    for (bool hot : {false, true}) {
        Begin();
        const float w = DrawLink(vg, 100, 100, "kelvane.audio", hot, 16);
        End();
        nvgFontFace(vg, "Saira");
        nvgFontSize(vg, 16);
        EXPECT_NEAR(w, sk_ui::TrackedWidth(vg, "kelvane.audio", 0.4f), 1e-4);
        // Underline at y + 8.8, one unit high; text glyphs do not reach it in the middle of "vane".
        int lit = 0;
        // The underline spans y 108.8 to 109.8 and so covers about 0.8 of row 109. Its alpha of
        // 160 becomes roughly 128 there, above the threshold of 100.
        for (int x = 100; x < int(100 + w); ++x) lit += kv::canvas::pixel(vg, x, 109).a > 100;
        if (hot) {
            // The allowance of 4 pixels leaves room for partly covered ends.
            EXPECT_GT(lit, int(w) - 4);
        } else {
            EXPECT_LT(lit, int(w) / 2);
        }
    }
}

// Covers a version that is shown, one not asked for, an empty one and a null one; the last two
// must draw nothing even when asked.
TEST_F(Helpers, CardFrameShowsTheWordMarkAndTheVersionOnlyWhenAsked) {
    DisplayData d;
    const Rect r{190, 157, 620, 470};
    struct Case {
        const char* version;
        bool show;
        bool wantVersion;
    } cases[] = {{"v1.2.1", true, true}, {"v1.2.1", false, false}, {"", true, false}, {nullptr, true, false}};
    for (const Case& c : cases) {
        d.version = c.version;
        Begin();
        DrawCardFrame(vg, d, r, c.show);
        const auto texts = kv::canvas::takeTexts(vg);
        End();
        ASSERT_FALSE(texts.empty());
        EXPECT_NEAR(texts[0].x, r.x + 86.5625f, 1e-3);
        EXPECT_EQ(texts[0].face, "Michroma");
        const std::string all = Joined(texts);
        // rfind with position 0 matches only at the start, so this fixes the order of the texts:
        // both parts of the word mark, then the subtitle.
        EXPECT_EQ(all.rfind("KVVANTORPLUGIN CHAIN COMPARE", 0), 0u) << all;
        EXPECT_EQ(all.find("v1.2.1") != std::string::npos, c.wantVersion) << all;
        if (c.wantVersion) {
            // The version is drawn last, so the final entry is its last character, which must end
            // 36 units before the card's right edge.
            EXPECT_NEAR(texts.back().x + texts.back().width, r.x + r.w - 36, 1e-3);
        }
        // Accent line bright at its right end, inside the card.
        EXPECT_GT(At(r.x + r.w - 30, r.y + 1).g, 150);
    }
}

// The sunken panel and the card are the brand's, drawn in KV Vantor's own colours: a lighter
// panel body than KV Cohera's, a darker card top and a cyan accent line in place of amber.
TEST_F(Helpers, PanelAndCardFrameKeepKvVantorsColours) {
    // Panel and card share the frame SetUp opened. The panel ends at y 300 and the card starts at
    // 357, so neither covers the other's probes.
    DisplayData d;
    InsetPanel(vg, {100, 100, 200, 200}, 6);
    DrawCardFrame(vg, d, {190, 357, 620, 370}, false);
    End();
    struct Case {
        const char* what;
        float x, y;
        Rgba want;
        int tolerance;
    } cases[] = {
        {"panel body near its top", 200, 112, {14, 16, 19, 255}, 1},
        {"card body below its top edge", 500, 365, {40, 42, 46, 255}, 2},
        {"accent line near its right end", 780, 358, {60, 212, 221, 255}, 6},
    };
    for (const Case& c : cases) EXPECT_TRUE(Near(At(c.x, c.y), c.want, c.tolerance)) << c.what << ": " << Str(At(c.x, c.y));
}

// Uses no fixture, so it runs even when the fonts are missing. Index 3 separates the two limits:
// it is the last valid chain but already past the last measure.
TEST(HelperLookups, ChainLettersAndWindowNamesClampTheirIndex) {
    struct Case {
        int i;
        const char *letter, *window;
    } cases[] = {{-1, "A", "MOMENTARY"}, {0, "A", "MOMENTARY"}, {1, "B", "SHORT-TERM"}, {2, "C", "INTEGRATED"},
                 {3, "D", "INTEGRATED"}, {5, "D", "INTEGRATED"}, {7, "D", "INTEGRATED"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(ChainLetter(c.i), c.letter) << c.i;
        EXPECT_STREQ(WindowName(c.i), c.window) << c.i;
    }
}
