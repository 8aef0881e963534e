// The decay views are kept as pictures between frames: a kept frame must show what a freshly
// drawn one shows, and must be drawn anew as soon as anything it shows changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "sk_ui/plot_draw.h"
#include "sk_ui/plot_panel.h"
#include "sk_ui/waterfall.h"

namespace {

using kelvane::Lang;
using kelvane::Plot;
using sk_ui::Rect;

// Large enough for every panel used below; the widest ends at x 1390 and the lowest at y 510.
// Frame opens its own frame at this size in place of the fixture's smaller one.
constexpr int kWidth = 1400, kHeight = 520;

// A cumulative decay of 24 slices with a resonance that rings longer than the rest.
Plot DecayPlot() {
    Plot p;
    p.title = "Waterfall";
    p.yLabel = "Level / dB";
    p.xLabel = "Frequency / Hz";
    p.waterfall = true;
    p.logX = true;
    p.xMin = 20;
    p.xMax = 20000;
    p.yMin = -60;
    p.yMax = 0;
    for (int j = 0; j < 24; ++j) {
        kelvane::Series s;
        // The slice times run from 0.0 to 4.6 and reach the plot only as the series names, which
        // is why the tests change a time by renaming a slice.
        const double t = j * 0.2;
        char name[16];
        std::snprintf(name, sizeof name, "%.1f", t);
        s.name = name;
        for (int i = 0; i <= 300; ++i) {
            // The 301 points are spaced evenly on a log scale from 20 to 20000 Hz: point 150 lies
            // near 632 Hz and point 250 near 6325 Hz.
            const double f = 20 * std::pow(1000.0, i / 300.0);
            // The resonance adds 30 dB at 2500 Hz and half of that a quarter octave to either
            // side.
            const double ring = 30 / (1 + std::pow(std::log2(f / 2500) * 4, 2));
            // The base level falls faster at high frequencies, while the ring shrinks slowly: at
            // time 4.6 it still adds 30 * (1 - 4.6 / 6) = 7 dB at its centre.
            s.points.push_back({f, -6 - 9 * t * (1 + f / 4000) + ring * (1 - t / 6) - 3 * std::sin(i * 0.4)});
        }
        p.series.push_back(std::move(s));
    }
    return p;
}

// What one frame shows: a plot above the decay view, so the view lies over other drawing.
struct Scene {
    Plot plot = DecayPlot();
    // Starts at y 190, exactly where the plot above it ends, so anything drawn over the panel's
    // top edge lands on that plot.
    Rect panel{10, 190, 880, 320};
    Lang lang = Lang::English;
    // 1 draws the waterfall, 2 the decay map.
    int decayView = 1;
    int theme = 0;
    float lineScale = 1;
    float yaw = 35;  // the waterfall's turn, degrees
    float pointerX = 400, pointerY = 420;
};

using Pixels = std::vector<kv::canvas::Rgba>;

class KeptDecayViews : public sk_ui::testing::CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself.
        if (IsSkipped()) return;
        sk_ui::testing::RegisterTexts();
    }
    // The line scale and the turn outlive the test, so they are put back for the tests that
    // follow. The paint cache is switched on again before the base class deletes the canvas. This
    // also runs after a skipped SetUp.
    void TearDown() override {
        sk_ui::col::LineScale() = 1;
        sk_ui::WaterfallYaw() = Scene{}.yaw;
        if (vg) kv::canvas::setPaintCache(vg, true);
        CanvasTest::TearDown();
    }
    // Draws the scene through whatever paint cache state is set and returns its pixels row by row.
    // The theme, line scale and turn are shared settings rather than arguments of the draw call,
    // so they are set on every frame; otherwise the previous scene's values would carry over.
    Pixels Frame(const Scene& s) {
        sk_ui::col::ThemeIndex() = s.theme;
        sk_ui::col::LineScale() = s.lineScale;
        sk_ui::WaterfallYaw() = s.yaw;
        nvgBeginFrame(vg, kWidth, kHeight, 1);
        kv::canvas::clear(vg, nvgRGB(30, 32, 36));
        Plot above;
        above.title = "Envelope";
        above.xMin = 0;
        above.xMax = 3;
        above.yMin = -80;
        above.yMax = 0;
        kelvane::Series envelope;
        envelope.name = "Envelope";
        envelope.points = {{0, 0}, {1, -30}, {3, -70}};
        above.series.push_back(envelope);
        sk_ui::DrawPlotPanel(vg, above, {10, 10, 880, 180}, s.lang, -1, -1, sk_ui::PanelView{});
        sk_ui::PanelView view;
        view.decayView = s.decayView;
        sk_ui::DrawPlotPanel(vg, s.plot, s.panel, s.lang, s.pointerX, s.pointerY, view);
        // NanoVG hands over the queued drawing here, so the pixels can be read only afterwards.
        nvgEndFrame(vg);
        Pixels out;
        out.reserve(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) out.push_back(At(x, y));
        return out;
    }
    // The reference picture: the same frame drawn with the paint cache off. The cache is on again
    // when it returns, so later Frame calls use it.
    Pixels Fresh(const Scene& s) {
        kv::canvas::setPaintCache(vg, false);
        Pixels out = Frame(s);
        kv::canvas::setPaintCache(vg, true);
        return out;
    }
};

// The largest difference in any single channel, alpha included; 0 means the pictures are
// identical.
int Worst(const Pixels& a, const Pixels& b) {
    int worst = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max({worst, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b),
                          std::abs(a[i].a - b[i].a)});
    return worst;
}

// Counts pixels whose red, green and blue differences add up to more than 24. Rounding of two
// levels per channel adds at most 6, so it never counts as a change.
size_t Changed(const Pixels& a, const Pixels& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b) > 24;
    return n;
}

TEST_F(KeptDecayViews, AKeptViewDrawsTheSamePixelsAsAFreshOne) {
    const Rect usual = Scene{}.panel;
    struct Case {
        const char* what;
        int decayView, theme;
        Lang lang;
        Rect panel;
        double yMin;
        const char* lastTime;  // the last slice's name
    } cases[] = {
        {"waterfall", 1, 0, Lang::English, usual, -60, "4.6"},
        {"waterfall in the light theme, German", 1, 5, Lang::German, usual, -60, "4.6"},
        // Wide and low as on the screen: the back wall rises above the panel.
        {"waterfall whose back wall rises above its panel", 1, 0, Lang::English, {10, 340, 1380, 160}, -60, "4.6"},
        {"waterfall whose level labels run past its panel", 1, 0, Lang::English, {300, 200, 590, 300}, -3e12, "4.6"},
        {"decay map with its read-out", 2, 0, Lang::English, usual, -60, "4.6"},
        {"decay map in the Ember theme", 2, 4, Lang::Spanish, usual, -60, "4.6"},
        {"decay map whose time labels run past its panel", 2, 0, Lang::English, {300, 200, 590, 300}, -60, "4e12"},
    };
    for (const Case& c : cases) {
        Scene s;
        s.decayView = c.decayView;
        s.theme = c.theme;
        s.lang = c.lang;
        s.panel = c.panel;
        s.plot.yMin = c.yMin;
        // Keeps the pointer inside whichever panel the case uses, so the map's read-out is part of
        // the comparison; the usual panel gives x 362, y 414.
        s.pointerX = c.panel.x + c.panel.w * 0.4f;
        s.pointerY = c.panel.y + c.panel.h * 0.7f;
        s.plot.series.back().name = c.lastTime;
        // One reference serves all three cached frames, so the first frame and the repeated ones
        // must all match it.
        const Pixels fresh = Fresh(s);
        // Layers composited over the plot above's and the window's pixels may round a
        // translucent pixel differently by a level or two.
        for (int n = 0; n < 3; ++n) EXPECT_LE(Worst(Frame(s), fresh), 2) << c.what << ", kept frame " << n;
    }
}

TEST_F(KeptDecayViews, AKeptViewIsDrawnAnewWhenWhatItShowsChanges) {
    struct Case {
        const char* what;
        int decayView;
        std::function<void(Scene&)> change;
    } cases[] = {
        {"a slice's level", 1, [](Scene& s) { s.plot.series[20].points[250].y = 0; }},
        {"the last slice's time", 1, [](Scene& s) { s.plot.series.back().name = "46"; }},
        {"the level range", 1, [](Scene& s) { s.plot.yMin = -90; }},
        {"the theme", 1, [](Scene& s) { s.theme = 2; }},
        {"the language", 1, [](Scene& s) { s.lang = Lang::German; }},
        {"the line width", 1, [](Scene& s) { s.lineScale = 2; }},
        {"the panel's size", 1, [](Scene& s) { s.panel.h -= 40; }},
        {"the panel's place", 1, [](Scene& s) { s.panel.x += 7; }},
        {"the waterfall's turn", 1, [](Scene& s) { s.yaw = 50; }},
        {"the plot becoming a difference", 1, [](Scene& s) { s.plot.difference = true; }},
        {"a cell's level", 2, [](Scene& s) { s.plot.series[3].points[150].y = 0; }},
        {"the map's theme", 2, [](Scene& s) { s.theme = 5; }},
        {"the map's language", 2, [](Scene& s) { s.lang = Lang::German; }},
        {"the map's frequency range", 2, [](Scene& s) { s.plot.xMax = 5000; }},
        {"the map's panel size", 2, [](Scene& s) { s.panel.w -= 60; }},
    };
    for (const Case& c : cases) {
        Scene before;
        before.decayView = c.decayView;
        // Repeating the unchanged scene gives the cache the chance to keep its picture before the
        // change arrives.
        for (int n = 0; n < 3; ++n) Frame(before);
        const Pixels kept = Frame(before);
        Scene after = before;
        c.change(after);
        // Drawn before Fresh, directly after the frames of the old scene, so a picture wrongly
        // kept from them would show up here.
        const Pixels next = Frame(after);
        const Pixels fresh = Fresh(after);
        // Guards the check below: if the change altered nothing visible, a stale picture would
        // pass that check as well.
        EXPECT_GT(Changed(kept, fresh), 0u) << c.what << " shows on the screen";
        EXPECT_LE(Worst(next, fresh), 2) << c.what << ": the next frame shows it";
    }
}

TEST_F(KeptDecayViews, TheDecayMapsReadOutFollowsThePointerOverTheKeptMap) {
    Scene s;
    s.decayView = 2;
    for (int n = 0; n < 3; ++n) Frame(s);
    // Only the pointer moves, and all three positions lie within the panel. A read-out stored in
    // the kept map would stay at its old place and differ from the fresh frame.
    for (float x : {200.0f, 520.0f, 700.0f}) {
        s.pointerX = x;
        EXPECT_LE(Worst(Frame(s), Fresh(s)), 2) << "pointer at " << x;
    }
}

}  // namespace
