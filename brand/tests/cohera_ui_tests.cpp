// The KV Cohera labels measured and drawn with the panel's own fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "brand/cohera_ui.h"

using namespace cohera::ui;

namespace {
// KV_SOURCE_DIR must be a string macro supplied by the build.
const std::string kFonts = std::string(KV_SOURCE_DIR) + "/third_party/fonts/";

// Gives each test a canvas with the three faces loaded and a frame already open, so test bodies
// can measure and draw at once.
class CoheraUi : public testing::Test {
protected:
    void SetUp() override {
        // Checked before the canvas exists: a skip returns from SetUp with vg still null, which
        // TearDown allows for.
        for (const char* f : {"Saira-Medium.ttf", "Michroma-Regular.ttf", "Rajdhani-SemiBold.ttf"})
            if (FILE* fp = std::fopen((kFonts + f).c_str(), "rb")) std::fclose(fp);
            else GTEST_SKIP() << "interface fonts missing at " << kFonts;
        vg = nvgCreateCanvas(NVG_ANTIALIAS);
        ASSERT_GE(nvgCreateFont(vg, "Saira", (kFonts + "Saira-Medium.ttf").c_str()), 0);
        ASSERT_GE(nvgCreateFont(vg, "Michroma", (kFonts + "Michroma-Regular.ttf").c_str()), 0);
        ASSERT_GE(nvgCreateFont(vg, "Rajdhani", (kFonts + "Rajdhani-SemiBold.ttf").c_str()), 0);
        // One pixel per unit, so pixel positions read back later equal drawing coordinates.
        nvgBeginFrame(vg, 720, 580, 1);
    }
    void TearDown() override {
        if (vg) nvgDeleteCanvas(vg);
    }
    // Measures one character directly with NanoVG, giving the tests a reference that does not pass
    // through the tracked-text code. Size and blur are set just as TextWidth sets them.
    float Advance(const char* face, float size, const char* c) {
        nvgFontFace(vg, face);
        nvgFontSize(vg, FaceFactor(face) * size);
        nvgFontBlur(vg, 0);
        return nvgTextBounds(vg, 0, 0, c, nullptr, nullptr);
    }
    NVGcontext* vg = nullptr;
};
}  // namespace

TEST_F(CoheraUi, WidthIsTheAdvancesPlusTheScaledGapsOfEachFace) {
    struct Case {
        const char* face;
        float factor;
    } cases[] = {{"Michroma", 1.422f}, {"Rajdhani", 1.276f}, {"Saira", 1.59f}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(FaceFactor(c.face), c.factor);
        EXPECT_EQ(TextWidth(vg, "", 10, 2, c.face), 0.0f);
        EXPECT_FLOAT_EQ(TextWidth(vg, "A", 10, 2, c.face), Advance(c.face, 10, "A"));  // no gap
        // Three characters have two gaps, although the middle one takes two bytes. For Saira the
        // gaps add 2 * 1.59 * 2 * 0.8 = 5.088.
        const float want = Advance(c.face, 10, "A") + Advance(c.face, 10, "\xC3\xA9") + Advance(c.face, 10, "B") +
                           2 * c.factor * 2 * 0.8f;
        // The literal is split before B because B is a hex digit and would otherwise be read as
        // part of the escape.
        EXPECT_NEAR(TextWidth(vg, "A\xC3\xA9" "B", 10, 2, c.face), want, 1e-4) << c.face;
    }
}

TEST_F(CoheraUi, TruncatedCharacterAtTheEndIsMeasuredOnlyToTheEndOfTheText) {
    // A three-byte lead byte as the last byte: measured as one character of one byte.
    const std::string cut = "Ab\xE2";
    // Tracking 0 leaves no gaps, so the width is the plain sum of three advances.
    const float w = TextWidth(vg, cut.c_str(), 10, 0, "Saira");
    EXPECT_NEAR(w, Advance("Saira", 10, "A") + Advance("Saira", 10, "b") + Advance("Saira", 10, "\xE2"), 1e-4);
}

TEST_F(CoheraUi, FitLabelKeepsFittingTextShrinksThenCutsWholeCharacters) {
    // Measured at the starting size, so the first case fits exactly and must stay at 9.
    const float full = TextWidth(vg, "DRUM KIT", 9, 1, "Saira");
    // The floor for 9 is 7.2, and steps of 0.5 pass 7.5 and end at 7, the size expected when
    // nothing fits. Text under two bytes is not cut further, so "W" keeps its letter and gains the
    // dots. The empty text has width 0, still more than -1, so it gets them too.
    struct Case {
        const char* what;
        std::string text;
        float size, maxWidth;
        std::string want;
        float wantSize;
    } cases[] = {
        {"fits", "DRUM KIT", 9, full, "DRUM KIT", 9},
        {"one character never fits", "W", 9, 1, "W..", 7},
        {"empty never fits", "", 9, -1, "..", 7},
    };
    for (const Case& c : cases) {
        float size = c.size;
        EXPECT_EQ(FitText(vg, c.text, size, c.maxWidth, 1, "Saira"), c.want) << c.what;
        EXPECT_FLOAT_EQ(size, c.wantSize) << c.what;
    }
    // Shrinking alone: a text a little too wide at 9 fits at a smaller size, uncut.
    float size = 9;
    // Only the glyphs narrow as the size drops; the gaps keep their width. The size reached
    // therefore depends on the font, and the test asks just that it be below 9.
    const std::string shrunk = FitText(vg, "DRUM KIT", size, full * 0.95f, 1, "Saira");
    EXPECT_EQ(shrunk, "DRUM KIT");
    EXPECT_LT(size, 9.0f);
    // Cutting never splits a multi-byte character, and the result fits.
    for (float max : {10.0f, 30.0f, 60.0f, 90.0f}) {
        float s = 10;
        const std::string text = "\xC3\xA9t\xC3\xA9 \xC2\xB7 \xC3\xA9t\xC3\xA9 \xC2\xB7 caf\xC3\xA9";
        const std::string t = FitText(vg, text, s, max, 0.5f, "Saira");
        if (t == text) continue;  // fitted by shrinking
        ASSERT_GE(t.size(), 2u);
        EXPECT_EQ(t.substr(t.size() - 2), "..");
        const std::string body = t.substr(0, t.size() - 2);
        if (!body.empty()) {
            // Every multi-byte character in this text has two bytes, so a split one would leave a
            // lead byte of the form 110xxxxx at the end.
            EXPECT_NE(static_cast<unsigned char>(body.back()) & 0xE0, 0xC0u) << max;
        }
        // Cutting stops below two bytes whether or not the result fits, so the width is promised
        // only for longer remains.
        if (body.size() > 1) {
            EXPECT_LE(TextWidth(vg, t.c_str(), s, 0.5f, "Saira"), max) << max;
        }
    }
    // A text of continuation bytes only: the walk back stops at the first byte.
    float s2 = 10;
    // No lead byte stops the walk back, so the cut lands on 0 and empties the text before the dots
    // are added.
    EXPECT_EQ(FitText(vg, "\x80\x80\x80\x80", s2, 1, 0, "Saira"), "..");
}

TEST_F(CoheraUi, LabelsAlignOnTheirWidth) {
    const float w = TextWidth(vg, "MASTER", 8.5f, 1.4f, "Saira");
    // Alignment moves the starting point but must not change the returned width.
    for (int align : {0, 1, 2}) EXPECT_FLOAT_EQ(Label(vg, 300, 50, "MASTER", 8.5f, nvgRGB(255, 255, 255), 1.4f, align, "Saira"), w);
    EXPECT_FLOAT_EQ(GlowLabel(vg, 300, 80, "MASTER", 8.5f, nvgRGB(255, 255, 255), 0, 1.4f, 1, "Saira"), w);
}

// Other products draw the card and the sunken panel in their own colours; a card whose accent
// line is cut to it leaves no cut behind for what is drawn next.
TEST_F(CoheraUi, CardAndPanelDrawInTheColoursTheyAreGiven) {
    horvel::ui::InsetColours vivid;
    vivid.top = nvgRGBA(200, 0, 0, 255);
    vivid.bottom = nvgRGBA(0, 0, 200, 255);
    // The body spans y 40 to 240. At y 70 the gradient is 15 percent along, so red is 200 * 0.85 =
    // 170 and blue 200 * 0.15 = 30.
    InsetPanel(vg, {40, 40, 200, 200}, 6, vivid);
    CardLook look;
    look.top = nvgRGBA(0, 160, 0, 255);
    look.accent = nvgRGBA(0, 0, 255, 230);
    look.clipAccent = true;
    // The accent line runs from x 304 to 656, so at x 650 it is almost at full strength.
    DrawCard(vg, {280, 60, 400, 200}, look);
    nvgBeginPath(vg);
    // Lies wholly outside the card, so a scissor left in force would hide it and fail the last
    // case.
    nvgRect(vg, 40, 300, 100, 50);
    nvgFillColor(vg, nvgRGBA(255, 255, 255, 255));
    nvgFill(vg);
    // NanoVG queues drawing until the frame ends, so the pixels must be read after this.
    nvgEndFrame(vg);
    struct Case {
        const char* what;
        int x, y;
        kv::canvas::Rgba want;
        int tolerance;
    } cases[] = {
        {"panel body near its top", 140, 70, {170, 0, 30, 255}, 3},
        {"panel body near its bottom", 140, 220, {20, 0, 180, 255}, 3},
        {"card body below its top edge", 480, 70, {1, 153, 2, 255}, 3},
        {"accent line near its right end, over the body", 650, 61, {0, 18, 226, 255}, 6},
        {"a fill outside the card after it", 90, 325, {255, 255, 255, 255}, 0},
    };
    for (const Case& c : cases) {
        const kv::canvas::Rgba p = kv::canvas::pixel(vg, c.x, c.y);
        EXPECT_TRUE(std::abs(p.r - c.want.r) <= c.tolerance && std::abs(p.g - c.want.g) <= c.tolerance &&
                    std::abs(p.b - c.want.b) <= c.tolerance && std::abs(p.a - c.want.a) <= c.tolerance)
            << c.what << ": (" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
    }
}
