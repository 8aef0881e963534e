// KV Levrin's EQ graph keeps its still parts (panel and grids, band curves, nodes) as layers
// of the canvas: a frame drawn from them matches a freshly drawn one, and a change to what a
// kept part shows reaches the very next frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bands.h"
#include "eq_graph.h"
#include "kv/canvas.h"
#include "ui/kit.h"

using namespace levrin;
using levrin_test::Band;

namespace {

std::array<float, kBands> Spectrum(int peak, float db) {
    std::array<float, kBands> v{};
    for (int k = 0; k < kBands; ++k) v[size_t(k)] = db - 2.2f * float(std::abs(k - peak));
    return v;
}

// What one frame shows: the view data and how the graph is drawn.
struct Scene {
    ui::EqViewData eq;
    // As x, y, width and height this ends at 1020 across and 712 down, so it fits the 1040 by 760
    // canvas the tests create.
    ui::Rect rect{20, 80, 1000, 632};
    bool large = true;
    // -1 stands for no node. A test case passes 9 for a foreign band, so these numbers run on past
    // the track's own bands.
    int selected = -1, shown = -1;
    bool page = false;  // the EQ page's frame under the graph
};

// A busy graph: a cut, a shelf and bells, two dynamic bands with live reductions and one at
// rest, three foreign bands (one reducing), two live key curves with masking, a partner range.
Scene Busy() {
    Scene s;
    ui::EqViewData& e = s.eq;
    e.colour = nvgRGBA(62, 232, 242, 255);
    e.name = "Lead Vocal";
    e.roleName = "VOCALS";
    e.trackColour = 0x3ee8f2;
    e.state.bands[0] = Band(1, 60, 0, 0.71f);
    e.state.bands[1] = Band(0, 250, -3, 1.2f);
    e.state.bands[2] = Band(0, 900, 4, 1.4f);
    e.state.bands[3] = Band(0, 2500, 2, 2);
    e.state.bands[4] = Band(0, 5200, -2, 1);
    e.state.bands[5] = Band(4, 9000, 3, 0.7f);
    // Band 4 gets a range and a key like bands 2 and 3 but no reductionDb below, which leaves it
    // at rest. The change cases rely on this: one ends the reduction of band 2, another starts one
    // on band 4.
    for (size_t i : {2u, 3u, 4u}) {
        e.state.bands[i].dynamic = true;
        e.state.bands[i].rangeDb = -6;
        e.keyName[i] = "Key " + std::to_string(i);
        e.keyColour[i] = nvgRGBA(220, 90, 160, 255);
    }
    e.reductionDb[2] = -2.5f;
    e.reductionDb[3] = -4;
    e.liveSpectrum = Spectrum(16, -30);
    e.liveSpectrumActive = true;
    // Both key curves rise above the live spectrum at their own peaks, so there is something to
    // mask: at band 18 the key has -32 against -34.4, and at band 13 it has -36 against -36.6.
    e.keyCurves.push_back({3, nvgRGBA(120, 200, 90, 255), Spectrum(18, -32), true});
    e.keyCurves.push_back({4, nvgRGBA(240, 160, 60, 255), Spectrum(13, -36), true});
    // The three bands differ on purpose: they sit at 400, 800 and 1200 Hz in slots 5 to 7, the
    // first alone is an unmask band and the second alone reduces, by 2 dB.
    for (int i = 0; i < 3; ++i) {
        ui::ForeignBand f;
        f.slot = 5 + i;
        f.band = 0;
        f.state.bands[0] = Band(0, 400.0f * float(i + 1), 0, 2);
        f.state.bands[0].dynamic = true;
        f.state.bands[0].rangeDb = -4;
        f.state.bands[0].unmask = i == 0;
        f.name = "Bus " + std::to_string(i + 1);
        f.colour = nvgRGBA(200, 120 + 40 * i, 255, 255);
        f.reductionDb = i == 1 ? -2 : 0;
        e.foreignBands.push_back(f);
    }
    ui::UnmaskItem partner;
    // The same slot as the first foreign band above, so the graph holds both that partner's band
    // and its shared range.
    partner.slot = 5;
    partner.number = 1;
    partner.lowHz = 300;
    partner.highHz = 700;
    partner.active = true;
    e.unmaskItems.push_back(partner);
    return s;
}

// Owns one drawing context for its whole life and deletes it in the destructor, so an instance
// must not be copied. The tests make a new one for each case, which also means that no kept layer
// passes from one case to the next.
class Canvas {
public:
    Canvas(int w, int h, float ratio) : vg_(nvgCreateCanvas(NVG_ANTIALIAS)), w_(w), h_(h), ratio_(ratio) {
        const std::string dir = KV_SOURCE_DIR "/third_party/fonts/";
        // A negative handle means the font failed to load. The constructor can't skip a test
        // itself, so it records the path and the tests ask missingFont() before they draw; if
        // several fonts fail, the last path is the one reported.
        for (const auto& [face, file] : {std::pair{"Saira", "Saira-Medium.ttf"}, {"Rajdhani", "Rajdhani-SemiBold.ttf"},
                                        {"Michroma", "Michroma-Regular.ttf"}})
            if (nvgCreateFont(vg_, face, (dir + file).c_str()) < 0) missing_ = dir + file;
    }
    ~Canvas() { nvgDeleteCanvas(vg_); }
    const std::string& missingFont() const { return missing_; }
    // Turning this off gives the reference picture, turning it on gives the picture under test.
    // Both go through the same draw().
    void keep(bool on) { kv::canvas::setPaintCache(vg_, on); }

    // One frame over an opaque page colour, so translucent kept pixels meet earlier drawing.
    std::vector<kv::canvas::Rgba> draw(const Scene& s) {
        nvgBeginFrame(vg_, float(w_), float(h_), ratio_);
        // Clearing inside the frame gives both ways of drawing the same background. Without it,
        // pixels of the previous frame would show through translucent parts and the comparison
        // would depend on history.
        kv::canvas::clear(vg_, nvgRGBA(40, 42, 46, 255));
        // The page goes first because the graph lies on top of it.
        if (s.page) ui::DrawEqView(vg_, s.eq, "V1.0.4");
        // The span is worked out from the scene on each call, so a band gain that needs a larger
        // span changes the whole graph. The small graph takes neither selected nor shown, so those
        // fields have no effect there.
        if (s.large)
            ui::DrawEqGraph(vg_, {s.rect, ui::EqSpan(s.eq)}, s.eq, true, s.selected, s.shown);
        else
            ui::DrawEqMini(vg_, s.rect, s.eq, false);
        // NanoVG finishes its queued drawing here, so pixels are read after this call and not
        // before.
        nvgEndFrame(vg_);
        std::vector<kv::canvas::Rgba> px;
        // The size is asked from the canvas and not taken from w_ and h_, because the pixel ratio
        // can make the two differ.
        const int pw = kv::canvas::pixelWidth(vg_), ph = kv::canvas::pixelHeight(vg_);
        px.reserve(size_t(pw) * size_t(ph));
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x) px.push_back(kv::canvas::pixel(vg_, x, y));
        return px;
    }

private:
    NVGcontext* vg_;
    int w_, h_;
    float ratio_;
    std::string missing_;
};

// The largest difference of any channel of any pixel.
int MaxDifference(const std::vector<kv::canvas::Rgba>& a, const std::vector<kv::canvas::Rgba>& b) {
    // 256 is more than two 8-bit channel values can differ, so pictures of unequal size fail any
    // tolerance and the loop below never reads past the shorter one.
    if (a.size() != b.size()) return 256;
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i)
        m = std::max({m, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b),
                      std::abs(a[i].a - b[i].a)});
    return m;
}

// Kept layers over earlier translucent drawing may round a level or two differently.
constexpr int kTolerance = 2;

}  // namespace

// Draws each scene once with keeping off and three times with it on, on the same canvas, and
// compares the last kept frame with the fresh one. The earlier kept frames give the layers a
// chance to be built and then reused.
TEST(LevrinEqLayers, AGraphDrawnFromKeptPartsMatchesAFreshlyDrawnOne) {
    struct Case {
        const char* name;
        int selected, shown;
        bool large, page;
        float ratio;
    } cases[] = {
        {"large, nothing selected", -1, -1, true, false, 1},
        {"large on the EQ page", -1, -1, true, true, 1},
        {"large, a dynamic band selected and another hovered", 3, 1, true, false, 1},
        {"large, a foreign band selected", 9, -1, true, false, 1},
        {"large, at twice the pixels", 2, 2, true, true, 2},
        {"small, as on the track page", -1, -1, false, false, 1},
        {"small, at twice the pixels", -1, -1, false, false, 2},
    };
    for (const Case& c : cases) {
        Scene s = Busy();
        s.large = c.large;
        s.selected = c.selected;
        s.shown = c.shown;
        s.page = c.page;
        // The small graph has its own place and size; the scene's default rectangle belongs to the
        // large one.
        if (!c.large) s.rect = {16, 120, 348, 150};
        Canvas canvas(1040, 760, c.ratio);
        if (!canvas.missingFont().empty()) GTEST_SKIP() << "no font at " << canvas.missingFont();
        canvas.keep(false);
        const auto fresh = canvas.draw(s);
        canvas.keep(true);
        std::vector<kv::canvas::Rgba> kept;
        // Each pass overwrites kept, so the frame compared is the third.
        for (int i = 0; i < 3; ++i) kept = canvas.draw(s);
        EXPECT_LE(MaxDifference(kept, fresh), kTolerance) << c.name;
    }
}

// Each case makes one change to the busy scene. Two fresh pictures, before and after, are the
// references; then the canvas is filled with kept parts of the old scene and the first frame after
// the change must already match the new reference.
TEST(LevrinEqLayers, AChangeToWhatAKeptPartShowsReachesTheNextFrame) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; a change
        // that needs captured values would not compile here.
        void (*change)(Scene&);
    } cases[] = {
        {"a band's gain", [](Scene& s) { s.eq.state.bands[1].gainDb = -9; }},
        {"a band's frequency", [](Scene& s) { s.eq.state.bands[5].freqHz = 6000; }},
        {"a band switched off", [](Scene& s) { s.eq.state.bands[1].on = false; }},
        {"a dynamic band's range", [](Scene& s) { s.eq.state.bands[4].rangeDb = -12; }},
        {"a band's Q", [](Scene& s) { s.eq.state.bands[2].q = 4; }},
        {"a band's type", [](Scene& s) { s.eq.state.bands[1].type = 3; }},
        {"a dynamic band made static", [](Scene& s) { s.eq.state.bands[4].dynamic = false; }},
        {"the amount", [](Scene& s) { s.eq.state.amount = 0.5f; }},
        {"a live reduction that ends", [](Scene& s) { s.eq.reductionDb[2] = 0; }},
        {"a reduction that starts", [](Scene& s) { s.eq.reductionDb[4] = -3; }},
        {"a foreign band's colour", [](Scene& s) { s.eq.foreignBands[2].colour = nvgRGBA(255, 80, 80, 255); }},
        {"a foreign band's name", [](Scene& s) { s.eq.foreignBands[1].name = "Strings"; }},
        {"a key name", [](Scene& s) { s.eq.keyName[3] = "Piano"; }},
        {"a key's colour", [](Scene& s) { s.eq.keyColour[3] = nvgRGBA(90, 200, 255, 255); }},
        {"the track colour", [](Scene& s) { s.eq.colour = nvgRGBA(255, 183, 74, 255); }},
        {"the selection", [](Scene& s) { s.selected = 1; }},
        {"the hovered node", [](Scene& s) { s.shown = 5; }},
        {"a partner range", [](Scene& s) { s.eq.unmaskItems[0].lowHz = 150; }},
        {"a partner's number", [](Scene& s) { s.eq.unmaskItems[0].number = 2; }},
        {"the span", [](Scene& s) { s.eq.state.bands[2].gainDb = 15; }},
        {"the graph's place and size", [](Scene& s) { s.rect = {30, 90, 900, 560}; }},
        {"the page's track name", [](Scene& s) { s.eq.name = "Backing Vocal"; }},
        {"the page's track colour", [](Scene& s) { s.eq.trackColour = 0xffb74a; }},
        {"the page's role name", [](Scene& s) { s.eq.roleName = "BACKING"; }},
        {"the page's tint", [](Scene& s) { s.eq.tint = 0.1f; }},
        {"the page of another track's instance", [](Scene& s) { s.eq.remote = true; }},
    };
    for (const Case& c : cases) {
        Canvas canvas(1040, 760, 1);
        if (!canvas.missingFont().empty()) GTEST_SKIP() << "no font at " << canvas.missingFont();
        Scene before = Busy();
        // The page must be drawn in all cases, since the last ones alter the track name, colour,
        // role, tint and remote flag that belong to it.
        before.page = true;
        Scene after = before;
        c.change(after);
        canvas.keep(false);
        const auto freshBefore = canvas.draw(before);
        const auto freshAfter = canvas.draw(after);
        // Guards the check below. If the change were invisible, a stale layer would match the new
        // picture as well and the case would prove nothing.
        ASSERT_GT(MaxDifference(freshBefore, freshAfter), kTolerance) << c.name << " shows no change at all";
        canvas.keep(true);
        // These frames fill the layers with the old scene. Without them the next frame would have
        // nothing outdated to replace.
        for (int i = 0; i < 3; ++i) canvas.draw(before);
        // One single frame after the change is drawn, so a part that catches up a frame late
        // fails.
        EXPECT_LE(MaxDifference(canvas.draw(after), freshAfter), kTolerance) << c.name;
    }
}
