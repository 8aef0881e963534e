// The host's main window title on X11: the largest titled top-level window of this process.
#include "Horvel.h"

#include <unistd.h>

#include <string>

// After every project header: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace horvel {

namespace {

// Xlib's default handler ends the process on an X error, and a window can vanish between being
// listed and being read. While this handler is installed the request just fails and the window is
// skipped.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// False also covers windows without the property. Format 32 data arrives as an array of long even
// where long has 64 bits, so it is read through a long pointer.
bool windowPid(Display* d, Window w, Atom pidAtom, long& pid) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) != Success)
        return false;
    const bool ok = data && type == XA_CARDINAL && format == 32 && n == 1;
    if (ok) pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return ok;
}

// Prefers the UTF-8 property and falls back to the older WM_NAME when that one is absent, empty or
// of another type. The 4096 counts 32-bit units, so a title is cut after 16384 bytes.
std::string windowTitle(Display* d, Window w, Atom netName, Atom utf8) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, netName, 0, 4096, False, utf8, &type, &format, &n, &after, &data) == Success && data &&
        type == utf8 && format == 8)
        title.assign(reinterpret_cast<char*>(data), n);
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

}  // namespace

std::string GetHostMainWindowTitle() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return "";
    auto oldHandler = XSetErrorHandler(ignoreErrors);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const long self = long(::getpid());
    std::string best;
    long bestArea = 0;
    auto consider = [&](Window w) {
        long pid = 0;
        if (!windowPid(d, w, pidAtom, pid) || pid != self) return;
        std::string title = windowTitle(d, w, netName, utf8);
        if (title.empty()) return;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, w, &a)) return;
        const long area = long(a.width) * long(a.height);
        // Strictly larger: of two equal areas the first one found stays, and a window with zero
        // area never wins.
        if (area > bestArea) {
            bestArea = area;
            best = std::move(title);
        }
    };
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            // Without a reparenting window manager the titled window is itself a child of the
            // root.
            consider(children[i]);
            // Window managers reparent top-level windows into frames.
            Window r = 0, p = 0, *grand = nullptr;
            unsigned int gc = 0;
            if (XQueryTree(d, children[i], &r, &p, &grand, &gc)) {
                for (unsigned int j = 0; j < gc; ++j) consider(grand[j]);
                if (grand) XFree(grand);
            }
        }
        if (children) XFree(children);
    }
    // Waits until pending requests are answered, so that a late error still meets ignoreErrors and
    // not the restored handler.
    XSync(d, False);
    XSetErrorHandler(oldHandler);
    XCloseDisplay(d);
    return best;
}

}  // namespace horvel
