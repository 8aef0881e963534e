// The control layer through the headless driver: event routing, menus, text entry,
// tooltips, resizing, repainting, prompts, fonts and drawing under scales.
#include "igraphics/IGraphics.h"
#include "kv/gfx/headless.h"
#include "kv/gfx/warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace iplug;
using namespace iplug::igraphics;
using kv::gfx::HeadlessWindow;

namespace {

// Drives an IGraphics through a headless window and checks what reaches its controls, its host and
// its pixels. The fixture holds the graphics, a four-parameter delegate and a clock that moves
// only when a test changes it. A test typically puts a HeadlessWindow on the graphics, attaches
// probes, feeds input through the window and compares the strings the probes wrote to one shared
// log. Taking the log empties it, so each comparison sees only what happened since the one before.
// The last test uses no graphics: it feeds times to the trouble counter, whose counts and sink are
// global and are therefore reset around it.
struct Delegate : IEditorDelegate {
    std::vector<std::string> log;
    // Indexed by parameter, so an index must stay below the 4 that NParams reports. Parameter 2
    // starts at 0.5, the value the idle timer test expects its bound control to take over.
    double values[4] = {0, 0.25, 0.5, 1};
    void BeginInformHostOfParamChangeFromUI(int i) override { log.push_back("begin " + std::to_string(i)); }
    void SendParameterValueFromUI(int i, double v) override {
        values[i] = v;
        // std::to_string gives six decimals, and the cut to four characters truncates instead of
        // rounding: 0.75 becomes "0.750000" and then "0.75".
        log.push_back("set " + std::to_string(i) + " " + std::to_string(v).substr(0, 4));
    }
    void EndInformHostOfParamChangeFromUI(int i) override { log.push_back("end " + std::to_string(i)); }
    double GetParamNormalized(int i) const override { return values[i]; }
    int NParams() const override { return 4; }
};

// Records every event it gets and fills its rectangle with a colour.
struct Probe : IControl {
    std::vector<std::string>* log;
    std::string name;
    IColor color;
    // Not owned: it points at the menu or submenu that answered, which the test keeps alive. Null
    // is also what a dismissed menu leaves here, so menuIdx has to tell the two apart.
    IPopupMenu* menuAnswer = nullptr;
    // -2 means no answer has come yet, -1 that the menu was dismissed; from 0 up it is the chosen
    // item's index.
    int menuIdx = -2;
    std::string text = "<none>";
    // Keeps a cancelled entry apart from an empty one, since text ends up as "" in both cases.
    bool textNull = false;
    // The log is borrowed and must outlive the probe, which writes to it on every recorded event.
    Probe(const IRECT& r, std::vector<std::string>* l, std::string n, IColor c = COLOR_RED, int param = kNoParameter)
        : IControl(r, param), log(l), name(std::move(n)), color(c) {}
    void rec(const std::string& s) { log->push_back(name + " " + s); }
    void OnMouseDown(float x, float y, const IMouseMod& m) override {
        rec("down " + std::to_string(int(x)) + "," + std::to_string(int(y)) + (m.S ? " shift" : ""));
    }
    void OnMouseUp(float, float, const IMouseMod&) override { rec("up"); }
    void OnMouseDrag(float x, float, float dX, float dY, const IMouseMod&) override {
        rec("drag " + std::to_string(int(x)) + " d" + std::to_string(int(dX)) + "," + std::to_string(int(dY)));
    }
    void OnMouseDblClick(float, float, const IMouseMod&) override { rec("dbl"); }
    void OnMouseWheel(float, float, const IMouseMod&, float d) override { rec("wheel " + std::to_string(int(d))); }
    void OnMouseOver(float x, float y, const IMouseMod& m) override {
        // The flag is read before the base class handles the move, so only the move that enters
        // the control is logged: two moves inside A give a single "A over".
        if (!mMouseIsOver) rec("over");
        IControl::OnMouseOver(x, y, m);
    }
    void OnMouseOut() override {
        rec("out");
        IControl::OnMouseOut();
    }
    bool OnKeyDown(float, float, const IKeyPress& k) override {
        rec(std::string("key ") + k.utf8 + " vk" + std::to_string(k.VK));
        // Claims the key as handled, which is what makes the window's keyDown return true.
        return true;
    }
    // The menu passed in is the one that directly holds the chosen item, so a choice in a submenu
    // arrives with the submenu and an index within it. Null means dismissed and must be tested
    // before asking for the item.
    void OnPopupMenuSelection(IPopupMenu* m, int) override {
        menuAnswer = m;
        menuIdx = m ? m->GetChosenItemIdx() : -1;
        rec(m ? std::string("menu ") + m->GetChosenItem()->GetText() : "menu none");
    }
    void OnTextEntryCompletion(const char* s, int) override {
        textNull = !s;
        text = s ? s : "";
        rec(s ? std::string("text ") + s : "text cancelled");
    }
    void Draw(IGraphics& g) override {
        auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
        nvgBeginPath(vg);
        // Overshoots by 50 units on each side so that missing clipping would show: a probe at
        // 10..20 fills from -40 to 70.
        nvgRect(vg, mRECT.L - 50, mRECT.T - 50, mRECT.W() + 100, mRECT.H() + 100);  // clipped to the rect
        nvgFillColor(vg, nvgRGBA(uint8_t(color.R), uint8_t(color.G), uint8_t(color.B), uint8_t(color.A)));
        nvgFill(vg);
    }
};

class Graphics : public ::testing::Test {
protected:
    Delegate dlg;
    // The delegate, log and clock are declared before the graphics, so they are built first and
    // destroyed last; the graphics, its probes and its clock function all refer to them.
    std::vector<std::string> log;
    // In seconds. Tests add to it instead of sleeping, so delays pass at once and exactly.
    double clock = 100.0;
    IGraphics g{dlg, 200, 100, 30};
    void SetUp() override { g.SetClock([this] { return clock; }); }
    std::vector<std::string> take() {
        auto out = log;
        log.clear();
        return out;
    }
};

TEST_F(Graphics, PressCapturesDragsCarryDeltasAndTheTopControlWins) {
    HeadlessWindow w(g);
    g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "A"));
    g.AttachControl(new Probe(IRECT(50, 0, 150, 100), &log, "B"));
    auto* hidden = g.AttachControl(new Probe(IRECT(0, 0, 200, 100), &log, "H"));
    // H lies over both others and was attached last, so it would take every press if hidden
    // controls were not passed over.
    hidden->Hide(true);
    w.mouseDown(60, 10, IMouseMod(true, false, true));
    w.mouseDrag(70, 12);
    // Deltas count from the previous event, not from the press: 190 - 70 = 120 and 30 - 12 = 18.
    w.mouseDrag(190, 30);  // outside B: still B's drag
    w.mouseUp(190, 30);
    w.click(10, 10);
    EXPECT_EQ(take(), (std::vector<std::string>{"B down 60,10 shift", "B drag 70 d10,2", "B drag 190 d120,18", "B up",
                                                "A down 10,10", "A up"}));
    // With B ignoring the mouse, the press at 60 falls through to A beneath it. Once A is disabled
    // too, the second click reaches nobody, so the log holds only one pair.
    g.GetControl(1)->SetIgnoreMouse(true);
    w.click(60, 10);
    g.GetControl(0)->SetDisabled(true);
    w.click(60, 10);
    EXPECT_EQ(take(), (std::vector<std::string>{"A down 60,10", "A up"}));
}

// By default the second press arrives as a double click in place of a mouse down, still followed
// by its own release. With the single-click option it is an ordinary press again.
TEST_F(Graphics, DoubleClickReplacesTheSecondPress) {
    HeadlessWindow w(g);
    auto* a = g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "A"));
    w.doubleClick(10, 10);
    EXPECT_EQ(take(), (std::vector<std::string>{"A down 10,10", "A up", "A dbl", "A up"}));
    a->SetMouseDblAsSingleClick(true);
    w.doubleClick(10, 10);
    EXPECT_EQ(take(), (std::vector<std::string>{"A down 10,10", "A up", "A down 10,10", "A up"}));
}

TEST_F(Graphics, WheelOverOutAndKeys) {
    HeadlessWindow w(g);
    g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "A"));
    g.AttachControl(new Probe(IRECT(100, 0, 200, 100), &log, "B"));
    // The wheel finds the control under the pointer even though mouse-over is still off.
    w.wheel(150, 50, 2);
    w.mouseMove(10, 10);  // mouse-over not enabled: nothing
    g.EnableMouseOver(true);
    w.mouseMove(10, 10);
    w.mouseMove(20, 10);
    // Crossing from A to B must report the exit before the entry, as the expected order shows.
    w.mouseMove(150, 10);
    w.leave();
    EXPECT_EQ(take(), (std::vector<std::string>{"B wheel 2", "A over", "A out", "B over", "B out"}));
    w.mouseMove(150, 10);
    EXPECT_TRUE(w.keyDown(IKeyPress("a", kVK_A)));
    std::vector<std::string> handled;
    // The handler sees keys before the controls do, and returning true stops them there: Escape
    // never reaches B. The "a" above was sent before the handler was set, so it is missing from
    // the handled list.
    g.SetKeyHandlerFunc([&](const IKeyPress& k, bool up) {
        handled.push_back(std::string(k.utf8) + (up ? " up" : " down"));
        return k.VK == kVK_ESCAPE;
    });
    EXPECT_TRUE(w.keyDown(IKeyPress("", kVK_ESCAPE)));
    EXPECT_TRUE(w.keyDown(IKeyPress("\xc3\xa9", 0)));  // é goes on to the control under the pointer
    EXPECT_EQ(handled, (std::vector<std::string>{" down", "\xc3\xa9 down"}));
    EXPECT_EQ(take(), (std::vector<std::string>{"B over", "B key a vk65", "B key \xc3\xa9 vk0"}));
}

TEST_F(Graphics, PopupMenusAnswerLaterWithTheChosenSubmenu) {
    HeadlessWindow w(g);
    // Any scale other than 1 shows whether the bounds are converted: the design rectangle (10, 20,
    // 30, 40) has to come out doubled.
    g.Resize(200, 100, 2.0f);
    auto* a = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "A")));
    IPopupMenu menu;
    menu.AddItem("Copy", 10);
    menu.AddItem("Disabled", 11, IPopupMenu::Item::kDisabled);
    auto* sub = new IPopupMenu;
    sub->AddItem("Deep", 42, IPopupMenu::Item::kChecked);
    menu.AddItem("More", sub);
    g.CreatePopupMenu(*a, menu, IRECT(10, 20, 30, 40));
    ASSERT_EQ(w.pendingMenu(), &menu);
    EXPECT_EQ(w.pendingMenuBounds(), IRECT(20, 40, 60, 80));  // window pixels
    EXPECT_TRUE(g.IsInPopupMenu());
    EXPECT_EQ(a->menuIdx, -2);  // nothing yet: the answer is asynchronous
    // Answers are paths of zero-based indices. Item 1 is disabled, so the choice is refused and
    // the menu stays open for the next answer; {2, 0} is the third item, then the first one in its
    // submenu.
    EXPECT_FALSE(w.answerMenu({1}));
    EXPECT_TRUE(w.answerMenu({2, 0}));
    EXPECT_EQ(a->menuAnswer, sub);
    EXPECT_EQ(a->menuAnswer->GetChosenItem()->GetTag(), 42);
    EXPECT_TRUE(a->menuAnswer->GetChosenItem()->GetChecked());
    g.CreatePopupMenu(*a, menu, 5, 5);
    w.dismissMenu();
    EXPECT_EQ(a->menuAnswer, nullptr);
    g.CreatePopupMenu(*a, menu, 5, 5);
    EXPECT_TRUE(w.answerMenuByText("Copy"));
    EXPECT_EQ(take(), (std::vector<std::string>{"A menu Deep", "A menu none", "A menu Copy"}));
}

TEST_F(Graphics, TextEntryOpensScaledAndReturnsTextOrCancel) {
    HeadlessWindow w(g);
    // The scale applies to both the field's rectangle and its font: 10 becomes 15, 50 becomes 75,
    // and the text size 20 becomes 30.
    g.Resize(200, 100, 1.5f);
    auto* a = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "A")));
    g.CreateTextEntry(*a, IText(20, COLOR_WHITE, "Rajdhani"), IRECT(10, 10, 50, 30), "+1.0 dB");
    ASSERT_TRUE(w.textEntryOpen());
    EXPECT_EQ(w.textEntryInitial(), "+1.0 dB");
    EXPECT_EQ(w.textEntryBounds(), IRECT(15, 15, 75, 45));
    EXPECT_FLOAT_EQ(w.textEntryStyle().mSize, 30);
    EXPECT_STREQ(w.textEntryStyle().mFont, "Rajdhani");
    w.typeText("1,5");
    EXPECT_EQ(a->text, "1,5");
    g.CreateTextEntry(*a, IText(20), IRECT(10, 10, 50, 30));
    w.cancelText();
    EXPECT_TRUE(a->textNull);
    EXPECT_FALSE(g.IsInTextEntry());
}

TEST_F(Graphics, ATextEntryTakesAtMostItsControlsLengthInCharacters) {
    HeadlessWindow w(g);
    auto* a = static_cast<Probe*>(g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "A")));
    // A limit of 0 means none. In UTF-8 the second case types four characters of two bytes each
    // and keeps three characters, 6 bytes, where a cut after 3 bytes would split the second one.
    // The third case is 3 characters but 5 bytes, so it fits a limit of 4 only when characters are
    // counted.
    struct Case {
        int limit;
        const char* initial;
        const char* typed;
        const char* shown;  // the initial text as the field shows it
        const char* got;
    } cases[] = {
        {8, "-12.0", "-3.25000001", "-12.0", "-3.25000"},
        {3, "Tape 1", "\u00c4\u00d6\u00dc\u00df", "Tap", "\u00c4\u00d6\u00dc"},  // characters, not bytes
        {4, "", "\u00e9t\u00e9", "", "\u00e9t\u00e9"},
        {0, "unlimited", "a name of any length at all", "unlimited", "a name of any length at all"},
    };
    for (const Case& c : cases) {
        // Set before the field opens, because the initial text is cut as well. The control is
        // reused, so the last case also shows that 0 lifts the earlier limit.
        a->SetTextEntryLength(c.limit);
        g.CreateTextEntry(*a, IText(20), IRECT(10, 10, 50, 30), c.initial);
        ASSERT_TRUE(w.textEntryOpen()) << c.typed;
        EXPECT_EQ(w.textEntryMaxLength(), c.limit) << c.typed;
        EXPECT_EQ(w.textEntryInitial(), c.shown) << c.typed;
        w.typeText(c.typed);
        EXPECT_EQ(a->text, c.got) << c.typed;
    }
}

TEST_F(Graphics, TooltipsShowAfterTheDelayAndHideOnPress) {
    HeadlessWindow w(g);
    g.EnableTooltips(true);
    g.SetTooltipDelay(0.5);
    g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "A"))->SetTooltip("Gain of the mid signal");
    w.mouseMove(10, 10);
    w.tick();
    EXPECT_EQ(w.tooltip(), "");
    // The pointer came to rest at 100.0 and the clock now reads 100.6, past the 0.5 s delay. The
    // tooltip changes on a tick, not when the clock moves.
    clock += 0.6;
    w.tick();
    EXPECT_EQ(w.tooltip(), "Gain of the mid signal");
    w.mouseDown(10, 10);
    EXPECT_EQ(w.tooltip(), "");
    w.mouseUp(10, 10);
    // x = 150 is outside the only control, so even a full second later there is nothing to show.
    w.mouseMove(150, 10);
    clock += 1;
    w.tick();
    EXPECT_EQ(w.tooltip(), "");
}

TEST_F(Graphics, CornerResizerScalesWithinConstraints) {
    HeadlessWindow w(g);
    g.SetScaleConstraints(0.5f, 2.0f);
    // Attached before the probe on purpose: a control added later must still go beneath the
    // resizer, or the probe, which covers everything, would take the press on the grip.
    g.AttachCornerResizer(EUIResizerMode::Scale, false);
    g.AttachControl(new Probe(IRECT(0, 0, 200, 100), &log, "A"));
    EXPECT_EQ(g.GetControl(g.NControls() - 1), g.GetCornerResizer());  // stays on top
    w.mouseDown(195, 95);
    EXPECT_TRUE(g.GetResizingInProgress());
    // The scale follows the pointer against the design size: 300 / 200 and 150 / 100 both give
    // 1.5. The later drags would give 5 or more and 0.05 to 0.1, so they stop at the limits 2.0
    // and 0.5.
    w.mouseDrag(300, 150);
    EXPECT_FLOAT_EQ(g.GetDrawScale(), 1.5f);
    EXPECT_EQ(w.windowWidth(), 300);
    EXPECT_EQ(w.windowHeight(), 150);
    EXPECT_EQ(g.Width(), 200);  // design size unchanged
    w.mouseDrag(1000, 1000);
    EXPECT_FLOAT_EQ(g.GetDrawScale(), 2.0f);
    w.mouseDrag(10, 10);
    EXPECT_FLOAT_EQ(g.GetDrawScale(), 0.5f);
    w.mouseUp(10, 10);
    EXPECT_FALSE(g.GetResizingInProgress());
    // The grip keeps 20 window pixels at any scale.
    EXPECT_FLOAT_EQ(g.GetCornerResizer()->GetRECT().W() * g.GetDrawScale(), 20.0f);
}

TEST_F(Graphics, CornerResizerSizeModeRelaysOut) {
    HeadlessWindow w(g);
    // The order is minimum and maximum width, then minimum and maximum height. The direct Resize
    // at the end is held to them too: 1000 becomes 400 and 10 becomes 50.
    g.SetSizeConstraints(100, 400, 50, 200);
    int layouts = 0;
    g.SetLayoutFunc([&](IGraphics*) { ++layouts; });
    g.AttachCornerResizer(EUIResizerMode::Size, true);
    w.mouseDown(195, 95);
    w.mouseDrag(300, 180);
    w.mouseUp(300, 180);
    EXPECT_EQ(g.Width(), 300);
    EXPECT_EQ(g.Height(), 180);
    // Only a lower bound, so the test does not fix how many times a drag lays out.
    EXPECT_GE(layouts, 1);
    EXPECT_EQ(g.GetCornerResizer()->GetRECT().R, 300);
    g.Resize(1000, 10, 1);
    EXPECT_EQ(g.Width(), 400);
    EXPECT_EQ(g.Height(), 50);
}

TEST_F(Graphics, IdleTimerRepaintsOnlyDirtyControlsAndBoundControlsReachTheHost) {
    HeadlessWindow w(g);
    auto* a = g.AttachControl(new Probe(IRECT(0, 0, 100, 100), &log, "A", COLOR_RED, 2));
    EXPECT_DOUBLE_EQ(a->GetValue(), 0.5);  // took the parameter's value when attached
    // The first tick paints the newly attached control; the second finds nothing dirty and draws
    // no frame.
    EXPECT_TRUE(w.tick());
    EXPECT_FALSE(w.tick());
    a->SetValue(0.75);
    // Passing true also sends the value to the host. Only "set" is logged, with no begin or end
    // around it.
    a->SetDirty(true);
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"set 2 0.75"}));
    EXPECT_TRUE(w.tick());
    EXPECT_EQ(w.frames(), 2);
    // The control already holds 0.75, so the same value coming back from the host must not cause a
    // repaint.
    a->SetValueFromDelegate(0.75);
    EXPECT_FALSE(w.tick());
}

TEST_F(Graphics, DrawingFollowsDrawAndScreenScaleAndClipsToTheControl) {
    // Screen scale 2 and draw scale 1.5 multiply to 3 pixels per design unit, hence 600 by 300 for
    // a 200 by 100 design.
    HeadlessWindow w(g, 2.0f);
    g.Resize(200, 100, 1.5f);
    g.AttachControl(new Probe(IRECT(10, 10, 20, 20), &log, "A", COLOR_BLUE));
    auto* h = g.AttachControl(new Probe(IRECT(100, 10, 120, 20), &log, "H", COLOR_GREEN));
    h->Hide(true);
    w.render();
    EXPECT_EQ(w.pixelWidth(), 600);
    EXPECT_EQ(w.pixelHeight(), 300);
    // Design (10..20) -> window (15..30) -> pixels (30..60).
    EXPECT_EQ(w.pixel(31, 31), (kv::canvas::Rgba{0, 0, 255, 255}));
    EXPECT_EQ(w.pixel(58, 58), (kv::canvas::Rgba{0, 0, 255, 255}));
    // Two pixels outside the edge on either side. The probe's oversized path would reach pixel
    // 210, so only clipping keeps these transparent.
    EXPECT_EQ(w.pixel(28, 45).a, 0);  // clipped to the control's rectangle
    EXPECT_EQ(w.pixel(62, 45).a, 0);
    // The hidden control would cover pixels 300..360 by 30..60, and this is its middle.
    EXPECT_EQ(w.pixel(330, 45).a, 0);  // hidden
}

TEST_F(Graphics, PromptsUrlsClipboardAndCursor) {
    HeadlessWindow w(g);
    std::string file = "old.txt", path = "/tmp";
    // An answer queued beforehand makes the next prompt return at once with the file and path
    // overwritten.
    w.queuePromptAnswer("report.csv", "/home/u");
    g.PromptForFile(file, path, EFileAction::Save, "csv");
    EXPECT_EQ(file, "report.csv");
    EXPECT_EQ(path, "/home/u");
    EXPECT_EQ(w.lastPromptAction(), EFileAction::Save);
    // A start value no answer gives, so that a callback not yet run differs from a cancelled one,
    // which delivers an empty name.
    std::string got = "<none>";
    g.PromptForFile(file, path, EFileAction::Open, "", [&](const std::string& f, const std::string&) { got = f; });
    EXPECT_TRUE(w.promptPending());
    EXPECT_EQ(got, "<none>");
    w.answerPrompt("", "");  // cancelled
    EXPECT_EQ(got, "");
    std::string dir = "/x";
    g.PromptForDirectory(dir, nullptr);  // nothing queued, nothing answered: cancelled
    EXPECT_EQ(dir, "");
    EXPECT_TRUE(g.OpenURL("https://example.org/help"));
    EXPECT_FALSE(g.OpenURL(""));
    EXPECT_EQ(w.openedUrls(), (std::vector<std::string>{"https://example.org/help"}));
    EXPECT_TRUE(g.SetTextInClipboard("L30"));
    std::string clip;
    EXPECT_TRUE(g.GetTextFromClipboard(clip));
    EXPECT_EQ(clip, "L30");
    g.SetMouseCursor(ECursor::HAND);
    EXPECT_EQ(w.cursor(), ECursor::HAND);
}

TEST_F(Graphics, MissingFaceGetsTheStandInUnderItsName) {
    HeadlessWindow w(g);
    g.SetResourceDirectory("/nonexistent");
    EXPECT_TRUE(g.LoadFont("Michroma", "Michroma-Regular.ttf"));
    EXPECT_TRUE(g.FontIsStandIn("Michroma"));
    EXPECT_GE(nvgFindFont(g.GetNVGContext(), "Michroma"), 0);
    // Needs the DejaVu font installed at this path; the absolute name loads although the resource
    // directory does not exist.
    EXPECT_TRUE(g.LoadFont("Real", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    EXPECT_FALSE(g.FontIsStandIn("Real"));
}

TEST_F(Graphics, ControlsByTagAndGroup) {
    g.AttachControl(new Probe(IRECT(0, 0, 1, 1), &log, "A"), 7, "tabs");
    g.AttachControl(new Probe(IRECT(0, 0, 1, 1), &log, "B"), kNoTag, "tabs");
    g.AttachControl(new Probe(IRECT(0, 0, 1, 1), &log, "C"));
    EXPECT_EQ(static_cast<Probe*>(g.GetControlWithTag(7))->name, "A");
    int n = 0;
    // Visits A and B only, since C was attached without a group. Showing the control with tag 7
    // afterwards brings back A alone.
    g.ForControlInGroup("tabs", [&](IControl* c) {
        c->Hide(true);
        ++n;
    });
    EXPECT_EQ(n, 2);
    EXPECT_FALSE(g.GetControl(2)->IsHidden());
    g.HideControl(7, false);
    EXPECT_FALSE(g.GetControl(0)->IsHidden());
    g.RemoveAllControls();
    EXPECT_EQ(g.NControls(), 0);
}

}  // namespace

namespace {
std::vector<std::string> gWarnings;
// The text is copied into a string, so the line need not outlive the call.
void keepWarning(const char* line) { gWarnings.push_back(line); }
}  // namespace

TEST(GraphicsWarnings, EachKindIsReportedAtOnceThenAtMostOnceAMinuteWithTheCountSince) {
    using kv::gfx::GraphicsTrouble;
    const std::string late = "graphics: the graphics driver returned no buffer within 0.5 s, drawing anyway";
    const std::string skipped = "graphics: frame skipped, no drawable from the system";
    struct Case {
        GraphicsTrouble kind;
        double at;          // seconds
        const char* line;  // "": no line
    };
    // 30 late buffers within a minute: the first at once, the next one a minute later with
    // the 30 since; a skipped frame keeps its own count and minute.
    std::vector<Case> cases{{GraphicsTrouble::Late, 100.0, " (1 times)"}};
    // Times 102 to 158, all within a minute of the first report at 100.
    for (int i = 1; i < 30; ++i) cases.push_back({GraphicsTrouble::Late, 100.0 + i * 2, ""});
    cases.push_back({GraphicsTrouble::Skipped, 130.0, " (1 times)"});
    cases.push_back({GraphicsTrouble::Late, 159.9, ""});
    // Exactly 60 s after the last line, which is enough. The count takes in the 29 from the loop,
    // the one at 159.9 and this one: 31.
    cases.push_back({GraphicsTrouble::Late, 160.0, " (31 times)"});
    // Earlier than the entry before it, which is harmless because each kind measures from its own
    // last line: 20 s after 130 is too soon, and 190 is a full minute.
    cases.push_back({GraphicsTrouble::Skipped, 150.0, ""});
    cases.push_back({GraphicsTrouble::Skipped, 190.0, " (2 times)"});
    kv::gfx::resetGraphicsTrouble();
    kv::gfx::setGraphicsWarningSink(keepWarning);
    for (const auto& c : cases) {
        gWarnings.clear();
        const bool written = kv::gfx::noteGraphicsTrouble(c.kind, c.at);
        const std::string want = *c.line ? (c.kind == GraphicsTrouble::Late ? late : skipped) + c.line : "";
        EXPECT_EQ(written, *c.line != 0) << c.at;
        EXPECT_EQ(gWarnings, *c.line ? std::vector<std::string>{want} : std::vector<std::string>{}) << c.at;
    }
    // Without a sink the lines go nowhere, and the counting goes on.
    kv::gfx::setGraphicsWarningSink(nullptr);
    gWarnings.clear();
    // 240 s after the last late line, so one is due; the return value says so even when no sink
    // receives it.
    EXPECT_TRUE(kv::gfx::noteGraphicsTrouble(GraphicsTrouble::Late, 400.0));
    EXPECT_TRUE(gWarnings.empty());
    kv::gfx::resetGraphicsTrouble();
}
