// Pointer handling of the view in a headless window: what reaches the app object for clicks,
// reset clicks, drags, double clicks and the wheel.
#include <gtest/gtest.h>

#include <cmath>

#include "screen_fixture.h"

namespace {

using iplug::igraphics::IMouseMod;
using sk_ui::Act;
using sk_ui::Hit;
using sk_ui::Rect;
using namespace sk_ui::testing;

// Sends simulated mouse and text input to a rendered view and checks what the host recorded, or
// what the view keeps itself, such as scroll offsets and the dragged slot. Input is aimed at
// rectangles from the view's own hit list and plot geometry, so tests that change the frame, the
// open panel or the browser render again before looking them up. Where a test needs a control in a
// known place, it appends a hit by hand after that render. The host's recording lists grow through
// a test, so expected counts include earlier input unless the list was cleared.
const IMouseMod kLeft(true);
const IMouseMod kCtrl(true, false, false, true);
// Left and right are both set here, whereas kRight has right alone; the reset test relies on the
// view telling the two apart.
const IMouseMod kCommand(true, true);
const IMouseMod kRight(false, true);

class StrakelView : public ViewTest {};

TEST_F(StrakelView, ATabClickReachesTheAppWithItsIndexAndWindowRectangle) {
    const Hit tab = HitOf(Act::PageTab, 3);
    w->click(Cx(tab), Cy(tab));
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0].act, Act::PageTab);
    EXPECT_EQ(host.actions[0].index, 3);
    EXPECT_FALSE(host.actions[0].doubleClick);
    // The hit stores origin and size but IRECT takes left, top, right and bottom, hence the sums.
    EXPECT_EQ(host.actions[0].rect, iplug::igraphics::IRECT(tab.rect.x, tab.rect.y, tab.rect.x + tab.rect.w,
                                                              tab.rect.y + tab.rect.h));
}

TEST_F(StrakelView, DisabledHitsSwallowClicksAndLaterHitsWin) {
    // The busy flag disables the button when the view draws, so the render has to come before the
    // hit is looked up.
    host.frame.busy = true;
    w->render();
    const Hit scan = HitOf(Act::Scan);
    w->click(Cx(scan), Cy(scan));
    EXPECT_TRUE(host.actions.empty()) << "a disabled button fires nothing";

    // An overlay drawn later covers what is below it.
    const Hit tab = HitOf(Act::PageTab, 0);
    view->ui.hits.push_back({tab.rect, Act::Backdrop, 0, false});
    w->click(Cx(tab), Cy(tab));
    EXPECT_TRUE(host.actions.empty()) << "the disabled cover takes the click from the tab below";
    // Enabling the same cover shows that position in the list decides who gets the click: the
    // action is Backdrop, though the tab below has the same rectangle.
    view->ui.hits.back().enabled = true;
    w->click(Cx(tab), Cy(tab));
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0].act, Act::Backdrop);
    // The right edge of a rectangle is outside it.
    host.actions.clear();
    view->ui.hits.pop_back();
    const Hit last = HitOf(Act::PageTab, 5);
    w->click(last.rect.x + last.rect.w - 0.01f, Cy(last));
    w->click(last.rect.x + last.rect.w, Cy(last));
    ASSERT_EQ(host.actions.size(), 1u) << "on the right edge the pointer is in the gap before the compare switch";
    EXPECT_EQ(host.actions[0].index, 5);
}

TEST_F(StrakelView, SlidersMapThePointerThroughTheirInsetTrack) {
    // The track leaves out 8 px at each end, so it runs from x 108 to 508. Level is linear from
    // -60 to 0 along it: x 258 is 150 / 400 = 0.375 of the way, and -60 + 0.375 x 60 = -37.5.
    // Positions beyond the track clamp, so 90 reads like 108 and 600 like 508.
    const Rect hit{100, 0, 416, 36};  // a 400 px track
    struct Case {
        float x;
        double level, tone;
    } cases[] = {
        {108, -60, 20.3},   {90, -60, 20.3},  // 20 Hz lies off the 1/24-octave grid: 20.26 rounds to 20.3
        {508, 0, 20000},    {600, 0, 20000},
        {258, -37.5, 0},    {308, -30, 630},  // the middle: 20 x 1000^0.5 snapped to 1000 x 2^(-16/24)
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(sk_ui::LevelAt(hit, c.x), c.level) << c.x;
        // A tone of 0 marks a row that checks the level only.
        if (c.tone > 0) { EXPECT_DOUBLE_EQ(sk_ui::ToneAt(hit, c.x), c.tone) << c.x; }
    }
    const Hit level = HitOf(Act::LevelSlider);
    // The same 0.375 of the track as x 258 above, worked out from the drawn slider's width, so the
    // result must again be -37.5.
    w->click(level.rect.x + 8 + 0.375f * (level.rect.w - 16), Cy(level));
    ASSERT_EQ(host.levels.size(), 1u);
    EXPECT_DOUBLE_EQ(host.levels[0], -37.5);
    const Hit tone = HitOf(Act::ToneSlider);
    // The inset is equal on both sides, so the slider's centre is the track's centre at any width.
    w->click(Cx(tone), Cy(tone));
    ASSERT_EQ(host.tones.size(), 1u);
    EXPECT_DOUBLE_EQ(host.tones[0], 630);
    EXPECT_TRUE(host.actions.empty()) << "the view handles sliders itself";
}

TEST_F(StrakelView, ResetClicksRestoreDefaultsAndRightClicksOnControlsDoNothing) {
    struct Case {
        Act act;
        IMouseMod mod;
    } cases[] = {{Act::LevelSlider, kCtrl}, {Act::ToneSlider, kCtrl}, {Act::LevelSlider, kCommand}};
    for (const Case& c : cases) {
        const Hit h = HitOf(c.act);
        // 10 px in is only 2 px along the track, where an ordinary click would set a level near
        // -60; a recorded -18 can therefore only come from the reset.
        w->click(h.rect.x + 10, Cy(h), c.mod);
    }
    EXPECT_EQ(host.levels, (std::vector<double>{-18, -18}));
    EXPECT_EQ(host.tones, (std::vector<double>{1000}));

    // These two controls report a reset as their Act in host.resets, while the sliders report the
    // default value itself through levels and tones.
    const Hit diff = HitOf(Act::Difference);
    w->click(Cx(diff), Cy(diff), kCtrl);
    const Hit phase = HitOf(Act::Phase);
    w->click(Cx(phase), Cy(phase), kCommand);
    EXPECT_EQ(host.resets, (std::vector<Act>{Act::Difference, Act::Phase}));
    EXPECT_TRUE(host.actions.empty()) << "a reset click is not an ordinary click";

    const Hit tab = HitOf(Act::PageTab, 1);
    w->click(Cx(tab), Cy(tab), kRight);
    w->click(Cx(tab), Cy(tab), kCommand);
    EXPECT_TRUE(host.actions.empty()) << "right and Command clicks on a tab are ignored";
    w->click(Cx(tab), Cy(tab), kCtrl);
    ASSERT_EQ(host.actions.size(), 1u) << "Ctrl-click fires an ordinary control";
    EXPECT_EQ(host.actions[0].act, Act::PageTab);
}

TEST_F(StrakelView, WheelOverThePlotZoomsAroundThePointerWithinItsLimits) {
    const Rect plot = view->ui.plotRect;
    // The data area begins 62 px inside plotRect. A pointer there sits exactly on zoomLo, the
    // point that a zoom step holds still.
    const float left = plot.x + 62;
    w->wheel(left, plot.y + 100, 1);
    EXPECT_DOUBLE_EQ(host.zoomLo, 0);
    EXPECT_DOUBLE_EQ(host.zoomHi, 0.8) << "zooming in at the data area's left edge keeps lo";
    // One notch multiplies the span by 0.8, and 0.8^19 is about 0.0144, already below the 1/64
    // limit, so 60 notches are certain to run into it.
    for (int i = 0; i < 60; ++i) w->wheel(left + 300, plot.y + 100, 1);
    EXPECT_NEAR(host.zoomHi - host.zoomLo, 1.0 / 64, 1e-12);
    for (int i = 0; i < 60; ++i) w->wheel(left + 300, plot.y + 100, 0);  // a delta of 0 zooms out
    EXPECT_NEAR(host.zoomHi - host.zoomLo, 16, 1e-9);
    host.zoomLo = 0;
    host.zoomHi = 1;
    // Away from the left edge the zoom moves lo as well, so the step out must undo both ends. A
    // comparison with 0 in units of the last place leaves no room for a rounding remainder such as
    // 1e-17.
    w->wheel(left + 200, plot.y + 100, 1);
    w->wheel(left + 200, plot.y + 100, -1);
    EXPECT_DOUBLE_EQ(host.zoomLo, 0) << "in and out again lands on exactly the whole range";
    EXPECT_DOUBLE_EQ(host.zoomHi, 1);
}

TEST_F(StrakelView, ThePlotClickFiresWhileUnzoomedAndPansOnceZoomed) {
    const Rect plot = view->ui.plotRect;
    w->click(plot.x + 400, plot.y + 100);
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0].act, Act::PlotArea);

    host.zoomLo = 0.25;
    host.zoomHi = 0.75;
    w->mouseDown(plot.x + 400, plot.y + 100);
    // The data area is 92 px narrower than plotRect; 62 of these lie on the left, as in the wheel
    // test.
    const float width = plot.w - 92;
    // The span is 0.5, so half a width moves the window by 0.25: 0.25 to 0.75 becomes 0.5 to 1.0.
    // The plot follows the pointer, so dragging left raises both ends.
    w->mouseDrag(plot.x + 400 - width / 2, plot.y + 100);
    w->mouseUp(plot.x + 400 - width / 2, plot.y + 100);
    EXPECT_EQ(host.actions.size(), 1u) << "a press on the zoomed plot starts a pan instead";
    EXPECT_NEAR(host.zoomLo, 0.5, 1e-6) << "half a plot width to the left moves the window by half its span";
    EXPECT_NEAR(host.zoomHi, 1.0, 1e-6);

    w->doubleClick(plot.x + 400, plot.y + 100);
    EXPECT_EQ(host.zoomLo, 0);
    EXPECT_EQ(host.zoomHi, 1);
    // The double click left hi at 1, so changing lo alone is enough to count as zoomed.
    host.zoomLo = 0.1;
    w->click(plot.x + 400, plot.y + 100, kCtrl);
    EXPECT_EQ(host.zoomLo, 0) << "Ctrl-click resets the zoom";
    EXPECT_TRUE(host.resets.empty()) << "without saving the session";
}

TEST_F(StrakelView, SlotHandlesDragToTheNearestRowOrReplaceOnAShortPress) {
    // The rows cover y 300 to 336, 340 to 376 and 380 to 416, with centres at 318, 358 and 398.
    // They are appended after each render so that they lie above whatever was drawn there.
    auto handles = [&] {
        for (int i = 0; i < 3; ++i) view->ui.hits.push_back({{300, 300 + 40.0f * i, 20, 36}, Act::SlotHandle, i, true});
    };
    // The nearest centre decides: 385 is 13 px from row 2 and 27 from row 1, and 345 is 13 px from
    // row 1. 322 stays with row 0, although row 1's top edge is closer to it than row 0's. Panel 1
    // reports chain 0 and panel 2 chain 1.
    struct Case {
        int panel;
        float dropY;
        std::vector<int> move;  // chain, from, to; empty: nothing moves
    } cases[] = {{1, 385, {0, 0, 2}}, {2, 345, {1, 0, 1}}, {1, 322, {}}};
    for (const Case& c : cases) {
        host.openPanel = c.panel;
        host.moves.clear();
        w->render();
        handles();
        w->mouseDown(310, 318);
        // This 12 px move turns the press into a drag. The last case needs it, since its drop at
        // 322 is only 4 px from the press and would otherwise count as a click.
        w->mouseDrag(310, 330);
        w->mouseDrag(310, c.dropY);
        EXPECT_EQ(view->dragSlot, 0);
        w->mouseUp(310, c.dropY);
        EXPECT_EQ(view->dragSlot, -1);
        if (c.move.empty())
            EXPECT_TRUE(host.moves.empty()) << "dropped nearest its own row";
        else
            EXPECT_EQ(host.moves, (std::vector<std::vector<int>>{c.move}));
    }
    EXPECT_TRUE(host.actions.empty());

    host.openPanel = 1;
    w->render();
    handles();
    w->mouseDown(310, 358);
    w->mouseDrag(310, 362);  // 4 px: still a click
    w->mouseUp(310, 362);
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0].act, Act::ReplaceSlot);
    EXPECT_EQ(host.actions[0].index, 1);
    EXPECT_TRUE(host.moves.empty());
}

TEST_F(StrakelView, TheWheelScrollsNotesAndBrowserListsButNeverZoomsUnderTheBrowser) {
    kelvane::Report report = NotesReport(20);
    host.frame.report = &report;
    w->render();
    const Rect notes = view->ui.notesRect;
    // Without overflow the offset would be held at 0 and the checks below would prove nothing.
    ASSERT_GT(view->ui.notesMaxScroll, 0);
    // One unit of wheel movement is 14 px, and negative values scroll down.
    w->wheel(notes.x + 50, notes.y + 50, -2);
    EXPECT_FLOAT_EQ(view->notesScroll, 28);
    w->wheel(notes.x + 50, notes.y + 50, -1000);
    EXPECT_FLOAT_EQ(view->notesScroll, view->ui.notesMaxScroll);
    w->wheel(notes.x + 50, notes.y + 50, 1000);
    EXPECT_FLOAT_EQ(view->notesScroll, 0);

    host.browser.open = true;
    host.browser.groups.resize(5);
    w->render();
    // Six rows more than the drawn panel shows: the wheel scrolls by three up to six.
    host.browser.rows.resize(size_t(view->ui.visibleRows) + 6);
    w->render();
    const Rect plot = view->ui.plotRect;
    w->wheel(plot.x + 300, plot.y + 100, 1);
    EXPECT_EQ(host.zoomHi, 1) << "no zoom while the browser is open";
    // The rows take x 700 to 1100 and the groups x 100 to 300, so the pointer's x alone selects
    // the list that scrolls.
    view->ui.hits.push_back({{700, 300, 400, 300}, Act::BrowserRow, 0, true});
    view->ui.hits.push_back({{100, 300, 200, 300}, Act::BrowserGroup, 0, true});
    struct Case {
        float x, d;
        int rowScroll, groupScroll;
    } cases[] = {{800, -1, 3, 0}, {800, -1, 6, 0}, {800, -1, 6, 0}, {800, 1, 3, 0}, {150, -1, 3, 0}};
    // Scroll positions carry over between cases: rows go 3, 6, stay at 6, the limit, then return
    // to 3, and the group case must leave that 3 alone.
    for (const Case& c : cases) {
        w->wheel(c.x, 400, c.d);
        EXPECT_EQ(host.browser.rowScroll, c.rowScroll);
        EXPECT_EQ(host.browser.groupScroll, c.groupScroll) << "5 groups fit";
    }
}

TEST_F(StrakelView, TextEntryOpensOverTheRowAndHandsTheNameBack) {
    // The first two arguments come back in front of the typed text, as in "1:2:Tape". The entry
    // box is the row shrunk by 2 px on each side, and its text size depends on the row's height:
    // 14 at 30 px, 18 at 50 px.
    view->EditText(1, 2, {400, 300, 200, 30}, "Outboard");
    ASSERT_TRUE(w->textEntryOpen());
    EXPECT_EQ(w->textEntryInitial(), "Outboard");
    EXPECT_EQ(w->textEntryBounds(), iplug::igraphics::IRECT(402, 302, 598, 328));
    EXPECT_FLOAT_EQ(w->textEntryStyle().mSize, 14);
    w->typeText("Tape");
    EXPECT_EQ(host.entered, (std::vector<std::string>{"1:2:Tape"}));
    EXPECT_EQ(view->editMode, -1);
    view->EditText(2, 0, {400, 300, 200, 50}, "");
    EXPECT_FLOAT_EQ(w->textEntryStyle().mSize, 18);
    w->cancelText();
    EXPECT_EQ(host.entered.size(), 1u) << "a cancelled entry hands nothing back";
    EXPECT_EQ(view->editMode, -1);
}

TEST_F(StrakelView, DoubleClicksResetSlidersAndOpenReferenceRenames) {
    const Hit level = HitOf(Act::LevelSlider);
    // A double click includes a first press, which may set a level from the pointer, so only the
    // last value is checked.
    w->doubleClick(level.rect.x + 20, Cy(level));
    EXPECT_EQ(host.levels.back(), -18);
    view->ui.hits.push_back({{300, 400, 300, 30}, Act::SelectReference, 4, true});
    host.actions.clear();
    w->doubleClick(310, 410);
    ASSERT_EQ(host.actions.size(), 2u) << "the first press selects, the second renames";
    EXPECT_FALSE(host.actions[0].doubleClick);
    EXPECT_TRUE(host.actions[1].doubleClick);
    EXPECT_EQ(host.actions[1].index, 4);
}

}  // namespace
