// The editor window's rules over headless windows and a scripted view: failures, the size
// sequence at opening, resizes in both directions, the bypass toggle and title, closing.
#include "scripted_view.h"
#include "sk_editor/headless_windows.h"
#include "sk_editor/plugin_editor_window.h"

#include <gtest/gtest.h>

namespace {

using namespace sk_editor_test;
using sk_editor::HeadlessWindowSystem;

// Spelled out again because the suffix in the implementation is private to its source file. The
// spaces after \xB7 also end the hex escape, which would otherwise take in the B of Bypass.
const std::string kSuffixed = "Test Plug  \xC2\xB7  Bypass";

std::unique_ptr<PluginEditorWindow> openWith(HeadlessWindowSystem& windows, ScriptedController& c,
                                             std::string& error, std::function<void(bool)> onBypass = {},
                                             bool bypassed = false) {
    return PluginEditorWindow::open(windows, &c, "Test Plug", error, std::move(onBypass), bypassed);
}

TEST(EditorWindow, OpeningFailsWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(ViewScript&)> script;
        std::string error;
        // Tells whether the failure comes late enough in open for a window to have been made,
        // which must then be closed again.
        bool windowMade;
    };
    const Case cases[] = {
        {"no editor", [](ViewScript& s) { s.hasView = false; },
         "Plugin has no editor; use the generic parameter list in a later version", false},
        {"other platforms only", [](ViewScript& s) { s.platformSupported = false; },
         "Plugin editor does not support this platform", false},
        {"attach refused", [](ViewScript& s) { s.attachOk = false; }, "Plugin editor could not be attached", true},
    };
    for (const Case& c : cases) {
        // A fresh window system for each case, so the number of windows counts this case alone.
        HeadlessWindowSystem windows;
        ScriptedController controller;
        c.script(controller.script);
        std::string error;
        EXPECT_EQ(openWith(windows, controller, error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        // Without a view there is nothing to release, so that case is exempt.
        EXPECT_TRUE(controller.log->destroyed || !controller.script.hasView) << c.what << ": view not released";
        // An assertion that stops the test, since the next lines index the first window.
        ASSERT_EQ(windows.windows().size(), c.windowMade ? 1u : 0u) << c.what;
        if (c.windowMade) {
            EXPECT_TRUE(windows.windows()[0]->closed) << c.what;
            EXPECT_EQ(controller.log->calls,
                      (std::vector<std::string>{"setFrame", "attached", "setFrame(none)"}))
                << c.what << ": a view that never attached is not removed";
        }
    }
    HeadlessWindowSystem windows;
    std::string error;
    // The controller is checked before the window system is used.
    EXPECT_EQ(PluginEditorWindow::open(windows, nullptr, "T", error, {}, false), nullptr);
    EXPECT_EQ(error, "Plugin has no edit controller");

    // A window system that cannot make a window (a desktop without a display).
    struct NoWindows final : sk_editor::WindowSystem {
        const char* platformType() const override { return kv::vst::kPlatformTypeHeadless; }
        std::unique_ptr<sk_editor::EditorWindow> createWindow(int, int, bool) override { return nullptr; }
    } none;
    ScriptedController controller;
    // A bypass callback is passed on purpose: open would go on to add a button, so it has to
    // notice the missing window before that.
    EXPECT_EQ(PluginEditorWindow::open(none, &controller, "T", error, [](bool) {}, false), nullptr);
    EXPECT_EQ(error, "Plugin editor window could not be created");
    EXPECT_TRUE(controller.log->destroyed) << "view not released";
    EXPECT_TRUE(controller.log->calls.empty()) << "a view without a window is neither framed nor attached";
}

// Opening asks the view for its size twice, before the window is made and after attaching. Each
// case scripts both answers and gives the size the window must end up with.
TEST(EditorWindow, OpensAtTheViewsSizeOrTheDefault) {
    struct Case {
        const char* what;
        bool getSizeFails;
        ViewRect before, after;
        int openW, openH;  // window made at
        int finalW, finalH;
    };
    // In the second case the window is made at the default 640 x 400 and then set to 800 x 600. In
    // the third the valid width of 500 is dropped along with the negative height, both times.
    const Case cases[] = {
        {"size known before and after", false, {0, 0, 300, 200}, {0, 0, 300, 200}, 300, 200, 300, 200},
        {"0 x 0 until attached", false, {0, 0, 0, 0}, {0, 0, 800, 600}, 640, 400, 800, 600},
        {"negative height", false, {0, 0, 500, -1}, {0, 0, 500, -1}, 640, 400, 640, 400},
        {"size unknown", true, {}, {}, 640, 400, 640, 400},
    };
    for (const Case& c : cases) {
        HeadlessWindowSystem windows;
        ScriptedController controller;
        controller.script.getSizeFails = c.getSizeFails;
        controller.script.sizeBefore = c.before;
        controller.script.sizeAfter = c.after;
        // Success does not write to the error text, so the returned pointer is what tells success
        // from failure.
        std::string error = "stale";
        auto w = openWith(windows, controller, error);
        ASSERT_TRUE(w) << c.what << ": " << error;
        EXPECT_TRUE(w->isOpen());
        auto& rec = *windows.windows().at(0);
        EXPECT_EQ(rec.title, "Test Plug");
        EXPECT_EQ(rec.width, c.finalW) << c.what;
        EXPECT_EQ(rec.height, c.finalH) << c.what;
        EXPECT_TRUE(rec.centered);
        EXPECT_EQ(rec.toFrontCalls, 1);
        EXPECT_EQ(controller.log->attachedType, kv::vst::kPlatformTypeHeadless);
        // The window's resize notification for a size set by the window itself never reaches the view.
        EXPECT_TRUE(controller.log->onSizes.empty()) << c.what;
        // When the size changed after attaching, the last size set in code must be the final one.
        if (c.finalW != c.openW) {
            ASSERT_FALSE(rec.sizesSet.empty()) << c.what;
            EXPECT_EQ(rec.sizesSet.back(), std::make_pair(c.finalW, c.finalH)) << c.what;
        }
        // A failed second query must not set a size at all, not even the one the window already
        // has.
        if (c.getSizeFails) {
            EXPECT_TRUE(rec.sizesSet.empty()) << c.what << ": current size kept";
        }
    }
}

TEST(EditorWindow, UserResizesAreConstrainedAndSnapped) {
    HeadlessWindowSystem windows;
    ScriptedController controller;
    // A minimum height of 400: the top edge stays and the bottom edge moves, while the width is
    // left free.
    controller.script.constrain = [](ViewRect& r) {
        if (r.getHeight() < 400) r.bottom = r.top + 400;
    };
    std::string error;
    auto w = openWith(windows, controller, error);
    ASSERT_TRUE(w) << error;
    auto& rec = *windows.windows()[0];
    EXPECT_TRUE(rec.resizable);
    // Opening may have set a size itself; from here the list holds just what the resizes below
    // cause.
    rec.sizesSet.clear();

    rec.userResize(1000.7, 300.9);  // fractional points are truncated
    EXPECT_EQ(rec.sizesSet, (std::vector<std::pair<int, int>>{{1000, 400}})) << "snapped once";
    EXPECT_EQ(rec.width, 1000);
    EXPECT_EQ(rec.height, 400);
    // Setting 1000 x 400 notifies the owner again from inside its own handler. The resizing flag
    // makes that nested call return early; without it the view would be asked a second time.
    EXPECT_EQ(controller.log->constraintChecks, 1) << "the snap itself is not checked again";
    EXPECT_EQ(controller.log->onSizes, (std::vector<std::pair<int, int>>{{1000, 400}}));

    rec.userResize(1200, 700);  // within the constraint: no snap
    // The count is still the one from the first resize, so the window was not set again, yet the
    // view is told the new size.
    EXPECT_EQ(rec.sizesSet.size(), 1u);
    EXPECT_EQ(controller.log->onSizes.back(), std::make_pair(1200, 700));
}

TEST(EditorWindow, AFixedSizeViewGetsAFixedWindowAndNoResizes) {
    HeadlessWindowSystem windows;
    ScriptedController controller;
    controller.script.resizable = false;
    std::string error;
    auto w = openWith(windows, controller, error);
    ASSERT_TRUE(w) << error;
    auto& rec = *windows.windows()[0];
    EXPECT_FALSE(rec.resizable);
    // The headless window passes this on even though it was made fixed. The owner has to drop it,
    // and does so by asking canResize before it checks any constraint.
    rec.userResize(900, 900);
    EXPECT_EQ(controller.log->constraintChecks, 0);
    EXPECT_TRUE(controller.log->onSizes.empty());
}

TEST(EditorWindow, ThePlugInResizesThroughItsFrame) {
    HeadlessWindowSystem windows;
    ScriptedController controller;
    // Turns 500 into 1000, so a width that stays 500 shows that the constraint was not consulted.
    controller.script.constrain = [](ViewRect& r) { r.right = r.left + 1000; };  // would change any width
    std::string error;
    auto w = openWith(windows, controller, error);
    ASSERT_TRUE(w) << error;
    auto& rec = *windows.windows()[0];
    // A borrowed pointer. The editor window object holds the frame until it is destroyed, even
    // after the user closes the window, so the pointer stays usable to the end of this test.
    IPlugFrame* frame = controller.log->frame;
    ASSERT_TRUE(frame);
    auto asked = kv::vst::queryPtr<IPlugFrame>(static_cast<FUnknown*>(frame));
    EXPECT_TRUE(asked) << "the frame answers for its interface";

    // The view is needed only as the frame's argument here.
    auto view = Steinberg::owned(controller.createView(Steinberg::Vst::ViewType::kEditor));
    ViewRect want{0, 0, 500, 350};
    EXPECT_EQ(frame->resizeView(view.get(), &want), kResultOk);
    EXPECT_EQ(rec.width, 500) << "taken as asked, without a constraint check";
    EXPECT_EQ(rec.height, 350);
    EXPECT_EQ(controller.log->constraintChecks, 0);
    // The frame calls onSize on the view passed to it, after the window has taken the size.
    EXPECT_EQ(controller.log->onSizes.back(), std::make_pair(500, 350));
    // Null arguments are refused before the window is asked, so neither call changes its size.
    EXPECT_EQ(frame->resizeView(nullptr, &want), kInvalidArgument);
    EXPECT_EQ(frame->resizeView(view.get(), nullptr), kInvalidArgument);

    // Once the user closed the window, a plug-in that kept the frame is refused.
    rec.userClose();
    const auto onSizes = controller.log->onSizes.size();
    ViewRect later{0, 0, 700, 500};
    EXPECT_EQ(frame->resizeView(view.get(), &later), kResultFalse);
    EXPECT_EQ(controller.log->onSizes.size(), onSizes) << "a refused size does not reach the view";

    // A frame that never had a callback is a different case from a closed window and answers
    // kInvalidArgument.
    auto bare = Steinberg::owned(new sk_editor::Frame);
    EXPECT_EQ(bare->resizeView(view.get(), &later), kInvalidArgument) << "a frame without a window";
}

TEST(EditorWindow, BypassToggleReportsAndTheTitleShowsIt) {
    HeadlessWindowSystem windows;
    ScriptedController controller;
    std::vector<bool> heard;
    std::string error;
    // Opened as already bypassed: the button and title show it, but the callback is not called,
    // which is why the first entry heard below comes from the first press.
    auto w = openWith(windows, controller, error, [&](bool on) { heard.push_back(on); }, true);
    ASSERT_TRUE(w) << error;
    auto& rec = *windows.windows()[0];
    EXPECT_TRUE(rec.hasButton);
    EXPECT_TRUE(rec.buttonOn);
    EXPECT_TRUE(rec.buttonOrange);
    EXPECT_EQ(rec.title, kSuffixed);
    // Counted in bytes: two spaces, two bytes for the dot, two spaces and the six letters of
    // Bypass make 12.
    EXPECT_EQ(kSuffixed.size() - std::string("Test Plug").size(), 12u);

    // The press flips the button from on to off before the owner reads it, so the value reported
    // is the new state, false.
    rec.userPressBypass();
    EXPECT_EQ(heard, std::vector<bool>{false});
    EXPECT_EQ(rec.title, "Test Plug");
    // The press itself leaves the highlight alone; it is off because the owner showed the new
    // state in reply.
    EXPECT_FALSE(rec.buttonOrange);
    rec.userPressBypass();
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    EXPECT_EQ(rec.title, kSuffixed);

    w->setBypassed(false);  // shown, not reported
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(rec.title, "Test Plug");
    EXPECT_FALSE(rec.buttonOn);

    // An empty callback means no button, but the bypass state can still be set in code and appears
    // in the title.
    HeadlessWindowSystem plain;
    ScriptedController other;
    auto noButton = openWith(plain, other, error);
    ASSERT_TRUE(noButton) << error;
    EXPECT_FALSE(plain.windows()[0]->hasButton);
    noButton->setBypassed(true);
    EXPECT_EQ(plain.windows()[0]->title, kSuffixed);
}

// Runs both ways out: the user closes the window and the object is destroyed later, or the object
// is destroyed while open. The view must see the same ending in both.
TEST(EditorWindow, ClosingDetachesTheViewOnce) {
    for (bool byUser : {true, false}) {
        HeadlessWindowSystem windows;
        ScriptedController controller;
        std::string error;
        int bypassCalls = 0;
        auto w = openWith(windows, controller, error, [&](bool) { ++bypassCalls; });
        ASSERT_TRUE(w) << error;
        // Shares ownership of the record, which is read below after the window itself is gone.
        auto rec = windows.windows()[0];
        if (byUser) {
            rec->userClose();
            EXPECT_FALSE(w->isOpen());
            EXPECT_TRUE(rec->closed);
            EXPECT_EQ(rec->live, nullptr) << "the window is released";
            w->toFront();  // harmless without a window
            w->setBypassed(true);
            // The title keeps its last text, because without a window the new state is shown
            // nowhere.
            EXPECT_EQ(rec->title, "Test Plug");
        }
        // After a close by the user this runs the detaching a second time, and the count of one
        // below shows that the view was not removed again.
        w.reset();
        EXPECT_TRUE(rec->closed);
        EXPECT_EQ(controller.log->removedCalls, 1) << (byUser ? "closed by the user" : "destroyed");
        EXPECT_TRUE(controller.log->destroyed) << "the view is released";
        const auto& calls = controller.log->calls;
        ASSERT_GE(calls.size(), 2u);
        // The frame is taken away before the view is removed, so the view has no frame left to ask
        // for a size while it is being torn down.
        EXPECT_EQ(calls[calls.size() - 2], "setFrame(none)");
        EXPECT_EQ(calls.back(), "removed");
        rec->userPressBypass();  // a window that is gone reports nothing
        EXPECT_EQ(bypassCalls, 0);
    }
}

}  // namespace
