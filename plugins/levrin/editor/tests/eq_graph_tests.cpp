// KV Levrin's EQ graph: the band response against a direct evaluation of each analogue
// prototype, the graph's span and mapping, the default dynamic range, the spectrum reading,
// and the editing gestures of the large graph through the headless driver.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "bands.h"
#include "eq_graph.h"
#include "kv/gfx/headless.h"
#include "levrin_editor.h"
#include "ui/layout.h"

using namespace levrin;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;

namespace {

// The prototypes written out with s = j w, independent of the code under test.
double Prototype(int type, double w, double gainDb, double q) {
    using C = std::complex<double>;
    // The corner frequency is scaled to 1, so callers pass w as f / f0 and the filter sits at s =
    // j.
    const C s(0, w);
    // A is the square root of the linear gain, hence the 40. At the centre of a bell s * s + 1
    // vanishes and the ratio left is A * A, so +6 dB gives 10^(6/20), about 1.995.
    const double A = std::pow(10.0, gainDb / 40);
    C h;
    // Type 1 passes the highs and 2 the lows, and neither uses A. Type 3 tends to A * A at low
    // frequencies and to 1 at high ones, type 4 the reverse. Every other value is treated as a
    // bell.
    switch (type) {
        case 1: h = s * s / (s * s + s / q + 1.0); break;
        case 2: h = 1.0 / (s * s + s / q + 1.0); break;
        case 3: h = A * (s * s + s * std::sqrt(A) / q + A) / (A * s * s + s * std::sqrt(A) / q + 1.0); break;
        case 4: h = A * (A * s * s + s * std::sqrt(A) / q + 1.0) / (s * s + s * std::sqrt(A) / q + A); break;
        default: h = (s * s + s * A / q + 1.0) / (s * s + s / (A * q) + 1.0); break;
    }
    return std::abs(h);
}

}  // namespace

TEST(LevrinEqMaths, BandMagnitudeMeetsEachPrototypeAndItsKnownPoints) {
    // BandMag returns a linear magnitude, not decibels, and its last argument is extra gain in dB.
    EXPECT_NEAR(eq::BandMag(levrin_test::Band(0, 1000, 6, 1), 1000, 0), std::pow(10.0, 6.0 / 20), 1e-12);
    // At the corner of a cut, s * s + 1 is zero, which leaves a magnitude equal to q.
    EXPECT_NEAR(eq::BandMag(levrin_test::Band(1, 250, 0, 0.71f), 250, 0), 0.71f, 1e-6);
    // A bell or shelf without gain has to return exactly 1, so these two comparisons allow no
    // tolerance.
    EXPECT_EQ(eq::BandMag(levrin_test::Band(0, 1000, 0, 1), 300, 0), 1.0);
    EXPECT_EQ(eq::BandMag(levrin_test::Band(3, 1000, 0, 1), 300, 0), 1.0);
    struct Case {
        int type;
        float hz, gain, q;
    } cases[] = {{0, 1000, 6, 1}, {0, 300, -9, 4}, {1, 80, 0, 0.71f}, {2, 12000, 0, 2},
                 {3, 150, 4, 0.7f}, {4, 6000, -5, 0.9f}, {0, 2000, 12, 0.05f}};
    for (const Case& c : cases)
        for (double f : {20.0, 97.0, 440.0, 1000.0, 3150.0, 15000.0}) {
            // BandMag holds q at 0.1 or above. The last case asks for 0.05 and is therefore
            // compared with a prototype of q 0.1.
            const double q = std::max(double(c.q), 0.1);
            EXPECT_NEAR(eq::BandMag(levrin_test::Band(c.type, c.hz, c.gain, c.q), f, 0), Prototype(c.type, f / c.hz, c.gain, q), 1e-9)
                << "type " << c.type << " at " << f;
            // The extra gain adds to the band's own.
            if (c.type != 1 && c.type != 2) {
                // The cuts are left out because their prototypes have no gain term for the extra
                // to act on.
                EXPECT_NEAR(eq::BandMag(levrin_test::Band(c.type, c.hz, c.gain, c.q), f, -2), Prototype(c.type, f / c.hz, c.gain - 2, q),
                            1e-9);
            }
        }
    eq::Band off = levrin_test::Band(0, 1000, 6, 1);
    // A band switched off has to be exactly neutral even though it still carries 6 dB of gain.
    off.on = false;
    EXPECT_EQ(eq::BandMag(off, 1000, 0), 1.0);
}

TEST(LevrinEqMaths, TheCurveIsTheSumOfTheBandsInDecibels) {
    // Six bands keep their default values. The expected sums count just bands 0 and 3, so a
    // default band has to add 0 dB.
    std::array<eq::Band, 8> bands{};
    bands[0] = levrin_test::Band(0, 1000, 6, 1);
    bands[3] = levrin_test::Band(4, 8000, -3, 0.7f);
    // The extra gains are indexed like the bands: -6 dB goes to the bell in slot 0 and -1 dB to
    // the shelf in slot 3.
    const float extra[8] = {-6, 0, 0, -1, 0, 0, 0, 0};
    for (float f : {50.0f, 1000.0f, 9000.0f}) {
        const double expected = 20 * std::log10(eq::BandMag(bands[0], f, 0)) + 20 * std::log10(eq::BandMag(bands[3], f, 0));
        // A null extra array stands for no extra gain on any band.
        EXPECT_NEAR(eq::CurveDb(bands.data(), f, nullptr), expected, 1e-4);
        const double reduced = 20 * std::log10(eq::BandMag(bands[0], f, -6)) + 20 * std::log10(eq::BandMag(bands[3], f, -1));
        EXPECT_NEAR(eq::CurveDb(bands.data(), f, extra), reduced, 1e-4);
    }
    // The bell's 6 - 6 dB leaves nothing at 1 kHz. The wide tolerance makes room for the small
    // remainder of the 8 kHz shelf, which is at -4 dB here.
    EXPECT_NEAR(eq::CurveDb(bands.data(), 1000, extra), 0.0f, 0.05f);  // the bell fully taken back
}

TEST(LevrinEqMaths, DefaultRangeFollowsItsTableBetweenPoints) {
    // The range stays at -3 dB beyond both ends. The last two cases take geometric means, the
    // midpoints on a logarithmic frequency axis: about 110 Hz lies halfway between 60 Hz (-3) and
    // 200 Hz (-4) and gives -3.5.
    struct Case {
        float hz, db;
    } cases[] = {{40, -3}, {60, -3}, {200, -4}, {500, -4}, {800, -4}, {3000, -5}, {9000, -3}, {12000, -3},
                 {std::sqrt(60.0f * 200.0f), -3.5f}, {std::sqrt(800.0f * 3000.0f), -4.5f}};
    for (const Case& c : cases) EXPECT_NEAR(eq::DefaultRangeDb(c.hz), c.db, 1e-4) << c.hz;
}

// The span is either 15 or 30 dB and has to take in the furthest level a band can reach. For a
// dynamic band that is gain plus range: -4 - 10.5 = -14.5 widens the graph, while the same range
// on a static band does not count.
TEST(LevrinEqMaths, TheSpanWidensOnlyAboveFourteenDecibels) {
    struct Case {
        const char* what;
        int type;
        float gain, range;
        bool dynamic, foreign;
        float span;
    } cases[] = {
        {"a bell at +14", 0, 14, 0, false, false, 15},
        {"a bell at +14.5", 0, 14.5f, 0, false, false, 30},
        {"a bell at -14.5", 0, -14.5f, 0, false, false, 30},
        {"a dynamic bell whose range reaches -14.5", 0, -4, -10.5f, true, false, 30},
        {"a static bell ignores its range", 0, -4, -10.5f, false, false, 15},
        {"a cut band has no gain", 1, 20, 0, false, false, 15},
        {"a foreign shelf at +15", 3, 15, 0, false, true, 30},
    };
    for (const Case& c : cases) {
        ui::EqViewData eqv;
        eq::Band b = levrin_test::Band(c.type, 1000, c.gain, 1);
        b.dynamic = c.dynamic;
        b.rangeDb = c.range;
        if (c.foreign) {
            ui::ForeignBand f;
            f.slot = 3;
            // The band field is the index into the foreign slot's own state, so it has to match
            // the entry filled on the next line.
            f.band = 2;
            f.state.bands[2] = b;
            eqv.foreignBands.push_back(f);
        } else {
            eqv.state.bands[5] = b;
        }
        EXPECT_EQ(ui::EqSpan(eqv), c.span) << c.what;
    }
}

TEST(LevrinEqMaths, TheGraphMapsItsEdgesAndTheSpectrumReadsBetweenBands) {
    // With a span of 15 the 30 dB from top to bottom cover y = 90 to 702, which is 612 / 30 = 20.4
    // px per dB, the value K returns.
    const ui::EqGraph g{ui::eqv::kGraph, 15};
    EXPECT_NEAR(g.XOf(20), 20, 1e-3);
    EXPECT_NEAR(g.XOf(20000), 1020, 1e-2);
    EXPECT_NEAR(g.HzOf(0), 20, 1e-3);  // clamped
    EXPECT_NEAR(g.HzOf(g.XOf(1000)), 1000, 0.05);
    EXPECT_NEAR(g.K(), 20.4f, 1e-4);
    EXPECT_NEAR(g.YOf(15), 90, 1e-3);
    EXPECT_NEAR(g.YOf(-15), 702, 1e-3);
    // The spectrum has a scale of its own, from -90 dB at y = 712 to -10 dB at y = 80, and does
    // not depend on the EQ span.
    EXPECT_NEAR(g.SpectrumY(-90), 712, 1e-3);
    EXPECT_NEAR(g.SpectrumY(-10), 80, 1e-3);
    std::array<float, 28> v{};
    // Each value is its index minus 60, so a reading tells directly which position between the
    // bands it came from.
    for (int i = 0; i < 28; ++i) v[size_t(i)] = -60.0f + float(i);
    // Bands are a third of an octave apart with band 15 at 1 kHz, which puts band 0 at 31.25 Hz
    // and band 27 at 16 kHz.
    auto bandHz = [](int m) { return 1000.0f * std::pow(2.0f, float(m - 15) / 3.0f); };
    struct Case {
        int band;
        // Outside the 28 bands the reading falls off from the end value: 6 dB per band below (-60,
        // -66, -72) and 8 dB per band above (-33, -41, -49).
        float expected;
    } cases[] = {{15, -45}, {0, -60}, {27, -33}, {-1, -66}, {-2, -72}, {28, -41}, {29, -49}};
    for (const Case& c : cases) EXPECT_NEAR(ui::SpectrumAt(v.data(), bandHz(c.band)), c.expected, 1e-3) << c.band;
    // Linear data stays linear between bands.
    EXPECT_NEAR(ui::SpectrumAt(v.data(), 1000.0f * std::pow(2.0f, 0.5f / 3)), -44.5f, 1e-3);
}

namespace {

// Test rig that joins a real graph control to a headless window and records what it commits. The
// view and edit objects are declared before the graphics context, so they are built first and
// destroyed last. Tests change them after construction and expect the control to see it.
struct Graph : iplug::IEditorDelegate {
    View view;
    EqEdit edit;
    std::vector<eq::State> own;
    std::vector<std::pair<int, eq::State>> foreign;
    int changes = 0;
    IGraphics g{*this, 1040, 760, 30, 1.0f};
    kv::gfx::HeadlessWindow win{g};
    EqGraphControl* graph = nullptr;
    Graph() {
        // Each commit of the plugin's own bands is logged and also written back to the view, so
        // the next gesture starts from the edited state. The size of own is thus the number of
        // commits.
        edit.setState = [this](const eq::State& s) {
            own.push_back(s);
            view.eq.state = s;
        };
        // Foreign commits are only logged with their slot. The view keeps its old foreign bands,
        // so tests read the result from the log.
        edit.setSlotState = [this](int slot, const eq::State& s) { foreign.emplace_back(slot, s); };
        edit.changed = [this] { ++changes; };
        graph = new EqGraphControl(ui::eqv::kGraph, view, edit);
        g.AttachControl(graph);
    }
    // The delegate's parameter calls are stubs, since the tests observe edits through the EqEdit
    // callbacks.
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void SendParameterValueFromUI(int, double) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
    double GetParamNormalized(int) const override { return 0; }
    int NParams() const override { return 0; }
    // The geometry is asked of the control at each call, so x and y use the mapping it has at that
    // moment.
    ui::EqGraph geometry() const { return graph->Graph(); }
    float x(float hz) const { return geometry().XOf(hz); }
    float y(float db) const { return geometry().YOf(db); }
    // Writing through this reference sets up a band without a commit, so own stays empty until a
    // gesture acts.
    eq::Band& band(int i) { return view.eq.state.bands[size_t(i)]; }
};

}  // namespace

TEST(LevrinEqGraph, ADoubleClickSetsABandOfTheKindItsPlaceAsks) {
    struct Case {
        const char* what;
        // Measured from the 0 dB line, negative being below it. 20 px / 20.4 is 0.98 dB, stored as
        // 1.0, and -310 px would be -15.2 dB, beyond the span's edge. The cuts are clicked 40 px
        // up and still get a gain of 0.
        float hz, pixelsUp;
        int type;
        float gain, q;
    } cases[] = {
        {"25 Hz: a low cut on the 0 dB line", 25, 40, 1, 0, 0.71f},
        {"17 kHz: a high cut", 17000, 40, 2, 0, 0.71f},
        {"1 kHz, 20 px up: a bell of +1.0 dB", 1000, 20, 0, 1.0f, 1},
        {"1 kHz far down: clamped to -15 dB", 1000, -310, 0, -15, 1},
    };
    for (const Case& c : cases) {
        Graph t;
        t.win.doubleClick(t.x(c.hz), t.y(0) - c.pixelsUp);
        // The whole double click has to produce a single commit.
        ASSERT_EQ(t.own.size(), 1u) << c.what;
        const eq::Band& b = t.band(0);
        EXPECT_TRUE(b.used && b.on) << c.what;
        EXPECT_EQ(b.type, c.type) << c.what;
        EXPECT_NEAR(b.gainDb, c.gain, 1e-5) << c.what;
        EXPECT_NEAR(b.q, c.q, 1e-5) << c.what;
        // The tolerance is relative, 0.05 Hz at 25 Hz and 34 Hz at 17 kHz.
        EXPECT_NEAR(b.freqHz, c.hz, c.hz * 0.002f) << c.what;
        EXPECT_EQ(t.edit.selected, 0) << c.what;
    }
    Graph full;
    // All eight slots are filled between 100 and 800 Hz, so the click at 15 kHz lands on empty
    // space and not on a node it would remove.
    for (int i = 0; i < 8; ++i) full.band(i) = levrin_test::Band(0, 100.0f * float(i + 1), 0, 1);
    full.win.doubleClick(full.x(15000), full.y(10));
    EXPECT_TRUE(full.own.empty()) << "no room for a ninth band";
}

TEST(LevrinEqGraph, ADoubleClickOnANodeRemovesItAndClearsTheSelection) {
    Graph t;
    t.band(2) = levrin_test::Band(0, 500, 3, 1);
    t.edit.selected = 2;
    t.win.doubleClick(t.x(500), t.y(3));
    EXPECT_FALSE(t.band(2).used);
    // Removal puts the slot back to default values instead of just clearing the used flag, so the
    // old 500 Hz does not linger.
    EXPECT_EQ(t.band(2).freqHz, 1000);
    EXPECT_EQ(t.band(2).rangeDb, -3);
    EXPECT_EQ(t.edit.selected, -1);
}

TEST(LevrinEqGraph, DragsMoveNodesRingsAndDiamondsByTheirRules) {
    struct Case {
        const char* what;
        // With a gain of 3 and a range of -10, an offset of -10 presses the diamond at -7 dB, the
        // bottom of the dynamic range.
        float startDb;  // where the press lands, relative to the gain
        // In pixels to the right of the node; 14 is off the node's centre and takes hold of the
        // ring.
        float ringOffset;
        float dx, dy;
        bool shift;
        // Expected values after the drag. Shift scales 10 px to 1.5 px, or 0.07 dB, which rounds
        // to a 0.1 step and gives 3.1. The ring changes the range by 0.1 dB per pixel, so 50 px
        // down turn -10 into -15, and 400 px either way run into the limits. The diamond stores
        // its distance from the gain: -4 - 3 = -7.
        float gain, range;
    } cases[] = {
        {"node 10 px up with Shift", 0, 0, 0, -10, true, 3 + std::round(10 * 1.5f / 20.4f) / 10, -10},
        {"ring 50 px down", 0, 14, 0, 50, false, 3, -15},
        {"ring far down stops at -30", 0, 14, 0, 400, false, 3, -30},
        {"ring far up stops at 0", 0, 14, 0, -400, false, 3, 0},
        {"diamond to -4 dB", -10, 0, 0, 0, false, 3, -7},
    };
    for (const Case& c : cases) {
        Graph t;
        eq::Band b = levrin_test::Band(0, 1000, 3, 1);
        b.dynamic = true;
        b.rangeDb = -10;
        t.band(0) = b;
        const float px = t.x(1000) + c.ringOffset, py = t.y(3 + c.startDb);
        t.win.mouseDown(px, py);
        float ty = py + c.dy;
        if (c.startDb < 0) ty = t.y(-4);  // the diamond drags to the pointer's dB value
        t.win.mouseDrag(px + c.dx, ty, IMouseMod(true, false, c.shift));
        t.win.mouseUp(px + c.dx, ty);
        // Both values are checked in every case, because a node drag must leave the range alone
        // and a ring or diamond drag must leave the gain alone.
        EXPECT_NEAR(t.band(0).gainDb, c.gain, 1e-4) << c.what;
        EXPECT_NEAR(t.band(0).rangeDb, c.range, 1e-4) << c.what;
        // Releasing the button has to end the drag, with -1 meaning that no node is held.
        EXPECT_EQ(t.graph->dragged, -1) << c.what;
    }
    // A node follows 0.15 of the horizontal movement with Shift.
    Graph t;
    t.band(0) = levrin_test::Band(0, 1000, 0, 1);
    t.win.mouseDown(t.x(1000), t.y(0));
    t.win.mouseDrag(t.x(1000) + 100, t.y(0), IMouseMod(true, false, true));
    EXPECT_NEAR(t.band(0).freqHz, t.geometry().HzOf(t.x(1000) + 15), 0.5);
}

TEST(LevrinEqGraph, RightAndCommandClicksSwitchDynamicsAndResetValues) {
    Graph t;
    t.band(0) = levrin_test::Band(0, 500, 0, 1);
    // A range of 0 makes switching on fetch the default, which is -4 dB at 500 Hz.
    t.band(0).rangeDb = 0;
    t.band(1) = levrin_test::Band(1, 60, 0, 0.71f);
    // A Command-click arrives with both button flags set and a right click with the right flag
    // alone, so the graph can't go by the right flag by itself.
    const IMouseMod right(false, true), command(true, true);
    t.win.click(t.x(500), t.y(0), right);
    EXPECT_TRUE(t.band(0).dynamic);
    EXPECT_EQ(t.band(0).rangeDb, -4);
    t.win.click(t.x(500), t.y(0), right);
    EXPECT_FALSE(t.band(0).dynamic);
    // Switching off keeps the range, so the next switch on can resume with it.
    EXPECT_EQ(t.band(0).rangeDb, -4);
    const size_t before = t.own.size();
    // A cut can't become dynamic, but the click still selects it.
    t.win.click(t.x(60), t.y(0), right);
    EXPECT_FALSE(t.band(1).dynamic);
    EXPECT_EQ(t.edit.selected, 1);
    EXPECT_EQ(t.own.size(), before + 1);  // committed unchanged
    // Command-click: gain on the node, range on the ring.
    t.band(0).gainDb = 5;
    t.band(0).dynamic = true;
    t.band(0).rangeDb = -12;
    // This moves the node to 0 dB, which is why the ring is clicked at y(0) next.
    t.win.click(t.x(500), t.y(5), command);
    EXPECT_EQ(t.band(0).gainDb, 0);
    EXPECT_EQ(t.band(0).rangeDb, -12);
    t.win.click(t.x(500) + 14, t.y(0), command);
    // The reset goes to a fixed -3 dB, not to the -4 dB that the frequency table gives at 500 Hz.
    EXPECT_EQ(t.band(0).rangeDb, -3);
    // On Linux, Ctrl with the left button is the same Command-click.
    t.band(0).gainDb = 4;
    t.win.click(t.x(500), t.y(4), IMouseMod(true, false, false, true));
    EXPECT_EQ(t.band(0).gainDb, 0);
}

TEST(LevrinEqGraph, TheWheelScalesQWithinItsLimits) {
    struct Case {
        float q, delta;
        bool shift;
        // A wheel step multiplies q by 2^0.15, or by 2^0.04 with Shift. From 17.9 that would be
        // about 19.9, so it stops at 18, and 0.1 is already the lower limit.
        float expected;
    } cases[] = {{1, 1, false, std::pow(2.0f, 0.15f)}, {1, 1, true, std::pow(2.0f, 0.04f)}, {1, -1, false, std::pow(2.0f, -0.15f)},
                 {17.9f, 1, false, 18}, {0.1f, -1, false, 0.1f}};
    for (const Case& c : cases) {
        Graph t;
        t.band(0) = levrin_test::Band(0, 1000, 2, c.q);
        t.win.wheel(t.x(1000), t.y(2), c.delta, IMouseMod(false, false, c.shift));
        EXPECT_NEAR(t.band(0).q, c.expected, 1e-5) << c.q << " " << c.delta;
    }
    Graph t;
    t.band(0) = levrin_test::Band(0, 1000, 2, 1);
    t.win.wheel(t.x(200), t.y(-10), 1);
    EXPECT_TRUE(t.own.empty()) << "nothing selected, nothing under the pointer";
    // The pointer stays on the same empty spot, so the selection is the one thing that differs
    // from the wheel call before.
    t.edit.selected = 0;
    t.win.wheel(t.x(200), t.y(-10), 1);
    EXPECT_NEAR(t.band(0).q, std::pow(2.0f, 0.15f), 1e-5) << "the selection takes the wheel on empty space";
}

TEST(LevrinEqGraph, ARingBeatsANearerNodeAndForeignEditsGoToTheirOwner) {
    Graph t;
    eq::Band dyn = levrin_test::Band(0, 1000, 0, 1);
    dyn.dynamic = true;
    t.band(0) = dyn;
    // A second node 5 px from the probe point, which lies 15 px from the dynamic node.
    const float px = t.x(1000) + 15, py = t.y(0);
    // The second node ends up 20 px right of the dynamic one.
    t.band(1) = levrin_test::Band(0, t.geometry().HzOf(px + 5), 0, 1);
    bool handle = false, ring = false;
    EXPECT_EQ(t.graph->NodeAt(px, py, &handle, &ring), 0);
    EXPECT_TRUE(ring);
    // At 25 px the dynamic node's ring no longer reaches, and the second node, 5 px away, is hit.
    // Both output pointers may be null.
    EXPECT_EQ(t.graph->NodeAt(t.x(1000) + 25, py, nullptr, nullptr), 1);
    EXPECT_EQ(t.graph->NodeAt(t.x(5000), t.y(-12), nullptr, nullptr), -1);

    Graph f;
    ui::ForeignBand fb;
    fb.slot = 7;
    fb.band = 4;
    fb.state.bands[4] = levrin_test::Band(0, 3000, 4, 2);
    f.view.eq.foreignBands.push_back(fb);
    f.win.wheel(f.x(3000), f.y(4), 1);
    // The commit has to carry the owner's slot and its state with band 4 changed, and must not
    // reach the plugin's own bands.
    ASSERT_EQ(f.foreign.size(), 1u);
    EXPECT_EQ(f.foreign[0].first, 7);
    EXPECT_NEAR(f.foreign[0].second.bands[4].q, 2 * std::pow(2.0f, 0.15f), 1e-4);
    EXPECT_TRUE(f.own.empty());
    f.edit.setSlotState = nullptr;
    f.win.wheel(f.x(3000), f.y(4), 1);  // dropped without an owner link
    EXPECT_TRUE(f.own.empty());
}

TEST(LevrinEqGraph, SwitchingDynamicTakesTheDefaultRangeOnlyForAGainBand) {
    struct Case {
        int type;
        float range;
        bool on;
        bool dynamic;
        // A range of -8 is kept, while 0 and the very small -0.4 are replaced by the default of -4
        // dB at 500 Hz. The cut stays static with its range untouched, even when asked to switch
        // on.
        float expectedRange;
    } cases[] = {{0, 0, true, true, -4}, {0, -8, true, true, -8}, {1, 0, true, false, 0}, {3, -0.4f, true, true, -4}};
    for (const Case& c : cases) {
        eq::Band b = levrin_test::Band(c.type, 500, 0, 1);
        b.rangeDb = c.range;
        MakeDynamic(b, ui::EqViewData{}, c.on);
        EXPECT_EQ(b.dynamic, c.dynamic) << c.type << " " << c.range;
        EXPECT_EQ(b.rangeDb, c.expectedRange) << c.type << " " << c.range;
    }
}
