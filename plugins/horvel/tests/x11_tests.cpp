// The host's main window title read from a real X server (a private Xvfb display): only
// this process's top-level windows count, the largest titled one wins, _NET_WM_NAME is
// preferred over WM_NAME, and without a display the title is empty.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Horvel.h"
#include "kv/gfx/testing/xvfb.h"

// After the project headers: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

struct Win {
    const char* netName;  // _NET_WM_NAME, or null
    const char* wmName;   // WM_NAME, or null
    int width, height;
    long pid;
};

Window make(Display* d, const Win& w) {
    const Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, unsigned(w.width), unsigned(w.height), 0, 0, 0);
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    XChangeProperty(d, win, pidAtom, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&w.pid), 1);
    if (w.netName)
        XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(w.netName), int(std::strlen(w.netName)));
    if (w.wmName) XStoreName(d, win, w.wmName);
    return win;
}

}  // namespace

TEST(HostWindowTitle, TheLargestTitledWindowOfThisProcessNamesTheProject) {
    const char* before = std::getenv("DISPLAY");
    const std::string saved = before ? before : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(horvel::GetHostMainWindowTitle(), "") << "no display, no title";
    if (before) setenv("DISPLAY", saved.c_str(), 1);

    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    Display* d = XOpenDisplay(nullptr);
    if (!d) GTEST_SKIP() << "the display could not be opened";
    const long self = long(getpid()), other = self + 1;
    struct Case {
        const char* name;
        std::vector<Win> windows;
        std::string title;
    };
    const std::string umlaut = "Mixdown \xc3\xa4 - REAPER v7";
    const Case cases[] = {
        {"no windows", {}, ""},
        {"largest wins", {{"Small - REAPER", nullptr, 100, 100, self}, {"MySong - REAPER v7", nullptr, 800, 600, self}},
         "MySong - REAPER v7"},
        {"another process's window is ignored", {{"Mine", nullptr, 100, 100, self}, {"Theirs", nullptr, 900, 900, other}}, "Mine"},
        {"WM_NAME when there is no _NET_WM_NAME", {{nullptr, "Legacy Title", 300, 200, self}}, "Legacy Title"},
        {"_NET_WM_NAME before WM_NAME, in UTF-8", {{umlaut.c_str(), "latin", 300, 200, self}}, umlaut},
        {"untitled windows are skipped", {{nullptr, nullptr, 900, 900, self}, {"Titled", nullptr, 10, 10, self}}, "Titled"},
    };
    for (const Case& c : cases) {
        std::vector<Window> made;
        for (const Win& w : c.windows) made.push_back(make(d, w));
        XSync(d, False);
        EXPECT_EQ(horvel::GetHostMainWindowTitle(), c.title) << c.name;
        for (Window w : made) XDestroyWindow(d, w);
        XSync(d, False);
    }
    XCloseDisplay(d);
}
