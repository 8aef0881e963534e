// Editor windows under Xvfb: size rules, resizes through the idle tick, the close button, and
// editors of outside plug-ins (JUCE's peer, KV Orvane), of the CLAP fixture and of the Audio
// Unit test components (the delay's own view, the generic view of the gain).
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "clap/ext/gui.h"
#include "fixture_record.h"
#include "kv/gfx/testing/xvfb.h"
#include "kv/scoped_env.h"
#include "pc/au_inventory.h"
#include "pc/plugin_window.h"
#include "pc/au_plugin.h"
#include "pc/vst3_plugin.h"
#include "pc/scanner.h"

// Last: X11 defines macros (None, Status, ...) that GoogleTest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include "kv/gfx/testing/xinput.h"

using namespace vantor_test;

namespace {
// JUCE only uses window-manager atoms that exist already, and a bare Xvfb has none: they are
// made on a connection that stays open as long as the test.
void MakeWindowManagerAtoms() {
    static Display* dpy = ::XOpenDisplay(nullptr);
    if (!dpy) return;
    for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                             "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_TYPE_NORMAL",
                             "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE"})
        ::XInternAtom(dpy, name, False);
    ::XSync(dpy, False);
}

#define VANTOR_NEED_XVFB()                                                    \
    do {                                                                      \
        std::string reason;                                                   \
        if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;   \
        MakeWindowManagerAtoms();                                             \
    } while (0)

// Lets the editors draw (their timers and X11 descriptors run from KV Vantor's run loop), then
// writes the window as the X server shows it to build/test-artifacts/vantor/NAME.png. `drawn`
// tells whether the picture holds more than one colour.
void SavePng(const pc::PluginWindow& window, const std::string& name, bool& drawn) {
    drawn = false;
    auto& loop = pc::Vst3HostContext();
    // Editors that paint from their own timers need a little real time between ticks.
    for (int i = 0; i < 40; ++i) {
        loop.runTimers(0, true);
        loop.runEventHandlers();
        pc::PluginWindow::Idle();
        ::usleep(10000);
    }
    Display* d = ::XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    int w = 0, h = 0;
    window.ContentSize(w, h);
    XImage* img = ::XGetImage(d, window.Handle(), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    ASSERT_TRUE(img);
    const std::filesystem::path dir = std::filesystem::path(KV_BINARY_DIR) / "test-artifacts" / "vantor";
    std::filesystem::create_directories(dir);
    FILE* f = std::fopen((dir / (name + ".png")).c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long px = XGetPixel(img, x, y);
            drawn |= px != XGetPixel(img, 0, 0);
            row[size_t(x) * 3] = (px >> 16) & 0xff;
            row[size_t(x) * 3 + 1] = (px >> 8) & 0xff;
            row[size_t(x) * 3 + 2] = px & 0xff;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    XDestroyImage(img);
    ::XCloseDisplay(d);
}

const std::string kAuGain = pc::AuId(FourCharCode("aufx"), FourCharCode("gain"), FourCharCode("KvTs"));
const std::string kAuDelay = pc::AuId(FourCharCode("aufx"), FourCharCode("dlay"), FourCharCode("KvTs"));

// The window's pixels as the X server shows them.
std::vector<unsigned long> Pixels(const pc::PluginWindow& window) {
    std::vector<unsigned long> out;
    Display* d = ::XOpenDisplay(nullptr);
    if (!d) return out;
    int w = 0, h = 0;
    window.ContentSize(w, h);
    if (XImage* img = ::XGetImage(d, window.Handle(), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap)) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back(XGetPixel(img, x, y));
        XDestroyImage(img);
    }
    ::XCloseDisplay(d);
    return out;
}

// Serves the editors' connections and KV Vantor's idle tick a few times.
void Pump() {
    for (int i = 0; i < 20; ++i) {
        pc::Vst3HostContext().runEventHandlers();
        pc::PluginWindow::Idle();
        ::usleep(5000);
    }
}

std::shared_ptr<pc::HostedPlugin> Load(int format, const std::string& path, const std::string& id = "") {
    pc::LoadResult r = pc::LoadPlugin(Ref(format, path, id), 48000, 512, 2);
    EXPECT_TRUE(r.plugin) << r.error;
    return r.plugin;
}
}  // namespace

TEST(PluginWindow, TitlesNameThePluginChainAndSlot) {
    EXPECT_EQ(pc::PluginWindowTitle("Comp", 1, 2), "Comp  (Chain B, Slot 3)");
    EXPECT_EQ(pc::PluginWindowTitle("EQ", 3, 7), "EQ  (Chain D, Slot 8)");
}

TEST(PluginWindow, EditorsOpenAtTheirSizeWithinTheWindowsLimits) {
    VANTOR_NEED_XVFB();
    VANTOR_NEED(kFixture);
    struct Case {
        const char* what;
        int format;
        std::string path, id;
        int width, height;  // 0: whatever the editor says, above 100 x 50
        const char* png;
        bool draws;  // the fixture's editors draw nothing
    } cases[] = {
        {"an editor of 80 x 40", pc::kClap, kFixture, "fixture.effect", 100, 50, "clap_fixture_80x40", false},
        {"an editor without a size", pc::kClap, kFixture, "fixture.both", 400, 300, "clap_fixture_nosize", false},
        {"JUCE's peer", pc::kVst3, kJuceVst3, "", 0, 0, "juce_peer", true},
        {"KV Orvane", pc::kVst3, kOrvane, "", 0, 0, "orvane", true},
        {"the delay component's own view", pc::kAudioUnit, "", kAuDelay, 300, 150, "au_delay_own_view", true},
        {"the gain component's generic view", pc::kAudioUnit, "", kAuGain, 360, 68, "au_gain_generic_view", true},
    };
    for (const Case& c : cases) {
        if (!c.path.empty() && !std::filesystem::exists(c.path)) {
            ADD_FAILURE() << c.path << " was not built";
            continue;
        }
        auto plugin = Load(c.format, c.path, c.id);
        ASSERT_TRUE(plugin);
        auto window = pc::PluginWindow::Open(plugin, pc::PluginWindowTitle(plugin->ref.name, 0, 0), nullptr);
        ASSERT_TRUE(window) << c.what;
        pc::PluginWindow::Idle();
        int w = 0, h = 0;
        window->ContentSize(w, h);
        if (c.width) {
            EXPECT_EQ(w, c.width) << c.what;
            EXPECT_EQ(h, c.height) << c.what;
        } else {
            EXPECT_GE(w, 100) << c.what;
            EXPECT_GE(h, 50) << c.what;
            EXPECT_NE(w, 400) << c.what << " keeps its own size";
        }
        std::printf("%s: %d x %d\n", c.what, w, h);
        bool drawn = false;
        SavePng(*window, c.png, drawn);
        if (c.draws) {
            EXPECT_TRUE(drawn) << c.what << " drew nothing into its window";
        }
    }
}

TEST(PluginWindow, WindowsOpenCentredOnTheMonitorThatShowsKvVantorsEditor) {
    VANTOR_NEED_XVFB();
    VANTOR_NEED(kFixture);
    Display* d = ::XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    int events = 0, errors = 0;
    if (!::XRRQueryExtension(d, &events, &errors)) {
        ::XCloseDisplay(d);
        GTEST_SKIP() << "the X server has no RandR";
    }
    const Window root = DefaultRootWindow(d);
    const int W = DisplayWidth(d, DefaultScreen(d)), H = DisplayHeight(d, DefaultScreen(d));
    // Two monitors side by side over the one screen, the left one primary.
    struct Monitor {
        const char* name;
        int x, width;
        bool primary;
    } monitors[] = {{"KV-LEFT", 0, W / 2, true}, {"KV-RIGHT", W / 2, W - W / 2, false}};
    for (const Monitor& m : monitors) {
        XRRMonitorInfo info{};
        info.name = ::XInternAtom(d, m.name, False);
        info.primary = m.primary;
        info.x = m.x;
        info.width = m.width;
        info.height = H;
        info.mwidth = m.width / 4;
        info.mheight = H / 4;
        ::XRRSetMonitor(d, root, &info);
    }
    ::XSync(d, False);
    // Xvfb keeps its own monitor over the whole screen beside the two.
    int listed = 0, ours = 0;
    XRRMonitorInfo* all = ::XRRGetMonitors(d, root, True, &listed);
    for (int i = 0; i < listed; ++i)
        for (const Monitor& m : monitors) ours += all[i].name == ::XInternAtom(d, m.name, False) ? 1 : 0;
    ::XRRFreeMonitors(all);
    if (ours != 2) {
        ::XCloseDisplay(d);
        GTEST_SKIP() << "the X server lists " << ours << " of the two monitors set";
    }
    auto editorAt = [&](int x, int y) {
        const Window w = ::XCreateSimpleWindow(d, root, x, y, 300, 200, 0, 0, 0);
        ::XMapWindow(d, w);
        ::XSync(d, False);
        return w;
    };
    const Window onRight = editorAt(W / 2 + 40, 60), onLeft = editorAt(100, H - 300);
    const Window straddling = editorAt(W / 2 - 100, 60);  // its middle lies on the right one
    const Window gone = editorAt(10, 10);
    ::XDestroyWindow(d, gone);
    ::XSync(d, False);
    struct Case {
        const char* what;
        Window owner;
        int monitorX, monitorWidth;
    } cases[] = {
        {"an editor on the right monitor", onRight, W / 2, W - W / 2},
        {"an editor on the left monitor", onLeft, 0, W / 2},
        {"an editor across both, mostly right", straddling, W / 2, W - W / 2},
        {"no editor: the primary monitor", 0, 0, W / 2},
        {"an editor window that is gone: the primary monitor", gone, 0, W / 2},
    };
    for (const Case& c : cases) {
        auto plugin = Load(pc::kClap, kFixture, "fixture.effect");
        ASSERT_TRUE(plugin);
        auto window = pc::PluginWindow::Open(plugin, "Fixture", reinterpret_cast<void*>(uintptr_t(c.owner)));
        ASSERT_TRUE(window) << c.what;
        pc::PluginWindow::Idle();
        int w = 0, h = 0;
        window->ContentSize(w, h);
        int x = 0, y = 0;
        Window child = 0;
        ::XTranslateCoordinates(d, window->Handle(), root, 0, 0, &x, &y, &child);
        EXPECT_EQ(x, c.monitorX + (c.monitorWidth - w) / 2) << c.what;
        EXPECT_EQ(y, (H - h) / 2) << c.what;
    }
    for (const Monitor& m : monitors) ::XRRDeleteMonitor(d, root, ::XInternAtom(d, m.name, False));
    ::XDestroyWindow(d, onRight);
    ::XDestroyWindow(d, onLeft);
    ::XDestroyWindow(d, straddling);
    ::XCloseDisplay(d);
}

TEST(PluginWindow, PluginsWithoutAnEditorGetNoWindow) {
    VANTOR_NEED_XVFB();
    VANTOR_NEED(kDpfVst3);
    VANTOR_NEED(kDpfClap);
    EXPECT_FALSE(pc::PluginWindow::Open(Load(pc::kVst3, kDpfVst3), "x", nullptr));
    EXPECT_FALSE(pc::PluginWindow::Open(Load(pc::kClap, kDpfClap), "x", nullptr));
    EXPECT_FALSE(pc::PluginWindow::Open(nullptr, "x", nullptr));
}

// KV Vantor ticks from its first moment, before any window is asked for and whether a display
// is there yet or not: a window asked for once one is there opens on it.
TEST(PluginWindow, AWindowOpensOnADisplayThatCameAfterTicksAndAWindowWithoutOne) {
    VANTOR_NEED(kFixture);
    auto plugin = Load(pc::kClap, kFixture, "fixture.effect");
    ASSERT_TRUE(plugin);
    {
        kv::test::ScopedEnv none("DISPLAY", "no-x-server/none:0");
        for (int i = 0; i < 3; ++i) pc::PluginWindow::Idle();
        // Opens only where an earlier case of this program made the connection, which is kept.
        pc::PluginWindow::Open(plugin, "Fixture", nullptr).reset();
    }
    VANTOR_NEED_XVFB();
    EXPECT_TRUE(pc::PluginWindow::Open(plugin, "Fixture", nullptr));
}

TEST(PluginWindow, ResizesAskedForLaterAreExactAndAppliedOnTheIdleTick) {
    VANTOR_NEED_XVFB();
    VANTOR_NEED(kFixture);
    auto plugin = Load(pc::kClap, kFixture, "fixture.effect");
    auto window = pc::PluginWindow::Open(plugin, "Fixture", nullptr);
    ASSERT_TRUE(window);
    EXPECT_EQ(Record().parent.load(), window->Handle());
    const clap_host_t* host = Record().lastHost;
    const auto* gui = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
    ASSERT_TRUE(gui);
    EXPECT_TRUE(gui->request_resize(host, 80, 40));
    int w = 0, h = 0;
    window->ContentSize(w, h);
    EXPECT_EQ(w, 100);  // nothing happens before the idle tick
    pc::PluginWindow::Idle();
    window->ContentSize(w, h);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 40);
    // A request after the window is gone is dropped.
    const int destroyed = Record().guiDestroyed;
    window.reset();
    EXPECT_EQ(Record().guiDestroyed.load(), destroyed + 1);
    gui->request_resize(host, 10, 10);
    pc::PluginWindow::Idle();  // finds no window, changes nothing
}

TEST(PluginWindow, TheCloseButtonHidesTheWindowAndLeavesTheEditorToItsOwner) {
    VANTOR_NEED_XVFB();
    VANTOR_NEED(kFixture);
    auto plugin = Load(pc::kClap, kFixture, "fixture.effect");
    auto window = pc::PluginWindow::Open(plugin, "Fixture", nullptr);
    ASSERT_TRUE(window);
    const int destroyed = Record().guiDestroyed;
    Display* d = ::XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window->Handle();
    e.xclient.message_type = ::XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(::XInternAtom(d, "WM_DELETE_WINDOW", False));
    ::XSendEvent(d, window->Handle(), False, NoEventMask, &e);
    ::XSync(d, False);
    EXPECT_FALSE(window->CloseRequested());
    pc::PluginWindow::Idle();
    EXPECT_TRUE(window->CloseRequested());
    XWindowAttributes attrs{};
    ::XGetWindowAttributes(d, window->Handle(), &attrs);
    EXPECT_EQ(attrs.map_state, IsUnmapped);
    EXPECT_EQ(Record().guiDestroyed.load(), destroyed);
    window.reset();
    EXPECT_EQ(Record().guiDestroyed.load(), destroyed + 1);
    ::XCloseDisplay(d);
}

TEST(PluginWindow, Vst3EditorsFindTheRunLoopKvVantorGotFromItsHostOnTheirFrame) {
    VANTOR_NEED_XVFB();
    VANTOR_NEED(kJuceVst3);
    // The run loop of KV Vantor's own host, standing in here: editors register with it.
    Steinberg::IPtr<kv::vst::hosting::HostApplication> hostLoop =
        Steinberg::owned(new kv::vst::hosting::HostApplication("Some DAW"));
    pc::SetVst3RunLoop(hostLoop.get());
    {
        auto plugin = Load(pc::kVst3, kJuceVst3);
        auto window = pc::PluginWindow::Open(plugin, "JUCE", nullptr);
        ASSERT_TRUE(window);
        EXPECT_GT(hostLoop->timerCount() + hostLoop->eventHandlerCount(), 0u);
        EXPECT_EQ(pc::Vst3HostContext().timerCount() + pc::Vst3HostContext().eventHandlerCount(), 0u);
    }
    EXPECT_EQ(hostLoop->timerCount() + hostLoop->eventHandlerCount(), 0u);  // closing unregisters
    pc::SetVst3RunLoop(nullptr);
}

TEST(PluginWindow, AUnitsOwnViewThatGrowsIsFollowedByItsWindowOnTheIdleTick) {
    VANTOR_NEED_XVFB();
    auto plugin = Load(pc::kAudioUnit, "", kAuDelay);
    ASSERT_TRUE(plugin);
    auto window = pc::PluginWindow::Open(plugin, "Delay", nullptr);
    ASSERT_TRUE(window);
    pc::PluginWindow::Idle();
    int w = 0, h = 0;
    window->ContentSize(w, h);
    ASSERT_EQ(h, 150);
    // The view grows when clicked; the window follows on the idle tick, not before.
    ASSERT_TRUE(kv::gfx::testing::clickAt(window->Handle(), 150, 75));
    for (int tries = 0; tries < 50 && h == 150; ++tries) {
        Pump();
        window->ContentSize(w, h);
    }
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 220);
}

TEST(PluginWindow, AStateSetWhileTheGenericViewIsOpenShowsInIt) {
    VANTOR_NEED_XVFB();
    auto plugin = Load(pc::kAudioUnit, "", kAuGain);
    ASSERT_TRUE(plugin);
    std::vector<std::uint8_t> quiet;
    {
        auto other = Load(pc::kAudioUnit, "", kAuGain);
        ASSERT_TRUE(other);
        AudioUnitSetParameter(dynamic_cast<pc::AuPlugin&>(*other).unit(), 0, kAudioUnitScope_Global, 0, -60, 0);
        ASSERT_TRUE(other->GetState(quiet));
    }
    auto window = pc::PluginWindow::Open(plugin, "Gain", nullptr);
    ASSERT_TRUE(window);
    Pump();
    const auto before = Pixels(*window);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(plugin->SetState(quiet));
    Pump();
    EXPECT_NE(Pixels(*window), before) << "the generic view still shows the old value";
    bool drawn = false;
    SavePng(*window, "au_gain_generic_view_restored", drawn);
}
