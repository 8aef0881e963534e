// Brand helpers checked by what they put on the canvas.
#include "brand/brand_mark.h"
#include "brand/fit_label.h"
#include "brand/inset_panel.h"
#include "brand/resize_grip.h"
#include "brand/resize_grip_control.h"
#include "brand/tracked.h"
#include "igraphics/IGraphics.h"
#include "kv/gfx/headless.h"
#include "kv/gfx/testing/no_params.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using kv::canvas::Rgba;

namespace {

bool near(Rgba c, Rgba w, int tol = 6) {
    return std::abs(c.r - w.r) <= tol && std::abs(c.g - w.g) <= tol && std::abs(c.b - w.b) <= tol &&
           std::abs(c.a - w.a) <= tol;
}

struct InkBox {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
InkBox ink(NVGcontext* vg) {
    InkBox b;
    for (int y = 0; y < kv::canvas::pixelHeight(vg); ++y)
        for (int x = 0; x < kv::canvas::pixelWidth(vg); ++x)
            if (kv::canvas::pixel(vg, x, y).a > 60) {
                b.x0 = std::min(b.x0, x);
                b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

class Brand : public ::testing::Test {
protected:
    void SetUp() override {
        vg = nvgCreateCanvas(NVG_ANTIALIAS);
        ASSERT_GE(nvgCreateFont(vg, "sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 0);
    }
    void TearDown() override { nvgDeleteCanvas(vg); }
    void begin(float w = 300, float h = 100) {
        nvgBeginFrame(vg, w, h, 1);
        nvgFontFace(vg, "sans");
        nvgFontSize(vg, 20);
        nvgFillColor(vg, nvgRGB(255, 255, 255));
    }
    NVGcontext* vg = nullptr;
};

TEST_F(Brand, TrackedWidthIsTheSumOfAdvancesPlusTheGaps) {
    begin();
    float a = nvgTextBounds(vg, 0, 0, "A", nullptr, nullptr);
    float b = nvgTextBounds(vg, 0, 0, "B", nullptr, nullptr);
    float c = nvgTextBounds(vg, 0, 0, "\xc3\xa9", nullptr, nullptr);  // é, two bytes, one character
    EXPECT_FLOAT_EQ(sk_ui::DrawTracked(vg, 10, 50, "AB\xc3\xa9", 4, 0), a + b + c + 2 * 4);
    EXPECT_FLOAT_EQ(sk_ui::DrawTracked(vg, 10, 50, "A", 4, 0), a);  // no gap for one character
    EXPECT_FLOAT_EQ(sk_ui::DrawTracked(vg, 10, 50, "", 4, 0), 0);
    // A text cut inside its last character stops at the end: the lone lead byte is one step.
    EXPECT_GT(sk_ui::DrawTracked(vg, 10, 50, "A\xe2\x82", 4, 0), a);
}

TEST_F(Brand, TrackedAlignmentPlacesTheTextAndCentresVertically) {
    for (int align : {0, 1, 2, 7}) {
        begin();
        nvgTextAlign(vg, NVG_ALIGN_RIGHT | NVG_ALIGN_BOTTOM);
        float w = sk_ui::DrawTracked(vg, 150, 50, "HHHH", 6, align);
        nvgEndFrame(vg);
        InkBox b = ink(vg);
        float left = align == 1 ? 150 - w / 2 : align == 2 ? 150 - w : 150;
        EXPECT_NEAR(b.x0, left, 4) << "align " << align;
        EXPECT_NEAR(b.x1, left + w, 5) << "align " << align;
        EXPECT_NEAR((b.y0 + b.y1) / 2.0, 50, 4);
        // Letter spacing shows as gaps wider than the untracked text would have.
        EXPECT_GT(b.x1 - b.x0, w - 6);
    }
}

TEST_F(Brand, EmptyTrackedTextDrawsNothing) {
    begin();
    sk_ui::DrawTracked(vg, 10, 50, "", 2, 0);
    nvgEndFrame(vg);
    EXPECT_EQ(ink(vg).x1, -1);
}

// Whatever the room, the fitted text as drawn fits it, and one character more would not. A text
// that ends inside a character (a name cut at a byte limit) is measured as it is drawn.
TEST_F(Brand, FittedTextIsTheLongestPrefixThatFitsAsDrawn) {
    struct Case {
        const char* what;
        std::string text;
        float size, tracking;
    } cases[] = {
        {"plain letters", "LEVEL METER", 10, 1},
        {"two-byte letters", "\xc3\x84\xc3\x96\xc3\x9c\xc3\x84\xc3\x96\xc3\x9c", 10, 0.5f},
        {"cut short at the end", "WWWW\xe2", 10, 1},
        {"cut short at the end, tight tracking", "WWWW\xe2", 4, -2},
    };
    begin();
    for (const Case& c : cases) {
        for (float room = 0; room < 400; room += 0.25f) {
            float size = c.size;
            const std::string got = sk_ui::FitText(vg, c.text, size, room, c.tracking, "sans");
            sk_ui::SetFont(vg, "sans", size);
            const float gap = c.tracking * sk_ui::FaceScale("sans");
            if (got == c.text) {
                EXPECT_LE(sk_ui::TrackedWidth(vg, got.c_str(), gap), room) << c.what << ", room " << room;
                continue;
            }
            ASSERT_GE(got.size(), 2u) << c.what;
            const std::string kept = got.substr(0, got.size() - 2);
            ASSERT_EQ(c.text.compare(0, kept.size(), kept), 0) << c.what << ", room " << room;
            if (kept.size() >= 2) {
                EXPECT_LE(sk_ui::TrackedWidth(vg, got.c_str(), gap), room)
                    << c.what << ", room " << room << ": " << got;
            }
            // The next longer cut ends before the next lead byte, or at the end of the text.
            size_t next = kept.size() + 1;
            while (next < c.text.size() && (static_cast<unsigned char>(c.text[next]) & 0xC0) == 0x80) ++next;
            if (next > c.text.size()) continue;
            EXPECT_GT(sk_ui::TrackedWidth(vg, (c.text.substr(0, next) + "..").c_str(), gap), room)
                << c.what << ", room " << room << ": " << got;
        }
    }
}

TEST_F(Brand, BrandMarkBarsHaveTheirHeightsAndColours) {
    begin(200, 100);
    // size 64: one unit per pixel; bars at x 10 + 12k, 7 wide.
    cohera::ui::DrawBrandMark(vg, 10, 50, 64, nvgRGB(200, 200, 200), nvgRGB(255, 183, 74));
    nvgEndFrame(vg);
    const Rgba base{200, 200, 200, 255}, accent{255, 183, 74, 255};
    static const float heights[7] = {22.4f, 38.4f, 57.6f, 35.2f, 64, 44.8f, 25.6f};
    for (int k = 0; k < 7; ++k) {
        int cx = 10 + 12 * k + 3;
        Rgba want = (k == 2 || k == 4) ? accent : base;
        EXPECT_TRUE(near(kv::canvas::pixel(vg, cx, 50), want)) << "bar " << k;
        int top = int(50 - heights[k] / 2);
        EXPECT_EQ(kv::canvas::pixel(vg, cx, top - 2).a, 0) << "bar " << k << " too tall";
        EXPECT_TRUE(near(kv::canvas::pixel(vg, cx, top + 4), want)) << "bar " << k << " too short";
        EXPECT_EQ(kv::canvas::pixel(vg, 10 + 12 * k + 9, 50).a, 0) << "gap after bar " << k;
    }
    InkBox b = ink(vg);
    EXPECT_EQ(b.x0, 10);
    EXPECT_EQ(b.x1, 10 + 79 - 1);
}

TEST_F(Brand, InsetPanelHasRimBodyEdgeAndShadow) {
    // At four pixels a unit the rim (one unit outside the body) shows beside the edge stroke.
    nvgBeginFrame(vg, 50, 50, 4);
    horvel::ui::InsetPanel(vg, 10, 10, 30, 25);
    nvgEndFrame(vg);
    Rgba rim = kv::canvas::pixel(vg, 36, 90);
    EXPECT_TRUE(near(rim, Rgba{60, 63, 68, 120}, 3));
    Rgba edge = kv::canvas::pixel(vg, 40, 90);
    EXPECT_LT(edge.r, 12);  // the dark edge stroke
    begin(200, 200);
    horvel::ui::InsetPanel(vg, 40, 40, 120, 100);
    nvgEndFrame(vg);
    rim = kv::canvas::pixel(vg, 39, 90);
    EXPECT_GT(rim.a, 60);
    // Body centre: between the gradient's ends, barely shaded.
    Rgba mid = kv::canvas::pixel(vg, 100, 92);
    EXPECT_TRUE(near(mid, Rgba{16, 18, 21, 255}, 3)) << int(mid.r) << "," << int(mid.g) << "," << int(mid.b);
    // The inner shadow darkens the top edge more than the bottom edge (it is offset down).
    Rgba nearTop = kv::canvas::pixel(vg, 100, 43), nearBottom = kv::canvas::pixel(vg, 100, 136);
    EXPECT_LT(nearTop.r + nearTop.g, mid.r + mid.g);
    EXPECT_LT(nearTop.r, nearBottom.r + 1);
    EXPECT_EQ(kv::canvas::pixel(vg, 30, 30).a, 0);
}

TEST_F(Brand, ResizeGripColoursByStateAndRestoresButtCaps) {
    struct Case {
        bool hovered, dragging;
        Rgba colour;
    };
    for (Case c : {Case{false, false, Rgba{150, 153, 158, 150}}, Case{true, false, Rgba{62, 232, 242, 200}},
                   Case{true, true, Rgba{62, 232, 242, 255}}}) {
        begin(200, 200);
        spectrum_ui::DrawResizeGrip(vg, 100, 100, 100, c.hovered, c.dragging);
        // A later stroke must end flat again.
        nvgBeginPath(vg);
        nvgMoveTo(vg, 10, 180);
        nvgLineTo(vg, 60, 180);
        nvgStrokeColor(vg, nvgRGB(255, 255, 255));
        nvgStrokeWidth(vg, 10);
        nvgStroke(vg);
        nvgEndFrame(vg);
        // The middle stroke runs from (51, 88) to (88, 51); its midpoint is (69.5, 69.5).
        EXPECT_TRUE(near(kv::canvas::pixel(vg, 69, 69), c.colour)) << c.hovered << c.dragging;
        EXPECT_EQ(kv::canvas::pixel(vg, 7, 180).a, 0);
    }
}

TEST_F(Brand, GearHasTeethAndAHole) {
    begin(100, 100);
    spectrum_ui::Gear(vg, 50, 50, 40, nvgRGB(255, 0, 0));
    nvgEndFrame(vg);
    EXPECT_EQ(kv::canvas::pixel(vg, 50, 50).a, 0);               // the hole
    EXPECT_GT(kv::canvas::pixel(vg, 50 + 25, 50).a, 200);        // the ring
    EXPECT_GT(kv::canvas::pixel(vg, 86, 57).a, 200);             // a tooth around angle pi/16
    EXPECT_EQ(kv::canvas::pixel(vg, 87, 46).a, 0);               // a notch around angle -pi/16
}

using NoParams = kv::gfx::testing::NoParams;

TEST(BrandControls, ResizeGripSitsInsetInTheCornerAndScalesTheEditor) {
    NoParams dlg;
    iplug::igraphics::IGraphics g(dlg, 400, 200);
    kv::gfx::HeadlessWindow w(g);
    g.SetScaleConstraints(0.5f, 2.0f);
    auto* grip = new horvel::ResizeGripControl(g.GetBounds(), 22);
    g.AttachCornerResizer(grip, iplug::igraphics::EUIResizerMode::Scale, false);
    EXPECT_EQ(grip->GetRECT(), iplug::igraphics::IRECT(379, 179, 399, 199));
    g.EnableMouseOver(true);
    w.mouseMove(390, 190);
    w.render();
    // Hovered: cyan strokes near the corner.
    Rgba px = w.pixel(int(399 - 0.49f * 22 + 5.5f), int(199 - 0.12f * 22 - 5.5f));
    EXPECT_GT(px.b, 150);
    w.mouseDown(390, 190);
    w.mouseDrag(600, 300);
    w.mouseUp(600, 300);
    EXPECT_FLOAT_EQ(g.GetDrawScale(), 1.5f);
    // Still 22 window pixels, inset by one design unit.
    EXPECT_NEAR(grip->GetRECT().R, 399, 1e-4);
    EXPECT_NEAR((grip->GetRECT().W() + 2) * g.GetDrawScale(), 22, 1e-3);
}

}  // namespace
