// The editor of a DPF peer built with DGL's Cairo backend ("Gain UI DPF"), hosted through the
// VST3 adapter in a KV Vantor editor window under Xvfb: it opens at the size the peer asks,
// the window shows the peer's own drawing, and presses on it reach the processor through the
// host side.
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "kv/gfx/testing/xvfb.h"
#include "pc/plugin_window.h"
#include "pc/scanner.h"
#include "pc/vst3_plugin.h"
#include "peer_support.h"

// Last: X11 defines macros (None, Status, ...) that GoogleTest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "kv/gfx/testing/xinput.h"

using namespace vantor_test;

namespace {

const std::string kGainUi = TestPlugin("Gain UI DPF.vst3");
constexpr int kWidth = 240, kHeight = 120;  // DISTRHO_UI_DEFAULT_WIDTH / _HEIGHT of the peer
constexpr unsigned long kField = 0x102030, kBar = 0xff8000;  // the peer's two colours

// Serves DPF's timer and X11 descriptor (both registered on KV Vantor's run loop) and the
// idle tick, with a little real time between, so the editor handles its events and repaints.
void Pump() {
    for (int i = 0; i < 30; ++i) {
        pc::Vst3HostContext().runTimers(0, true);
        pc::Vst3HostContext().runEventHandlers();
        pc::PluginWindow::Idle();
        ::usleep(10000);
    }
}

struct Capture {
    int w = 0, h = 0;
    std::vector<unsigned long> px;  // 0xRRGGBB, row by row
    unsigned long at(int x, int y) const { return px[size_t(y) * size_t(w) + size_t(x)] & 0xffffff; }
};

Capture Grab(const pc::PluginWindow& window) {
    Capture c;
    Display* d = ::XOpenDisplay(nullptr);
    if (!d) return c;
    window.ContentSize(c.w, c.h);
    if (XImage* img = ::XGetImage(d, window.Handle(), 0, 0, unsigned(c.w), unsigned(c.h), AllPlanes, ZPixmap)) {
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) c.px.push_back(XGetPixel(img, x, y));
        XDestroyImage(img);
    } else {
        c.w = c.h = 0;
    }
    ::XCloseDisplay(d);
    return c;
}

void WritePng(const Capture& c, const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(KV_BINARY_DIR) / "test-artifacts" / "vantor";
    std::filesystem::create_directories(dir);
    FILE* f = std::fopen((dir / (name + ".png")).c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(c.w), png_uint_32(c.h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(size_t(c.w) * 3);
    for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
            const unsigned long p = c.at(x, y);
            row[size_t(x) * 3] = (p >> 16) & 0xff;
            row[size_t(x) * 3 + 1] = (p >> 8) & 0xff;
            row[size_t(x) * 3 + 2] = p & 0xff;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

bool Near(unsigned long a, unsigned long b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xff) - int((b >> s) & 0xff)) > 2) return false;
    return true;
}

// The gain the processor applies now: a block of ones through Process, its last sample. DPF
// gives an editor its own controller instance, so a press reaches the processor only through
// KV Vantor's component handler and the parameter changes of the next Process.
float ProcessedLevel(pc::HostedPlugin& plugin) {
    std::vector<float> l(512, 1.0f), r(512, 1.0f);
    float* buffers[2] = {l.data(), r.data()};
    plugin.Process(buffers, 2, 512, pc::Transport{});
    return l.back();
}

}  // namespace

TEST(DglEditor, APeersCairoEditorShowsInItsWindowAndItsPressesReachTheProcessor) {
    {
        std::string reason;
        if (!kv::gfx::testing::Xvfb::start(reason)) GTEST_SKIP() << reason;
    }
    VANTOR_NEED(kGainUi);
    pc::LoadResult loaded = pc::LoadPlugin(Ref(pc::kVst3, kGainUi), 48000, 512, 2);
    ASSERT_TRUE(loaded.plugin) << loaded.error;
    auto plugin = loaded.plugin;
    ASSERT_TRUE(plugin->HasEditor());
    auto window = pc::PluginWindow::Open(plugin, pc::PluginWindowTitle("Gain UI DPF", 0, 0), nullptr);
    ASSERT_TRUE(window);
    pc::PluginWindow::Idle();
    int w = 0, h = 0;
    window->ContentSize(w, h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    Pump();

    // Each step: where the press goes (none for the editor as opened), and the level it gives.
    struct Step {
        const char* what;
        int pressX;  // < 0: no press
        float level;
        const char* png;
    } steps[] = {
        {"the editor as opened, at the default level", -1, 0.25f, "dgl_cairo_gain_default"},
        {"a press at three quarters of the width", kWidth * 3 / 4, 0.75f, "dgl_cairo_gain_pressed"},
        {"a press at a fifth of the width", kWidth / 5, 0.2f, "dgl_cairo_gain_pressed_again"},
    };
    for (const Step& s : steps) {
        if (s.pressX >= 0) {
            ASSERT_TRUE(kv::gfx::testing::clickAt(window->Handle(), float(s.pressX), kHeight / 2.0f)) << s.what;
            Pump();
        }
        EXPECT_NEAR(ProcessedLevel(*plugin), s.level, 1e-3) << s.what;
        Pump();  // the repaint after the press
        const Capture c = Grab(*window);
        ASSERT_EQ(c.w, kWidth) << s.what;
        ASSERT_EQ(c.h, kHeight) << s.what;
        WritePng(c, s.png);
        const int edge = int(std::lround(s.level * kWidth));
        for (int y : {4, kHeight / 2, kHeight - 5}) {
            EXPECT_TRUE(Near(c.at(edge - 4, y), kBar)) << s.what << std::hex << ": bar at y " << std::dec << y
                                                      << " reads " << std::hex << c.at(edge - 4, y);
            EXPECT_TRUE(Near(c.at(edge + 4, y), kField)) << s.what << ": field at y " << std::dec << y << " reads "
                                                        << std::hex << c.at(edge + 4, y);
            EXPECT_TRUE(Near(c.at(kWidth - 2, y), kField)) << s.what;
            EXPECT_TRUE(Near(c.at(1, y), kBar)) << s.what;
        }
    }
}
