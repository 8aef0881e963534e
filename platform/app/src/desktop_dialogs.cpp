// The desktop dialogs: GTK when a display is open, else the headless answer queue.
#include "kv/app/desktop_dialogs.h"

#include <algorithm>
#include <cctype>
#include <deque>

#if KV_DESKTOP_GTK
#include <gtk/gtk.h>
#endif

namespace kv::app {

namespace {
// Lets the app ask the user for audio files and tint its windows, with or without a desktop.
// PickFiles runs a modal GTK chooser when a display is open; otherwise it logs the request and
// takes the oldest answer queued by QueuePickFilesAnswer, so answers must be queued before the
// call that uses them. The queue and the log are function-local statics, shared by the whole
// process and not guarded by a lock. StyleAppWindows works on GTK's own list of toplevels and does
// nothing without a display.
std::deque<std::vector<std::string>>& answers() {
    static std::deque<std::vector<std::string>> queue;
    return queue;
}
std::vector<PickFilesRequest>& shown() {
    static std::vector<PickFilesRequest> list;
    return list;
}
// Works byte by byte, so in a UTF-8 name the plain ASCII letters are what counts. The cast to
// unsigned char is needed because tolower is undefined for negative values.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

#if KV_DESKTOP_GTK
bool gtkDisplay() { return gdk_display_get_default() != nullptr; }

// "wav" -> "*.[wW][aA][vV]": GTK's patterns match letter case exactly.
std::string anyCasePattern(const std::string& ext) {
    std::string p = "*.";
    for (char c : ext) {
        const char lo = char(std::tolower(static_cast<unsigned char>(c)));
        const char up = char(std::toupper(static_cast<unsigned char>(c)));
        // Digits have no second case and go in as they are: "mp3" gives "*.[mM][pP]3".
        if (lo == up) p += c;
        else p += std::string("[") + lo + up + "]";
    }
    return p;
}

// Blocks in gtk_dialog_run, which spins a nested main loop, so timers and other windows go on
// working meanwhile. Cancelling or closing the dialog gives an empty list.
std::vector<std::string> gtkPick(const PickFilesRequest& request) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new("", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Abbrechen",
                                                    GTK_RESPONSE_CANCEL, "_Öffnen", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
    if (!request.message.empty()) {
        GtkWidget* label = gtk_label_new(request.message.c_str());
        gtk_widget_show(label);
        gtk_file_chooser_set_extra_widget(chooser, label);
    }
    if (!request.extensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, "Audio");
        for (const std::string& e : request.extensions) gtk_file_filter_add_pattern(filter, anyCasePattern(e).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    std::vector<std::string> paths;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        // The caller owns both the list and each string in it: every name is copied, then freed,
        // and the list cells go last.
        for (GSList* i = files; i; i = i->next) {
            paths.emplace_back(static_cast<char*>(i->data));
            g_free(i->data);
        }
        g_slist_free(files);
    }
    gtk_widget_destroy(dialog);
    return paths;
}
#endif
}  // namespace

bool MatchesExtension(const std::string& name, const std::vector<std::string>& extensions) {
    const std::size_t dot = name.rfind('.');
    // A slash after the last dot means the dot belongs to a folder: "set.1/take" has no extension
    // and matches nothing.
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
    const std::string ext = lower(name.substr(dot + 1));
    return std::any_of(extensions.begin(), extensions.end(), [&](const std::string& e) { return lower(e) == ext; });
}

// Calls done before returning, exactly once if it is set. An empty list stands for a cancelled
// dialog, or for an empty answer queue.
void PickFiles(const PickFilesRequest& request, const std::function<void(const std::vector<std::string>&)>& done) {
    std::vector<std::string> paths;
#if KV_DESKTOP_GTK
    if (gtkDisplay()) {
        paths = gtkPick(request);
        if (done) done(paths);
        return;
    }
#endif
    shown().push_back(request);
    if (!answers().empty()) {
        paths = std::move(answers().front());
        answers().pop_front();
    }
    if (done) done(paths);
}

void QueuePickFilesAnswer(std::vector<std::string> paths) { answers().push_back(std::move(paths)); }

const std::vector<PickFilesRequest>& PickFilesShown() { return shown(); }

bool StyleAppWindows(const std::string& title, unsigned char r, unsigned char g, unsigned char b) {
#if KV_DESKTOP_GTK
    if (!gtkDisplay()) return false;
    GList* windows = gtk_window_list_toplevels();
    bool styled = false;
    for (GList* i = windows; i; i = i->next) {
        GtkWindow* w = GTK_WINDOW(i->data);
        // Hidden windows, popups and dialogs keep their title. If nothing else is left, the
        // function returns false before it touches the theme, so it can be called again once a
        // window shows.
        if (!gtk_widget_get_visible(GTK_WIDGET(w)) || gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL ||
            GTK_IS_DIALOG(w))
            continue;
        gtk_window_set_title(w, title.c_str());
        styled = true;
    }
    g_list_free(windows);
    if (!styled) return false;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    // The provider is added to the whole screen, so it is built once and kept for the life of the
    // process; windows opened later get the rule too.
    static GtkCssProvider* css = nullptr;
    if (!css) {
        css = gtk_css_provider_new();
        const std::string rule = "window.background:not(.dialog) { background-color: rgb(" + std::to_string(r) + "," +
                                 std::to_string(g) + "," + std::to_string(b) + "); }";
        gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    return true;
#else
    (void)title, (void)r, (void)g, (void)b;
    return false;
#endif
}

}  // namespace kv::app
