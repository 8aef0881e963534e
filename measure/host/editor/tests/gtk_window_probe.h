// Finding what an editor window shows, for tests that run it under a real GTK main context.
#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <chrono>
#include <string>
#include <thread>

namespace sk_editor_test {

// Runs GTK's pending events until cond() holds, for at most `seconds`.
template <class F>
bool pumpUntil(F&& cond, double seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The last visible top-level window whose title starts with titlePrefix.
inline GtkWindow* findWindow(const std::string& titlePrefix) {
    GtkWindow* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        auto* w = GTK_WINDOW(l->data);
        const char* t = gtk_window_get_title(w);
        if (t && std::string(t).rfind(titlePrefix, 0) == 0 && gtk_widget_get_visible(GTK_WIDGET(w))) found = w;
    }
    g_list_free(all);
    return found;
}

// The socket among the window content's children that the editor embeds into.
inline GtkWidget* findSocket(GtkWidget* content) {
    GtkWidget* found = nullptr;
    GList* children = GTK_IS_CONTAINER(content) ? gtk_container_get_children(GTK_CONTAINER(content)) : nullptr;
    for (GList* l = children; l; l = l->next)
        if (GTK_IS_SOCKET(l->data)) found = GTK_WIDGET(l->data);
    g_list_free(children);
    return found;
}

}  // namespace sk_editor_test
