// KV Vantor's editor opened headless through the test host, with HOME a temporary folder that
// holds KV Orvane, the outside peers and the two-class test module: the hit map, the browser,
// keys, the wheel, menus, slot and value drags, and frames written to build/test-artifacts/vantor/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "KVVantor.h"
#include "container_control.h"
#include "fake_plugin.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/apphost/build_date.h"
#include "kv/gfx/headless.h"
#include "kv/gfx/testing/xvfb.h"
#include "kv/scoped_env.h"
#include "kv/testhost.h"
#include "pc/load_guard.h"
#include "pc/ui/browser.h"

#include <X11/Xlib.h>
// Xlib's macros would rename the areas and buttons of the view.
#undef None
#undef Bool
#undef Status

namespace fs = std::filesystem;
using iplug::IKeyPress;
using iplug::igraphics::IMouseMod;
using pc::ui::Area;
using pc::ui::Button;

namespace {

const fs::path kOut = fs::path(KV_BINARY_DIR) / "test-artifacts" / "vantor";

// "fake:GAIN_DB" loads a FakePlugin; anything else goes to the real loader.
pc::LoadResult FakeOrReal(const pc::PluginRef& ref, double rate, int block, int channels) {
    // sscanf answers 1 when a number follows "fake:", so "fake:0" gives a plug-in of 0 dB. The
    // path "gone" stands for a file that has disappeared and fails with a fixed error, without
    // touching the disk.
    double gain = 0;
    if (std::sscanf(ref.path.c_str(), "fake:%lf", &gain) == 1) {
        auto p = std::make_shared<vantor_test::FakePlugin>(gain, 0);
        p->ref = ref;
        p->Prepare(rate, block, channels);
        return {p, {}};
    }
    if (ref.path == "gone") return {nullptr, "Plugin file not found"};
    return pc::GuardedLoadPlugin(ref, rate, block, channels);
}

// A reference that FakeOrReal turns into a unity-gain plug-in; the tests tell such plug-ins apart
// by name alone.
pc::PluginRef Fake(const char* name) { return {0, "fake:0", "", name, "Maker", ""}; }

// Shared fixture: a temporary home filled with real modules, one in-process instance with its
// editor, and helpers that send input in view units. The home is declared early so that it is
// destroyed after the instance that scans it.
struct VantorEditor : testing::Test {
    // Built on the 3rd, for every editor opened here: the compiler writes two blanks before a
    // day below the 10th, which the About card must not show.
    const kv::apphost::CompilerDateOverride built{"Feb  3 2031"};
    std::unique_ptr<kv::test::TempHome> home;
    std::unique_ptr<kv::test::ScopedEnv> clapPath;
    kv::testhost::Host host;
    std::unique_ptr<kv::testhost::Instance> inst;
    KVVantor* plug = nullptr;
    std::unique_ptr<kv::testhost::EditorView> view;
    iplug::igraphics::IGraphics* g = nullptr;
    kv::gfx::HeadlessWindow* win = nullptr;
    pc::ContainerControl* control = nullptr;
    // The plug-in's clock in seconds. It moves when Tick or a test changes it, so timed behaviour
    // doesn't depend on the speed of the machine.
    double now = 1000;

    // The order counts: the folders are filled before the instance exists, and the clock and the
    // loader are in place before the editor opens or a slot is loaded.
    void SetUp() override {
        const fs::path build(KV_BINARY_DIR);
        home = std::make_unique<kv::test::TempHome>("vantor-editor");
        // Points the CLAP search path at a folder that isn't created here, so a value set on the
        // developer's machine can't add plug-ins to the list.
        clapPath = std::make_unique<kv::test::ScopedEnv>("CLAP_PATH", (home->root / "no-clap").string());
        const fs::path vst3 = home->root / ".vst3", clap = home->root / ".clap";
        fs::create_directories(vst3);
        fs::create_directories(clap);
        for (const fs::path& b : {build / "plugins/KV Orvane.vst3", build / "testplugins/Delay Gain DPF.vst3",
                                  build / "testplugins/Interop Gain JUCE.vst3", build / "testplugins/KV Test Pair.vst3"}) {
            // Skipping returns from SetUp with the pointers still null. TearDown runs all the same
            // and copes, since resetting an empty pointer does nothing.
            if (!fs::exists(b)) GTEST_SKIP() << b << " was not built";
            fs::copy(b, vst3 / b.filename(), fs::copy_options::recursive);
        }
        // The CLAP build is optional: without it the fixture still starts, with just the VST3
        // modules in the list.
        if (fs::exists(build / "testplugins/Delay Gain DPF.clap"))
            fs::copy(build / "testplugins/Delay Gain DPF.clap", clap / "Delay Gain DPF.clap");
        std::string error;
        inst = host.createInProcess(vantor::createFactory(), "", error);
        ASSERT_TRUE(inst) << error;
        ASSERT_TRUE(inst->setup(48000, 512, 2, 2, true, &error)) << error;
        plug = static_cast<KVVantor*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        // The lambda reads the fixture's member at each call, so a later change to now is seen at
        // once.
        plug->SetClock([this] { return now; });
        plug->SetLoader(FakeOrReal);
        view = inst->openEditor(error);
        ASSERT_TRUE(view) << error;
        g = iplug::igraphics::GetEditorGraphics(*plug);
        ASSERT_TRUE(g);
        // Both casts give null when the editor runs on another platform class or tag 0 belongs to
        // another control; the assertion below stops the test before either is used.
        win = dynamic_cast<kv::gfx::HeadlessWindow*>(g->GetPlatform());
        control = dynamic_cast<pc::ContainerControl*>(g->GetControlWithTag(0));
        ASSERT_TRUE(win && control);
        // Linked into this program, the editor finds no bundle resources: the faces come from
        // where the build fetched them (DejaVu stands in without them).
        g->SetResourceDirectory(KV_SOURCE_DIR "/third_party/fonts");
        g->LoadFont("Michroma", "Michroma-Regular.ttf");
        g->LoadFont("Saira", "Saira-Medium.ttf");
        g->LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
        fs::create_directories(kOut);
        Tick();
    }
    // The view belongs to the instance's editor, so it goes first.
    void TearDown() override {
        view.reset();
        inst.reset();
    }
    // The live display, not a copy. What a test writes here is what the next hit test or frame
    // sees, until the plug-in updates it.
    pc::ui::DisplayData& D() { return control->Display(); }
    // The clock advances before the idle call, so the idle work sees the new time. A test that
    // needs an exact time sets now and calls control->Tick() itself.
    void Tick(double dt = 0.2) {
        now += dt;
        plug->OnIdle();
    }
    // The window takes pixels while the layout is in view units, so coordinates are multiplied by
    // this before they are sent.
    float S() const { return g->GetDrawScale(); }
    // Press and release at one point, then an idle tick, so that work the editor puts off until
    // idle is done when the test looks.
    void Click(float x, float y, IMouseMod mod = IMouseMod(true)) {
        win->click(x * S(), y * S(), mod);
        Tick();
    }
    void RightClick(float x, float y) { Click(x, y, IMouseMod(false, true)); }
    // Answers whether the editor took the key; false means it is left to the host. The answer is
    // stored before the tick, which may change the editor's state.
    bool Key(const char* text, int vk, bool ctrl = false) {
        const bool handled = win->keyDown(IKeyPress(text, vk, false, ctrl));
        Tick();
        return handled;
    }
    // Sends one key press per UTF-8 character, as a keyboard would. The lead byte gives the
    // length: 0xC3 masked with 0xE0 is 0xC0, so the two bytes of an accented letter go out
    // together. The text has to be valid UTF-8.
    void Type(const std::string& text) {
        for (size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
            Key(text.substr(i, n).c_str(), 0);
            i += n;
        }
    }
    // Middle of a chain column: columns start at 54 and repeat every 231 units, so chain 1 gives
    // 385. Chains and slots count from 0 here, though the screen shows letters and numbers from 1.
    static float SlotX(int chain) { return 54 + 231.f * float(chain) + 100; }
    // Middle of a slot row: rows start at 168 and repeat every 40 units, so slot 2 gives 265.
    static float SlotY(int slot) { return 168 + 40.f * float(slot) + 17; }
    // Renders a frame, keeps it as a PNG and answers the texts it drew.
    std::string Frame(const std::string& name) {
        // Recording must be on before the render, and the texts are taken before it is switched
        // off again.
        kv::canvas::recordTexts(g->GetNVGContext(), true);
        win->render();
        std::string texts;
        for (const auto& t : kv::canvas::takeTexts(g->GetNVGContext())) texts += t.text;
        kv::canvas::recordTexts(g->GetNVGContext(), false);
        std::string error;
        // A picture that can't be written fails the test but doesn't stop it, so the caller still
        // gets its texts to check.
        EXPECT_TRUE(win->writePng((kOut / name).string(), error)) << error;
        return texts;
    }
    std::vector<std::string> RowNames() {
        std::vector<std::string> names;
        for (const auto& r : D().browser.rows) names.push_back(r.name);
        return names;
    }
};

}  // namespace

// Points sit just inside and just outside the edges, such as 548.9 and 549 for the two mode
// segments, so a shifted or overlapping area shows up. One loaded and one missing slot are needed
// because just the loaded one has a bypass switch.
TEST_F(VantorEditor, HitMapFindsEveryAreaAndButtonAndNothingInTheGaps) {
    plug->LoadIntoSlot(0, 2, Fake("Comp"));
    plug->LoadIntoSlot(0, 3, pc::PluginRef{0, "gone", "", "Gone", "", ""});
    Tick();
    struct Case {
        const char* what;
        // Changes the display before the hit, for areas that exist in one mode or under an open
        // overlay; null keeps the plain view.
        std::function<void(pc::ui::DisplayData&)> state;
        float x, y;
        int chain, index;
        Area area;
        Button button;
        bool onBypass;
    } cases[] = {
        {"brand opens About", nullptr, 100, 50, -1, -1, Area::None, Button::About, false},
        {"rescan", nullptr, 803, 38, -1, -1, Area::None, Button::Rescan, false},
        {"rescan right edge is open", nullptr, 904, 50, -1, -1, Area::None, Button::None, false},
        {"blind", nullptr, 700, 77.9f, -1, -1, Area::None, Button::Blind, false},
        {"gear", nullptr, 930, 50, -1, -1, Area::None, Button::Settings, false},
        {"compare segment", nullptr, 548.9f, 50, -1, -1, Area::None, Button::ModeCompare, false},
        {"rack segment", nullptr, 549, 50, -1, -1, Area::None, Button::ModeRack, false},
        {"mode switch in blind mode", [](auto& d) { d.blind = true; }, 549, 50, -1, -1, Area::None, Button::None,
         false},
        {"chain header", nullptr, 54 + 231 + 154.9f, 120, 1, -1, Area::ChainHeader, Button::None, false},
        {"chain bypass", nullptr, 54 + 231 + 155, 120, 1, -1, Area::ChainBypass, Button::None, false},
        {"slot body of a loaded slot", nullptr, 54 + 168.9f, SlotY(2), 0, 2, Area::Slot, Button::None, false},
        {"slot switch of a loaded slot", nullptr, 54 + 169, SlotY(2), 0, 2, Area::Slot, Button::None, true},
        {"slot switch spot of a missing slot", nullptr, 54 + 190, SlotY(3), 0, 3, Area::Slot, Button::None, false},
        {"gap between slots", nullptr, 100, 205, -1, -1, Area::None, Button::None, false},
        {"gap between columns", nullptr, 54 + 199.5f, 300, -1, -1, Area::None, Button::None, false},
        {"match", nullptr, 60, 560, 0, -1, Area::Match, Button::None, false},
        {"trim", nullptr, 60, 600, 0, -1, Area::Trim, Button::None, false},
        {"dry/wet in Chain Compare", nullptr, 60, 640, -1, -1, Area::None, Button::None, false},
        {"dry/wet in Rack", [](auto& d) { d.mode = 1; }, 60, 640, 0, -1, Area::DryWet, Button::None, false},
        {"blind column", [](auto& d) { d.blind = true; }, 44 + 231 * 3 + 218.9f, 673.9f, 3, -1, Area::BlindColumn,
         Button::None, false},
        {"settings window switch", [](auto& d) { d.settingsOpen = true; }, 80 + 168 * 2, 210, -1, -1, Area::None,
         Button::WindowIntegrated, false},
        {"settings response up", [](auto& d) { d.settingsOpen = true; }, 261, 380, -1, -1, Area::None,
         Button::ResponseUp, false},
        {"settings value between the stepper buttons", [](auto& d) { d.settingsOpen = true; }, 200, 380, -1, -1,
         Area::None, Button::None, false},
        {"settings over a chain column", [](auto& d) { d.settingsOpen = true; }, SlotX(3), SlotY(0), -1, -1,
         Area::None, Button::None, false},
        {"browser close", [](auto& d) { d.browser.open = true; }, 900, 110, -1, -1, Area::None, Button::BrowserClose,
         false},
        {"browser search", [](auto& d) { d.browser.open = true; }, 64, 158, -1, -1, Area::None, Button::BrowserSearch,
         false},
        {"browser CLAP segment", [](auto& d) { d.browser.open = true; }, 935, 180, -1, -1, Area::None,
         Button::FormatClap, false},
        {"browser vendor grouping", [](auto& d) { d.browser.open = true; }, 182, 230, -1, -1, Area::None,
         Button::GroupByVendor, false},
        {"browser group below the list", [](auto& d) { d.browser.open = true; }, 100, 600, -1, -1, Area::None,
         Button::None, false},
        {"browser row with scroll",
         [](auto& d) {
             // The point lies in the tenth visible row, index 9. With the list scrolled by 15 that
             // is row 15 + 9 = 24, the last of the 25.
             d.browser.open = true;
             d.browser.rows.resize(25);
             d.browser.rowScroll = 15;
         },
         400, 260 + 40 * 9 + 39.9f, -1, 24, Area::BrowserRow, Button::None, false},
        {"browser column titles", [](auto& d) { d.browser.open = true; }, 400, 240, -1, -1, Area::None, Button::None,
         false},
        {"About link", [](auto& d) { d.aboutOpen = true; }, 226, 303, -1, -1, Area::None, Button::AboutLink, false},
        {"About card elsewhere", [](auto& d) { d.aboutOpen = true; }, 100, 50, -1, -1, Area::None, Button::None,
         false},
    };
    const pc::ui::DisplayData saved = D();
    for (const Case& c : cases) {
        // Each case starts from the saved display; otherwise an overlay opened by one case would
        // cover the areas of the next.
        D() = saved;
        if (c.state) c.state(D());
        const pc::ui::HitTarget t = control->Hit(c.x, c.y);
        EXPECT_EQ(t.chain, c.chain) << c.what;
        EXPECT_EQ(t.index, c.index) << c.what;
        // Compared as int so that a failure prints readable numbers for the enum values.
        EXPECT_EQ(int(t.area), int(c.area)) << c.what;
        EXPECT_EQ(int(t.button), int(c.button)) << c.what;
        EXPECT_EQ(t.onBypass, c.onBypass) << c.what;
    }
    D() = saved;
}

TEST_F(VantorEditor, ClickingAnEmptySlotOpensTheBrowserWhereTypingFiltersAndEscapeClearsThenCloses) {
    Click(SlotX(1), SlotY(2));
    // A reference into the live display, so the checks below follow each key without fetching it
    // again.
    const auto& b = D().browser;
    ASSERT_TRUE(b.open);
    EXPECT_EQ(b.chain, 1);
    EXPECT_EQ(b.slot, 2);
    // The list of installed plug-ins has been filled by the time the browser is open.
    EXPECT_TRUE(plug->InstalledFilled());
    // Kept to prove later that clearing the query brings back the whole list.
    const size_t all = b.rows.size();
    EXPECT_GE(all, 5u) << "Orvane, the DPF and JUCE peers, the pair module and the CLAP file";
    Type("pair");
    EXPECT_EQ(RowNames(), std::vector<std::string>{"Test Pair"}) << "the maker's own prefix is tidied away";
    // One character of two bytes. It goes into the query whole and matches nothing, which gives
    // the empty-list view its test.
    Type("\xC3\xA9");
    EXPECT_EQ(b.query, "pair\xC3\xA9");
    EXPECT_TRUE(b.rows.empty());
    EXPECT_NE(Frame("browser-nothing-found.png").find("NOTHING FOUND"), std::string::npos);
    EXPECT_TRUE(Key("", iplug::kVK_BACK));
    EXPECT_EQ(b.query, "pair") << "one Backspace removes the whole character";
    EXPECT_FALSE(Key("v", iplug::kVK_V, true)) << "Ctrl keys reach the host";
    EXPECT_FALSE(Key("\x01", 0)) << "control characters reach the host";
    // Escape works in two stages: with a query it clears the text and leaves the browser open, and
    // with an empty query it closes the browser.
    EXPECT_TRUE(Key("", iplug::kVK_ESCAPE));
    EXPECT_TRUE(b.open);
    EXPECT_EQ(b.query, "");
    EXPECT_EQ(b.rows.size(), all);
    EXPECT_TRUE(Key("", iplug::kVK_ESCAPE));
    EXPECT_FALSE(b.open);
    EXPECT_FALSE(Key("a", iplug::kVK_A)) << "with the browser closed keys reach the host";
}

TEST_F(VantorEditor, FormatAndGroupSwitchesFilterAndTheWheelScrollsByThree) {
    Click(SlotX(0), SlotY(0));
    auto& b = D().browser;
    ASSERT_TRUE(b.open);
    struct Case {
        float x;
        int format;
        const char* only;  // every row's format, or null
    } cases[] = {{700, 1, "VST3"}, {900, 3, "CLAP"}, {780, 2, "AU"}, {640, 0, nullptr}};
    // A format without plug-ins passes the inner loop with no rows to check. The last case goes
    // back to all formats, so the checks after the loop see the full list.
    for (const Case& c : cases) {
        Click(c.x, 180);
        EXPECT_EQ(b.format, c.format);
        for (const auto& r : b.rows) {
            if (c.only) {
                EXPECT_STREQ(r.format, c.only);
            }
        }
    }
    EXPECT_FALSE(b.rows.empty());
    Click(250, 240);  // VENDOR
    EXPECT_EQ(b.groupBy, 1);
    // The vendor's place in the group list depends on what else is installed, so it is looked up
    // by label. Group rows are 38 units high from 276, which centres the one at index 2 at 276 +
    // 76 + 19 = 371.
    bool interop = false;
    for (const auto& gr : b.groups) interop = interop || gr.label == "Interop Peers";
    EXPECT_TRUE(interop);
    // A group click shows only that vendor's plug-ins.
    for (int k = 0; k < int(b.groups.size()); ++k)
        if (b.groups[size_t(k)].label == "Interop Peers") Click(100, 276 + 38.f * float(k) + 19);
    // Index 0 is the All group, so a value above it shows that the click chose a vendor.
    ASSERT_GT(b.group, 0);
    for (const auto& r : b.rows) EXPECT_EQ(r.vendor, "Interop Peers");
    Click(120, 240);  // TYPE: the group falls back to All
    EXPECT_EQ(b.groupBy, 0);
    EXPECT_EQ(b.group, 0);

    // Wheel over 25 rows: three notches down give 9, two more 15, further notches keep 15.
    b.rows.resize(25);
    // Ten rows fit in the view, so 25 rows can scroll by 25 - 10 = 15 at most. The fifth notch
    // lands exactly there and the sixth has to change nothing.
    const int wants[] = {3, 6, 9, 12, 15, 15};
    for (int want : wants) {
        win->wheel(600 * S(), 400 * S(), -1);
        EXPECT_EQ(b.rowScroll, want);
    }
    win->wheel(600 * S(), 400 * S(), 1);
    EXPECT_EQ(b.rowScroll, 12);
    // Up and Down keep the selection among the visible rows.
    b.selected = 12;
    // The selected row is the top visible one. Moving up to 11 would put it out of sight, so the
    // scroll has to follow to 11.
    b.rowScroll = 12;
    Key("", iplug::kVK_UP);
    EXPECT_EQ(b.selected, 11);
    EXPECT_EQ(b.rowScroll, 11);
}

TEST_F(VantorEditor, ReturnOnTheTwoClassModuleOffersItsClassesAndTheChoiceLoads) {
    Click(SlotX(1), SlotY(2));
    Type("pair");
    ASSERT_EQ(D().browser.rows.size(), 1u);
    // A module with several classes can't be loaded by its file alone, so Return closes the
    // browser and asks with a menu instead of loading.
    EXPECT_TRUE(Key("", iplug::kVK_RETURN));
    EXPECT_FALSE(D().browser.open);
    // Headless, a menu waits as pending until the test answers or dismisses it; nothing has been
    // loaded at this point.
    iplug::igraphics::IPopupMenu* menu = win->pendingMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(control->OpenMenuKind(), pc::ContainerControl::MenuKind::Class);
    ASSERT_EQ(menu->NItems(), 2);
    // Class entries are tagged 1000 plus the position of the class.
    EXPECT_EQ(menu->GetItem(0)->GetTag(), 1000);
    EXPECT_EQ(menu->GetItem(1)->GetTag(), 1001);
    EXPECT_STREQ(menu->GetItemText(0), "Pair Cut");
    // The answer is a path of item positions, not tags; {0} picks the first entry of the top menu.
    ASSERT_TRUE(win->answerMenu({0}));
    Tick();
    const pc::SlotInfo info = plug->Engine().Info(1, 2);
    EXPECT_TRUE(info.loaded) << info.error;
    EXPECT_EQ(info.name, "Pair Cut");
    // The test module has no editor of its own, so no window follows the load.
    EXPECT_STREQ(plug->Message(), pc::msg::kNoEditor);
    // Chain 1 and slot 2 are written for people as B and 3.
    EXPECT_EQ(pc::PluginWindowTitle(info.name, 1, 2), "Pair Cut  (Chain B, Slot 3)");
}

// The drag threshold is measured as a straight distance: 3 across and 4 down is exactly 5 units
// and stays a press, while 7 units in one direction starts a drag.
TEST_F(VantorEditor, ASlotMovesOnADragOfSevenUnitsButNotFive) {
    plug->LoadIntoSlot(0, 1, Fake("Comp"));
    Tick();
    const float x = SlotX(0), y = SlotY(1);
    win->mouseDown(x * S(), y * S());
    win->mouseDrag((x + 3) * S(), (y + 4) * S());  // 5 units
    // A source chain of -1 means that no drag is under way.
    EXPECT_EQ(D().dragSource[0], -1);
    win->mouseUp((x + 3) * S(), (y + 4) * S());
    Tick();
    EXPECT_TRUE(plug->Engine().Info(0, 1).loaded) << "5 units moves nothing";

    win->mouseDown(x * S(), y * S());
    win->mouseDrag(x * S(), (y + 7) * S());
    // The source is set as soon as the threshold is passed, as chain then slot; the target follows
    // the pointer.
    EXPECT_EQ(D().dragSource[0], 0);
    EXPECT_EQ(D().dragSource[1], 1);
    win->mouseDrag(SlotX(2) * S(), SlotY(0) * S());
    EXPECT_EQ(D().dragTarget[0], 2);
    EXPECT_EQ(D().dragTarget[1], 0);
    // The frame is taken while the button is still down, because the name under the pointer is
    // drawn during the drag.
    EXPECT_NE(Frame("drag-ghost.png").find("Comp"), std::string::npos);
    win->mouseUp(SlotX(2) * S(), SlotY(0) * S());
    Tick();
    EXPECT_TRUE(plug->Engine().Info(2, 0).loaded);
    // The path is checked rather than the loaded flag, which is also false for a plug-in that is
    // missing. An empty path shows that the slot was moved from, not copied.
    EXPECT_TRUE(plug->Engine().Info(0, 1).path.empty());
    EXPECT_EQ(D().dragSource[0], -1);

    // Dropped on the match row: nothing moves.
    win->mouseDown(SlotX(2) * S(), SlotY(0) * S());
    // This move ends outside the slots, so the release has no slot to move to and the plug-in
    // stays where it was.
    win->mouseDrag(SlotX(2) * S(), 570 * S());
    win->mouseUp(SlotX(2) * S(), 570 * S());
    Tick();
    EXPECT_TRUE(plug->Engine().Info(2, 0).loaded);
}

// The cases run in order and build on each other: the copy fills slot 4 of chain D, the next case
// clears it, and the plug-in in chain C has to survive until Remove.
TEST_F(VantorEditor, SlotAndChainMenusAreAnsweredHeadless) {
    plug->LoadIntoSlot(2, 4, Fake("Verb"));
    plug->LoadIntoSlot(1, 1, pc::PluginRef{0, "gone", "", "Gone", "", ""});
    Tick();
    struct Case {
        const char* what;
        int chain, slot;  // slot -1: the chain header
        // Item positions from the top menu down. {3, 2} opens the fourth item's submenu and takes
        // its third entry; for chain C that is D, since a chain isn't offered to itself.
        std::vector<int> path;
        std::function<bool()> holds;
    } cases[] = {
        {"Bypass of a loaded slot", 2, 4, {2}, [&] { return plug->Engine().Info(2, 4).bypass; }},
        {"Copy (with settings) of chain C to D", 2, -1, {3, 2}, [&] { return plug->Engine().Info(3, 4).loaded; }},
        {"Clear chain D", 3, -1, {5}, [&] { return plug->Engine().Info(3, 4).path.empty(); }},
        {"Try loading again on a missing slot", 1, 1, {1}, [&] {
             // Making one side a std::string compares the text; two plain character pointers would
             // be compared by address.
             return plug->Message() == std::string(pc::msg::kStillMissing);
         }},
        {"Replace asks for the browser on the next idle tick", 2, 4, {1}, [&] {
             return D().browser.open && D().browser.chain == 2 && D().browser.slot == 4;
         }},
        {"Remove", 2, 4, {4}, [&] { return plug->Engine().Info(2, 4).path.empty(); }},
    };
    for (const Case& c : cases) {
        // An open browser lies over the slots and would catch the right click, so the one that
        // Replace leaves open is closed first.
        D().browser.open = false;
        if (c.slot < 0) RightClick(54 + 231.f * float(c.chain) + 60, 130);
        else RightClick(SlotX(c.chain), SlotY(c.slot));
        iplug::igraphics::IPopupMenu* menu = win->pendingMenu();
        ASSERT_TRUE(menu) << c.what;
        if (c.slot < 0) {
            EXPECT_EQ(std::string(menu->GetItemText(0)), std::string("Chain ") + "ABCD"[c.chain]) << c.what;
            auto* copy = menu->GetItem(3)->GetSubmenu();
            // The submenu is needed for the next check, so a missing one ends the test instead of
            // being read through a null pointer.
            ASSERT_TRUE(copy) << c.what;
            EXPECT_EQ(copy->NItems(), 3) << c.what;
        }
        ASSERT_TRUE(win->answerMenu(c.path)) << c.what;
        // Some choices take effect on an idle tick rather than in the menu answer, such as Replace
        // opening the browser, so the result is read after one.
        Tick();
        EXPECT_TRUE(c.holds()) << c.what;
    }
    // The chain menu of chain C copies to A, B and D with tags 10, 11 and 13.
    RightClick(54 + 231 * 2 + 60, 130);
    auto* copy = win->pendingMenu()->GetItem(3)->GetSubmenu();
    // Copy entries are tagged 10 plus the target chain. Chain C's own 12 is left out, which makes
    // the tag at position 2 jump to 13.
    EXPECT_EQ(copy->GetItem(0)->GetTag(), 10);
    EXPECT_EQ(copy->GetItem(1)->GetTag(), 11);
    EXPECT_EQ(copy->GetItem(2)->GetTag(), 13);
    EXPECT_STREQ(copy->GetItemText(2), "to chain D");
    // A menu still pending would get in the way of the next right click.
    win->dismissMenu();
    // A missing slot's menu carries its error as title.
    RightClick(SlotX(1), SlotY(1));
    EXPECT_STREQ(win->pendingMenu()->GetItemText(0), "Plugin file not found");
    EXPECT_TRUE(win->pendingMenu()->GetItem(0)->GetIsTitle());
    win->dismissMenu();
    // Right-clicking an empty slot opens the browser for it.
    D().browser.open = false;
    RightClick(SlotX(3), SlotY(7));
    EXPECT_TRUE(D().browser.open);
    EXPECT_EQ(D().browser.slot, 7);
}

// Dragging works from the value at the press. At the slow rate of 4.8 dB for 199 units, 5 units
// are about 0.12 dB, which becomes 0.1.
TEST_F(VantorEditor, TrimDragsReachTheirLimitsAndStepByTenthsWithShift) {
    struct Case {
        const char* what;
        double start;
        float dx;
        bool shift;
        double want;
    } cases[] = {
        {"199 units right from -3 dB is clamped to +24", -3, 199, false, 24},
        {"199 units left reaches -24", 0, -199, false, -24},
        {"with Shift 199 units move 4.8 dB", -3, 199, true, 1.8},
        {"with Shift a small move steps by a tenth", 0, 5, true, 0.1},
    };
    for (const Case& c : cases) {
        // Sets the start value for each case, so the result doesn't depend on where the previous
        // drag ended.
        plug->SetTrim(1, c.start, 3);
        Tick();
        const float x = 54 + 231 + 100, y = 607;
        IMouseMod mod(true, false, c.shift);
        win->mouseDown(x * S(), y * S(), mod);
        // The drag comes in two moves to show that rounding isn't added up. Rounding each 2.5-unit
        // move with Shift by itself would go 0.06 to 0.1, then 0.16 to 0.2, and miss the wanted
        // 0.1.
        win->mouseDrag((x + c.dx / 2) * S(), y * S(), mod);
        win->mouseDrag((x + c.dx) * S(), y * S(), mod);
        win->mouseUp((x + c.dx) * S(), y * S(), mod);
        Tick();
        EXPECT_NEAR(plug->GetParam(pc::kParamTrim + 1)->Value(), c.want, 1e-9) << c.what;
        // The parameter itself has to hold whole tenths, not just a reading that is rounded when
        // drawn.
        const double tenths = plug->GetParam(pc::kParamTrim + 1)->Value() * 10;
        EXPECT_NEAR(tenths, std::round(tenths), 1e-6) << c.what;
    }
    // Dry/wet in Rack: -50 units from 100 % gives 75 %; a double click sets 100 % again.
    plug->SetMode(1);
    // The dry/wet row takes the mouse in Rack and is dead in Chain Compare, so the mode is changed
    // first.
    Tick();
    win->mouseDown(200 * S(), 647 * S());
    // 50 units to the left take off 25 %, so 200 units cover the whole range.
    win->mouseDrag(150 * S(), 647 * S());
    win->mouseUp(150 * S(), 647 * S());
    EXPECT_NEAR(plug->GetParam(pc::kParamMix)->Value(), 75, 1e-9);
    win->doubleClick(200 * S(), 647 * S());
    EXPECT_NEAR(plug->GetParam(pc::kParamMix)->Value(), 100, 1e-9);
}

// Walks through the views in one go and leaves a picture of each. The text checks are samples that
// show the right view was drawn; the layout itself isn't compared.
TEST_F(VantorEditor, FramesOfEveryViewShowWhatTheSnapshotHolds) {
    plug->LoadIntoSlot(0, 0, Fake("Channel Strip"));
    plug->LoadIntoSlot(0, 1, Fake("A compressor with a name far too long for its slot"));
    plug->ToggleBypass(0, 1);
    plug->LoadIntoSlot(1, 0, pc::PluginRef{0, "gone", "", "Lost Reverb", "", ""});
    plug->LoadIntoSlot(2, 3, Fake("Tape"));
    plug->SetMode(1);
    plug->ChainButton(2);
    // 0.746 has to appear rounded, as 75 %.
    plug->SetMix(2, 0.746, 3);
    now += 4;
    Tick();
    std::string texts = Frame("rack.png");
    EXPECT_NE(texts.find("MISSING"), std::string::npos);
    EXPECT_NE(texts.find("BYPASS"), std::string::npos);
    EXPECT_NE(texts.find("75 %"), std::string::npos);
    // These three bytes are the UTF-8 ellipsis that ends a name too long for its slot.
    EXPECT_NE(texts.find("\xE2\x80\xA6"), std::string::npos) << "the long name is cut";

    // Browser of 25 rows grouped by vendor, with a query and the scroll bar.
    auto& b = D().browser;
    // The browser is filled by hand, so its picture doesn't depend on what is installed. No idle
    // tick comes between here and closing it, which leaves the made-up rows in place for both
    // frames.
    b.open = true;
    b.chain = 1;
    b.slot = 2;
    // Every fifth entry has an empty vendor, so the grouping also has to deal with plug-ins that
    // don't name their maker.
    std::vector<pc::PluginRef> many;
    const char* vendors[] = {"Airwindows", "Kelvane Audio", "Surge", "TAL", "Unknown"};
    for (int i = 0; i < 25; ++i)
        many.push_back({i % 3 == 0 ? pc::kClap : pc::kVst3, "/p" + std::to_string(i), "",
                        "Plug " + std::string(1, char('A' + i)), i % 5 == 4 ? "" : vendors[i % 5],
                        i % 2 ? "EQ" : "Dynamics"});
    b.groupBy = 1;
    pc::ui::BuildBrowser(b, many);
    // Set after the list is built, since these numbers refer to its rows. With ten rows visible
    // the view holds 15 to 24, so the selected row 17 and the hovered row 19 are both in the
    // picture.
    b.rowScroll = 15;
    b.selected = 17;
    b.hoverRow = 19;
    texts = Frame("browser.png");
    EXPECT_NE(texts.find("25 OF 25 PLUGINS"), std::string::npos);
    EXPECT_NE(texts.find("LOAD INTO CHAIN B  -  SLOT 3"), std::string::npos);
    // The search is in lower case while the names start with "Plug". Text search here is
    // case-sensitive, so the names can't satisfy the check in place of the typed query.
    b.query = "plug";
    pc::ui::BuildBrowser(b, many);
    texts = Frame("browser-query.png");
    EXPECT_NE(texts.find("plug"), std::string::npos);
    b.open = false;

    // One picture for each measuring window. The middle one is checked by its own description, the
    // other two by the title alone.
    for (int w = 0; w < 3; ++w) {
        D().settingsOpen = true;
        plug->SetWindow(w);
        Tick();
        texts = Frame("settings-" + std::to_string(w) + ".png");
        EXPECT_NE(texts.find(w == 1 ? "3 S  -  CALMER, FOLLOWS PHRASES" : "SETTINGS"), std::string::npos);
    }
    D().settingsOpen = false;

    D().aboutOpen = true;
    texts = Frame("about.png");
    EXPECT_NE(texts.find("Version 1.2.1"), std::string::npos);
    EXPECT_NE(texts.find("VST3 plug-in for Linux"), std::string::npos);
    EXPECT_NE(texts.find("Build Feb 3 2031"), std::string::npos);
    EXPECT_TRUE(Key("", iplug::kVK_ESCAPE));
    EXPECT_FALSE(D().aboutOpen);

    // A fixed seed makes the order of the chains the same in every run, so the pictures can be
    // compared between runs.
    std::mt19937 rng(3);
    plug->SetBlindGenerator(&rng);
    plug->ToggleBlind();
    Tick();
    texts = Frame("blind.png");
    EXPECT_NE(texts.find("LISTENING"), std::string::npos);
    EXPECT_NE(texts.find("CLICK TO LISTEN"), std::string::npos);
    // The second toggle ends the test and shows which chain was behind each number.
    plug->ToggleBlind();
    Tick();
    texts = Frame("blind-revealed.png");
    EXPECT_NE(texts.find("NO. 3"), std::string::npos);

    // The layout stays 1000 by 760 view units while the window grows to 1500 by 1140 pixels, so
    // the last frame shows the same view drawn larger.
    g->Resize(1000, 760, 1.5f);
    win->render();
    EXPECT_EQ(win->pixelWidth(), 1500);
    EXPECT_EQ(win->pixelHeight(), 1140);
    Frame("scale-1.5.png");
}

// The times count from the request: at 0.49 s the button still says scanning, at 0.5 s the count
// appears, and it has gone again by 2.51 s, two seconds later.
TEST_F(VantorEditor, RescanWaitsATenthShowsScanningHalfASecondAndTheCountForTwoSeconds) {
    const float x = 853, y = 58;
    Click(x, y);  // the button asks for a scan
    EXPECT_EQ(D().scanState, 1);
    // Timed from a request of our own, on the injected clock.
    D().scanState = 0;
    const double start = now;
    control->StartScan();
    struct Step {
        double at;  // seconds after the request
        int state;
    } steps[] = {{0.05, 1}, {0.1, 1}, {0.3, 1}, {0.49, 1}, {0.5, 2}, {2.4, 2}, {2.51, 0}};
    control->StartScan();  // a second press while scanning starts nothing new
    for (const Step& s : steps) {
        // The clock is set directly and the control is ticked alone, because the fixture's Tick
        // would add 0.2 s and step over the narrow limits tested here.
        now = start + s.at;
        control->Tick();
        EXPECT_EQ(D().scanState, s.state) << s.at;
    }
    EXPECT_STREQ(plug->Message(), pc::msg::kListUpdated);
    Tick();
    EXPECT_GE(D().pluginCount, 5);
    // With the count's time over, the button carries its normal label again.
    EXPECT_NE(Frame("rescan-finished.png").find("RESCAN"), std::string::npos);
}

// Restoring state just notes the wanted scale; the idle tick then asks the host for the new size.
// 0.75 and 2.0 are accepted, while 0.5, 2.5, infinity and NaN are dropped without a resize.
TEST_F(VantorEditor, AScaleRestoredWhileTheEditorIsOpenIsAppliedOnTheNextIdleTickWithinItsLimits) {
    struct Case {
        float scale;
        bool applied;
    } cases[] = {{0.5f, false}, {2.5f, false}, {INFINITY, false}, {NAN, false}, {0.75f, true}, {2.0f, true},
                 {1.25f, true}};
    for (const Case& c : cases) {
        iplug::IByteChunk chunk;
        ASSERT_TRUE(plug->SerializeState(chunk));
        // The scale is the chunk's last float.
        std::memcpy(chunk.GetData() + chunk.Size() - 4, &c.scale, 4);
        // The whole chunk is read even when its scale is refused, so a bad scale doesn't cost the
        // user the rest of the state.
        EXPECT_EQ(plug->UnserializeState(chunk, 0), chunk.Size());
        EXPECT_EQ(plug->PendingScale() > 0, c.applied) << c.scale;
        // Requests pile up over the cases, so each one compares with the count before its own
        // tick.
        const int before = int(inst->report().resizeRequests.size());
        Tick();
        // Zero means that nothing is waiting. It has to be zero after the tick in either case, or
        // a later tick would resize again.
        EXPECT_EQ(plug->PendingScale(), 0) << c.scale;
        if (c.applied) {
            // Asserted, not just expected, because back() on an empty list is undefined. For 0.75
            // the request is 750 by 570.
            ASSERT_GT(int(inst->report().resizeRequests.size()), before) << c.scale;
            EXPECT_EQ(inst->report().resizeRequests.back().width, int(std::lround(1000 * c.scale)));
            EXPECT_EQ(inst->report().resizeRequests.back().height, int(std::lround(760 * c.scale)));
        } else {
            EXPECT_EQ(int(inst->report().resizeRequests.size()), before) << c.scale;
        }
    }
}

namespace {
// A display of the test's own for the plug-in windows.
struct VantorEditorOnXvfb : VantorEditor {
    void SetUp() override {
        std::string reason;
        // The display has to be running before the fixture opens anything. Without one the test is
        // skipped here, before the base SetUp, and TearDown finds only empty pointers.
        if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
        VantorEditor::SetUp();
    }
};
}  // namespace

TEST_F(VantorEditorOnXvfb, APluginChosenInTheBrowserOpensItsWindowTitledWithChainAndSlot) {
    Click(SlotX(1), SlotY(2));
    Type("orvane");
    // The browser shows the name without the maker's prefix, while the window title further down
    // uses the full name from the loaded class.
    ASSERT_EQ(RowNames(), std::vector<std::string>{"Orvane"});
    EXPECT_TRUE(Key("", iplug::kVK_RETURN));
    Tick();
    ASSERT_TRUE(plug->Engine().Info(1, 2).loaded) << plug->Engine().Info(1, 2).error;
    const pc::PluginWindow* window = plug->PluginWindowAt(1, 2);
    ASSERT_TRUE(window) << (plug->Message() ? plug->Message() : "");
    EXPECT_STREQ(plug->Message(), pc::msg::kLoaded);
    EXPECT_NE(Frame("loaded-footer.png").find("PLUGIN LOADED"), std::string::npos);
    // A connection of the test's own reads the title back from the X server, so the check covers
    // what a window manager would see, not what the plug-in remembers.
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    char* name = nullptr;
    ASSERT_TRUE(XFetchName(dpy, window->Handle(), &name) && name);
    EXPECT_STREQ(name, "KV Orvane  (Chain B, Slot 3)") << "the loaded class names itself";
    // Xlib allocates the name, so it is given back with XFree rather than delete or free.
    XFree(name);
    XCloseDisplay(dpy);
    // Removing the slot closes its window first.
    plug->RemoveSlot(1, 2);
    EXPECT_FALSE(plug->HasPluginWindow(1, 2));
}

// The cases are steps of one session, not independent: the bypass, the Rack mode and the running
// blind test carry over to the ones after. Moving or removing a case can break those that follow.
TEST_F(VantorEditor, PressAndReleaseActOnlyOnTheSameTargetAsTheEdgeCasesSay) {
    plug->LoadIntoSlot(0, 2, Fake("Comp"));
    plug->LoadIntoSlot(0, 4, pc::PluginRef{0, "gone", "", "Gone", "", ""});
    Tick();
    const float X = 54;
    struct Case {
        const char* what;
        std::function<void()> act;
        std::function<bool()> holds;
    } cases[] = {
        {"press on slot 2, release on slot 3: nothing",
         [&] {
             // The case names count slots from 1, the helpers from 0: the press is on index 1,
             // which is empty, and the release on index 2, which is loaded. Neither the browser
             // nor the bypass may react.
             win->mouseDown(SlotX(0) * S(), SlotY(1) * S());
             win->mouseUp(SlotX(0) * S(), SlotY(2) * S());
             Tick();
         },
         [&] { return !D().browser.open && !plug->Engine().Info(0, 2).bypass; }},
        {"press and release on empty slot 2: the browser opens for it", [&] { Click(SlotX(0), SlotY(1)); },
         [&] { return D().browser.open && D().browser.slot == 1; }},
        {"the right end of a loaded slot toggles its bypass", [&] {
             // The browser opened by the previous case would otherwise take this click.
             D().browser.open = false;
             // 190 units in lies past 169, where the switch of a loaded slot begins.
             Click(X + 190, SlotY(2));
         },
         [&] { return plug->Engine().Info(0, 2).bypass; }},
        {"the same spot on a missing slot shows its menu", [&] { Click(X + 190, SlotY(4)); },
         [&] {
             // Item 0 is the error shown as title, so the first real choice is item 1. The menu is
             // dismissed before returning so that it doesn't stay open for the next case.
             auto* m = win->pendingMenu();
             const bool ok = m && std::string(m->GetItemText(1)) == "Try loading again";
             win->dismissMenu();
             return ok;
         }},
        {"an empty slot never starts a drag", [&] {
             // The 30 units are well past the drag threshold, so the empty slot is the one reason
             // left for no drag to start. The button stays down until the check has read the
             // state.
             win->mouseDown(SlotX(1) * S(), SlotY(6) * S());
             win->mouseDrag(SlotX(1) * S(), (SlotY(6) + 30) * S());
         },
         [&] {
             const bool none = D().dragSource[0] == -1;
             win->mouseUp(SlotX(1) * S(), (SlotY(6) + 30) * S());
             D().browser.open = false;
             return none;
         }},
        {"a double click on a trim sets 0 dB", [&] {
             plug->SetTrim(3, -9, 3);
             Tick();
             win->doubleClick((54 + 231 * 3 + 100) * S(), 607 * S());
         },
         [&] { return plug->GetParam(pc::kParamTrim + 3)->Value() == 0; }},
        {"dry/wet dragged 50 units up from 100 % stays at 100 %", [&] {
             // Rack mode stays on from here, and a later case relies on it.
             plug->SetMode(1);
             Tick();
             win->mouseDown(200 * S(), 647 * S());
             // 50 units would add 25 %, so the value has to be held at 100 %.
             win->mouseDrag(250 * S(), 647 * S());
             win->mouseUp(250 * S(), 647 * S());
         },
         [&] { return plug->GetParam(pc::kParamMix)->Value() == 100; }},
        {"the About card takes Escape and nothing else", [&] { Click(100, 50); },
         [&] {
             // Sent straight to the window, without a tick, so both answers and the card's state
             // are read one after the other. The refused key must leave the card open for Escape
             // to close.
             const bool other = !win->keyDown(IKeyPress("a", iplug::kVK_A));
             const bool open = D().aboutOpen;
             const bool escape = win->keyDown(IKeyPress("", iplug::kVK_ESCAPE));
             return other && open && escape && !D().aboutOpen;
         }},
        {"a click anywhere closes the About card", [&] {
             // The first click, on the brand, opens the card and the second closes it. The mode is
             // still Rack from the dry/wet case.
             Click(100, 50);
             Click(600, 600);
         },
         [&] { return !D().aboutOpen && plug->GetParam(pc::kParamMode)->Value() == 1; }},
        {"the blind button closes the settings and starts a test", [&] {
             // The settings are opened through the display, then one click on the blind button has
             // to do both things: close them and start the test.
             D().settingsOpen = true;
             Click(743, 58);
         },
         [&] { return !D().settingsOpen && plug->BlindActive(); }},
        {"a blind column listens to the chain behind it", [&] { Click(44 + 231 * 2 + 100, 300); },
         [&] { return int(plug->GetParam(pc::kParamChain)->Value()) == plug->BlindOrder()[2]; }},
    };
    for (const Case& c : cases) {
        c.act();
        EXPECT_TRUE(c.holds()) << c.what;
    }
}
