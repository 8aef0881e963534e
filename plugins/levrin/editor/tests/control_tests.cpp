// KV Levrin's editor controls on a headless graphics context of their own: gestures through
// the headless driver, typed values under two numeric locales, overlay placement at the
// window's edges, and pixel probes of the drawings.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kv/gfx/headless.h"
#include "levrin_editor.h"
#include "presets.h"
#include "../../tests/signals.h"
#include "track_controls.h"
#include "ui/layout.h"

using namespace levrin;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;

namespace {

// Twenty parameters held as the host would: what the editor sends is what it reads back.
struct Params : iplug::IEditorDelegate {
    std::array<double, kNumParams> norm{};
    std::vector<std::pair<int, double>> sent;
    // Every parameter starts at its default from Info, so a test that reads a value before any
    // gesture sees that default.
    Params() {
        for (int i = 0; i < kNumParams; ++i) norm[size_t(i)] = ParamToNorm(i, Info[size_t(i)].defaultValue);
    }
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void SendParameterValueFromUI(int i, double v) override {
        norm[size_t(i)] = v;
        sent.emplace_back(i, v);
    }
    void EndInformHostOfParamChangeFromUI(int) override {}
    double GetParamNormalized(int i) const override { return norm[size_t(i)]; }
    int NParams() const override { return kNumParams; }
    // Converts back to the parameter's own unit, so the tests can compare decibels, LUFS or
    // percent instead of normalised values.
    double plain(int i) const { return NormToParam(i, norm[size_t(i)]); }
};

// Member order matters: the graphics context takes params by reference and the window takes the
// context, so each must be built after what it refers to and destroyed before it. At scale 1 a
// design unit is one pixel, which lets the tests use layout coordinates for probes.
struct Rig {
    Params params;
    IGraphics g{params, 380, 724, 30, 1.0f};
    kv::gfx::HeadlessWindow win{g};
    Rig() {
        // Hover state is only tracked once this is on, and the pill's hover look depends on it.
        g.EnableMouseOver(true);
        // Tab spans and paragraph rows come from measured text, so the fonts are loaded from the
        // source tree and not from whatever the machine has installed.
        g.SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
        g.LoadFont("Michroma", "Michroma-Regular.ttf");
        g.LoadFont("Saira", "Saira-Medium.ttf");
        g.LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
    }
    template <typename C>
    C* attach(C* c) {
        // The graphics context owns the control from here on; the returned pointer is good for as
        // long as the Rig lives.
        g.AttachControl(c);
        // Controls read their parameter's value as the host last set it.
        if (c->GetParamIdx() >= 0) c->SetValue(params.norm[size_t(c->GetParamIdx())]);
        return c;
    }
    kv::canvas::Rgba at(int x, int y) { return win.pixel(x, y); }
};

// Draws whatever a test gives it, in design units.
class Sketch : public GsControl {
public:
    // Covers the whole window, so a drawing may use any coordinate of the layout.
    explicit Sketch(std::function<void(NVGcontext*)> f) : GsControl({0, 0, 380, 724}), draw(std::move(f)) {
        // A sketch lies over controls attached before it; without this it would take their clicks
        // and hover.
        SetIgnoreMouse(true);
    }
    void Draw(IGraphics& g) override { Paint(g, draw); }
    std::function<void(NVGcontext*)> draw;
};

// Sum of the three channels, from 0 for black to 765 for white.
int Brightness(const kv::canvas::Rgba& p) { return int(p.r) + int(p.g) + int(p.b); }

// A registry, one engine and an editor without a window, for callbacks and overlays.
struct Core : Editor::Host {
    // The registry and the time come before the engine, which refers to both, and the engine and
    // view come before the editor. Reordering these members would hand out references to objects
    // not yet built.
    SessionRegistry reg;
    // Time in seconds, moved by hand, so timeouts are tested without waiting.
    double now = 50;
    Engine engine{reg, [this] { return now; }};
    View view;
    Editor editor{engine, view, *this, "V1.0.4"};
    std::vector<std::pair<int, float>> requested;
    // Editor and engine must read the same hand-set time, or their timeouts would drift apart.
    Core() { editor.clock = [this] { return now; }; }
    double ParamValue(int i) const override { return engine.Param(i); }
    void RequestParam(int i, float v) override {
        // The raw request is recorded for the tests, while the engine gets the conformed value at
        // once, as if the host had answered immediately.
        requested.emplace_back(i, v);
        engine.SetParam(i, float(Conform(i, v)));
    }
    void ResizeView(int, int, int) override {}
    const char* FormatName() const override { return "VST3"; }
};

}  // namespace

TEST(LevrinControls, ADoubleClickCountsAsTwoClicksAndARightClickAsNone) {
    // Mute starts at 0, so one toggle leaves 1 and two leave 0 again. A control that swallowed the
    // second press of a double click would end at 1.
    struct Case {
        const char* what;
        IMouseMod mod;
        bool doubleClick;
        double expected;  // Mute afterwards
    } cases[] = {
        {"a click toggles", IMouseMod(true), false, 1},
        {"a double click toggles twice", IMouseMod(true), true, 0},
        {"a right click does nothing", IMouseMod(false, true), false, 0},
    };
    for (const bool button : {false, true}) {
        for (const Case& c : cases) {
            // A fresh rig for each case, so that no toggle carries over into the next one.
            Rig rig;
            GsControl* ctl = button ? rig.attach<GsControl>(new ButtonControl(
                                          {20, 20, 60, 24}, [] { return ButtonControl::Look{}; }, nullptr, kMute))
                                    : rig.attach<GsControl>(new PillControl({20, 20, 60, 24}, "MUTE", kMute, nullptr,
                                                                            nullptr, nullptr));
            if (c.doubleClick)
                rig.win.doubleClick(40, 30, c.mod);
            else
                rig.win.click(40, 30, c.mod);
            EXPECT_EQ(rig.params.plain(kMute), c.expected) << (button ? "button: " : "pill: ") << c.what;
            // For an on/off parameter the plain and normalised values are both 0 or 1, so the same
            // expectation fits the control's own value.
            EXPECT_EQ(ctl->Norm(), c.expected) << c.what;
        }
    }
}

TEST(LevrinControls, ADisabledButtonIgnoresClicksAndAPillClickRunsItsCallbackInstead) {
    Rig rig;
    int clicks = 0;
    ButtonControl::Look off;
    off.enabled = false;
    rig.attach(new ButtonControl({20, 20, 60, 24}, [&] { return off; }, [&] { ++clicks; }));
    // Given a click callback, the pill runs that in place of toggling its parameter, so Solo has
    // to stay at 0 below.
    rig.attach(new PillControl({20, 60, 60, 24}, "X", kSolo, nullptr, [&] { ++clicks; }, [] { return false; }));
    rig.win.click(40, 30);
    EXPECT_EQ(clicks, 0);
    rig.win.click(40, 70);  // a disabled pill still runs its click
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(rig.params.plain(kSolo), 0.0);
}

TEST(LevrinControls, TheComboChecksTheCurrentEntryAndSkipsSeparators) {
    Rig rig;
    int chosen = -1, current = 7;
    // The last list gives the menu's order by entry index, with -1 for a separator: position 0 is
    // "c", 1 the separator, 2 "a" and 3 "b".
    auto* combo = rig.attach(new ComboControl({20, 88, 134, 30}, {"a", "b", "c"}, [&] { return current; },
                                              [&](int i) { chosen = i; }, {2, -1, 0, 1}));
    rig.win.click(40, 100, IMouseMod(false, true));  // a right click opens it too
    ASSERT_TRUE(rig.win.pendingMenu());
    int checked = 0;
    for (int i = 0; i < combo->menu.NItems(); ++i) checked += combo->menu.GetItem(i)->GetChecked();
    EXPECT_EQ(checked, 0);  // the current index is out of range
    rig.win.dismissMenu();
    // The callback is asked again each time the menu opens, so the tick follows this change.
    current = 1;
    rig.win.click(40, 100);
    // Current entry 1 is "b", which the order list puts at menu position 3.
    EXPECT_TRUE(combo->menu.GetItem(3)->GetChecked());
    EXPECT_TRUE(combo->menu.GetItem(1)->GetIsSeparator());
    // Menu position 0 has to come back as entry 2, not as 0: the choice is mapped through the
    // order list.
    ASSERT_TRUE(rig.win.answerMenu({0}));
    EXPECT_EQ(chosen, 2);
}

TEST(LevrinControls, TabsAreHitOnlyInsideTheirSpansOnceDrawn) {
    Rig rig;
    std::vector<int> selected;
    int current = 0;
    auto* tabs = rig.attach(new EqTabsControl(ui::eqv::kTabs, [&] { return current; },
                                              [&](int id) { selected.push_back(id), current = id; }, [] { return ""; }));
    rig.win.click(30, 249);
    EXPECT_TRUE(selected.empty());  // nothing drawn yet, nothing to hit
    // Drawing measures the labels and fills the spans that the next clicks are tested against.
    rig.win.render();
    // The spans lie in drawing order while the ids do not follow it: the second span carries id 2
    // and the third id 1.
    const auto& s = tabs->spans;
    struct Case {
        float x;
        int id;  // -1: nothing
    } cases[] = {
        {s[0].left + 5, 0},  // the span starts 6 before the text, the control at its rectangle
        {s[0].right - 0.5f, 0},
        {s[0].right + 1, -1},  // the 3-unit gap between EQ and PHASE
        {s[1].left + 2, 2},
        {s[2].right - 1, 1},
        {s[2].right + 1, -1},
    };
    // The spans leave a gap between tabs, which the cases below click to prove it belongs to
    // neither neighbour.
    EXPECT_NEAR(s[1].left - s[0].right, 3, 1e-3);
    for (const Case& c : cases) {
        selected.clear();
        rig.win.click(c.x, 249);
        if (c.id < 0)
            EXPECT_TRUE(selected.empty()) << c.x;
        else
            EXPECT_EQ(selected, std::vector<int>{c.id}) << c.x;
    }
    selected.clear();
    rig.win.click(s[2].left + 2, 249);
    rig.win.click(s[2].left + 2, 249);  // the current tab again re-applies it
    EXPECT_EQ(selected, (std::vector<int>{1, 1}));
}

TEST(LevrinControls, DetectChipsShowProgressThenTheResultThenTheirNames) {
    Core core;
    core.editor.Detect(false);
    // A detection for one track names its slot as the target; -1, as after the next call, stands
    // for all tracks.
    EXPECT_EQ(core.reg.redetectTarget.load(), core.engine.Slot());
    core.editor.Detect(true);
    EXPECT_EQ(core.reg.redetectTarget.load(), -1);
    // Times are seconds after the click. The chip shows progress at 0.1, the result at 0.7 and
    // 1.0, and its name again at 3.0.
    struct Case {
        double after;
        int changes;
        const char* all;
        const char* track;
    } cases[] = {
        {0.1, 0, "...", "DETECT TRACK"},  // only the chip clicked last shows a result
        {0.7, 0, "NO CHANGE", "DETECT TRACK"},
        {1.0, 2, "2 NEW", "DETECT TRACK"},
        {3.0, 2, "DETECT ALL", "DETECT TRACK"},
    };
    const double t0 = core.now;
    for (const Case& c : cases) {
        core.now = t0 + c.after;
        // The number of changed tracks is written straight into the registry, so the label can be
        // tested without a detection behind it.
        core.reg.redetectChanges = c.changes;
        EXPECT_EQ(core.editor.DetectLook(true).label, c.all) << c.after;
        EXPECT_EQ(core.editor.DetectLook(false).label, c.track) << c.after;
    }
    // Now the track chip is the last one clicked: it takes over the result, and the other goes
    // back to its name.
    core.editor.Detect(false);
    core.now += 1;
    core.reg.redetectChanges = 1;
    EXPECT_EQ(core.editor.DetectLook(false).label, "NEW SOURCE");
    EXPECT_EQ(core.editor.DetectLook(true).label, "DETECT ALL");
}

TEST(LevrinControls, APhaseLearnStoppedWhileRedIsCancelled) {
    Core core;
    // A second engine on the same registry and clock stands in for another plug-in instance in the
    // session.
    Engine other(core.reg, [&] { return core.now; });
    core.reg.setName(core.engine.Slot(), "Kick In");
    core.reg.setName(other.Slot(), "Kick Out");
    core.engine.SetParam(kSource, 39);
    other.SetParam(kSource, 40);
    // Names and sources must be published before Refresh, since the editor finds the phase group
    // through the registry both engines share.
    core.engine.Publish();
    other.Publish();
    core.editor.Refresh();
    ASSERT_EQ(core.view.phase.state, 1) << "Kick In and Kick Out form a phase group";
    core.editor.PhaseLearnClick();
    EXPECT_TRUE(core.engine.PhaseLearnRunning());
    // No audio has been processed since learning began, so the light is still at 0, red.
    EXPECT_EQ(core.engine.LivePhaseLight(), 0);
    EXPECT_FALSE(core.editor.PhaseOnEnabled());
    core.editor.PhaseLearnClick();  // red: cancelled, nothing solved
    EXPECT_FALSE(core.engine.PhaseLearnRunning());
    // State 3 is what a solved learn ends in, as the next test shows; a cancelled one must not
    // reach it.
    EXPECT_NE(core.view.phase.state, 3);
}

TEST(LevrinControls, APhaseLearnStoppedWhileOrangeIsFinished) {
    Core core;
    Engine amp(core.reg, [&] { return core.now; });
    core.engine.SetTrackName("Bass DI");
    amp.SetTrackName("Bass Amp");
    core.engine.Idle();
    amp.Idle();
    core.editor.Refresh();
    ASSERT_GE(core.view.phase.state, 1) << "Bass DI and Bass Amp form a phase group";
    core.editor.PhaseLearnClick();
    ASSERT_TRUE(core.engine.PhaseLearnRunning());
    // The amp 12 samples behind the DI: a plain pair turns orange before it turns green.
    const size_t second = 48000;
    // The 64 extra samples keep the read 12 samples ahead inside the buffer up to the last block.
    const auto di = test::PinkNoise(second * 30 + 64, 7, 0.5f);
    std::vector<float> a(256), b(256);
    int light = 0;
    // Gives up after 30 seconds of audio, or earlier if the learn ends by itself; the light is
    // checked after the loop.
    for (size_t o = 0; o + 256 < second * 30 && core.engine.PhaseLearnRunning(); o += 256) {
        for (size_t i = 0; i < 256; ++i) {
            // Reading 12 samples ahead makes the DI lead: the amp gets the same noise 0.25 ms
            // later at 48 kHz.
            a[i] = di[o + i + 12];
            b[i] = di[o + i];
        }
        float* ca[1] = {a.data()};
        float* cb[1] = {b.data()};
        // Both engines get the same block at the same position, so the delay between them is only
        // the one built into the signals.
        core.engine.Process(ca, 1, 256, true, int64_t(o));
        amp.Process(cb, 1, 256, true, int64_t(o));
        // Every 19th block is 4864 samples, so the idle work runs about ten times per second of
        // audio, not once per block.
        if ((o / 256) % 19 == 18) {
            core.engine.PhaseIdle();
            light = core.engine.LivePhaseLight();
            // Stops at the first orange, because with more audio the light would go on to green
            // and the click would test another case.
            if (light == 1) break;
        }
    }
    ASSERT_EQ(light, 1) << "no orange light while learning";
    core.editor.PhaseLearnClick();  // orange: finished and solved
    EXPECT_FALSE(core.engine.PhaseLearnRunning());
    EXPECT_EQ(core.view.phase.state, 3);
    // Ending the learn has to release its captures too, so the registry must count none.
    EXPECT_EQ(core.reg.phaseCaptureCount.load(), 0);
}

TEST(LevrinControls, TheFoldBarTogglesDragsScrollsResetsAndTakesTypedTargetsInEveryLocale) {
    struct Locale {
        const char* name;
    };
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        // Copied into a string, because a later setlocale call may overwrite the text its result
        // points to.
        const std::string was = std::setlocale(LC_NUMERIC, nullptr);
        // A locale that cannot be set is reported as a failure, not skipped silently, and the loop
        // goes on with the next one.
        if (!std::setlocale(LC_NUMERIC, locale)) {
            ADD_FAILURE() << "locale " << locale << " missing: scripts/setup makes it";
            continue;
        }
        Rig rig;
        View view;
        view.targetDb = -20;  // shown target: stored -17 less a 3 dB split
        // The bar shows one value and stores another, so an edit has to be applied as a
        // difference. Typing -23.5 over the shown -20 is a change of -3.5, which takes the stored
        // -17 to -20.5.
        float stored = -17;
        int toggles = 0, resets = 0;
        std::vector<float> set;
        auto* bar = rig.attach(new FoldBarControl(
            ui::track::kFoldBar, view, [] { return false; }, [&] { ++toggles; }, [&] { return stored; },
            [&](float v) {
                // Stores in half-decibel steps but records what was asked: -15.8 is recorded and
                // -16 is stored. The checks on set see the bar's arithmetic, those on stored the
                // rounding.
                stored = std::round(v / 0.5f) * 0.5f;
                set.push_back(v);
            },
            [&] { ++resets; }));
        rig.win.click(150, 139);
        EXPECT_EQ(toggles, 1) << "a bar never drawn toggles, also on the TARGET text";
        rig.win.render();
        // The value's rectangle is only known after drawing; before that the click above had
        // nothing to hit and toggled the bar.
        const ui::Rect t = bar->targetRect;
        ASSERT_GT(t.w, 0);
        const float tx = t.x + 10, ty = t.y + t.h / 2;
        // Typed with a decimal comma: -17 - (-20) + (-23.5).
        rig.win.doubleClick(tx, ty);
        ASSERT_TRUE(rig.win.textEntryOpen()) << locale;
        // The field opens with the shown target and a decimal point in both locales, while a typed
        // comma is accepted.
        EXPECT_EQ(rig.win.textEntryInitial(), "-20.0");
        rig.win.typeText("-23,5");
        ASSERT_FALSE(set.empty());
        EXPECT_FLOAT_EQ(set.back(), -20.5f) << locale;
        set.clear();
        rig.win.doubleClick(tx, ty);
        rig.win.typeText("abc");
        EXPECT_TRUE(set.empty()) << "no number, no change";
        // Drag up 12 points: +1.2 asked.
        stored = -17;
        rig.win.mouseDown(tx, ty);
        rig.win.mouseDrag(tx, ty - 12);
        rig.win.mouseUp(tx, ty - 12);
        ASSERT_FALSE(set.empty());
        EXPECT_NEAR(set.back(), -15.8f, 1e-4);
        // The asked -15.8 lies nearer to -16 than to -15.5, and the wheel step below starts from
        // this rounded value.
        EXPECT_FLOAT_EQ(stored, -16.0f);
        // Wheel inside the value only.
        set.clear();
        rig.win.wheel(tx, ty, 1);
        // At x = 300 the pointer is off the value, so this turn must add nothing to the list.
        rig.win.wheel(300, ty, 1);
        EXPECT_EQ(set, std::vector<float>{-15.5f});
        // Command-click (both buttons, or Ctrl with the left one) on the value resets; elsewhere nothing.
        toggles = 0;
        rig.win.click(tx, ty, IMouseMod(true, true));
        rig.win.click(tx, ty, IMouseMod(true, false, false, true));
        rig.win.click(300, ty, IMouseMod(true, true));
        // Two of the three clicks were on the value; none of them may fall through to the bar's
        // toggle.
        EXPECT_EQ(resets, 2);
        EXPECT_EQ(toggles, 0);
        // The numeric locale belongs to the whole process, so it is put back before the next round
        // or test.
        std::setlocale(LC_NUMERIC, was.c_str());
    }
}

TEST(LevrinControls, SlidersAndFadersStepByWheelShiftDefaultsAndTypedText) {
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        const std::string was = std::setlocale(LC_NUMERIC, nullptr);
        if (!std::setlocale(LC_NUMERIC, locale)) {
            ADD_FAILURE() << "locale " << locale << " missing: scripts/setup makes it";
            continue;
        }
        Rig rig;
        auto* fader = rig.attach(new FaderControl(ui::track::kFader, kLevelPlane, false, nullptr));
        auto* lufs = rig.attach(new BarSliderControl(ui::track::kTargetS, kTargetLufs, nullptr, nullptr));
        auto* pink = rig.attach(new BarSliderControl(ui::track::kPinkMix, kPinkMix, nullptr, nullptr));
        pink->look = 1;
        // One wheel notch moves each control by its own step and by a smaller one with Shift: 0.5
        // and 0.1 for the fader, 1 and 0.5 for the LUFS target, 2 and 1 for Pink Mix.
        struct Case {
            GsControl* ctl;
            int param;
            bool shift;
            double from, to;
        } cases[] = {
            {fader, kLevelPlane, false, 0, 0.5},  {fader, kLevelPlane, true, 0, 0.1},
            {lufs, kTargetLufs, false, -30, -29}, {lufs, kTargetLufs, true, -30, -29.5},
            {pink, kPinkMix, false, 50, 52},      {pink, kPinkMix, true, 50, 51},
        };
        for (const Case& c : cases) {
            // Sets the start value through the control itself, so that control and host agree
            // before the wheel turns.
            c.ctl->Commit(ParamToNorm(c.param, c.from));
            const ui::Rect r = c.ctl->rect;
            rig.win.wheel(r.x + r.w / 2, r.y + r.h / 2, 1, IMouseMod(false, false, c.shift));
            EXPECT_NEAR(rig.params.plain(c.param), c.to, 1e-4) << Info[size_t(c.param)].name << " shift " << c.shift;
        }
        // Pink Mix "12,5" rounds to 13 %.
        rig.win.doubleClick(250, 568);
        ASSERT_TRUE(rig.win.textEntryOpen());
        rig.win.typeText("12,5");
        EXPECT_NEAR(rig.params.plain(kPinkMix), 13, 1e-4) << locale;
        // Defaults: a double click, a Command-click or Ctrl-click on the fader; Alt on a slider.
        struct Reset {
            GsControl* ctl;
            int param;
            IMouseMod mod;
            bool dbl;
            double expected;
        } resets[] = {
            {fader, kLevelPlane, IMouseMod(true), true, 0},
            {fader, kLevelPlane, IMouseMod(true, true), false, 0},
            {fader, kLevelPlane, IMouseMod(true, false, false, true), false, 0},
            {lufs, kTargetLufs, IMouseMod(true, false, false, false, true), false, -30},
            {lufs, kTargetLufs, IMouseMod(true, true), false, -30},
        };
        for (const Reset& c : resets) {
            // Starts away from the default, 6 against 0 and -20 against -30, so a reset that never
            // happens cannot pass.
            c.ctl->Commit(ParamToNorm(c.param, c.param == kLevelPlane ? 6 : -20));
            const ui::Rect r = c.ctl->rect;
            const float x = r.x + r.w / 2, y = r.y + r.h / 2;
            if (c.dbl) {
                rig.win.doubleClick(x, y, c.mod);
            } else {
                rig.win.mouseDown(x, y, c.mod);
                rig.win.mouseDrag(x, y - 40, c.mod);  // no drag after a reset click
                rig.win.mouseUp(x, y - 40, c.mod);
            }
            EXPECT_NEAR(rig.params.plain(c.param), c.expected, 1e-4) << Info[size_t(c.param)].name;
        }
        // Shift drag over the fader's whole travel: 0.12 x 30 dB.
        fader->Commit(ParamToNorm(kLevelPlane, 0));
        // The value runs over the height less 12 units at each end, the same margin the segment
        // test below allows for.
        const float travel = fader->rect.h - 24;
        rig.win.mouseDown(60, 600, IMouseMod(true, false, true));
        rig.win.mouseDrag(60, 600 - travel, IMouseMod(true, false, true));
        rig.win.mouseUp(60, 600 - travel);
        // A full-travel drag would cover the whole 30 dB, from -15 to 15; with Shift it covers 12
        // percent of that.
        EXPECT_NEAR(rig.params.plain(kLevelPlane), 3.6, 1e-3);
        std::setlocale(LC_NUMERIC, was.c_str());
    }
}

TEST(LevrinControls, TheModeSwitchPicksBySideAndIgnoresRightClicks) {
    Rig rig;
    std::vector<bool> picks;
    rig.attach(new ModeSwitchControl(ui::track::kModeBar, [] { return -1; }, [&](bool p) { picks.push_back(p); }));
    // The side under the pointer decides: 30 is in the left half and gives false, 100 in the right
    // half and gives true.
    rig.win.click(30, 139);
    rig.win.click(100, 139);
    rig.win.click(100, 139, IMouseMod(false, true));
    rig.win.click(100, 139, IMouseMod(true, true));
    // Only the two plain left clicks count. A click with the right button down adds nothing, even
    // with the left one held as well.
    EXPECT_EQ(picks, (std::vector<bool>{false, true}));
}

TEST(LevrinControls, HintsAndPopupsStayInsideTheWindow) {
    Rig rig;
    View view;
    ui::OverlapPopup two;
    two.lines.resize(2);
    view.overlapPopups[3] = two;
    view.overlapPopups[4] = ui::OverlapPopup{};
    auto* hint = rig.attach(new HintControl());
    auto* popup = rig.attach(new OverlapPopupControl(view));
    hint->text = "Noch nicht gemessen.";
    // The placement measures its text, so it needs the drawing context even outside a draw.
    NVGcontext* vg = rig.g.GetNVGContext();
    // The hint is 250 wide, lines its right edge up with the anchor's and opens 6 below it. For
    // the first anchor that gives 300 + 70 - 250 = 120 and 100 + 20 + 6 = 126; the others run into
    // the 8-unit margin at an edge.
    struct HintCase {
        ui::Rect anchor;
        float x, y;  // -1: not checked
    } hints[] = {
        {{300, 100, 70, 20}, 120, 126},            // right edges aligned below the anchor
        {{330, 100, 50, 20}, 380 - 8 - 250, 126},  // at the right edge: ends 8 inside
        {{0, 0, 10, 10}, 8, 16},                   // left edge
        {{340, 710, 40, 10}, 380 - 8 - 250, -1},   // bottom: moved up
    };
    for (const HintCase& c : hints) {
        hint->anchor = c.anchor;
        const ui::Rect r = hint->Placement(vg, 380, 724);
        EXPECT_FLOAT_EQ(r.x, c.x);
        if (c.y >= 0) {
            EXPECT_FLOAT_EQ(r.y, c.y);
        }
        EXPECT_LE(r.y + r.h, 724 - 8 + 1e-3);
        EXPECT_EQ(r.w, 250);
    }
    popup->ShowFor(3, {24, 680, 332, 20});
    ui::Rect r = popup->Placement(380, 724);
    // 19 units for each line and 46 for the rest: two lines make 84, so above the row at 680 the
    // popup starts at 590.
    EXPECT_FLOAT_EQ(r.h, 2 * 19 + 46);
    EXPECT_FLOAT_EQ(r.y, 680 - 6 - r.h) << "near the bottom it opens above the row";
    // Centred on its row: the middle is at 24 + 166 = 190, less half the width of 300, which gives
    // 40.
    EXPECT_FLOAT_EQ(r.x, 24 + 166 - 150);
    popup->ShowFor(3, {24, 300, 332, 20});
    EXPECT_FLOAT_EQ(popup->anchor.y, 680) << "the same slot again does not re-anchor";
    popup->ShowFor(4, {24, 300, 332, 20});
    r = popup->Placement(380, 724);
    // Without lines the popup keeps the height of one, 19 + 46 = 65, and with room below the row
    // it opens at 300 + 20 + 6.
    EXPECT_FLOAT_EQ(r.h, 65);
    EXPECT_FLOAT_EQ(r.y, 326);
    // Slot -1 hides the popup and clears the remembered slot, so the same slot can anchor afresh
    // next time.
    popup->ShowFor(-1, {});
    EXPECT_TRUE(popup->IsHidden());
    EXPECT_EQ(popup->shownSlot, -1);
}

TEST(LevrinControls, AMoveIntoAFullEqChangesNothingAndShowsTheHintForFiveSeconds) {
    Core core;
    Engine full(core.reg, [&] { return core.now; });
    eq::State own;
    own.bands[0].used = true;
    own.bands[0].freqHz = 300;
    core.engine.SetEq(own);
    eq::State eight;
    // With every band of the target in use there is no place left for the moved one.
    for (auto& b : eight.bands) b.used = true;
    full.SetEq(eight);
    core.editor.Refresh();
    Params params;
    IGraphics g(params, 380, 724, 30, 1);
    kv::gfx::HeadlessWindow win(g);
    // The hint is a control, so this test needs a laid-out editor on a graphics context, unlike
    // those that only call the editor's methods.
    core.editor.Layout(&g);
    core.editor.MoveBand(0, full.Slot());
    // A refused move must leave the source band where it was, or the band would be lost.
    EXPECT_TRUE(core.engine.EqState().bands[0].used);
    ASSERT_TRUE(core.editor.hint);
    EXPECT_FALSE(core.editor.hint->IsHidden());
    EXPECT_EQ(core.editor.hint->text, "Diese Spur hat schon acht EQ-Punkte.");
    core.now += 4.9;
    // The hint's timeout is checked in Idle, so moving the clock alone would not hide it. It is
    // still there after 4.9 seconds and gone after 5.1.
    core.editor.Idle(false);
    EXPECT_FALSE(core.editor.hint->IsHidden());
    core.now += 0.2;
    core.editor.Idle(false);
    EXPECT_TRUE(core.editor.hint->IsHidden());

    // Into a track with room: it arrives as an unmask band keyed to the shown track.
    Engine room(core.reg, [&] { return core.now; });
    core.editor.MoveBand(0, room.Slot());
    // This time the band really moves: it goes from the own EQ and takes the first free place of
    // the target.
    EXPECT_FALSE(core.engine.EqState().bands[0].used);
    const eq::State moved = CurrentEq(core.reg, room.Slot());
    EXPECT_TRUE(moved.bands[0].used);
    EXPECT_TRUE(moved.bands[0].unmask);
    EXPECT_EQ(moved.bands[0].keySlot, core.engine.Slot());
    // Index 8 is the first after the eight own bands, 0 to 7, so the selection follows the band
    // out of the own EQ.
    EXPECT_EQ(core.editor.edit.selected, 8);
    // Core is declared before the graphics context and so outlives it; the window has to be closed
    // here, while the context still exists.
    core.editor.CloseWindow();
}

TEST(LevrinControls, TheMasterPillFollowsWhoHoldsTheMasterRole) {
    struct Case {
        const char* what;
        bool ownMaster, otherMaster, browsing;
        bool lit, enabled;
        int request;  // Master Mode requested by a click, -1 none
        bool opensRemote;
    } cases[] = {
        {"no master yet", false, false, false, false, true, 1, false},
        {"this instance is the master", true, false, false, true, true, 0, false},
        {"another instance is the master", false, true, false, false, false, -1, true},
        {"browsing another track", false, false, true, false, false, -1, false},
    };
    for (const Case& c : cases) {
        Core core;
        Engine other(core.reg, [&] { return core.now; });
        if (c.ownMaster) {
            core.engine.SetParam(kMasterMode, 1);
            // The pill judges the master role by what the registry holds, so the engine must
            // publish before the editor is asked.
            core.engine.Publish();
        }
        if (c.otherMaster) {
            other.SetParam(kMasterMode, 1);
            other.Publish();
        }
        // Set directly, without ShowSlot, to put the editor on another track with none of the side
        // effects of switching.
        if (c.browsing) core.editor.trackSlot = other.Slot();
        EXPECT_EQ(core.editor.MasterPillLit(), c.lit) << c.what;
        EXPECT_EQ(core.editor.MasterPillEnabled(), c.enabled) << c.what;
        // Called whatever the pill's enabled state, because a disabled pill still runs its click.
        // That is how another instance's master page opens from an unlit pill.
        core.editor.MasterPillClick();
        if (c.request >= 0) {
            ASSERT_EQ(core.requested.size(), 1u) << c.what;
            EXPECT_EQ(core.requested[0], (std::pair<int, float>{kMasterMode, float(c.request)})) << c.what;
        } else {
            EXPECT_TRUE(core.requested.empty()) << c.what;
        }
        EXPECT_EQ(core.editor.remoteMasterOpen, c.opensRemote) << c.what;
        if (c.opensRemote) {
            EXPECT_TRUE(core.editor.MasterPillLit());
            // While the remote master page is open the editor works on the master's slot, not on
            // its own.
            EXPECT_EQ(core.editor.EditedSlot(), other.Slot());
            core.editor.MasterPillClick();  // back to the own track
            EXPECT_FALSE(core.editor.remoteMasterOpen);
        }
    }
}

TEST(LevrinControls, ASourceChosenForAnotherTrackIsRequestedAndDropsTheOverrides) {
    Core core;
    Engine other(core.reg, [&] { return core.now; });
    core.editor.ChooseSource(17);
    EXPECT_EQ(int(core.engine.Param(kSource)), 17);
    // For the own track the choice takes effect at once and brings the role's target loudness
    // along.
    EXPECT_FLOAT_EQ(core.engine.Param(kTargetLufs), Presets::roles[17].targetLufs);
    core.editor.trackSlot = other.Slot();
    core.editor.remote.request(kLevelPlane, 3);
    auto& slot = core.reg.slots[size_t(other.Slot())];
    // Clears the request made just above, so the mask checked below holds only what choosing a
    // source adds.
    slot.requestMask = 0;
    core.editor.ChooseSource(10);
    // The mask has one bit per parameter. Comparing the whole mask shows that the source alone is
    // asked for and nothing else comes with it.
    EXPECT_EQ(slot.requestMask.load(), 1u << kSource);
    EXPECT_FLOAT_EQ(slot.requestValues[kSource].load(), 10);
    EXPECT_EQ(core.editor.overrideUntil[kLevelPlane], 0);
    // The other engine applies a request in its own Idle; until then the new source is only a
    // pending value in its slot.
    other.Idle();
    EXPECT_EQ(int(other.Param(kSource)), 10);
}

TEST(LevrinControls, TheMasterModeSwitchAsksEveryTrackButTheMaster) {
    Core core;
    Engine a(core.reg, [&] { return core.now; }), b(core.reg, [&] { return core.now; });
    core.engine.SetParam(kMasterMode, 1);
    core.engine.Publish();
    core.editor.PickSessionMode(true);
    for (Engine* e : {&a, &b}) {
        // Exactly one bit may be set, so the mode switch touches no other setting of these tracks.
        EXPECT_EQ(core.reg.slots[size_t(e->Slot())].requestMask.load(), 1u << kPeakMode);
        e->Idle();
        EXPECT_EQ(e->Param(kPeakMode), 1.0f);
    }
    // The master itself gets no request: its mask stays empty.
    EXPECT_EQ(core.reg.slots[size_t(core.engine.Slot())].requestMask.load(), 0u);
}

// ---- pixel probes

TEST(LevrinDrawing, TheTrackBandIsALineAtTintZeroAndWhiteWithDarkTextAtFullTint) {
    Rig rig;
    NVGcolor text0{}, text1{};
    rig.attach(new Sketch([&](NVGcontext* vg) {
        ui::FillRect(vg, 0, 0, 380, 724, nvgRGBA(0, 0, 0, 255));
        text0 = ui::DrawTrackBand(vg, 380, 82, 0x3060C0, 0);
        // Shifts the second band down by 200, so both tints can be probed in a single frame.
        nvgTranslate(vg, 0, 200);
        text1 = ui::DrawTrackBand(vg, 380, 82, 0xFFFFFF, 1);
    }));
    // The text colours are written by the draw callback, so they hold their results only after
    // this.
    rig.win.render();
    EXPECT_EQ(Brightness(rig.at(100, 40)), 0) << "no band at tint 0";
    // At tint 0 the track colour 0x3060C0 remains only in the line at the band's lower edge.
    const auto line = rig.at(100, 82);
    EXPECT_EQ(line.r, 0x30);
    EXPECT_EQ(line.b, 0xC0);
    EXPECT_EQ(text0.r, 240 / 255.0f);
    // Row 240 lies 40 units into the shifted band, the same spot that was black in the first one.
    EXPECT_GT(Brightness(rig.at(100, 240)), 3 * 200) << "a white band at full tint";
    EXPECT_EQ(text1.r, 22 / 255.0f);
    EXPECT_EQ(text1.b, 28 / 255.0f);
}

TEST(LevrinDrawing, AWellStartsItsTextAfterTheDotOnlyWhenThereIsOne) {
    for (const auto& [dot, offset] : {std::pair{ui::StatusDot::None, 2}, std::pair{ui::StatusDot::Grey, 14}}) {
        Rig rig;
        // The explicit dot = dot copies the value, since older language standards do not let a
        // lambda capture a structured binding directly.
        rig.attach(new Sketch([&, dot = dot](NVGcontext* vg) {
            ui::FillRect(vg, 0, 0, 380, 724, nvgRGBA(0, 0, 0, 255));
            ui::DrawWell(vg, {100, 100, 164, 14}, "LEARN", nvgRGBA(255, 255, 255, 255), dot);
        }));
        rig.win.render();
        int first = -1;
        // With a dot the scan starts 9 pixels in, or the dot itself would be taken for the first
        // letter. It goes column by column, so the first hit is the leftmost bright pixel.
        for (int x = 100 + (dot == ui::StatusDot::None ? 0 : 9); x < 200 && first < 0; ++x)
            for (int y = 100; y < 114; ++y)
                if (Brightness(rig.at(x, y)) > 300) {
                    first = x;
                    break;
                }
        EXPECT_GE(first, 100 + offset) << offset;
        // Two pixels of slack for the space before the letter and its soft edge.
        EXPECT_LE(first, 100 + offset + 2) << offset;
    }
}

TEST(LevrinDrawing, MeterFillColoursItsThreeZonesAndDrawsNothingAtMinusSixty) {
    Rig rig;
    rig.attach(new Sketch([](NVGcontext* vg) {
        ui::FillRect(vg, 0, 0, 380, 724, nvgRGBA(0, 0, 0, 255));
        ui::MeterFill(vg, {10, 34, 20, 660}, 6);
        ui::MeterFill(vg, {50, 34, 20, 660}, -60);
        ui::MeterFill(vg, {90, 34, 20, 660}, -30);
    }));
    rig.win.render();
    // 660 points for 66 dB: 10 points per dB from the bottom at 694.
    const auto low = rig.at(20, 690), mid = rig.at(20, 694 - 480), top = rig.at(20, 36);
    // The probes sit at about -59.6, -12 and +5.8 dB, one in each part of the scale.
    EXPECT_LT(low.r, 60);
    EXPECT_GT(low.g, 140);  // cyan zone
    EXPECT_GT(mid.r, 150);
    EXPECT_GT(mid.g, 180);  // between cyan and amber
    EXPECT_GT(top.r, 240);
    EXPECT_LT(top.g, 130);  // the red end
    EXPECT_EQ(Brightness(rig.at(60, 690)), 0);
    // A level of -30 dB is 30 above the floor and fills 300 points, so 290 is lit and 310 is dark.
    EXPECT_GT(Brightness(rig.at(100, 694 - 290)), 200);
    EXPECT_EQ(Brightness(rig.at(100, 694 - 310)), 0);
}

TEST(LevrinDrawing, LevelPlaneAtZeroLightsFifteenOfThirtySegments) {
    struct Case {
        float value;
        int lit;
    } cases[] = {{0, 15}, {0.5f, 16}, {-0.6f, 14}, {15, 30}, {-15, 0}};
    // Each segment stands for 1 dB from -15 up, rounded to the nearest: 0.5 is 15.5 above the
    // bottom and lights 16, -0.6 is 14.4 and lights 14.
    for (const Case& c : cases) {
        Rig rig;
        rig.attach(new Sketch([&](NVGcontext* vg) {
            ui::DrawPlaneFader(vg, ui::track::kFader, c.value, -15, 15, false, ui::Meter{});
        }));
        rig.win.render();
        const ui::Rect r = ui::track::kFader;
        // Takes the 12-unit margins off the fader's height and divides the rest into 30 equal
        // steps, one per segment.
        const float xr = r.x + r.w - 18, bottom = r.y + r.h - 12, p = (r.h - 24) / 30;
        int lit = 0;
        for (int i = 0; i < 30; ++i) {
            // Lit segments are grey from (109, 113, 119) up; the amber value mark (blue 74 at most)
            // may lie over the middle of any one of them.
            const int y = int(bottom - (float(i) + 0.5f) * p);
            int blue = 0;
            // Five pixels around the segment's middle are searched, so a segment partly covered by
            // the value mark still shows its grey.
            for (int dy = -2; dy <= 2; ++dy) blue = std::max(blue, int(rig.at(int(xr + 9), y + dy).b));
            // The limit of 80 lies between the mark's blue of 74 at most and the lit grey's 119,
            // so the mark alone never counts as a segment.
            if (blue > 80) ++lit;
        }
        EXPECT_EQ(lit, c.lit) << c.value;
    }
}

TEST(LevrinDrawing, AParagraphShrinksThenCutsItsLastRow) {
    Rig rig;
    NVGcontext* vg = rig.g.GetNVGContext();
    const std::string status = "Track name not recognised: choose a source";
    struct Case {
        const char* what;
        std::string text;
        float width;
        int maxLines;
        size_t rows;
        bool shrunk, cut;
    } cases[] = {
        {"fits", "Applied gain locked", 176, 2, 1, false, false},
        {"no lines asked: one", status, 176, 0, 1, true, true},
        {"three rows' worth in two", status + " " + status, 176, 2, 2, true, true},
        {"rows of one character too wide", "WW", 2, 1, 1, true, true},
    };
    for (const Case& c : cases) {
        const ui::Paragraph p = ui::ParagraphLayout(vg, {0, 0, c.width, 30}, c.text, 11.5f, c.maxLines);
        // Has to stop the test on failure, because the checks below take the last row and there
        // may be none.
        ASSERT_EQ(p.rows.size(), c.rows) << c.what;
        EXPECT_EQ(p.size < 11.5f, c.shrunk) << c.what;
        // Text shrinks to 80 percent at the least, 9.2 from 11.5, with half a unit of tolerance.
        // What still does not fit is cut instead.
        EXPECT_GE(p.size, 0.8f * 11.5f - 0.5f) << c.what;
        const std::string& last = p.rows.back();
        // A cut row is recognised by its two closing dots; the length test guards the subtraction
        // for shorter rows.
        EXPECT_EQ(last.size() >= 2 && last.compare(last.size() - 2, 2, "..") == 0, c.cut) << c.what << ": " << last;
    }
    // One character is kept even where it is wider than the row, so a very narrow box never ends
    // up with dots alone.
    EXPECT_EQ(ui::ParagraphLayout(vg, {0, 0, 2, 30}, "WW", 11.5f, 1).rows[0], "W..") << "the character stays";
}

TEST(LevrinDrawing, ADisabledMasterPillShowsTheOpenLookOnlyUnderTheMouse) {
    Rig rig;
    auto* pill = rig.attach(new PillControl(ui::track::kMasterBtn, "MASTER", -1, [] { return false; }, [] {},
                                            [] { return false; }));
    pill->openWhenDisabled = true;
    // An empty sketch on top of the pill; since it ignores the mouse, the hover still has to reach
    // the pill beneath.
    rig.attach(new Sketch([](NVGcontext*) {}));
    rig.win.render();
    const auto away = rig.at(300, 55);  // inside the frame, away from the toggle
    rig.win.mouseMove(300, 64);
    ASSERT_TRUE(pill->GetMouseIsOver());
    // The hover look reaches the pixels only with a new frame, so the same spot is drawn again
    // before it is compared.
    rig.win.render();
    const auto over = rig.at(300, 55);
    EXPECT_EQ(over.r, 40);
    EXPECT_EQ(over.g, 42);
    EXPECT_EQ(over.b, 46);
    EXPECT_NE(away, over);
    // Aims at the toggle's corner, where the green of cyan stands far above the 42 of the
    // background just checked.
    const auto bracket = rig.at(int(266 + 16 - 5), int(52 + 12 - 4));
    EXPECT_GT(bracket.g, 150) << "the cyan corner brackets";
}
