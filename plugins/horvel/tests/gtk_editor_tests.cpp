// The KV Horvel editor in a real window on a private Xvfb display: the host embeds it
// through the plug-in view and offers its run loop, a click from the X server reaches the
// START/STOP button, and the window has the editor's size.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Horvel.h"
#include "igraphics/IGraphicsEditor.h"
#include "kv/gfx/gtk.h"
#include "kv/gfx/testing/xvfb.h"
#include "kv/testhost.h"
#include "kv/vst/glib_run_loop.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>

namespace {

// Pumps GTK until the condition holds; gives up after a few seconds (a failure, not a timing check).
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

}  // namespace

TEST(HorvelGtkEditor, OpensInAHostWindowAtItsSizeAndTakesAClick) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    if (!kv::gfx::gtkAvailable(&reason)) GTEST_SKIP() << reason;

    GtkWidget* hostWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* socket = gtk_socket_new();
    gtk_widget_set_size_request(socket, 840, 468);
    gtk_container_add(GTK_CONTAINER(hostWindow), socket);
    gtk_widget_show_all(hostWindow);
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_realized(socket); }));
    auto xid = static_cast<uintptr_t>(gtk_socket_get_id(GTK_SOCKET(socket)));

    kv::testhost::Host host;
    std::string error;
    auto inst = host.createInProcess(horvel::createFactory(), "", error);
    ASSERT_TRUE(inst && inst->setup(48000, 512, 2, 2, true, &error)) << error;
    auto* plug = static_cast<Horvel*>(static_cast<iplug::IPlugVST3*>(inst->component()));
    plug->windowTitle = [] { return std::string(); };
    auto loop = Steinberg::owned(new kv::vst::hosting::GlibRunLoop);
    auto editor = inst->openEditor(error, Steinberg::kPlatformTypeX11EmbedWindowID, reinterpret_cast<void*>(xid), loop.get());
    ASSERT_TRUE(editor) << error;
    auto* g = iplug::igraphics::GetEditorGraphics(*plug);
    ASSERT_TRUE(g);
    auto* win = dynamic_cast<kv::gfx::GtkEditorWindow*>(g->GetPlatform());
    ASSERT_TRUE(win);
    ASSERT_TRUE(waitFor([&] { return win->framesDrawn() > 0 && win->xid() != 0; })) << "the editor never drew";

    const double before = plug->GetParam(horvel::kTimerRunning)->Value();
    ASSERT_TRUE(win->simulateClick(300, 334));
    ASSERT_TRUE(waitFor([&] { return plug->GetParam(horvel::kTimerRunning)->Value() != before; }))
        << "the click never reached the START/STOP button";

    std::string path = ::testing::TempDir() + "/horvel-window.png";
    int w = 0, h = 0;
    ASSERT_TRUE(win->screenshot(path, w, h, error)) << error;
    EXPECT_EQ(w, 840);
    EXPECT_EQ(h, 468);

    editor.reset();
    gtk_widget_destroy(hostWindow);
    kv::gfx::gtkPump();
}
