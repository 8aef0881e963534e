// The frame record and hit rectangles: what a freshly reset frame shows and where a point
// counts as inside an area.
#include <gtest/gtest.h>

#include "sk_ui/frame.h"

namespace {

using sk_ui::Act;
using sk_ui::Rect;

TEST(StrakelFrame, RectangleEdgesLeftAndTopAreInsideRightAndBottomAreNot) {
    const Rect r{10, 20, 30, 40};
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {
        {10, 20, true},      // top-left corner
        {39.99f, 59.99f, true},
        {40, 30, false},     // right edge
        {20, 60, false},     // bottom edge
        {9.99f, 30, false},  // just left
        {20, 19.99f, false}, // just above
    };
    for (const Case& c : cases) EXPECT_EQ(r.Contains(c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_FALSE((Rect{5, 5, 0, 10}.Contains(5, 6))) << "an empty rectangle holds no point";
}

TEST(StrakelFrame, ActionCodesKeepTheirNumbersAcrossTheGaps) {
    // The numbers travel to the app object and into its tests; 61 and 62 are unused.
    struct Case {
        Act act;
        int value;
    } cases[] = {{Act::Backdrop, 1},   {Act::Panel, 1},          {Act::PageTab, 11},    {Act::LevelSlider, 20},
                 {Act::ToneSlider, 21}, {Act::Close, 27},         {Act::SlotHandle, 28}, {Act::ReplaceSlot, 32},
                 {Act::LoadCsv, 45},    {Act::BufferMenu, 50},    {Act::PlotArea, 60},   {Act::About, 63},
                 {Act::AboutCard, 64}};
    for (const Case& c : cases) EXPECT_EQ(static_cast<int>(c.act), c.value);
}

TEST(StrakelFrame, AFreshFrameShowsDefaultsNoScanNoDragAndNoPointer) {
    sk_ui::UiState s;
    s.page = 3;
    s.scanProgress = 0.5f;
    s.hiddenCurves.insert("A");
    s.chainA.rows.push_back({});
    s = sk_ui::UiState{};  // the view resets its record like this every frame

    EXPECT_EQ(s.lang, kelvane::Lang::English);
    EXPECT_EQ(s.versionText, "V1.0.2");
    EXPECT_EQ(s.page, 0);
    EXPECT_EQ(s.compareMode, 1);
    EXPECT_TRUE(s.showDifference && s.matchLevel && s.showTips);
    EXPECT_FALSE(s.showPhase || s.showStatic || s.aboutOpen || s.busy || s.canExport || s.idle || s.liveOn);
    EXPECT_EQ(s.zoomLo, 0.0);
    EXPECT_EQ(s.zoomHi, 1.0);
    EXPECT_TRUE(s.hiddenCurves.empty());
    EXPECT_EQ(s.aboutPlatform, "Linux");
    EXPECT_EQ(s.levelDb, -18.0);
    EXPECT_EQ(s.toneHz, 1000.0);
    EXPECT_TRUE(s.chainA.rows.empty());
    EXPECT_EQ(s.audio.rate, 48000);
    EXPECT_EQ(s.audio.buffer, 256);
    EXPECT_TRUE(s.audio.rateFromDevice);
    EXPECT_FALSE(s.audio.resolved);
    EXPECT_EQ(s.openPanel, 0);
    EXPECT_EQ(s.expandedSlot, -1);
    EXPECT_EQ(s.dragSlot, -1);
    EXPECT_EQ(s.report, nullptr);
    EXPECT_EQ(s.pointerX, -1.0f);
    EXPECT_EQ(s.pointerY, -1.0f);
    EXPECT_EQ(s.scanProgress, -1.0f) << "no scan reads -1, not 0";
    EXPECT_FALSE(s.browser.open);
    EXPECT_EQ(s.browser.replaceSlot, -1);
    EXPECT_EQ(s.browser.chosen, 0);
}

}  // namespace
