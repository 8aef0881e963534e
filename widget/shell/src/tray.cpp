#include "tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <glib/gstdio.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "kv/sys.h"

namespace tamsel::shell {

extern const unsigned char kTrayPng[];
extern const std::size_t kTrayPngSize;

namespace {
// Panels that understand symbolic icons tint this one to suit themselves.
constexpr const char* kIconName = "kelvane-tamsel-symbolic";
constexpr std::string_view kFolderPrefix = "tamsel-tray-";

// The icon folder of a run that ended without cleaning up (killed, crashed) carries the
// pid of that run: "tamsel-tray-<pid>-XXXXXX". Folders of this user whose process is gone
// are removed, so that such runs do not pile up in the temporary folder. Only the icon
// file is deleted; a folder holding anything else stays.
void removeStaleIconFolders(const std::string& parent) {
    DIR* dir = opendir(parent.c_str());
    if (dir == nullptr) return;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(kFolderPrefix)) continue;
        const std::string_view rest = name.substr(kFolderPrefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos ||
            rest.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos || dash > 9)
            continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10));
        if (pid <= 0 || pid == self || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        const std::string folder = kv::sys::joinPath(parent, name);
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
        g_remove(kv::sys::joinPath(folder, std::string(kIconName) + ".png").c_str());
        g_rmdir(folder.c_str());
    }
    closedir(dir);
}
}  // namespace

struct Tray::Impl {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::string iconDir;
    std::string iconFile;
    std::function<void(const std::string&)> onMenu;
    std::vector<std::string> ids;  // stable storage for the item ids handed to GTK

    ~Impl() {
        if (indicator) g_object_unref(indicator);
        if (menu) gtk_widget_destroy(menu);
        if (!iconFile.empty()) g_remove(iconFile.c_str());
        if (!iconDir.empty()) g_rmdir(iconDir.c_str());
    }
};

bool trayImageDecodes(std::string& error) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    GError* err = nullptr;
    bool ok = loader && gdk_pixbuf_loader_write(loader, kTrayPng, kTrayPngSize, &err) &&
              gdk_pixbuf_loader_close(loader, &err);
    if (ok) {
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        ok = pixbuf && gdk_pixbuf_get_width(pixbuf) == 64 && gdk_pixbuf_get_height(pixbuf) == 64 &&
             gdk_pixbuf_get_has_alpha(pixbuf);
        if (!ok) error = "the tray image is not a 64 x 64 image with transparency";
    } else {
        error = std::string("the tray image cannot be decoded: ") + (err ? err->message : "unknown error");
    }
    g_clear_error(&err);
    if (loader) g_object_unref(loader);
    return ok;
}

std::unique_ptr<Tray> Tray::create(const TrayConfig& config, std::function<void(const std::string&)> onMenu,
                                   std::string& error) {
    std::unique_ptr<Tray> tray(new Tray());
    tray->impl_ = std::make_unique<Impl>();
    Impl& impl = *tray->impl_;
    impl.onMenu = std::move(onMenu);

    impl.menu = gtk_menu_new();
    if (impl.menu == nullptr) {
        error = "the tray menu cannot be created";
        return nullptr;
    }
    g_object_ref_sink(impl.menu);
    impl.ids.reserve(config.menu.size());
    GtkWidget* secondary = nullptr;
    for (const TrayMenuItem& item : config.menu) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
        if (widget == nullptr) {
            error = "the tray menu item \"" + item.id + "\" cannot be created";
            return nullptr;
        }
        impl.ids.push_back(item.id);
        g_object_set_data(G_OBJECT(widget), "tamsel-id", impl.ids.back().data());
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                             auto* self = static_cast<Impl*>(data);
                             const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "tamsel-id"));
                             if (id && self->onMenu) self->onMenu(id);
                         }),
                         &impl);
        gtk_menu_shell_append(GTK_MENU_SHELL(impl.menu), widget);
        if (item.id == config.secondaryActivateItem) secondary = widget;
    }
    gtk_widget_show_all(impl.menu);

    if (!trayImageDecodes(error)) return nullptr;
    // The indicator loads its icon by name from a folder: the embedded image goes to a
    // private temporary folder for the life of the tray.
    // Its name carries the pid, so that a later run can tell a folder left behind.
    GError* err = nullptr;
    removeStaleIconFolders(kv::sys::tempPath(""));
    std::string dir = kv::sys::tempPath(std::string(kFolderPrefix) + std::to_string(getpid()) + "-XXXXXX");
    if (g_mkdtemp_full(dir.data(), 0700) == nullptr) {
        error = std::string("the tray icon cannot be created: ") + g_strerror(errno);
        return nullptr;
    }
    impl.iconDir = dir;
    impl.iconFile = impl.iconDir + "/" + kIconName + ".png";
    if (!g_file_set_contents(impl.iconFile.c_str(), reinterpret_cast<const gchar*>(kTrayPng),
                             static_cast<gssize>(kTrayPngSize), &err)) {
        error = std::string("the tray icon cannot be created: ") + (err ? err->message : "write failed");
        g_clear_error(&err);
        impl.iconFile.clear();
        return nullptr;
    }

    // With no tray host on the bus the indicator falls back to a GtkStatusIcon; that fallback
    // looks for the icon folder in the icon theme's search path and reads past the end of
    // the list unless the folder is in it. So it is put there first.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), impl.iconDir.c_str());

    std::string indicatorId = "kelvane-tamsel-" + config.id;
    impl.indicator = app_indicator_new_with_path(indicatorId.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 impl.iconDir.c_str());
    if (impl.indicator == nullptr) {
        error = "the tray icon cannot be created";
        return nullptr;
    }
    app_indicator_set_title(impl.indicator, config.tooltip.c_str());
    app_indicator_set_menu(impl.indicator, GTK_MENU(impl.menu));
    if (secondary) app_indicator_set_secondary_activate_target(impl.indicator, secondary);
    app_indicator_set_status(impl.indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray;
}

Tray::~Tray() = default;

bool Tray::activate(const std::string& id) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(impl_->menu));
    bool found = false;
    for (GList* i = items; i != nullptr && !found; i = i->next) {
        const char* itemId = static_cast<const char*>(g_object_get_data(G_OBJECT(i->data), "tamsel-id"));
        if (itemId != nullptr && id == itemId) {
            gtk_menu_item_activate(GTK_MENU_ITEM(i->data));
            found = true;
        }
    }
    g_list_free(items);
    return found;
}

}  // namespace tamsel::shell
