// Text of the canvas: metrics, bounds against the ink actually drawn, alignment, spacing,
// wrapping and blur.
#include "probe.h"

#include "kv/sys.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Measures and draws short strings on a canvas, then holds the numbers the text calls return
// against the pixels that probe::ink finds. SetUp gives each test its own context with the test
// font registered as "sans", and TearDown deletes that context. A test calls begin() first, since
// it opens the frame and sets face, size and fill; tests that look at pixels end the frame before
// reading the ink. Bounds and drawing are compared under the same alignment, because both depend
// on the current state.
class Text : public ::testing::Test {
protected:
    void SetUp() override {
        vg = nvgCreateCanvas(NVG_ANTIALIAS);
        font = nvgCreateFont(vg, "sans", probe::testFont());
        // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so the
        // context is deleted either way.
        ASSERT_GE(font, 0) << "needs fonts-dejavu-core";
    }
    void TearDown() override { nvgDeleteCanvas(vg); }
    void begin(float w = 200, float h = 100) {
        // A pixel ratio of 1 makes one unit one pixel, so text coordinates compare directly with
        // ink boxes. Face, size and colour follow because a new frame starts from reset state.
        nvgBeginFrame(vg, w, h, 1);
        nvgFontFace(vg, "sans");
        nvgFontSize(vg, 20);
        nvgFillColor(vg, nvgRGB(255, 255, 255));
    }
    NVGcontext* vg = nullptr;
    int font = -1;
};

TEST_F(Text, FontsLoadFromFileAndMemoryAndRefuseJunk) {
    EXPECT_EQ(nvgFindFont(vg, "sans"), font);
    EXPECT_EQ(nvgFindFont(vg, "missing"), -1);
    EXPECT_EQ(nvgCreateFont(vg, "x", "/nonexistent.ttf"), -1);
    unsigned char junk[64] = {};
    // The final 0 leaves the buffer with the caller; this one is on the stack and must not be
    // freed by the context.
    EXPECT_EQ(nvgCreateFontMem(vg, "junk", junk, sizeof junk, 0), -1);
    std::string bytes, error;
    ASSERT_TRUE(kv::sys::readFile(probe::testFont(), bytes, error));
    int mem = nvgCreateFontMem(vg, "mem", reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size()), 0);
    EXPECT_GE(mem, 0);
}

TEST_F(Text, AFallbackAddedLaterDrawsWhatThePrimaryLacks) {
    struct Case {
        const char* name;
        std::string face;  // a face that lacks `missing`, which DejaVu Sans has
        const char* missing;
    };
    const Case cases[] = {
        {"U+01BB, looked up in the font each time", "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf",
         "\u01BB"},
        // Below 256 a font keeps what it answered: the fallback must reach that too.
        {"U+00A4, kept in the font's table", std::string(KV_SOURCE_DIR) + "/third_party/fonts/Rajdhani-SemiBold.ttf",
         "\u00A4"},
    };
    for (const Case& c : cases) {
        // Each case registers under its own id, so both faces live side by side in one context.
        const std::string name = std::string("light-") + c.name;
        const int light = nvgCreateFont(vg, name.c_str(), c.face.c_str());
        ASSERT_GE(light, 0) << c.name << ": needs " << c.face << " (scripts/setup)";
        const std::string text = std::string("a") + c.missing + "a";
        // Measures in a frame of its own on every call, so the same text can be compared before
        // and after the fallback is added.
        auto width = [&] {
            begin();
            nvgFontFace(vg, name.c_str());
            const float w = nvgTextBounds(vg, 0, 50, text.c_str(), nullptr, nullptr);
            nvgEndFrame(vg);
            return w;
        };
        const float without = width();  // drawn before the fallback is added
        // The second measurement comes after the face has already answered for the character once,
        // and must agree with the first.
        EXPECT_FLOAT_EQ(width(), without) << c.name;
        ASSERT_EQ(nvgAddFallbackFontId(vg, light, font), 1) << c.name;
        begin();
        nvgFontFace(vg, "sans");
        const float inSans = nvgTextBounds(vg, 0, 50, c.missing, nullptr, nullptr);
        nvgFontFace(vg, name.c_str());
        const float twoA = nvgTextBounds(vg, 0, 50, "aa", nullptr, nullptr);
        nvgEndFrame(vg);
        // For "a", missing character, "a", the width is that of "aa" in the light face plus the
        // character's width in "sans".
        EXPECT_NEAR(width(), twoA + inSans, 0.01f) << c.name << ": the fallback's glyph between the two";
        // Rules out a pass in which the primary's own substitute for the character merely stayed
        // in place.
        EXPECT_NE(width(), without) << c.name;
    }
}

TEST_F(Text, MetricsFollowTheSize) {
    begin();
    float asc, desc, lineh;
    nvgTextMetrics(vg, &asc, &desc, &lineh);
    EXPECT_NEAR(asc - desc, 20.0f, 0.01f);  // the size spans descender to ascender
    EXPECT_GT(asc, 0);
    EXPECT_LT(desc, 0);
    EXPECT_GE(lineh, 20.0f);
}

TEST_F(Text, BoundsEncloseTheInkAndAlignmentMovesIt) {
    struct Case {
        int align;
        float x;
    };
    // The anchors 20, 100 and 180 keep the word inside the 200 unit frame for left, centre and
    // right alignment.
    for (Case c : {Case{NVG_ALIGN_LEFT, 20}, Case{NVG_ALIGN_CENTER, 100}, Case{NVG_ALIGN_RIGHT, 180}}) {
        begin();
        nvgTextAlign(vg, c.align | NVG_ALIGN_MIDDLE);
        float b[4];
        float adv = nvgTextBounds(vg, c.x, 50, "Hexagon", nullptr, b);
        float end = nvgText(vg, c.x, 50, "Hexagon", nullptr);
        nvgEndFrame(vg);
        probe::Box ink = probe::ink(vg);
        ASSERT_FALSE(ink.empty());
        EXPECT_GT(adv, 50);
        // One pixel of slack on each side allows for rounding and antialiased edges.
        EXPECT_GE(ink.x0, int(b[0]) - 1);
        EXPECT_LE(ink.x1, int(b[2]) + 1);
        EXPECT_GE(ink.y0, int(b[1]) - 1);
        EXPECT_LE(ink.y1, int(b[3]) + 1);
        float inkMid = (ink.x0 + ink.x1) * 0.5f;
        float inkRef = c.align == NVG_ALIGN_LEFT ? float(ink.x0) : c.align == NVG_ALIGN_CENTER ? inkMid : float(ink.x1);
        EXPECT_NEAR(inkRef, c.x, 3);
        // nvgText returns the x where the text ends, so subtracting the advance gives its start.
        // With an advance of 80, centring at 100 starts at 60 and ends at 140; right alignment at
        // 180 starts at 100.
        EXPECT_NEAR(end - adv, c.align == NVG_ALIGN_LEFT ? c.x : c.align == NVG_ALIGN_CENTER ? c.x - adv / 2 : c.x - adv, 0.01);
        // Middle alignment centres the capital height region around y.
        EXPECT_NEAR((b[1] + b[3]) * 0.5f, 50, 0.5);
    }
}

TEST_F(Text, VerticalAlignmentPlacesTopAndBaseline) {
    begin();
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgText(vg, 10, 10, "H", nullptr);
    nvgEndFrame(vg);
    probe::Box top = probe::ink(vg);
    begin();
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
    nvgText(vg, 10, 60, "H", nullptr);
    nvgEndFrame(vg);
    probe::Box base = probe::ink(vg);
    EXPECT_GE(top.y0, 10);
    EXPECT_NEAR(base.y1, 59, 1);  // the capital rests on the baseline
}

TEST_F(Text, LetterSpacingAddsToEveryAdvance) {
    begin();
    float plain = nvgTextBounds(vg, 0, 0, "ABCD", nullptr, nullptr);
    nvgTextLetterSpacing(vg, 3);
    float spaced = nvgTextBounds(vg, 0, 0, "ABCD", nullptr, nullptr);
    // Four letters at 3 units each give 12, so the last letter is followed by spacing too.
    EXPECT_NEAR(spaced - plain, 12, 0.01);
    NVGglyphPosition pos[8];
    int n = nvgTextGlyphPositions(vg, 5, 0, "ABCD", nullptr, pos, 8);
    ASSERT_EQ(n, 4);
    EXPECT_FLOAT_EQ(pos[0].x, 5);
    for (int i = 1; i < n; ++i) EXPECT_GT(pos[i].x, pos[i - 1].x);
    EXPECT_EQ(pos[2].str[0], 'C');
}

TEST_F(Text, BreakLinesWrapsAtWordsAndSplitsLongWords) {
    begin();
    const char* text = "one two three four\nfive";
    NVGtextRow rows[10];
    float oneTwo = nvgTextBounds(vg, 0, 0, "one two", nullptr, nullptr);
    // The 2 spare units let "one two" fit despite rounding, yet leave no room for a further word.
    int n = nvgTextBreakLines(vg, text, nullptr, oneTwo + 2, rows, 10);
    std::vector<std::string> got;
    // Rows point into the source text, with end exclusive; the space or newline at a break belongs
    // to neither row.
    for (int i = 0; i < n; ++i) got.emplace_back(rows[i].start, rows[i].end);
    EXPECT_EQ(got, (std::vector<std::string>{"one two", "three", "four", "five"}));
    for (int i = 0; i < n; ++i) EXPECT_LE(rows[i].width, oneTwo + 2);

    float w = nvgTextBounds(vg, 0, 0, "abc", nullptr, nullptr);
    // With no space to break at, a width just over "abc" cuts the nine letters into three rows of
    // three.
    n = nvgTextBreakLines(vg, "abcabcabc", nullptr, w + 1, rows, 10);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::string(rows[1].start, rows[1].end), "abc");
}

TEST_F(Text, TextBoxDrawsRowsWithinItsBounds) {
    begin(200, 200);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    nvgTextLineHeight(vg, 1.25f);
    const char* text = "Wrapped text in a narrow box of several lines";
    float b[4];
    nvgTextBoxBounds(vg, 10, 10, 90, text, nullptr, b);
    nvgTextBox(vg, 10, 10, 90, text, nullptr);
    nvgEndFrame(vg);
    probe::Box ink = probe::ink(vg);
    float lineh;
    nvgTextMetrics(vg, nullptr, nullptr, &lineh);
    // With rows 1.25 line heights apart, two rows span about 2.25 line heights and would fail,
    // while three span about 3.5.
    EXPECT_GT(b[3] - b[1], 3 * lineh);  // several rows
    EXPECT_LE(ink.x1, 10 + 90 + 1);
    EXPECT_GE(ink.y0, int(b[1]) - 1);
    EXPECT_LE(ink.y1, int(b[3]) + 1);
}

TEST_F(Text, BlurSpreadsTheInk) {
    begin();
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    nvgText(vg, 40, 50, "I", nullptr);
    nvgEndFrame(vg);
    probe::Box sharp = probe::ink(vg, 5);
    begin();
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    nvgFontBlur(vg, 4);
    nvgText(vg, 40, 50, "I", nullptr);
    nvgEndFrame(vg);
    // Read with the same second argument as the sharp picture, so the two boxes differ by the blur
    // alone.
    probe::Box blurred = probe::ink(vg, 5);
    EXPECT_LT(blurred.x0, sharp.x0 - 1);
    EXPECT_GT(blurred.x1, sharp.x1 + 1);
}

TEST_F(Text, ScaledTransformScalesGlyphs) {
    begin(200, 100);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
    nvgText(vg, 10, 40, "M", nullptr);
    nvgEndFrame(vg);
    probe::Box one = probe::ink(vg);
    begin(200, 100);
    nvgScale(vg, 2, 2);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE);
    // Scaled by 2, the point (5, 20) lands on (10, 40), the anchor of the unscaled letter.
    nvgText(vg, 5, 20, "M", nullptr);
    nvgEndFrame(vg);
    probe::Box two = probe::ink(vg);
    EXPECT_NEAR(two.x1 - two.x0, 2 * (one.x1 - one.x0), 3);
    EXPECT_NEAR(two.y1 - two.y0, 2 * (one.y1 - one.y0), 3);
}

TEST_F(Text, WithoutAFontNothingIsDrawn) {
    begin();
    // An unknown name must not leave the "sans" chosen by begin() in force, or the text below
    // would still draw.
    nvgFontFace(vg, "no such face");
    float b[4] = {1, 1, 1, 1};
    EXPECT_EQ(nvgTextBounds(vg, 0, 0, "abc", nullptr, b), 0);
    nvgText(vg, 10, 50, "abc", nullptr);
    nvgEndFrame(vg);
    EXPECT_TRUE(probe::ink(vg).empty());
}

}  // namespace

namespace {

TEST_F(Text, RecordedTextsKeepPlaceFaceSizeAndColourOnlyWhileRecording) {
    begin();
    nvgText(vg, 10, 20, "before", nullptr);
    kv::canvas::recordTexts(vg, true);
    nvgFillColor(vg, nvgRGBA(255, 0, 0, 128));
    nvgTextAlign(vg, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
    const char* s = "right edge";
    // The end pointer stops after five characters, so only "right" is drawn and recorded.
    float end = nvgText(vg, 150, 40, s, s + 5);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    nvgText(vg, 5, 60, "left", nullptr);
    std::vector<kv::canvas::DrawnText> texts = kv::canvas::takeTexts(vg);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "right");
    EXPECT_EQ(texts[0].face, "sans");
    EXPECT_FLOAT_EQ(texts[0].size, 20);
    // The recorded x is the left edge rather than the anchor, so adding the width gives back 150.
    EXPECT_NEAR(texts[0].x + texts[0].width, 150, 1e-3);
    EXPECT_FLOAT_EQ(end, 150);
    EXPECT_FLOAT_EQ(texts[0].y, 40);
    EXPECT_NEAR(texts[0].colour.r, 1, 1e-6);
    EXPECT_NEAR(texts[0].colour.a, 128 / 255.0, 1e-6);
    EXPECT_EQ(texts[1].text, "left");
    EXPECT_FLOAT_EQ(texts[1].x, 5);
    // Taking the texts empties the list, so a second call finds nothing although recording is
    // still on.
    EXPECT_TRUE(kv::canvas::takeTexts(vg).empty());
    kv::canvas::recordTexts(vg, false);
    nvgText(vg, 5, 80, "after", nullptr);
    EXPECT_TRUE(kv::canvas::takeTexts(vg).empty());
    nvgEndFrame(vg);
}

}  // namespace
