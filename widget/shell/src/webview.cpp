/*
 * Hosts the page in a borderless GTK window with a WebKit view and links the two. A script message
 * passes through Native::message to onMessage, and its Responder brings the Reply back on the main
 * thread; events travel the other way through emit(). Callers see positions and sizes in physical
 * pixels while GTK works in logical ones, so setters divide by scale() and getters multiply.
 * initToolkit() has to succeed before a MainWindow is built; loadPage() and runLoop() come after.
 * Once GTK destroys the window, window_ and view_ are null and the methods needing them do nothing
 * or report failure.
 */
#include "webview.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "asset_server.h"

namespace tamsel::shell {

extern const char* const kPageApiScript;  // generated from page_api.js

namespace {

constexpr const char* kScheme = "tamsel";
constexpr const char* kHost = "localhost";
constexpr const char* kEventMoved = "kv://moved";
constexpr const char* kEventDragDrop = "kv://drag-drop";

// Logical to physical and back; floor division keeps negative positions on the grid.
std::int32_t floorDiv(std::int32_t v, int s) { return v >= 0 ? v / s : -((-v + s - 1) / s); }

// Invalid UTF-8 is replaced by U+FFFD; with the default handler dump() would throw, and an error
// text with one stray byte could not be reported.
std::string jsonString(std::string_view s) {
    return nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    std::string path;
    bool sameHost = false;
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)) {
        const char* host = g_uri_get_host(uri);
        sameHost = host != nullptr && std::string_view(host) == kHost;
        path = g_uri_get_path(uri);
        g_uri_unref(uri);
    }
    AssetResponse r = sameHost ? serveAsset(path) : serveAsset("");
    // The bytes are a copy, so the stream may be read after r has gone out of scope.
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status),
                                          r.status == 200 ? "OK" : r.status == 404 ? "Not Found" : "Internal Error");
    std::string type = r.mimeType + "; charset=utf-8";
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // Error answers pass through here as well and carry the same policy headers as a 200.
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

bool hasUriList(GdkDragContext* context) {
    GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
    for (GList* t = gdk_drag_context_list_targets(context); t != nullptr; t = t->next)
        if (GDK_POINTER_TO_ATOM(t->data) == uriList) return true;
    return false;
}

}  // namespace

// GTK and WebKit callbacks, with access to the window's private members.
struct MainWindow::Native {
    // GTK sends this for moves and resizes alike, so both values are compared with the last known
    // ones. One event can raise Resized and then Moved, or neither. The new values are stored
    // before the callbacks run, so that a callback which causes another configure is compared with
    // the current state. FALSE lets GTK go on with its own handling.
    static gboolean configure(GtkWidget*, GdkEventConfigure*, MainWindow* self) {
        auto pos = self->outerPosition();
        auto size = self->outerSize();
        WindowEventKind kind = WindowEventKind::Other;
        if (size && size != self->lastSize_) kind = WindowEventKind::Resized;
        bool moved = pos && pos != self->lastPos_;
        if (pos) self->lastPos_ = pos;
        if (size) self->lastSize_ = size;
        if (kind == WindowEventKind::Resized && self->onEvent) self->onEvent(kind);
        if (moved) {
            if (self->onEvent) self->onEvent(WindowEventKind::Moved);
            self->emit(kEventMoved, nlohmann::json{{"x", pos->first}, {"y", pos->second}}.dump());
        }
        return FALSE;
    }

    // The pointers are cleared before onDestroyed runs: a callback that calls back into the window
    // meets the null checks and not a dead widget.
    static void destroyed(GtkWidget*, MainWindow* self) {
        self->window_ = nullptr;
        self->view_ = nullptr;
        if (self->onDestroyed) self->onDestroyed();
    }

    // Keeps the data of the latest press for startDragging(), which is called later, when the GTK
    // event is no longer at hand. The extra double and triple click events are skipped; their
    // presses have already come as plain ones.
    static gboolean buttonPress(GtkWidget*, GdkEventButton* event, MainWindow* self) {
        if (event->type == GDK_BUTTON_PRESS) {
            self->pressButton_ = event->button;
            self->pressTime_ = event->time;
            self->pressRootX_ = event->x_root;
            self->pressRootY_ = event->y_root;
        }
        return FALSE;  // the page still gets the press
    }

    // Script messages: {kind, name, args}. The reply is sent once, possibly from a
    // worker thread through the responder.
    static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            MainWindow* self) {
        // A missing or non-string property becomes an empty string, so a malformed message still
        // reaches the handler and gets a reply.
        auto text = [](JSCValue* v) -> std::string {
            if (v == nullptr || !jsc_value_is_string(v)) return {};
            char* s = jsc_value_to_string(v);
            std::string out = s ? s : "";
            g_free(s);
            return out;
        };
        std::string kind, name, args = "{}";
        if (jsc_value_is_object(value)) {
            JSCValue* k = jsc_value_object_get_property(value, "kind");
            JSCValue* n = jsc_value_object_get_property(value, "name");
            JSCValue* a = jsc_value_object_get_property(value, "args");
            kind = text(k);
            name = text(n);
            // Without args the handler sees "{}", so it can parse the text in either case. An
            // explicit null is not undefined and arrives as "null".
            if (a != nullptr && !jsc_value_is_undefined(a)) {
                if (char* json = jsc_value_to_json(a, 0)) {
                    args = json;
                    g_free(json);
                }
            }
            g_clear_object(&k);
            g_clear_object(&n);
            g_clear_object(&a);
        }
        JSCContext* context = jsc_value_get_context(value);
        g_object_ref(context);
        // The reply is usually given after this callback has returned, so the message and its
        // context each need a reference of their own. Both are released where the reply is sent; a
        // Responder that is never called keeps them and leaves the page's promise open.
        webkit_script_message_reply_ref(reply);
        struct Pending {
            JSCContext* context;
            WebKitScriptMessageReply* reply;
        };
        auto pending = std::make_shared<Pending>(Pending{context, reply});
        // Shared by all copies of the Responder. It is read and written on the main thread only,
        // so it needs no lock.
        auto done = std::make_shared<bool>(false);
        Responder respond = [pending, done](Reply r) {
            runOnMainThread([pending, done, r = std::move(r)] {
                // A second reply is dropped here. Without this check it would use the message and
                // the context after their references were given up.
                if (*done) return;
                *done = true;
                std::string body = envelope(r);
                JSCValue* v = jsc_value_new_string(pending->context, body.c_str());
                webkit_script_message_reply_return_value(pending->reply, v);
                g_object_unref(v);
                webkit_script_message_reply_unref(pending->reply);
                g_object_unref(pending->context);
            });
        };
        if (self->onMessage) {
            self->onMessage(std::move(kind), std::move(name), std::move(args), std::move(respond));
        } else {
            respond(Reply{false, "no handler"});
        }
        // TRUE tells WebKit that the message is handled, even when the answer is still to come.
        return TRUE;
    }

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 MainWindow*) {
        // A link or script that asks for a new window gets none, whatever its address.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitURIRequest* request = webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
            const char* uri = webkit_uri_request_get_uri(request);
            std::string_view u = uri ? uri : "";
            std::string prefix = std::string(kScheme) + "://" + kHost + "/";
            if (u.substr(0, prefix.size()) != prefix) {
                webkit_policy_decision_ignore(decision);  // the page never leaves the app
                return TRUE;
            }
        }
        // Everything else, including page loads within the prefix, takes WebKit's default
        // decision.
        return FALSE;
    }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, MainWindow* self) {
        if (event == WEBKIT_LOAD_FINISHED && self->onLoaded) self->onLoaded();
    }

    static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
        return TRUE;  // no reload or inspector menu in the widget
    }

    // Drops are taken here, before the web view sees them: the page gets only the paths.
    static gboolean dragMotion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, MainWindow* self) {
        // Motion after a leave means the drag is still here, so the waiting leave is cancelled
        // before it can reach the page.
        if (self->pendingLeave_ != 0) {
            g_source_remove(self->pendingLeave_);
            self->pendingLeave_ = 0;
        }
        // A drag without files is refused but still answered with TRUE, which keeps the web view's
        // own handler from accepting it.
        if (!hasUriList(context)) {
            gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
            return TRUE;
        }
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        int s = self->scale();
        // GTK reports the pointer in logical pixels of the view; at scale 2 the point 30, 40 is
        // sent as 60, 80.
        nlohmann::json position{{"x", x * s}, {"y", y * s}};
        // The first motion is sent as "enter" and later ones as "over". The list of paths stays
        // empty here because the data is only fetched at the drop.
        if (!self->dragInside_) {
            self->dragInside_ = true;
            self->emit(kEventDragDrop, nlohmann::json{{"type", "enter"}, {"paths", nlohmann::json::array()}, {"position", position}}.dump());
        } else {
            self->emit(kEventDragDrop, nlohmann::json{{"type", "over"}, {"position", position}}.dump());
        }
        return TRUE;
    }

    // GTK sends a leave right before every drop; it only counts when no drop follows.
    static void dragLeave(GtkWidget* widget, GdkDragContext*, guint, MainWindow* self) {
        // Stops the emission before the web view's own handler runs, which would otherwise react
        // to a drag it was never shown.
        g_signal_stop_emission_by_name(widget, "drag-leave");
        if (!self->dragInside_ || self->pendingLeave_ != 0) return;
        // An idle callback runs only after GTK has delivered the drop that may follow directly,
        // and dragDrop() removes it in that case. The id is kept so that motion, drop and the
        // destructor can cancel it; it holds a bare pointer to the window.
        self->pendingLeave_ = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* me = static_cast<MainWindow*>(data);
                me->pendingLeave_ = 0;
                if (me->dragInside_) {
                    me->dragInside_ = false;
                    me->emit(kEventDragDrop, R"({"type":"leave"})");
                }
                return G_SOURCE_REMOVE;
            },
            self);
    }

    static gboolean dragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, MainWindow* self) {
        if (self->pendingLeave_ != 0) {
            g_source_remove(self->pendingLeave_);
            self->pendingLeave_ = 0;
        }
        // A refused drop must still be finished, or the source would keep waiting. The page gets
        // the "leave" that was cancelled just above, so its drop highlight does not stay on.
        if (!hasUriList(context)) {
            gtk_drag_finish(context, FALSE, FALSE, time);
            if (self->dragInside_) {
                self->dragInside_ = false;
                self->emit(kEventDragDrop, R"({"type":"leave"})");
            }
            return TRUE;
        }
        // Only asks for the data. The drop is completed in dragDataReceived(), which has to call
        // gtk_drag_finish().
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
        return TRUE;
    }

    static void dragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                 guint, guint time, MainWindow* self) {
        g_signal_stop_emission_by_name(widget, "drag-data-received");
        std::vector<std::string> paths;
        if (gchar** uris = gtk_selection_data_get_uris(data)) {
            for (gchar** u = uris; *u != nullptr; ++u) {
                if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {
                    paths.emplace_back(file);
                    g_free(file);
                }
            }
            g_strfreev(uris);
        }
        // The source is told of success only if at least one path was found. The page gets its
        // "drop" in either case, possibly with an empty list, so that it can end the drag.
        gtk_drag_finish(context, !paths.empty(), FALSE, time);
        self->dragInside_ = false;
        self->emitDrop(paths);
    }
};

namespace {
// File names on Linux are plain bytes and need not be UTF-8. Such bytes are replaced in the JSON,
// so the page may get a path that no longer names the file, but dump() does not throw.
void emitDropJson(MainWindow& w, const std::vector<std::string>& paths) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : paths) list.push_back(p);
    nlohmann::json payload{{"type", "drop"}, {"paths", list}};
    w.emit(kEventDragDrop, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
}  // namespace

MainWindow::MainWindow(const WindowConfig& config) : config_(config) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, config_.title.c_str());
    gtk_window_set_role(w, config_.label.c_str());
    gtk_window_set_default_size(w, config_.width, config_.height);
    GdkGeometry hints{};
    hints.min_width = config_.minWidth;
    hints.min_height = config_.minHeight;
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_resizable(w, TRUE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_set_skip_taskbar_hint(w, FALSE);
    // Transparency needs a visual with an alpha channel, and it has to be set before the window is
    // realized. On a screen without one the default visual stays.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_)))
        gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: transparent; box-shadow: none; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    // An ephemeral context: the widget keeps no web data on disk.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, kScheme, onSchemeRequest, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kScheme);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The name "kv" is both the handler the page posts to and the detail in the signal name below;
    // the two must match.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "kv", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::kv", G_CALLBACK(Native::message), this);
    // Injected at document start so that the API exists before the page's own scripts run, and
    // into the top frame only.
    WebKitUserScript* api = webkit_user_script_new(kPageApiScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, api);
    webkit_user_script_unref(api);

    // Context and content manager can only be given at construction. The view takes its own
    // references, so the ones held here are dropped right after.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(Native::decidePolicy), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(Native::contextMenu), nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(Native::loadChanged), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(Native::buttonPress), this);
    // Handlers connected this way run before the web view's built-in ones. That is why returning
    // TRUE, or stopping the emission, keeps a drag away from WebKit.
    g_signal_connect(view_, "drag-motion", G_CALLBACK(Native::dragMotion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(Native::dragLeave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(Native::dragDrop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(Native::dragDataReceived), this);

    // The container takes over the view's floating reference: from here the window owns it, and
    // view_ is a plain pointer that destroyed() clears.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    g_signal_connect(window_, "configure-event", G_CALLBACK(Native::configure), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(Native::destroyed), this);
}

// The window's handlers are disconnected first, so that destroying it here does not call
// onDestroyed or touch a half-destroyed object. If GTK has destroyed the window already, only a
// waiting leave is left to cancel.
MainWindow::~MainWindow() {
    if (pendingLeave_ != 0) g_source_remove(pendingLeave_);
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
    }
}

// At least 1, also without a window, so callers can divide by it unchecked.
int MainWindow::scale() const {
    return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1;
}

bool MainWindow::set_size(std::uint32_t width, std::uint32_t height) {
    if (!window_) return false;
    int s = scale();
    // Division rounds down but never to 0, which GTK does not accept: at scale 2 a width of 301
    // becomes 150, and a width of 1 stays 1.
    gtk_window_resize(GTK_WINDOW(window_), std::max(1, static_cast<int>(width) / s), std::max(1, static_cast<int>(height) / s));
    return true;
}

bool MainWindow::set_position(std::int32_t x, std::int32_t y) {
    if (!window_) return false;
    int s = scale();
    // Rounds towards minus infinity: at scale 2, -5 becomes -3 and 5 becomes 2. Plain division
    // would give -2 and shift windows left of or above the origin the other way.
    gtk_window_move(GTK_WINDOW(window_), floorDiv(x, s), floorDiv(y, s));
    return true;
}

bool MainWindow::show() {
    if (!window_) return false;
    // Window managers may place a window anew when it is mapped again, so the stored position is
    // requested before showing. It is used once; a window that was not hidden is not moved.
    if (hiddenAt_) {
        set_position(hiddenAt_->first, hiddenAt_->second);
        hiddenAt_.reset();
    }
    gtk_widget_show(window_);
    return true;
}

bool MainWindow::hide() {
    if (!window_) return false;
    hiddenAt_ = outerPosition();  // shown again where it was hidden
    gtk_widget_hide(window_);
    return true;
}

std::optional<bool> MainWindow::isVisible() const {
    if (!window_) return std::nullopt;
    return gtk_widget_get_visible(window_) != FALSE;
}

bool MainWindow::focus() {
    if (!window_) return false;
    gtk_window_present(GTK_WINDOW(window_));
    return true;
}

// Works like the close button: GTK queues a delete event and the window still exists on return.
// True means only that the request was made.
bool MainWindow::close() {
    if (!window_) return false;
    gtk_window_close(GTK_WINDOW(window_));
    return true;
}

bool MainWindow::center() {
    if (!window_) return false;
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = nullptr;
    // Before the window is realized it has no GdkWindow and thus no monitor of its own. Then the
    // primary monitor is used, and the first one if none is marked as primary.
    if (GdkWindow* gw = gtk_widget_get_window(window_)) monitor = gdk_display_get_monitor_at_window(display, gw);
    if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor == nullptr) return false;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    // Work area and window size are both logical, so no scale is applied. A window 400 wide in an
    // area that starts at 0 and is 1920 wide goes to x = 760.
    gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
    return true;
}

bool MainWindow::setAlwaysOnTop(bool on) {
    if (!window_) return false;
    gtk_window_set_keep_above(GTK_WINDOW(window_), on ? TRUE : FALSE);
    onTop_ = on;
    return true;
}

// The window manager takes over the move and needs the button, position and time of the press that
// began it. Until a first press has been seen there is nothing to hand over, and the call fails.
bool MainWindow::startDragging() {
    if (!window_ || pressButton_ == 0) return false;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(pressButton_), static_cast<gint>(pressRootX_),
                               static_cast<gint>(pressRootY_), pressTime_);
    return true;
}

// Gives multiples of the scale only: at scale 2, set_position() with x = 101 asks for 50, which
// reads back as 100.
std::optional<std::pair<std::int32_t, std::int32_t>> MainWindow::outerPosition() const {
    if (!window_) return std::nullopt;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    int s = scale();
    return std::pair<std::int32_t, std::int32_t>{x * s, y * s};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> MainWindow::outerSize() const {
    if (!window_) return std::nullopt;
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    int s = scale();
    // Clamped before the cast, since a negative value would turn into a huge unsigned one.
    return std::pair<std::uint32_t, std::uint32_t>{static_cast<std::uint32_t>(std::max(0, w * s)),
                                                   static_cast<std::uint32_t>(std::max(0, h * s))};
}

void MainWindow::loadPage() {
    if (view_) webkit_web_view_load_uri(view_, config_.url.c_str());
}

void MainWindow::setConsoleToStdout(bool on) {
    if (view_) webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view_), on);
}

// The script runs as the body of an async function, so it needs a return statement to deliver a
// value, and a returned promise is awaited. done is called once: at once when there is no view,
// otherwise later from the main loop with the result as JSON or the error text.
void MainWindow::evaluate(const std::string& script, std::function<void(bool, std::string)> done) {
    if (!view_) {
        done(false, "no window");
        return;
    }
    auto* cb = new std::function<void(bool, std::string)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the function allocated below, so it is freed on both the error and the
            // success path.
            std::unique_ptr<std::function<void(bool, std::string)>> fn(static_cast<std::function<void(bool, std::string)>*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value == nullptr) {
                (*fn)(false, error ? error->message : "failed");
                g_clear_error(&error);
                return;
            }
            // Stays "null" for undefined and for values that have no JSON form.
            std::string out = "null";
            if (!jsc_value_is_undefined(value)) {
                if (char* json = jsc_value_to_json(value, 0)) {
                    out = json;
                    g_free(json);
                }
            }
            g_object_unref(value);
            (*fn)(true, out);
        },
        cb);
}

// Sends without waiting and ignores the outcome. The payload must be valid JSON, since the page
// parses it; an event sent before the page API exists is dropped by the check in the script.
void MainWindow::emit(const std::string& event, const std::string& payloadJson) {
    if (!view_) return;
    // Name and payload travel as arguments, never spliced into script text.
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "name", "s", event.c_str());
    g_variant_dict_insert(&args, "payload", "s", payloadJson.c_str());
    webkit_web_view_call_async_javascript_function(
        view_, "if (window.__kvEmit) window.__kvEmit(name, JSON.parse(payload));", -1, g_variant_dict_end(&args),
        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Plays a drop without a real drag: the page sees the same "enter" and "drop" order as from the
// mouse, and dragInside_ is left alone.
void MainWindow::deliverDrop(const std::vector<std::string>& paths) {
    emit(kEventDragDrop, R"({"type":"enter","paths":[],"position":{"x":0,"y":0}})");
    emitDrop(paths);
}

void MainWindow::emitDrop(const std::vector<std::string>& paths) { emitDropJson(*this, paths); }

// A successful body is inserted as it is and must already be JSON, with empty standing for null.
// An error body is plain text and gets quoted: "no window" becomes {"ok":false,"error":"no
// window"}.
std::string envelope(const Reply& reply) {
    if (reply.ok) return R"({"ok":true,"value":)" + (reply.body.empty() ? std::string("null") : reply.body) + "}";
    return R"({"ok":false,"error":)" + jsonString(reply.body) + "}";
}

// Called on the main thread while the loop runs, fn is executed before this returns; from a worker
// thread it is queued for the loop. The copy on the heap is deleted by the last callback once fn
// has run.
void runOnMainThread(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool initToolkit(int& argc, char**& argv, std::string& error) {
    // The widget speaks X11 (also through XWayland): always-on-top and positioning need it.
    gdk_set_allowed_backends("x11");
    // The backend choice above only counts if it is made before GTK opens the display here.
    if (!gtk_init_check(&argc, &argv)) {
        error = "cannot open the display (is DISPLAY set?)";
        return false;
    }
    return true;
}

void runLoop() { gtk_main(); }
void quitLoop() {
    // Quitting without a running loop would only draw a GTK warning, so the call is skipped then.
    if (gtk_main_level() > 0) gtk_main_quit();
}

std::string monitorsJson() {
    nlohmann::json list = nlohmann::json::array();
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return list.dump();
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle geo, work;
        gdk_monitor_get_geometry(m, &geo);
        gdk_monitor_get_workarea(m, &work);
        // Each monitor is converted with its own factor: one of 1920 x 1080 logical pixels at
        // scale 2 is listed as 3840 x 2160.
        int s = std::max(1, gdk_monitor_get_scale_factor(m));
        const char* model = gdk_monitor_get_model(m);
        list.push_back({
            {"name", model ? model : ""},
            {"scaleFactor", s},
            {"position", {{"x", geo.x * s}, {"y", geo.y * s}}},
            {"size", {{"width", geo.width * s}, {"height", geo.height * s}}},
            {"workArea", {{"position", {{"x", work.x * s}, {"y", work.y * s}}},
                          {"size", {{"width", work.width * s}, {"height", work.height * s}}}}},
        });
    }
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::pair<std::int32_t, std::int32_t>> cursorPosition() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return std::nullopt;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    int s = 1;
    // The factor comes from the monitor under the pointer, to match the values in monitorsJson();
    // without a monitor it stays 1.
    if (GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y)) s = std::max(1, gdk_monitor_get_scale_factor(m));
    return std::pair<std::int32_t, std::int32_t>{x * s, y * s};
}

}  // namespace tamsel::shell
