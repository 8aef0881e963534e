/*
 * Asks for the window's geometry over a private xcb connection, purely to learn whether the window
 * exists, and interns the atom names only if it does.
 */
#include "WindowAtoms.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace parvane {

bool makeWindowManagerAtoms(const std::string& display, unsigned long window) {
    int screen = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
    if (xcb_connection_has_error(c)) {
        // xcb_connect returns an object even on failure, and it still has to be released.
        xcb_disconnect(c);
        return false;
    }
    xcb_generic_error_t* error = nullptr;
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_drawable_t(window)), &error);
    const bool there = geometry != nullptr;
    std::free(geometry);
    std::free(error);
    if (there) {
        const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS",
                               "_NET_WM_PING", "WM_STATE",         "WM_CHANGE_STATE"};
        xcb_intern_atom_cookie_t cookies[sizeof names / sizeof names[0]];
        // Sending every request before waiting for the first reply shares one round trip; the 0
        // lets the server create missing names.
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
            cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(names[i])), names[i]);
        for (auto cookie : cookies) std::free(xcb_intern_atom_reply(c, cookie, nullptr));
    }
    xcb_disconnect(c);
    return there;
}

}  // namespace parvane
