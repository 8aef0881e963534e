// The EQ page's small controls and UNMASK: the band a tick puts into a partner, the menu's rows,
// the AMOUNT slider, the phase-mode field and UNDO / REDO, on headless graphics of their own.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "band_panel.h"
#include "eq_graph.h"
#include "eq_page.h"
#include "kv/gfx/headless.h"
#include "levrin_editor.h"
#include "pink_map.h"
#include "session.h"
#include "mixer.h"
#include "ui/layout.h"
#include "unmask.h"

using namespace levrin;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;

namespace {

// A 1040 by 760 graphics area with a headless window that feeds it mouse, wheel and text input. It
// is its own editor delegate and reports no parameters, so the controls under test act through the
// callbacks they are given. win is declared after g because it is built from it.
struct Window : iplug::IEditorDelegate {
    IGraphics g{*this, 1040, 760, 30, 1.0f};
    kv::gfx::HeadlessWindow win{g};
    Window() { g.EnableMouseOver(true); }
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void SendParameterValueFromUI(int, double) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
    double GetParamNormalized(int) const override { return 0; }
    int NParams() const override { return 0; }
};

// A menu row for a partner track with its shared range. isSelf keeps its default; tests that need
// the header row set it afterwards.
ui::UnmaskItem Partner(int slot, float lo, float hi) {
    ui::UnmaskItem it;
    it.slot = slot;
    it.name = "Partner";
    it.lowHz = lo;
    it.highHz = hi;
    return it;
}

// A used dynamic band that listens to slot key. With unmask false it is an ordinary keyed band,
// which a tick must not mistake for one of its own.
eq::Band Keyed(int key, bool unmask = true) {
    eq::Band b;
    b.used = true;
    b.freqHz = 700;
    b.dynamic = true;
    b.keySlot = key;
    b.unmask = unmask;
    return b;
}

}  // namespace

// Checks the band's derived values. The centre is the geometric mean of the range and Q is centre
// over width, held between 0.7 and 4: 200 to 800 Hz gives 400 Hz and 400 / 600 = 0.67, raised to
// 0.7, while 30 to 40 Hz gives 34.64 Hz and 34.64 / 10 = 3.464. The range in dB depends on the
// centre frequency.
TEST(LevrinUnmask, ATickPutsOneDynamicBellIntoThePartnerCentredOnTheSharedRange) {
    struct Case {
        float lo, hi;
        float hz, q, range;
    } cases[] = {
        {200, 800, 400, 0.7f, -4},
        {1000, 1260, 1122.5f, 4, -4.5f},
        {100, 400, 200, 0.7f, -4},  // 200 Hz is a table point worth -4 dB
        {500, 500, 500, 4, -4},     // no width still gets a third of an octave
        {30, 40, 34.64f, 3.4641f, -3},
        {9000, 16000, 12000, 1.7143f, -3},
    };
    for (const Case& c : cases) {
        SessionRegistry reg;
        std::map<int, eq::State> set;
        ui::EqViewData eqv;
        // Slot 2 is the shown track and slot 5 the partner. The setter stores whole EQ states by
        // slot, so the map shows which tracks were written and which were left alone.
        ToggleUnmask(reg, 2, eqv, Partner(5, c.lo, c.hi), [&](int slot, const eq::State& s) { set[slot] = s; });
        ASSERT_EQ(set.count(5), 1u) << c.lo;
        EXPECT_EQ(set.count(2), 0u) << "the shown track is left alone";
        // The partner's published state has no bands in use, so the new one lands in the first
        // place.
        const eq::Band& b = set[5].bands[0];
        EXPECT_TRUE(b.used && b.on && b.dynamic && b.unmask) << c.lo;
        EXPECT_EQ(b.type, 0);
        EXPECT_EQ(b.keySlot, 2);
        EXPECT_EQ(b.gainDb, 0);
        EXPECT_NEAR(b.freqHz, c.hz, 0.5f) << c.lo;
        EXPECT_NEAR(b.q, c.q, 2e-4) << c.lo;
        EXPECT_EQ(b.rangeDb, c.range) << c.lo;
    }
}

// Covers the other ways a tick can go: removing an existing unmask band, also taking back the
// opposite one on the shown track, and doing nothing when the partner is full or the row isn't a
// real partner.
TEST(LevrinUnmask, UntickingRemovesTheFirstKeyedBandAndATickTakesBackTheReverseOne) {
    SessionRegistry reg;
    {
        // eqPublished is shared between instances and guarded by this mutex. The block ends before
        // ToggleUnmask gets the registry, because a std::mutex can't be locked twice by the same
        // thread.
        std::lock_guard<std::mutex> lock(reg.mutex);
        reg.eqPublished[5].bands[1] = Keyed(3, false);  // keyed, but not an unmask band
        reg.eqPublished[5].bands[3] = Keyed(2);
        reg.eqPublished[5].bands[6] = Keyed(2);
    }
    std::map<int, eq::State> set;
    auto setter = [&](int slot, const eq::State& s) { set[slot] = s; };
    ui::EqViewData eqv;
    // Bands 3 and 6 of the partner are both keyed to the shown slot 2. Finding one turns the tick
    // into an untick, and the lower index goes.
    ToggleUnmask(reg, 2, eqv, Partner(5, 200, 800), setter);
    ASSERT_EQ(set.count(5), 1u);
    EXPECT_FALSE(set[5].bands[3].used);
    EXPECT_TRUE(set[5].bands[6].used) << "only the first keyed band goes";
    EXPECT_TRUE(set[5].bands[1].used);

    // The shown track already lowers itself for the partner: a tick takes that band away.
    set.clear();
    // The shown track's bands are read from the view data and not from the registry, so the
    // opposite band is planted here: band 4 of the shown track, keyed to slot 7.
    eqv.state.bands[4] = Keyed(7);
    ToggleUnmask(reg, 2, eqv, Partner(7, 200, 800), setter);
    // One tick now writes two tracks: slot 2 loses its band 4 and slot 7 gains a new band 0.
    ASSERT_EQ(set.count(2), 1u);
    EXPECT_FALSE(set[2].bands[4].used);
    EXPECT_TRUE(set[7].bands[0].unmask);

    // A partner with eight bands in use, a header entry and slots outside the registry change nothing.
    set.clear();
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        // The bands are in use but keyed to slot 4 without unmask, so there is neither one to
        // remove nor a free place for a new one.
        for (auto& b : reg.eqPublished[9].bands) b = Keyed(4, false);
    }
    ui::UnmaskItem self = Partner(2, 200, 800);
    self.isSelf = true;
    for (const ui::UnmaskItem& it : {Partner(9, 200, 800), self, Partner(128, 200, 800), Partner(-1, 200, 800)})
        ToggleUnmask(reg, 2, eqv, it, setter);
    EXPECT_TRUE(set.empty());
}

// Each number is scaled by itself while the unit is written once, after the second: 800 stays 800
// beside 3.2 kHz. Kilohertz values get one decimal, so 1260 Hz reads 1.3.
TEST(LevrinUnmask, RangesReadInHertzBelowAKilohertzAndInKilohertzAbove) {
    EXPECT_EQ(ui::FormatRange(800, 3200), "800 - 3.2 kHz");
    EXPECT_EQ(ui::FormatRange(100, 400), "100 - 400 Hz");
    EXPECT_EQ(ui::FormatRange(1000, 1260), "1.0 - 1.3 kHz");
}

// Rows are 30 points high and start at y = 88, so 88 + 30 + 29 = 147 is still in the second row
// and 88 + 60 + 1 = 149 is in the third. The box reaches past the rows above and below, and clicks
// there neither pick nor close.
TEST(LevrinUnmask, TheMenuPicksItsRowsAndClosesOnAClickOutside) {
    Window w;
    View view;
    view.eq.unmaskItems = {Partner(1, 200, 800), Partner(4, 1000, 2000), Partner(6, 50, 90)};
    view.eq.unmaskItems[0].isSelf = true;
    std::vector<int> picked;
    int closed = 0;
    w.g.AttachControl(new UnmaskMenuControl(view, [&] { ++closed; }, [&](const ui::UnmaskItem& it) { picked.push_back(it.slot); }));
    struct Case {
        float x, y;
        // -1 means that no row was picked. A row click leaves closed at 0: closing after a pick is
        // not done by the control itself.
        int picked, closed;
    } cases[] = {
        {700, 88 + 5, 1, 0},      // the header row reaches the pick too
        {700, 88 + 30 + 29, 4, 0},
        {975, 88 + 60 + 1, 6, 0},
        {700, 88 + 90 + 5, -1, 0},  // inside the box, below the rows
        {700, 60, -1, 0},           // inside the box, above the rows
        {980, 100, -1, 1},          // just right of the box
        {300, 400, -1, 1},
    };
    for (const Case& c : cases) {
        picked.clear();
        closed = 0;
        w.win.click(c.x, c.y);
        EXPECT_EQ(picked.empty() ? -1 : picked[0], c.picked) << c.x << "," << c.y;
        EXPECT_EQ(closed, c.closed) << c.x << "," << c.y;
    }
}

TEST(LevrinEqPage, TheAmountSliderResetsStepsAndSpansItsWidth) {
    Window w;
    float amount = 0.42f;
    // The last argument is the value that Alt-click, Command-click and double click go back to.
    // The control keeps no amount of its own here; it reads and writes the local through the two
    // callbacks.
    auto* s = new FuncLineSliderControl(ui::eqv::kAmount, [&] { return amount; }, [&](float v) { amount = v; }, 1.0f);
    w.g.AttachControl(s);
    const float cx = 588, cy = 34;
    struct Case {
        const char* what;
        float start;
        std::function<void()> act;
        float expected;
    } cases[] = {
        {"Alt-click", 0.3f, [&] { w.win.click(cx, cy, IMouseMod(true, false, false, false, true)); }, 1},
        {"Command-click", 0.3f, [&] { w.win.click(cx, cy, IMouseMod(true, true)); }, 1},
        {"plain click", 0.3f, [&] { w.win.click(cx, cy); }, 0.3f},
        {"double click", 0.3f, [&] { w.win.doubleClick(cx, cy); }, 1},
        {"wheel up", 0.423f, [&] { w.win.wheel(cx, cy, 1); }, 0.47f},
        {"wheel down with Shift", 0.423f, [&] { w.win.wheel(cx, cy, -1, IMouseMod(false, false, true)); }, 0.41f},
        {"wheel at the top", 0.99f, [&] { w.win.wheel(cx, cy, 1); }, 1},
        {"drag the whole width", 0,
         [&] {
             // From 528 to 648 is 120 points, the full width of the slider with cx in its middle,
             // so the drag takes the amount from 0 to 1.
             w.win.mouseDown(528, cy);
             w.win.mouseDrag(648, cy);
             w.win.mouseUp(648, cy);
         },
         1},
    };
    for (const Case& c : cases) {
        amount = c.start;
        c.act();
        EXPECT_NEAR(amount, c.expected, 1e-5) << c.what;
    }
}

// Opens the menu for valid and invalid modes, then chooses an entry by its text. An unknown mode
// checks no entry, whereas ModeName falls back to the nearest valid mode: -3 reads as the first
// name and 7 as the last.
TEST(LevrinEqPage, ThePhaseFieldOffersThreeModesAndChecksTheCurrentOne) {
    Window w;
    View view;
    std::vector<int> chosen;
    w.g.AttachControl(new PhaseControl(ui::eqv::kPhase, &view, [&](int m) { chosen.push_back(m); }));
    struct Case {
        int mode;
        int checked;
    } cases[] = {{0, 0}, {2, 2}, {-1, -1}, {5, -1}};
    for (const Case& c : cases) {
        view.eq.state.mode = c.mode;
        w.win.click(100, 738);
        iplug::igraphics::IPopupMenu* m = w.win.pendingMenu();
        ASSERT_TRUE(m);
        ASSERT_EQ(m->NItems(), 3);
        EXPECT_EQ(std::string(m->GetItem(1)->GetText()), "Minimum Phase  (31 Samples)");
        EXPECT_EQ(std::string(m->GetItem(2)->GetText()), "Linear Phase  (3072 Samples)");
        // A checked value of -1 equals none of the three indices, so those cases require all
        // entries to be unchecked.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m->GetItem(i)->GetChecked(), i == c.checked) << c.mode;
        // Closes the menu so that the next case opens a new one, built from the mode set there.
        w.win.dismissMenu();
    }
    EXPECT_TRUE(chosen.empty()) << "a dismissed menu chooses nothing";
    // The mode is still 5 from the last case, so choosing must work from an unknown mode too. The
    // callback records the choice without changing the view.
    w.win.click(100, 738);
    ASSERT_TRUE(w.win.answerMenuByText("Linear Phase  (3072 Samples)"));
    EXPECT_EQ(chosen, std::vector<int>{2});
    EXPECT_STREQ(eq::ModeName(-3), "Zero Latency");
    EXPECT_STREQ(eq::ModeName(7), "Linear Phase");
}

// Three clicks, one step: the first comes while can is false, the second counts, and the third
// carries the right-button flag and is ignored.
TEST(LevrinEqPage, UndoButtonsOnlyStepWhenThereIsSomethingToStep) {
    Window w;
    bool can = false;
    int steps = 0;
    w.g.AttachControl(new UndoControl(ui::eqv::kUndo, false, [&] { return can; }, [&] { ++steps; }));
    w.win.click(749, 34);
    EXPECT_EQ(steps, 0);
    can = true;
    w.win.click(749, 34);
    w.win.click(749, 34, IMouseMod(false, true));
    EXPECT_EQ(steps, 1);
}

namespace {

// One map row: a level for each band, in dB above the noise, and a flag for each band that says
// whether its cell is framed as overlapping.
ui::PinkRow Row(int slot, std::vector<float> bands, std::vector<bool> overlap) {
    ui::PinkRow r;
    r.slot = slot;
    r.name = "Row " + std::to_string(slot);
    r.bands = std::move(bands);
    r.overlap = std::move(overlap);
    return r;
}

}  // namespace

// A pair needs a framed cell and another row that is above 0, less than 6 dB away and from a
// different source. 3 against 8.9 is 5.9 dB and passes; 3 against 9 is exactly 6 and fails. Source
// id 0 doesn't count as a shared source, so two rows with 0 can still pair, but two with 2 can't.
TEST(LevrinPinkMap, APartnerIsAnotherSourceWithinSixDecibelsAboveTheNoise) {
    struct Case {
        const char* what;
        float clicked, other;
        int clickedId, otherId;
        bool framed;
        bool pair;
    } cases[] = {
        {"5.9 dB apart", 3, 8.9f, 0, 0, true, true},
        {"exactly 6 dB apart", 3, 9, 0, 0, true, false},
        {"partner at or below the noise", 3, 0, 0, 0, true, false},
        {"same source", 3, 4, 2, 2, true, false},
        {"different sources", 3, 4, 2, 3, true, true},
        {"cell not framed", 3, 4, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        View v;
        v.pinkRows = {Row(4, {c.clicked, 1}, {c.framed, false}), Row(9, {c.other, 1}, {true, false})};
        // Runs parallel to pinkRows: the id at an index belongs to the row at that index.
        v.sameSourceIds = {c.clickedId, c.otherId};
        EXPECT_EQ(MapPair(v, 0, 0), c.pair) << c.what;
    }
    View v;
    v.pinkRows = {Row(4, {3}, {true})};
    // Row and band numbers outside the data must give false and not be used as indices.
    EXPECT_FALSE(MapPair(v, -1, 0));
    EXPECT_FALSE(MapPair(v, 1, 0));
    EXPECT_FALSE(MapPair(v, 0, 28));
}

TEST(LevrinPinkMap, RowsShrinkToFifteenPointsThenScroll) {
    struct Case {
        int rows;
        float rowH;
        int visible;
        float sb;
    } cases[] = {{30, 15, 20, 12}, {5, 20, 15, 0}, {0, 20, 15, 0}, {17, 300.0f / 17, 17, 0}};
    for (const Case& c : cases) {
        const ui::PinkMapGeometry G({26, 262, 708, 316}, c.rows);
        EXPECT_NEAR(G.rowH, c.rowH, 1e-4) << c.rows;
        EXPECT_EQ(G.visible, c.visible) << c.rows;
        EXPECT_EQ(G.sb, c.sb) << c.rows;
    }
    Window w;
    View view;
    // Row 12 alone is framed, across all 28 bands, so a click is reported only when scrolling and
    // row arithmetic both lead there.
    for (int i = 0; i < 30; ++i) view.pinkRows.push_back(Row(i, std::vector<float>(28, 2.0f), std::vector<bool>(28, i == 12)));
    std::vector<std::pair<int, int>> cells;
    auto* map = new PinkMapControl({26, 262, 708, 316}, view, [&](int row, int band, const ui::Rect&) { cells.emplace_back(row, band); });
    w.g.AttachControl(map);
    // Twelve steps are more than the list can take: with 30 rows and 20 visible the first row
    // stops at 10.
    for (int i = 0; i < 12; ++i) w.win.wheel(300, 300, -1);
    EXPECT_EQ(map->firstRow, 10);
    w.win.wheel(300, 300, 1);
    EXPECT_EQ(map->firstRow, 9);
    // The width left after the 104 point name column and the 12 point scroll bar, shared by 28
    // bands: 592 / 28, about 21.1 points each.
    const float colW = (708 - 104 - 12) / 28.0f;
    w.win.click(26 + 104 + 5.5f * colW, 262 + 3 * 15 + 7);  // row 9 + 3 = 12, band 5
    w.win.click(26 + 104 + 5.5f * colW, 262 + 2 * 15 + 7);  // row 11: no frame
    w.win.click(26 + 50, 262 + 3 * 15 + 7);                 // the name column
    // The same framed cell as the first click, but with the right-button flag, which must not open
    // it.
    w.win.click(26 + 104 + 5.5f * colW, 262 + 3 * 15 + 7, IMouseMod(false, true));
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0], std::make_pair(12, 5));
}

namespace {

// Everything the band panel needs, wired as a small loop: an edit goes through setState, which
// logs the state in own and puts it into the view, and the panel reads it from there. The
// callbacks capture this, so an instance must stay where it was built.
struct Panel {
    Window w;
    View view;
    EqEdit edit;
    SessionRegistry reg;
    std::vector<eq::State> own;
    EqBandPanelControl* panel = nullptr;
    int changes = 0;
    Panel() {
        edit.setState = [this](const eq::State& s) {
            own.push_back(s);
            view.eq.state = s;
        };
        edit.changed = [this] { ++changes; };
        panel = new EqBandPanelControl(ui::eqv::kPanel, view, edit, reg, [] { return 0; });
        w.g.AttachControl(panel);
    }
    eq::Band& band(int i = 0) { return view.eq.state.bands[size_t(i)]; }
    // Lays the panel out for the selection, as its drawing does.
    ui::BandPanelLayout layout() {
        // The panel's position follows the selected band, so selected and the band must be set
        // before this call; the cell positions are then derived from the new rectangle.
        panel->Place();
        return ui::BandPanelLayout(panel->rect);
    }
    static float cx(const ui::Rect& r) { return r.x + r.w / 2; }
    static float cy(const ui::Rect& r) { return r.y + r.h / 2; }
};

eq::Band Bell(float hz, float gain) {
    eq::Band b;
    b.used = true;
    b.freqHz = hz;
    b.gainDb = gain;
    b.q = 1;
    return b;
}

}  // namespace

// The expected x is the node's place on a logarithmic axis from 20 Hz to 20 kHz, less 176.
// 6.9077554 is the natural log of 1000, so 1 kHz lies at 20 + 566.3 and the panel at about 410.3.
// Near the ends x is held at 28 and 660. The panel normally sits low at y = 540 and moves up to 88
// when the node itself is low.
TEST(LevrinBandPanel, ThePanelSitsBesideItsNodeInsideTheGraph) {
    struct Case {
        const char* what;
        float hz, gain;
        float x, y;
    } cases[] = {
        {"20 Hz", 20, 0, 28, 540},
        {"near 20 kHz", 19000, 0, 660, 540},
        {"1 kHz on the 0 dB line", 1000, 0, 20 + 1000 * std::log(50.0f) / 6.9077554f - 176, 540},
        {"a node low in the graph", 1000, -8, 20 + 1000 * std::log(50.0f) / 6.9077554f - 176, 88},
    };
    for (const Case& c : cases) {
        Panel p;
        p.band() = Bell(c.hz, c.gain);
        p.edit.selected = 0;
        p.panel->Place();
        EXPECT_NEAR(p.panel->rect.x, c.x, 0.01) << c.what;
        EXPECT_EQ(p.panel->rect.y, c.y) << c.what;
    }
}

// Pins the step sizes and the rounding. The threshold goes from -40 to -39 upwards but to -42
// downwards, as a step of 1.5 rounded to whole dB, halves away from zero, gives.
TEST(LevrinBandPanel, WheelAndDragStepTheirValuesByTheirOwnRules) {
    Panel p;
    p.band() = Bell(1000, 0);
    p.band().dynamic = true;
    p.band().autoThreshold = false;
    p.band().thresholdDb = -40;
    p.edit.selected = 0;
    const ui::BandPanelLayout L = p.layout();
    p.w.win.wheel(Panel::cx(L.threshold), L.threshold.y + 8, 1);
    EXPECT_EQ(p.band().thresholdDb, -39);
    p.band().thresholdDb = -40;
    p.w.win.wheel(Panel::cx(L.threshold), L.threshold.y + 8, -1);
    EXPECT_EQ(p.band().thresholdDb, -42);
    p.band().autoThreshold = true;
    p.w.win.wheel(Panel::cx(L.threshold), L.threshold.y + 8, -1);
    // Turning the wheel on an automatic threshold takes it over by hand.
    EXPECT_FALSE(p.band().autoThreshold);
    p.w.win.wheel(Panel::cx(L.freq), Panel::cy(L.freq), 1);
    // One wheel step is 6 / 120 = 1/20 of an octave, which takes 1000 Hz to about 1035.3 Hz.
    EXPECT_NEAR(p.band().freqHz, 1000 * std::pow(2.0f, 6.0f / 120), 1e-2);
    // GAIN: one point up is 0.1 dB; with Shift nothing is written before the seventh point.
    p.w.win.mouseDown(Panel::cx(L.gain), Panel::cy(L.gain));
    p.w.win.mouseDrag(Panel::cx(L.gain), Panel::cy(L.gain) - 1);
    EXPECT_NEAR(p.band().gainDb, 0.1f, 1e-6);
    // The count of written states shows when a drag really edits. Movements too small to change
    // the rounded gain must not write the same state again.
    const size_t before = p.own.size();
    for (int k = 1; k <= 7; ++k) {
        // The pointer continues from where the plain drag left it, one point further each time.
        // Shift makes the travel finer, so six points leave the gain at 0.1 and the seventh takes
        // it to 0.2.
        p.w.win.mouseDrag(Panel::cx(L.gain), Panel::cy(L.gain) - 1 - float(k), IMouseMod(true, false, true));
        EXPECT_EQ(p.own.size(), before + (k == 7 ? 1 : 0)) << k;
    }
    EXPECT_NEAR(p.band().gainDb, 0.2f, 1e-6);
    p.w.win.mouseUp(Panel::cx(L.gain), Panel::cy(L.gain) - 8);
}

// Comma and point must both work as the decimal sign whatever the C locale says. The usual C
// conversions follow LC_NUMERIC and would stop at the other sign, reading 2,5 as 2 under "C" and
// 2.5 as 2 under a German locale.
TEST(LevrinBandPanel, TypedValuesReadTheSameUnderEveryNumericLocale) {
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // Calling with nullptr only asks for the current locale. The result is copied into a
        // string because a later setlocale call may overwrite the buffer it points to.
        const std::string was = std::setlocale(LC_NUMERIC, nullptr);
        if (!std::setlocale(LC_NUMERIC, locale)) {
            std::setlocale(LC_NUMERIC, was.c_str());
            GTEST_SKIP() << locale << " is not installed here";
        }
        // Besides the decimal signs, the rows cover the limits and bad input: 150000 Hz is held to
        // 20000, a gain of 30 to 15 and a Q of 0.05 to 0.1, while letters and empty text leave the
        // value as it was.
        struct Case {
            ui::BandField field;
            const char* typed;
            float freq, gain, q;
        } cases[] = {
            {ui::BandField::Freq, "2,5k", 2500, 3, 1},   {ui::BandField::Freq, "2.5K", 2500, 3, 1},
            {ui::BandField::Freq, "150000", 20000, 3, 1}, {ui::BandField::Gain, "30", 1000, 15, 1},
            {ui::BandField::Gain, "-2,5", 1000, -2.5f, 1}, {ui::BandField::Q, "0,05", 1000, 3, 0.1f},
            {ui::BandField::Gain, "abc", 1000, 3, 1},    {ui::BandField::Freq, "", 1000, 3, 1},
        };
        for (const Case& c : cases) {
            // A new panel for each text, starting at 1000 Hz, +3 dB and Q 1, so the two fields
            // that weren't typed into must keep those values.
            Panel p;
            p.band() = Bell(1000, 3);
            p.edit.selected = 0;
            const ui::BandPanelLayout L = p.layout();
            const ui::Rect& cell = c.field == ui::BandField::Freq ? L.freq : c.field == ui::BandField::Gain ? L.gain : L.q;
            p.w.win.doubleClick(Panel::cx(cell), Panel::cy(cell));
            ASSERT_TRUE(p.w.win.textEntryOpen()) << c.typed;
            p.w.win.typeText(c.typed);
            EXPECT_NEAR(p.band().freqHz, c.freq, 0.01) << locale << " " << c.typed;
            EXPECT_NEAR(p.band().gainDb, c.gain, 1e-5) << locale << " " << c.typed;
            EXPECT_NEAR(p.band().q, c.q, 1e-5) << locale << " " << c.typed;
        }
        std::setlocale(LC_NUMERIC, was.c_str());
    }
}

// Changing to a cut clears dynamic and unmask together, while a shelf keeps both. Removing a band
// that is being listened to must also reset listenBand and the selection, or both would still
// point at a band no longer in use.
TEST(LevrinBandPanel, MenusAndButtonsEditTheBandAndRemovingTheListenBandClearsBoth) {
    struct Case {
        const char* type;
        bool keepsDynamic;
    } cases[] = {{"High Cut", false}, {"Low Shelf", true}};
    for (const Case& c : cases) {
        Panel p;
        p.band() = Bell(1000, 3);
        p.band().dynamic = true;
        p.band().unmask = true;
        p.edit.selected = 0;
        const ui::BandPanelLayout L = p.layout();
        p.w.win.click(Panel::cx(L.type), Panel::cy(L.type));
        ASSERT_TRUE(p.w.win.answerMenuByText(c.type));
        EXPECT_EQ(p.band().dynamic, c.keepsDynamic) << c.type;
        EXPECT_EQ(p.band().unmask, c.keepsDynamic) << c.type;
    }
    Panel p;
    p.band(2) = Bell(500, -2);
    p.view.eq.state.listenBand = 2;
    p.edit.selected = 2;
    const ui::BandPanelLayout L = p.layout();
    p.w.win.click(Panel::cx(L.remove), Panel::cy(L.remove));
    EXPECT_FALSE(p.band(2).used);
    EXPECT_EQ(p.view.eq.state.listenBand, -1);
    EXPECT_EQ(p.edit.selected, -1);
    // The edit's changed callback runs once for the whole removal, although the band, the listen
    // state and the selection all change.
    EXPECT_EQ(p.changes, 1);
}

// Four rows of 20 points show from y = 264. With ten tracks the first visible row runs from 0 to
// 6, so after scrolling to the end a click in the fourth row reaches index 6 + 3 = 9.
TEST(LevrinSessionList, TheListScrollsWithinItsRowsAndMarksTheOwnAndTheShownRow) {
    Window w;
    View view;
    for (int i = 0; i < 10; ++i) {
        ui::SessionRow r;
        r.name = "Track " + std::to_string(i + 1);
        r.self = i == 0;
        r.shown = i == 2;
        view.sessionRows.push_back(r);
        view.sessionSlots.push_back(i);
    }
    std::vector<int> clicked;
    auto* list = new SessionListControl(ui::track::kList, view, nullptr, [&](int slot) { clicked.push_back(slot); });
    w.g.AttachControl(list);
    EXPECT_EQ(list->Visible(), 4);
    w.win.wheel(100, 300, 1);
    EXPECT_EQ(list->first, 0) << "no scrolling above the first row";
    // Nine steps are more than the six available, so this also checks the stop at the end.
    for (int i = 0; i < 9; ++i) w.win.wheel(100, 300, -1);
    EXPECT_EQ(list->first, 6) << "the last four rows fill the list";
    w.win.click(100, 264 + 20 * 3 + 5);
    EXPECT_EQ(clicked, std::vector<int>{9});
    w.win.click(100, 264 + 20 * 4 + 5);  // below the visible rows
    EXPECT_EQ(clicked.size(), 1u);
    // The own row's bar is cyan, the shown row's orange.
    list->first = 0;
    w.win.render();
    const kv::canvas::Rgba self = w.win.pixel(24 + 3, 264 + 10), shown = w.win.pixel(24 + 3, 264 + 40 + 10),
                           other = w.win.pixel(24 + 3, 264 + 20 + 10);
    EXPECT_GT(int(self.b), 200);
    EXPECT_LT(int(self.r), 120);
    EXPECT_GT(int(shown.r), 200);
    EXPECT_LT(int(shown.b), 120);
    EXPECT_LT(int(other.r) + int(other.g) + int(other.b), 120);
}

namespace {

// An instance that found every registry slot taken.
struct Slotless : Editor::Host {
    SessionRegistry reg;
    double now = 10;
    std::unique_ptr<Engine> engine;
    View view;
    std::unique_ptr<Editor> editor;
    Slotless() {
        for (int i = 0; i < SessionRegistry::kSlots; ++i) reg.acquireSlot();
        engine = std::make_unique<Engine>(reg, [this] { return now; });
        editor = std::make_unique<Editor>(*engine, view, *this, "V1.0.4");
        editor->clock = [this] { return now; };
    }
    double ParamValue(int i) const override { return engine->Param(i); }
    void RequestParam(int i, float v) override { engine->SetParam(i, v); }
    void ResizeView(int, int, int) override {}
    const char* FormatName() const override { return "VST3"; }
};

}  // namespace

// Runs the editor, the mixer and UNMASK with negative slot numbers. None of them may use such a
// number as an index, so all slots of the registry must look the same afterwards.
TEST(LevrinSlotless, AnInstanceWithoutASlotWritesNothingIntoTheRegistry) {
    Slotless s;
    ASSERT_EQ(s.engine->Slot(), -1);
    for (auto& slot : s.reg.slots) {
        // Values that differ from an untouched slot: a peak hold that a reset would overwrite, and
        // undo and redo counts that would allow a step if any slot were consulted by mistake.
        slot.peakHoldDb = -5;
        slot.undoAvailable = 3;
        slot.redoAvailable = 3;
    }
    s.editor->PeakReset();
    s.editor->OpenTrack(-1);
    s.editor->OpenEqFromMaster(-1);
    EXPECT_FALSE(s.editor->CanStep(false));
    EXPECT_FALSE(s.editor->CanStep(true));
    s.editor->UndoStep(false);
    // Looks at all slots and not one in particular, since a wrong index could land anywhere.
    for (const auto& slot : s.reg.slots) {
        EXPECT_EQ(slot.peakHoldDb.load(), -5.0f);
        EXPECT_EQ(slot.undoRequest.load(), 0);
    }
    EXPECT_FALSE(s.editor->eqView);
    EXPECT_FALSE(s.editor->trackInMaster);
    // The mixer ignores a strip whose slot lies outside the registry.
    Window w;
    View view;
    ui::StripData strip;
    // The strip is drawn and can be clicked like any other, but its slot leads nowhere.
    strip.slot = -1;
    view.strips = {strip};
    auto* mixer = new MixerControl({24, 458, 520, 338}, view, s.reg, [] { return ui::MasterLayout(760, 844); }, nullptr);
    w.g.AttachControl(mixer);
    // The two gestures would leave their traces in requestMask and levelPlaneRequest, which the
    // loop below expects to be empty in every slot.
    w.win.click(24 + 20, 458 + 48);        // M
    w.win.doubleClick(24 + 38, 458 + 150);  // fader to 0 dB
    for (const auto& slot : s.reg.slots) {
        EXPECT_EQ(slot.requestMask.load(), 0u);
        EXPECT_FALSE(slot.levelPlaneRequest.load());
    }
    // UNMASK with a negative partner slot changes nothing.
    int set = 0;
    ui::UnmaskItem item;
    item.slot = -3;
    item.lowHz = 200;
    item.highHz = 800;
    // Here the shown slot is -1 as well as the partner's being -3, and the range itself is a
    // usable one, so the slots are the reason for doing nothing.
    ToggleUnmask(s.reg, -1, view.eq, item, [&](int, const eq::State&) { ++set; });
    EXPECT_EQ(set, 0);
}
