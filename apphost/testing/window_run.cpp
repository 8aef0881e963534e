// Test support: an app's shell run on a real window of the private X display.
#include "kv/apphost/testing/window_run.h"

#include "igraphics/IGraphics.h"
#include "iplug/IPlugAPPHost.h"
#include "kv/gfx/testing/xvfb.h"

#include <unistd.h>

// Last: the X headers define macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace kv::apphost::testing {

namespace {

// Drives a whole app run from inside its own event loop. RunAndLook hooks the shell's trace, waits
// for the main window's creation message and starts a timer, whose callback settles the window,
// runs the test's action, records the look and invokes Quit. The callbacks capture nothing and
// reach this state through gRun, so it has to live until RunAppOn returns, and only one run can be
// active at a time.
struct Run {
    kv::app::GtkDriver* driver = nullptr;
    std::function<void(kv::app::GtkDriver&, swell::HWND)> act;
    WindowLook look;
};
Run* gRun = nullptr;

// Pumps once per 10 ms, so 600 means 60 rounds and at least 600 ms.
void settle(kv::app::GtkDriver& driver, int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        driver.pump();
        usleep(10000);
    }
}

WindowLook lookAt(kv::app::GtkDriver& driver, swell::HWND main) {
    WindowLook l;
    if (Display* dpy = XOpenDisplay(nullptr)) {
        const auto top = ::Window(driver.topXid(main));
        XWindowAttributes a{};
        ::Window child = 0;
        // The attributes give a position relative to the parent, which may be a window manager's
        // frame; translating (0, 0) to the root gives the place on the screen. If a call fails,
        // width and height stay 0.
        if (top && XGetWindowAttributes(dpy, top, &a) &&
            XTranslateCoordinates(dpy, top, DefaultRootWindow(dpy), 0, 0, &l.x, &l.y, &child)) {
            l.width = a.width;
            l.height = a.height;
        }
        XCloseDisplay(dpy);
    }
    driver.clientSize(main, l.clientWidth, l.clientHeight);
    if (auto* plug = iplug::IPlugAPPHost::sInstance ? iplug::IPlugAPPHost::sInstance->GetPlug() : nullptr)
        if (auto* g = plug->GetUI()) {
            l.graphicsWidth = g->WindowWidth();
            l.graphicsHeight = g->WindowHeight();
        }
    return l;
}

}  // namespace

std::string WindowLook::text() const {
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height) +
           " client " + std::to_string(clientWidth) + "x" + std::to_string(clientHeight) + " graphics " +
           std::to_string(graphicsWidth) + "x" + std::to_string(graphicsHeight);
}

bool CanShowWindows(std::string& reason) {
    return kv::gfx::testing::Xvfb::start(reason) && kv::app::GtkDriver::available(&reason);
}

void MoveResizeThroughX(unsigned long topXid, int x, int y, int width, int height) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    XMoveResizeWindow(dpy, ::Window(topXid), x, y, unsigned(width), unsigned(height));
    // Waits until the server has processed the request, so the driver's next pumps can pick up the
    // change.
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

WindowLook RunAndLook(kv::apphost::AppShell shell, const std::function<void(kv::app::GtkDriver&, swell::HWND)>& act,
                      int* exitCode) {
    swell::ResetForTests();
    kv::app::GtkDriver driver;
    Run run;
    run.driver = &driver;
    run.act = act;
    gRun = &run;
    // Replaces a trace set by the caller, but only in this by-value copy of the shell.
    shell.trace = [](const std::string& t) {
        // 272 is WM_INITDIALOG, traced before its handler runs. The window is not ready yet, so
        // the work is put off to a timer.
        if (t != "main 272") return;
        swell::SetTimer(nullptr, 7701, 50, [] {
            swell::KillTimer(nullptr, 7701);
            Run& r = *gRun;
            swell::HWND main = iplug::IPlugAPPHost::sInstance->GetMainWindow();
            settle(*r.driver, 600);
            if (r.act) {
                r.act(*r.driver, main);
                settle(*r.driver, 600);
            }
            r.look = lookAt(*r.driver, main);
            swell::InvokeMenuCommand(main, iplug::ID_QUIT);
        });
    };
    const char* argv[] = {"app", "--no-io"};
    const int code = kv::apphost::RunAppOn(shell, kv::apphost::ParseArguments(2, argv), driver);
    if (exitCode) *exitCode = code;
    iplug::IPlugAPPHost::sInstance.reset();
    gRun = nullptr;
    return run.look;
}

Reopened CloseMovedAndReopen(const kv::apphost::AppShell& shell, int x, int y, int width, int height) {
    Reopened r;
    r.closed = RunAndLook(shell, [=](kv::app::GtkDriver& driver, swell::HWND main) {
        MoveResizeThroughX(driver.topXid(main), x, y, width, height);
    });
    // Same host options as the first run, so this one can read the frame stored when the first
    // closed. The empty action leaves the window alone.
    r.reopened = RunAndLook(shell, {});
    return r;
}

}  // namespace kv::apphost::testing
