// Editors of plug-ins built with other frameworks in our editor window, on a private Xvfb
// display: JUCE's view embeds into the window's X11 parent and runs from its run loop, as
// KV Orvane's does; a plug-in without an editor (the DPF peer) gets no window, with the reason.
#include "kelvane/host/vst3_plugin.h"
#include "kv/gfx/testing/xvfb.h"
#include "sk_editor/plugin_editor_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gtk_window_probe.h"  // after gtest: X11 defines names gtest uses

namespace {

using sk_editor_test::findSocket;
using sk_editor_test::findWindow;
using sk_editor_test::pumpUntil;

namespace fs = std::filesystem;

struct ChildWindow {
    int width = 0, height = 0;
    bool viewable = false;
};

// The first child X window of the socket's window, as the X server has it.
bool childOf(GtkWidget* socket, ChildWindow& out) {
    GdkWindow* gw = gtk_widget_get_window(socket);
    if (!gw) return false;
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gw));
    ::Window parent = gdk_x11_window_get_xid(gw), root = 0, up = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &kids, &n)) return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, kids[i], &a)) {
            out = {a.width, a.height, a.map_state == IsViewable};
            found = true;
        }
    }
    if (kids) XFree(kids);
    return found;
}

// A GtkPlug the socket holds as its child widget: GTK embeds a plug made in the same process
// (KV Orvane's editor) that way instead of through a child X window.
bool plugOf(GtkWidget* socket, ChildWindow& out) {
    GtkWidget* plug = nullptr;
    gtk_container_forall(
        GTK_CONTAINER(socket),
        [](GtkWidget* child, gpointer found) {
            if (GTK_IS_PLUG(child)) *static_cast<GtkWidget**>(found) = child;
        },
        &plug);
    if (!plug) return false;
    out = {gtk_widget_get_allocated_width(plug), gtk_widget_get_allocated_height(plug), gtk_widget_get_mapped(plug) != 0};
    return true;
}

// JUCE only uses window-manager atoms that exist already, and a bare Xvfb has none: they
// are made here on GDK's connection, which stays open as long as the test.
void makeWindowManagerAtoms() {
    Display* dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                             "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE_NORMAL",
                             "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE"})
        XInternAtom(dpy, name, False);
    XSync(dpy, False);
}

std::unique_ptr<kelvane::host::Vst3Plugin> load(const fs::path& bundle) {
    kelvane::host::PluginInfo info;
    info.modulePath = bundle.string();
    std::string error;
    auto plugin = kelvane::host::Vst3Plugin::load(info, error, {});
    EXPECT_TRUE(plugin) << bundle << ": " << error;
    return plugin;
}

class PeerEditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << "no display: " << reason;
        if (!gdk_display_get_default()) gtk_disable_setlocale();
        if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "GTK cannot use the Xvfb display";
        makeWindowManagerAtoms();
    }
};

TEST_F(PeerEditorWindow, JucesAndOrvanesEditorsEmbedInTheWindowAtTheirSizeAndClose) {
    struct Case {
        fs::path bundle;
        const char* title;
        int width, height;
    };
    const Case cases[] = {
        {fs::path(KV_BINARY_DIR) / "testplugins" / "Interop Gain JUCE.vst3", "Interop Gain JUCE", 360, 120},
        {fs::path(KV_BINARY_DIR) / "plugins" / "KV Orvane.vst3", "KV Orvane", 900, 522},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto plugin = load(c.bundle);
        ASSERT_TRUE(plugin && plugin->controller());
        std::string error;
        auto w = PluginEditorWindow::open(plugin->controller(), c.title, error, {}, false);
        ASSERT_TRUE(w) << error;
        GtkWindow* window = nullptr;
        ASSERT_TRUE(pumpUntil([&] { return (window = findWindow(c.title)) != nullptr; })) << "no window shown";
        GtkWidget* socket = findSocket(gtk_bin_get_child(GTK_BIN(window)));
        ASSERT_TRUE(socket) << "no socket for the editor in the window";
        ChildWindow child;
        EXPECT_TRUE(pumpUntil([&] {
            return (plugOf(socket, child) || childOf(socket, child)) && child.viewable && child.width == c.width && child.height == c.height;
        })) << "the editor's window in the socket: " << child.width << " x " << child.height
            << (child.viewable ? "" : ", not viewable");
        EXPECT_EQ(gtk_widget_get_allocated_width(socket), c.width);
        EXPECT_EQ(gtk_widget_get_allocated_height(socket), c.height);

        gtk_window_close(window);
        EXPECT_TRUE(pumpUntil([&] { return !w->isOpen(); })) << "closing did not detach";
        EXPECT_TRUE(pumpUntil([&] { return findWindow(c.title) == nullptr; })) << "the window stayed";
        w.reset();
        pumpUntil([] { return false; }, 0.2);
    }
}

TEST_F(PeerEditorWindow, APlugInWithoutAnEditorGetsNoWindowButTheReason) {
    auto dpf = load(fs::path(KV_BINARY_DIR) / "testplugins" / "Interop Gain DPF.vst3");
    ASSERT_TRUE(dpf && dpf->controller());
    std::string error;
    EXPECT_EQ(PluginEditorWindow::open(dpf->controller(), "Interop Gain DPF", error, {}, false), nullptr);
    EXPECT_EQ(error, "Plugin has no editor; use the generic parameter list in a later version");
    EXPECT_EQ(findWindow("Interop Gain DPF"), nullptr);
}

}  // namespace
