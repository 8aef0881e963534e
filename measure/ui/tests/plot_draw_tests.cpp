// Curve colours, grid colours and images, polylines, the column reduction and hidden curves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "canvas_fixture.h"
#include "sk_ui/plot_draw.h"
#include "sk_ui/theme.h"

namespace {

using kv::canvas::Rgba;
using sk_ui::PathStep;
using sk_ui::testing::Bytes;
using sk_ui::testing::CanvasTest;
using sk_ui::testing::ThemeGuard;
namespace col = sk_ui::col;

// The value is 0xRRGGBB. Each cast keeps the lowest eight bits, so the shifts need no masks, and
// the result is opaque.
Rgba Hex(unsigned v) { return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), 255}; }

// The share u belongs to b. Adding 0.5 before the cast rounds to the nearest byte: 255 mixed with
// 0 at 0.28 is 183.6 and becomes 184.
Rgba Mix(Rgba a, Rgba b, float u) {
    auto m = [&](int x, int y) { return std::uint8_t((x / 255.0f * (1 - u) + y / 255.0f * u) * 255.0f + 0.5f); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), 255};
}

// One step of difference is allowed because colours mixed as floats may round to either side.
// Alpha is not compared.
void ExpectNear(Rgba got, Rgba want, const std::string& what) {
    EXPECT_LE(std::abs(got.r - want.r), 1) << what;
    EXPECT_LE(std::abs(got.g - want.g), 1) << what;
    EXPECT_LE(std::abs(got.b - want.b), 1) << what;
}

// Channel 0 stands for no channel, 1 for left and 2 for right; only the last two change the shade.
kelvane::Series SeriesOf(int colour, int channel = 0) {
    kelvane::Series s;
    s.colour = colour;
    s.channel = channel;
    return s;
}

// Per theme: background base, colours 1, 2, 5, 6 and the six palette slots.
struct ThemeRow {
    unsigned base, c1, c2, c5, c6;
    unsigned slots[6];
};
// In each row the slots 0, 1 and 5 repeat the colours 1, 2 and 5, so a change to one of those has
// to be made in both places.
const ThemeRow kThemes[6] = {
    {0x111317, 0xFFB74A, 0x3EE8F2, 0xFF6E5A, 0xF0F1F3, {0xFFB74A, 0x3EE8F2, 0x8FA9FF, 0xDE97D9, 0x7BE0A0, 0xFF6E5A}},
    {0x0B131E, 0xFFC93C, 0x22D3E6, 0xFF606E, 0xF2F7FA, {0xFFC93C, 0x22D3E6, 0xC478F5, 0xF05AA8, 0xC8F05A, 0xFF606E}},
    {0x0E1C24, 0xFFC368, 0x51DBE6, 0xFF7864, 0xECF4F6, {0xFFC368, 0x51DBE6, 0x93ABFF, 0xDC96CE, 0xA8D477, 0xFF7864}},
    {0x131E1F, 0xEFB96B, 0x61D6C1, 0xF57869, 0xF0F5F4, {0xEFB96B, 0x61D6C1, 0xB2A1E7, 0xDE97D9, 0x96CD78, 0xF57869}},
    {0x1A1615, 0xFF8C42, 0x82C8FF, 0xFF5C50, 0xF6F0EA, {0xFF8C42, 0x82C8FF, 0xFAD778, 0xEB82AA, 0xA0DC82, 0xFF5C50}},
    {0xEBE9E6, 0xD6700A, 0x008CA0, 0xCD3C2D, 0x181A1E, {0xD6700A, 0x008CA0, 0x505AD2, 0xB43C96, 0x289646, 0xCD3C2D}},
};

TEST(PlotColours, SeriesColoursTakeTheirSlotModuloSixAndShadeByChannel) {
    for (int theme = 0; theme < 6; ++theme) {
        ThemeGuard g(theme);
        const ThemeRow& t = kThemes[theme];
        const std::string name = "theme " + std::to_string(theme);
        // The series has a colour of its own here, so the position 3 passed beside it must have no
        // effect.
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ(Bytes(sk_ui::SeriesColor(SeriesOf(slot), 3)), Hex(t.slots[slot])) << name << " slot " << slot;
        // Both numbers wrap at six: 7 becomes slot 1. A negative colour means that none is set,
        // and the position decides instead, where 8 becomes slot 2.
        EXPECT_EQ(Bytes(sk_ui::SeriesColor(SeriesOf(7), 0)), Hex(t.slots[1])) << name << ": colour 7 is slot 1";
        EXPECT_EQ(Bytes(sk_ui::SeriesColor(SeriesOf(-1), 8)), Hex(t.slots[2])) << name << ": position 8 is slot 2";
        ExpectNear(Bytes(sk_ui::SeriesColor(SeriesOf(0, 2), 0)), Mix(Hex(t.slots[0]), Hex(t.c6), 0.38f),
                   name + ": right 38 % towards the bright colour");
        ExpectNear(Bytes(sk_ui::SeriesColor(SeriesOf(0, 1), 0)), Mix(Hex(t.slots[0]), Hex(t.base), 0.28f),
                   name + ": left 28 % towards the background");
        EXPECT_EQ(Bytes(sk_ui::ChannelShade(col::Pal(col::kRed), 0)), Hex(t.c5)) << name << ": no channel, no shade";
    }
}

TEST(PlotColours, GridColourStopsFollowTheTheme) {
    for (int theme = 0; theme < 6; ++theme) {
        ThemeGuard g(theme);
        const ThemeRow& t = kThemes[theme];
        const std::string name = "theme " + std::to_string(theme);
        // Both scales start from the background at -100 dB, and lower values are held there.
        for (bool mirror : {false, true}) {
            ExpectNear(Bytes(sk_ui::GridColor(-100, mirror)), Hex(t.base), name + " floor");
            ExpectNear(Bytes(sk_ui::GridColor(-250, mirror)), Hex(t.base), name + " below the floor");
        }
        ExpectNear(Bytes(sk_ui::GridColor(0, false)), Hex(t.c1), name + " top");
        ExpectNear(Bytes(sk_ui::GridColor(12, false)), Hex(t.c1), name + " above the top");
        ExpectNear(Bytes(sk_ui::GridColor(0, true)), Mix(Hex(t.c5), Hex(t.c6), 0.5f), name + " mirror top");
        // The stops are not evenly spread: -65 dB lies 35 / 65 = 0.54 of the way from -100 to -35,
        // yet has only 0.3 of colour 2.
        ExpectNear(Bytes(sk_ui::GridColor(-65, false)), Mix(Hex(t.base), Hex(t.c2), 0.3f), name + " -65 dB");
        ExpectNear(Bytes(sk_ui::GridColor(-35, false)), Hex(t.c2), name + " -35 dB is colour 2");
        ExpectNear(Bytes(sk_ui::GridColor(-30, true)), Hex(t.c5), name + " mirror -30 dB is colour 5");
    }
}

// The flag true asks for dashes. The vertices come as a flat list of x and y in turn.
std::vector<PathStep> Dashed(std::vector<float> xy) { return sk_ui::PolylineSteps(xy, true); }

// A step with line set to true draws to its point, and one with false only moves there. The
// pattern runs along the whole length: at x = 20 a gap has just ended, so the second segment draws
// 5 of the next dash and the third one its last pixel before the gap from 26 to 30.
TEST(PlotPolyline, DashesRunSixOnFourOffAcrossVertices) {
    // 20 px, then 5 px, then 10 px, along x.
    const std::vector<PathStep> want{
        {false, 0, 0}, {true, 6, 0},  {false, 10, 0}, {true, 16, 0}, {false, 20, 0},  // ends at a gap's end
        {true, 25, 0},                                                                 // 5 of the next dash
        {true, 26, 0}, {false, 30, 0}, {true, 35, 0},                                  // dash 6 ends 1 px on
    };
    const std::vector<PathStep> got = Dashed({0, 0, 20, 0, 25, 0, 35, 0});
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].line, want[i].line) << i;
        EXPECT_NEAR(got[i].x, want[i].x, 1e-4) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-4) << i;
    }
    // A zero-length segment changes nothing; a turn keeps the pattern going.
    const std::vector<PathStep> turn = Dashed({0, 0, 3, 0, 3, 0, 3, 7});
    ASSERT_EQ(turn.size(), 4u);
    EXPECT_EQ(turn[1], (PathStep{true, 3, 0}));
    EXPECT_EQ(turn[2], (PathStep{true, 3, 3}));
    EXPECT_EQ(turn[3], (PathStep{false, 3, 7}));
}

TEST(PlotPolyline, TwoVerticesDrawOneSegmentAndFewerDrawNothing) {
    // A segment needs four floats. Three hold one vertex and half of another, which gives nothing.
    struct Case {
        std::vector<float> xy;
        size_t steps;
    } cases[] = {{{}, 0}, {{5, 5}, 0}, {{5, 5, 9}, 0}, {{0, 0, 10, 10}, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(sk_ui::PolylineSteps(c.xy, false).size(), c.steps) << c.xy.size();
        if (c.steps == 0) {
            EXPECT_TRUE(sk_ui::PolylineSteps(c.xy, true).empty());
        }
    }
    EXPECT_EQ(sk_ui::PolylineSteps({0, 0, 10, 10}, false)[1], (PathStep{true, 10, 10}));
}

// The reducer writes into out while points are added, and Finish writes the column still open at
// the end. Without that call the last points would be missing.
std::vector<float> Reduce(const std::vector<std::pair<float, float>>& points) {
    std::vector<float> out;
    sk_ui::ColumnReducer r(out);
    for (auto [x, y] : points) r.Add(x, y);
    r.Finish();
    return out;
}

TEST(PlotPolyline, ColumnsKeepFirstBothExtremesAndLast) {
    // All vertices of a column take the x of its first point. The extreme nearer to the last y
    // comes second: for 5, 1, 9, 7 the 9 is nearer to 7, so the 1 goes first. A vertex equal to
    // the one before is dropped, which leaves 1, 3, 1 in the last case. The column opened at 10.76
    // also takes in 11, as that is only 0.24 away.
    struct Case {
        std::vector<std::pair<float, float>> in;
        std::vector<float> want;
        const char* why;
    } cases[] = {
        {{{10, 5}, {10.2f, 1}, {10.4f, 9}, {10.6f, 7}}, {10, 5, 10, 1, 10, 9, 10, 7}, "last nearer the top: min first"},
        {{{10, 5}, {10.2f, 9}, {10.4f, 1}, {10.6f, 2}}, {10, 5, 10, 9, 10, 1, 10, 2}, "last nearer the bottom"},
        {{{10, 4}, {10.3f, 4}, {10.7f, 4}}, {10, 4}, "one y: a single vertex"},
        {{{10, 4}, {10.74f, 4}, {10.76f, 4}, {11, 6}}, {10, 4, 10.76f, 4, 10.76f, 6}, "0.75 apart opens a column"},
        {{{10, 4}, {20, 4}, {30, 4}}, {10, 4, 20, 4, 30, 4}, "separate columns stay"},
        {{{10, 1}, {10.5f, 3}, {10.6f, 1}}, {10, 1, 10, 3, 10, 1}, "first equal to min"},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = Reduce(c.in);
        ASSERT_EQ(got.size(), c.want.size()) << c.why;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.why << " at " << i;
    }
}

TEST(PlotPolyline, AnyNumberOfPointsInOneColumnBecomesAtMostFourVertices) {
    std::vector<std::pair<float, float>> many;
    // The x values run from 100 to just under 100.7 again and again, so all points stay within one
    // column of 0.75 although x keeps jumping back.
    for (int i = 0; i < 10000; ++i) many.push_back({100 + 0.7f * float(i % 1000) / 1000, float(std::sin(i) * 50)});
    // Four vertices are eight floats.
    EXPECT_LE(Reduce(many).size(), 8u);
    // A long curve over 300 px: at most four vertices per 0.75 px column.
    std::vector<std::pair<float, float>> curve;
    for (int i = 0; i < 60000; ++i) curve.push_back({float(i) * 300 / 60000, float(std::sin(i * 0.37) * 40)});
    const std::vector<float> out = Reduce(curve);
    // 300 / 0.75 + 1 gives 401 columns, so 60,000 points end as at most 1604 vertices.
    EXPECT_LE(out.size() / 2, size_t(4 * (300 / 0.75 + 1)));
    // The even places hold x, which must never run backwards from one vertex to the next.
    for (size_t i = 2; i + 1 < out.size(); i += 2) EXPECT_GE(out[i], out[i - 2]);
}

class GridImageTest : public CanvasTest {
protected:
    // The cached images belong to this test's context. They have to be released before the base
    // class tears down, while the context can still delete them.
    void TearDown() override {
        sk_ui::ReleaseGridImages(vg);
        CanvasTest::TearDown();
    }
};

kelvane::Grid SmallGrid() {
    kelvane::Grid g;
    g.width = 3;
    g.height = 2;
    // The values lie row by row, so row 0 is -120, -65, 0. The one flag set, at index 3, marks the
    // first cell of row 1.
    g.values = {-120, -65, 0, 0, 0, 0};
    g.cellFlags = {0, 0, 0, 1, 0, 0};
    // The cache goes by this number, not by the contents. Equal grids with new numbers get images
    // of their own, while a copied grid shares its image.
    g.imageId = kelvane::nextGridImageId();
    return g;
}

TEST_F(GridImageTest, FourImagesAreCachedAndTheFifthReplacesTheOldestSlot) {
    std::vector<kelvane::Grid> grids;
    for (int i = 0; i < 5; ++i) grids.push_back(SmallGrid());
    // Fill the four slots from wherever the round robin stands.
    std::vector<int> handles;
    // The cache outlives a single test, so its next slot is not known here. Four new grids take
    // all four slots in order, and from then on it is clear which one goes next.
    for (int i = 0; i < 4; ++i) handles.push_back(sk_ui::GridImage(vg, grids[size_t(i)]));
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(handles[size_t(i)], 0);
        EXPECT_EQ(sk_ui::GridImage(vg, grids[size_t(i)]), handles[size_t(i)]) << "grid " << i << " is cached";
    }
    const kelvane::Grid copy = grids[2];
    EXPECT_EQ(sk_ui::GridImage(vg, copy), handles[2]) << "a copy keeps its grid's image";
    const int fifth = sk_ui::GridImage(vg, grids[4]);
    EXPECT_NE(fifth, 0);
    // The size starts at -1 because nvgImageSize reports 0 for an image that is gone; a size left
    // alone would not pass.
    int w = -1, h = -1;
    nvgImageSize(vg, handles[0], &w, &h);
    EXPECT_EQ(w, 0) << "the first grid's image was deleted with its slot";
    // The first grid was pushed out by the fifth. Its new image takes the next slot, which was the
    // second grid's.
    const int again = sk_ui::GridImage(vg, grids[0]);
    EXPECT_NE(again, handles[0]) << "the first grid is rebuilt";
    // This has to come before the second grid is asked for again, since that rebuild takes the
    // third slot.
    EXPECT_EQ(sk_ui::GridImage(vg, grids[2]), handles[2]);
    EXPECT_NE(sk_ui::GridImage(vg, grids[1]), handles[1]) << "the second slot went to the rebuilt first grid";
    {
        ThemeGuard g(3);
        EXPECT_NE(sk_ui::GridImage(vg, grids[2]), handles[2]) << "a theme change rebuilds";
    }
    kelvane::Grid empty;
    empty.imageId = kelvane::nextGridImageId();
    // A grid without cells gives no image, shown by the handle 0.
    EXPECT_EQ(sk_ui::GridImage(vg, empty), 0);

    // Released with its context: the images are gone and a later draw builds anew.
    const int kept = sk_ui::GridImage(vg, grids[4]);
    sk_ui::ReleaseGridImages(vg);
    nvgImageSize(vg, kept, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_NE(sk_ui::GridImage(vg, grids[4]), kept);
}

TEST_F(GridImageTest, GridRowZeroIsTheImagesBottomRowInGridColours) {
    const kelvane::Grid g = SmallGrid();
    const int image = sk_ui::GridImage(vg, g);
    ASSERT_NE(image, 0);
    // The frame is 3 by 2 pixels, as large as the grid, so each pixel shows exactly one cell.
    nvgBeginFrame(vg, 3, 2, 1);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, 3, 2);
    nvgFillPaint(vg, nvgImagePattern(vg, 0, 0, 3, 2, 0, image, 1));
    nvgFill(vg);
    // Pixel rows count from the top, so y = 1 is the bottom row and shows grid row 0. The flagged
    // cell appears at 0, 0 in the mirror colours, while its neighbour with the same value has the
    // normal ones.
    struct Case {
        int x, y;
        float value;
        bool mirror;
    } cases[] = {{0, 1, -120, false}, {1, 1, -65, false}, {2, 1, 0, false}, {0, 0, 0, true}, {1, 0, 0, false}};
    for (const Case& c : cases)
        ExpectNear(At(c.x, c.y), Bytes(sk_ui::GridColor(c.value, c.mirror)),
                   std::to_string(c.x) + "," + std::to_string(c.y));
}

TEST(PlotCurves, HiddenNamesHideByDisplayNamePrefixOrChannel) {
    kelvane::Series aLeft;
    aLeft.name = "Level";
    aLeft.prefix = "A";
    aLeft.channel = 1;
    kelvane::Series bRight = aLeft;
    bRight.prefix = "B";
    bRight.channel = 2;
    kelvane::Series plain;
    plain.name = "THD";
    // The full names are "A Level L", "B Level R" and "THD". A hidden entry may be the full name
    // or one of its parts, so "Level" hides both prefixed curves and "R" only the right one.
    struct Case {
        std::set<std::string> hidden;
        bool aLeft, bRight, plain;
    } cases[] = {
        {{}, false, false, false},
        {{"R"}, false, true, false},
        {{"L"}, true, false, false},
        {{"B"}, false, true, false},
        {{"A Level L"}, true, false, false},
        {{"Level"}, true, true, false},
        {{"THD"}, false, false, true},
        {{"Phase"}, false, false, false},
    };
    for (const Case& c : cases) {
        sk_ui::PanelView view;
        // The view holds just a pointer to the set. A null pointer, as in the last check, hides
        // nothing.
        view.hiddenCurves = &c.hidden;
        const std::string what = c.hidden.empty() ? "nothing" : *c.hidden.begin();
        EXPECT_EQ(sk_ui::CurveHidden(view, aLeft, kelvane::Lang::English), c.aLeft) << what;
        EXPECT_EQ(sk_ui::CurveHidden(view, bRight, kelvane::Lang::English), c.bRight) << what;
        EXPECT_EQ(sk_ui::CurveHidden(view, plain, kelvane::Lang::English), c.plain) << what;
    }
    EXPECT_FALSE(sk_ui::CurveHidden(sk_ui::PanelView{}, aLeft, kelvane::Lang::English)) << "no set";
}

}  // namespace
