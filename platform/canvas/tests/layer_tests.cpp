// Kept layers: what they draw, when they draw again, and how they leave the frame.
#include "probe.h"

#include <cairo.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using Draw = std::function<void(NVGcontext*)>;

// One canvas lives as long as the test, so a layer kept by one frame() call is there for the next.
// Tests call frame() several times with the same or changed inputs, then check its answer and the
// pixels.
class Layers : public ::testing::Test {
protected:
    void SetUp() override {
        vg = nvgCreateCanvas(NVG_ANTIALIAS);
        // Registers the face under the name that panel() selects with nvgFontFace.
        font = nvgCreateFont(vg, "sans", probe::testFont());
    }
    void TearDown() override { nvgDeleteCanvas(vg); }

    // One frame; returns what beginLayer answered for the layer (id 1) it draws.
    bool frame(float ratio, const Draw& under, uint64_t key, const Draw& content, const Draw& over = {}) {
        nvgBeginFrame(vg, 160, 120, ratio);
        // Runs before beginLayer, so a translation, scissor or alpha it sets is still in force
        // when the layer begins; the redraw test uses it for that as well as for drawing.
        if (under) under(vg);
        // The area covers x 10 to 150 and y 10 to 110 of the 160 by 120 frame, which leaves a
        // margin where drawing outside the layer would show.
        const bool drew = kv::canvas::beginLayer(vg, 1, key, 10, 10, 140, 100);
        if (drew) content(vg);
        // Called whether or not the layer was drawn: each beginLayer is paired with an endLayer,
        // even after it answers false.
        kv::canvas::endLayer(vg);
        if (over) over(vg);
        nvgEndFrame(vg);
        return drew;
    }
    std::vector<uint32_t> pixels() { return probe::pixels(vg); }
    // Largest difference in a single 8-bit channel, not a sum: 0xFF102030 against 0xFF102233
    // differs by 2 and 3, so it gives 3. Pictures of unequal size give 256, one more than two
    // channels can differ by, so no tolerance lets them pass.
    static int maxDiff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        if (a.size() != b.size()) return 256;
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
        return worst;
    }

    NVGcontext* vg = nullptr;
    int font = -1;
};

// A still picture with the costly kinds of drawing: gradients, translucent strokes, text.
void panel(NVGcontext* v) {
    // The panel spans x 14.5 to 144.5 and y 12.25 to 102.25, inside the area frame() gives the
    // layer, so cutting to that area takes nothing from it. The fractional origin gives it partly
    // covered edge pixels.
    nvgBeginPath(v);
    nvgRoundedRect(v, 14.5f, 12.25f, 130, 90, 8);
    nvgFillPaint(v, nvgLinearGradient(v, 0, 12, 0, 102, nvgRGBA(40, 60, 90, 255), nvgRGBA(10, 20, 30, 200)));
    nvgFill(v);
    nvgBeginPath(v);
    nvgRoundedRect(v, 14.5f, 12.25f, 130, 90, 8);
    nvgFillPaint(v, nvgBoxGradient(v, 14.5f, 15, 130, 90, 8, 10, nvgRGBA(0, 0, 0, 0), nvgRGBA(0, 0, 0, 120)));
    nvgFill(v);
    // Each line has its own slope: the first goes from y 20 down to 24, the last from 100.3 up to
    // 91.1. Their antialiased edges therefore differ from line to line.
    for (int i = 0; i < 12; ++i) {
        nvgBeginPath(v);
        nvgMoveTo(v, 20, 20 + i * 7.3f);
        nvgLineTo(v, 140, 24 + i * 6.1f);
        nvgStrokeColor(v, nvgRGBA(200, 220, 255, 90));
        nvgStrokeWidth(v, 1.3f);
        nvgStroke(v);
    }
    nvgFontFace(v, "sans");
    nvgFontSize(v, 14);
    nvgFillColor(v, nvgRGBA(255, 240, 200, 230));
    nvgText(v, 22, 60, "-12.5 dB", nullptr);
}

void background(NVGcontext* v) {
    nvgBeginPath(v);
    nvgRect(v, 0, 0, 160, 120);
    // Alpha runs from 255 at the left to 160 at the right, so a layer on top is blended with both
    // opaque and translucent pixels.
    nvgFillPaint(v, nvgLinearGradient(v, 0, 0, 160, 0, nvgRGBA(120, 30, 30, 255), nvgRGBA(30, 120, 60, 160)));
    nvgFill(v);
}

TEST_F(Layers, AKeptLayerDrawsTheSamePixelsAsDrawingDirectly) {
    struct Case {
        const char* name;
        float ratio;
        Draw under;
        int tolerance;  // compositing a translucent layer over drawing rounds differently
    };
    // Over a clear frame the layer has nothing to blend with, so no difference is allowed, even at
    // 1.37 where its left edge falls at device pixel 13.7.
    const std::vector<Case> cases = {
        {"over a clear frame", 1, {}, 0},
        {"over a clear frame at an odd scale", 1.37f, {}, 0},
        {"over earlier translucent drawing", 1, background, 2},
        {"over earlier drawing at scale 2", 2, background, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With kept paints off the content is drawn afresh, which gives the reference picture for
        // this case.
        kv::canvas::setPaintCache(vg, false);
        frame(c.ratio, c.under, 7, panel);
        const auto fresh = pixels();
        kv::canvas::setPaintCache(vg, true);
        // The key is 7 in each case, so it is not a new key that makes this frame draw its layer.
        EXPECT_TRUE(frame(c.ratio, c.under, 7, panel));
        EXPECT_LE(maxDiff(pixels(), fresh), c.tolerance) << "frame that draws the layer";
        for (int i = 0; i < 3; ++i) {
            // The content passed here fails the test if it runs. It is not the function that drew
            // the layer, yet the layer must be reused, because id and key identify it and not the
            // callable.
            EXPECT_FALSE(frame(c.ratio, c.under, 7, [](NVGcontext*) { ADD_FAILURE() << "drawn again"; }));
            // Compared with the fresh picture and not with the previous frame, so an error that
            // builds up over repeated reuse would show.
            EXPECT_LE(maxDiff(pixels(), fresh), c.tolerance) << "kept frame " << i;
        }
    }
}

TEST_F(Layers, ALayerIsDrawnAgainWhenWhatItDependsOnChanges) {
    int image = nvgCreateImageRGBA(vg, 2, 2, 0, std::vector<unsigned char>(16, 200).data());
    // picture() never shows this image, yet deleting it is expected to make the layer draw again.
    const int other = nvgCreateImageRGBA(vg, 2, 2, 0, std::vector<unsigned char>(16, 90).data());
    // Captures image by reference and fills x and y 10 to 70, which stays inside the 80 by 80
    // scissor used below.
    auto picture = [&](NVGcontext* v) {
        nvgBeginPath(v);
        nvgRect(v, 10, 10, 60, 60);
        nvgFillPaint(v, nvgImagePattern(v, 10, 10, 60, 60, 0, image, 1));
        nvgFill(v);
    };
    struct Step {
        const char* name;
        std::function<void()> change;  // before the frame
        float ratio;
        uint64_t key;
        Draw under;
        bool drawn;
    };
    const Draw moved = [](NVGcontext* v) { nvgTranslate(v, 3, 0); };
    const Draw cut = [](NVGcontext* v) { nvgScissor(v, 0, 0, 80, 80); };
    // Repeats the scissor of cut, so going from "scissor, still" to "global alpha" changes the
    // alpha alone.
    const Draw faded = [](NVGcontext* v) {
        nvgScissor(v, 0, 0, 80, 80);
        nvgGlobalAlpha(v, 0.5f);
    };
    // The steps run in order on one layer, and each expectation is relative to the step before.
    // "moved" keeps key 2 and must still draw because the translation is new; "moved, still"
    // repeats it and must not. Inserting or reordering steps changes what the later ones should
    // expect.
    const std::vector<Step> steps = {
        {"first use", {}, 1, 1, {}, true},
        {"same again", {}, 1, 1, {}, false},
        {"new key", {}, 1, 2, {}, true},
        {"moved", {}, 1, 2, moved, true},
        {"moved, still", {}, 1, 2, moved, false},
        {"scissor", {}, 1, 2, cut, true},
        {"scissor, still", {}, 1, 2, cut, false},
        {"global alpha", {}, 1, 2, faded, true},
        {"global alpha, still", {}, 1, 2, faded, false},
        {"pixel ratio", {}, 2, 2, cut, true},
        {"ratio, still", {}, 2, 2, cut, false},
        {"the picture it shows updated",
         [&] { nvgUpdateImage(vg, image, std::vector<unsigned char>(16, 50).data()); }, 2, 2, cut, true},
        {"another picture deleted", [&] { nvgDeleteImage(vg, other); }, 2, 2, cut, true},
        {"nothing changed", {}, 2, 2, cut, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.change) s.change();
        EXPECT_EQ(frame(s.ratio, s.under, s.key, picture), s.drawn);
    }
    // The updated picture shows in the kept layer.
    EXPECT_TRUE(probe::near(kv::canvas::pixel(vg, 60, 60), {50, 50, 50, 50}, 1))
        << probe::str(kv::canvas::pixel(vg, 60, 60));
}

TEST_F(Layers, DrawingIsCutToTheLayersArea) {
    // Fills the whole frame, so whatever is missing from the margin was cut by the layer and not
    // by the shape.
    auto big = [](NVGcontext* v) {
        nvgBeginPath(v);
        nvgRect(v, 0, 0, 160, 120);
        nvgFillColor(v, nvgRGB(0, 0, 255));
        nvgFill(v);
    };
    // Both passes use key 1: the first draws the layer and the second reuses it, so the cut must
    // hold in the kept picture too.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "drawn" : "kept");
        frame(1, {}, 1, big);
        EXPECT_EQ(kv::canvas::pixel(vg, 11, 11), (kv::canvas::Rgba{0, 0, 255, 255}));
        // The last pixel inside the area, which ends at 150, 110; the point 151, 111 below lies
        // just outside it and must stay transparent.
        EXPECT_EQ(kv::canvas::pixel(vg, 149, 109), (kv::canvas::Rgba{0, 0, 255, 255}));
        EXPECT_EQ(kv::canvas::pixel(vg, 5, 5), (kv::canvas::Rgba{}));
        EXPECT_EQ(kv::canvas::pixel(vg, 151, 111), (kv::canvas::Rgba{}));
    }
}

TEST_F(Layers, WithKeptPaintsOffOrTextsRecordedEveryLayerIsDrawn) {
    EXPECT_TRUE(frame(1, {}, 1, panel));
    EXPECT_FALSE(frame(1, {}, 1, panel));
    kv::canvas::recordTexts(vg, true);
    // Key and content are unchanged and the layer was just reused, so recording alone forces this
    // draw. A reused layer would not run panel(), and its nvgText call would go unrecorded.
    EXPECT_TRUE(frame(1, {}, 1, panel));
    const auto texts = kv::canvas::takeTexts(vg);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "-12.5 dB");
    kv::canvas::recordTexts(vg, false);
    kv::canvas::setPaintCache(vg, false);
    // Two frames in a row must draw: with kept paints off, the first leaves nothing for the second
    // to reuse.
    EXPECT_TRUE(frame(1, {}, 1, panel));
    EXPECT_TRUE(frame(1, {}, 1, panel));
}

TEST_F(Layers, LayersNestAndOneLeftOpenDoesNotSpoilTheNextFrame) {
    // The inner layer has its own id and key and is closed before frame() closes the outer one.
    auto nested = [&](NVGcontext* v) {
        nvgBeginPath(v);
        nvgRect(v, 10, 10, 40, 40);
        nvgFillColor(v, nvgRGB(255, 0, 0));
        nvgFill(v);
        if (kv::canvas::beginLayer(v, 2, 5, 60, 10, 40, 40)) {
            nvgBeginPath(v);
            nvgRect(v, 60, 10, 40, 40);
            nvgFillColor(v, nvgRGB(0, 255, 0));
            nvgFill(v);
        }
        kv::canvas::endLayer(v);
    };
    // When the second pass reuses the outer layer, nested() does not run, so the green square has
    // to come from the outer layer's own picture.
    for (int i = 0; i < 2; ++i) {
        frame(1, {}, 1, nested);
        EXPECT_EQ(kv::canvas::pixel(vg, 20, 20), (kv::canvas::Rgba{255, 0, 0, 255}));
        EXPECT_EQ(kv::canvas::pixel(vg, 80, 20), (kv::canvas::Rgba{0, 255, 0, 255}));
    }
    // A frame that never closes its layer: the next one draws to the frame as usual.
    nvgBeginFrame(vg, 160, 120, 1);
    ASSERT_TRUE(kv::canvas::beginLayer(vg, 9, 1, 0, 0, 50, 50));
    // Begins a new frame with layer 9 still open and the old frame not ended. The rectangle at
    // 100, 100 lies outside that layer's 50 by 50 area, so it shows only if drawing goes to the
    // frame again.
    nvgBeginFrame(vg, 160, 120, 1);
    nvgBeginPath(vg);
    nvgRect(vg, 100, 100, 10, 10);
    nvgFillColor(vg, nvgRGB(0, 0, 255));
    nvgFill(vg);
    nvgEndFrame(vg);
    EXPECT_EQ(kv::canvas::pixel(vg, 105, 105), (kv::canvas::Rgba{0, 0, 255, 255}));
    kv::canvas::endLayer(vg);  // unbalanced: ignored
}

TEST_F(Layers, ALayerUnusedForSomeFramesIsForgotten) {
    EXPECT_TRUE(frame(1, {}, 1, panel));
    EXPECT_FALSE(frame(1, {}, 1, panel));
    // These frames never begin layer 1, so they count as frames without use. The test pins only
    // that 3 of them keep the layer and 12 lose it; the exact limit may lie anywhere between.
    for (int i = 0; i < 3; ++i) {
        nvgBeginFrame(vg, 160, 120, 1);
        nvgEndFrame(vg);
    }
    EXPECT_FALSE(frame(1, {}, 1, panel)) << "a short gap keeps it";
    for (int i = 0; i < 12; ++i) {
        nvgBeginFrame(vg, 160, 120, 1);
        nvgEndFrame(vg);
    }
    EXPECT_TRUE(frame(1, {}, 1, panel));
}

TEST_F(Layers, AnAreaOutsideTheFrameDrawsNothingAndKeepsNothing) {
    nvgBeginFrame(vg, 160, 120, 1);
    // Neither id has been used before, so false here does not mean a kept picture was reused: the
    // first area lies beyond the 160 by 120 frame and the second has no width.
    EXPECT_FALSE(kv::canvas::beginLayer(vg, 3, 1, 200, 200, 40, 40));
    kv::canvas::endLayer(vg);
    EXPECT_FALSE(kv::canvas::beginLayer(vg, 4, 1, 10, 10, 0, 40));
    kv::canvas::endLayer(vg);
    nvgEndFrame(vg);
    EXPECT_TRUE(probe::ink(vg, 0).empty());
}

TEST(LayerKey, EqualInputsGiveEqualKeysAndAnyChangeAnother) {
    // Folds in a float, a string and an int, one of each kind. The comparisons below change one
    // input at a time, so a key that ignored any of the three would fail.
    auto key = [](float level, const char* name, int look) {
        return kv::canvas::LayerKey().add(level).add(name).add(look).value();
    };
    EXPECT_EQ(key(-12.5f, "VU", 1), key(-12.5f, "VU", 1));
    EXPECT_NE(key(-12.5f, "VU", 1), key(-12.0f, "VU", 1));
    EXPECT_NE(key(-12.5f, "VU", 1), key(-12.5f, "VU ", 1));
    EXPECT_NE(key(-12.5f, "VU", 1), key(-12.5f, "VU", 2));
    // Lengths are folded in, so split strings do not collide.
    EXPECT_NE(kv::canvas::LayerKey().add("ab").add("c").value(), kv::canvas::LayerKey().add("a").add("bc").value());
}

}  // namespace
