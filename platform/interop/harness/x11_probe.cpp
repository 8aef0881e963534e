/*
 * Asks the X server directly about a window, or sends it fake pointer and button events. Each
 * query or click opens its own connection and closes it on return, so calls share only Xlib's
 * process-wide error handler. prepareForHosting must install that handler first: Xlib's default
 * one ends the process on a bad window id, before the failure can come back as error text.
 */
#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace interop::x11 {

namespace {

struct Connection {
    Display* display = XOpenDisplay(nullptr);
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

bool open(Connection& c, std::string& error) {
    if (c.display) return true;
    error = "cannot open the X display (DISPLAY is unset or the server is gone)";
    return false;
}

int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

void prepareForHosting() {
    XInitThreads();
    XSetErrorHandler(ignoreError);
}

bool windowFacts(unsigned long window, WindowFacts& out, std::string& error) {
    Connection c;
    if (!open(c, error)) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(c.display, Window(window), &attributes)) {
        error = "the X server does not know window " + std::to_string(window);
        return false;
    }
    out.width = attributes.width;
    out.height = attributes.height;
    // False also for a mapped window with an unmapped ancestor.
    out.viewable = attributes.map_state == IsViewable;
    Window child = 0;
    XTranslateCoordinates(c.display, Window(window), attributes.root, 0, 0, &out.rootX, &out.rootY, &child);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(c.display, Window(window), &root, &parent, &children, &count)) {
        out.children = int(count);
        // Xlib allocates this list and the caller frees it; it is null when there are no children.
        if (children) XFree(children);
    }
    return true;
}

bool clickAt(unsigned long window, int x, int y, bool press, std::string& error) {
    Connection c;
    if (!open(c, error)) return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(c.display, &eventBase, &errorBase, &major, &minor)) {
        error = "the X server has no XTEST extension for synthetic clicks";
        return false;
    }
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(c.display, Window(window), &attributes)) {
        error = "the X server does not know window " + std::to_string(window);
        return false;
    }
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTest wants screen positions: with the window's origin at (200, 150), the point (70, 80)
    // becomes (270, 230).
    XTranslateCoordinates(c.display, Window(window), attributes.root, x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(c.display, XScreenNumberOfScreen(attributes.screen), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(c.display, 1, press ? True : False, CurrentTime);
    // Requests are buffered; this waits until the server has processed the motion and then the
    // button.
    XSync(c.display, False);
    return true;
}

}  // namespace interop::x11
