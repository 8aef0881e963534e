// What a canvas holds in memory: which of its pictures lie in huge pages.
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

}  // namespace
