// Time to draw one KV Vantor editor frame at 1000 x 760: the full chain view (32 loaded
// slots, Rack mode, hover and a drop target) and the browser with 300 rows grouped by vendor.
// Prints the median of repeated runs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kv/canvas.h"
#include "pc/ui/browser.h"
#include "pc/ui/draw.h"

namespace {

// The fonts come from the source tree named by KV_SOURCE_DIR at build time, so that tree must
// still be there when the benchmark runs. The caller owns the canvas and releases it with
// nvgDeleteCanvas.
NVGcontext* Canvas() {
    NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
    const std::string fonts = KV_SOURCE_DIR "/third_party/fonts/";
    nvgCreateFont(vg, "Michroma", (fonts + "Michroma-Regular.ttf").c_str());
    nvgCreateFont(vg, "Saira", (fonts + "Saira-Medium.ttf").c_str());
    nvgCreateFont(vg, "Rajdhani", (fonts + "Rajdhani-SemiBold.ttf").c_str());
    return vg;
}

// The timed unit of both benchmarks. Begin and end belong inside it, so work the canvas puts off
// until nvgEndFrame is counted too.
void Frame(NVGcontext* vg, const pc::ui::DisplayData& d) {
    nvgBeginFrame(vg, 1000, 760, 1);
    pc::ui::DrawAll(vg, d);
    nvgEndFrame(vg);
}

// The display data is filled once before the loop, so only drawing is timed.
void ChainView(benchmark::State& state) {
    NVGcontext* vg = Canvas();
    pc::ui::DisplayData d;
    d.mode = 1;
    for (int c = 0; c < 4; ++c) {
        // Chains 0 to 2 are in the rack and chain 3 is out, so both cases are drawn.
        d.rack[c] = c != 3;
        d.chainLufs[c] = -18.4f + float(c);
        d.matchDb[c] = 1.5f * float(c);
        // Gives trims of -6, -2, 2 and 6 dB, covering both signs.
        d.trimDb[c] = -6 + 4.f * float(c);
        d.mix[c] = 0.25f * float(c + 1);
        for (int s = 0; s < 8; ++s) {
            d.slots[c][s].name = "Plug-in number " + std::to_string(c * 8 + s) + " with a long name";
            // The states cycle through 1, 2, 3 along a chain: slot 0 gets 1, slot 2 gets 3, slot 3
            // gets 1 again. State 0 is not used.
            d.slots[c][s].state = pc::ui::SlotState((s % 3) + 1);
        }
    }
    d.inputLufs = -17.2f;
    d.hover.chain = 1;
    d.hover.area = pc::ui::Area::Slot;
    d.hover.index = 3;
    d.dragSource[0] = 0;
    d.dragSource[1] = 1;
    d.dragTarget[0] = 2;
    d.dragTarget[1] = 5;
    for (auto _ : state) Frame(vg, d);
    nvgDeleteCanvas(vg);
}

// Builds 75 CLAP and 225 VST3 entries spread over 23 vendors. BuildBrowser runs once, outside the
// loop, so filtering and grouping are not part of the measured time.
void Browser300(benchmark::State& state) {
    NVGcontext* vg = Canvas();
    std::vector<pc::PluginRef> installed;
    for (int i = 0; i < 300; ++i)
        installed.push_back({i % 4 == 0 ? pc::kClap : pc::kVst3, "/p/" + std::to_string(i), "",
                             "Plug-in " + std::to_string(i) + " Deluxe Edition", "Vendor " + std::to_string(i % 23),
                             i % 2 ? "EQ" : "Dynamics"});
    pc::ui::DisplayData d;
    d.browser.open = true;
    d.browser.groupBy = 1;
    d.browser.query = "plug";
    pc::ui::BuildBrowser(d.browser, installed);
    // Scroll positions and selection are set after BuildBrowser, which receives the same browser
    // object and so cannot change them afterwards.
    d.browser.rowScroll = 120;
    d.browser.selected = 123;
    d.browser.groupScroll = 5;
    for (auto _ : state) Frame(vg, d);
    // Reports how many rows the build left, so that a timing can be read against the size of its
    // list.
    state.counters["rows"] = double(d.browser.rows.size());
    nvgDeleteCanvas(vg);
}

BENCHMARK(ChainView)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(Browser300)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace
