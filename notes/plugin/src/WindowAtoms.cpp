#include "WindowAtoms.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace parvane {

void makeWindowManagerAtoms() {
    // The display JUCE opens: $DISPLAY, else ":0.0".
    const char* name = std::getenv("DISPLAY");
    Display* d = XOpenDisplay(name != nullptr && name[0] != '\0' ? name : ":0.0");
    if (d == nullptr) return;
    char* names[] = {const_cast<char*>("WM_PROTOCOLS"), const_cast<char*>("WM_DELETE_WINDOW"),
                     const_cast<char*>("WM_TAKE_FOCUS"), const_cast<char*>("_NET_WM_PING"),
                     const_cast<char*>("WM_STATE"), const_cast<char*>("WM_CHANGE_STATE")};
    Atom atoms[sizeof names / sizeof names[0]];
    XInternAtoms(d, names, int(sizeof names / sizeof names[0]), False, atoms);
    XCloseDisplay(d);
}

}  // namespace parvane
