#include "pc/plugin_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace pc {

namespace {

// Opened for the first window and kept; a display that could not be reached then is tried
// again for the next one.
Display* Connection() {
    static Display* display = nullptr;
    if (!display) display = ::XOpenDisplay(nullptr);
    return display;
}

// Resize requests posted from any thread, applied on the idle tick.
struct Pending {
    std::weak_ptr<unsigned long> window;
    int width, height;
};
std::mutex gPendingLock;
std::vector<Pending> gPending;

void FixSize(Display* d, Window w, int width, int height) {
    XSizeHints* hints = ::XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize | PSize;
    hints->min_width = hints->max_width = hints->width = width;
    hints->min_height = hints->max_height = hints->height = height;
    ::XSetWMNormalHints(d, w, hints);
    ::XFree(hints);
    ::XResizeWindow(d, w, unsigned(width), unsigned(height));
}

struct Area {
    int x, y, width, height;
};

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The monitor the owner window's centre lies on (the smallest, where monitors lie one inside
// another); without an owner (or when it is gone) the primary monitor; the whole X screen
// when the server lists no monitors.
Area TargetArea(Display* d, int screen, Window owner) {
    const Window root = RootWindow(d, screen);
    const Area whole{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
    bool haveCentre = false;
    int cx = 0, cy = 0;
    if (owner) {
        // The id comes from the host: a stale one must not end the process in Xlib's handler.
        ::XSync(d, False);
        auto previous = ::XSetErrorHandler(IgnoreErrors);
        XWindowAttributes a{};
        Window child = 0;
        haveCentre = ::XGetWindowAttributes(d, owner, &a) &&
                     ::XTranslateCoordinates(d, owner, root, a.width / 2, a.height / 2, &cx, &cy, &child);
        ::XSync(d, False);
        ::XSetErrorHandler(previous);
    }
    int events = 0, errors = 0;
    if (!::XRRQueryExtension(d, &events, &errors)) return whole;
    int count = 0;
    XRRMonitorInfo* monitors = ::XRRGetMonitors(d, root, True, &count);
    if (!monitors) return whole;
    Area out = whole;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        const Area a{m.x, m.y, m.width, m.height};
        const bool fits = haveCentre ? cx >= a.x && cx < a.x + a.width && cy >= a.y && cy < a.y + a.height : m.primary != 0;
        if (fits && (!found || double(a.width) * a.height < double(out.width) * out.height)) {
            out = a;
            found = true;
        }
    }
    if (!found && !haveCentre && count > 0) out = {monitors[0].x, monitors[0].y, monitors[0].width, monitors[0].height};
    ::XRRFreeMonitors(monitors);
    return out;
}

// Moves a window of the given size to the middle of the area, never past its top-left corner,
// and tells a window manager that the position was asked for.
void Centre(Display* d, Window w, const Area& area, int width, int height) {
    const int x = area.x + std::max(0, (area.width - width) / 2);
    const int y = area.y + std::max(0, (area.height - height) / 2);
    XSizeHints* hints = ::XAllocSizeHints();
    long supplied = 0;
    ::XGetWMNormalHints(d, w, hints, &supplied);
    hints->flags |= USPosition | PPosition;
    hints->x = x;
    hints->y = y;
    ::XSetWMNormalHints(d, w, hints);
    ::XFree(hints);
    ::XMoveWindow(d, w, x, y);
}

class X11PluginWindow;
std::map<unsigned long, X11PluginWindow*>& Windows() {
    static std::map<unsigned long, X11PluginWindow*> windows;
    return windows;
}

class X11PluginWindow final : public PluginWindow {
public:
    X11PluginWindow(std::shared_ptr<HostedPlugin> plugin, Window w)
        : plugin_(std::move(plugin)), window_(std::make_shared<unsigned long>(w)) {
        Windows()[w] = this;
    }
    ~X11PluginWindow() override {
        if (plugin_) {
            plugin_->CloseEditor();
            plugin_->onResize = nullptr;
        }
        Display* d = Connection();
        Windows().erase(*window_);
        ::XUnmapWindow(d, *window_);
        ::XDestroyWindow(d, *window_);
        ::XFlush(d);
        window_.reset();
        plugin_.reset();
    }
    void ToFront() override {
        Display* d = Connection();
        closeRequested_ = false;
        ::XMapRaised(d, *window_);
        ::XFlush(d);
    }
    bool CloseRequested() const override { return closeRequested_; }
    void ContentSize(int& width, int& height) const override {
        Window root;
        int x, y;
        unsigned w = 0, h = 0, border, depth;
        ::XGetGeometry(Connection(), *window_, &root, &x, &y, &w, &h, &border, &depth);
        width = int(w);
        height = int(h);
    }
    unsigned long Handle() const override { return *window_; }

    std::shared_ptr<HostedPlugin> plugin_;
    std::shared_ptr<unsigned long> window_;
    bool closeRequested_ = false;
};

}  // namespace

std::string PluginWindowTitle(const std::string& name, int chain, int slot) {
    return name + "  (Chain " + char('A' + chain) + ", Slot " + std::to_string(slot + 1) + ")";
}

std::unique_ptr<PluginWindow> PluginWindow::Open(std::shared_ptr<HostedPlugin> plugin, const std::string& title,
                                                 void* ownerHandle) {
    if (!plugin || !plugin->HasEditor()) return nullptr;
    Display* d = Connection();
    if (!d) return nullptr;
    const int screen = DefaultScreen(d);
    const Area area = TargetArea(d, screen, Window(reinterpret_cast<uintptr_t>(ownerHandle)));
    const Window w = ::XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 400, 300, 0, BlackPixel(d, screen),
                                           BlackPixel(d, screen));
    auto window = std::make_unique<X11PluginWindow>(plugin, w);
    const Atom utf8 = ::XInternAtom(d, "UTF8_STRING", False);
    ::XChangeProperty(d, w, ::XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    ::XStoreName(d, w, title.c_str());
    Atom deleteWindow = ::XInternAtom(d, "WM_DELETE_WINDOW", False);
    ::XSetWMProtocols(d, w, &deleteWindow, 1);
    Atom above = ::XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    ::XChangeProperty(d, w, ::XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&above), 1);
    ::XSelectInput(d, w, StructureNotifyMask);
    FixSize(d, w, 400, 300);
    Centre(d, w, area, 400, 300);

    std::weak_ptr<unsigned long> weak = window->window_;
    plugin->onResize = [weak](int width, int height) {
        std::lock_guard<std::mutex> guard(gPendingLock);
        gPending.push_back({weak, width, height});
    };
    int width = 400, height = 300;
    ::XMapWindow(d, w);
    ::XSync(d, False);
    if (!plugin->OpenEditor(reinterpret_cast<void*>(w), width, height)) {
        plugin->onResize = nullptr;
        window->plugin_.reset();
        return nullptr;
    }
    FixSize(d, w, std::max(width, 100), std::max(height, 50));
    Centre(d, w, area, std::max(width, 100), std::max(height, 50));
    ::XMapRaised(d, w);
    ::XSync(d, False);
    return window;
}

void PluginWindow::Idle() {
    std::vector<Pending> pending;
    {
        std::lock_guard<std::mutex> guard(gPendingLock);
        pending.swap(gPending);
    }
    // No window, no connection: the tick of an instance whose plug-ins never showed an editor
    // reaches no X server.
    if (Windows().empty()) return;
    Display* d = Connection();
    for (const Pending& p : pending)
        if (auto w = p.window.lock()) FixSize(d, *w, p.width, p.height);
    const Atom deleteWindow = ::XInternAtom(d, "WM_DELETE_WINDOW", False);
    while (::XPending(d)) {
        XEvent e;
        ::XNextEvent(d, &e);
        if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == deleteWindow) {
            auto it = Windows().find(e.xclient.window);
            if (it != Windows().end()) {
                it->second->closeRequested_ = true;
                ::XUnmapWindow(d, e.xclient.window);
            }
        }
    }
    ::XSync(d, False);
}

}  // namespace pc

// Xlib defines these plain words as macros; keep them out of the files compiled after this one.
#undef Above
#undef Always
#undef Below
#undef Bool
#undef False
#undef None
#undef Status
#undef Success
#undef True
