// The KV Orvane panel through the headless driver: gestures reach the right parameters as
// host gestures, typed values parse, tooltips and the scope's auto-gain behave, and the
// editor renders at its scales.
#include "editor_fixture.h"

#include <cmath>
#include <string>
#include <vector>

using brann::ui::Panel;
using iplug::igraphics::IMouseMod;
using orvane_test::Editor;

namespace {

constexpr int kRouting = 0, kMidGain = 1, kWidth = 3, kMonoBass = 4, kOutput = 5, kMuteMid = 6, kSoloMid = 8,
              kBypass = 14, kMidPan = 17, kRotation = 19, kBalance = 23, kSoloLeft = 24, kInvertLeft = 27;

IMouseMod shiftMod(bool left = true) { return IMouseMod(left, false, true); }
IMouseMod altMod() { return IMouseMod(true, false, false, false, true); }

class OrvanePanel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(e.open()); }
    // Rests the pointer on a point (in panel units) until its tooltip is due, and paints.
    void hover(float x, float y) {
        e.win->mouseMove(e.sx(x), e.sy(y));
        e.win->tick();
        e.win->mouseMove(e.sx(x + 0.5f), e.sy(y));  // the anchor follows once no tip shows
        e.clock += 0.7;
        e.win->tick();
        e.win->render();
    }
    Editor e;
};

TEST_F(OrvanePanel, RoutingSelectorComposesInputAndOutputSides) {
    struct Step {
        float x, y;
        int routing;
    };
    // Right half of IN, right half of OUT, left half of IN, left half of OUT.
    const std::vector<Step> steps = {{160, 58, 2}, {160, 88, 3}, {120, 58, 1}, {120, 88, 0}};
    int begins = e.report().beginEdits;
    for (const Step& s : steps) {
        e.click(s.x, s.y);
        EXPECT_EQ(e.plain(kRouting), s.routing) << s.x << "," << s.y;
    }
    EXPECT_EQ(e.report().beginEdits - begins, 4);
    EXPECT_EQ(e.report().endEdits, e.report().beginEdits);
}

TEST_F(OrvanePanel, SwitchesToggleAndUnavailableIconsDoNothing) {
    e.click(214, 73);  // BYPASS
    EXPECT_NEAR(e.plain(kBypass), 1, 1e-6);
    e.click(214, 73);
    EXPECT_NEAR(e.plain(kBypass), 0, 1e-6);
    e.click(372, 179);  // mute mid, mid row
    EXPECT_NEAR(e.plain(kMuteMid), 1, 1e-6);
    e.click(426, 74);  // mute mid in the grid shows the same parameter: off again
    EXPECT_NEAR(e.plain(kMuteMid), 0, 1e-6);

    e.click(120, 88 - 30);  // IN left: stays L/R
    e.click(160, 88);       // OUT right: "Encode L/R to M/S"
    ASSERT_NEAR(e.plain(kRouting), 1, 1e-6);
    auto edits = e.report().edits.size();
    e.click(386, 53);  // solo left: not available while the output is M/S
    EXPECT_NEAR(e.plain(kSoloLeft), 0, 1e-6);
    EXPECT_EQ(e.report().edits.size(), edits);
    e.click(426, 53);  // solo mid still works
    EXPECT_NEAR(e.plain(kSoloMid), 1, 1e-6);
    auto tip = e.panel->panel.tooltip(e.panel->panel.items[20]);  // the grid's solo left
    ASSERT_TRUE(tip);
    EXPECT_EQ(*tip, "Solo left: not available while the output is M/S.");

    e.click(160, 58);  // IN right -> "M/S in and out"
    e.click(120, 88);  // OUT left -> "Decode M/S to L/R"
    ASSERT_NEAR(e.plain(kRouting), 2, 1e-6);
    e.click(391, 95);  // phase left: not available while the input is M/S
    EXPECT_NEAR(e.plain(kInvertLeft), 0, 1e-6);
}

TEST_F(OrvanePanel, KnobDragHasADeadZoneAndScalesWithShift) {
    const float cx = 214, cy = 183;  // mid gain knob
    int begins = e.report().beginEdits, ends = e.report().endEdits;
    e.win->mouseDown(e.sx(cx), e.sy(cy));
    e.win->mouseDrag(e.sx(cx), e.sy(cy - 2));  // inside the 3-unit dead zone
    EXPECT_NEAR(e.plain(kMidGain), 0, 1e-6);
    e.win->mouseDrag(e.sx(cx), e.sy(cy - 4));  // leaves it: re-anchored here
    EXPECT_NEAR(e.plain(kMidGain), 0, 1e-6);
    e.win->mouseDrag(e.sx(cx), e.sy(cy - 4 - 90));  // 90 units up: half the range
    EXPECT_NEAR(e.plain(kMidGain), 24, 0.06);
    e.win->mouseUp(e.sx(cx), e.sy(cy - 94));
    EXPECT_EQ(e.report().beginEdits - begins, 1);  // one gesture from press to release
    EXPECT_EQ(e.report().endEdits - ends, 1);
    EXPECT_FALSE(e.win->textEntryOpen());

    // With Shift, 90 units to the right move a twentieth of the range.
    e.win->mouseDown(e.sx(280), e.sy(183), shiftMod());
    e.win->mouseDrag(e.sx(284), e.sy(183), shiftMod());
    e.win->mouseDrag(e.sx(374), e.sy(183), shiftMod());
    e.win->mouseUp(e.sx(374), e.sy(183), shiftMod());
    EXPECT_NEAR(e.plain(kMidPan), 10, 1e-6);  // 200 % / 20
}

TEST_F(OrvanePanel, AltClickAndDoubleClickReset) {
    e.win->wheel(e.sx(484), e.sy(161), 5);  // width up by 10 %
    ASSERT_NEAR(e.plain(kWidth), 110, 1e-6);
    e.click(484, 161, altMod());
    EXPECT_NEAR(e.plain(kWidth), 100, 1e-6);
    e.win->wheel(e.sx(484), e.sy(161), -3);
    ASSERT_NEAR(e.plain(kWidth), 94, 1e-6);
    e.win->doubleClick(e.sx(484), e.sy(161));
    EXPECT_NEAR(e.plain(kWidth), 100, 1e-6);
}

TEST_F(OrvanePanel, WheelStepsPerKnob) {
    struct Case {
        float x, y;
        int param;
        float delta;
        bool shift;
        double expected;
    };
    const std::vector<Case> cases = {
        {280, 74, kOutput, 1, false, 0.5},   // gains move 0.5 dB a notch
        {280, 74, kOutput, 1, true, 0.6},    // and 0.1 dB with Shift
        {552, 161, kRotation, 1, false, 2},  // rotation 2 degrees
        {484, 231, kMonoBass, 10, false, 20},
    };
    for (const Case& c : cases) {
        e.win->wheel(e.sx(c.x), e.sy(c.y), c.delta, c.shift ? shiftMod(false) : IMouseMod());
        EXPECT_NEAR(e.plain(c.param), c.expected, 1e-9) << c.param;
    }
}

TEST_F(OrvanePanel, TypedValuesParseAsTheyShould) {
    struct Case {
        float x, y;  // a point on the value strip below the knob
        int param;
        std::string initial, typed;
        double expected;
    };
    const std::vector<Case> cases = {
        {280, 210, kMidPan, "C", "L30", -30},
        {280, 210, kMidPan, "L30", "c", 0},
        {280, 210, kMidPan, "C", "r 5", 5},
        {214, 210, kMidGain, "+0.0 dB", "1,5", 1.5},
        {280, 101, kOutput, "+0.0 dB", "100", 12},
        {280, 101, kOutput, "+12.0 dB", "no number", 12},
        {484, 258, kMonoBass, "OFF", "100", 100},
        {484, 258, kMonoBass, "100 Hz", "OFF", 100},
        {484, 258, kMonoBass, "100 Hz", "off", 0},
        {552, 258, kBalance, "C", "S20", 20},
    };
    for (const Case& c : cases) {
        e.click(c.x, c.y);
        ASSERT_TRUE(e.win->textEntryOpen()) << c.typed;
        EXPECT_EQ(e.win->textEntryInitial(), c.initial);
        EXPECT_EQ(e.win->textEntryStyle().mSize, 20);
        EXPECT_STREQ(e.win->textEntryStyle().mFont, "Rajdhani");
        e.win->typeText(c.typed);
        EXPECT_NEAR(e.plain(c.param), c.expected, 1e-9) << c.typed;
    }
    e.click(280, 210);
    e.win->cancelText();
    EXPECT_EQ(e.panel->textEntryParam, -1);
    EXPECT_NEAR(e.plain(kMidPan), 5, 1e-6);
    // The strip's rectangle in window pixels: (x - 6, y + h - 14, w + 12, 16) scaled by 1.5.
    e.click(280, 210);
    EXPECT_EQ(e.win->textEntryBounds(), iplug::igraphics::IRECT(369, 303, 471, 327));
    e.win->cancelText();
}

TEST_F(OrvanePanel, ValueTextsAndParsing) {
    struct F {
        int param;
        double v;
        bool ms;
        const char* text;
    };
    for (F f : {F{kMidGain, -0.04, false, "+0.0 dB"}, F{kMidGain, -3.25, false, "-3.2 dB"},
                F{kMonoBass, 19.9, false, "OFF"}, F{kMonoBass, 120.4, false, "120 Hz"},
                F{kBalance, 3, false, "R3"}, F{kBalance, 3, true, "S3"}, F{kBalance, 0.4, false, "C"},
                F{kBalance, -7, true, "M7"}, F{kRotation, -0.4, false, "+0\xc2\xb0"},
                F{kRotation, -45, false, "-45\xc2\xb0"}, F{kWidth, 100, false, "100 %"}})
        EXPECT_EQ(Panel::format(f.param, f.v, f.ms), f.text) << f.param << " " << f.v;
    double out = -99;
    EXPECT_FALSE(Panel::parse(kMidGain, "", out));
    EXPECT_FALSE(Panel::parse(kMidGain, nullptr, out));
    EXPECT_FALSE(Panel::parse(kMidGain, "inf", out));
    EXPECT_TRUE(Panel::parse(kMidGain, "  -2.5 dB", out));
    EXPECT_EQ(out, -2.5);
    EXPECT_TRUE(Panel::parse(kBalance, "m 4", out));
    EXPECT_EQ(out, -4);
}

TEST_F(OrvanePanel, TooltipsShowAfterTheDelayAndStayInside) {
    auto& p = e.panel->panel;
    e.win->mouseMove(e.sx(80), e.sy(190));  // the scope: a hint
    e.win->tick();
    EXPECT_FALSE(p.tipShown);
    e.clock += 0.5;
    e.win->tick();
    EXPECT_FALSE(p.tipShown);
    e.clock += 0.2;
    EXPECT_TRUE(e.win->tick());  // the dirty query notices the tooltip is due
    EXPECT_TRUE(p.tipShown);
    EXPECT_EQ(p.hoverHint, 0);

    // Over SWAP L/R near the right edge: the box starts at x 390 at most.
    hover(560, 88);
    ASSERT_TRUE(p.tipShown);
    EXPECT_LT(e.win->pixel(int(e.sx(392)), int(e.sy(88 + 18 + 4))).r, 20);  // the box's dark fill
    EXPECT_GT(e.win->pixel(int(e.sx(392)), int(e.sy(88 + 18 + 4))).a, 200);

    // Over the MONO button near the bottom, the box opens above the pointer.
    hover(500, 306);
    ASSERT_TRUE(p.tipShown);
    EXPECT_LT(e.win->pixel(int(e.sx(591)), int(e.sy(285))).r, 20);
    EXPECT_GT(e.win->pixel(int(e.sx(591)), int(e.sy(332))).r, 25);  // nothing below the pointer
}

TEST_F(OrvanePanel, PressingHidesTheItemTooltipUntilTheTargetChanges) {
    auto& p = e.panel->panel;
    hover(214, 73);  // BYPASS
    ASSERT_TRUE(p.tipShown);
    e.click(214, 73);
    e.win->mouseMove(e.sx(215), e.sy(73));
    e.clock += 1;
    e.win->tick();
    EXPECT_FALSE(p.tipShown);
    hover(280, 74);  // another target
    EXPECT_TRUE(p.tipShown);
    // A drag never shows one.
    e.win->mouseDown(e.sx(280), e.sy(74));
    e.clock += 1;
    e.win->tick();
    EXPECT_FALSE(p.tipShown);
    e.win->mouseUp(e.sx(280), e.sy(74));
}

TEST_F(OrvanePanel, ScopeGainFollowsQuietSignalsSlowlyAndLoudOnesFast) {
    auto& ring = e.plug->scopeRing();
    auto push = [&](float l, float r, int n) {
        for (int i = 0; i < n; ++i) {
            uint32_t c = ring.writeCount.load();
            ring.pairs[c % brann::ScopeBuffer::kSize].left = l;
            ring.pairs[c % brann::ScopeBuffer::kSize].right = r;
            ring.writeCount.store(c + 1);
        }
    };
    auto& p = e.panel->panel;
    e.win->tick();
    push(0.01f, 0.01f, 64);  // quiet mono signal: target gain 100
    ASSERT_TRUE(e.win->tick());
    EXPECT_NEAR(p.scopeGain, 1 + 0.08 * 99, 1e-5);
    push(0.5f, 0.5f, 600);  // loud: target 2, the gain falls by half the gap
    ASSERT_TRUE(e.win->tick());
    EXPECT_NEAR(p.scopeGain, 8.92 + 0.5 * (2 - 8.92), 1e-5);
    EXPECT_FALSE(e.win->tick());  // no new samples: no repaint
    // A left-only signal lies on the upper-left diagonal.
    for (int i = 0; i < 30; ++i) {
        push(0.5f, 0.0f, 8);
        e.win->tick();
    }
    float k = float(p.scopeGain) * 150 * 0.5f * 0.62f;
    float px = 87 - 0.5f * k, py = 76 + 119 - 0.5f * k;
    auto dot = e.win->pixel(int(e.sx(px)), int(e.sy(py)));
    EXPECT_GT(dot.b, 110);  // cyan at alpha 130 over the dark scope
    EXPECT_GT(dot.g, 110);
    EXPECT_LT(dot.r, 70);
    double before = p.scopeGain;
    push(0, 0, 600);  // silence: the gain stays
    e.win->tick();
    EXPECT_DOUBLE_EQ(p.scopeGain, before);
}

TEST_F(OrvanePanel, RendersAtItsScaleLimits) {
    struct Case {
        float scale;
        int w, h;
    };
    for (Case c : {Case{2.0f / 3.0f, 600, 348}, Case{2.0f, 1800, 1044}, Case{3.0f, 1800, 1044}}) {
        e.g->Resize(900, 522, c.scale);
        e.win->render();
        EXPECT_EQ(e.win->pixelWidth(), c.w);
        EXPECT_EQ(e.win->pixelHeight(), c.h);
        // The brand mark's third bar is amber at the same place at every scale.
        float s = float(c.w) / 600.0f;
        auto bar = e.win->pixel(int((14 + 24 * 18.0f / 64 + 1) * s), int(19 * s));
        EXPECT_GT(bar.r, 220) << c.scale;
        EXPECT_GT(bar.g, 150);
        EXPECT_LT(bar.b, 120);
        // The background sits inside the rounded corner, the corner itself stays clear.
        EXPECT_EQ(e.win->pixel(0, 0).a, 0);
        EXPECT_EQ(e.win->pixel(int(300 * s), int(112 * s)).a, 255);
    }
    EXPECT_FLOAT_EQ(e.g->GetDrawScale(), 2.0f);  // clamped to the editor's limits
}

TEST_F(OrvanePanel, CornerResizerScalesTheEditorAndAsksTheHost) {
    // The grip: the bottom-right 30 window pixels.
    e.win->mouseDown(895, 517);
    e.win->mouseDrag(1350, 783);
    e.win->mouseUp(1350, 783);
    EXPECT_FLOAT_EQ(e.g->GetDrawScale(), 1.5f);
    ASSERT_FALSE(e.report().resizeRequests.empty());
    EXPECT_EQ(e.report().resizeRequests.back().width, 1350);
    EXPECT_EQ(e.report().resizeRequests.back().height, 783);
    EXPECT_EQ(e.editor->size().getWidth(), 1350);
    // The host resizing the window scales the editor to fit.
    Steinberg::ViewRect r{0, 0, 600, 348};
    EXPECT_EQ(e.editor->view()->onSize(&r), Steinberg::kResultOk);
    EXPECT_NEAR(e.g->GetDrawScale(), 2.0f / 3.0f, 1e-6);
    e.win->render();
    EXPECT_EQ(e.win->pixelWidth(), 600);
}

// A host that lets the user drag its window freely asks the view for the nearest size it
// takes, then sets that size: the editor scales, so the answer keeps its proportions.
TEST_F(OrvanePanel, HostSizeRequestsAreConstrainedToSizesTheEditorTakes) {
    struct Case {
        int w, h, wantW, wantH;
    } cases[] = {
        {1000, 522, 900, 522},   // wider: the height decides
        {1200, 900, 1200, 696},  // taller: the width decides
        {3000, 3000, 1800, 1044},
        {100, 100, 600, 348},
    };
    for (const Case& c : cases) {
        Steinberg::ViewRect r{0, 0, c.w, c.h};
        ASSERT_EQ(e.editor->view()->checkSizeConstraint(&r), Steinberg::kResultTrue);
        EXPECT_EQ(r.getWidth(), c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(r.getHeight(), c.wantH) << c.w << "x" << c.h;
        EXPECT_EQ(e.editor->view()->onSize(&r), Steinberg::kResultOk) << c.w << "x" << c.h;
        Steinberg::ViewRect now;
        e.editor->view()->getSize(&now);
        EXPECT_EQ(now.getWidth(), c.wantW);
        EXPECT_EQ(now.getHeight(), c.wantH);
    }
}

TEST_F(OrvanePanel, LayoutBuildsOneControlAndRunsOnce) {
    // The panel and the corner resizer; running the layout again adds nothing.
    EXPECT_EQ(e.g->NControls(), 2);
    EXPECT_TRUE(e.g->GetCornerResizer());
    EXPECT_TRUE(e.g->MouseOverEnabled());
    e.g->LayoutUI();
    EXPECT_EQ(e.g->NControls(), 2);
    EXPECT_FLOAT_EQ(e.g->GetMinScale(), 0.6666667f);
    EXPECT_FLOAT_EQ(e.g->GetMaxScale(), 2.0f);
}

TEST_F(OrvanePanel, BypassTurnsTheScopeAndHeaderAmber) {
    auto isAmber = [](kv::canvas::Rgba c) { return c.r > 200 && c.g > 130 && c.g < 210 && c.b < 130; };
    auto isCyan = [](kv::canvas::Rgba c) { return c.r < 120 && c.g > 180 && c.b > 180; };
    // The header's status light and text, right of the word mark.
    auto headerCount = [&](auto pred) {
        int n = 0;
        for (float x = 150; x < 420; x += 0.5f)
            for (float y = 12; y < 26; y += 0.5f) n += pred(e.win->pixel(int(e.sx(x)), int(e.sy(y))));
        return n;
    };
    // A mono signal on the scope's vertical axis.
    auto& ring = e.plug->scopeRing();
    auto pushMono = [&] {
        for (int i = 0; i < 512; ++i) {
            uint32_t c = ring.writeCount.load();
            ring.pairs[c % brann::ScopeBuffer::kSize].left = 0.5f * float(i % 64) / 64.0f;
            ring.pairs[c % brann::ScopeBuffer::kSize].right = 0.5f * float(i % 64) / 64.0f;
            ring.writeCount.store(c + 1);
        }
    };
    // The dots are translucent over the dark scope: judged by hue.
    auto cyanDot = [](kv::canvas::Rgba c) { return c.g > c.r + 50 && c.b > c.r + 50; };
    auto amberDot = [](kv::canvas::Rgba c) { return c.r > c.b + 50 && c.g > c.b + 20; };
    auto scopeDot = [&] {  // halfway up the vertical axis
        float k = float(e.panel->panel.scopeGain) * 150 * 0.5f * 0.62f;
        return e.win->pixel(int(e.sx(87)), int(e.sy(76 + 119 - 0.5f * k)));
    };
    pushMono();
    e.win->render();
    EXPECT_GT(headerCount(isCyan), 20);
    EXPECT_EQ(headerCount(isAmber), 0);
    EXPECT_TRUE(cyanDot(scopeDot()));

    e.click(214, 73);
    ASSERT_NEAR(e.plain(kBypass), 1, 1e-6);
    pushMono();
    e.win->render();
    auto fill = e.win->pixel(int(e.sx(190)), int(e.sy(66)));  // the bypass button: on with warn
    EXPECT_NEAR(fill.r, 72, 4);
    EXPECT_NEAR(fill.g, 51, 4);
    EXPECT_NEAR(fill.b, 25, 4);
    EXPECT_GT(headerCount(isAmber), 20);
    EXPECT_EQ(headerCount(isCyan), 0);
    EXPECT_TRUE(amberDot(scopeDot())) << int(scopeDot().r) << "," << int(scopeDot().g) << "," << int(scopeDot().b);
}

}  // namespace
