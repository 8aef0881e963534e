#pragma once
// Test support: pointer clicks and keys sent through the X server (XTest) into a window on
// the test display, as a user's would arrive. Link X11 and Xtst.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

namespace kv::gfx::testing {

// A left click at (x, y) in the window's coordinates, with Control held when ctrl.
inline bool clickAt(unsigned long window, float x, float y, bool ctrl = false) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(dpy, ::Window(window), DefaultRootWindow(dpy), int(x), int(y), &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
    XSync(dpy, False);
    const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
    if (ctrl) XTestFakeKeyEvent(dpy, control, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(dpy, control, False, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

// The keys typed one after another into the focused window.
inline bool typeKeys(unsigned long window, const std::vector<KeySym>& keys) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    XSetInputFocus(dpy, ::Window(window), RevertToParent, CurrentTime);
    XSync(dpy, False);
    for (KeySym k : keys) {
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), True, CurrentTime);
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), False, CurrentTime);
        XSync(dpy, False);
    }
    XCloseDisplay(dpy);
    return true;
}

// The keys pressed together, modifiers first, and released in reverse: a shortcut.
inline bool pressChord(unsigned long window, const std::vector<KeySym>& keys) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    XSetInputFocus(dpy, ::Window(window), RevertToParent, CurrentTime);
    XSync(dpy, False);
    for (KeySym k : keys) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), True, CurrentTime);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, *k), False, CurrentTime);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

}  // namespace kv::gfx::testing
