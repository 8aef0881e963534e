// Editor windows on the desktop: a GTK window whose content is a socket the plug-in's view
// embeds into (XEmbed), with a header bar carrying the title and the "Bypass" toggle. The
// socket sits in a layout, which does not pass the editor's own size request on to the
// window: the user can make the window smaller than the editor, and the editor follows.
#include "sk_editor/window_system.h"

#include "kv/vst/glib_run_loop.h"
#include "kv/vst/support.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>

namespace sk_editor {

namespace {

bool displayAvailable() {
    // Numbers in texts must not follow the user's locale.
    static const bool ok = ((gdk_display_get_default() ? void() : gtk_disable_setlocale()),
                            gtk_init_check(nullptr, nullptr)) && gdk_display_get_default() &&
                           GDK_IS_X11_DISPLAY(gdk_display_get_default());
    return ok;
}

void installStyle() {
    static bool done = false;
    if (done) return;
    done = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "button.kv-bypass { font-size: small; font-weight: 600; padding: 2px 8px;"
                                    " margin: 0 10px 0 4px; min-height: 0; }"
                                    "button.kv-bypass.kv-on { background-image: none; background-color: #ff9500;"
                                    " color: black; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

class GtkWindowImpl final : public EditorWindow {
public:
    GtkWindowImpl(int width, int height, bool resizable) : width_(width), height_(height) {
        installStyle();
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        header_ = gtk_header_bar_new();
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header_), TRUE);
        gtk_window_set_titlebar(GTK_WINDOW(window_), header_);
        content_ = gtk_layout_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(window_), content_);
        socket_ = gtk_socket_new();
        gtk_widget_set_can_focus(socket_, TRUE);
        gtk_widget_set_size_request(socket_, width, height);
        gtk_layout_put(GTK_LAYOUT(content_), socket_, 0, 0);
        gtk_window_set_resizable(GTK_WINDOW(window_), resizable);
        resizable_ = resizable;
        applySize(width, height);
        g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
        g_signal_connect(content_, "size-allocate", G_CALLBACK(onAllocate), this);
        // The socket outlives the view that leaves it (GTK would destroy it otherwise).
        g_signal_connect(socket_, "plug-removed", G_CALLBACK(+[](GtkSocket*, gpointer) -> gboolean { return TRUE; }),
                         nullptr);
        // The view needs the socket's X11 window before the window is shown.
        gtk_widget_realize(window_);
        gtk_widget_realize(content_);
        gtk_widget_realize(socket_);
        gtk_widget_show_all(header_);
        gtk_widget_show(socket_);
        gtk_widget_show(content_);
    }

    ~GtkWindowImpl() override { close(); }

    void setEvents(WindowEvents* events) override { events_ = events; }
    void setTitle(const std::string& title) override {
        if (!window_) return;
        gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
        gtk_header_bar_set_title(GTK_HEADER_BAR(header_), title.c_str());
    }

    void setContentSize(int width, int height) override {
        if (!window_) return;
        // The allocation that results matches this size and so is not taken for a user resize.
        width_ = width;
        height_ = height;
        applySize(width, height);
    }

    void contentSize(double& width, double& height) const override {
        width = width_;
        height = height_;
    }

    void addBypassButton() override {
        if (!window_ || button_) return;
        button_ = gtk_toggle_button_new_with_label("Bypass");
        gtk_widget_set_valign(button_, GTK_ALIGN_CENTER);
        gtk_style_context_add_class(gtk_widget_get_style_context(button_), "kv-bypass");
        gtk_header_bar_pack_end(GTK_HEADER_BAR(header_), button_);
        toggled_ = g_signal_connect(button_, "toggled", G_CALLBACK(onToggled), this);
        gtk_widget_show(button_);
    }

    bool bypassButtonOn() const override {
        return button_ && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button_));
    }

    void showBypassButton(bool on) override {
        if (!button_) return;
        g_signal_handler_block(button_, toggled_);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button_), on);
        g_signal_handler_unblock(button_, toggled_);
        GtkStyleContext* style = gtk_widget_get_style_context(button_);
        if (on) gtk_style_context_add_class(style, "kv-on");
        else gtk_style_context_remove_class(style, "kv-on");
    }

    void* viewParent() override {
        return socket_ ? reinterpret_cast<void*>(static_cast<uintptr_t>(gtk_socket_get_id(GTK_SOCKET(socket_))))
                       : nullptr;
    }

    void center() override {
        if (window_) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    }

    void toFront() override {
        if (!window_) return;
        gtk_widget_show(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }

    void close() override {
        if (!window_) return;
        if (settle_) g_source_remove(settle_);
        settle_ = 0;
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(content_, this);
        if (button_) g_signal_handlers_disconnect_by_data(button_, this);
        gtk_widget_hide(window_);
        gtk_widget_destroy(window_);
        window_ = header_ = content_ = socket_ = button_ = nullptr;
        events_ = nullptr;
    }

private:
    // A fixed-size window takes its size from its content's request; a resizable one is
    // sized directly, so that the user can still make it smaller.
    void applySize(int width, int height) {
        if (!resizable_) {
            gtk_widget_set_size_request(content_, width, height);
            gtk_widget_set_size_request(socket_, width, height);
            return;
        }
        // GTK sizes a window with a title bar of its own without that bar.
        gtk_window_resize(GTK_WINDOW(window_), width, height);
    }

    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkWindowImpl*>(data);
        // The owner may close and destroy this window from here: nothing may follow.
        if (WindowEvents* e = self->events_) e->windowShouldClose();
        return TRUE;
    }

    static void onToggled(GtkToggleButton*, gpointer data) {
        auto* self = static_cast<GtkWindowImpl*>(data);
        if (WindowEvents* e = self->events_) e->bypassPressed();
    }

    static void onAllocate(GtkWidget*, GdkRectangle* a, gpointer data) {
        auto* self = static_cast<GtkWindowImpl*>(data);
        // The editor fills the content area: asked for from now on, and given at once
        // (the layout has placed its child already in this pass).
        if (a->width != gtk_widget_get_allocated_width(self->socket_) ||
            a->height != gtk_widget_get_allocated_height(self->socket_)) {
            gtk_widget_set_size_request(self->socket_, a->width, a->height);
            GtkAllocation child{0, 0, a->width, a->height};
            gtk_widget_size_allocate(self->socket_, &child);
        }
        // Whether this was the user is told once the allocations of this round are through:
        // GTK delivers them late and in batches, and a window resize asked for from inside
        // its configure handling is dropped (the window would stay below the editor's size).
        if (!self->settle_)
            self->settle_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, onSettled, self, nullptr);
    }

    // Compares the content's actual allocation with the size this window stands at: equal
    // is this code's own resize arriving (or nothing new); a different size that the content
    // has newly taken is the user's, whatever requests and events came in between.
    static gboolean onSettled(gpointer data) {
        auto* self = static_cast<GtkWindowImpl*>(data);
        self->settle_ = 0;
        const int w = gtk_widget_get_allocated_width(self->content_);
        const int h = gtk_widget_get_allocated_height(self->content_);
        const bool changed = w != self->seenW_ || h != self->seenH_;
        self->seenW_ = w;
        self->seenH_ = h;
        if (!changed || (w == self->width_ && h == self->height_)) return G_SOURCE_REMOVE;
        self->width_ = w;
        self->height_ = h;
        if (WindowEvents* e = self->events_) e->windowDidResize();
        return G_SOURCE_REMOVE;
    }

    GtkWidget* window_ = nullptr;
    GtkWidget* header_ = nullptr;
    GtkWidget* content_ = nullptr;
    GtkWidget* socket_ = nullptr;
    GtkWidget* button_ = nullptr;
    gulong toggled_ = 0;
    WindowEvents* events_ = nullptr;
    bool resizable_ = false;
    int width_ = 0, height_ = 0;
    int seenW_ = -1, seenH_ = -1;  // the content's allocation when last compared
    guint settle_ = 0;
};

class GtkWindowSystem final : public WindowSystem {
public:
    const char* platformType() const override { return Steinberg::kPlatformTypeX11EmbedWindowID; }
    std::unique_ptr<EditorWindow> createWindow(int width, int height, bool resizable) override {
        if (!displayAvailable()) return nullptr;
        return std::make_unique<GtkWindowImpl>(width, height, resizable);
    }
    // Editors run from GTK's main loop, which this program runs.
    Steinberg::Linux::IRunLoop* runLoop() override {
        if (!loop_) loop_ = Steinberg::owned(new kv::vst::hosting::GlibRunLoop);
        return loop_.get();
    }

private:
    Steinberg::IPtr<kv::vst::hosting::GlibRunLoop> loop_;
};

}  // namespace

WindowSystem* desktopWindowSystem() {
    static GtkWindowSystem system;
    return &system;
}

}  // namespace sk_editor
