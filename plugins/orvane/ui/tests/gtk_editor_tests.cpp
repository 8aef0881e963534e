// The KV Orvane editor in a real window on a private Xvfb display: the host embeds it
// through the plug-in view and offers its run loop on the frame, as VST3 hosts on Linux do;
// a click from the X server reaches a control, and the window's capture has the size of
// the headless render.
#include "editor_fixture.h"
#include "kv/gfx/gtk.h"
#include "kv/gfx/testing/xvfb.h"
#include "kv/vst/glib_run_loop.h"

#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <chrono>
#include <thread>

namespace {

template <class F>
bool waitFor(F&& cond, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        kv::gfx::gtkPump();
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(OrvaneGtkEditor, OpensInAHostWindowTakesAClickAndMatchesTheHeadlessSize) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    if (!kv::gfx::gtkAvailable(&reason)) GTEST_SKIP() << reason;

    // The host's side: a window with a socket for the editor.
    GtkWidget* hostWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* socket = gtk_socket_new();
    gtk_widget_set_size_request(socket, 900, 522);
    gtk_container_add(GTK_CONTAINER(hostWindow), socket);
    gtk_widget_show_all(hostWindow);
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_realized(socket); }));
    auto xid = static_cast<uintptr_t>(gtk_socket_get_id(GTK_SOCKET(socket)));

    orvane_test::Editor e;
    std::string error;
    e.inst = e.host.createInProcess(orvane::createFactory(), "", error);
    ASSERT_TRUE(e.inst && e.inst->setup(48000, 64, 2, 2, true, &error)) << error;
    e.plug = static_cast<Orvane*>(static_cast<iplug::IPlugVST3*>(e.inst->component()));
    auto loop = Steinberg::owned(new kv::vst::hosting::GlibRunLoop);
    e.editor = e.inst->openEditor(error, Steinberg::kPlatformTypeX11EmbedWindowID, reinterpret_cast<void*>(xid),
                                  loop.get());
    ASSERT_TRUE(e.editor) << error;
    // The editor's X connection is served by the host's loop, not a loop of the plug-in's.
    EXPECT_EQ(loop->eventHandlerCount(), 1u);
    auto* g = iplug::igraphics::GetEditorGraphics(*e.plug);
    ASSERT_TRUE(g);
    auto* win = dynamic_cast<kv::gfx::GtkEditorWindow*>(g->GetPlatform());
    ASSERT_TRUE(win);
    ASSERT_TRUE(waitFor([&] { return win->framesDrawn() > 0 && win->xid() != 0; })) << "the editor never drew";

    // BYPASS sits at (186, 63, 56, 20) in panel units, 1.5 window pixels each.
    ASSERT_TRUE(win->simulateClick(int(214 * 1.5), int(73 * 1.5)));
    ASSERT_TRUE(waitFor([&] { return e.plain(14) > 0.5; })) << "the click never reached the panel";
    EXPECT_GE(e.report().beginEdits, 1);

    std::string path = ::testing::TempDir() + "/orvane-window.png";
    int w = 0, h = 0;
    ASSERT_TRUE(win->screenshot(path, w, h, error)) << error;
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 522);

    e.editor.reset();
    EXPECT_EQ(loop->eventHandlerCount(), 0u);
    gtk_widget_destroy(hostWindow);
    kv::gfx::gtkPump();

    orvane_test::Editor headless;
    ASSERT_TRUE(headless.open());
    EXPECT_EQ(headless.win->pixelWidth(), w);
    EXPECT_EQ(headless.win->pixelHeight(), h);
}

// A host that is no GTK program: its window is a plain X11 window, and nothing but its
// run loop (idle timers, and the editor's X connection when readable) drives the editor.
// Hosts close in either order: the view removed before the window goes, or after.
TEST(OrvaneGtkEditor, LivesInAPlainX11WindowDrivenOnlyByTheHostsRunLoop) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    if (!kv::gfx::gtkAvailable(&reason)) GTEST_SKIP() << reason;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) GTEST_SKIP() << "the host side could not open the display";

    for (bool windowGoesFirst : {false, true}) {
        SCOPED_TRACE(windowGoesFirst ? "host window destroyed before the view is removed"
                                     : "view removed before the host window is destroyed");
        const Window parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 900, 522, 0, 0, 0);
        XMapWindow(dpy, parent);
        XSync(dpy, False);

        orvane_test::Editor e;
        std::string error;
        e.inst = e.host.createInProcess(orvane::createFactory(), "", error);
        ASSERT_TRUE(e.inst && e.inst->setup(48000, 64, 2, 2, true, &error)) << error;
        e.plug = static_cast<Orvane*>(static_cast<iplug::IPlugVST3*>(e.inst->component()));
        auto loop = Steinberg::owned(new kv::vst::hosting::HostApplication("Plain X11 host"));
        e.editor = e.inst->openEditor(error, Steinberg::kPlatformTypeX11EmbedWindowID,
                                      reinterpret_cast<void*>(uintptr_t(parent)), loop.get());
        ASSERT_TRUE(e.editor) << error;
        EXPECT_EQ(loop->eventHandlerCount(), 1u);
        auto* win =
            dynamic_cast<kv::gfx::GtkEditorWindow*>(iplug::igraphics::GetEditorGraphics(*e.plug)->GetPlatform());
        ASSERT_TRUE(win);
        auto hostLoop = [&](auto cond) {
            for (int i = 0; i < 1000; ++i) {
                e.host.idle();
                loop->runEventHandlers();
                if (cond()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        };
        ASSERT_TRUE(hostLoop([&] { return win->framesDrawn() > 0 && win->xid() != 0; })) << "the editor never drew";
        // The editor's window is a child of the host's window.
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        Window w = Window(win->xid());
        for (int depth = 0; depth < 8 && w != parent && w != DefaultRootWindow(dpy); ++depth) {
            ASSERT_TRUE(XQueryTree(dpy, w, &root, &up, &children, &count));
            if (children) XFree(children);
            w = up;
        }
        EXPECT_EQ(w, parent);

        ASSERT_TRUE(win->simulateClick(int(214 * 1.5), int(73 * 1.5)));
        ASSERT_TRUE(hostLoop([&] { return e.plain(14) > 0.5; })) << "the click never reached the panel";
        EXPECT_GE(e.report().beginEdits, 1);

        if (windowGoesFirst) {
            XDestroyWindow(dpy, parent);
            XSync(dpy, False);
        }
        e.editor.reset();
        EXPECT_EQ(loop->eventHandlerCount(), 0u);
        if (!windowGoesFirst) XDestroyWindow(dpy, parent);
        XSync(dpy, False);
        kv::gfx::gtkPump();
    }
    XCloseDisplay(dpy);
}

}  // namespace
