// What a canvas holds in memory: which of its pictures lie in huge pages, and how long its scratch
// buffers keep what a busy frame made them grow to.
#include "probe.h"
#include "../src/internal.h"

#include <cairo.h>

#include <functional>
#include <vector>

namespace {

using kv::canvas::detail::inHugePages;

// A window-sized frame (2.8 MB) with a window-sized layer in it; `inLayer` runs while the layer
// is open.
void windowFrame(NVGcontext* vg, const std::function<void()>& inLayer = {}) {
    nvgBeginFrame(vg, 1100, 640, 1);
    const bool draw = kv::canvas::beginLayer(vg, 1, 1, 0, 0, 1100, 640);
    if (inLayer) inLayer();
    if (draw) {
        nvgBeginPath(vg);
        nvgRect(vg, 10, 10, 500, 300);
        nvgFillColor(vg, nvgRGBA(40, 60, 90, 255));
        nvgFill(vg);
    }
    kv::canvas::endLayer(vg);
    nvgEndFrame(vg);
}

bool layerInHugePages(NVGcontext* vg) {
    auto it = vg->layers.find(1);
    EXPECT_TRUE(it != vg->layers.end() && it->second.surface) << "the layer was not kept";
    return it != vg->layers.end() && inHugePages(it->second.surface);
}

TEST(CanvasMemory, OnlyARetainedCanvasKeepsItsPicturesInHugePages) {
    // Huge pages pay for a retained frame, whose changed rectangles a few pixels wide cross a
    // page a row. A canvas that paints every frame whole (a plug-in's editor in a DAW, KV
    // Strakel) would only take memory from the system's few huge pages.
    struct Case {
        const char* name;
        std::vector<bool> retained;  // per frame, from the first
        bool huge;
        bool switchInLayer = false;  // the last switch comes while the layer is open, a frame follows
    };
    const Case cases[] = {
        {"retained", {true}, true},
        {"not retained (a plug-in's editor, KV Strakel)", {false}, false},
        {"retained, then no longer", {true, false}, false},
        {"not retained, then retained", {false, true}, true},
        {"retained, then no longer from inside the layer", {true, false}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
        for (size_t f = 0; f < c.retained.size(); ++f) {
            const bool on = c.retained[f];
            if (c.switchInLayer && f + 1 == c.retained.size()) {
                windowFrame(vg, [&] { kv::canvas::setRetainedFrames(vg, on); });
                windowFrame(vg);
            } else {
                kv::canvas::setRetainedFrames(vg, on);
                windowFrame(vg);
            }
        }
        EXPECT_EQ(inHugePages(static_cast<cairo_surface_t*>(kv::canvas::cairoSurface(vg))), c.huge) << "the frame";
        EXPECT_EQ(layerInHugePages(vg), c.huge) << "the layer";
        nvgDeleteCanvas(vg);
    }
}

// A window-sized retained frame with a large panel and a smaller one, whose colours change when
// their shade does, and a dot that moves: a frame that changes only the dot paints a few pixels,
// one that changes the large panel's shade a third of the frame, the smaller one's a tenth.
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

}  // namespace
