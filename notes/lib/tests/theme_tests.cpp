// The notes look painted into images.
#include "notes/KelvaneTheme.h"

#include <gtest/gtest.h>

namespace {
// The image starts out fully transparent, so a pixel's alpha shows whether f painted there. The
// software type keeps the pixels in plain memory and does not depend on the platform's own
// drawing.
juce::Image paint(int w, int h, const std::function<void(juce::Graphics&)>& f) {
    juce::Image img(juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g(img);
    f(g);
    return img;
}
// Compares over the area of a, so both images must have the same size.
bool sameImage(const juce::Image& a, const juce::Image& b) {
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
    return true;
}
// Rows of column x whose alpha is above half.
int paintedRows(const juce::Image& img, int x) {
    // The comparison adds 0 or 1 per row. Rows are counted wherever they lie, so the number is a
    // bar's height only if the column crosses nothing else.
    int n = 0;
    for (int y = 0; y < img.getHeight(); ++y) n += img.getPixelAt(x, y).getAlpha() > 127;
    return n;
}
}  // namespace

TEST(NotesLook, TheBrandMarkHasSevenBarsOfItsHeightsAtMost) {
    // The width is 79/64 of the height: 11 * 79 / 64 = 13.578125.
    EXPECT_FLOAT_EQ(kelvane::brandMarkWidth(11.0f), 13.578125f);
    // A height of 64 makes one unit of the mark one pixel. It then runs from x = 10 to 89 and is
    // centred on row 50.
    const auto img = paint(100, 100, [](auto& g) { kelvane::drawBrandMark(g, 10, 50, 64, juce::Colours::white, juce::Colours::red); });
    struct Case { int x; int rows; bool second; };
    // The sample columns are 12 pixels apart, one in each bar. The tallest, at 61, fills the whole
    // height of 64.
    const Case bars[] = {{13, 22, false}, {25, 38, false}, {37, 58, true}, {49, 35, false}, {61, 64, true}, {73, 45, false}, {85, 26, false}};
    for (const auto& c : bars) {
        // Smoothed bar ends may fall on either side of the alpha limit, hence the tolerance of one
        // row.
        EXPECT_NEAR(paintedRows(img, c.x), c.rows, 1) << c.x;
        // White has a green value of 255 and red has 0, so green alone tells the two colours
        // apart.
        EXPECT_EQ(img.getPixelAt(c.x, 50).getGreen() < 50, c.second) << c.x;
    }
    EXPECT_EQ(paintedRows(img, 19), 0);  // the gap between bars 1 and 2
    EXPECT_EQ(paintedRows(img, 90), 0);  // right of 79u
}

TEST(NotesLook, AStickyNoteIsTheSameEveryTimeAndClosesWhenLow) {
    // The low height of 20 has to give a closed sheet with paper in its middle, just like the full
    // one. The sample lies at half the height, at row 120 for 200 and at row 30 for 20.
    for (const float h : {200.0f, 20.0f}) {
        const auto a = paint(260, 260, [h](auto& g) { kelvane::drawPostIt(g, 20, 20, 200, h); });
        const auto b = paint(260, 260, [h](auto& g) { kelvane::drawPostIt(g, 20, 20, 200, h); });
        // Two separate paintings must match pixel by pixel, so any irregular edge or grain has to
        // be repeatable. Otherwise a note would change its look with each repaint.
        EXPECT_TRUE(sameImage(a, b)) << h;
        const auto paper = a.getPixelAt(60, 20 + int(h / 2));
        EXPECT_GT(paper.getRed(), 200) << h;  // yellow paper inside the outline
        EXPECT_GT(paper.getGreen(), 180) << h;
        EXPECT_LT(paper.getBlue(), 160) << h;
    }
    EXPECT_EQ(kelvane::paperGrain().getWidth(), 192);
    // Compares the shared pixel storage, not the content: the grain must be built once and handed
    // out again.
    EXPECT_TRUE(kelvane::paperGrain().getPixelData() == kelvane::paperGrain().getPixelData());
}

TEST(NotesLook, TypefacesAreMadeOnceAndTrackingIsPixels) {
    EXPECT_EQ(kelvane::labelTypeface().get(), kelvane::labelTypeface().get());
    const auto f = kelvane::labelFont(20.0f, 2.0f);
    EXPECT_FLOAT_EQ(f.getHeight(), 20.0f);
    // JUCE measures extra kerning as a share of the font height, so 2 pixels at height 20 give
    // 0.1.
    EXPECT_FLOAT_EQ(f.getExtraKerningFactor(), 0.1f);
    EXPECT_FLOAT_EQ(kelvane::handFont(30.0f).getExtraKerningFactor(), 0.0f);
    EXPECT_GT(kelvane::labelFont(20, 2).getStringWidthFloat("KANAL"), kelvane::labelFont(20, 0).getStringWidthFloat("KANAL"));
}

TEST(NotesLook, ButtonsAndSlidersFollowTheirState) {
    kelvane::LookAndFeel lf;
    juce::TextButton b("OK");
    struct FontCase { int height; float font; };
    // The two heights sit on either side of the step: up to 25 gives the small font, 26 the larger
    // one.
    for (const auto& c : {FontCase{25, 11.0f}, FontCase{26, 13.0f}}) EXPECT_FLOAT_EQ(lf.getTextButtonFont(b, c.height).getHeight(), c.font);
    EXPECT_EQ(lf.findColour(juce::TextEditor::highlightColourId), kelvane::col::cyan.withAlpha(0.25f));
    EXPECT_EQ(lf.findColour(juce::ResizableWindow::backgroundColourId), kelvane::col::bg);

    // The outline colour of a button, read at the middle of its top edge.
    b.setBounds(0, 0, 80, 26);
    // The button is shared between calls, so both states are set each time. Hovering is passed as
    // an argument and needs no real mouse.
    auto outline = [&](bool enabled, bool on, bool over) {
        b.setEnabled(enabled);
        b.setToggleState(on, juce::dontSendNotification);
        return paint(80, 26, [&](auto& g) { lf.drawButtonBackground(g, b, {}, over, false); }).getPixelAt(40, 1);
    };
    const auto disabledOn = outline(false, true, false);
    const auto enabledOn = outline(true, true, false);
    EXPECT_GT(enabledOn.getRed(), enabledOn.getBlue() + 60);      // orange
    // A disabled button must not show that it is switched on, so being disabled takes precedence
    // over the toggle state.
    EXPECT_LT(std::abs(disabledOn.getRed() - disabledOn.getBlue()), 30);  // faint grey, not orange

    kelvane::GearButton gear;
    gear.setBounds(0, 0, 24, 24);
    auto gearColour = [&](bool on, bool over) {
        gear.setToggleState(on, juce::dontSendNotification);
        // Inside the first tooth, away from its edges.
        return paint(24, 24, [&](auto& g) { gear.paintButton(g, over, false); }).getPixelAt(19, 13);
    };
    // The alpha test comes first because an almost transparent pixel could match in colour without
    // being painted properly. The small tolerance allows for rounding when colours are blended.
    auto near = [](juce::Colour a, juce::Colour b) {
        return a.getAlpha() > 200 && std::abs(a.getRed() - b.getRed()) < 4 && std::abs(a.getGreen() - b.getGreen()) < 4 &&
               std::abs(a.getBlue() - b.getBlue()) < 4;
    };
    // Being on decides the colour before hovering does, so both of these are cyan. Hovering only
    // matters while the gear is off, where it changes label to text.
    EXPECT_TRUE(near(gearColour(true, false), kelvane::col::cyan));
    EXPECT_TRUE(near(gearColour(true, true), kelvane::col::cyan));
    EXPECT_TRUE(near(gearColour(false, true), kelvane::col::text));
    EXPECT_TRUE(near(gearColour(false, false), kelvane::col::label));

    // The percentage reads dark above 0.84 and light up to it; the bar is drawn full so that the
    // text always stands on orange.
    juce::Slider s(juce::Slider::LinearBar, juce::Slider::NoTextBox);
    s.setRange(0.0, 1.0);
    auto textIsDark = [&](double v) {
        s.setValue(v, juce::dontSendNotification);
        // The bar position is fixed at 300, the full width, whatever v is. Only the text and its
        // colour follow the value.
        const auto img = paint(300, 30, [&](auto& g) { lf.drawLinearSlider(g, 0, 0, 300, 30, 300.0f, 0, 300, s.getSliderStyle(), s); });
        // Darkest pixel among the text's columns, inside the orange bar.
        int darkest = 255;
        // Dark text pulls the lowest green value below 60. With light text the orange behind it is
        // the darkest thing in the area, and it stays above that limit.
        for (int x = 230; x < 289; ++x) for (int y = 8; y < 22; ++y) darkest = std::min<int>(darkest, img.getPixelAt(x, y).getGreen());
        return darkest < 60;
    };
    EXPECT_TRUE(textIsDark(0.85));
    EXPECT_FALSE(textIsDark(0.84));
}
