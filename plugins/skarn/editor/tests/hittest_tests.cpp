// The editor's pure hit tests and tooltips over hand-made view data, and its number texts.
#include <gtest/gtest.h>

#include "skarn/ui/format.h"
#include "skarn/ui/hittest.h"
#include "skarn/viewmodel.h"

using namespace skarn;
using namespace skarn::ui;
namespace L = skarn::ui::layout;

namespace {
// Builds view data without a model or a painted frame: the hits sit at the given x in pixels, and
// the scale is 6 s over 1174 pixels. The layout is global and set first, because the rectangles
// the tests read depend on its size. By default the output level equals the measured one, so no
// gain is shown.
ViewData withHits(std::initializer_list<float> xs, float level = -12, float out = -12) {
    L::SetSize(1280, 760);
    ViewData d;
    d.secondsPerPixel = 6.0 / 1174;
    for (float x : xs) {
        HitView h;
        h.x = x;
        h.levelDb = level;
        h.outDb = out;
        d.hits.push_back(h);
    }
    return d;
}
}  // namespace

TEST(SkarnNumbers, DbTextsRoundHalfAwayAndUseTheMinusSign) {
    // 2.25 is exact in binary and therefore a true tie: rounding to even would give 2.2, not 2.3.
    // -0.04 rounds to zero and must lose its sign, and zero gets no plus either. The minus sign is
    // the three-byte Unicode character, kept in a literal of its own so that its last hex escape
    // does not take in the digits that follow.
    struct Case {
        float v;
        bool plus;
        int decimals;
        const char* want;
    } cases[] = {
        {-12, false, 0, "\xE2\x88\x92" "12"}, {0.04f, true, 1, "0.0"},  {0.05f, true, 1, "+0.1"},
        {-0.04f, false, 1, "0.0"},             {6, true, 1, "+6.0"},     {2.25f, true, 1, "+2.3"},
        {-2.25f, false, 1, "\xE2\x88\x92" "2.3"}, {-180, false, 1, "\xE2\x88\x92" "180.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDb(c.v, c.plus, c.decimals), c.want) << c.v;
}

TEST(SkarnNumbers, KnobTextsFollowEachKnobsUnit) {
    // Knob 5 holds a positive number but shows it as negative, so 12 reads as minus 12.0, while
    // its 0 must not become a minus zero. Knob 9 shows OFF at 500 and otherwise whole
    // milliseconds, with 120.5 rounded up to 121.
    struct Case {
        int knob;
        float v;
        const char* want;
    } cases[] = {
        {0, 6, "60 %"},       {3, -0.25f, "\xE2\x88\x92" "25 %"}, {5, 12, "\xE2\x88\x92" "12.0"},
        {8, 0, "0.0"},         {9, 500, "OFF"},                     {10, 100, "100 ms"},
        {5, 0, "0.0"},         {2, -12, "\xE2\x88\x92" "12.0"},     {4, 6, "+6.0"},
        {6, 18, "18.0 dB"},    {7, 1, "1.0 ms"},                    {9, 120.5f, "121 ms"},
        {1, 9, "65 %"},        {3, 0.5f, "50 %"},                   {11, 30, "30 ms"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatKnob(c.knob, c.v), c.want) << c.knob << " " << c.v;
}

TEST(SkarnNumbers, TypedValuesAreReadWithoutTheLocale) {
    // A comma counts as the decimal point, and text after the number, such as a unit, is ignored.
    // Words that C number parsing would accept, nan and inf, are refused, and so is 1e400, which
    // is beyond the range of a double.
    struct Case {
        const char* text;
        bool ok;
        double v;
    } cases[] = {
        {"\xE2\x88\x92" "3,5", true, -3.5}, {"-2.25", true, -2.25}, {"150", true, 150}, {"12 dB", true, 12},
        {"abc", false, 0}, {"nan", false, 0}, {"-nan", false, 0}, {"inf", false, 0}, {"", false, 0}, {"1e400", false, 0}, {"50%", true, 50},
    };
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(ParseTypedNumber(c.text, v), c.ok) << c.text;
        // After a refusal just the return value is checked; what v then holds is left open.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.v) << c.text;
        }
    }
}

TEST(SkarnHitTest, HandleRadiusFollowsTheGapsToTheNeighbours) {
    // The radius shrinks with the gap to the neighbours but stays between 3 and 7.5 pixels here:
    // gaps of 10 reach the lower limit and gaps of 300 the upper one.
    const ViewData close = withHits({300, 310, 320});
    EXPECT_FLOAT_EQ(HitHandleOf(close, 1, false).radius, 3) << "10 px apart: 2 raised to 3";
    const ViewData far = withHits({300, 600, 900});
    EXPECT_FLOAT_EQ(HitHandleOf(far, 1, false).radius, 7.5f);
    EXPECT_FLOAT_EQ(HitHandleOf(far, 1, true).radius, 7.5f * 1.15f) << "the inspected handle is larger";
    // The output is 6 dB above the measured level, so an equal yIn and yOut proves that the gain
    // is left out for bleed and bypassed hits. The bleed handle also moves 4 pixels right of its
    // hit at 300 and has a radius of 4, while the bypassed one stays at 600.
    ViewData marked = withHits({300, 600}, -12, -6);
    marked.hits[0].bleed = true;
    marked.hits[1].bypassed = true;
    const HitHandle bleed = HitHandleOf(marked, 0, false), off = HitHandleOf(marked, 1, false);
    EXPECT_FLOAT_EQ(bleed.x, 304);
    EXPECT_FLOAT_EQ(bleed.radius, 4);
    EXPECT_FLOAT_EQ(bleed.yOut, bleed.yIn) << "at the measured level";
    EXPECT_FLOAT_EQ(off.x, 600);
    EXPECT_FLOAT_EQ(off.yOut, off.yIn);
}

TEST(SkarnHitTest, TheCloserHandleWinsAndTiesGoToTheEarlierHit) {
    // At 6 pixels apart the two handles are close enough to compete for a point. The midpoint is 3
    // pixels from both, so their scores are equal and the lower index wins.
    const ViewData d = withHits({300, 306});
    const HitHandle a = HitHandleOf(d, 0, false), b = HitHandleOf(d, 1, false);
    EXPECT_EQ(HitHandleAt(d, a.x, a.yOut), 0);
    EXPECT_EQ(HitHandleAt(d, b.x + 1, b.yOut), 1);
    EXPECT_EQ(HitHandleAt(d, (a.x + b.x) / 2, a.yOut), 0) << "equal scores";
    // 40 pixels below the handle nothing is in reach, and the answer is -1 rather than the nearest
    // hit.
    EXPECT_EQ(HitHandleAt(d, a.x, a.yOut + 40), -1);
}

TEST(SkarnHitTest, LinesAreHitWithinFivePixelsTargetFirst) {
    ViewData d = withHits({});
    const float x = L::kWave.x + 100;
    const float target = LevelY(d, d.targetDb);
    // The result is 1 for the target, 2 for the threshold, 3 for the ceiling and 0 for none. The
    // reach is strictly less than 5 pixels.
    EXPECT_EQ(LineAt(d, x, target + 4.9f), 1);
    EXPECT_EQ(LineAt(d, x, target - 5), 0) << "exactly 5 px is off the line";
    EXPECT_EQ(LineAt(d, x, LowerLevelY(d, d.ceilingDb) + 2), 3) << "the lower half counts too";
    EXPECT_EQ(LineAt(d, L::kWave.x - 1, target), 0) << "only over the waveform";
    // Equally near: TARGET before THRESHOLD before CEILING, the upper y first.
    d.thresholdDb = d.ceilingDb = d.targetDb;
    EXPECT_EQ(LineAt(d, x, target + 4), 1);
    // Moves the target away from the shared level, which leaves the threshold and the ceiling
    // equally near.
    d.targetDb = -40;
    EXPECT_EQ(LineAt(d, x, target + 4), 2);
}

TEST(SkarnHitTest, TheInspectorStaysInsideTheDisplay) {
    // The card is 456 pixels wide and centred on its hit. Centred on the outer two hits it would
    // stick out, so it is pushed back to 8 pixels inside the main area. The hit at 700 has room on
    // both sides, and the card starts at 700 - 228 = 472.
    ViewData d = withHits({L::kWave.x + 2, 700, L::kWave.r() - 2});
    EXPECT_FLOAT_EQ(InspectorRect(d).w, 0) << "no inspected hit";
    d.selectedIndex = 0;
    EXPECT_FLOAT_EQ(InspectorRect(d).x, L::kMain.x + 8);
    EXPECT_FLOAT_EQ(InspectorRect(d).y, L::kWave.b() - 92);
    d.selectedIndex = 2;
    EXPECT_FLOAT_EQ(InspectorRect(d).x, L::kMain.r() - 8 - 456);
    d.selectedIndex = 1;
    EXPECT_FLOAT_EQ(InspectorRect(d).x, 700 - 228);
    d.selectedCount = 2;
    d.selX0 = 600;
    d.selX1 = 800;
    EXPECT_FLOAT_EQ(InspectorRect(d).x, 700 - 228) << "a selection anchors at its middle";
}

TEST(SkarnHitTest, TooltipsNameTheRegionUnderThePoint) {
    ViewData d = withHits({});
    // The same point can give different texts: in insert mode Analyse and Solo have none. Outside
    // it, the right end of Solo, Bypass and Phase answers for the arrow that opens the panel.
    struct Case {
        float x, y;
        bool insert;
        std::string want;
    } cases[] = {
        {L::kFocus.x + 5, L::kFocus.y + 5, false, "Focus: which drum the hit detection listens for (frequency band)"},
        {L::kAnalyse.x + 5, L::kAnalyse.y + 5, false, "Analyse: detect the hits of this group again"},
        {L::kAnalyse.x + 5, L::kAnalyse.y + 5, true, ""},
        {L::kSolo.r() - 10, L::kSolo.y + 5, false, "Solo scope: choose Track or Group"},
        {L::kSolo.x + 5, L::kSolo.y + 5, true, ""},
        {L::kBypass.x + 5, L::kBypass.y + 5, true, "Bypass: no levelling"},
        {L::kBypass.r() - 10, L::kBypass.y + 5, false, "Bypass scope: choose Track, Group or All"},
        {L::kPhase.r() - 10, L::kPhase.y + 5, false, "Phase window: shift, polarity and spectral correction per track"},
        {L::kMeters.x + 5, L::kMeters.y + 5, false, "Input / output meters. Click resets the clip lights"},
        {L::gCells[6].x + 5, L::gCells[6].y + 5, false,
         "Hold: how long the gain stays after a hit (top = until the next hit)"},
        {L::kWave.x + 5, L::kWave.b() + 10, false, "Time ruler: click = DAW cursor, drag = select hits"},
        {L::kWave.x + 5, L::kWave.y + 5, false,
         "Drag: select hits  \xC2\xB7  above the ceiling click = DAW cursor  \xC2\xB7  wheel = zoom, Shift-wheel = scroll"},
        {2, 2, false, ""},
    };
    for (const Case& c : cases) {
        d.insertMode = c.insert;
        EXPECT_EQ(TooltipAt(d, c.x, c.y), c.want) << c.x << "," << c.y;
    }
    d.insertMode = false;
    // The chip rectangles are a global list. Nothing is painted here, so one is put in by hand,
    // and it is cleared afterwards so that no later test hits a chip that is not there.
    gTrackChipRects = {{100, 85, 60, 18}};
    EXPECT_NE(TooltipAt(d, 110, 90).find("Ctrl-click: group with the shown track"), std::string::npos);
    gTrackChipRects.clear();
}

TEST(SkarnHitTest, ScopePanelsAndThePhasePanelAnswerByRow) {
    L::SetSize(1280, 760);
    // The rows start 14 pixels below the button and lie 34 apart. So 15 is in the first row, 49
    // just inside the second, which starts at 48, and 45 in the gap between them. The bypass point
    // is exactly on the third row's top edge, which counts as inside.
    const float sx = L::kSolo.r() - 292 + 1, by = L::kBypass.b() + 14;
    EXPECT_EQ(SoloPanelRowAt(sx, L::kSolo.b() + 15), 0);
    EXPECT_EQ(SoloPanelRowAt(sx, L::kSolo.b() + 49), 1);
    EXPECT_EQ(SoloPanelRowAt(sx, L::kSolo.b() + 45), -1) << "between the rows";
    EXPECT_EQ(BypassPanelRowAt(L::kBypass.r() - 200, by + 68), 2);

    ViewData d;
    d.tracks.resize(3);
    const PhasePanelGeometry g = PhasePanelLayout(d);
    EXPECT_FLOAT_EQ(g.panel.x, L::kPhase.r() - 720);
    EXPECT_FLOAT_EQ(g.rowHeight, 26);
    // The rows start at y 126: one and a half rows of 26 pixels further down is the middle of row
    // 1.
    EXPECT_EQ(PhasePanelRowAt(d, g.onSwitchX, 126 + 26 * 1.5f), 1);
    // A switch answers by its column: 0 for the phase switch, 1 for the spectral one and -1 beside
    // them. At 20 pixels from its centre line a switch is still hit, at 25 no longer.
    EXPECT_EQ(PhasePanelSwitchAt(d, g.onSwitchX, 140), 0);
    EXPECT_EQ(PhasePanelSwitchAt(d, g.onSwitchX - 25, 140), -1);
    EXPECT_EQ(PhasePanelSwitchAt(d, g.spectralSwitchX + 20, 140), 1);
    // Thirty rows of 17 pixels need 510, more than the whole window height of 440, so some rows
    // have to fall outside the panel.
    d.tracks.resize(30);
    L::SetSize(1280, 440);
    const PhasePanelGeometry s = PhasePanelLayout(d);
    EXPECT_FLOAT_EQ(s.rowHeight, 17);
    int rows = 0;
    // Probes 8 pixels into each row and counts those that answer with their own index.
    for (int i = 0; i < 30; ++i) rows += PhasePanelRowAt(d, s.panel.x + 10, 126 + 17 * i + 8) == i;
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 30) << "rows that do not fit are not hit";
    // The layout size is shared by all tests in the process, so the usual one is put back.
    L::SetSize(1280, 760);
}

TEST(SkarnHitTest, TheSettingsPanelAndAboutCardSitWhereTheyAreDrawn) {
    L::SetSize(1280, 760);
    const SettingsPanelRects s = SettingsPanelLayout();
    EXPECT_FLOAT_EQ(s.panel.x, 958);
    EXPECT_FLOAT_EQ(s.panel.y, 58);
    EXPECT_EQ(SettingsPanelHot(s.panel.x + 8 + 283, s.panel.y + 8 + 35), 1) << "the whole row";
    // The left and top edges belong to a button, as the next check shows, but the right edge does
    // not: a point exactly on it gives 0.
    EXPECT_EQ(SettingsPanelHot(s.manual.r(), s.manual.y + 1), 0) << "ends at the button's edge";
    EXPECT_EQ(SettingsPanelHot(s.about.x, s.about.y), 3);
    const Rect c = AboutCardRect();
    EXPECT_FLOAT_EQ(c.x, 360);
    EXPECT_FLOAT_EQ(c.y, 196);
    EXPECT_FLOAT_EQ(AboutLinkRect().y, 318);
    // An odd width puts the centred card on half a pixel: (1281 - 560) / 2 = 360.5.
    L::SetSize(1281, 760);
    EXPECT_FLOAT_EQ(AboutCardRect().x, 361) << "360.5 rounds away from zero";
    L::SetSize(1280, 760);
}
