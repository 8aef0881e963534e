// KV Levrin's editor inside the plug-in: several instances in one test-host process, their
// windows opened headless, input through the headless driver, time from an injected clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Levrin.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/headless.h"
#include "kv/testhost.h"

using namespace kv::testhost;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;

namespace {

struct Plugin {
    std::unique_ptr<Instance> inst;
    Levrin* plug = nullptr;
    std::unique_ptr<EditorView> view;
    levrin::Editor& editor() { return plug->GetEditorSeam(); }
    levrin::Engine& engine() { return plug->GetEngine(); }
    IGraphics* graphics() const { return iplug::igraphics::GetEditorGraphics(*plug); }
    kv::gfx::HeadlessWindow* window() const {
        IGraphics* g = graphics();
        return g ? dynamic_cast<kv::gfx::HeadlessWindow*>(g->GetPlatform()) : nullptr;
    }
    void process() { inst->render({std::vector<double>(64), std::vector<double>(64)}, 64); }
    bool open() {
        std::string error;
        view = inst->openEditor(error);
        EXPECT_TRUE(view) << error;
        return bool(view);
    }
    int width() const { return view->size().getWidth(); }
    int height() const { return view->size().getHeight(); }
};

struct LevrinEditor : testing::Test {
    Host host;
    double now = 1000;
    std::vector<std::unique_ptr<Plugin>> plugins;

    Plugin& make(const std::string& name = "") {
        std::string error;
        auto p = std::make_unique<Plugin>();
        p->inst = host.createInProcess(levrin::createFactory(), "", error);
        EXPECT_TRUE(p->inst) << error;
        EXPECT_TRUE(p->inst->setup(48000, 256, 2, 2, true, &error)) << error;
        p->plug = static_cast<Levrin*>(static_cast<iplug::IPlugVST3*>(p->inst->component()));
        p->plug->SetClock([this] { return now; });
        if (!name.empty()) p->engine().Registry().setName(p->engine().Slot(), name);
        plugins.push_back(std::move(p));
        return *plugins.back();
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            now += 0.11;
            host.idle();
        }
    }
    void setMaster(Plugin& p, bool on) {
        p.inst->setParam(levrin::kMasterMode, on ? 1.0 : 0.0);
        p.process();
    }
    ~LevrinEditor() override {
        for (auto& p : plugins) p->view.reset();
    }
};

// A control on a parameter of whatever instance the window shows.
class ProbeControl : public levrin::GsControl {
public:
    using GsControl::GsControl;
    void Draw(IGraphics&) override {}
};

}  // namespace

TEST_F(LevrinEditor, MasterModeGrowsTheWindowToTheStoredMasterSizeAndBack) {
    Plugin& p = make("Mix");
    ASSERT_TRUE(p.open());
    tick(2);
    EXPECT_EQ(p.width(), 380);
    EXPECT_EQ(p.height(), 724);
    setMaster(p, true);
    tick(3);
    ASSERT_FALSE(p.inst->report().resizeRequests.empty());
    EXPECT_EQ(p.inst->report().resizeRequests.back().width, 760);
    EXPECT_EQ(p.inst->report().resizeRequests.back().height, 844);
    EXPECT_TRUE(p.editor().masterMode);
    EXPECT_EQ(p.editor().FrameKind(), 1);
    setMaster(p, false);
    tick(3);
    EXPECT_EQ(p.inst->report().resizeRequests.back().width, 380);
    EXPECT_EQ(p.inst->report().resizeRequests.back().height, 724);
    EXPECT_EQ(p.editor().FrameKind(), 0);
}

TEST_F(LevrinEditor, AMasterWindowReopensAtTheSizeItWasLeftAtButNeverBelowTheMinimum) {
    Plugin& p = make("Mix");
    setMaster(p, true);
    tick(2);
    struct Case {
        int w, h;          // what the window is resized to while open
        int openW, openH;  // what the next window opens at
    } cases[] = {{1200, 900, 1200, 900}, {700, 700, 760, 740}};
    for (const Case& c : cases) {
        ASSERT_TRUE(p.open());
        tick();
        IGraphics* g = p.graphics();
        ASSERT_TRUE(g);
        if (c.w >= 760 && c.h >= 740) {
            g->Resize(c.w, c.h, 1);
        } else {
            // A stored size below the limits, as an older session may hold.
            p.engine().masterW = c.w;
            p.engine().masterH = c.h;
        }
        p.view.reset();
        tick();
        ASSERT_TRUE(p.open());
        EXPECT_EQ(p.width(), c.openW) << c.w;
        EXPECT_EQ(p.height(), c.openH) << c.w;
        p.view.reset();
    }
}

TEST_F(LevrinEditor, ABrowsedTrackThatVanishesOrBecomesTheMasterDropsBackOnTheNextTick) {
    for (const bool vanish : {true, false}) {
        Plugin& own = make("Keys");
        Plugin& other = make("Pad");
        ASSERT_TRUE(own.open());
        tick();
        own.editor().trackSlot = other.engine().Slot();
        tick();
        EXPECT_EQ(own.plug->GetView().shownSlot, other.engine().Slot());
        EXPECT_TRUE(own.plug->GetView().track.remote);
        if (vanish) {
            other.view.reset();
            other.inst.reset();
            plugins.pop_back();
        } else {
            setMaster(other, true);
        }
        tick();
        EXPECT_EQ(own.editor().trackSlot, -1) << vanish;
        EXPECT_EQ(own.plug->GetView().shownSlot, own.engine().Slot()) << vanish;
        for (auto& p : plugins) p->view.reset();
        plugins.clear();
    }
}

TEST_F(LevrinEditor, AFaderMovedForAnotherInstanceShowsAtOnceAndFollowsItsOwnerHalfASecondLater) {
    Plugin& own = make("Keys");
    Plugin& other = make("Pad");
    ASSERT_TRUE(own.open());
    tick();
    own.editor().trackSlot = other.engine().Slot();
    tick();
    auto* fader = new ProbeControl({24, 416, 88, 206}, levrin::kLevelPlane);
    fader->remoteParams = &own.editor().remote;
    own.graphics()->AttachControl(fader);
    ASSERT_TRUE(own.editor().remote.active());
    const int slot = other.engine().Slot();
    auto& reg = other.engine().Registry();
    fader->Commit(levrin::ParamToNorm(levrin::kLevelPlane, 5));
    EXPECT_NEAR(fader->Plain(), 5.0, 1e-5);
    EXPECT_NEAR(reg.slots[size_t(slot)].requestValues[levrin::kLevelPlane].load(), 5.0, 1e-5);
    EXPECT_DOUBLE_EQ(other.plug->ParamValue(levrin::kLevelPlane), 0.0);
    tick();  // the owner's engine tick applies the request
    EXPECT_NEAR(other.plug->ParamValue(levrin::kLevelPlane), 5.0, 1e-5);
    // Beyond the owner's range: shown at once as asked, applied as +15 dB.
    own.editor().remote.request(levrin::kLevelPlane, 16.0);
    EXPECT_DOUBLE_EQ(fader->Plain(), 16.0);
    tick();
    other.process();
    tick();
    EXPECT_NEAR(other.plug->ParamValue(levrin::kLevelPlane), 15.0, 1e-5);
    EXPECT_DOUBLE_EQ(fader->Plain(), 16.0);  // still the override
    now += 0.4;
    tick();
    EXPECT_NEAR(fader->Plain(), 15.0, 1e-5);
    EXPECT_DOUBLE_EQ(own.plug->ParamValue(levrin::kLevelPlane), 0.0);
}

TEST_F(LevrinEditor, RemoteRequestsReachTheRegistryOnlyForParametersItCarries) {
    Plugin& own = make("Keys");
    Plugin& other = make("Pad");
    own.editor().trackSlot = other.engine().Slot();
    levrin::SessionRegistry::Slot& s = other.engine().Registry().slots[size_t(other.engine().Slot())];
    s.requestMask = 0;
    struct Case {
        int param;
        bool override;
        bool registry;
    } cases[] = {{0, true, true}, {19, true, true}, {20, false, true}, {31, false, true}, {32, false, false}, {-1, false, false}};
    for (const Case& c : cases) {
        own.editor().overrideUntil.fill(0);
        s.requestMask = 0;
        own.editor().remote.request(c.param, 1.0);
        const bool overridden = c.param >= 0 && c.param < 20 && own.editor().overrideUntil[size_t(c.param)] > now;
        EXPECT_EQ(overridden, c.override) << c.param;
        EXPECT_EQ(s.requestMask.load() != 0, c.registry) << c.param;
    }
}

TEST_F(LevrinEditor, GroupsFollowThePageTheTabAndPeakMode) {
    Plugin& p = make("Keys");
    const char* groups[] = {"track", "trackEq", "trackSession", "trackPhase", "fold", "foldLufs", "foldPpm", "master", "eq"};
    std::vector<ProbeControl*> probes;
    p.editor().createPageControls = [&](levrin::Editor&, IGraphics& g) {
        for (const char* group : groups) {
            auto* c = new ProbeControl({0, 0, 10, 10});
            g.AttachControl(c, -1, group);
            probes.push_back(c);
        }
    };
    ASSERT_TRUE(p.open());
    tick();
    struct Case {
        const char* what;
        int tab;
        bool fold, peak, eqPage, master;
        const char* shown;  // one letter per group above: 1 shown, 0 hidden
    } cases[] = {
        {"EQ tab", 0, false, false, false, false, "110000000"},
        {"SESSION tab", 1, false, false, false, false, "101000000"},
        {"PHASE tab", 2, false, false, false, false, "100100000"},
        {"fold open in LUFS mode", 0, true, false, false, false, "110011000"},
        {"fold open in peak mode", 0, true, true, false, false, "110010100"},
        {"EQ page", 0, false, false, true, false, "000000001"},
        {"MASTER page", 0, false, false, false, true, "000000010"},
    };
    for (const Case& c : cases) {
        p.engine().trackTab = c.tab;
        p.editor().foldOpen = c.fold;
        p.editor().eqView = c.eqPage;
        p.inst->setParam(levrin::kPeakMode, c.peak ? 1.0 : 0.0);
        setMaster(p, c.master);
        tick(2);
        p.editor().UpdateGroups();
        for (size_t i = 0; i < probes.size(); ++i)
            EXPECT_EQ(!probes[i]->IsHidden(), c.shown[i] == '1') << c.what << ": " << groups[i];
        p.editor().eqView = false;
        setMaster(p, false);
        tick(2);
    }
}

TEST_F(LevrinEditor, TheWordMarkOpensTheAboutCardAndAnyClickClosesIt) {
    Plugin& p = make("Keys");
    ASSERT_TRUE(p.open());
    tick();
    kv::gfx::HeadlessWindow* win = p.window();
    ASSERT_TRUE(win);
    ASSERT_TRUE(p.editor().aboutCard);
    EXPECT_TRUE(p.editor().aboutCard->IsHidden());
    win->click(190, 700);  // the footer's word mark on the track page
    EXPECT_EQ(p.editor().overlay, levrin::Editor::Overlay::About);
    EXPECT_FALSE(p.editor().aboutCard->IsHidden());
    win->click(40, 40);
    EXPECT_EQ(p.editor().overlay, levrin::Editor::Overlay::None);
    EXPECT_TRUE(p.editor().aboutCard->IsHidden());
}
