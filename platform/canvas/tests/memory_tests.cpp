// What a canvas holds in memory: that its pictures never ask for huge pages, and how long its
// scratch buffers keep what a busy frame made them grow to.
#include "probe.h"
#include "../src/internal.h"

#include <cairo.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A window-sized frame (2.8 MB) with a window-sized layer in it.
void windowFrame(NVGcontext* vg) {
    nvgBeginFrame(vg, 1100, 640, 1);
    if (kv::canvas::beginLayer(vg, 1, 1, 0, 0, 1100, 640)) {
        nvgBeginPath(vg);
        nvgRect(vg, 10, 10, 500, 300);
        nvgFillColor(vg, nvgRGBA(40, 60, 90, 255));
        nvgFill(vg);
    }
    kv::canvas::endLayer(vg);
    nvgEndFrame(vg);
}

// What the system says of the mappings that hold a picture's pixels (/proc/self/smaps).
struct Pages {
    bool found = false;     // some mapping holds them
    bool asked = false;     // one of those was asked for huge pages (madvise: "hg" among its flags)
    long hugeKb = 0;        // of those mappings, the kilobytes in huge pages
};

Pages pagesOf(cairo_surface_t* surface) {
    Pages p;
    const auto* data = cairo_image_surface_get_data(surface);
    if (!data) return p;
    const auto from = reinterpret_cast<uintptr_t>(data);
    const auto to = from + size_t(cairo_image_surface_get_stride(surface)) * size_t(cairo_image_surface_get_height(surface));
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long long a = 0, b = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> a >> dash >> b && dash == '-' && line.find(':') > line.find(' ')) {
            inside = a < to && b > from;
            p.found = p.found || inside;
        } else if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            p.hugeKb += std::stol(line.substr(14));
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            p.asked = p.asked || (line + " ").find(" hg ") != std::string::npos;
        }
    }
    return p;
}

// Whether the system hands huge pages to any large mapping, asked or not.
bool hugePagesAlways() {
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string mode;
    std::getline(f, mode);
    return mode.find("[always]") != std::string::npos;
}

TEST(CanvasMemory, NoCanvasKeepsItsPicturesInHugePagesRetainedOrNot) {
    // The system has few huge pages, and other programs (the DAW a plug-in's editor is drawn in)
    // may need them: a canvas's frame and layers never ask for them, whichever way it paints.
    struct Case {
        const char* name;
        std::vector<bool> retained;  // per frame, from the first
    };
    const Case cases[] = {
        {"retained", {true}},
        {"not retained (a plug-in's editor, KV Strakel)", {false}},
        {"not retained, then retained", {false, true}},
        {"retained, then no longer", {true, false}},
    };
    const bool always = hugePagesAlways();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
        for (const bool on : c.retained) {
            kv::canvas::setRetainedFrames(vg, on);
            windowFrame(vg);
        }
        auto it = vg->layers.find(1);
        ASSERT_TRUE(it != vg->layers.end() && it->second.surface) << "the layer was not kept";
        const std::pair<const char*, cairo_surface_t*> pictures[] = {
            {"the frame", static_cast<cairo_surface_t*>(kv::canvas::cairoSurface(vg))}, {"the layer", it->second.surface}};
        for (const auto& [what, surface] : pictures) {
            const Pages p = pagesOf(surface);
            ASSERT_TRUE(p.found) << what << ": no mapping in /proc/self/smaps holds its pixels";
            EXPECT_FALSE(p.asked) << what << " was asked for huge pages";
            if (!always) {
                EXPECT_EQ(p.hugeKb, 0) << what << " lies in huge pages";
            }
        }
        nvgDeleteCanvas(vg);
    }
}

// A window-sized retained frame with a large disc and a smaller one, each moved a little when its
// count steps, and a dot that moves every frame: a frame that moves only the dot needs little
// scratch, one that moves a disc needs that disc's coverage.
struct Panels {
    NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
    double now = 0;  // the canvas's clock
    int large = 0, small = 0, frames = 0;
    Panels() {
        kv::canvas::setRetainedFrames(vg, true);
        kv::canvas::setClock(vg, [this] { return now; });
    }
    ~Panels() { nvgDeleteCanvas(vg); }
    void frame() {
        nvgBeginFrame(vg, 1100, 640, 1);
        const auto panel = [&](float x, float y, float w, float h, NVGcolor colour) {
            nvgBeginPath(vg);
            nvgRect(vg, x, y, w, h);
            nvgFillColor(vg, colour);
            nvgFill(vg);
        };
        panel(20, 20, 760, 300, nvgRGBA(uint8_t(40 + large % 100), 60, 90, 255));
        panel(20, 340, 360, 220, nvgRGBA(90, uint8_t(40 + small % 100), 60, 255));
        nvgBeginPath(vg);
        nvgCircle(vg, 900 + float(frames % 100), 500, 4);
        nvgFillColor(vg, nvgRGBA(255, 255, 255, 255));
        nvgFill(vg);
        nvgEndFrame(vg);
        ++frames;
    }
};

TEST(CanvasMemory, ScratchThatGrewForABusyFrameIsLetGoAfterTenSecondsOfFramesThatNeedLessThanAQuarterOfIt) {
    // A frame that paints a third of the window grows the canvas's scratch to megabytes (the
    // painted pixels as they stood, to tell what changed); the frames after paint a dot. The clock
    // is the canvas's own, stepped here 30 frames a second.
    struct Case {
        const char* name;
        std::vector<double> busyAt;  // seconds after the first busy frame: busy frames again
        bool tenthsBusy;             // every frame paints the smaller panel (more than a quarter of a third)
        double keptUntil;            // the scratch is held at least until then
        double goneAt;               // and let go by then (0: never within 20 s)
    };
    const Case cases[] = {
        {"frames that paint a dot", {}, false, 9.9, 10.1},
        {"a busy frame again after 5 s", {5}, false, 14.9, 15.1},
        {"frames that paint the smaller panel", {}, true, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panels p;
        p.frame();
        p.frame();
        p.now = 1;
        ++p.large;
        p.frame();
        const size_t grown = kv::canvas::detail::scratchBytes(p.vg);
        ASSERT_GT(grown, size_t(760 * 300 * 4)) << "the busy frame's scratch holds less than its painted pixels";
        size_t busy = 1;
        for (int k = 1; k <= 20 * 30; ++k) {
            const double t = k / 30.0;
            p.now = 1 + t;
            if (busy <= c.busyAt.size() && t >= c.busyAt[busy - 1]) ++p.large, ++busy;
            if (c.tenthsBusy) ++p.small;
            p.frame();
            const size_t held = kv::canvas::detail::scratchBytes(p.vg);
            if (t <= c.keptUntil && held < grown * 3 / 4) {
                ADD_FAILURE() << "let go at " << t << " s: " << held << " of " << grown << " bytes held";
                break;
            }
            if (c.goneAt > 0 && t >= c.goneAt && held >= grown / 4) {
                ADD_FAILURE() << "still held at " << t << " s: " << held << " of " << grown << " bytes";
                break;
            }
        }
    }
}

TEST(CanvasMemory, ACanvasHoldsTheScratchOfItsOwnPictureStretchesAndNoneOfAnothers) {
    // Two canvases on one thread, as two plug-in editors in one host: a picture stretched on one
    // grows that canvas's scratch, never the other's.
    struct Case {
        const char* name;
        int pw, ph;              // the picture, laid over the frame's 1000 x 600
        float x, ex, ey, angle;  // the pattern's origin (x, 0), extent and turn
    };
    const Case cases[] = {
        {"a picture shrunk over boxes", 3000, 1800, 0, 1000, 600, 0},
        {"a picture enlarged", 300, 200, 0, 1000, 600, 0},
        {"a picture turned by a quarter about the top right corner", 300, 500, 1000, 600, 1000, float(M_PI / 2)},
    };
    for (const Case& c : cases) {
        NVGcontext* painter = nvgCreateCanvas(NVG_ANTIALIAS);
        NVGcontext* other = nvgCreateCanvas(NVG_ANTIALIAS);
        const std::vector<unsigned char> px(size_t(c.pw) * size_t(c.ph) * 4, 200);
        const int image = nvgCreateImageRGBA(painter, c.pw, c.ph, 0, px.data());
        auto frame = [](NVGcontext* vg, const std::function<void()>& draw) {
            kv::canvas::setRetainedFrames(vg, true);
            nvgBeginFrame(vg, 1000, 600, 1);
            draw();
            nvgEndFrame(vg);
        };
        auto dot = [](NVGcontext* vg) {
            nvgBeginPath(vg);
            nvgCircle(vg, 500, 300, 4);
            nvgFillColor(vg, nvgRGBA(255, 255, 255, 255));
            nvgFill(vg);
        };
        for (NVGcontext* vg : {painter, other}) frame(vg, [&] { dot(vg); });
        const size_t before[2] = {kv::canvas::detail::scratchBytes(painter), kv::canvas::detail::scratchBytes(other)};
        frame(painter, [&] {
            nvgBeginPath(painter);
            nvgRect(painter, 0, 0, 1000, 600);
            nvgFillPaint(painter, nvgImagePattern(painter, c.x, 0, c.ex, c.ey, c.angle, image, 1));
            nvgFill(painter);
        });
        frame(other, [&] { dot(other); });
        const size_t after[2] = {kv::canvas::detail::scratchBytes(painter), kv::canvas::detail::scratchBytes(other)};
        EXPECT_TRUE(after[0] >= before[0] + 1000 * 16 && after[1] == before[1])
            << c.name << ": the painting canvas's scratch went from " << before[0] << " to " << after[0]
            << " bytes, the other's from " << before[1] << " to " << after[1];
        nvgDeleteCanvas(painter);
        nvgDeleteCanvas(other);
    }
}

}  // namespace
