// The editor keeps the still parts of its frame (panel and sunken areas, the main display's
// waveform and hits, overview, knob cells, phase panel) as pictures between frames. A kept
// frame must look like the same state drawn afresh, and a kept part must be drawn again as
// soon as what it shows changes.
#include <algorithm>
#include <functional>

#include "editor_fixture.h"

using namespace skarn;
using namespace skarn::testeditor;

namespace {

using Pixels = std::vector<kv::canvas::Rgba>;

Pixels capture(Editor& e) {
    Pixels px;
    for (int y = 0; y < e.win->pixelHeight(); ++y)
        for (int x = 0; x < e.win->pixelWidth(); ++x) px.push_back(e.win->pixel(x, y));
    return px;
}

int channelDiff(const kv::canvas::Rgba& a, const kv::canvas::Rgba& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// Largest channel difference of two frames of one size (256 when the sizes differ).
int worst(const Pixels& a, const Pixels& b) {
    if (a.size() != b.size()) return 256;
    int w = 0;
    for (size_t i = 0; i < a.size(); ++i) w = std::max(w, channelDiff(a[i], b[i]));
    return w;
}

// Pixels that differ by more than the kept layers' rounding (all of them when the sizes differ).
size_t changed(const Pixels& a, const Pixels& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += channelDiff(a[i], b[i]) > 2 ? 1 : 0;
    return n;
}

// The frame drawn with every kept paint, shape and layer turned off, and the pictures of
// crowded hits painted afresh.
Pixels fresh(Editor& e) {
    NVGcontext* vg = e.g->GetNVGContext();
    kv::canvas::setPaintCache(vg, false);
    e.control->Pictures().forget();
    e.frame();
    Pixels px = capture(e);
    kv::canvas::setPaintCache(vg, true);
    return px;
}

// The kit of the screen tests: eight hits on the snare group, one of them edited, the phase
// measured with Snare Top aligned and inverted, Snare Bottom the key and Bass outside the kit.
void openKit(Editor& e) {
    e.strokeTimes = {0.5, 1, 1.5, 2, 2.5, 3, 4, 5};
    ASSERT_TRUE(e.openAra());
    e.setHits({0.5, 1, 1.5, 2, 2.5, 3, 4, 5});
    HitEdit own;
    own.gainDb = 3;
    e.dc().setHitEdit(e.snare(), at(2), own);
    e.setMeasuredKit();
    e.vm().dirty = true;
    e.frame();
}

}  // namespace

TEST(SkarnKeptFrame, AKeptFrameLooksLikeTheSameStateDrawnAfresh) {
    struct Case {
        const char* name;
        std::function<void(Editor&)> open;
    } cases[] = {
        {"kit with the phase panel open",
         [](Editor& e) {
             openKit(e);
             e.vm().phasePanelOpen = true;
             e.vm().dirty = true;
         }},
        {"one hit inspected",
         [](Editor& e) {
             openKit(e);
             const ui::HitHandle h = e.handle(3);
             e.win->click(h.x, h.yOut);
         }},
        {"the pointer on the threshold line and a knob cell",
         [](Editor& e) {
             openKit(e);
             e.win->mouseMove(L::kWave.x + 300, ui::LevelY(e.data(), e.data().thresholdDb));
             e.frame();
             e.win->mouseMove(L::gCells[1].x + 30, L::gCells[1].y + 20);
         }},
        {"1100 x 440 without the overview",
         [](Editor& e) {
             openKit(e);
             e.g->Resize(1100, 440, 1.0f);
         }},
        {"insert view", [](Editor& e) { ASSERT_TRUE(e.openInsert()); }},
        {"forty hits, the pointer gone from one batch of hits into the next",
         [](Editor& e) {
             openKit(e);
             std::vector<double> times;
             for (int i = 0; i < 40; ++i) times.push_back(0.3 + 0.11 * i);
             e.setHits(times);
             const ui::HitHandle a = e.handle(15), b = e.handle(16);
             e.win->mouseMove(a.x, a.yOut);
             e.frame();
             e.win->mouseMove(b.x, b.yOut);
         }},
        {"forty hits, the last of a batch inspected and under the pointer (glow and ring reach past it)",
         [](Editor& e) {
             openKit(e);
             std::vector<double> times;
             for (int i = 0; i < 40; ++i) times.push_back(0.3 + 0.11 * i);
             e.setHits(times);
             ASSERT_EQ(ui::HitBatchEnd(e.data(), 0), 16u);
             const ui::HitHandle h = e.handle(15);
             e.win->click(h.x, h.yOut);
             e.frame();
             e.win->mouseMove(h.x, h.yOut);
         }},
    };
    for (const Case& c : cases) {
        Editor e;
        c.open(e);
        if (::testing::Test::HasFatalFailure()) return;
        const Pixels reference = fresh(e);
        for (int n = 0; n < 3; ++n) e.frame();
        EXPECT_LE(worst(capture(e), reference), 2) << c.name;
    }
}

TEST(SkarnKeptFrame, AKeptPartIsDrawnAgainWhenWhatItShowsChanges) {
    struct Case {
        const char* name;  // and the kept part that shows the change
        std::function<void(Editor&)> change;
    } cases[] = {
        {"a level line moved (waveform part)", [](Editor& e) { e.vm().setLineDb(2, -24); }},
        {"an edited hit's gain edited again (hits part)",
         [](Editor& e) {
             HitEdit edit;
             edit.gainDb = -6;
             e.dc().setHitEdit(e.snare(), at(2), edit);
         }},
        {"the view zoomed (waveform and hits parts, overview)",
         [](Editor& e) {
             e.vm().viewLength *= 0.8;
             e.vm().dirty = true;
         }},
        {"the pointer on the threshold line (waveform part)",
         [](Editor& e) { e.win->mouseMove(L::kWave.x + 300, ui::LevelY(e.data(), e.data().thresholdDb)); }},
        {"the pointer on a hit's dot (hits part)",
         [](Editor& e) {
             const ui::HitHandle h = e.handle(7);  // clear of the phase panel
             e.win->mouseMove(h.x, h.yOut);
         }},
        {"the pointer gone from one hit's dot to its neighbour's (hits part)",
         [](Editor& e) {
             const ui::HitHandle a = e.handle(6), b = e.handle(7);
             e.win->mouseMove(a.x, a.yOut);
             e.frame();
             e.win->mouseMove(b.x, b.yOut);
         }},
        {"a knob turned (knob cells)", [](Editor& e) { e.vm().setKnob(0, 0.2f); }},
        {"the measure switched to RMS (knob cells, hits part)", [](Editor& e) { e.vm().setMeasure(1); }},
        {"the pointer on a knob cell (knob cells)",
         [](Editor& e) { e.win->mouseMove(L::gCells[1].x + 30, L::gCells[1].y + 20); }},
        {"a track's phase correction switched off (phase panel)",
         [](Editor& e) {
             const auto& chips = e.data().tracks;
             for (size_t i = 0; i < chips.size(); ++i)
                 if (chips[i].name == "Snare Top") e.vm().toggleTrackPhase(int32_t(i), false);
         }},
        {"the pointer on a phase panel row (phase panel)",
         [](Editor& e) {
             const ui::PhasePanelGeometry g = ui::PhasePanelLayout(e.data());
             e.win->mouseMove(g.panel.x + 100, g.rowTop + 2.5f * g.rowHeight);
         }},
        {"the window resized (panel and sunken areas)", [](Editor& e) { e.g->Resize(1400, 800, 1.0f); }},
    };
    for (const Case& c : cases) {
        Editor e;
        openKit(e);
        if (::testing::Test::HasFatalFailure()) return;
        e.vm().phasePanelOpen = true;
        e.vm().dirty = true;
        for (int n = 0; n < 3; ++n) e.frame();
        const Pixels before = capture(e);
        c.change(e);
        e.frame();
        const Pixels kept = capture(e);
        const Pixels reference = fresh(e);
        EXPECT_GT(changed(before, reference), 0u) << c.name << ": the change shows in a fresh frame";
        EXPECT_LE(worst(kept, reference), 2) << c.name << ": the next kept frame shows it too";
    }
}

// A 10-minute kit track (16ths at 120 bpm: 4800 hits, every seventh bleed, some edited, switched
// off or levelled on their own) zoomed out to show all of it: its hits lie a quarter of a pixel
// apart, and the frame keeps them in a few dozen batches. Each step changes what one or two
// batches or all of them show; the next kept frame must show it as a fresh frame does.
namespace {

// Hits at the given times on the track shown: their levels run through nine steps down from
// `loudest`, every seventh is bleed, and some are edited, switched off or levelled on their own.
void putHits(Editor& e, const std::vector<double>& times, float loudest = -6) {
    std::vector<Hit> hits;
    std::vector<std::pair<int64_t, HitEdit>> edits;
    for (size_t k = 0; k < times.size(); ++k) {
        Hit h;
        h.position = at(times[k]);
        h.peakDb = loudest - float(k % 9);
        h.rmsDb = h.peakDb - 3;
        h.bleed = k % 7 == 0;
        hits.push_back(h);
        HitEdit edit;
        if (k % 50 == 1) edit.gainDb = 4;
        if (k % 60 == 2) edit.active = false;
        if (k % 75 == 3) edit.levelling = 1;
        if (!edit.isDefault()) edits.emplace_back(h.position, edit);
    }
    {
        std::lock_guard<std::mutex> lock(e.snare()->mutex);
        e.snare()->hits = std::move(hits);
        e.snare()->edits = {edits.begin(), edits.end()};
    }
    e.dc().rebuildGroup(e.snare(), false);
    e.dc().modelVersion.fetch_add(1);
}

// The editor showing a 10-minute kit track (Snare Top) with hits at the given times.
bool openLongTrack(Editor& e, const std::vector<double>& times) {
    e.shownSeconds = 600;
    if (!e.openAra()) return false;
    putHits(e, times);
    return true;
}

// 16ths at 120 bpm for ten minutes: 4800 hits.
std::vector<double> sixteenths() {
    std::vector<double> times;
    for (int k = 0; k < 4800; ++k) times.push_back(0.05 + k * 0.125);
    return times;
}

}  // namespace

TEST(SkarnKeptFrame, ATenMinuteTrackZoomedOutKeepsItsHitsAsAFreshFrameDrawsThem) {
    Editor e;
    ASSERT_TRUE(openLongTrack(e, sixteenths()));

    struct Step {
        const char* name;
        std::function<void(Editor&)> change;
    } steps[] = {
        {"zoomed out to the whole track, one hit inspected",
         [](Editor& e) {
             e.vm().viewStartSource = 0;
             e.vm().viewLength = 600;
             e.vm().inspected = at(0.05 + 1001 * 0.125);
             e.vm().dirty = true;
         }},
        {"the pointer gone from one hit's dot to its neighbour's in the next batch",
         [](Editor& e) {
             const ui::ViewData& d = e.data();
             ASSERT_EQ(d.hits.size(), 4800u);
             ASSERT_EQ(d.selectedIndex, 1001);
             // The first batch boundary past the middle between two hits that are not bleed.
             size_t b = 0;
             while (b < d.hits.size() && (b < d.hits.size() / 2 || d.hits[b].bleed || d.hits[b - 1].bleed))
                 b = ui::HitBatchEnd(d, b);
             ASSERT_LT(b, d.hits.size());
             const ui::HitHandle from = e.handle(int(b - 1)), to = e.handle(int(b));
             ASSERT_EQ(ui::HitHandleAt(d, from.x, from.yOut), int(b - 1));
             ASSERT_EQ(ui::HitHandleAt(d, to.x, to.yOut), int(b));
             e.win->mouseMove(from.x, from.yOut);
             e.frame();
             e.win->mouseMove(to.x, to.yOut);
         }},
        {"zoomed in by a tenth",
         [](Editor& e) {
             e.vm().viewLength = 540;
             e.vm().dirty = true;
         }},
    };
    for (const Step& s : steps) {
        for (int n = 0; n < 3; ++n) e.frame();
        const Pixels before = capture(e);
        s.change(e);
        if (::testing::Test::HasFatalFailure()) return;
        e.frame();
        const Pixels kept = capture(e);
        const Pixels reference = fresh(e);
        EXPECT_GT(changed(before, reference), 0u) << s.name << ": the change shows in a fresh frame";
        // Here up to three batches' pictures lie over one another, each rounding by a level
        // where it is composited over translucent drawing.
        EXPECT_LE(worst(kept, reference), 3) << s.name << ": the next kept frame shows it too";
    }
}

// Hits crowded closer than the canvas can draw one by one at frame rate are painted in software,
// each over the last as the canvas lays them on: the picture must be the canvas's own drawing of
// every hit but for the anti-aliasing of curved edges. Views of hits a quarter of a pixel and a
// pixel and a half apart, and one where crowded hits meet hits the canvas draws.
TEST(SkarnKeptFrame, CrowdedHitsArePaintedAsTheCanvasDrawsEachHit) {
    std::vector<double> mixed;  // a roll of 32nds for a minute among quarter notes a second apart
    for (int k = 0; k < 600; ++k) mixed.push_back(0.05 + k);
    for (int k = 0; k < 1000; ++k) mixed.push_back(100.03 + k * 0.06);
    std::sort(mixed.begin(), mixed.end());
    struct Case {
        const char* name;
        std::vector<double> times;
        float loudest;
        double start, length;
        int inspected;  // a hit to inspect and put the pointer on, -1 none
        float scale;    // of the window's drawing
    } cases[] = {
        {"a whole song zoomed out, one hit inspected and under the pointer", sixteenths(), -6, 0, 600, 1001, 1},
        {"a hundred seconds, hits a pixel and a half apart", sixteenths(), -6, 200, 100, -1, 1},
        {"a roll among sparse hits", mixed, -6, 60, 100, -1, 1},
        {"quiet hits, about the centre line", sixteenths(), -44, 0, 600, -1, 1},
        {"a whole song zoomed out, drawn at 1.5 times the size", sixteenths(), -6, 0, 600, 1001, 1.5f},
    };
    Editor e;
    e.shownSeconds = 600;
    ASSERT_TRUE(e.openAra());
    for (const Case& c : cases) {
        e.g->Resize(1280, 760, c.scale);
        putHits(e, c.times, c.loudest);
        e.control->Pictures().on = true;
        e.win->mouseMove(L::kMain.x + 4, L::kMain.y + 4);  // off every hit
        e.vm().inspected = ViewModel::kNone;
        e.vm().viewStartSource = c.start;
        e.vm().viewLength = c.length;
        if (c.inspected >= 0) e.vm().inspected = at(c.times[size_t(c.inspected)]);
        e.vm().dirty = true;
        e.frame();
        const ui::ViewData& d = e.data();
        size_t crowded = 0;  // batches whose hits lie under two pixels apart on average
        for (size_t b = 0; b < d.hits.size(); b = ui::HitBatchEnd(d, b)) {
            const size_t end = ui::HitBatchEnd(d, b);
            crowded += end - b > 1 && d.hits[end - 1].x - d.hits[b].x < 2.0f * float(end - b - 1);
        }
        ASSERT_GT(crowded, 0u) << c.name << ": some hits are crowded";
        if (c.inspected >= 0) {
            const int i = d.selectedIndex;
            ASSERT_GE(i, 0) << c.name;
            const ui::HitHandle h = e.handle(i);
            e.win->mouseMove(h.x * c.scale, h.yOut * c.scale);
        }
        e.frame();
        const Pixels painted = capture(e);
        e.control->Pictures().on = false;
        e.frame();
        const Pixels drawn = capture(e);
        size_t over8 = 0, over24 = 0;
        int most = 0;
        for (size_t i = 0; i < painted.size(); ++i) {
            const int diff = channelDiff(painted[i], drawn[i]);
            over8 += diff > 8;
            over24 += diff > 24;
            most = std::max(most, diff);
        }
        // Of the 1280 x 760 frame the hits cover some 300 000 pixels; edges of circles and
        // strokes differ by a few levels, those where many lie over one another a little more.
        const double area = double(c.scale) * c.scale;
        EXPECT_LT(double(over8), 40000 * area) << c.name;
        EXPECT_LT(double(over24), 2500 * area) << c.name;
        EXPECT_LE(most, 64) << c.name;
    }
}
