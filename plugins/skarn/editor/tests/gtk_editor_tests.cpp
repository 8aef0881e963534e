// KV Skarn's editor in a real window on a private Xvfb display, embedded in a GTK host window
// through the plug-in view with the host's run loop on the frame: it draws, and a click from
// the X server reaches the bound document.
#include "editor_fixture.h"
#include "kv/gfx/gtk.h"
#include "kv/gfx/testing/xvfb.h"
#include "kv/vst/glib_run_loop.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>

using namespace skarn;
using namespace skarn::testeditor;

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
}  // namespace

TEST(SkarnGtkEditor, ShowsTheBoundDocumentInAHostWindowAndTakesAClick) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    if (!kv::gfx::gtkAvailable(&reason)) GTEST_SKIP() << reason;

    GtkWidget* hostWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* socket = gtk_socket_new();
    gtk_widget_set_size_request(socket, 1280, 760);
    gtk_container_add(GTK_CONTAINER(hostWindow), socket);
    gtk_widget_show_all(hostWindow);
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_realized(socket); }));
    auto xid = static_cast<uintptr_t>(gtk_socket_get_id(GTK_SOCKET(socket)));

    Editor e;
    ASSERT_TRUE(e.create());
    ASSERT_TRUE(e.bind());
    auto loop = Steinberg::owned(new kv::vst::hosting::GlibRunLoop);
    std::string error;
    e.editor = e.inst->openEditor(error, Steinberg::kPlatformTypeX11EmbedWindowID, reinterpret_cast<void*>(xid),
                                  loop.get());
    ASSERT_TRUE(e.editor) << error;
    auto* g = iplug::igraphics::GetEditorGraphics(*e.plug);
    ASSERT_TRUE(g);
    auto* win = dynamic_cast<kv::gfx::GtkEditorWindow*>(g->GetPlatform());
    ASSERT_TRUE(win);
    ASSERT_TRUE(waitFor([&] { return win->framesDrawn() > 0 && win->xid() != 0; })) << "the editor never drew";
    EXPECT_EQ(e.plug->Model().data.trackName, "Snare Top") << "the host's selection is shown";

    // BYPASS, left of its scope arrow: the snare group goes unlevelled.
    ASSERT_TRUE(win->simulateClick(int(L::kBypass.x + 40), int(L::kBypass.y + 15)));
    ASSERT_TRUE(waitFor([&] { return e.snare()->level.bypass; })) << "the click never reached the editor";

    int w = 0, h = 0;
    ASSERT_TRUE(win->screenshot(::testing::TempDir() + "/skarn-window.png", w, h, error)) << error;
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 760);

    e.editor.reset();
    gtk_widget_destroy(hostWindow);
    kv::gfx::gtkPump();
}
