// GTK3 driver of the window layer.
#include "kv/app/gtk_driver.h"

#include "kv/gfx/gtk.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <utility>

namespace kv::app {

using namespace swell;

// Maps the window layer's HWND state onto GTK3 widgets and turns GTK events back into window
// messages. A Win record lives in mWins from windowCreated to windowDestroyed, and attachEditor
// needs that record because it packs the editor's socket into the window's box. State goes down to
// GTK through windowChanged, frameChanged and menuChanged; clicks, keys and resizes come back
// through signal handlers that carry the HWND or the Win. The layer's timers share one GLib
// source, mTimerSource, which runLoop starts and editor frames can pull forward. All of it depends
// on the GTK main loop being run, by runLoop, runModal or pump.
struct GtkDriver::Win {
    HWND hwnd = nullptr;
    GtkWidget* top = nullptr;
    GtkWidget* box = nullptr;
    GtkWidget* menubar = nullptr;
    GtkWidget* fixed = nullptr;     // dialog controls
    GtkWidget* scroller = nullptr;  // the client area that shows the editor
    GtkWidget* socket = nullptr;
    // The record holds its own reference besides the window's, so menuChanged and windowDestroyed
    // must each unref it.
    GtkAccelGroup* accel = nullptr;
    std::unique_ptr<kv::gfx::GtkEditorWindow> editor;
    iplug::igraphics::IGraphics* graphics = nullptr;
    // Keyed by control id; controls with id 0 are left out, so windowChanged never updates them.
    std::map<int, GtkWidget*> controls;
    // The entries last put into each combo box. windowChanged compares against them and rebuilds
    // the list only when they differ.
    std::map<int, std::vector<std::string>> comboItems;
    // The last client size GTK allocated. It tells a size the layer asks for from one that GTK has
    // already applied.
    int allocW = 0, allocH = 0;
    // Set while windowChanged writes to the widgets, so that a combo box's "changed" signal is not
    // taken for a choice by the user.
    bool updating = false;
    bool shown = false;
};

namespace {

struct Command {
    HWND window;
    int id;
};

// Runs from the idle queue, by when the window may be gone, hence the IsWindow test. It owns the
// Command and frees it whether or not the command ran.
gboolean runCommand(gpointer data) {
    auto* c = static_cast<Command*>(data);
    if (IsWindow(c->window)) InvokeMenuCommand(c->window, c->id);
    delete c;
    return G_SOURCE_REMOVE;
}

std::string gtkLabel(const std::string& text) {
    // '&' marks the mnemonic ('_' in GTK); the shortcut after the tab is shown by GTK itself.
    std::string out;
    // Stops at the tab, so "&Save\tCtrl+S" becomes "_Save". A doubled "&&" gives one plain "&",
    // and a literal underscore is doubled so that GTK does not read it as a mnemonic.
    for (size_t i = 0; i < text.size() && text[i] != '\t'; ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            } else {
                out += '_';
            }
        } else if (text[i] == '_') {
            out += "__";
        } else {
            out += text[i];
        }
    }
    return out;
}

GdkModifierType gdkMods(unsigned flags) {
    unsigned m = 0;
    if (flags & FCONTROL) m |= GDK_CONTROL_MASK;
    if (flags & FSHIFT) m |= GDK_SHIFT_MASK;
    if (flags & FALT) m |= GDK_MOD1_MASK;
    return GdkModifierType(m);
}

// Function keys are mapped by offset: 0x72 is 2 past 0x70 and gives F3. Letters are lowered first,
// 'S' to 's', because GTK accelerators use the lowercase keyval and carry Shift as a modifier.
guint gdkKey(int key) {
    if (key == 0x1B) return GDK_KEY_Escape;
    if (key == 0x0D) return GDK_KEY_Return;
    if (key >= 0x70 && key <= 0x7B) return GDK_KEY_F1 + guint(key - 0x70);
    if (key >= 'A' && key <= 'Z') key = key - 'A' + 'a';
    return gdk_unicode_to_keyval(guint32(key));
}

// Calls itself for submenus and hands down the same accel group, so dropping that one group in
// menuChanged removes the shortcuts of every level.
void fillMenu(GtkWidget* shell, HMENU menu, HWND window, GtkAccelGroup* accel) {
    bool any = false;
    for (const auto& item : menu->items) {
        if (item.separator) {
            if (any) gtk_menu_shell_append(GTK_MENU_SHELL(shell), gtk_separator_menu_item_new());
            continue;  // a separator that would open the menu is not drawn
        }
        any = true;
        GtkWidget* w = gtk_menu_item_new_with_mnemonic(gtkLabel(item.text).c_str());
        if (item.submenu) {
            GtkWidget* sub = gtk_menu_new();
            gtk_menu_set_accel_group(GTK_MENU(sub), accel);
            fillMenu(sub, item.submenu.get(), window, accel);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
        } else {
            const int id = item.id;
            // The command is not run inside the "activate" signal but from the idle queue: it may
            // rebuild the menu or close the window, which would destroy the item while GTK is
            // still using it. The signal keeps its own Command, freed with the closure, and each
            // activation queues a fresh copy that runCommand frees.
            g_signal_connect_data(w, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                      auto* c = static_cast<Command*>(data);
                                      g_idle_add(runCommand, new Command{c->window, c->id});
                                  }),
                                  new Command{window, id},
                                  [](gpointer data, GClosure*) { delete static_cast<Command*>(data); }, GConnectFlags(0));
            if (item.accelKey)
                gtk_widget_add_accelerator(w, "activate", accel, gdkKey(item.accelKey), gdkMods(item.accelFlags),
                                           GTK_ACCEL_VISIBLE);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), w);
    }
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    HWND h = static_cast<HWND>(data);
    if (!IsWindow(h)) return TRUE;
    // A modal dialog gets a Cancel click first, so its own handler can clean up. If it is still
    // there and has not ended itself, EndDialog makes sure that runModal can return.
    if (h->modal) {
        SendMessage(h, WM_COMMAND, MAKEWPARAM(UINT(IDCANCEL), BN_CLICKED), 0);
        if (IsWindow(h) && !h->modalDone) EndDialog(h, IDCANCEL);
    } else {
        SendMessage(h, WM_CLOSE, 0, 0);
    }
    return TRUE;  // the window layer destroys it, or not
}

}  // namespace

bool GtkDriver::available(std::string* reason) { return kv::gfx::gtkAvailable(reason); }

GtkDriver::GtkDriver() = default;

GtkDriver::~GtkDriver() {
    // The pending source carries a pointer to this driver and must not fire after it is gone.
    if (mTimerSource) g_source_remove(mTimerSource);
    mWins.clear();
}

void GtkDriver::windowCreated(HWND h) {
    // The record is heap-allocated, so the raw pointers given to signal handlers stay valid when
    // the unique_ptr moves into mWins at the end.
    auto w = std::make_unique<Win>();
    w->hwnd = h;
    w->top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->top), h->title.c_str());
    w->accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(w->top), w->accel);
    w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(w->top), w->box);
    w->menubar = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(w->box), w->menubar, FALSE, FALSE, 0);
    // Only a window that already has controls gets the fixed layout; controls added to the HWND
    // later get no widget here.
    if (!h->controls.empty()) {
        w->fixed = gtk_fixed_new();
        gtk_widget_set_size_request(w->fixed, h->clientWidth, h->clientHeight);
        gtk_box_pack_start(GTK_BOX(w->box), w->fixed, TRUE, TRUE, 0);
        for (const auto& c : h->controls) {
            GtkWidget* widget = nullptr;
            switch (c.kind) {
                case ControlKind::Static:
                    widget = gtk_label_new(c.text.c_str());
                    gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
                    break;
                case ControlKind::ComboBox: {
                    widget = gtk_combo_box_text_new();
                    const int id = c.id;
                    // The signal's data slot already carries the control id, so the Win travels as
                    // object data on the widget.
                    g_object_set_data(G_OBJECT(widget), "kv-win", w.get());
                    g_signal_connect(widget, "changed", G_CALLBACK(+[](GtkComboBox* box, gpointer data) {
                                         auto* win = static_cast<Win*>(g_object_get_data(G_OBJECT(box), "kv-win"));
                                         if (win->updating) return;
                                         UserSelectsComboEntry(win->hwnd, int(GPOINTER_TO_INT(data)),
                                                               gtk_combo_box_get_active(box));
                                     }),
                                     GINT_TO_POINTER(id));
                    break;
                }
                case ControlKind::Button:
                case ControlKind::DefaultButton: {
                    widget = gtk_button_new_with_label(c.text.c_str());
                    g_object_set_data(G_OBJECT(widget), "kv-win", w.get());
                    g_signal_connect(widget, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer data) {
                                         auto* win = static_cast<Win*>(g_object_get_data(G_OBJECT(b), "kv-win"));
                                         UserClicksButton(win->hwnd, int(GPOINTER_TO_INT(data)));
                                     }),
                                     GINT_TO_POINTER(c.id));
                    if (c.kind == ControlKind::DefaultButton) {
                        gtk_widget_set_can_default(widget, TRUE);
                    }
                    break;
                }
            }
            if (c.id) w->controls[c.id] = widget;
            gtk_fixed_put(GTK_FIXED(w->fixed), widget, c.x, c.y);
            gtk_widget_set_size_request(widget, c.width, c.height);
        }
    }
    g_signal_connect(w->top, "delete-event", G_CALLBACK(onDelete), h);
    // The user may enter or leave full screen through the desktop too.
    g_signal_connect(w->top, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
                         static_cast<HWND>(data)->fullScreen =
                             (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                         return FALSE;
                     }),
                     h);
    // Handles Escape and Return only; returning FALSE leaves other keys to GTK's own handling,
    // such as accelerators and text input. Keypad Enter counts as Return.
    g_signal_connect(w->top, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer data) -> gboolean {
                         auto* win = static_cast<Win*>(data);
                         KeyEvent key;
                         if (e->keyval == GDK_KEY_Escape) key.vk = 0x1B;
                         else if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter) key.vk = 0x0D;
                         else return FALSE;
                         key.flags = FVIRTKEY;
                         if (e->state & GDK_CONTROL_MASK) key.flags |= FCONTROL;
                         if (e->state & GDK_SHIFT_MASK) key.flags |= FSHIFT;
                         if (e->state & GDK_MOD1_MASK) key.flags |= FALT;
                         KeyTarget target;
                         // A window without an editor counts as a text field, as does one whose
                         // editor shows a text entry or whose focus is in a GTK entry.
                         // PreTranslateKey gets this along with the key and decides who has it.
                         target.isTextField = !win->editor || win->editor->textEntryShown() ||
                                              GTK_IS_ENTRY(gtk_window_get_focus(GTK_WINDOW(win->top)));
                         iplug::igraphics::IGraphics* g = win->graphics;
                         if (g)
                             target.keyDown = [g](const KeyEvent& k) {
                                 return g->OnKeyDown(0, 0, iplug::IKeyPress("", k.vk));
                             };
                         return PreTranslateKey(target, key) ? TRUE : FALSE;
                     }),
                     w.get());
    mWins[h] = std::move(w);
}

void GtkDriver::windowDestroyed(HWND h) {
    auto it = mWins.find(h);
    if (it == mWins.end()) return;
    Win& w = *it->second;
    const bool hadEditor = w.editor != nullptr;
    // The editor goes before the socket it is embedded in, which gtk_widget_destroy takes down
    // with the rest of the window.
    w.editor.reset();
    if (hadEditor) schedule();  // the timers rode on its frames
    if (w.top) {
        // Handlers on the toplevel carry either the HWND or the Win, so both are disconnected.
        // Otherwise events sent during the destroy could reach a window that is being torn down.
        g_signal_handlers_disconnect_by_data(w.top, h);
        g_signal_handlers_disconnect_by_data(w.top, &w);
        gtk_widget_destroy(w.top);
    }
    if (w.accel) g_object_unref(w.accel);
    mWins.erase(it);
    // Lets GTK handle what the destroy left pending, so the window leaves the screen even if the
    // caller does not return to the loop soon.
    pump();
}

// Brings the widgets in line with the HWND: title, controls, size, then visibility. It may be
// called at any time, as the combo entries, the size and the visibility are compared with what was
// last applied.
void GtkDriver::windowChanged(HWND h) {
    auto it = mWins.find(h);
    if (it == mWins.end()) return;
    Win& w = *it->second;
    gtk_window_set_title(GTK_WINDOW(w.top), h->title.c_str());
    w.updating = true;
    for (const auto& c : h->controls) {
        auto cw = w.controls.find(c.id);
        if (cw == w.controls.end()) continue;
        if (c.kind == ControlKind::ComboBox) {
            auto& items = w.comboItems[c.id];
            if (items != c.items) {
                gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(cw->second));
                for (const auto& t : c.items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(cw->second), t.c_str());
                items = c.items;
            }
            // Runs after a rebuild of the list too, since removing the entries also clears the
            // active one.
            if (gtk_combo_box_get_active(GTK_COMBO_BOX(cw->second)) != c.selection)
                gtk_combo_box_set_active(GTK_COMBO_BOX(cw->second), c.selection);
        } else if (c.kind == ControlKind::Static) {
            gtk_label_set_text(GTK_LABEL(cw->second), c.text.c_str());
        }
    }
    w.updating = false;
    // A size that came from GTK is already in allocW and allocH, so it is not sent back as a new
    // resize. Without that test the two sides could chase each other while the user drags the
    // border.
    if (w.scroller && (h->clientWidth != w.allocW || h->clientHeight != w.allocH) && w.shown) {
        int menuH = 0;
        if (gtk_widget_get_visible(w.menubar)) gtk_widget_get_preferred_height(w.menubar, &menuH, nullptr);
        gtk_window_resize(GTK_WINDOW(w.top), h->clientWidth, h->clientHeight + menuH);
    }
    if (h->visible && !w.shown) {
        w.shown = true;
        if (w.scroller) {
            int menuH = 0;
            // The box is shown inside the still hidden toplevel, so the menu bar can be measured
            // before the window appears. For a client height of 600 and a bar of 25 the default
            // height is 625.
            gtk_widget_show_all(w.box);
            if (!h->menu) gtk_widget_hide(w.menubar);
            if (gtk_widget_get_visible(w.menubar)) gtk_widget_get_preferred_height(w.menubar, &menuH, nullptr);
            gtk_window_set_default_size(GTK_WINDOW(w.top), h->clientWidth, h->clientHeight + menuH);
        }
        if (h->modal) gtk_window_set_modal(GTK_WINDOW(w.top), TRUE);
        gtk_widget_show_all(w.top);
        // gtk_widget_show_all has just shown the empty menu bar again, so it has to be hidden a
        // second time.
        if (!h->menu) gtk_widget_hide(w.menubar);
        if (w.editor) w.editor->show();
    } else if (!h->visible && w.shown) {
        w.shown = false;
        gtk_widget_hide(w.top);
    }
}

void GtkDriver::centerWindow(HWND h) {
    auto it = mWins.find(h);
    if (it == mWins.end()) return;
    gtk_window_set_position(GTK_WINDOW(it->second->top), GTK_WIN_POS_CENTER);
}

// Reads back the position only; the client size arrives through the scroller's "size-allocate"
// handler.
void GtkDriver::readFrame(HWND h) {
    auto it = mWins.find(h);
    if (it == mWins.end()) return;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(it->second->top), &x, &y);
    h->left = x;
    h->top = y;
}

void GtkDriver::frameChanged(HWND h) {
    auto it = mWins.find(h);
    if (it == mWins.end()) return;
    Win& w = *it->second;
    gtk_window_move(GTK_WINDOW(w.top), h->left, h->top);
    // The outer size carries the menu bar; the client area gets the rest.
    int menuH = 0;
    if (gtk_widget_get_visible(w.menubar)) gtk_widget_get_preferred_height(w.menubar, &menuH, nullptr);
    // A resize is for a window on screen; before the first show the size is stored as the default
    // instead.
    if (w.shown) gtk_window_resize(GTK_WINDOW(w.top), h->clientWidth, h->clientHeight + menuH);
    else gtk_window_set_default_size(GTK_WINDOW(w.top), h->clientWidth, h->clientHeight + menuH);
}

void GtkDriver::fullScreenChanged(HWND h) {
    auto it = mWins.find(h);
    if (it == mWins.end()) return;
    if (h->fullScreen) gtk_window_fullscreen(GTK_WINDOW(it->second->top));
    else gtk_window_unfullscreen(GTK_WINDOW(it->second->top));
}

// Tries the monitor the window is on, then the primary one, then the first in the list, as a
// display need not have a primary monitor. Gives the work area, without panels, as edges rather
// than sizes: x 0, y 30, width 1920, height 1050 becomes {0, 30, 1920, 1080}.
bool GtkDriver::screenRect(HWND h, RECT& out) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    GdkMonitor* monitor = nullptr;
    auto it = mWins.find(h);
    if (it != mWins.end())
        if (GdkWindow* gw = gtk_widget_get_window(it->second->top)) monitor = gdk_display_get_monitor_at_window(display, gw);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return false;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    out = RECT{area.x, area.y, area.x + area.width, area.y + area.height};
    return area.width > 0 && area.height > 0;
}

void GtkDriver::menuChanged(HWND h) {
    auto it = mWins.find(h);
    if (it == mWins.end()) return;
    Win& w = *it->second;
    // The list is a copy of the container's children, so destroying them while walking it is fine;
    // only the list cells are freed afterwards.
    GList* children = gtk_container_get_children(GTK_CONTAINER(w.menubar));
    for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    // Shortcuts of the old menu go with it.
    gtk_window_remove_accel_group(GTK_WINDOW(w.top), w.accel);
    g_object_unref(w.accel);
    w.accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(w.top), w.accel);
    if (h->menu) fillMenu(w.menubar, h->menu, h, w.accel);
    if (w.shown) {
        if (h->menu) gtk_widget_show_all(w.menubar);
        else gtk_widget_hide(w.menubar);
        // The bar takes its height from the window, not from the client area.
        if (w.scroller) {
            int menuH = 0;
            if (h->menu) gtk_widget_get_preferred_height(w.menubar, &menuH, nullptr);
            gtk_window_resize(GTK_WINDOW(w.top), h->clientWidth, h->clientHeight + menuH);
        }
    }
}

// Logs each box in mBoxes, also when a scripted answer is used up and returned without showing
// anything. Scripted answers are taken from the front and returned as they are, not checked
// against the buttons in type.
int GtkDriver::messageBox(HWND parent, const std::string& text, const std::string& title, UINT type) {
    mBoxes.push_back(Box{title, text});
    const bool yesNo = (type & 0xF) == MB_YESNO;
    if (!scriptedBoxAnswers.empty()) {
        const int a = scriptedBoxAnswers.front();
        scriptedBoxAnswers.erase(scriptedBoxAnswers.begin());
        return a;
    }
    GtkWindow* owner = nullptr;
    // An unknown or null parent just leaves the box without an owner.
    if (auto it = mWins.find(parent); it != mWins.end()) owner = GTK_WINDOW(it->second->top);
    GtkWidget* d = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL,
                                          (type & MB_ICONERROR) || title == "Error" ? GTK_MESSAGE_ERROR
                                          : yesNo                                  ? GTK_MESSAGE_QUESTION
                                                                                   : GTK_MESSAGE_INFO,
                                          yesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    const int r = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    pump();
    // Closing the box by its frame or with Escape is not a Yes, so it counts as IDNO; a plain box
    // returns IDOK however it was closed.
    if (yesNo) return r == GTK_RESPONSE_YES ? IDYES : IDNO;
    return IDOK;
}

// Each iteration blocks until there is an event, so waiting costs no processor time. IsWindow
// comes first because a handler may have destroyed the window, and a posted quit ends nested
// dialogs as well as the main loop.
void GtkDriver::runModal(HWND h) {
    while (IsWindow(h) && !h->modalDone && !QuitPosted()) gtk_main_iteration();
}

// A session that ends, `kill` and Ctrl+C in a terminal ask the app to quit. It then ends the way
// its Quit item ends it: the main window closes, so its place is kept and the audio stream and
// its sound-server client are closed, rather than left to the server to clean up (which leaves
// them behind when the server goes at the same time). The first signal also puts the default
// action back, so a second one ends an app that cannot get there.
namespace {
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
// One source id per signal, in the same order as kQuitSignals; 0 means that no source is
// installed.
guint gQuitSources[std::size(kQuitSignals)] = {};

void removeQuitSources() {
    for (guint& id : gQuitSources)
        if (id) g_source_remove(std::exchange(id, 0u));
}

// GLib calls this from the main loop, not from inside the signal itself, so ordinary code such as
// PostQuitMessage may run here.
gboolean onQuitSignal(gpointer) {
    removeQuitSources();
    PostQuitMessage(0);
    return G_SOURCE_CONTINUE;  // already removed
}
}  // namespace

void GtkDriver::runLoop() {
    // The watches exist only while this loop runs. They are removed after it, unless the first
    // signal has already done so.
    for (size_t i = 0; i < std::size(kQuitSignals); ++i)
        gQuitSources[i] = g_unix_signal_add(kQuitSignals[i], onQuitSignal, nullptr);
    schedule();
    while (!QuitPosted()) gtk_main_iteration();
    removeQuitSources();
}

// Monotonic time, so changing the system clock does not shift the timers. Microseconds are cut to
// whole milliseconds: 5432900 gives 5432.
std::int64_t GtkDriver::nowMs() { return g_get_monotonic_time() / 1000; }

// Wakes the default main context, so a loop that is asleep in its poll notices the new source.
void GtkDriver::timersChanged() {
    schedule();
    g_main_context_wakeup(nullptr);
}

// Replaces any pending source, so at most one is waiting. The zero delay does not force timers
// early: runTimers runs those that are due and works out the real wait for the rest.
void GtkDriver::schedule() {
    if (mTimerSource) g_source_remove(mTimerSource);
    mTimerSource = g_timeout_add(0, runTimers, this);
}

// Runs the timers that are due, then waits for the next one: the loop wakes once for each.
// While an editor's frames tick, the timers that are due run right after a frame instead, in
// the same wake-up of the loop (at most a frame late): an app at rest then wakes once per frame,
// not also for its idle tick between two frames. They run from a source of their own, not the
// frame's, so that a handler's nested loop (a modal dialog, a pump) still draws frames. Should
// the frames stop, the timers' own wake-up comes a little later than the slowest frame would.
int GtkDriver::runTimers(void* data) {
    constexpr std::int64_t kAfterFrames = 100;  // ms; a resting editor ticks every 64 ms
    auto* self = static_cast<GtkDriver*>(data);
    // This source ends with the return below, so its id is cleared before any handler runs;
    // otherwise a handler that calls schedule() would remove the source that is still running.
    self->mTimerSource = 0;
    const std::int64_t next = RunDueTimers();
    // A handler that set or killed a timer has scheduled a run already.
    if (next >= 0 && !self->mTimerSource)
        self->mTimerSource = g_timeout_add(guint(next + (self->editorTicks() ? kAfterFrames : 0)), runTimers, self);
    return G_SOURCE_REMOVE;
}

bool GtkDriver::editorTicks() const {
    for (const auto& [h, w] : mWins)
        if (w->editor && w->editor->isOpen()) return true;
    return false;
}

// Acts only when a timer is due now; a negative result (no timer) and a positive one both return.
// The late source set by runTimers is then swapped for an immediate one.
void GtkDriver::onEditorFrame(void* data) {
    auto* self = static_cast<GtkDriver*>(data);
    if (MsUntilNextTimer() != 0) return;
    if (self->mTimerSource) g_source_remove(self->mTimerSource);
    self->mTimerSource = g_timeout_add(0, runTimers, self);
}

bool GtkDriver::attachEditor(HWND h, iplug::igraphics::IGraphics& g) {
    auto it = mWins.find(h);
    if (it == mWins.end()) return false;
    Win& w = *it->second;
    w.graphics = &g;
    // The client area may become smaller than the editor for a moment while the window
    // shrinks; the editor follows through WM_SIZE.
    w.scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // The external policy shows no scrollbars, yet keeps the socket's own size from setting the
    // window's minimum, so the user can shrink the window.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(w.scroller), GTK_POLICY_EXTERNAL, GTK_POLICY_EXTERNAL);
    MINMAXINFO mmi{};
    // Starting values for the limits, which hold if the window procedure leaves the structure
    // alone: at least 1 by 1, at most 32768 each way.
    mmi.ptMinTrackSize = POINT{1, 1};
    mmi.ptMaxTrackSize = POINT{32768, 32768};
    SendMessage(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(w.scroller), mmi.ptMinTrackSize.x);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(w.scroller), mmi.ptMinTrackSize.y);
    w.socket = gtk_socket_new();
    gtk_container_add(GTK_CONTAINER(w.scroller), w.socket);
    gtk_box_pack_start(GTK_BOX(w.box), w.scroller, TRUE, TRUE, 0);
    g_signal_connect(w.scroller, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle* a, gpointer data) {
                         auto* win = static_cast<Win*>(data);
                         // GTK allocates again even when nothing has changed; passing only real
                         // changes on keeps WM_SIZE from looping. The new size is stored before
                         // the message goes out, so a windowChanged call made by its handler sees
                         // no difference and asks for no resize.
                         if (a->width == win->allocW && a->height == win->allocH) return;
                         win->allocW = a->width;
                         win->allocH = a->height;
                         HWND hw = win->hwnd;
                         hw->clientWidth = a->width;
                         hw->clientHeight = a->height;
                         SendMessage(hw, WM_SIZE, SIZE_RESTORED,
                                     LPARAM(MAKEWPARAM(UINT(a->width), UINT(a->height))));
                     }),
                     &w);
    GdkGeometry geo{};
    geo.max_width = mmi.ptMaxTrackSize.x;
    // The hint limits the whole window, bar included, so a client maximum of 1000 allows 1064.
    geo.max_height = mmi.ptMaxTrackSize.y + 64;  // room for the menu bar
    gtk_window_set_geometry_hints(GTK_WINDOW(w.top), nullptr, &geo, GDK_HINT_MAX_SIZE);
    gtk_widget_show(w.scroller);
    gtk_widget_show(w.socket);
    // The socket has no X window id until it is realized, and it needs a realized toplevel above
    // it. Both must come before gtk_socket_get_id, whose id the editor gets as its parent.
    gtk_widget_realize(w.top);
    gtk_widget_realize(w.socket);
    w.editor = std::make_unique<kv::gfx::GtkEditorWindow>(g, gtk_socket_get_id(GTK_SOCKET(w.socket)));
    w.editor->setFrameListener(onEditorFrame, this);
    // Comes last, when the scroller and the editor exist, so the size change has something to act
    // on.
    SetClientSize(h, g.WindowWidth(), g.WindowHeight());
    return true;
}

void GtkDriver::detachEditor(HWND h) {
    auto it = mWins.find(h);
    if (it == mWins.end()) return;
    it->second->editor.reset();
    // The key handler reads this pointer on each key press; clearing it stops keys from going to a
    // graphics object that may soon be gone.
    it->second->graphics = nullptr;
    schedule();  // the timers rode on its frames
}

void GtkDriver::editorIdle(HWND) {}  // the editor's own timer runs in the GTK loop

// Reports what GTK has really allocated, which can lag behind the size asked for. Returns false
// and leaves both values alone when no editor was ever attached.
bool GtkDriver::clientSize(HWND h, int& width, int& height) const {
    auto it = mWins.find(h);
    if (it == mWins.end() || !it->second->scroller) return false;
    width = gtk_widget_get_allocated_width(it->second->scroller);
    height = gtk_widget_get_allocated_height(it->second->scroller);
    return true;
}

std::vector<std::string> GtkDriver::menuBarLabels(HWND h) const {
    std::vector<std::string> out;
    auto it = mWins.find(h);
    if (it == mWins.end()) return out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(it->second->menubar));
    for (GList* c = children; c; c = c->next)
        if (GTK_IS_MENU_ITEM(c->data)) {
            const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(c->data));
            std::string s = l ? l : "";
            // Takes out the mnemonic marks that gtkLabel put in, so "_File" is reported as "File".
            s.erase(std::remove(s.begin(), s.end(), '_'), s.end());
            out.push_back(s);
        }
    g_list_free(children);
    return out;
}

unsigned long GtkDriver::editorXid(HWND h) const {
    auto it = mWins.find(h);
    return it == mWins.end() || !it->second->editor ? 0 : it->second->editor->xid();
}

unsigned long GtkDriver::topXid(HWND h) const {
    auto it = mWins.find(h);
    if (it == mWins.end()) return 0;
    // The toplevel has no GdkWindow until it is realized, by attachEditor or by its first show;
    // until then the id is 0.
    GdkWindow* w = gtk_widget_get_window(it->second->top);
    return w ? gdk_x11_window_get_xid(w) : 0;
}

// Passes the size to GTK as the window's own, without adding the menu bar's height as frameChanged
// does.
void GtkDriver::requestWindowSize(HWND h, int width, int height) {
    auto it = mWins.find(h);
    if (it != mWins.end()) gtk_window_resize(GTK_WINDOW(it->second->top), width, height);
}

void GtkDriver::pump() { kv::gfx::gtkPump(); }

}  // namespace kv::app
