// The editor window of KV Levrin as the shell sizes it: the track view and the MASTER view
// when it opens and when the instance becomes or stops being the master, and the corner grip
// that zooms the track view.
#include <gtest/gtest.h>

#include "Levrin.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/testhost.h"

using namespace kv::testhost;
using iplug::igraphics::IGraphics;
using iplug::igraphics::IMouseMod;

namespace {
struct LevrinWindow : testing::Test {
    Host host;
    double now = 500;
    // Returns the instance with a borrowed pointer to its plug-in, which is valid only as long as
    // the instance is kept. The clock reads the fixture's now, so time moves only through tick.
    std::pair<std::unique_ptr<Instance>, Levrin*> make() {
        std::string error;
        auto inst = host.createInProcess(levrin::createFactory(), "", error);
        // EXPECT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(inst) << error;
        EXPECT_TRUE(inst->setup(48000, 256, 2, 2, true, &error)) << error;
        auto* plug = static_cast<Levrin*>(static_cast<iplug::IPlugVST3*>(inst->component()));
        plug->SetClock([this] { return now; });
        return {std::move(inst), plug};
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            // Time moves before idle runs, so each pass sees a later clock than the one before.
            now += 0.11;
            host.idle();
        }
    }
};
}  // namespace

TEST_F(LevrinWindow, TheTrackViewOpensAt380By724AndTheMasterViewAtItsStoredSize) {
    auto [track, pt] = make();
    auto [master, pm] = make();
    master->setParam(levrin::kMasterMode, 1.0);
    // A parameter change reaches the processor with an audio block, so one is rendered before the
    // ticks let the interface side follow.
    master->render({std::vector<double>(64), std::vector<double>(64)}, 64);
    pm->GetEngine().masterW = 500;  // never smaller than 760 x 740
    tick(2);
    std::string error;
    auto tv = track->openEditor(error);
    ASSERT_TRUE(tv) << error;
    EXPECT_EQ(tv->size().getWidth(), 380);
    EXPECT_EQ(tv->size().getHeight(), 724);
    // 0 is the track view, 1 the master view. This one stays a track although another instance is
    // the master.
    EXPECT_EQ(pt->GetEditorSeam().ViewKind(), 0);
    auto mv = master->openEditor(error);
    ASSERT_TRUE(mv) << error;
    EXPECT_EQ(mv->size().getWidth(), 760);
    EXPECT_EQ(mv->size().getHeight(), 844);
    EXPECT_TRUE(pm->GetEditorSeam().masterMode);
    EXPECT_EQ(pm->GetEditorSeam().ViewKind(), 1);
}

TEST_F(LevrinWindow, BecomingTheMasterSwitchesTheOpenWindowToTheMasterView) {
    auto [inst, plug] = make();
    std::string error;
    auto view = inst->openEditor(error);
    ASSERT_TRUE(view) << error;
    tick(2);
    inst->setParam(levrin::kMasterMode, 1.0);
    inst->render({std::vector<double>(64), std::vector<double>(64)}, 64);
    tick(3);
    // ASSERT, since back() on an empty list is undefined.
    ASSERT_FALSE(inst->report().resizeRequests.empty());
    // The open window is not replaced: the plug-in asks the host for a new size, and the latest
    // request counts.
    EXPECT_EQ(inst->report().resizeRequests.back().width, 760);
    EXPECT_EQ(inst->report().resizeRequests.back().height, 844);
    EXPECT_EQ(plug->GetEditorSeam().ViewKind(), 1);
    inst->setParam(levrin::kMasterMode, 0.0);
    inst->render({std::vector<double>(64), std::vector<double>(64)}, 64);
    tick(3);
    EXPECT_EQ(inst->report().resizeRequests.back().width, 380);
    EXPECT_EQ(inst->report().resizeRequests.back().height, 724);
    EXPECT_EQ(plug->GetEditorSeam().ViewKind(), 0);
}

TEST_F(LevrinWindow, TheCornerZoomsTheTrackViewInSteps) {
    auto [inst, plug] = make();
    std::string error;
    auto view = inst->openEditor(error);
    ASSERT_TRUE(view) << error;
    tick();
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*plug);
    ASSERT_TRUE(g);
    auto* grip = g->GetCornerResizer();
    ASSERT_TRUE(grip);
    const IMouseMod left(true);
    // The drags run on one editor, so each starts from the scale the previous one left: 1.15
    // survives the tiny drag, -500 ends at the lower limit 1 and 2000 at the upper limit 2.
    struct Case {
        float dx, dy;
        float scale;  // after the drag
    } cases[] = {
        {100, 100, 1.15f},  // the smaller of 1 + 100/380 and 1 + 100/724, to 0.05
        {1, 1, 1.15f},      // under 0.005: no change
        {-500, -500, 1.0f},
        {2000, 2000, 2.0f},
    };
    for (const Case& c : cases) {
        // The grip is held 10 units in from the right and bottom edges of the 380 x 724 view.
        grip->OnMouseDown(370, 714, left);
        grip->OnMouseDrag(370 + c.dx, 714 + c.dy, c.dx / g->GetDrawScale(), c.dy / g->GetDrawScale(), left);
        // The preview is above 0 only while the drag lasts. Releasing must set it back to 0 and
        // leave the same scale in the drawing and in the engine.
        EXPECT_GT(levrin::ui::TrackZoomPreview.load(), 0.0f);
        grip->OnMouseUp(370, 714, left);
        EXPECT_EQ(levrin::ui::TrackZoomPreview.load(), 0.0f);
        EXPECT_NEAR(g->GetDrawScale(), c.scale, 1e-4) << c.dx;
        EXPECT_NEAR(plug->GetEngine().uiScale, c.scale, 1e-4) << c.dx;
    }
    // The last drag left the scale at 2, so the double click has something to reset.
    grip->OnMouseDblClick(370, 714, left);
    EXPECT_FLOAT_EQ(g->GetDrawScale(), 1.0f);
    EXPECT_FLOAT_EQ(plug->GetEngine().uiScale, 1.0f);
}

TEST_F(LevrinWindow, AHostSizingTheTrackViewStaysInTheZoomRange) {
    auto [inst, plug] = make();
    std::string error;
    auto view = inst->openEditor(error);
    ASSERT_TRUE(view) << error;
    tick();
    IGraphics* g = iplug::igraphics::GetEditorGraphics(*plug);
    ASSERT_TRUE(g);
    // Scale is the window size over 380 x 724, kept between 1 and 2: 570 / 380 = 1.5 passes, 190 /
    // 380 = 0.5 is raised to 1 and 1140 / 380 = 3 is lowered to 2.
    struct Case {
        int width, height;  // the host's window
        float scale;        // the drawing scale the editor keeps
    } cases[] = {{190, 362, 1.0f}, {570, 1086, 1.5f}, {1140, 2172, 2.0f}};
    // The host resizes the view although the plug-in says it cannot (canResize false).
    for (const Case& c : cases) {
        Steinberg::ViewRect asked(0, 0, c.width, c.height);
        view->view()->onSize(&asked);
        EXPECT_FLOAT_EQ(g->GetDrawScale(), c.scale) << c.width;
    }
}
