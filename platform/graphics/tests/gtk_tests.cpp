// The desktop window driver on a private Xvfb display: a window shows the graphics
// context, input from the window system reaches controls, and the capture matches the
// headless render in size.
#include "igraphics/IGraphics.h"
#include "kv/gfx/gtk.h"
#include "kv/gfx/headless.h"
#include "kv/gfx/testing/no_params.h"
#include "kv/gfx/testing/xvfb.h"
#include "kv/canvas.h"
#include "kv/gfx/warnings.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

using namespace iplug;
using namespace iplug::igraphics;

namespace {

using NoParams = kv::gfx::testing::NoParams;

struct Button : IControl {
    int downs = 0, ups = 0;
    float lastX = -1, lastY = -1;
    using IControl::IControl;
    void OnMouseDown(float x, float y, const IMouseMod& m) override {
        if (m.L) ++downs;
        lastX = x;
        lastY = y;
    }
    void OnMouseUp(float, float, const IMouseMod&) override { ++ups; }
    void Draw(IGraphics& g) override {
        auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
        nvgBeginPath(vg);
        nvgRect(vg, mRECT.L, mRECT.T, mRECT.W(), mRECT.H());
        nvgFillColor(vg, nvgRGB(62, 232, 242));
        nvgFill(vg);
    }
};

// A button that keeps what each text field opened for it answered.
struct Field : Button {
    using Button::Button;
    std::vector<std::string> got;
    void OnTextEntryCompletion(const char* s, int) override { got.push_back(s ? s : "<cancelled>"); }
};

// Pumps the loop until the condition holds or the time runs out.
template <class F>
bool waitFor(F&& cond, double seconds = 5) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        kv::gfx::gtkPump();
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class GtkDriver : public ::testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
        if (!kv::gfx::gtkAvailable(&reason)) GTEST_SKIP() << reason;
    }
};

TEST_F(GtkDriver, WindowShowsTheGraphicsAndTakesRealClicks) {
    NoParams dlg;
    IGraphics g(dlg, 300, 200, 30, 1.5f);
    auto* b = static_cast<Button*>(g.AttachControl(new Button(IRECT(100, 50, 200, 150))));
    kv::gfx::GtkEditorWindow win(g, 0, "driver test");
    win.show();
    ASSERT_TRUE(waitFor([&] { return win.framesDrawn() > 0 && win.xid() != 0; })) << "window never drew";
    int w = 0, h = 0;
    win.areaSize(w, h);
    EXPECT_EQ(w, 450);
    EXPECT_EQ(h, 300);

    ASSERT_TRUE(win.simulateClick(225, 150));  // window pixels: the button's centre
    ASSERT_TRUE(waitFor([&] { return b->ups > 0; })) << "the click never arrived";
    EXPECT_EQ(b->downs, 1);
    EXPECT_NEAR(b->lastX, 150, 1);  // design units
    EXPECT_NEAR(b->lastY, 100, 1);

    std::string path = ::testing::TempDir() + "/gtk-window.png", error;
    int sw = 0, sh = 0;
    ASSERT_TRUE(win.screenshot(path, sw, sh, error)) << error;
    IGraphics g2(dlg, 300, 200, 30, 1.5f);
    g2.AttachControl(new Button(IRECT(100, 50, 200, 150)));
    kv::gfx::HeadlessWindow headless(g2);
    EXPECT_EQ(sw, headless.pixelWidth());
    EXPECT_EQ(sh, headless.pixelHeight());
}

TEST_F(GtkDriver, TextFieldTakesTypedTextAndEscapeCancels) {
    NoParams dlg;
    IGraphics g(dlg, 300, 200);
    auto* f = static_cast<Field*>(g.AttachControl(new Field(IRECT(0, 0, 300, 200))));
    kv::gfx::GtkEditorWindow win(g);
    win.show();
    ASSERT_TRUE(waitFor([&] { return win.framesDrawn() > 0; }));
    win.simulateClick(150, 100);  // the pointer over the window
    ASSERT_TRUE(waitFor([&] { return f->ups > 0; }));
    g.CreateTextEntry(*f, IText(16), IRECT(50, 50, 150, 80), "old");
    ASSERT_TRUE(waitFor([&] { return win.textEntryShown(); }));
    ASSERT_TRUE(win.simulateTyping("L30,5"));
    ASSERT_TRUE(waitFor([&] { return !f->got.empty(); })) << "the typed text never arrived";
    EXPECT_EQ(f->got[0], "L30,5");  // typing replaced the selected initial text
    EXPECT_FALSE(win.textEntryShown());
    g.CreateTextEntry(*f, IText(16), IRECT(50, 50, 150, 80), "keep");
    ASSERT_TRUE(waitFor([&] { return win.textEntryShown(); }));
    ASSERT_TRUE(win.simulateTyping("x", false));
    ASSERT_TRUE(waitFor([&] { return f->got.size() == 2; }));
    EXPECT_EQ(f->got[1], "<cancelled>");
    // A click beside an open field commits what it holds.
    g.CreateTextEntry(*f, IText(16), IRECT(50, 50, 150, 80), "12");
    ASSERT_TRUE(waitFor([&] { return win.textEntryShown(); }));
    win.simulateClick(280, 180);
    ASSERT_TRUE(waitFor([&] { return f->got.size() == 3; }));
    EXPECT_EQ(f->got[2], "12");
    // A length limit holds while typing: keys past it are not taken; without one, all are.
    struct Case {
        int limit;
        const char* typed;
        const char* got;
    } cases[] = {{4, "L30,5 dB", "L30,"}, {0, "L30,5 dB", "L30,5 dB"}};
    for (const Case& c : cases) {
        f->SetTextEntryLength(c.limit);
        const std::size_t before = f->got.size();
        g.CreateTextEntry(*f, IText(16), IRECT(50, 50, 150, 80), "");
        ASSERT_TRUE(waitFor([&] { return win.textEntryShown(); }));
        ASSERT_TRUE(win.simulateTyping(c.typed));
        ASSERT_TRUE(waitFor([&] { return f->got.size() > before; })) << c.limit;
        EXPECT_EQ(f->got.back(), c.got) << c.limit;
    }
}

// The extent of the light pixels (the field's text) in a part of the screen given in the
// window's coordinates, read from the X server: the field lies above the drawing area.
struct Ink {
    int left = -1, right = -1, count = 0;
};
Ink LightInk(unsigned long window, int x, int y, int w, int h) {
    Ink ink;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return ink;
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(dpy, ::Window(window), DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
    if (XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), rx, ry, unsigned(w), unsigned(h), AllPlanes, ZPixmap)) {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const unsigned long p = XGetPixel(img, i, j);
                if (((p >> 16) & 255) < 128 || ((p >> 8) & 255) < 128 || (p & 255) < 128) continue;
                ++ink.count;
                if (ink.left < 0 || i < ink.left) ink.left = i;
                ink.right = std::max(ink.right, i);
            }
        XDestroyImage(img);
    }
    XCloseDisplay(dpy);
    return ink;
}

TEST_F(GtkDriver, TheTextFieldShowsItsTextInTheFaceTheInterfaceLoadedFromItsFile) {
    const std::string faces = std::string(KV_SOURCE_DIR) + "/third_party/fonts/";
    const std::string condensed = faces + "Rajdhani-SemiBold.ttf", extended = faces + "Michroma-Regular.ttf";
    for (const std::string& file : {condensed, extended})
        if (FILE* f = std::fopen(file.c_str(), "rb")) std::fclose(f);
        else GTEST_SKIP() << "the interface faces are missing at " << faces << " (scripts/setup fetches them)";
    NoParams dlg;
    IGraphics g(dlg, 400, 120);
    // Neither face is known to fontconfig, by these ids or at all.
    ASSERT_TRUE(g.LoadFont("Narrow face", condensed.c_str()));
    ASSERT_TRUE(g.LoadFont("Wide face", extended.c_str()));
    auto* f = static_cast<Field*>(g.AttachControl(new Field(IRECT(0, 0, 400, 120))));
    kv::gfx::GtkEditorWindow win(g);
    win.show();
    ASSERT_TRUE(waitFor([&] { return win.framesDrawn() > 0 && win.xid() != 0; }));
    // The ink width of the text at a size of 32 px to the em (the field's CSS size), from the
    // face's own file: its advances, kerning and the first and last glyph's boxes.
    const char* typed = "MWMWMW";
    auto inkWidth = [&](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
        stbtt_fontinfo font;
        if (!stbtt_InitFont(&font, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0))) return 0.0f;
        int pen = 0, left = 0, right = 0;
        for (const char* c = typed; *c; ++c) {
            int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            stbtt_GetCodepointHMetrics(&font, *c, &advance, &bearing);
            stbtt_GetCodepointBox(&font, *c, &x0, &y0, &x1, &y1);
            if (c == typed) left = x0;
            right = pen + x1;
            pen += advance + (c[1] ? stbtt_GetCodepointKernAdvance(&font, c[0], c[1]) : 0);
        }
        return float(right - left) * stbtt_ScaleForMappingEmToPixels(&font, 32);
    };
    const float narrow = inkWidth(condensed), wide = inkWidth(extended);
    ASSERT_GT(wide, narrow * 1.5f) << "the two faces must tell apart";
    struct Case {
        const char* face;
        float width;
    } cases[] = {{"Narrow face", narrow}, {"Wide face", wide}};
    for (const Case& c : cases) {
        const IText style(32, COLOR_WHITE, c.face, EAlign::Near, EVAlign::Middle, 0, IColor(255, 0, 0, 0),
                          IColor(255, 255, 255, 255));
        g.CreateTextEntry(*f, style, IRECT(10, 20, 390, 80), typed);
        ASSERT_TRUE(waitFor([&] { return win.textEntryShown(); }));
        Ink ink;
        waitFor([&] {
            ink = LightInk(win.xid(), 10, 20, 380, 60);
            return std::abs((ink.right - ink.left + 1) - c.width) < 0.06f * c.width;
        }, 2);
        const int seen = ink.right - ink.left + 1;
        EXPECT_GT(ink.count, 100) << c.face << ": no text shows";
        EXPECT_NEAR(seen, c.width, 0.06f * c.width) << c.face << ": the field's text is " << seen
                                                    << " px wide, the face's " << c.width;
        g.GetPlatform()->HideTextEntry();
        ASSERT_TRUE(waitFor([&] { return !win.textEntryShown(); }));
    }
}

TEST_F(GtkDriver, ResizeFollowsTheDrawScale) {
    NoParams dlg;
    IGraphics g(dlg, 200, 100);
    kv::gfx::GtkEditorWindow win(g);
    win.show();
    ASSERT_TRUE(waitFor([&] { return win.framesDrawn() > 0; }));
    g.Resize(200, 100, 2.0f);
    ASSERT_TRUE(waitFor([&] {
        int w, h;
        win.areaSize(w, h);
        return w == 400 && h == 200;
    }));
}

TEST_F(GtkDriver, MenusAreAnsweredThroughTheDriver) {
    NoParams dlg;
    IGraphics g(dlg, 200, 100);
    struct MenuProbe : Button {
        using Button::Button;
        int answers = 0;
        IPopupMenu* got = reinterpret_cast<IPopupMenu*>(1);
        void OnPopupMenuSelection(IPopupMenu* m, int) override {
            ++answers;
            got = m;
        }
    };
    auto* c = static_cast<MenuProbe*>(g.AttachControl(new MenuProbe(IRECT(0, 0, 200, 100))));
    kv::gfx::GtkEditorWindow win(g);
    win.show();
    ASSERT_TRUE(waitFor([&] { return win.framesDrawn() > 0; }));
    IPopupMenu menu;
    menu.AddItem("One", 1);
    g.CreatePopupMenu(*c, menu, IRECT(10, 10, 20, 20));
    EXPECT_TRUE(g.IsInPopupMenu());
    waitFor([] { return false; }, 0.3);
    EXPECT_EQ(c->answers, 0);  // still open: nothing answered yet
    // Closing the menu without a choice answers "dismissed", once.
    win.closePopupMenu();
    ASSERT_TRUE(waitFor([&] { return c->answers > 0; }));
    EXPECT_EQ(c->got, nullptr);
    waitFor([] { return false; }, 0.2);
    EXPECT_EQ(c->answers, 1);
    EXPECT_FALSE(g.IsInPopupMenu());
}

// A control filled with one colour that the test changes.
struct Fill : IControl {
    NVGcolor colour = nvgRGB(0, 0, 255);
    using IControl::IControl;
    void Draw(IGraphics& g) override {
        auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
        nvgBeginPath(vg);
        nvgRect(vg, mRECT.L, mRECT.T, mRECT.W(), mRECT.H());
        nvgFillColor(vg, colour);
        nvgFill(vg);
    }
};

std::vector<std::string> gWarnings;
void keepWarning(const char* line) { gWarnings.push_back(line); }

// The colour the X server shows at a point of the window's drawing area, as 0xRRGGBB.
long shownColour(const kv::gfx::GtkEditorWindow& win, int x, int y) {
    GdkWindow* w = gdk_x11_window_lookup_for_display(gdk_display_get_default(), win.xid());
    if (!w) return -1;
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(w, x, y, 1, 1);
    if (!pb) return -1;
    const guchar* p = gdk_pixbuf_get_pixels(pb);
    const long rgb = (long(p[0]) << 16) | (long(p[1]) << 8) | long(p[2]);
    g_object_unref(pb);
    return rgb;
}

TEST_F(GtkDriver, ARedrawTheSystemLeavesUndrawnForHalfASecondIsDrawnAnywayAndReported) {
    NoParams dlg;
    IGraphics g(dlg, 200, 100);
    double now = 10;
    g.SetClock([&] { return now; });
    auto* fill = static_cast<Fill*>(g.AttachControl(new Fill(IRECT(0, 0, 200, 100))));
    kv::gfx::GtkEditorWindow win(g, 0, "late frames");
    win.show();
    ASSERT_TRUE(waitFor([&] { return win.framesDrawn() > 0 && win.xid() != 0; }));
    ASSERT_TRUE(waitFor([&] { return shownColour(win, 100, 50) == 0x0000FF; }));
    kv::gfx::resetGraphicsTrouble();
    kv::gfx::setGraphicsWarningSink(keepWarning);
    gWarnings.clear();
    // The window system holds the window's drawing, as a compositor that stopped answering
    // holds GTK's frame clock.
    GdkWindow* area = gdk_x11_window_lookup_for_display(gdk_display_get_default(), win.xid());
    ASSERT_NE(area, nullptr);
    gdk_window_freeze_updates(area);
    waitFor([] { return false; }, 0.2);  // a paint already under way ends first
    const std::string late = "graphics: the graphics driver returned no buffer within 0.5 s, drawing anyway";
    struct Step {
        double at;                 // the graphics' clock
        bool recolour;             // a new colour asks for a redraw first
        long shown;                // what the window shows after a while
        std::vector<std::string> lines;
    };
    const Step steps[] = {
        {10.0, true, 0x0000FF, {}},
        {10.45, false, 0x0000FF, {}},
        {10.55, false, 0xFF0000, {late + " (1 times)"}},  // drawn anyway, and said once
        {11.0, true, 0xFF0000, {}},
        {11.6, false, 0x00FF00, {}},  // drawn anyway again; the next line waits a minute
        {71.0, true, 0x00FF00, {}},
        {71.6, false, 0xFFFFFF, {late + " (2 times)"}},
    };
    const NVGcolor colours[] = {nvgRGB(255, 0, 0), nvgRGB(0, 255, 0), nvgRGB(255, 255, 255)};
    int nextColour = 0;
    for (const auto& s : steps) {
        gWarnings.clear();
        now = s.at;
        if (s.recolour) {
            fill->colour = colours[nextColour++];
            fill->SetDirty(false);
        }
        waitFor([] { return false; }, 0.25);
        EXPECT_EQ(gWarnings, s.lines) << s.at;
        EXPECT_EQ(shownColour(win, 100, 50), s.shown) << s.at;
    }
    gdk_window_thaw_updates(area);
    kv::gfx::setGraphicsWarningSink(nullptr);
    kv::gfx::resetGraphicsTrouble();
}

TEST_F(GtkDriver, AStallOfTheLoopAfterARedrawWasAskedIsNotReportedLate) {
    NoParams dlg;
    IGraphics g(dlg, 200, 100);
    double now = 10;
    g.SetClock([&] { return now; });
    auto* fill = static_cast<Fill*>(g.AttachControl(new Fill(IRECT(0, 0, 200, 100))));
    kv::gfx::GtkEditorWindow win(g, 0, "stalled loop");
    win.show();
    ASSERT_TRUE(waitFor([&] { return win.framesDrawn() > 0 && win.xid() != 0; }));
    ASSERT_TRUE(waitFor([&] { return shownColour(win, 100, 50) == 0x0000FF; }));
    kv::gfx::resetGraphicsTrouble();
    kv::gfx::setGraphicsWarningSink(keepWarning);
    // Each round asks for a redraw and then holds this thread for longer than the limit before
    // the loop runs again (a stream reopened from a click), so the timer comes due with GTK's
    // paint: the window system had no chance to be late.
    const NVGcolor colours[] = {nvgRGB(255, 0, 0), nvgRGB(0, 255, 0), nvgRGB(255, 255, 255)};
    const long shown[] = {0xFF0000, 0x00FF00, 0xFFFFFF};
    for (int round = 0; round < 3; ++round) {
        gWarnings.clear();
        fill->colour = colours[round];
        fill->SetDirty(false);
        win.RequestRedraw();
        now += 0.7;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_TRUE(waitFor([&] { return shownColour(win, 100, 50) == shown[round]; })) << round;
        waitFor([] { return false; }, 0.1);
        EXPECT_EQ(gWarnings, std::vector<std::string>{}) << round;
    }
    kv::gfx::setGraphicsWarningSink(nullptr);
    kv::gfx::resetGraphicsTrouble();
}

// Pixels of what the window shows, as 0xRRGGBB.
std::vector<long> shownPixels(const kv::gfx::GtkEditorWindow& win, int w, int h) {
    std::vector<long> out;
    GdkWindow* gw = gdk_x11_window_lookup_for_display(gdk_display_get_default(), win.xid());
    GdkPixbuf* pb = gw ? gdk_pixbuf_get_from_window(gw, 0, 0, w, h) : nullptr;
    if (!pb) return out;
    const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    const guchar* p = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guchar* q = p + y * stride + x * n;
            out.push_back((long(q[0]) << 16) | (long(q[1]) << 8) | long(q[2]));
        }
    g_object_unref(pb);
    return out;
}

TEST_F(GtkDriver, ARetainedCanvasSendsWhatChangedAndTheWindowShowsTheWholeFrame) {
    // Two controls, one changed at a time: the window must show exactly what a whole frame
    // drawn afresh shows, though only the changed one is painted and sent; a top-level window
    // and one embedded in a host's window (as the apps and the plug-in hosts show editors),
    // where the changed rectangles are copied into the window outside GTK's own paint.
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded" : "top-level");
        GtkWidget* host = nullptr;
        unsigned long parent = 0;
        if (embedded) {
            host = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            GtkWidget* socket = gtk_socket_new();
            gtk_container_add(GTK_CONTAINER(host), socket);
            gtk_widget_show_all(host);
            parent = gtk_socket_get_id(GTK_SOCKET(socket));
        }
        NoParams dlg;
        IGraphics g(dlg, 200, 100);
        kv::canvas::setRetainedFrames(g.GetNVGContext(), true);
        auto* left = static_cast<Fill*>(g.AttachControl(new Fill(IRECT(0, 0, 100, 100))));
        auto* right = static_cast<Fill*>(g.AttachControl(new Fill(IRECT(100, 0, 200, 100))));
        {
            kv::gfx::GtkEditorWindow win(g, parent, "retained");
            win.show();
            ASSERT_TRUE(waitFor([&] { return win.framesDrawn() > 0 && win.xid() != 0; }));
            // Never the late fallback that draws the whole window.
            kv::gfx::resetGraphicsTrouble();
            kv::gfx::setGraphicsWarningSink(keepWarning);
            gWarnings.clear();
            struct Step {
                Fill* fill;
                NVGcolor colour;
            };
            const Step steps[] = {{left, nvgRGB(255, 0, 0)}, {right, nvgRGB(0, 200, 0)}, {left, nvgRGB(10, 20, 30)}};
            for (const Step& s : steps) {
                s.fill->colour = s.colour;
                s.fill->SetDirty(false);
                IGraphics whole(dlg, 200, 100);
                whole.AttachControl(new Fill(IRECT(0, 0, 100, 100)));
                whole.AttachControl(new Fill(IRECT(100, 0, 200, 100)));
                static_cast<Fill*>(whole.GetControl(0))->colour = left->colour;
                static_cast<Fill*>(whole.GetControl(1))->colour = right->colour;
                kv::gfx::HeadlessWindow headless(whole);
                std::vector<long> want;
                for (int y = 0; y < 100; ++y)
                    for (int x = 0; x < 200; ++x) {
                        const kv::canvas::Rgba p = headless.pixel(x, y);
                        want.push_back((long(p.r) << 16) | (long(p.g) << 8) | long(p.b));
                    }
                EXPECT_TRUE(waitFor([&] { return shownPixels(win, 200, 100) == want; }))
                    << "the window differs from a whole frame";
                // Only the changed control's half was painted again.
                const auto& damage = kv::canvas::frameDamage(g.GetNVGContext());
                ASSERT_EQ(damage.size(), 1u);
                EXPECT_EQ(damage[0], (kv::canvas::DamageRect{s.fill == left ? 0 : 100, 0, 100, 100}));
            }
            EXPECT_EQ(gWarnings, std::vector<std::string>{});
            kv::gfx::setGraphicsWarningSink(nullptr);
            kv::gfx::resetGraphicsTrouble();
        }
        if (host) gtk_widget_destroy(host);
        waitFor([] { return false; }, 0.05);
    }
}

// Where a retained frame is translucent (an editor's rounded corners), the window shows it over
// the background GTK's paint lays under the editor, after a changed frame as after a whole one.
TEST_F(GtkDriver, ATranslucentPartOfARetainedFrameShowsOverTheBackground) {
    NoParams dlg;
    IGraphics g(dlg, 200, 100);
    kv::canvas::setRetainedFrames(g.GetNVGContext(), true);
    auto* left = static_cast<Fill*>(g.AttachControl(new Fill(IRECT(0, 0, 100, 100))));
    left->colour = nvgRGBA(255, 0, 0, 128);
    g.AttachControl(new Fill(IRECT(100, 0, 200, 100)));
    kv::gfx::GtkEditorWindow win(g, 0, "translucent");
    win.show();
    ASSERT_TRUE(waitFor([&] { return win.framesDrawn() > 0 && win.xid() != 0; }));
    // A whole frame's pixel, as the canvas holds it (premultiplied ARGB), laid over the
    // background by Cairo, as 0xRRGGBB.
    auto overBackground = [](uint32_t canvas) {
        uint32_t px = 0;
        cairo_surface_t* dot = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&px),
                                                                   CAIRO_FORMAT_RGB24, 1, 1, 4);
        cairo_t* cr = cairo_create(dot);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.11);
        cairo_paint(cr);
        cairo_surface_t* from = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&canvas),
                                                                    CAIRO_FORMAT_ARGB32, 1, 1, 4);
        cairo_set_source_surface(cr, from, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(from);
        cairo_surface_flush(dot);
        cairo_surface_destroy(dot);
        return long(px & 0xffffff);
    };
    const NVGcolor steps[] = {nvgRGBA(0, 255, 0, 64), nvgRGBA(30, 60, 200, 200), nvgRGBA(0, 0, 0, 0)};
    for (const NVGcolor& c : steps) {
        left->colour = c;
        left->SetDirty(false);
        IGraphics whole(dlg, 200, 100);
        whole.AttachControl(new Fill(IRECT(0, 0, 100, 100)));
        static_cast<Fill*>(whole.GetControl(0))->colour = c;
        kv::gfx::HeadlessWindow headless(whole);
        ASSERT_EQ(headless.pixelWidth(), 200);  // drawn now
        auto* frame = static_cast<cairo_surface_t*>(kv::canvas::cairoSurface(whole.GetNVGContext()));
        ASSERT_NE(frame, nullptr);
        cairo_surface_flush(frame);
        const long want = overBackground(reinterpret_cast<const uint32_t*>(
            cairo_image_surface_get_data(frame) + 50 * cairo_image_surface_get_stride(frame))[50]);
        EXPECT_TRUE(waitFor([&] { return shownColour(win, 50, 50) == want; }))
            << "shown " << std::hex << shownColour(win, 50, 50) << ", a whole paint shows " << want;
        EXPECT_EQ(kv::canvas::frameDamage(g.GetNVGContext()).size(), 1u) << "the frame was painted in part";
    }
}

// A fill lit while the pointer is over it, counting the times the pointer left.
struct Lit : IControl {
    int outs = 0;
    using IControl::IControl;
    void OnMouseOut() override {
        ++outs;
        IControl::OnMouseOut();
    }
    void Draw(IGraphics& g) override {
        auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
        nvgBeginPath(vg);
        nvgRect(vg, mRECT.L, mRECT.T, mRECT.W(), mRECT.H());
        nvgFillColor(vg, GetMouseIsOver() ? nvgRGB(255, 200, 0) : nvgRGB(0, 0, 255));
        nvgFill(vg);
    }
};

// Moves the pointer through the X server to a point of a host's socket, as a user's would.
void movePointerInto(GtkWidget* socket, int x, int y) {
    GdkWindow* w = gtk_widget_get_window(socket);
    Display* dpy = GDK_WINDOW_XDISPLAY(w);
    int ox = 0, oy = 0;
    gdk_window_get_origin(w, &ox, &oy);
    XTestFakeMotionEvent(dpy, -1, ox + x, oy + y, CurrentTime);
    XFlush(dpy);
}

// The colour the screen shows at a point of a host's socket, as 0xRRGGBB.
long screenColour(GtkWidget* socket, int x, int y) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(socket), &ox, &oy);
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), ox + x, oy + y, 1, 1);
    if (!pb) return -1;
    const guchar* p = gdk_pixbuf_get_pixels(pb);
    const long rgb = (long(p[0]) << 16) | (long(p[1]) << 8) | long(p[2]);
    g_object_unref(pb);
    return rgb;
}

// The pointer lights a control in an editor embedded as the apps embed theirs, and the lit frame
// is the first one sent straight into the window: the control stays lit, and the pointer, which
// never moved out, is never said to have left.
TEST_F(GtkDriver, ThePointerOverAnEmbeddedRetainedWindowStaysOverItWhenTheFirstChangeIsSentStraightIn) {
    GtkWidget* host = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* socket = gtk_socket_new();
    gtk_container_add(GTK_CONTAINER(host), socket);
    gtk_widget_show_all(host);
    NoParams dlg;
    IGraphics g(dlg, 200, 100);
    g.EnableMouseOver(true);
    kv::canvas::setRetainedFrames(g.GetNVGContext(), true);
    auto* lit = static_cast<Lit*>(g.AttachControl(new Lit(IRECT(0, 0, 200, 100))));
    {
        kv::gfx::GtkEditorWindow win(g, gtk_socket_get_id(GTK_SOCKET(socket)), "pointer");
        win.show();
        ASSERT_TRUE(waitFor([&] { return win.framesDrawn() > 0; }));
        waitFor([] { return false; }, 0.2);  // the first paint's events are in
        const int outsBefore = lit->outs;
        movePointerInto(socket, 100, 50);
        ASSERT_TRUE(waitFor([&] { return lit->GetMouseIsOver(); })) << "the pointer never arrived";
        EXPECT_TRUE(waitFor([&] { return screenColour(socket, 100, 50) == 0xFFC800; })) << "the lit frame never showed";
        // Whatever the window system said until now is in, and handled.
        gdk_display_sync(gdk_display_get_default());
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        EXPECT_EQ(lit->outs, outsBefore) << "the pointer was said to have left";
        EXPECT_TRUE(lit->GetMouseIsOver());
        EXPECT_EQ(screenColour(socket, 100, 50), 0xFFC800);
    }
    gtk_widget_destroy(host);
    waitFor([] { return false; }, 0.05);
}

TEST_F(GtkDriver, AFrameWithNoSurfaceToDrawIntoIsSkippedAndReported) {
    NoParams dlg;
    IGraphics g(dlg, 200, 100);
    g.AttachControl(new Fill(IRECT(0, 0, 200, 100)));
    kv::gfx::GtkEditorWindow win(g, 0, "skipped frames");
    win.show();
    ASSERT_TRUE(waitFor([&] { return win.framesDrawn() > 0 && win.xid() != 0; }));
    kv::gfx::resetGraphicsTrouble();
    kv::gfx::setGraphicsWarningSink(keepWarning);
    gWarnings.clear();
    const int drawn = win.framesDrawn();
    // At this scale the frame would be wider than any image surface may be; the window
    // itself keeps its size.
    g.SetScaleConstraints(0.1f, 400.f);
    g.Resize(200, 100, 200.f, false);
    ASSERT_TRUE(waitFor([&] { return !gWarnings.empty(); })) << "no frame was skipped";
    EXPECT_EQ(gWarnings, std::vector<std::string>{"graphics: frame skipped, no drawable from the system (1 times)"});
    EXPECT_EQ(win.framesDrawn(), drawn);
    // The background stands where the frame could not be shown.
    EXPECT_EQ(shownColour(win, 100, 50), 0x19191C);
    kv::gfx::setGraphicsWarningSink(nullptr);
    kv::gfx::resetGraphicsTrouble();
}

}  // namespace

namespace {

// Notes when each tick asks it whether it moved; moves while told to.
struct Ticks : IControl {
    using IControl::IControl;
    std::vector<std::chrono::steady_clock::time_point> at;
    bool moving = false;
    bool IsDirty() override {
        at.push_back(std::chrono::steady_clock::now());
        return moving;
    }
    void Draw(IGraphics&) override {}
    // The median gap between the next `count` ticks, in ms, and the shortest of them.
    std::pair<double, double> gaps(int count = 12) {
        at.clear();
        waitFor([&] { return int(at.size()) > count; }, 10);
        std::vector<double> ms;
        for (size_t i = 1; i < at.size(); ++i)
            ms.push_back(std::chrono::duration<double, std::milli>(at[i] - at[i - 1]).count());
        if (ms.empty()) return {1e9, 1e9};
        std::sort(ms.begin(), ms.end());
        return {ms[ms.size() / 2], ms.front()};
    }
};

}  // namespace

// A window at 60 frames a second that may rest ticks every 66 ms or more (GLib never fires a
// timeout early) after a second of ticks that moved nothing, and at its frame rate again as
// soon as input comes, a tick moves or another thread wakes it; one that may not rest never does.
TEST_F(GtkDriver, AStillWindowThatMayRestTicksAtAQuarterOfItsRateUntilItIsStirred) {
    struct Case {
        const char* what;
        std::function<void(kv::gfx::GtkEditorWindow&, Ticks&)> stir;
    } cases[] = {
        {"a click", [](kv::gfx::GtkEditorWindow& win, Ticks&) { ASSERT_TRUE(win.simulateClick(10, 10)); }},
        {"a wake from another thread", [](kv::gfx::GtkEditorWindow&, Ticks&) {
             std::thread([] { IGraphics::WakeFrames(); }).join();
         }},
        {"a tick that moves", [](kv::gfx::GtkEditorWindow&, Ticks& t) { t.moving = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoParams dlg;
        IGraphics g(dlg, 200, 100, 60);
        auto* ticks = static_cast<Ticks*>(g.AttachControl(new Ticks(IRECT(0, 0, 200, 100))));
        kv::gfx::GtkEditorWindow win(g, 0, "rest");
        win.show();
        ASSERT_TRUE(waitFor([&] { return win.xid() != 0; }));
        EXPECT_LT(ticks->gaps(70).first, 48) << "a window that may not rest";  // over a second
        g.SetRestWhenStill(true);
        waitFor([] { return false; }, 1.6);  // 60 still ticks, some late: this loop looks every 5 ms
        const auto [restMedian, restShortest] = ticks->gaps();
        EXPECT_GE(restShortest, 4 * 16 - 1) << "resting, median " << restMedian << " ms";
        c.stir(win, *ticks);
        EXPECT_LT(ticks->gaps().first, 48) << "stirred";
    }
}
