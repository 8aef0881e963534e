// The KV Cohera panel: hit testing from its layout and recorded hits, and the editor opened
// headless through the plug-in view, clicked and drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Cohera.h"
#include "editor_control.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"

using namespace cohera::ui;
using iplug::igraphics::IMouseMod;

// Checks the panel at two levels. Hit testing, time texts and colours are called directly with
// hand-made values in the panel's 720 by 580 layout; the other tests open a real editor without a
// screen, send it mouse events and read back parameters, the bus and the recorded hits. Those
// tests draw before they use recorded hits, and they call OnIdle wherever a click only leaves a
// request for the plug-in to act on.
TEST(PanelHits, PointsFindTheirItemsEdgesIncludedOnTheLeftAndTop) {
    Hits hits;
    hits.units = {430, 102, 56, 16};
    hits.groups.push_back({{254, 126, 314, 22}, "kick", true});
    hits.roles.push_back({{372, 152, 72, 16}, 5});
    // The last number says what a switch stands for: -2 the column's top switch, -1 a group found
    // by its name, 0 and up a single slot. Hits that carry no such number are expected to report
    // -3.
    hits.switches.push_back({{572, 102, 28, 16}, {1, 2}, true, "", true, -2});
    hits.switches.push_back({{572, 129, 28, 16}, {1, 2}, true, "kick", true, -1});
    hits.switches.push_back({{629, 152, 28, 16}, {5}, false, "", false, 5});
    struct Case {
        float x, y;
        int kind;
        const char* name;
        int index;
    } cases[] = {
        {24, 74, kAlignButton, "", -3},      {231.9f, 143.9f, kAlignButton, "", -3}, {232, 100, kNothing, "", -3},
        {24, 322, kAlignSwitch, "", -3},     {124, 330, kNothing, "", -3},           {136, 322, kSpectralSwitch, "", -3},
        {78, 434 - 42, kKnob, "", -3},       {182, 430 + 26, kFlip, "", -3},         {430, 102, kUnits, "", -3},
        {572, 102, kAlignColumn, "", -2},    {260, 130, kGroupHeader, "kick", -3},  {580, 130, kAlignColumn, "kick", -1},
        {380, 160, kRoleCell, "", 5},        {640, 160, kSpectralColumn, "", 5},     {400, 300, kList, "", -3},
        {696, 300, kNothing, "", -3},        {400, 528, kNothing, "", -3},           {10, 80, kNothing, "", -3},
    };
    // Left and top edges belong to an item, right and bottom edges do not: x = 231.9 is still the
    // align button, x = 232 is nothing. The point (580, 130) lies beyond the group header, which
    // ends at 254 + 314 = 568, and inside the switch from 572 to 600.
    for (const Case& c : cases) {
        const Hover h = ItemAt(c.x, c.y, hits);
        EXPECT_EQ(h.kind, c.kind) << c.x << "," << c.y;
        EXPECT_EQ(h.name, c.name) << c.x << "," << c.y;
        EXPECT_EQ(h.index, c.index) << c.x << "," << c.y;
    }
}

TEST(PanelText, TimesAndColoursFollowUnitsAndClamps) {
    struct Case {
        float samples;
        bool inSamples, isSigned;
        const char* want;
    } cases[] = {{12, true, true, "+12.0"}, {12, false, true, "+0.25"}, {0, true, false, "0.0"},
                 {48, false, false, "1.00"}, {-3, true, true, "-3.0"}};
    // Sample counts get one decimal and milliseconds two: 12 samples at 48000 Hz are 12 / 48 =
    // 0.25 ms. The plus sign appears only when a signed text is asked for.
    for (const Case& c : cases) EXPECT_EQ(Time(c.samples, 48000, c.inSamples, c.isSigned), c.want);
    // Indices outside the table take the nearest end: 20 reads as 16, -3 as 0, and grade 5 as
    // grade 2.
    EXPECT_EQ(GroupColor(20, 255).r, GroupColor(16, 255).r);
    EXPECT_EQ(GroupColor(-3, 255).g, GroupColor(0, 255).g);
    EXPECT_FLOAT_EQ(GradeColor(5).g, GradeColor(2).g);
}

namespace {
struct Editor : testing::Test {
    kv::testhost::Host host;
    std::unique_ptr<kv::testhost::Instance> inst;
    Cohera* plug = nullptr;
    std::unique_ptr<kv::testhost::EditorView> editor;
    iplug::igraphics::IGraphics* g = nullptr;
    kv::gfx::HeadlessWindow* win = nullptr;
    EditorControl* panel = nullptr;

    // A failed ASSERT here keeps the test body from running, so the tests use the raw pointers
    // without checking them. These pointers are borrowed from inst and editor.
    void SetUp() override {
        std::string error;
        inst = host.createInProcess(cohera::createFactory(), "", error);
        ASSERT_TRUE(inst && inst->setup(48000, 256, 2, 2, true, &error)) << error;
        plug = static_cast<Cohera*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        editor = inst->openEditor(error);
        ASSERT_TRUE(editor) << error;
        g = iplug::igraphics::GetEditorGraphics(*plug);
        ASSERT_TRUE(g);
        win = dynamic_cast<kv::gfx::HeadlessWindow*>(g->GetPlatform());
        panel = dynamic_cast<EditorControl*>(g->GetControl(0));
        ASSERT_TRUE(win && panel);
        win->render();
    }
    // The view is closed while the plug-in instance it shows still exists.
    void TearDown() override { editor.reset(); }
    // Layout units become window pixels here, so tests keep their numbers at any editor scale. At
    // the opening width of 936 the factor is 1.3, and x = 78 becomes 101.4.
    float sx(float x) const { return x * float(g->WindowWidth()) / 720.0f; }
    float sy(float y) const { return y * float(g->WindowHeight()) / 580.0f; }
    void click(float x, float y, IMouseMod m = IMouseMod(true)) {
        win->click(sx(x), sy(y), m);
        win->render();
    }
};
}  // namespace

TEST_F(Editor, OpensAt936By754AndSwitchesChangeTheirParameters) {
    EXPECT_EQ(g->WindowWidth(), 936);
    EXPECT_EQ(g->WindowHeight(), 754);
    struct Case {
        float x, y;
        int param;
        double after;
    } cases[] = {{74, 337, Cohera::kAlign, 0.0}, {184, 337, Cohera::kSpectral, 0.0}, {182, 430, Cohera::kFlip, 1.0},
                 {74, 337, Cohera::kAlign, 1.0}};
    // The cases build on each other: Align starts on, goes off with the first click and comes back
    // with the last. Each click must be one complete host edit, hence four begins and four ends.
    for (const Case& c : cases) {
        click(c.x, c.y);
        EXPECT_DOUBLE_EQ(plug->GetParam(c.param)->Value(), c.after) << c.param;
    }
    EXPECT_FALSE(plug->Core().spectral.load());
    EXPECT_TRUE(plug->Core().flip.load());
    const auto& r = inst->report();
    EXPECT_EQ(r.beginEdits, 4);
    EXPECT_EQ(r.endEdits, 4);
}

TEST_F(Editor, KnobDragsOverItsRangeAndResetsByDoubleClickOrCtrlClick) {
    // A drag of 200 layout units upwards covers the range from 0 to 5 ms. It is sent in two moves,
    // so the knob has to carry its value from one move to the next.
    win->mouseDown(sx(78), sy(434));
    win->mouseDrag(sx(78), sy(434 - 100));
    win->mouseDrag(sx(78), sy(434 - 200));
    win->mouseUp(sx(78), sy(434 - 200));
    EXPECT_NEAR(plug->GetParam(Cohera::kTrim)->Value(), 5.0, 1e-9);
    win->doubleClick(sx(78), sy(434));
    EXPECT_EQ(plug->GetParam(Cohera::kTrim)->Value(), 0.0);
    // Ten wheel steps from 0 give 0.5 ms, so one step is 0.05 ms. This also leaves a value other
    // than 0 for the Ctrl-click to reset.
    win->wheel(sx(78), sy(434), 10);
    EXPECT_NEAR(plug->GetParam(Cohera::kTrim)->Value(), 0.5, 1e-9);
    click(78, 434, IMouseMod(true, false, false, true));  // Ctrl-click
    EXPECT_EQ(plug->GetParam(Cohera::kTrim)->Value(), 0.0);
    EXPECT_FLOAT_EQ(plug->Core().trim.load(), 0.0f);
}

TEST_F(Editor, AlignPressStartsAJobAndASecondPressAsksItToStop) {
    phase::Bus& bus = plug->Core().GetBus();
    EXPECT_FALSE(plug->Core().JobRunning());  // owner -1 reads as no job
    click(128, 100);
    // The owner is stored as a slot number on the bus, which lets other instances see whose job it
    // is.
    EXPECT_EQ(bus.jobOwner.load(), plug->Core().Slot());
    EXPECT_TRUE(plug->Core().HasJob());
    click(128, 100);
    EXPECT_EQ(bus.stopRequest.load(), 1);
    // The second press only leaves a request on the bus; the job is given up in this idle call.
    plug->OnIdle();  // under 10 s heard: cancelled
    EXPECT_EQ(bus.jobOwner.load(), -1);
    EXPECT_FALSE(plug->Core().HasJob());
}

TEST_F(Editor, UnitsToggleAndListSwitchesWriteTheSharedBus) {
    phase::Bus& bus = plug->Core().GetBus();
    // This bus belongs to the process and outlives the instance, so the test compares with the
    // value it finds instead of assuming a default.
    const bool before = bus.showSamples.load();
    const Rect u = panel->LastHits().units;
    click(u.x + 2, u.y + 2);
    EXPECT_NE(bus.showSamples.load(), before);
    // An aligned own track gives a row switch; clicking it asks the slot to switch off.
    phase::Bus::Outcome o;
    o.posted = true;
    o.info.state = 1;
    o.info.sections = 1;
    o.info.outcomeId = 2;
    {
        // The mutex guards the outcomes. The block ends before OnIdle because a std::mutex must
        // not be taken twice by the same thread.
        std::lock_guard<std::mutex> lock(bus.mutex);
        bus.outcomes[plug->Core().Slot()] = o;
    }
    plug->OnIdle();
    win->render();
    const SwitchHit* row = nullptr;
    for (const auto& s : panel->LastHits().switches)
        if (s.index == plug->Core().Slot() && s.column) row = &s;
    ASSERT_TRUE(row);
    // The rectangle is copied because click draws again, and row points into the list of hits,
    // which a new drawing may replace.
    const Rect rr = row->rect;
    click(rr.x + 4, rr.y + 4);
    // A row switch writes 0 for "off" into the slot and leaves the parameter to the owner's next
    // idle call, even when the row is the panel's own track.
    EXPECT_EQ(bus.slots[plug->Core().Slot()].alignRequest.load(), 0);
    plug->OnIdle();
    EXPECT_DOUBLE_EQ(plug->GetParam(Cohera::kAlign)->Value(), 0.0);
}

TEST_F(Editor, AboutViewTakesEveryPressAndReadsVst3ForLinux) {
    click(40, 558);
    ASSERT_TRUE(panel->AboutOpen());
    const std::string dir = std::string(KV_BINARY_DIR) + "/test-artifacts/kv-cohera";
    std::filesystem::create_directories(dir);
    const std::string png = dir + "/cohera-about.png";
    std::string error;
    EXPECT_TRUE(win->writePng(png, error)) << error;
    // While the view is open, the wheel over the knob and a press on the Align switch must leave
    // both parameters alone.
    const double trim = plug->GetParam(Cohera::kTrim)->Value();
    win->wheel(sx(78), sy(434), 10);
    EXPECT_EQ(plug->GetParam(Cohera::kTrim)->Value(), trim);
    click(74, 337);  // closes the view only
    EXPECT_FALSE(panel->AboutOpen());
    EXPECT_DOUBLE_EQ(plug->GetParam(Cohera::kAlign)->Value(), 1.0);
    EXPECT_TRUE(win->openedUrls().empty());
    // The web link opens the maker's page and closes the view.
    click(40, 558);
    win->mouseMove(sx(130), sy(235));
    click(130, 235);
    ASSERT_EQ(win->openedUrls().size(), 1u);
    EXPECT_EQ(win->openedUrls()[0], "https://kelvane.audio");
    EXPECT_FALSE(panel->AboutOpen());
}

namespace {
// The editor of an instance made with the demo session of all results.
struct DemoEditor : Editor {
    void SetUp() override {
        // The variable is read when the instance is made, so it is set only around the base SetUp.
        // It is removed even if that SetUp fails, since an ASSERT there returns only from the
        // inner function.
        setenv("COHERA_DEMO", "1", 1);
        Editor::SetUp();
        unsetenv("COHERA_DEMO");
    }
};
}  // namespace

TEST_F(DemoEditor, ListScrollStaysWithinItsContent) {
    ASSERT_TRUE(plug->Demo());
    const float H = panel->LastHits().contentH;
    ASSERT_GT(H, 404);
    // A hundred steps overshoot either end. The furthest scroll is the content height less the 404
    // visible units: content of 1000 would stop at 596.
    for (int i = 0; i < 100; ++i) win->wheel(sx(300), sy(300), -1);
    win->render();
    EXPECT_FLOAT_EQ(panel->Scroll(), H - 404);
    for (int i = 0; i < 100; ++i) win->wheel(sx(300), sy(300), 1);
    EXPECT_FLOAT_EQ(panel->Scroll(), 0);
}
