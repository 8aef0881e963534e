// The panels drawn over the screen: widget geometry, panel sizes and hit lists, the browser's
// visible counts and load button, the tooltip's place and the About card's scale.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "screen_fixture.h"
#include "sk_ui/panels.h"

namespace {

using kv::canvas::Rgba;
using sk_ui::Act;
using sk_ui::ChainRow;
using sk_ui::ChainView;
using sk_ui::Hit;
using sk_ui::Rect;
using sk_ui::UiState;
using namespace sk_ui::testing;

// Hits pile up in ui.hits in the order things are drawn, so a later hit lies over an earlier one.
// The tests draw a frame, cut off the panel's part of that list and compare its order, rectangles,
// indexes and enabled flags. The helpers read what the last draw left, so a new DrawFrame has to
// come before them whenever the state changes.
class StrakelPanels : public ScreenTest {
protected:
    // The hits recorded after the screen's own, from the first Backdrop on.
    std::vector<Hit> PanelHits() const {
        // The tail is returned as a copy and stays valid after another draw. Without a Backdrop
        // the result is empty, and callers that take element 0 rely on an open panel.
        for (size_t i = 0; i < ui.hits.size(); ++i)
            if (ui.hits[i].act == Act::Backdrop) return {ui.hits.begin() + std::ptrdiff_t(i), ui.hits.end()};
        return {};
    }
    static std::vector<Act> ActsOf(const std::vector<Hit>& hits) {
        std::vector<Act> out;
        for (const Hit& h : hits) out.push_back(h.act);
        return out;
    }
    // The topmost hit under a point, as the view's click handling finds it.
    const Hit* TopAt(float x, float y) const {
        for (auto it = ui.hits.rbegin(); it != ui.hits.rend(); ++it)
            if (it->rect.Contains(x, y)) return &*it;
        return nullptr;
    }
};

// The hardware flag keeps its default here, which the panel treats as a plug-in row: it gets a
// Replace button and never expands.
ChainRow Plugin(const char* name) {
    ChainRow r;
    r.name = name;
    r.channels = "STEREO";
    return r;
}

// Only a row like this can open the setup box, which adds the rename, send, return and latency
// hits when the row is the expanded one.
ChainRow Hardware(const char* name) {
    ChainRow r;
    r.name = name;
    r.hardware = true;
    r.sendLabel = "Out 3/4";
    r.returnLabel = "In 3/4";
    r.latencyText = "not measured";
    return r;
}

TEST_F(StrakelPanels, SmallButtonsLaidOutFromTheRightLeaveSixPixelGaps) {
    DrawFrame(IdleFrame());
    // The screen's own hits go, so that index 0 is the first button drawn below.
    ui.hits.clear();
    float r = 500;
    // Each call puts a button with its right edge at r and returns the right edge for the next
    // one, which is the new button's left edge less 6. Feeding the result back in builds the row
    // from right to left, starting at 500.
    for (const char* label : {"Remove", "Edit", "Replace", "Muted", "x"}) r = ui.SmallRight(r, 300, label, Act::MuteSlot, 0, false, true);
    ASSERT_EQ(ui.hits.size(), 5u);
    EXPECT_FLOAT_EQ(ui.hits[0].rect.x + ui.hits[0].rect.w, 500);
    for (size_t i = 1; i < ui.hits.size(); ++i) {
        const Rect& right = ui.hits[i - 1].rect;
        const Rect& left = ui.hits[i].rect;
        EXPECT_FLOAT_EQ(right.x - (left.x + left.w), 6) << i;
        EXPECT_FLOAT_EQ(left.h, 24);
        // The second argument is the vertical centre: 300 less half of the height 24 gives 288.
        EXPECT_FLOAT_EQ(left.y, 288);
    }
    EXPECT_FLOAT_EQ(r, ui.hits.back().rect.x - 6);
    // Longer labels take more room; the width is the tracked text plus 16.
    EXPECT_GT(ui.SmallWidth("Replace"), ui.SmallWidth("Edit"));
    EXPECT_GT(ui.SmallWidth("x"), 16);
}

TEST_F(StrakelPanels, ADisabledWidgetStillCatchesTheClickAndAPointerOnTheFarEdgeIsOutside) {
    UiState s = IdleFrame();
    DrawFrame(s);
    ui.hits.clear();
    // The last argument of the three widgets is the enabled flag. A hit is recorded all the same,
    // with its index 3, so the click ends here and does not fall through to what lies below.
    ui.Small(100, 300, "Remove", Act::RemoveSlot, 3, false, false);
    ui.Field({100, 340, 200, 30}, "Name", Act::RenameHardware, 3, false, false);
    ui.ComboField({100, 380, 200, 26}, "Out 1/2", Act::SendMenu, 3, false);
    for (const Hit& h : ui.hits) {
        EXPECT_FALSE(h.enabled) << int(h.act);
        EXPECT_EQ(h.index, 3);
    }
    const Rect field = ui.hits[1].rect;
    // A rectangle includes its left and top edges and excludes its right and bottom ones. The
    // field covers x from 100 up to but not including 300, so two rectangles that share an edge
    // never both claim a point on it.
    EXPECT_TRUE(field.Contains(field.x, field.y));
    EXPECT_FALSE(field.Contains(field.x + field.w, field.y + 5));
    EXPECT_FALSE(field.Contains(field.x + 5, field.y + field.h));
}

TEST_F(StrakelPanels, ScrollBarThumbsKeepAMinimumAndEndAtTheTrackBottom) {
    UiState s = IdleFrame();
    DrawFrame(s);
    // On plain black, a pixel that no bar has touched reads back as exactly {0, 0, 0, 255}, which
    // the case without a bar needs.
    kv::canvas::clear(vg, nvgRGB(0, 0, 0));
    struct Case {
        float x;
        int first, visible, total;
        float thumbTop, thumbHeight;  // -1: nothing drawn
    } cases[] = {
        {20, 90, 10, 100, 180, 20},  // the last page: thumb at the very bottom
        {40, 0, 1, 1000, 0, 16},     // a tiny share still gets 16 pixels
        {60, 0, 10, 10, -1, -1},     // everything visible: no bar
        {80, 5, 10, 20, 50, 100},
    };
    const Rgba thumb = Bytes(sk_ui::col::Pal(sk_ui::col::kDim));
    for (const Case& c : cases) {
        const size_t before = ui.hits.size();
        ui.ScrollBar({c.x, 0, 6, 200}, c.first, c.visible, c.total);
        EXPECT_EQ(ui.hits.size(), before) << "a scroll bar records no hit";
        for (int y = 1; y < 200; y += 2) {
            // One pixel on either side of each thumb edge is left undecided, as smoothing may
            // blend it. For the thumb from 50 to 150, rows 52 to 148 must show the thumb colour,
            // and rows above 49 or below 151 must not.
            const bool inThumb = c.thumbHeight > 0 && y > c.thumbTop + 1 && y < c.thumbTop + c.thumbHeight - 1;
            const bool outside = c.thumbHeight < 0 || y < c.thumbTop - 1 || y > c.thumbTop + c.thumbHeight + 1;
            // The bar is 6 pixels wide, so 3 to the right of its left edge is the middle, clear of
            // rounded or blended sides.
            const Rgba px = At(int(c.x) + 3, y);
            if (inThumb) { EXPECT_TRUE(Near(px, thumb)) << c.x << " y " << y; }
            if (outside) { EXPECT_FALSE(Near(px, thumb)) << c.x << " y " << y; }
            // With everything visible the track is missing too, not just the thumb.
            if (c.thumbHeight < 0) { EXPECT_TRUE(Near(px, {0, 0, 0, 255})) << c.x << " y " << y; }
        }
    }
}

TEST_F(StrakelPanels, AShadowFilledAroundAnOpaqueBodyLooksLikeOneFillUnderIt) {
    // The fractional scales and positions put the edges of the filled pieces between pixels, where
    // a seam or a doubly blended line would show up. The last case has whole numbers throughout.
    struct Case {
        float scale, x, y;
    } cases[] = {{1, 40.5f, 30.25f}, {1.142f, 33.3f, 21.7f}, {2, 20, 10}};
    for (const Case& c : cases) {
        std::vector<Rgba> frames[2];
        for (int way = 0; way < 2; ++way) {
            kv::canvas::clear(vg, nvgRGB(40, 60, 80));
            nvgSave(vg);
            nvgScale(vg, c.scale, c.scale);
            const Rect body{c.x, c.y, 90, 50};
            // The area reaches 30 past the body at the left, right and bottom and 20 at the top.
            // The shadow itself is shifted 8 down, so it needs more room below.
            const Rect area{body.x - 30, body.y - 20, body.w + 60, body.h + 50};
            const NVGpaint paint =
                nvgBoxGradient(vg, body.x, body.y + 8, body.w, body.h, 10, 24, nvgRGBA(0, 0, 0, 150), nvgRGBA(0, 0, 0, 0));
            if (way == 0) {
                nvgBeginPath(vg);
                nvgRect(vg, area.x, area.y, area.w, area.h);
                nvgFillPaint(vg, paint);
                nvgFill(vg);
            } else {
                // The hole is the body drawn in by 10 on each side, the same as the corner radius.
                // It therefore lies wholly under the opaque body, rounded corners included, and
                // the missing shadow can't be seen.
                sk_ui::FillAround(vg, area, {body.x + 10, body.y + 10, body.w - 20, body.h - 20}, paint);
            }
            // The body is painted the same way in both passes. Only with it on top can the two
            // frames be equal, since the second pass leaves the hole without shadow.
            nvgBeginPath(vg);
            nvgRoundedRect(vg, body.x, body.y, body.w, body.h, 10);
            nvgFillColor(vg, nvgRGB(200, 200, 200));
            nvgFill(vg);
            nvgRestore(vg);
            // The 400 by 200 pixels read back hold the visible part of each case's area. At scale
            // 2 it ends at x = 2 * 140 = 280 and y = 2 * 90 = 180.
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 400; ++x) frames[way].push_back(At(x, y));
        }
        int differ = 0;
        // A pixel counts as different when it is off by more than the tolerance of 1, which leaves
        // room for rounding. Counting gives one message for each scale instead of one for each of
        // 80,000 pixels.
        for (size_t i = 0; i < frames[0].size(); ++i) differ += !Near(frames[0][i], frames[1][i], 1);
        EXPECT_EQ(differ, 0) << "scale " << c.scale;
    }
}

TEST_F(StrakelPanels, CaptionsUpperCaseAccentedLatinLettersOnly) {
    // In UTF-8 these capitals have a second byte 0x20 lower than the small letter: A9 becomes 89
    // for é. That shift is wrong for ÷, which is no letter, and for ÿ, whose capital lies outside
    // this block. The literals with ß are split after \x9f because a hex escape would otherwise
    // swallow the following e.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"r\xc3\xa9ponse", "R\xc3\x89PONSE"},  // é → É
        {"stra\xc3\x9f" "e", "STRA\xc3\x9f" "E"},    // ß stays
        {"\xc3\xb7", "\xc3\xb7"},              // ÷ stays
        {"\xc3\xbf", "\xc3\xbf"},              // ÿ stays
        {"audio i/o", "AUDIO I/O"},
    };
    for (const Case& c : cases) EXPECT_EQ(sk_ui::UpperLabel(c.in), c.out) << c.in;
}

TEST_F(StrakelPanels, ChainPanelsGrowWithTheirRowsAndOnlyAHardwareSetupExpands) {
    // Each row adds 38 to a base of 124, so two rows give 200 and three give 238. An empty chain
    // takes 34 for its place instead of a row, which makes 158. The open setup box adds 122: 238 +
    // 122 = 360.
    ChainView empty, plugins, mixed;
    plugins.rows = {Plugin("EQ"), Plugin("Comp")};
    mixed.rows = {Plugin("EQ"), Hardware("Outboard"), Plugin("Comp")};
    struct Case {
        const ChainView* view;
        int expanded;
        float height;
    } cases[] = {
        {&empty, -1, 158}, {&plugins, -1, 200}, {&plugins, 0, 200},  // a plug-in row never expands
        {&mixed, -1, 238}, {&mixed, 1, 360},
    };
    for (const Case& c : cases) {
        // The height is checked twice, once from the function alone and once from the frame really
        // drawn, so the two cannot drift apart.
        EXPECT_FLOAT_EQ(sk_ui::ChainPanelHeight(*c.view, c.expanded), c.height) << c.view->rows.size();
        UiState s = IdleFrame();
        s.chainA = *c.view;
        s.expandedSlot = c.expanded;
        // Values 1 and 2 open the panels of chain A and B, 3 opens the references and 4 the audio
        // settings.
        s.openPanel = 1;
        DrawFrame(s);
        // The Backdrop comes first among a panel's hits, and for these panels its rectangle is the
        // panel's own frame. It hangs 6 pixels below box A and shares its left edge.
        const Hit frame = PanelHits().at(0);
        EXPECT_FLOAT_EQ(frame.rect.h, c.height);
        EXPECT_FLOAT_EQ(frame.rect.w, 560);
        EXPECT_FLOAT_EQ(frame.rect.x, ui.slotRectA.x);
        EXPECT_FLOAT_EQ(frame.rect.y, ui.slotRectA.y + ui.slotRectA.h + 6);
    }
    // The reference panel has a base of 162 and the same 38 for each row: 162 + 3 * 38 = 276. When
    // empty it takes 34 in place of rows, which makes 196.
    EXPECT_FLOAT_EQ(sk_ui::RefPanelHeight(0), 196);
    EXPECT_FLOAT_EQ(sk_ui::RefPanelHeight(3), 276);
}

TEST_F(StrakelPanels, ChainRowsPutTheirDragHitUnderTheButtonsAndLockEditingWhileBusy) {
    UiState s = IdleFrame();
    s.chainB.rows = {Plugin("EQ"), Hardware("Outboard")};
    // Row 1 is the hardware row, so its setup box is open and the box's four hits follow directly
    // after that row's buttons.
    s.expandedSlot = 1;
    s.openPanel = 2;
    for (bool busy : {false, true}) {
        s.busy = busy;
        s.idle = !busy;
        DrawFrame(s);
        const std::vector<Hit> hits = PanelHits();
        // The order matters as much as the contents. Each SlotHandle spans its row and has to come
        // before the row's buttons, or it would lie over them and turn their clicks into drags. A
        // hardware row has no ReplaceSlot.
        const std::vector<Act> want{
            Act::Backdrop,     Act::Close,                                                     // frame, head
            Act::SlotHandle,   Act::RemoveSlot,  Act::EditSlot,  Act::ReplaceSlot, Act::MuteSlot,  // plug-in row
            Act::SlotHandle,   Act::RemoveSlot,  Act::EditSlot,  Act::MuteSlot,                    // hardware row
            Act::RenameHardware, Act::SendMenu, Act::ReturnMenu, Act::DetectLatency,           // its setup box
            Act::AddPlugin,    Act::AddHardware, Act::Close};
        ASSERT_EQ(ActsOf(hits), want) << busy;
        // The index separates the two EditSlot hits: row 0 is the plug-in and stays open, while
        // row 1 is the hardware and locks with the rest.
        for (const Hit& h : hits) {
            const bool alwaysOn = h.act == Act::Backdrop || h.act == Act::Close ||
                                  (h.act == Act::EditSlot && h.index == 0);  // a plug-in's window opens while busy
            EXPECT_EQ(h.enabled, alwaysOn || !busy) << int(h.act) << "/" << h.index << " busy " << busy;
        }
        // The panel hangs right-aligned under box B.
        EXPECT_FLOAT_EQ(hits[0].rect.x + hits[0].rect.w, ui.slotRectB.x + ui.slotRectB.w);
        // A press on a row's button reaches the button, elsewhere on the row the drag handle.
        const Hit& mute = hits[6];
        EXPECT_EQ(TopAt(mute.rect.x + 3, mute.rect.y + 12)->act, Act::MuteSlot);
        EXPECT_EQ(TopAt(hits[2].rect.x + 60, hits[2].rect.y + 17)->act, Act::SlotHandle);
        // Element 11 is the first hit of the setup box. It carries the row's index, which tells a
        // click handler which hardware it belongs to.
        EXPECT_EQ(hits[11].index, 1);
    }
}

TEST_F(StrakelPanels, ADraggedRowShowsWhereItLandsAboveOrBelowTheNearestRow) {
    // Row 2 of five is being dragged. Over row 3 it moves down and lands behind that row, so the
    // bar is below; over row 0 it moves up and the bar is above. Over its own place the bar is
    // above as well. Rows are 38 apart, so an offset of up to 15 stays nearest to the intended
    // row.
    struct Case {
        int nearest;  // row whose centre the pointer is nearest to
        float offset;  // pointer from that centre
        bool below;    // the bar under that row (moving down) or above it
    } cases[] = {{3, -15, true}, {0, 15, false}, {2, 12, false}};
    const Rgba cyan = Bytes(sk_ui::col::Pal(sk_ui::col::kCyan));
    for (const Case& c : cases) {
        UiState s = IdleFrame();
        for (int i = 0; i < 5; ++i) s.chainA.rows.push_back(Plugin("P"));
        s.openPanel = 1;
        DrawFrame(s);
        // The first draw serves to learn where the row lies. The hit is copied because the second
        // draw fills the list anew.
        const Hit row = *Find(Act::SlotHandle, c.nearest);
        s.dragSlot = 2;
        // Half of the row height is 17, so this is the row's centre plus the offset of the case.
        s.dragY = row.rect.y + 17 + c.offset;
        kv::canvas::clear(vg, nvgRGB(0, 0, 0));
        DrawFrame(s);
        // The bar starts 1 pixel after the row's bottom edge or 3 before its top edge. The samples
        // below are taken one pixel further in, so they hit the bar and not its edge.
        const float barTop = c.below ? row.rect.y + row.rect.h + 1 : row.rect.y - 3;
        const float otherTop = c.below ? row.rect.y - 3 : row.rect.y + row.rect.h + 1;
        const int x = int(row.rect.x + 40);
        EXPECT_TRUE(Near(At(x, int(barTop + 1)), cyan, 6)) << c.nearest << " " << c.offset;
        // The wider tolerance makes this check stricter: on the other side of the row not even a
        // colour roughly like cyan may appear.
        EXPECT_FALSE(Near(At(x, int(otherTop + 1)), cyan, 30)) << c.nearest << " " << c.offset;
    }
}

TEST_F(StrakelPanels, AFullChainDisablesBothAddButtons) {
    // A chain holds at most 8 rows, plug-ins and hardware together sharing the limit. With 7 there
    // is room for one more of either kind.
    struct Case {
        int rows;
        bool enabled;
    } cases[] = {{0, true}, {7, true}, {8, false}};
    for (const Case& c : cases) {
        UiState s = IdleFrame();
        for (int i = 0; i < c.rows; ++i) s.chainA.rows.push_back(Plugin("P"));
        s.openPanel = 1;
        DrawFrame(s);
        EXPECT_EQ(Find(Act::AddPlugin)->enabled, c.enabled) << c.rows;
        EXPECT_EQ(Find(Act::AddHardware)->enabled, c.enabled) << c.rows;
    }
}

TEST_F(StrakelPanels, ReferenceRowsSelectUnderTheirButtonsAndExportStaysOpenWhileBusy) {
    UiState s = IdleFrame();
    s.compareMode = 2;
    s.openPanel = 3;
    // The second reference has an empty contents text and still gets the same four hits as the
    // first.
    s.references = {{"Tape", "2026-12-01 10:00", "Frequency, Harmonics", true}, {"Desk", "2026-12-02 11:00", "", false}};
    for (bool busy : {false, true}) {
        s.busy = busy;
        s.idle = !busy;
        DrawFrame(s);
        const std::vector<Hit> hits = PanelHits();
        // In each row the select area is recorded before the three buttons, so the buttons win
        // where they overlap. The name field, the store button and the CSV button come after the
        // rows, followed by the second Close.
        const std::vector<Act> want{Act::Backdrop,        Act::Close,
                                    Act::SelectReference, Act::DeleteReference, Act::ExportReference, Act::RenameReference,
                                    Act::SelectReference, Act::DeleteReference, Act::ExportReference, Act::RenameReference,
                                    Act::ReferenceName,   Act::StoreNamedReference, Act::LoadCsv,   Act::Close};
        ASSERT_EQ(ActsOf(hits), want);
        EXPECT_FLOAT_EQ(hits[0].rect.h, 38 * 2 + 162);
        for (const Hit& h : hits) {
            // Only what changes the stored references is locked. Selecting, exporting and typing a
            // name go on while busy, though storing under that name has to wait.
            const bool locked = h.act == Act::DeleteReference || h.act == Act::RenameReference ||
                                h.act == Act::StoreNamedReference || h.act == Act::LoadCsv;
            EXPECT_EQ(h.enabled, !(busy && locked)) << int(h.act) << " busy " << busy;
        }
        // Element 4 is the first row's export button; a point inside it must not reach the select
        // area beneath.
        const Hit& exportHit = hits[4];
        EXPECT_EQ(TopAt(exportHit.rect.x + 4, exportHit.rect.y + 12)->act, Act::ExportReference);
        // The select area stops short of the date text.
        EXPECT_LT(hits[2].rect.x + hits[2].rect.w, hits[5].rect.x - 20);
    }
}

TEST_F(StrakelPanels, TheAudioPanelHangsUnderItsButtonWithFiveCombosThatLockWhileBusy) {
    UiState s = IdleFrame();
    s.openPanel = 4;
    for (bool busy : {false, true}) {
        // Only busy changes here, and idle stays as IdleFrame set it, so the lock on the combos
        // has to follow from busy alone.
        s.busy = busy;
        DrawFrame(s);
        const std::vector<Hit> hits = PanelHits();
        const std::vector<Act> want{Act::Backdrop, Act::Close, Act::DriverMenu, Act::OutputMenu, Act::InputMenu,
                                    Act::RateMenu, Act::BufferMenu, Act::Close};
        ASSERT_EQ(ActsOf(hits), want);
        // This panel is aligned by its right edge with the button's right edge and hangs 6 pixels
        // below it.
        EXPECT_FLOAT_EQ(hits[0].rect.x + hits[0].rect.w, ui.audioButtonRect.x + ui.audioButtonRect.w);
        EXPECT_FLOAT_EQ(hits[0].rect.y, ui.audioButtonRect.y + ui.audioButtonRect.h + 6);
        EXPECT_FLOAT_EQ(hits[0].rect.h, 278);
        // Elements 2 to 6 are the five combos. They start 40 below the panel's top and are 32
        // apart, so the last one lies at 40 + 4 * 32 = 168. All begin 130 from the left edge.
        for (int i = 2; i < 7; ++i) {
            EXPECT_EQ(hits[size_t(i)].enabled, !busy) << i;
            EXPECT_FLOAT_EQ(hits[size_t(i)].rect.y, hits[0].rect.y + 40 + 32 * float(i - 2));
            EXPECT_FLOAT_EQ(hits[size_t(i)].rect.x, hits[0].rect.x + 130);
        }
        EXPECT_TRUE(hits.back().enabled);
    }
}

TEST_F(StrakelPanels, TheBrowserCountsWhatFitsAndLoadsOnlyAChosenRow) {
    // The visible counts depend on the window height alone: 960 gives 21 rows and 22 groups,
    // whether the list holds 30 entries or 3. The load button needs a chosen index from 0 to rows
    // - 1, so 3 of 3 rows is already out of range.
    struct Case {
        float h;
        int chosen, rows;
        int visibleRows, visibleGroups;
        bool load;
    } cases[] = {
        {960, 0, 30, 21, 22, true},
        {960, -1, 30, 21, 22, false},  // nothing chosen: the button is drawn and caught, but fires nothing
        {960, 3, 3, 21, 22, false},   // a chosen row past the end
        {380, 0, 5, 1, 1, true},      // too short for even one line: still one of each
    };
    for (const Case& c : cases) {
        UiState s = IdleFrame();
        s.browser.open = true;
        s.browser.groups = {{"All", c.rows}, {"EQ", c.rows}};
        for (int i = 0; i < c.rows; ++i) s.browser.rows.push_back({"P" + std::to_string(i), "V", "EQ", i});
        s.browser.total = c.rows;
        s.browser.chosen = c.chosen;
        DrawFrame(s, 1440, c.h);
        EXPECT_EQ(ui.visibleRows, c.visibleRows) << c.h;
        EXPECT_EQ(ui.visibleGroups, c.visibleGroups) << c.h;
        // The load button's hit carries the chosen row as its index, even when that is -1, and can
        // be looked up by it in each case.
        const Hit* load = Find(Act::BrowserLoad, c.chosen);
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->enabled, c.load) << c.chosen;
        // The backdrop covers the window, so nothing of the screen below is recorded after it.
        ASSERT_FALSE(ui.hits.empty());
        const std::vector<Hit> hits = PanelHits();
        // Unlike the smaller panels, the browser has a Backdrop as wide as the window.
        EXPECT_FLOAT_EQ(hits[0].rect.w, 1440);
        int rowHits = 0;
        for (const Hit& h : hits) rowHits += h.act == Act::BrowserRow;
        // Only rows that are really drawn get a hit: 21 of 30, all 3 of 3, and 1 of 5 in the low
        // window. Lines beyond the visible count leave no hit behind.
        EXPECT_EQ(rowHits, std::min(c.rows, c.visibleRows)) << c.h;
    }
}

TEST_F(StrakelPanels, BrowserLinesLieOverTheirScrollAreasAndStartAtTheScrollPosition) {
    UiState s = IdleFrame();
    s.browser.open = true;
    // Forty entries are more than the 21 rows and 22 groups that fit, so both scroll positions
    // below leave a full page to show.
    for (int g = 0; g < 40; ++g) s.browser.groups.push_back({"G" + std::to_string(g), 1});
    for (int i = 0; i < 40; ++i) s.browser.rows.push_back({"P", "", "EQ", i});
    s.browser.groupScroll = 5;
    s.browser.rowScroll = 7;
    s.browser.groupBy = 1;
    DrawFrame(s);
    const Hit* firstGroup = nullptr;
    const Hit* firstRow = nullptr;
    // Hits follow the drawing order, so the first of each kind is the top line on the screen.
    for (const Hit& h : ui.hits) {
        if (!firstGroup && h.act == Act::BrowserGroup) firstGroup = &h;
        if (!firstRow && h.act == Act::BrowserRow) firstRow = &h;
    }
    ASSERT_TRUE(firstGroup && firstRow);
    // A line's index is its position in the whole list and not on the screen. With the scroll at 5
    // the top group reports 5, and the top row reports 7.
    EXPECT_EQ(firstGroup->index, 5);
    EXPECT_EQ(firstRow->index, 7);
    EXPECT_EQ(TopAt(firstRow->rect.x + 20, firstRow->rect.y + 10)->act, Act::BrowserRow);
    // Between two rows the scroll area catches the wheel.
    EXPECT_EQ(TopAt(firstRow->rect.x + 20, firstRow->rect.y + 27)->act, Act::BrowserRowScroll);
    // The group lines leave a gap too, 25 below a line's top, and their own scroll area has to
    // fill it.
    EXPECT_EQ(TopAt(firstGroup->rect.x + 20, firstGroup->rect.y + 25)->act, Act::BrowserGroupScroll);
}

TEST_F(StrakelPanels, TipsOpenBelowTheControlOrAboveItNearTheBottomAndStayInsideTheWindow) {
    // The tip is 340 by 80 in a window of 1440 by 960. It starts 14 right of the pointer, kept
    // between 12 and 1440 - 340 - 12 = 1088, and 8 below the control: 100 + 40 + 8 = 148. In the
    // last case 880 + 40 + 8 + 80 = 1008 would pass the bottom, so it goes above: 880 - 8 - 80 =
    // 792.
    struct Case {
        float pointerX;
        Rect hit;
        float x, y;
    } cases[] = {
        {500, {480, 100, 60, 40}, 514, 148},      // below the hit, right of the pointer
        {1400, {1380, 100, 40, 40}, 1088, 148},   // pushed left to end 12 from the edge
        {-30, {0, 100, 40, 40}, 12, 148},         // never left of 12
        {500, {480, 880, 60, 40}, 500 + 14, 792}, // near the bottom: above the hit
    };
    for (const Case& c : cases) {
        const sk_ui::TipPlace at = sk_ui::PlaceTip(1440, 960, c.pointerX, c.hit, 340, 80);
        EXPECT_FLOAT_EQ(at.x, c.x) << c.pointerX;
        EXPECT_FLOAT_EQ(at.y, c.y) << c.pointerX;
    }
    // Null means that a control has no tip. The index counts as well: page tab 5 has a tip and 6
    // has none, and likewise compare mode 2 and 3.
    struct Key {
        Act act;
        int index;
        bool tip;
    } keys[] = {{Act::PlotArea, 0, false},  {Act::CurveLegend, 0, false}, {Act::ZoomReset, 0, true},
                {Act::PageTab, 5, true},    {Act::PageTab, 6, false},     {Act::CompareMode, 2, true},
                {Act::CompareMode, 3, false}, {Act::Scan, 0, true},       {Act::Measure, 0, false}};
    for (const Key& k : keys) EXPECT_EQ(sk_ui::TipKey(k.act, k.index) != nullptr, k.tip) << int(k.act) << "/" << k.index;
}

TEST(StrakelTips, EveryTipIsATranslatedRowAndTheSlidersNameTheCtrlClickInEveryLanguage) {
    // The rows have to be registered before the first call of tr further down.
    kelvane::addTranslations(sk_ui::AppStrings());
    std::set<std::string> rows;
    for (const kelvane::Translation& t : sk_ui::AppStrings()) rows.insert(t.en);
    // Rather than listing the controls, this tries 128 codes with 8 indexes each. Pairs without a
    // tip return null and are skipped, and a new tip in this span is checked without a change
    // here.
    for (int code = 0; code < 128; ++code)
        for (int index = 0; index < 8; ++index)
            if (const char* key = sk_ui::TipKey(Act(code), index)) {
                EXPECT_TRUE(rows.count(key)) << "no translation row for the tip of " << code << "/" << index << ": " << key;
            }
    using kelvane::Lang;
    struct Case {
        Act act;
        Lang lang;
        const char* text;
    } cases[] = {
        {Act::LevelSlider, Lang::English, "Level of the test signal in dBFS. Ctrl-click: \u221218 dBFS."},
        {Act::LevelSlider, Lang::German, "Pegel des Messsignals in dBFS. Strg-Klick: \u221218 dBFS."},
        {Act::LevelSlider, Lang::French, "Niveau du signal de test en dBFS. Ctrl-clic : \u221218 dBFS."},
        {Act::LevelSlider, Lang::Italian, "Livello del segnale di test in dBFS. Ctrl-clic: \u221218 dBFS."},
        {Act::LevelSlider, Lang::Spanish, "Nivel de la se\u00f1al de prueba en dBFS. Ctrl-clic: \u221218 dBFS."},
        {Act::ToneSlider, Lang::English, "Frequency of the sine for Harmonics and Aliasing. Ctrl-click: 1 kHz."},
        {Act::ToneSlider, Lang::German, "Frequenz des Sinus f\u00fcr Harmonische und Aliasing. Strg-Klick: 1 kHz."},
        {Act::ToneSlider, Lang::French, "Fr\u00e9quence du sinus pour Harmoniques et Aliasing. Ctrl-clic : 1 kHz."},
        {Act::ToneSlider, Lang::Italian, "Frequenza della sinusoide per Armoniche e Aliasing. Ctrl-clic: 1 kHz."},
        {Act::ToneSlider, Lang::Spanish, "Frecuencia del seno para Arm\u00f3nicos y Aliasing. Ctrl-clic: 1 kHz."},
    };
    for (const Case& c : cases) {
        const char* key = sk_ui::TipKey(c.act, 0);
        ASSERT_TRUE(key) << int(c.act);
        EXPECT_EQ(kelvane::tr(key, c.lang), c.text) << int(c.act) << " in language " << int(c.lang);
    }
}

TEST_F(StrakelPanels, ADisabledControlStillShowsItsTipAndTheTipBoxIsDrawnBelowIt) {
    UiState s = IdleFrame();
    s.busy = true;
    s.idle = false;
    DrawFrame(s);
    // The hit is copied, since the next draw renews the list. While busy the button is disabled,
    // which must not keep its tip from showing.
    const Hit scan = *Find(Act::Scan);
    ASSERT_FALSE(scan.enabled);
    s.pointerX = scan.rect.x + 10;
    s.pointerY = scan.rect.y + 10;
    kv::canvas::clear(vg, nvgRGB(0, 0, 0));
    DrawFrame(s);
    // The box's top-right corner inside the border, where no text reaches.
    const float bw = 340, x = std::min(1440 - bw - 12, s.pointerX + 14), y = scan.rect.y + scan.rect.h + 8;
    EXPECT_TRUE(Near(At(int(x + bw - 5), int(y + 4)), Bytes(sk_ui::col::Themed({{22, 24, 28}, {231, 230, 227}})), 4));
    // Without tips nothing is drawn there.
    s.showTips = false;
    DrawFrame(s);
    EXPECT_FALSE(Near(At(int(x + bw - 5), int(y + 4)), Bytes(sk_ui::col::Themed({{22, 24, 28}, {231, 230, 227}})), 4));
}

TEST_F(StrakelPanels, TheAboutCardScalesWithTheWindowAndItsLinkLiesOverTheCloseArea) {
    // The scale is 0.94 times the smaller of width / 900 and height / 790, and at least 0.6. At
    // 700 by 500 the height would give 0.94 * 500 / 790 = 0.595, so the minimum applies. At 1000
    // by 2000 the width decides.
    struct Scale {
        float w, h, s;
    } scales[] = {{1440, 960, 0.94f * 960 / 790}, {700, 500, 0.6f}, {1000, 2000, 0.94f * 1000 / 900}};
    for (const Scale& c : scales) EXPECT_NEAR(sk_ui::AboutScale(c.w, c.h), c.s, 1e-5) << c.w;
    EXPECT_NEAR(sk_ui::AboutScale(1440, 960), 1.142, 5e-4);

    // The card is 900 by 500 and centred, but narrows to leave 12 on both sides: at 700 it is 700
    // - 24 = 676 wide. Its corner is rounded to whole units.
    struct Card {
        float w, h;
        Rect card;
    } cards[] = {
        {1000, 700, {50, 100, 900, 500}},
        {700, 700, {12, 100, 676, 500}},
        {900, 701, {12, 101, 876, 500}},  // 100.5 rounds away from zero
        {925, 700, {13, 100, 900, 500}},  // 12.5 too
    };
    for (const Card& c : cards) {
        const Rect r = sk_ui::AboutCardRect(c.w, c.h);
        EXPECT_FLOAT_EQ(r.x, c.card.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.y, c.card.y) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.w, c.card.w) << c.w << "x" << c.h;
    }

    UiState s = IdleFrame();
    s.aboutOpen = true;
    s.aboutVersion = "1.0.2";
    DrawFrame(s);
    ASSERT_GE(ui.hits.size(), 2u);
    // The card is drawn last, so its two hits end the list. They share one act and differ by
    // index: 0 is the whole window and 1 the link over it.
    const Hit& all = ui.hits[ui.hits.size() - 2];
    const Hit& link = ui.hits.back();
    EXPECT_EQ(all.act, Act::AboutCard);
    EXPECT_EQ(all.index, 0);
    EXPECT_FLOAT_EQ(all.rect.w, 1440);
    EXPECT_EQ(link.act, Act::AboutCard);
    EXPECT_EQ(link.index, 1);
    const float sc = sk_ui::AboutScale(1440, 960);
    // The card is placed in unscaled units, so the window is divided by the scale first and the
    // link's place multiplied back. With 1.1423 the window is about 1260.6 by 840.4, which puts
    // the card at 180, 170 and the link at about 220 * 1.1423 = 251.3.
    const Rect card = sk_ui::AboutCardRect(1440 / sc, 960 / sc);
    EXPECT_NEAR(link.rect.x, sc * (card.x + 40), 1e-3);
    EXPECT_NEAR(link.rect.y, sc * (card.y + 160), 1e-3);
    EXPECT_NEAR(link.rect.w, 340 * sc, 1e-3);
    EXPECT_EQ(TopAt(link.rect.x + 5, link.rect.y + 5)->index, 1);
    EXPECT_EQ(TopAt(20, 20)->index, 0);
}

}  // namespace
