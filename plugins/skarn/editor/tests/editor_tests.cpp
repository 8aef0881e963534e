// The editor driven headless at 1280 x 760 through the plug-in's own view, as a user would:
// clicks, drags, wheel, keys and typed values reach the model and the host.
#include "editor_fixture.h"

using namespace skarn;
using namespace skarn::testeditor;

namespace {
// Paints before reading, so the pixel cannot be left over from an earlier frame. Unlike
// Editor::frame() it runs no idle cycle, and the coordinates are cut to whole pixels.
kv::canvas::Rgba probe(Editor& e, float x, float y) {
    e.win->render();
    return e.win->pixel(int(x), int(y));
}
// Alpha is left out: two colours that differ in opacity alone count as equal.
bool same(kv::canvas::Rgba a, kv::canvas::Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
}  // namespace

TEST(SkarnEditor, AClickOnAHandleShowsTheInspectorAndItsGainFieldDragsTheGain) {
    Editor e;
    ASSERT_TRUE(e.openAra());
    e.setHits({1, 2, 3});
    ASSERT_EQ(e.data().hits.size(), 3u);
    const ui::HitHandle h = e.handle(1);
    // The inspector's rectangle depends on the selected hit. A copy of the view data with hit 1
    // selected gives the rectangle before the click, so the same pixel can be read without and
    // with the card.
    ui::ViewData pretend = e.data();
    pretend.selectedIndex = 1;
    const ui::Rect card = ui::InspectorRect(pretend);
    const auto before = probe(e, card.x + 300, card.y + 12);
    e.win->click(h.x, h.yOut);
    e.frame();
    EXPECT_EQ(e.vm().inspected, at(2));
    EXPECT_EQ(e.data().selectedIndex, 1);
    const auto after = probe(e, card.x + 300, card.y + 12);
    EXPECT_FALSE(same(before, after)) << "the card covers the waveform";
    EXPECT_NEAR(after.r, 30, 3) << "card colour";

    // Both cases drag 100 pixels upward. Without Shift that makes 10 dB, or 0.1 dB per pixel; with
    // Shift it makes 1 dB, or 0.01 dB per pixel.
    struct Case {
        IMouseMod mod;
        float want;
    } cases[] = {{IMouseMod(true), 10.0f}, {Editor::shift(), 1.0f}};
    for (const Case& c : cases) {
        // Drops the edit left by the previous case. Otherwise the Shift case would start at 10 dB
        // and end at 11 instead of 1.
        e.dc().clearHitEdit(e.snare(), at(2));
        e.frame();
        const float fx = card.x + 100, fy = card.b() - 23;
        e.win->mouseDown(fx, fy, c.mod);
        // The way is split into two moves of 50 pixels, so a drag that counted the last move
        // alone, or counted the first one twice, would miss the expected gain.
        e.win->mouseDrag(fx, fy - 50, c.mod);
        e.win->mouseDrag(fx, fy - 100, c.mod);
        e.win->mouseUp(fx, fy - 100, c.mod);
        EXPECT_FLOAT_EQ(e.edit(2).gainDb, c.want);
    }
}

TEST(SkarnEditor, BoxAndSpanDragsSelectHits) {
    Editor e;
    ASSERT_TRUE(e.openAra());
    e.setHits({1, 2, 3, 4});
    const auto& d = e.data();
    const float y0 = L::kWave.y + 5, y1 = L::kWave.b() - 5;
    // The box starts 15 pixels left of the hit at 2 s and ends 20 pixels right of the one at 3 s,
    // so the hits at 1 s and 4 s must stay out.
    e.win->mouseDown(d.hits[1].x - 15, y0);
    e.win->mouseDrag(d.hits[2].x + 20, y1);
    e.win->mouseUp(d.hits[2].x + 20, y1);
    // The selection holds sample positions in rising order, not indices: 2 s and 3 s are 96000 and
    // 144000 at 48 kHz. The model has them as soon as the button is up; the count in the view data
    // is read after a frame.
    EXPECT_EQ(e.vm().selection, (std::vector<int64_t>{at(2), at(3)}));
    e.frame();
    EXPECT_EQ(e.data().selectedCount, 2);
    // The ruler lies just below the waveform. The span there starts before the first hit and ends
    // after the last, and replaces the two selected hits by all four.
    const float ry = L::kWave.b() + 12;
    e.win->mouseDown(e.data().hits[0].x - 5, ry);
    e.win->mouseDrag(e.data().hits[3].x + 5, ry);
    e.win->mouseUp(e.data().hits[3].x + 5, ry);
    EXPECT_EQ(e.vm().selection.size(), 4u) << "a drag on the ruler spans";
}

TEST(SkarnEditor, TheWheelZoomsAboutThePointerAndShiftScrolls) {
    Editor e;
    ASSERT_TRUE(e.openAra());
    const float x = L::kWave.x + L::kWave.w / 4, y = L::kWave.y + 50;
    struct Case {
        // The amount of the wheel step does not count, just its sign: +1 shortens the view to 0.8
        // of its length and -3 lengthens it by a single 1.25. As 0.8 * 1.25 = 1, the second case
        // undoes the first.
        float delta;
        double factor;
    } cases[] = {{1, 0.8}, {-3, 1.25}};
    for (const Case& c : cases) {
        const double len = e.vm().viewLength, start = e.vm().viewStartSource;
        // The time under the pointer, a quarter of the way into the waveform. If the view were 10
        // s long from 0, this would be 2.5 s; zoomed in to 8 s, the view would have to start at
        // 0.5 s to keep it there.
        const double under = (x - L::kWave.x) / L::kWave.w * len + start;
        e.win->wheel(x, y, c.delta);
        EXPECT_NEAR(e.vm().viewLength, len * c.factor, 1e-9);
        EXPECT_NEAR((x - L::kWave.x) / L::kWave.w * e.vm().viewLength + e.vm().viewStartSource, under, 1e-9)
            << "the time under the pointer stays";
        e.frame();
    }
    const double len = e.vm().viewLength, start = e.vm().viewStartSource;
    e.win->wheel(x, y, -1, IMouseMod(false, false, true));
    // A Shift-wheel step of -1 moves the view 40 pixels' worth of time later, so the scroll in
    // seconds shrinks as the view is zoomed in.
    EXPECT_NEAR(e.vm().viewStartSource, start + 40.0 / L::kWave.w * len, 1e-9);
}

TEST(SkarnEditor, ArrowKeysStepThroughHitsAndNudgeTheGain) {
    Editor e;
    ASSERT_TRUE(e.openAra());
    e.setHits({1, 2});
    // The codes are the virtual keys 37 left, 38 up, 39 right and 40 down. With no hit inspected,
    // Up is still taken from the host but must not create an edit.
    EXPECT_TRUE(e.win->keyDown(iplug::IKeyPress("", 38))) << "handled even with nothing inspected";
    EXPECT_TRUE(e.snare()->edits.empty());
    // With nothing inspected, Right starts at the first hit instead of skipping it; the next press
    // goes on to the second.
    EXPECT_TRUE(e.win->keyDown(iplug::IKeyPress("", 39)));
    EXPECT_EQ(e.vm().inspected, at(1));
    EXPECT_TRUE(e.win->keyDown(iplug::IKeyPress("", 39)));
    EXPECT_EQ(e.vm().inspected, at(2));
    EXPECT_TRUE(e.win->keyDown(iplug::IKeyPress("", 38)));
    // The third argument is Shift. It makes the step down finer than the plain step up before it,
    // so the two do not cancel and 0.4 dB remains.
    EXPECT_TRUE(e.win->keyDown(iplug::IKeyPress("", 40, true)));
    EXPECT_FLOAT_EQ(e.edit(2).gainDb, 0.4f);
    EXPECT_TRUE(e.win->keyDown(iplug::IKeyPress("", 37)));
    EXPECT_EQ(e.vm().inspected, at(1));
    EXPECT_FALSE(e.win->keyDown(iplug::IKeyPress("a", 65))) << "other keys go to the host";
}

TEST(SkarnEditor, ADoubleClickOnAHandleResetsTheHit) {
    Editor e;
    ASSERT_TRUE(e.openAra());
    e.setHits({1, 2});
    HitEdit raised;
    raised.gainDb = 6;
    e.dc().setHitEdit(e.snare(), at(1), raised);
    // The handle's place is computed from the view data, so a frame has to bring the 6 dB edit
    // into it before the double-click is aimed.
    e.frame();
    const ui::HitHandle h = e.handle(0);
    e.win->doubleClick(h.x, h.yOut);
    // Looks into the map itself, because Editor::edit() returns a default HitEdit for a missing
    // entry and could not tell a removed edit from one with its values set back.
    EXPECT_EQ(e.snare()->edits.count(at(1)), 0u);
}

TEST(SkarnEditor, TypedValuesAreReadWithCommaAndMinusSign) {
    Editor e;
    ASSERT_TRUE(e.openAra());
    e.setHits({1, 2});
    const ui::HitHandle h = e.handle(0);
    e.win->click(h.x, h.yOut);
    e.frame();
    const ui::Rect card = ui::InspectorRect(e.data());
    // The cases build on one another, so their order matters. The first leaves -3.5, which the two
    // unreadable texts must not change, and 99 is then held at the limit of 24 dB. The minus sign
    // is a string literal of its own because the hex escape before it would otherwise take in the
    // digit 3.
    struct Case {
        const char* text;
        float want;
    } cases[] = {{"\xE2\x88\x92" "3,5", -3.5f}, {"abc", -3.5f}, {"nan", -3.5f}, {"99", 24.0f}};
    for (const Case& c : cases) {
        e.win->doubleClick(card.x + 100, card.b() - 23);
        ASSERT_TRUE(e.win->textEntryOpen()) << c.text;
        e.win->typeText(c.text);
        EXPECT_FLOAT_EQ(e.edit(1).gainDb, c.want) << c.text;
        EXPECT_TRUE(std::isfinite(e.edit(1).gainDb));
        e.frame();
    }
    // The amount field with nothing inspected sets the group's levelling.
    e.vm().inspected = ViewModel::kNone;
    // The inspected hit was changed directly in the model and not through an event, so the view is
    // marked dirty for the next frame to take it up.
    e.vm().dirty = true;
    e.frame();
    e.win->doubleClick(L::kAmountTrack.r() + 60, L::kAmount.y + 20);
    ASSERT_TRUE(e.win->textEntryOpen());
    e.win->typeText("150");
    // The field is typed in percent but levelling is stored as a fraction: 150 would be 1.5 and is
    // held at 1.0.
    EXPECT_FLOAT_EQ(e.snare()->level.levelling, 1.0f) << "150 % is 100 %";
}

TEST(SkarnEditor, ChipsLinkByDragAndCtrlClickAndUnlinkAtTheirMark) {
    Editor e;
    ASSERT_TRUE(e.openAra());
    // Chips: Kick In (A), Snare Top (B, shown), Snare Bottom (B), Bass.
    ASSERT_EQ(ui::gTrackChipRects.size(), 4u);
    auto centre = [](const ui::Rect& r) { return std::pair{r.x + r.w / 2, r.y + r.h / 2}; };
    // Chip rectangles follow the order on screen, while Editor::source() counts in the order the
    // tracks were added. Rectangle 3 is Bass, also source 3, but rectangle 0 is Kick In, which is
    // source 1.
    auto [bx, by] = centre(ui::gTrackChipRects[3]);
    auto [kx, ky] = centre(ui::gTrackChipRects[0]);
    e.win->mouseDown(bx, by);
    e.win->mouseDrag(kx, ky);
    e.win->mouseUp(kx, ky);
    EXPECT_EQ(e.source(3)->group->id, 1) << "Bass dropped on Kick In joins group A";
    e.frame();
    ASSERT_FALSE(ui::gTrackLinkRects.empty());
    const ui::ChipLink link = ui::gTrackLinkRects.front();
    e.win->click(link.rect.x + link.rect.w / 2, link.rect.y + link.rect.h / 2);
    // An ungrouped track still has a group object, with id 0, so the id can be read without a null
    // check. Taking Bass out leaves Kick In alone, and it must drop to 0 as well.
    EXPECT_EQ(e.source(3)->group->id, 0) << "the link mark unlinks";
    EXPECT_EQ(e.source(1)->group->id, 0) << "a group of two dissolves";
    e.frame();
    // Unlinking can reorder the chips, so Bass is looked up by name. Its index in the track list
    // is also the index of its chip rectangle.
    int bass = -1;
    for (size_t i = 0; i < e.data().tracks.size(); ++i)
        if (e.data().tracks[i].name == "Bass") bass = int(i);
    ASSERT_GE(bass, 0);
    auto [cx, cy] = centre(ui::gTrackChipRects[size_t(bass)]);
    e.win->click(cx, cy, Editor::ctrl());
    // Compares the group pointers, as an equal id alone would not prove that both tracks share one
    // group.
    EXPECT_EQ(e.source(3)->group, e.snare()) << "Ctrl-click groups with the shown track";
    e.frame();
    ASSERT_EQ(e.data().tracks[2].name, "Bass") << "now among the kit group's chips";
    auto [sx, sy] = centre(ui::gTrackChipRects[2]);
    e.win->click(sx, sy);
    e.frame();
    EXPECT_EQ(e.vm().source, e.source(3)) << "a plain click shows the track";
}

TEST(SkarnEditor, SoloAndBypassPanelsSwitchScopesAndClose) {
    Editor e;
    ASSERT_TRUE(e.openAra());
    const float arrowY = L::kSolo.y + 15;
    e.win->click(L::kSolo.r() - 10, arrowY);
    EXPECT_TRUE(e.vm().soloPanelOpen);
    e.frame();
    EXPECT_TRUE(e.data().soloPanelOpen);
    // The panel opens 6 pixels below the button and has 8 pixels of padding; 15 more lands inside
    // the first row.
    e.win->click(L::kSolo.r() - 150, L::kSolo.b() + 6 + 8 + 15);  // TRACK row
    EXPECT_EQ(e.dc().soloTarget.load(), static_cast<const void*>(e.source(0)));
    EXPECT_EQ(e.vm().soloScope, 0);
    // This point would normally act on what lies under it. With a panel open the click just closes
    // the panel, so the solo target has to stay as it was.
    e.win->click(300, 400);  // outside
    EXPECT_FALSE(e.vm().soloPanelOpen);
    EXPECT_EQ(e.dc().soloTarget.load(), static_cast<const void*>(e.source(0))) << "the outside click did nothing else";

    e.win->click(L::kBypass.r() - 10, L::kBypass.y + 15);
    EXPECT_TRUE(e.vm().bypassPanelOpen);
    e.frame();
    // Clears what was recorded up to here, so that the count below belongs to the bypass switch
    // alone.
    e.doc->clearNotifications();
    // The rows are 34 pixels apart, so 68 reaches the third one.
    e.win->click(L::kBypass.r() - 150, L::kBypass.b() + 6 + 8 + 68 + 15);  // ALL row
    EXPECT_TRUE(e.dc().bypassAll.load());
    EXPECT_EQ(e.vm().bypassScope, 2);
    // The host has to ask for model updates before the changes show up among its notifications.
    e.doc->notifyModelUpdates();
    // One counter per track catches both a track that was missed and one that was told twice,
    // which a plain total could hide.
    std::vector<int> regionNotes(4, 0);
    for (const auto& n : e.doc->notifications())
        if (n.kind == 2 && n.track >= 0 && n.track < 4) ++regionNotes[size_t(n.track)];
    EXPECT_EQ(regionNotes, (std::vector<int>{1, 1, 1, 1})) << "every track told once";
    e.win->click(L::kBypass.r() - 10, L::kBypass.y + 15);
    EXPECT_FALSE(e.vm().bypassPanelOpen) << "the arrow closes it again";
}

TEST(SkarnEditor, ThePhasePanelMeasuresAndSwitchesTracks) {
    Editor e;
    ASSERT_TRUE(e.openAra());
    e.win->click(L::kPhase.r() - 10, L::kPhase.y + 15);
    e.frame();
    ASSERT_TRUE(e.data().phasePanelOpen);
    const ui::PhasePanelGeometry g = ui::PhasePanelLayout(e.data());
    e.win->click(g.measureButton.x + 20, g.measureButton.y + 15);
    EXPECT_EQ(e.dc().phaseState.load(), 1) << "MEASURE starts the run";
    // Ends the run that the button has just started, so it does not work on the same phase state
    // that the test now fills in by hand.
    e.dc().cancelKitPhase();
    // A measured kit: Snare Top aligned, switches on.
    e.dc().phaseState = 2;
    e.source(0)->phase.status = 3;
    e.vm().dirty = true;
    e.frame();
    ASSERT_EQ(e.data().tracks[1].name, "Snare Top");
    // One and a half row heights down is the middle of row 1. Rows follow the order of the view's
    // tracks, so this is Snare Top, although it is source 0.
    const float rowY = g.rowTop + g.rowHeight * 1.5f;
    e.win->click(g.onSwitchX, rowY);
    EXPECT_FALSE(e.source(0)->phase.phaseOn) << "the ON switch reached the track";
    // Row 0 is Kick In, which is source 1 in the document.
    e.win->click(g.panel.x + 100, g.rowTop + g.rowHeight * 0.5f);
    EXPECT_EQ(e.vm().source, e.source(1)) << "any other click on a row shows that track";
    e.win->click(g.closeBox.x + 13, g.closeBox.y + 13);
    EXPECT_FALSE(e.vm().phasePanelOpen);
}

TEST(SkarnEditor, InsertModeKnobDragsReachTheHostAsGestures) {
    Editor e;
    ASSERT_TRUE(e.openInsert());
    EXPECT_TRUE(e.data().insertMode);
    const ui::Rect out = L::gCells[8];  // OUTPUT
    // Resets the report after the editor has opened, so that just the edits made by the drag are
    // counted.
    e.inst->report().beginEdits = e.inst->report().endEdits = 0;
    e.inst->report().edits.clear();
    e.win->mouseDown(out.x + 12, out.y + 30);
    e.win->mouseDrag(out.r() - 12, out.y + 30);
    e.win->mouseUp(out.r() - 12, out.y + 30);
    EXPECT_NEAR(e.inst->paramPlain(Skarn::kOutput), 12, 1e-4);
    // The host expects a begin and an end around a parameter change. Equal counts alone would also
    // hold at zero, hence the check that a gesture began at all.
    EXPECT_GT(e.inst->report().beginEdits, 0);
    EXPECT_EQ(e.inst->report().beginEdits, e.inst->report().endEdits);
    bool sawOutput = false;
    for (const auto& ed : e.inst->report().edits) sawOutput = sawOutput || ed.id == uint32_t(Skarn::kOutput);
    EXPECT_TRUE(sawOutput);
    e.win->click(L::kBypass.x + 20, L::kBypass.y + 15);
    EXPECT_NEAR(e.inst->paramPlain(Skarn::kBypass), 1, 1e-6) << "the whole button switches the insert bypass";
}

TEST(SkarnEditor, SettingsSwitchTooltipsOpenPagesAndTheAboutCard) {
    Editor e;
    ASSERT_TRUE(e.openAra());
    e.win->mouseMove(L::kFocus.x + 10, L::kFocus.y + 10);
    EXPECT_EQ(e.control->Tooltip(), "Focus: which drum the hit detection listens for (frequency band)");
    const ui::SettingsPanelRects s = ui::SettingsPanelLayout();
    e.win->click(L::kSettings.x + 14, L::kSettings.y + 14);
    EXPECT_TRUE(e.control->SettingsOpen());
    e.win->click(s.tooltips.x + 20, s.tooltips.y + 10);
    // The switch is a global that outlives this editor, so the test turns it on again further
    // down; later tests in the same process would otherwise find no tooltips.
    EXPECT_FALSE(ui::gTooltipsOn);
    // The manual link leaves the panel open, which is why the next click on the settings button
    // closes it.
    e.win->click(s.manual.x + 20, s.manual.y + 10);
    e.win->click(L::kSettings.x + 14, L::kSettings.y + 14);
    EXPECT_FALSE(e.control->SettingsOpen());
    e.win->mouseMove(L::kAnalyse.x + 10, L::kAnalyse.y + 10);
    EXPECT_TRUE(e.control->Tooltip().empty()) << "tooltips off";
    ui::gTooltipsOn = true;
    e.win->mouseMove(L::kAnalyse.x + 12, L::kAnalyse.y + 10);
    EXPECT_EQ(e.control->Tooltip(), "Analyse: detect the hits of this group again");

    e.win->click(L::kSettings.x + 14, L::kSettings.y + 14);
    e.win->click(s.about.x + 20, s.about.y + 10);
    EXPECT_TRUE(e.control->AboutOpen());
    EXPECT_FALSE(e.control->SettingsOpen());
    const auto dim = probe(e, 20, 20);
    EXPECT_LT(dim.r, 20) << "the window is dimmed behind the card";
    const ui::Rect link = ui::AboutLinkRect();
    e.win->click(link.x + 10, link.y + 10);
    EXPECT_FALSE(e.control->AboutOpen());
    e.win->click(L::kSettings.x + 14, L::kSettings.y + 14);
    e.win->click(s.about.x + 20, s.about.y + 10);
    e.win->click(600, 700);
    EXPECT_FALSE(e.control->AboutOpen()) << "any click closes the card";
    // The manual and the link on the card make two. The click that closed the card elsewhere must
    // not have opened a third page.
    ASSERT_EQ(e.win->openedUrls().size(), 2u);
    EXPECT_EQ(e.win->openedUrls()[0], ui::kManualUrl);
    EXPECT_EQ(e.win->openedUrls()[1], ui::kMakerUrl);
}
