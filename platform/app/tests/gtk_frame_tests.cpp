// The window frame calls on real GTK windows, on a private X display: where a window is put and
// how large its client area is come back as set, before and after it is shown.
#include "kv/app/gtk_driver.h"
#include "igraphics/IGraphics.h"
#include "kv/gfx/testing/no_params.h"
#include "kv/gfx/testing/xvfb.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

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

// A private X display and GTK on it, with the window layer fresh; skipped without them.
struct GtkDisplay : ::testing::Test {
    void SetUp() override {
        std::string reason;
        if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
        if (!kv::app::GtkDriver::available(&reason)) GTEST_SKIP() << reason;
        swell::ResetForTests();
    }
};
struct GtkWindowFrame : GtkDisplay {};
struct GtkTimers : GtkDisplay {};

}  // namespace

TEST_F(GtkWindowFrame, AFrameSetBeforeAndAfterShowingIsWhereTheWindowIsAndWhatItsClientAreaMeasures) {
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

namespace {

int gIterations = 0;
int gFirings = 0;
GSource* gCounter = nullptr;

// Counts the main loop's iterations: every one prepares every source.
gboolean countIteration(GSource*, gint* timeout) {
    ++gIterations;
    *timeout = -1;
    return FALSE;
}
gboolean never(GSource*) { return FALSE; }
gboolean nothing(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

}  // namespace

// A repeating timer wakes the loop once each time it fires, not once to find it due and again
// to run it: an app's idle tick costs a wake-up of its own, not two.
TEST_F(GtkTimers, EachFiringOfATimerWakesTheLoopOnce) {
    kv::app::GtkDriver driver;
    gIterations = gFirings = 0;
    static GSourceFuncs counting{countIteration, never, nothing, nullptr, nullptr, nullptr};
    auto main = [](int msg, INT_PTR, INT_PTR) -> INT_PTR {
        if (msg != SWELLAPP_LOADED) return 0;
        SetTimer(nullptr, 3, 10, [] {
            if (++gFirings == 1) {
                // Counted from the first firing on: the start's own wake-ups are not the timer's.
                gCounter = g_source_new(&counting, sizeof(GSource));
                g_source_attach(gCounter, nullptr);
                gIterations = 0;
            }
            if (gFirings == 41) {
                KillTimer(nullptr, 3);
                PostQuitMessage(0);
            }
        });
        return 0;
    };
    RunApplication(driver, AppInfo{"KV Test", "", main});
    if (gCounter) {
        // Off the loop again: the tests after this one run on the same one.
        g_source_destroy(gCounter);
        g_source_unref(gCounter);
        gCounter = nullptr;
    }
    ASSERT_EQ(gFirings, 41);
    // Forty firings after the first; a wake-up now and then for the window system is allowed.
    EXPECT_LE(gIterations, 50) << gFirings << " firings";
    EXPECT_GE(gIterations, 40);  // none fires without one: the count itself works
}

namespace {

using NoParams = kv::gfx::testing::NoParams;

// Notes when a tick last asked it whether it moved.
struct FrameSource : iplug::igraphics::IControl {
    using IControl::IControl;
    static inline std::int64_t last = -1;  // GLib's monotonic clock, microseconds
    bool IsDirty() override {
        last = g_get_monotonic_time();
        return false;
    }
    void Draw(iplug::igraphics::IGraphics&) override {}
};

int gOnFrames = 0;
void (*gStop)() = nullptr;

void findPlugs(GtkWidget* w, std::vector<GtkWidget*>& out) {
    if (GTK_IS_PLUG(w)) out.push_back(w);
    if (!GTK_IS_CONTAINER(w)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* c = children; c; c = c->next) findPlugs(GTK_WIDGET(c->data), out);
    g_list_free(children);
}
kv::app::GtkDriver* gFrameDriver = nullptr;
iplug::igraphics::IGraphics* gFrameGraphics = nullptr;

}  // namespace

// While an editor's frames tick, a timer runs on a frame's wake-up of the loop, right after the
// frame's tick, instead of waking the loop between two frames: a 20 ms timer beside 16 ms frames
// would otherwise fire anywhere between two, within 2 ms of a frame one time in eight. Once the
// editor is gone, or its window was destroyed under it, the timer runs on wake-ups of its own.
TEST_F(GtkTimers, WhileAnEditorTicksATimerRunsOnItsFrames) {
    struct Case {
        const char* what;
        void (*stop)();
    } cases[] = {
        {"the editor detached", [] { gFrameDriver->detachEditor(gWindow); }},
        {"the editor's window destroyed by the window system", [] {
             // The editor is the one plug of this test; in this process GTK puts it in the
             // window's socket as a child.
             std::vector<GtkWidget*> plugs;
             GList* tops = gtk_window_list_toplevels();
             for (GList* t = tops; t; t = t->next) findPlugs(GTK_WIDGET(t->data), plugs);
             g_list_free(tops);
             ASSERT_EQ(plugs.size(), 1u);
             gtk_widget_destroy(plugs[0]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        swell::ResetForTests();
        kv::app::GtkDriver driver;
        gFrameDriver = &driver;
        gFirings = gOnFrames = 0;
        gStop = c.stop;
        NoParams dlg;
        iplug::igraphics::IGraphics g(dlg, 200, 100, 60);
        g.AttachControl(new FrameSource(iplug::igraphics::IRECT(0, 0, 200, 100)));
        gFrameGraphics = &g;
        RegisterDialogResource(40002, DialogTemplate{"Main", 200, 100, {}});
        auto main = [](int msg, INT_PTR, INT_PTR) -> INT_PTR {
            if (msg != SWELLAPP_LOADED) return 0;
            gWindow = CreateDialogParam(40002, nullptr, frameProc, 0);
            ShowWindow(gWindow, SW_SHOW);
            gFrameDriver->attachEditor(gWindow, *gFrameGraphics);
            SetTimer(nullptr, 4, 20, [] {
                ++gFirings;
                if (gFirings > 1 && gFirings <= 30 && FrameSource::last >= 0 &&
                    g_get_monotonic_time() - FrameSource::last < 2000)
                    ++gOnFrames;
                if (gFirings == 30) gStop();
                if (gFirings == 40) {
                    KillTimer(nullptr, 4);
                    PostQuitMessage(0);
                }
            });
            return 0;
        };
        // A timer that stopped for good would hold the loop: it ends after 10 s whatever happens.
        const guint watchdog = g_timeout_add_seconds(10, [](gpointer) -> gboolean {
            PostQuitMessage(0);
            return G_SOURCE_REMOVE;
        }, nullptr);
        RunApplication(driver, AppInfo{"KV Test", "", main});
        g_source_remove(watchdog);
        EXPECT_EQ(gFirings, 40) << "the timer stopped with the editor's frames";
        // Of the 29 firings after the first while the editor ticked; a late one now and then on a
        // busy machine is allowed.
        EXPECT_GE(gOnFrames, 25) << "of 29 firings within 2 ms after a frame";
    }
}
