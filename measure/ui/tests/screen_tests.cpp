// The drawn screen: its hit list in each state, the texts of the controls and the strip,
// and a few pixel probes of what a user sees first.
#include <gtest/gtest.h>

#include <cmath>

#include "screen_fixture.h"

namespace {

using kelvane::Lang;
using kelvane::Page;
using kv::canvas::Rgba;
using sk_ui::Act;
using sk_ui::Hit;
using sk_ui::UiState;
using namespace sk_ui::testing;

// Draws the whole screen from a UiState on an offscreen canvas and checks what came out, without
// sending a mouse event. DrawFrame copies the state into the fixture and draws it. That draw fills
// ui.hits and the ui rectangles, which Acts and Find read, and leaves the pixels that At samples.
// Helpers called directly on ui, such as ChainSummary, answer in the language of the frame drawn
// last, so a changed state has to be drawn again before it is checked. Fixed coordinates follow
// from the default 1440 x 960 window.
class StrakelScreen : public ScreenTest {};

TEST_F(StrakelScreen, TheIdleScreenRecordsItsHitsInDrawingOrder) {
    DrawFrame(IdleFrame());
    // The order is part of the contract here: moving a control to another place in the drawing
    // sequence breaks this list even if its rectangle stays the same.
    const std::vector<Act> want{
        Act::About,       Act::SettingsMenu, Act::ShowPlugin,  Act::Scan,        Act::AudioPanel,
        Act::ChainAPanel, Act::ChainBPanel,  Act::PageTab,     Act::PageTab,     Act::PageTab,
        Act::PageTab,     Act::PageTab,      Act::PageTab,     Act::CompareMode, Act::CompareMode,
        Act::CompareMode, Act::Difference,   Act::MatchLevel,  Act::Phase,       Act::PlotArea,
        Act::ZoomReset,   Act::LevelSlider,  Act::ToneSlider,  Act::ExportCsv,   Act::StoreReference,
        Act::LoadReference};
    EXPECT_EQ(Acts(), want);
    // Acts drops the index of a hit, so the list above would still match if two tabs shared one.
    // Asking for 0 to 5 here and 0 to 2 below proves that each has its own, and the fatal assert
    // stops the test before a null tab is dereferenced further down.
    for (int i = 0; i < 6; ++i) ASSERT_NE(Find(Act::PageTab, i), nullptr) << i;
    for (int i = 0; i < 3; ++i) ASSERT_NE(Find(Act::CompareMode, i), nullptr) << i;
    struct Case {
        Act act;
        bool enabled;
    } cases[] = {{Act::ShowPlugin, false}, {Act::Scan, true},      {Act::ChainBPanel, true},
                 {Act::Phase, true},       {Act::ZoomReset, false}, {Act::ExportCsv, false},
                 {Act::StoreReference, true}, {Act::LoadReference, true}};
    for (const Case& c : cases) EXPECT_EQ(Find(c.act)->enabled, c.enabled) << int(c.act);
    // The tabs and the compare switch sit side by side in the row at 165.
    EXPECT_EQ(Find(Act::PageTab, 0)->rect.x, 24);
    EXPECT_EQ(Find(Act::PageTab, 0)->rect.y, 165);
    EXPECT_NEAR(Find(Act::CompareMode, 0)->rect.x, Find(Act::PageTab, 5)->rect.x + Find(Act::PageTab, 5)->rect.w + 14,
                1e-3);
    // With the toggles in the row at 165 the plot starts at 165 + 55 = 220. Its bottom edge hangs
    // on the window height, 960 - 276 = 684, so it is 464 high here.
    EXPECT_EQ(ui.plotRect.y, Find(Act::Difference)->rect.y + 55);
    EXPECT_EQ(ui.plotRect.y + ui.plotRect.h, 960 - 276);
}

TEST_F(StrakelScreen, WhileBusyOnlyTabsPlotAndHeaderExtrasStayLive) {
    UiState s = IdleFrame();
    s.busy = true;
    s.idle = false;
    // ShowPlugin is disabled in the plain idle frame; with a plugin present it has to be live, and
    // being busy must not take that away.
    s.anyPlugin = true;
    DrawFrame(s);
    struct Case {
        Act act;
        int index;
        bool enabled;
    } cases[] = {{Act::About, 0, true},        {Act::SettingsMenu, 0, true}, {Act::ShowPlugin, 0, true},
                 {Act::Scan, 0, false},        {Act::AudioPanel, 0, false},  {Act::ChainAPanel, 0, false},
                 {Act::ChainBPanel, 0, false}, {Act::PageTab, 3, true},      {Act::CompareMode, 1, false},
                 {Act::PlotArea, 0, true},     {Act::LevelSlider, 0, false}, {Act::ToneSlider, 0, false},
                 {Act::StoreReference, 0, false}, {Act::LoadReference, 0, false}};
    for (const Case& c : cases) EXPECT_EQ(Find(c.act, c.index)->enabled, c.enabled) << int(c.act);
}

TEST_F(StrakelScreen, CompareModesAndPagesChooseTheThirdControlAndItsState) {
    // The page picks the third control: Phase for Frequency and Harmonics, three DecayView
    // segments for Impulse, StaticCurve for Dynamics. Mode 0 is A only, which leaves Difference
    // and MatchLevel nothing to compare, so both are off there. The last row repeats the first
    // with preTest set, and that alone turns Phase off.
    struct Case {
        int mode;
        int page;
        bool preTest;
        Act third;
        int thirdCount;
        bool thirdEnabled;
        bool differenceEnabled;
    } cases[] = {
        {1, int(Page::Frequency), false, Act::Phase, 1, true, true},
        {0, int(Page::Frequency), false, Act::Phase, 1, true, false},
        {1, int(Page::Harmonics), false, Act::Phase, 1, false, true},
        {0, int(Page::Impulse), false, Act::DecayView, 3, true, false},  // enabled even for A only
        {2, int(Page::Dynamics), false, Act::StaticCurve, 1, true, true},
        {1, int(Page::Frequency), true, Act::Phase, 1, false, true},    // the Pre-Test shows no tab
    };
    for (const Case& c : cases) {
        UiState s = IdleFrame();
        s.compareMode = c.mode;
        s.page = c.page;
        s.preTest = c.preTest;
        DrawFrame(s);
        // Counting from zero for each case also proves that a draw starts the hit list afresh; if
        // hits piled up, the second case would find two Phase entries instead of one.
        int count = 0;
        for (const Hit& h : ui.hits)
            if (h.act == c.third) {
                // The running count doubles as the expected index, so the three DecayView segments
                // must come as 0, 1, 2 in that order.
                EXPECT_EQ(h.index, count) << "mode " << c.mode << " page " << c.page;
                EXPECT_EQ(h.enabled, c.thirdEnabled) << "mode " << c.mode << " page " << c.page;
                ++count;
            }
        EXPECT_EQ(count, c.thirdCount);
        EXPECT_EQ(Find(Act::Difference)->enabled, c.differenceEnabled);
        EXPECT_EQ(Find(Act::MatchLevel)->enabled, c.differenceEnabled);
        EXPECT_TRUE(Find(Act::ChainBPanel)->enabled) << "box B stays clickable in every mode";
    }
}

TEST_F(StrakelScreen, ARunningScanTurnsTheScanButtonIntoADisabledProgressBar) {
    UiState s = IdleFrame();
    // 0.42 lies between the two probes below, at 0.3 and 0.8 of the button width, so one falls on
    // the filled part and the other on the part still to come.
    s.scanProgress = 0.42f;
    DrawFrame(s);
    const Hit* scan = Find(Act::Scan);
    ASSERT_NE(scan, nullptr);
    EXPECT_FALSE(scan->enabled);
    // Left of 42 % the deep teal to cyan ramp shows; right of it the plain face.
    const Rgba filled = At(int(scan->rect.x + 0.3f * scan->rect.w), int(scan->rect.y + 8));
    const Rgba empty = At(int(scan->rect.x + 0.8f * scan->rect.w), int(scan->rect.y + 8));
    EXPECT_GT(filled.g, empty.g + 30);
    EXPECT_TRUE(Near(empty, Bytes(sk_ui::col::Themed(sk_ui::col::kButtonFace))));

    // The text is held between 0 and 100 and rounded to whole per cent: 0.004 is 0.4 % and gives
    // 0, 0.995 is 99.5 % and gives 100, and -0.2 gives 0 without a minus sign.
    struct Case {
        float p;
        const char* text;
    } cases[] = {{1.7f, "100 %"}, {-0.2f, "0 %"}, {0.004f, "0 %"}, {0.42f, "42 %"}, {0.995f, "100 %"}};
    for (const Case& c : cases) EXPECT_EQ(sk_ui::ProgressText(c.p), c.text) << c.p;
}

TEST_F(StrakelScreen, GearSitsAtTheRightEdgeAndTheHeaderButtonsFollowItLeftwards) {
    DrawFrame(IdleFrame());
    const Hit* gear = Find(Act::SettingsMenu);
    EXPECT_EQ(gear->rect.x, 1440 - 24 - 44);
    EXPECT_EQ(gear->rect.w, 44);
    // GearRight returns where the next button to the left has to end: the gear's left edge at 1372
    // less a gap of 8, which is 1364. The show, scan and audio buttons then chain leftwards with
    // the same gap of 8.
    EXPECT_EQ(ui.GearRight(1440 - 24, 22, 44), 1440 - 76);
    const Hit* show = Find(Act::ShowPlugin);
    EXPECT_EQ(show->rect.x + show->rect.w, 1440 - 76);
    const Hit* scan = Find(Act::Scan);
    EXPECT_EQ(scan->rect.x + scan->rect.w, show->rect.x - 8);
    EXPECT_EQ(ui.audioButtonRect.x + ui.audioButtonRect.w, scan->rect.x - 8);
    // Only lower bounds are checked for these widths, so a longer label may widen a button without
    // failing the test.
    EXPECT_GE(show->rect.w, 180);
    EXPECT_GE(scan->rect.w, 130);
    EXPECT_GE(ui.audioButtonRect.w, 160);
}

TEST_F(StrakelScreen, TheGearHasEightTeethAroundARoundHole) {
    DrawFrame(IdleFrame());
    const float cx = 1440 - 24 - 22, cy = 22 + 22;
    const Rgba icon = Bytes(sk_ui::col::Label()), face = Bytes(sk_ui::col::Themed(sk_ui::col::kButtonFace));
    // Turns a polar position around the gear's centre into the nearest pixel. Rounding rather than
    // cutting off keeps the error even on both sides of the centre, which matters with rings only
    // a few pixels wide.
    auto at = [&](float radius, float angle) {
        return At(int(std::lround(cx + radius * std::cos(angle))), int(std::lround(cy + radius * std::sin(angle))));
    };
    const float pi = 3.14159265f;
    // s = 44 / 30: teeth reach 12.47, gaps 9.09, the hole is 4.11 across the radius.
    for (int k = 0; k < 8; ++k) {
        // The circle is split into 16 sectors of 22.5 degrees, teeth and gaps in turn, and the
        // probes aim at the middle of each: for k = 0 the tooth is at 11.25 degrees and the gap at
        // 33.75.
        const float tooth = (2 * k + 0.5f) * pi / 8, gap = (2 * k + 1.5f) * pi / 8;
        // Radius 11 lies between the gap radius 9.09 and the tooth tip 12.47, so it tells teeth
        // from gaps. 7.5 lies between the hole and the gap radius, where the ring is solid, and 14
        // is past the tips.
        EXPECT_TRUE(Near(at(11, tooth), icon, 10)) << "tooth " << k;
        EXPECT_TRUE(Near(at(11, gap), face, 10)) << "gap " << k;
        EXPECT_TRUE(Near(at(7.5f, gap), icon, 10)) << "inside the gap radius " << k;
        EXPECT_TRUE(Near(at(14, tooth), face, 10)) << "beyond the tooth " << k;
    }
    EXPECT_TRUE(Near(At(int(cx), int(cy)), face, 10)) << "the hole";
}

TEST_F(StrakelScreen, TogglesMoveToARowOfTheirOwnWhenTheWindowIsTooNarrow) {
    // At 2400 the toggles share the row of the tabs; at 1000 they drop by 55 to 220 and start
    // again at the left margin of 24. The plot has to move down with them, from 220 to 275, or it
    // would lie under the toggles.
    struct Case {
        float w;
        float rowY;
    } cases[] = {{2400, 165}, {1000, 220}};
    for (const Case& c : cases) {
        DrawFrame(IdleFrame(), c.w, 960);
        const Hit* diff = Find(Act::Difference);
        EXPECT_EQ(diff->rect.y, c.rowY) << c.w;
        EXPECT_EQ(ui.plotRect.y, c.rowY + 55) << c.w;
        if (c.rowY == 220) { EXPECT_EQ(diff->rect.x, 24); }
    }
}

TEST_F(StrakelScreen, SegmentsAreMeasuredAfterUpperCasing) {
    DrawFrame(IdleFrame());
    // é and É upper-case to the same text, so they take the same room.
    EXPECT_FLOAT_EQ(ui.SegmentWidth({"r\xc3\xa9ponse", "\xc3\xa9tat"}, 45), ui.SegmentWidth({"R\xc3\x89PONSE", "\xc3\x89TAT"}, 45));
    EXPECT_FLOAT_EQ(ui.ToggleWidth("phase", 45), ui.ToggleWidth("PHASE", 45));
    // Segment returns the x where it ended. The width predicted by SegmentWidth must agree with
    // it, since a layout that reserves room from the prediction would otherwise overlap or leave a
    // hole.
    const float end = ui.Segment(100, 500, 45, {"a", "bb", "ccc"}, -1, Act::DecayView, true);
    EXPECT_FLOAT_EQ(end - 100, ui.SegmentWidth({"a", "bb", "ccc"}, 45));
}

TEST_F(StrakelScreen, ChainBoxTextsCountPluginsMutedRowsAndUpperCaseTheSubLine) {
    UiState s = IdleFrame();
    DrawFrame(s);
    sk_ui::ChainView empty;
    sk_ui::ChainView two;
    // The Outboard row carries both special cases at once: it yields the HW: prefix in the summary
    // and the single muted entry in the count.
    two.rows.push_back({"EQ Eight", false, true});
    two.rows.push_back({"Outboard", true, false});
    two.latencyText = "64 samples";
    two.bitsText = "64-bit";
    two.channelText = "STEREO PLUGIN";
    sk_ui::ChainView one;
    one.rows.push_back({"Comp"});
    EXPECT_EQ(ui.ChainSummary(empty), "Empty");
    EXPECT_EQ(ui.ChainSummary(two), "EQ Eight \xe2\x86\x92 HW: Outboard");
    // Zero takes the plural and one the singular, and the muted part is left out when no row is
    // muted.
    EXPECT_EQ(ui.CountText(empty), "0 plugins");
    EXPECT_EQ(ui.CountText(one), "1 plugin");
    EXPECT_EQ(ui.CountText(two), "2 plugins \xc2\xb7 1 muted");
    EXPECT_EQ(ui.SubLine("A", two), "A: 2 / 8 \xc2\xb7 LATENCY 64 SAMPLES \xc2\xb7 64-BIT \xc2\xb7 STEREO PLUGIN");
    s.lang = Lang::German;
    // Setting s.lang alone changes nothing, because the fixture drew from its own copy; this
    // second draw is what makes the helpers answer in German.
    DrawFrame(s);
    EXPECT_EQ(ui.ChainSummary(empty), kelvane::tr("Empty", Lang::German));
    EXPECT_NE(ui.SubLine("B", one).find("LATENZ"), std::string::npos) << ui.SubLine("B", one);
}

TEST_F(StrakelScreen, BoxBShowsTheReferenceBadgeInReferenceModeAndTheBSubLineOnlyForAPlusB) {
    struct Case {
        int mode;
        sk_ui::col::Role badge;
        bool subLine;
    } cases[] = {{0, sk_ui::col::kCyan, false}, {1, sk_ui::col::kCyan, true}, {2, sk_ui::col::Role(11), false}};
    for (const Case& c : cases) {
        UiState s = IdleFrame();
        s.compareMode = c.mode;
        // One chosen reference is present in each mode, so the badge colour can differ only
        // because of compareMode and not because a reference is missing.
        s.references.push_back({"Console", "", "", true});
        DrawFrame(s);
        const sk_ui::Rect b = ui.slotRectB;
        const Rgba badge = At(int(b.x + 14), int(b.y + b.h / 2));  // the badge starts 8 units in, 1.5 px each
        if (c.mode == 0)
            EXPECT_FALSE(Near(badge, Bytes(sk_ui::col::Pal(c.badge)), 8)) << "A only fades box B";
        else
            EXPECT_TRUE(Near(badge, Bytes(sk_ui::col::Pal(c.badge)), 8)) << c.mode;
        // Looks for the sub line by its colour in the band from y 143 to 155: strong green and
        // blue with little red counts as cyan. More than 20 such pixels are required, so a few
        // stray ones do not pass for text.
        int cyan = 0;
        for (int x = int(b.x); x < int(b.x + 300); ++x)
            for (int y = 143; y <= 155; ++y) {
                const Rgba p = At(x, y);
                if (p.b > 150 && p.g > 150 && p.r < 120) ++cyan;
            }
        EXPECT_EQ(cyan > 20, c.subLine) << c.mode;
    }
}

TEST_F(StrakelScreen, ZoomFactorAndSliderReadOutsFollowTheLanguage) {
    // The factor is 1 / (hi - lo): a span of 0.25 gives 4.0, and 10 and 20 are written without a
    // decimal. An empty span does not divide by zero but reads as 1000000, the factor of a span of
    // 1e-6.
    struct Zoom {
        double lo, hi;
        Lang lang;
        const char* text;
    } zooms[] = {{0, 1, Lang::English, "1.0\xc3\x97"},  {0, 1, Lang::German, "1,0\xc3\x97"},
                 {0, 0.25, Lang::English, "4.0\xc3\x97"}, {0.2, 0.3, Lang::French, "10\xc3\x97"},
                 {0, 0.05, Lang::Spanish, "20\xc3\x97"},  {0.5, 0.5, Lang::English, "1000000\xc3\x97"}};
    for (const Zoom& z : zooms) EXPECT_EQ(sk_ui::ZoomFactorText(z.lo, z.hi, z.lang), z.text) << z.lo << " " << z.hi;
    // Levels keep one decimal. Tones switch from whole Hz to kHz with two decimals somewhere above
    // 997 and no later than 1000, and the decimal mark follows the language.
    struct Value {
        std::string got;
        const char* want;
    } values[] = {{sk_ui::LevelText(-18, Lang::English), "-18.0 dBFS"},
                  {sk_ui::LevelText(-18, Lang::Italian), "-18,0 dBFS"},
                  {sk_ui::LevelText(-72.5, Lang::English), "-72.5 dBFS"},
                  {sk_ui::ToneText(1000, Lang::English), "1.00 kHz"},
                  {sk_ui::ToneText(1000, Lang::German), "1,00 kHz"},
                  {sk_ui::ToneText(997, Lang::German), "997 Hz"},
                  {sk_ui::ToneText(20000, Lang::English), "20.00 kHz"}};
    for (const Value& v : values) EXPECT_EQ(v.got, v.want);
}

// Ends that are off by 5e-7 still count as the full range, so rounding left over from zooming out
// does not keep the button live. Moving one end is enough to enable it, as 0 to 0.5 shows.
TEST_F(StrakelScreen, ZoomResetIsLiveOnlyWhileZoomed) {
    struct Case {
        double lo, hi;
        bool enabled;
    } cases[] = {{0, 1, false}, {0.2, 0.3, true}, {5e-7, 1 - 5e-7, false}, {0, 0.5, true}};
    for (const Case& c : cases) {
        UiState s = IdleFrame();
        s.zoomLo = c.lo;
        s.zoomHi = c.hi;
        DrawFrame(s);
        EXPECT_EQ(Find(Act::ZoomReset)->enabled, c.enabled) << c.lo << " " << c.hi;
    }
}

TEST_F(StrakelScreen, NotesScrollOnlyAsFarAsTheTextRunsPastTheBox) {
    struct Case {
        int lines;
        bool scrolls;
    } cases[] = {{0, false}, {2, false}, {20, true}};
    for (const Case& c : cases) {
        kelvane::Report report = NotesReport(c.lines);
        UiState s = IdleFrame();
        // The state holds only the address of the report, so the report has to outlive the draw
        // that reads it.
        s.report = &report;
        // A request far past the end must not make a short text scrollable: the limit has to come
        // from the text height, not from the scroll asked for.
        s.notesScroll = 1e6f;
        DrawFrame(s);
        EXPECT_EQ(ui.notesMaxScroll > 0, c.scrolls) << c.lines;
        EXPECT_EQ(ui.notesRect.y, 960 - 268);
        EXPECT_EQ(ui.notesRect.h, 112);
    }
    UiState s = IdleFrame();
    DrawFrame(s);
    EXPECT_EQ(ui.notesMaxScroll, 0.0f) << "no report, no notes";
    // Twenty lines at 15 x 1.59 x 1.25 px each run well past the 98 px that show.
    kelvane::Report report = NotesReport(20);
    s.report = &report;
    DrawFrame(s);
    // Twenty lines are about 596 px, less the 98 that show leaves 498. The further 30 is slack of
    // about one line, so the bound is 468.
    EXPECT_GT(ui.notesMaxScroll, 20 * 15 * 1.59f * 1.25f - 98 - 30);
    // Scrolled to the end, the last rows fill the box; nothing spills above or below it.
    for (float scroll : {0.0f, 1e6f}) {
        s.notesScroll = scroll;
        DrawFrame(s);
        // Bright pixels are counted from 702 to 793, inside the box, and from 806 to 815, just
        // below its edge at 804. At scroll 1e6 the inside count holds only if drawing stops at the
        // last rows instead of running on into blank space.
        int inside = 0, outside = 0;
        for (int x = 40; x < 600; ++x) {
            for (int y = int(ui.notesRect.y) + 10; y < int(ui.notesRect.y + ui.notesRect.h) - 10; ++y)
                if (At(x, y).r > 120) ++inside;
            for (int y = int(ui.notesRect.y + ui.notesRect.h) + 2; y < int(ui.notesRect.y + ui.notesRect.h) + 12; ++y)
                if (At(x, y).r > 120) ++outside;
        }
        EXPECT_GT(inside, 500) << scroll;
        EXPECT_EQ(outside, 0) << scroll;
    }
}

TEST_F(StrakelScreen, TheEmptyScreenShowsGlyphPromptLampAndSliderPositions) {
    UiState s = IdleFrame();
    DrawFrame(s);
    const Rgba bright = Bytes(sk_ui::col::Pal(sk_ui::col::kBright));
    const Rgba orange = Bytes(sk_ui::col::Pal(sk_ui::col::kOrange));
    // Brand glyph: the fifth bar (accent) at x 24 + 48 u, u = 26/64, centred on y 44.
    EXPECT_TRUE(Near(At(int(24 + 50 * 26 / 64.0f), 44), orange, 10));
    EXPECT_TRUE(Near(At(int(24 + 2 * 26 / 64.0f), 44), bright, 10));
    // The prompt is drawn in dim around the plot's centre.
    int ink = 0;
    const int cy = int(ui.plotRect.y + ui.plotRect.h / 2);
    for (int x = 500; x < 940; ++x)
        for (int y = cy - 8; y <= cy + 8; ++y)
            if (At(x, y).r > 90) ++ink;
    EXPECT_GT(ink, 200);
    // Live lamp off: muted dot.
    EXPECT_TRUE(Near(At(30, 960 - 84), Bytes(sk_ui::col::Themed(sk_ui::col::kMutedText)), 4));
    // The level knob sits at 0.7 of its track (-18 dBFS): cyan there.
    const Hit* level = Find(Act::LevelSlider);
    // The track is inset by 8 at both ends of the hit rectangle, hence the + 8 and the - 16.
    const float kx = level->rect.x + 8 + 0.7f * (level->rect.w - 16);
    EXPECT_TRUE(Near(At(int(kx), int(960 - 130)), Bytes(sk_ui::col::Pal(sk_ui::col::kCyan)), 12));
    s.liveOn = true;
    DrawFrame(s);
    EXPECT_TRUE(Near(At(30, 960 - 84), orange, 4));
}

}  // namespace
