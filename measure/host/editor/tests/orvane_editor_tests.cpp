// KV Orvane's own editor in the editor window: offscreen through headless windows, and in
// a real GTK window on a private Xvfb display (embedded, sized, bypass toggle, closed).
#include "kelvane/host/vst3_plugin.h"
#include "kv/gfx/testing/xvfb.h"
#include "sk_editor/headless_windows.h"
#include "sk_editor/plugin_editor_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "gtk_window_probe.h"  // after gtest: X11 defines names gtest uses

namespace {

using sk_editor_test::findSocket;
using sk_editor_test::findWindow;
using sk_editor_test::pumpUntil;

const std::string kSuffix = "  \xC2\xB7  Bypass";

std::unique_ptr<kelvane::host::Vst3Plugin> loadOrvane(std::string& skip) {
    if (!std::filesystem::exists(std::string(ORVANE_BUNDLE) + "/Contents/x86_64-linux/KV Orvane.so")) {
        skip = std::string("KV Orvane is not built: ") + ORVANE_BUNDLE;
        return nullptr;
    }
    kelvane::host::PluginInfo info;
    info.modulePath = ORVANE_BUNDLE;
    std::string error;
    auto plugin = kelvane::host::Vst3Plugin::load(info, error, {});
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

GtkToggleButton* findToggle(GtkWidget* container) {
    GtkToggleButton* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    for (GList* l = children; l; l = l->next)
        if (GTK_IS_TOGGLE_BUTTON(l->data)) found = GTK_TOGGLE_BUTTON(l->data);
    g_list_free(children);
    return found;
}

GtkWidget* embeddedPlug(GtkWidget* socket) {
    GtkWidget* plug = nullptr;
    gtk_container_forall(
        GTK_CONTAINER(socket),
        [](GtkWidget* child, gpointer out) {
            if (GTK_IS_PLUG(child)) *static_cast<GtkWidget**>(out) = child;
        },
        &plug);
    return plug;
}

TEST(OrvaneEditorWindow, WithoutADisplayTheDesktopWindowIsRefused) {
    std::string reason;
    auto orvane = loadOrvane(reason);
    if (!reason.empty()) GTEST_SKIP() << reason;
    ASSERT_TRUE(orvane && orvane->controller());
    if (gdk_display_get_default()) GTEST_SKIP() << "a display is already open in this process";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::string error;
    EXPECT_EQ(PluginEditorWindow::open(orvane->controller(), "KV Orvane", error, {}, false), nullptr);
    EXPECT_EQ(error, "Plugin editor does not support this platform");
}

TEST(OrvaneEditorWindow, OpensOffscreenAtTheEditorsSizeAndClosesCleanly) {
    std::string skip;
    auto orvane = loadOrvane(skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(orvane && orvane->controller());
    for (int round = 0; round < 2; ++round) {  // a closed editor can be opened again
        sk_editor::HeadlessWindowSystem windows;
        std::string error;
        auto w = PluginEditorWindow::open(windows, orvane->controller(), "KV Orvane", error, [](bool) {}, false);
        ASSERT_TRUE(w) << error;
        auto& rec = *windows.windows()[0];
        EXPECT_GT(rec.width, 100);
        EXPECT_GT(rec.height, 100);
        EXPECT_TRUE(rec.resizable) << "Orvane's editor can be resized by the host";
        EXPECT_EQ(rec.title, "KV Orvane");
        rec.userClose();
        EXPECT_FALSE(w->isOpen());
        EXPECT_TRUE(rec.closed);
    }
}

TEST(OrvaneEditorWindow, OpensInAGtkWindowWithBypassAndCloses) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << "no display: " << reason;
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK cannot use the Xvfb display";
    auto orvane = loadOrvane(reason);
    if (!reason.empty()) GTEST_SKIP() << reason;
    ASSERT_TRUE(orvane && orvane->controller());

    // The size the editor has offscreen is the size its window's content must get.
    double wantW = 0, wantH = 0;
    {
        sk_editor::HeadlessWindowSystem windows;
        std::string error;
        auto probe = PluginEditorWindow::open(windows, orvane->controller(), "probe", error, {}, false);
        ASSERT_TRUE(probe) << error;
        wantW = windows.windows()[0]->width;
        wantH = windows.windows()[0]->height;
    }

    std::vector<bool> heard;
    std::string error;
    auto w = PluginEditorWindow::open(orvane->controller(), "KV Orvane", error,
                                      [&](bool on) { heard.push_back(on); }, false);
    ASSERT_TRUE(w) << error;
    GtkWindow* window = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (window = findWindow("KV Orvane")) != nullptr; })) << "no window shown";
    GtkWidget* socket = findSocket(gtk_bin_get_child(GTK_BIN(window)));
    ASSERT_TRUE(socket) << "no socket for the editor in the window";
    // In one process GTK embeds the editor's plug as the socket's child widget.
    EXPECT_TRUE(pumpUntil([&] { return embeddedPlug(socket) || gtk_socket_get_plug_window(GTK_SOCKET(socket)); }))
        << "the editor never embedded into the window";
    EXPECT_TRUE(pumpUntil([&] {
        return gtk_widget_get_allocated_width(socket) == int(wantW) &&
               gtk_widget_get_allocated_height(socket) == int(wantH);
    })) << "content " << gtk_widget_get_allocated_width(socket) << " x " << gtk_widget_get_allocated_height(socket)
        << ", editor " << wantW << " x " << wantH;

    // User resizes reach the editor, which scales to the window (keeping its proportions),
    // both larger and smaller than it opened.
    GtkWidget* plug = embeddedPlug(socket);
    ASSERT_TRUE(plug);
    // The editor's drawing area asks for the size the editor itself has.
    auto editorWidth = [&] {
        int min = 0;
        gtk_widget_get_preferred_width(gtk_bin_get_child(GTK_BIN(plug)), &min, nullptr);
        return min;
    };
    EXPECT_EQ(editorWidth(), int(wantW));
    for (double factor : {1.5, 5.0 / 6.0}) {  // sizes of the editor's own proportions, within its limits
        const int w = int(std::lround(wantW * factor)), h = int(std::lround(wantH * factor));
        gtk_window_resize(window, w, h);
        const bool followed = pumpUntil([&] {
            return gtk_widget_get_allocated_width(socket) == w && gtk_widget_get_allocated_height(socket) == h &&
                   editorWidth() == w;
        });
        EXPECT_TRUE(followed) << "asked " << w << " x " << h << ": content " << gtk_widget_get_allocated_width(socket)
                              << " x " << gtk_widget_get_allocated_height(socket) << ", editor width "
                              << editorWidth();
    }

    // Below the editor's smallest size the window snaps back to what the editor accepts.
    // The content must have taken the small size first (GTK resizes later), so that a
    // window that was not resized yet does not pass for one that snapped back.
    struct Small {
        int w, h;
        bool seen = false;
    } small{int(wantW / 3), int(wantH / 3)};
    auto onAllocate = +[](GtkWidget*, GdkRectangle* a, gpointer d) {
        auto* s = static_cast<Small*>(d);
        if (a->width == s->w && a->height == s->h) s->seen = true;
    };
    const gulong watch = g_signal_connect(socket, "size-allocate", G_CALLBACK(onAllocate), &small);
    gtk_window_resize(window, small.w, small.h);
    EXPECT_TRUE(pumpUntil([&] {
        const int w = gtk_widget_get_allocated_width(socket);
        return small.seen && w > small.w && gtk_widget_get_allocated_height(socket) > small.h && editorWidth() == w;
    })) << "content " << gtk_widget_get_allocated_width(socket) << " x " << gtk_widget_get_allocated_height(socket)
        << ", editor width " << editorWidth() << (small.seen ? "" : "; the small size never reached the content");
    g_signal_handler_disconnect(socket, watch);

    GtkToggleButton* bypass = findToggle(gtk_window_get_titlebar(window));
    ASSERT_TRUE(bypass) << "no Bypass button in the title bar";
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(bypass)), "Bypass");
    gtk_button_clicked(GTK_BUTTON(bypass));
    EXPECT_EQ(heard, std::vector<bool>{true});
    EXPECT_EQ(gtk_window_get_title(window), "KV Orvane" + kSuffix);
    w->setBypassed(false);
    EXPECT_EQ(heard.size(), 1u) << "shown, not reported";
    EXPECT_FALSE(gtk_toggle_button_get_active(bypass));
    EXPECT_STREQ(gtk_window_get_title(window), "KV Orvane");

    gtk_window_close(window);  // as the title bar's close button does
    EXPECT_TRUE(pumpUntil([&] { return !w->isOpen(); })) << "closing did not detach";
    EXPECT_TRUE(pumpUntil([&] { return findWindow("KV Orvane") == nullptr; })) << "the window stayed";
    w.reset();
}

}  // namespace
