// Frames of every editor state written as PNGs under build/test-artifacts/kv-skarn/ for a
// person to look at; each frame is also checked where a fault would show.
#include <cmath>
#include <filesystem>

#include "skarn/ui/draw.h"

#include "editor_fixture.h"

using namespace skarn;
using namespace skarn::testeditor;

namespace {
std::string artifact(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(KV_BINARY_DIR) / "test-artifacts" / "kv-skarn";
    // Harmless when the directory is already there, so every caller can simply ask for a path.
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}
void write(Editor& e, const std::string& name) {
    // Renders once more so that the picture holds the window's present state; a failed write is
    // reported with the writer's message but lets the test go on.
    e.win->render();
    std::string error;
    EXPECT_TRUE(e.win->writePng(artifact(name), error)) << error;
}
// Distinct colours in a rectangle: a drawn area has many, an empty one few.
int colours(Editor& e, const ui::Rect& r) {
    // Samples every third pixel both ways and ignores alpha; a 300 x 84 panel gives 100 x 28
    // samples. The rectangle's layout units are used directly as pixels, so the counts hold for a
    // window drawn at scale 1.
    std::vector<uint32_t> seen;
    for (int y = int(r.y); y < int(r.b()); y += 3)
        for (int x = int(r.x); x < int(r.r()); x += 3) {
            const auto p = e.win->pixel(x, y);
            const uint32_t v = uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
            if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
        }
    return int(seen.size());
}
}  // namespace

// One editor walks through all the states in turn, so each step starts from what the step before
// left open or selected, and the order matters.
TEST(SkarnScreens, EveryPanelAndCardIsDrawnWhereItIsHit) {
    Editor e;
    e.strokeTimes = {0.5, 1, 1.5, 2, 2.5, 3, 4, 5};
    ASSERT_TRUE(e.openAra());
    e.setHits({0.5, 1, 1.5, 2, 2.5, 3, 4, 5});
    HitEdit own;
    own.gainDb = 3;
    own.levelling = 0.3f;
    e.dc().setHitEdit(e.snare(), at(2), own);
    HitEdit bleed;
    bleed.bleedOverride = 1;
    e.dc().setHitEdit(e.snare(), at(2.5), bleed);
    e.frame();
    // Index 3 is the hit at 2 s, the one given its own gain and levelling above, so the inspector
    // opens on an edited hit.
    const ui::HitHandle h = e.handle(3);
    e.win->click(h.x, h.yOut);
    e.frame();
    write(e, "inspector.png");
    EXPECT_GT(colours(e, ui::InspectorRect(e.data())), 20);

    e.win->mouseDown(e.data().hits[0].x - 10, L::kWave.b() + 12);
    e.win->mouseDrag(e.data().hits[4].x + 5, L::kWave.b() + 12);
    e.win->mouseUp(e.data().hits[4].x + 5, L::kWave.b() + 12);
    e.frame();
    // Stops here if the drag selected fewer than two hits, since the picture and the check below
    // would then show something other than a multiple selection.
    ASSERT_GE(e.data().selectedCount, 2);
    write(e, "selection.png");
    // The rectangle is asked for again because it is worked out from the view data, which the
    // selection has changed.
    EXPECT_GT(colours(e, ui::InspectorRect(e.data())), 20);

    e.setMeasuredKit();
    e.vm().phasePanelOpen = true;
    // The flag above is written straight into the view model, so the model is marked dirty by hand
    // before the next frame.
    e.vm().dirty = true;
    e.frame();
    write(e, "phase-panel.png");
    EXPECT_GT(colours(e, ui::PhasePanelLayout(e.data()).panel), 20);
    // Closed again so that its drawing cannot count towards the colours of the panels checked
    // next.
    e.vm().phasePanelOpen = false;
    e.vm().dirty = true;
    e.frame();

    // Aims at the right end of the button, 10 px in from its edge and at half its height; the
    // assertion below confirms that this spot opens the panel.
    e.win->click(L::kSolo.r() - 10, L::kSolo.y + 15);
    e.frame();
    ASSERT_TRUE(e.data().soloPanelOpen);
    write(e, "solo-panel.png");
    // The panel hangs 6 px below the button with their right edges in line: x 756 to 1056 and y 59
    // to 143 at the default size.
    EXPECT_GT(colours(e, {L::kSolo.r() - 300, L::kSolo.b() + 6, 300, 84}), 10);
    e.win->click(300, 400);
    e.win->click(L::kBypass.r() - 10, L::kBypass.y + 15);
    e.frame();
    write(e, "bypass-panel.png");
    EXPECT_GT(colours(e, {L::kBypass.r() - 300, L::kBypass.b() + 6, 300, 136}), 10);
    e.win->click(300, 400);

    e.win->click(L::kSettings.x + 14, L::kSettings.y + 14);
    e.frame();
    write(e, "settings.png");
    // The position comes from the settings panel's own geometry, so the click follows the entry if
    // the panel is laid out differently. The pointer then goes onto the link, so the picture shows
    // the card with the link hovered.
    e.win->click(ui::SettingsPanelLayout().about.x + 20, ui::SettingsPanelLayout().about.y + 10);
    e.win->mouseMove(ui::AboutLinkRect().x + 20, ui::AboutLinkRect().y + 10);
    e.frame();
    write(e, "about.png");
    EXPECT_GT(colours(e, ui::AboutCardRect()), 20);
    e.win->click(600, 700);

    // The tooltip is left to the person looking at the picture; no pixels are checked for it.
    e.win->mouseMove(L::kFocus.x + 10, L::kFocus.y + 10);
    e.frame();
    write(e, "tooltip.png");
}

TEST(SkarnScreens, TheLayoutFollowsTheWindowSize) {
    Editor e;
    e.strokeTimes = {1, 2, 3};
    ASSERT_TRUE(e.openAra());
    e.setHits({1, 2, 3});
    struct Case {
        int w, h;
        const char* name;
    } cases[] = {{1100, 440, "ara-1100x440.png"}, {1600, 900, "ara-1600x900.png"}, {1280, 760, "ara-1280x760.png"}};
    // The default size comes last, which also leaves the global layout at 1280 x 760 for later
    // tests.
    for (const Case& c : cases) {
        e.g->Resize(c.w, c.h, 1.0f);
        e.frame();
        EXPECT_EQ(e.win->pixelWidth(), c.w);
        EXPECT_EQ(e.win->pixelHeight(), c.h);
        write(e, c.name);
        EXPECT_FLOAT_EQ(ui::kWidth, float(c.w));
        EXPECT_GT(colours(e, L::gCells[8]), 5) << "the last cell is drawn inside the window";
    }
}

TEST(SkarnScreens, TheInsertEditorShowsItsLiveView) {
    Editor e;
    ASSERT_TRUE(e.openInsert());
    std::vector<double> in(256), outL(256), outR(256);
    // 400 blocks of 256 make 102,400 samples. A loud burst of 600 samples starts every 24,000, at
    // 0, 24,000, 48,000, 72,000 and 96,000, so five bursts stand about 37 dB above the quiet sine
    // between them.
    for (int b = 0; b < 400; ++b) {
        for (size_t i = 0; i < in.size(); ++i) {
            // Counts samples across blocks, so that the sine and the burst pattern run on without
            // a jump at block edges.
            const size_t n = size_t(b) * in.size() + i;
            in[i] = (n % 24000 < 600 ? 0.7 : 0.01) * std::sin(double(n) * 0.2);
        }
        e.inst->process({in.data(), in.data()}, {outL.data(), outR.data()}, 256);
    }
    e.frame();
    write(e, "insert-live.png");
    EXPECT_TRUE(e.data().insertMode);
    EXPECT_GT(e.data().hitCount, 0);
}

TEST(SkarnScreens, ABoxShadowInPiecesPaintsWhatOneGradientFillPaints) {
    struct Case {
        ui::Rect area, box;
        float radius, feather;
    } cases[] = {
        {{0, 0, 320, 200}, {20.5f, 26, 270, 150}, 10, 22},
        {{40.3f, 30.7f, 200, 120}, {56.3f, 44.7f, 168, 84}, 8, 14},
        {{0, 0, 120, 90}, {10, 10, 20, 12}, 4, 26},  // the box thinner than the feather
    };
    for (const Case& c : cases) {
        NVGcontext* whole = nvgCreateCanvas(NVG_ANTIALIAS);
        NVGcontext* pieces = nvgCreateCanvas(NVG_ANTIALIAS);
        // Both canvases get the same opaque background, so any difference found later comes from
        // the shadow alone, and comparing red, green and blue is enough.
        for (NVGcontext* vg : {whole, pieces}) {
            nvgBeginFrame(vg, 320, 200, 1);
            nvgBeginPath(vg);
            nvgRect(vg, 0, 0, 320, 200);
            nvgFillColor(vg, nvgRGBA(17, 19, 23, 255));
            nvgFill(vg);
        }
        nvgBeginPath(whole);
        nvgRect(whole, c.area.x, c.area.y, c.area.w, c.area.h);
        nvgFillPaint(whole, nvgBoxGradient(whole, c.box.x, c.box.y, c.box.w, c.box.h, c.radius, c.feather,
                                           nvgRGBA(0, 0, 0, 150), nvgRGBA(0, 0, 0, 0)));
        nvgFill(whole);
        ui::BoxShadow(pieces, c.area, c.box, c.radius, c.feather, nvgRGBA(0, 0, 0, 150), nvgRGBA(0, 0, 0, 0));
        int worst = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const auto a = kv::canvas::pixel(whole, x, y), b = kv::canvas::pixel(pieces, x, y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            }
        EXPECT_LE(worst, 1) << c.box.x << "," << c.box.y;
        const auto centre = kv::canvas::pixel(whole, int(c.box.x + c.box.w / 2), int(c.box.y + c.box.h / 2));
        // Guards against two canvases that agree because neither drew a shadow: the bare
        // background has red 17, and full shadow at alpha 150 brings it down to about 7.
        EXPECT_LT(centre.r, 12) << "the shadow darkens the middle of its box";
        nvgDeleteCanvas(whole);
        nvgDeleteCanvas(pieces);
    }
}

// The canvas keeps the coverage of shapes, box gradients and stretched pictures that a frame
// draws again; the editor's still frame must come out as when everything is drawn afresh.
TEST(SkarnScreens, AStillFrameDrawnFromKeptShapesMatchesAFreshlyDrawnOne) {
    Editor e;
    e.strokeTimes = {0.5, 1, 1.5, 2, 2.5, 3, 4, 5};
    ASSERT_TRUE(e.openAra());
    e.setHits({0.5, 1, 1.5, 2, 2.5, 3, 4, 5});
    e.vm().phasePanelOpen = true;
    e.vm().dirty = true;
    NVGcontext* vg = e.g->GetNVGContext();
    auto capture = [&] {
        std::vector<kv::canvas::Rgba> px;
        for (int y = 0; y < e.win->pixelHeight(); ++y)
            for (int x = 0; x < e.win->pixelWidth(); ++x) px.push_back(e.win->pixel(x, y));
        return px;
    };
    // The reference is drawn with the cache off, so nothing kept from an earlier frame can enter
    // it.
    kv::canvas::setPaintCache(vg, false);
    e.frame();
    const std::vector<kv::canvas::Rgba> fresh = capture();
    kv::canvas::setPaintCache(vg, true);
    // Several frames, because shapes are kept for drawings that repeat: a later frame can reuse
    // what an earlier one stored.
    for (int n = 0; n < 3; ++n) {
        e.frame();
        const std::vector<kv::canvas::Rgba> kept = capture();
        // Must stop the test on a mismatch, as the loop below indexes both pictures with one
        // counter.
        ASSERT_EQ(kept.size(), fresh.size());
        int worst = 0;
        for (size_t i = 0; i < kept.size(); ++i)
            worst = std::max({worst, std::abs(kept[i].r - fresh[i].r), std::abs(kept[i].g - fresh[i].g),
                              std::abs(kept[i].b - fresh[i].b), std::abs(kept[i].a - fresh[i].a)});
        EXPECT_LE(worst, 2) << "frame " << n;
    }
    write(e, "ara-kept-shapes.png");
}

TEST(SkarnScreens, SunkenPanelsRoundTheirCornersByTheRadiusAsked) {
    // Along a corner's diagonal the dark body and its 1.5 px edge end at radius + 0.75 from the
    // arc's centre and the faint rim at radius + 1: one point just inside, one just outside.
    // Drawn at four pixels a unit so that a radius two units off shows.
    NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
    ASSERT_TRUE(vg);
    const float corner = 10;  // the panel's top-left corner, the same in x and y
    for (float radius : {6.0f, 8.0f, 10.0f}) {
        // Each radius needs a blank canvas: the point just outside the corner of radius 8 lies
        // within the body drawn for radius 6, so leftovers would make it opaque.
        nvgBeginFrame(vg, 60, 60, 4);
        ui::InsetPanel(vg, {corner, corner, 40, 40}, radius);
        nvgEndFrame(vg);
        // The panel's square corner lies radius * sqrt(2) from the arc's centre. Taking off radius
        // + 0.75 leaves the diagonal distance from that corner to the body's edge, and dividing by
        // sqrt(2) turns it into an offset along x and y. For radius 6 that is about 1.23, and 1.05
        // for the rim.
        const float bodyEnd = (radius * (std::sqrt(2.0f) - 1) - 0.75f) / std::sqrt(2.0f);
        const float rimEnd = (radius * (std::sqrt(2.0f) - 1) - 1.0f) / std::sqrt(2.0f);
        auto at = [&](float offset) {
            // Four pixels to a unit, as the frame was begun; the same index serves for x and y
            // because the point is on the diagonal.
            const int p = int(4 * (corner + offset));
            return kv::canvas::pixel(vg, p, p);
        };
        // The 0.3 unit margin is 1.2 pixels, while a radius two units off would shift the edge by
        // about 0.59 units or 2.3 pixels, enough to put one of the two points on the wrong side.
        const kv::canvas::Rgba inside = at(bodyEnd + 0.3f), outside = at(rimEnd - 0.3f);
        EXPECT_GT(inside.a, 240) << radius;
        EXPECT_LT(inside.r, 30) << radius;
        EXPECT_LT(outside.a, 10) << radius;
    }
    nvgDeleteCanvas(vg);
}
