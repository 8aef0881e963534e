// The editor's layout: every region at the default size, the four breakpoints, the clamps.
#include <gtest/gtest.h>

#include "skarn/ui/layout.h"

using namespace skarn::ui;
namespace L = skarn::ui::layout;

namespace {
// Compares the four fields one by one, so a failure names both the region and the coordinate that
// moved.
void expectRect(const Rect& r, Rect want, const char* name) {
    EXPECT_FLOAT_EQ(r.x, want.x) << name;
    EXPECT_FLOAT_EQ(r.y, want.y) << name;
    EXPECT_FLOAT_EQ(r.w, want.w) << name;
    EXPECT_FLOAT_EQ(r.h, want.h) << name;
}
}  // namespace

TEST(SkarnLayout, TheDefaultSizePlacesEveryRegion) {
    // The regions are globals that SetSize recomputes, so it has to run before anything is
    // compared.
    L::SetSize(1280, 760);
    struct Row {
        const char* name;
        // A reference, so the row reads the layout's own rectangle at the moment of the check and
        // not a copy.
        const Rect& got;
        Rect want;
    } rows[] = {
        {"kSettings", L::kSettings, {1230, 24, 28, 28}},    {"kBypass", L::kBypass, {1064, 23, 156, 30}},
        {"kSolo", L::kSolo, {906, 23, 150, 30}},            {"kPhase", L::kPhase, {760, 22, 134, 32}},
        {"kAnalyse", L::kAnalyse, {616, 22, 136, 32}},      {"kFocus", L::kFocus, {168, 22, 225, 32}},
        {"kGroup", L::kGroup, {413, 22, 187, 32}},          {"kMain", L::kMain, {16, 76, 1248, 494}},
        {"kWave", L::kWave, {78, 114, 1174, 426}},          {"kOverview", L::kOverview, {16, 576, 1248, 18}},
        {"kAmount", L::kAmount, {16, 600, 1248, 40}},       {"kAmountTrack", L::kAmountTrack, {186, 614, 678, 12}},
        {"kStrip", L::kStrip, {16, 646, 1248, 104}},        {"kMeters", L::kMeters, {1104, 646, 160, 80}},
        {"kMeasure", L::kMeasure, {972, 670, 120, 32}},     {"kPanel", L::kPanel, {8, 8, 1264, 744}},
        {"cell 0", L::gCells[0], {16, 646, 183.6f, 50}},    {"cell 4", L::gCells[4], {42 + 4 * 183.6f, 646, 183.6f, 50}},
        {"cell 5", L::gCells[5], {16, 700, 183.6f, 50}},    {"cell 8", L::gCells[8], {38 + 3 * 183.6f, 700, 183.6f, 50}},
    };
    for (const Row& r : rows) expectRect(r.got, r.want, r.name);
    EXPECT_FALSE(L::kShowBrandText);
    EXPECT_FALSE(L::kCompactTools);
    EXPECT_TRUE(L::kShowOverview);
    // Five columns of 183.6 px and 26 px of gaps starting at x = 16 end at 960, and kMeasure
    // starts at 972.
    EXPECT_NEAR(L::gCells[4].r(), 1280 - 32 - 288, 1e-3) << "the last column ends 12 px left of the measure selector";
}

// The cases come in pairs one pixel apart, the two sides of a breakpoint: 1512/1513 for one row of
// cells, 1359/1360 for the brand text, 1239/1240 for the compact tools and, in height, 539/540 for
// the overview.
TEST(SkarnLayout, BreakpointsSwitchAtTheirEdges) {
    struct Case {
        float w, h;
        bool oneRow, brandText, compact, overview;
    } cases[] = {
        {1512, 760, false, true, false, true}, {1513, 760, true, true, false, true},
        {1359, 760, false, false, false, true}, {1360, 760, false, true, false, true},
        {1239, 760, false, false, true, true}, {1240, 760, false, false, false, true},
        {1280, 539, false, false, false, false}, {1280, 540, false, false, false, true},
    };
    for (const Case& c : cases) {
        L::SetSize(c.w, c.h);
        // Cell 5 opens the second row when the cells wrap (y 700 against 646 at the default size),
        // so sharing cell 0's y means a single row.
        const bool oneRow = L::gCells[5].y == L::gCells[0].y;
        EXPECT_EQ(oneRow, c.oneRow) << c.w << "x" << c.h;
        EXPECT_EQ(L::kShowBrandText, c.brandText) << c.w << "x" << c.h;
        EXPECT_EQ(L::kCompactTools, c.compact) << c.w << "x" << c.h;
        EXPECT_EQ(L::kShowOverview, c.overview) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(L::kStrip.b(), c.h - 10) << "the strip always ends 10 px above the bottom";
    }
    // The layout outlives the test, so the default size is put back for whatever runs next.
    L::SetSize(1280, 760);
}

TEST(SkarnLayout, ASizeBelowTheMinimumLaysOutAsTheMinimum) {
    L::SetSize(1100, 440);
    // Taken by value, because the next SetSize overwrites the globals they come from.
    const Rect main = L::kMain, amount = L::kAmount, analyse = L::kAnalyse, cell = L::gCells[8];
    L::SetSize(900, 300);
    EXPECT_FLOAT_EQ(kWidth, 1100);
    EXPECT_FLOAT_EQ(kHeight, 440);
    expectRect(L::kMain, main, "kMain");
    expectRect(L::kAmount, amount, "kAmount");
    expectRect(L::kAnalyse, analyse, "kAnalyse");
    expectRect(L::gCells[8], cell, "cell 8");
    EXPECT_FLOAT_EQ(L::kMain.h, 198);
    EXPECT_FLOAT_EQ(L::kAnalyse.w, 38) << "compact header";
    EXPECT_FLOAT_EQ(L::kOverview.h, 0);
    // Without the overview the slider moves up into its place: the display ends at 76 + 198 = 274
    // and the slider starts at 280. At the default size the 18 px overview and its gap lie between
    // them.
    EXPECT_FLOAT_EQ(L::kAmount.y, L::kMain.b() + 6) << "the slider sits right under the display";
    L::SetSize(1280, 760);
}

TEST(SkarnLayout, TheLargestSizeCapsTheSelectorsAndWidensTheCells) {
    L::SetSize(5000, 3000);
    EXPECT_FLOAT_EQ(kWidth, 4096);
    EXPECT_FLOAT_EQ(L::kFocus.w, 380);
    EXPECT_FLOAT_EQ(L::kGroup.w, 380);
    EXPECT_NEAR(L::gCells[0].w, 412, 1e-3);
    // Copied before the second SetSize; equal rectangles show that 5000 x 3000 was laid out as
    // 4096 x 2400, in height as well as in width.
    const Rect before = L::kWave;
    L::SetSize(4096, 2400);
    expectRect(L::kWave, before, "the same size twice changes nothing");
    L::SetSize(1280, 760);
}

TEST(SkarnLayout, CellsAnswerWithTheirKnobAndSliderPosition) {
    L::SetSize(1280, 760);
    const Rect out = L::gCells[8];
    EXPECT_EQ(L::LimitAt(out.x + 1, out.y + 1), 8);
    // LimitAt answers with a knob's number and not the cell's index: cell 2 holds knob 11, while
    // for cell 8 the two happen to agree.
    EXPECT_EQ(L::LimitAt(L::gCells[2].x + 5, L::gCells[2].y + 5), 11);
    EXPECT_EQ(L::LimitAt(out.r(), out.y + 1), -1) << "the right edge is outside";
    // The slider is inset 12 px at both ends of the cell, so a 183.6 px cell has 159.6 px of
    // travel and its middle gives 79.8 / 159.6 = 0.5.
    EXPECT_FLOAT_EQ(L::LimitFrac(8, out.x + 12), 0);
    EXPECT_FLOAT_EQ(L::LimitFrac(8, out.r() - 12), 1);
    EXPECT_FLOAT_EQ(L::LimitFrac(8, out.x + out.w / 2), 0.5f);
    // The same x would give knob 8 about 38 / 159.6 = 0.24, so a zero here shows that these
    // numbers have no limit slider.
    for (int knob : {2, 3, 6, -1, 12}) EXPECT_FLOAT_EQ(L::LimitFrac(knob, out.x + 50), 0) << knob;
}
