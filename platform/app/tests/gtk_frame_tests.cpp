// The window frame calls on real GTK windows, on a private X display: where a window is put and
// how large its client area is come back as set, before and after it is shown.
#include "kv/app/gtk_driver.h"
#include "kv/gfx/testing/xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

using namespace swell;

namespace {

std::vector<std::string> gSeen;
kv::app::GtkDriver* gDriver = nullptr;
HWND gWindow = nullptr;

std::string text(const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// The frame as the window layer reads it, and the top-level window as the X server has it.
void look(const char* what) {
    RECT r{};
    GetWindowFrame(gWindow, &r);
    std::string seen = std::string(what) + " " + text(r) + " x11";
    if (Display* dpy = XOpenDisplay(nullptr)) {
        const auto xid = ::Window(gDriver->topXid(gWindow));
        XWindowAttributes a{};
        int x = 0, y = 0;
        ::Window child = 0;
        if (XGetWindowAttributes(dpy, xid, &a) && XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
            seen += " " + text(RECT{x, y, x + a.width, y + a.height});
        XCloseDisplay(dpy);
    }
    gSeen.push_back(seen);
}

INT_PTR frameProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

}  // namespace

TEST(GtkWindowFrame, AFrameSetBeforeAndAfterShowingIsWhereTheWindowIsAndWhatItsClientAreaMeasures) {
    std::string reason;
    if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    if (!kv::app::GtkDriver::available(&reason)) GTEST_SKIP() << reason;
    swell::ResetForTests();
    kv::app::GtkDriver driver;
    gDriver = &driver;
    gSeen.clear();
    RegisterDialogResource(40001, DialogTemplate{"Main", 400, 300, {}});
    auto main = [](int msg, INT_PTR, INT_PTR) -> INT_PTR {
        if (msg != SWELLAPP_LOADED) return 0;
        gWindow = CreateDialogParam(40001, nullptr, frameProc, 0);
        SetWindowFrame(gWindow, RECT{100, 80, 740, 560});
        ShowWindow(gWindow, SW_SHOW);
        SetTimer(nullptr, 1, 400, [] {
            KillTimer(nullptr, 1);
            look("shown");
            SetWindowFrame(gWindow, RECT{220, 150, 920, 650});
            SetTimer(nullptr, 2, 400, [] {
                KillTimer(nullptr, 2);
                look("moved");
                RECT screen{};
                gSeen.push_back(GetScreenRect(gWindow, &screen) && screen.right > screen.left ? "screen" : "no screen");
                PostQuitMessage(0);
            });
        });
        return 0;
    };
    RunApplication(driver, AppInfo{"KV Test", "", main});
    EXPECT_EQ(gSeen, (std::vector<std::string>{"shown 100 80 740 560 x11 100 80 740 560",
                                               "moved 220 150 920 650 x11 220 150 920 650", "screen"}));
}
