// Shapes, paints, state and frames of the canvas, checked by pixel probes.
#include "probe.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

using kv::canvas::Rgba;

namespace {

// Draws small scenes with NanoVG calls on a canvas whose frames live in a Cairo image, then
// compares the finished pixels with known values. The fixture gives each of its tests a fresh
// context, and drawing has to sit between the begin and end of a frame before pixels are read.
// Single pixels are probed with straight alpha, while whole frames are compared as premultiplied
// words. The tests of kept paths and paints draw one scene twice, once plainly as the reference
// and once through the kept form, and compare the two frames.
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

// Coordinates are device pixels, which equal drawing units here because the cases run at ratio 1.
// The colour has straight alpha: half-transparent red is 255, 0, 0, 128, with the red not scaled
// down.
struct Probe {
    int x, y;
    Rgba want;
};

// One row of the table: draw issues its calls inside an open frame, and the probes are read once
// that frame has ended.
struct ShapeCase {
    const char* name;
    std::function<void(NVGcontext*)> draw;
    std::vector<Probe> probes;
};

class Canvas : public ::testing::Test {
protected:
    // Anti-aliasing is on for the context, so a case that wants hard edges has to switch it off
    // itself.
    void SetUp() override { vg = nvgCreateCanvas(NVG_ANTIALIAS); }
    void TearDown() override { nvgDeleteCanvas(vg); }
    // Width and height are in drawing units; the ratio turns them into device pixels. The callback
    // runs before this returns, so lambdas may capture locals by reference.
    void frame(float w, float h, float ratio, const std::function<void(NVGcontext*)>& draw) {
        nvgBeginFrame(vg, w, h, ratio);
        draw(vg);
        nvgEndFrame(vg);
    }
    NVGcontext* vg = nullptr;
};

// All cases share one context, so each relies on a new frame starting with an empty picture and
// default state. The scissor case, for example, leaves x clipped to 30 to 60, yet the transform
// case after it expects red at 69, 69.
TEST_F(Canvas, ShapesAndPaintsHitTheExpectedPixels) {
    const std::vector<ShapeCase> cases = {
        {"rect",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             // Covers x 10 to 30 and y 10 to 20, so pixel 29, 19 is the last one inside at the
             // lower right corner.
             nvgRect(v, 10, 10, 20, 10);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{15, 15, kRed}, {29, 19, kRed}, {31, 15, kClear}, {15, 21, kClear}, {9, 9, kClear}}},
        {"circle",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             // Pixel 33, 33 has its centre at 33.5, 33.5, about 23.3 from the middle and so
             // outside the radius of 20, though it lies within the circle's bounding box.
             nvgCircle(v, 50, 50, 20);
             nvgFillColor(v, nvgRGB(0, 0, 255));
             nvgFill(v);
         },
         {{50, 50, kBlue}, {50, 32, kBlue}, {33, 33, kClear}, {67, 67, kClear}, {71, 50, kClear}}},
        {"rounded rect corners are cut, edges are not",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             // The corner arc at the top left is centred on 22, 22. The centre of pixel 11, 11 is
             // about 14.8 away, beyond the radius of 12, so it stays empty; pixel 40, 11 lies on
             // the straight part of the edge.
             nvgRoundedRect(v, 10, 10, 60, 40, 12);
             nvgFillColor(v, nvgRGB(0, 255, 0));
             nvgFill(v);
         },
         {{11, 11, kClear}, {68, 48, kClear}, {40, 11, kGreen}, {11, 30, kGreen}, {40, 30, kGreen}}},
        {"varying radii round only the given corner",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             // Radii go clockwise from the top left, so the 15 belongs to the bottom right corner,
             // the only one probed as empty.
             nvgRoundedRectVarying(v, 10, 10, 60, 40, 0, 0, 15, 0);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{10, 10, kRed}, {69, 10, kRed}, {10, 49, kRed}, {68, 48, kClear}}},
        {"ellipse",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             nvgEllipse(v, 50, 50, 40, 10);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{15, 50, kRed}, {85, 50, kRed}, {50, 35, kClear}, {50, 58, kRed}}},
        {"a hole cuts through",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             nvgCircle(v, 50, 50, 30);
             nvgCircle(v, 50, 50, 12);
             // The winding applies to the sub-path added last, so this must follow the inner
             // circle. Red then remains only between radius 12 and radius 30.
             nvgPathWinding(v, NVG_HOLE);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{50, 50, kClear}, {50, 28, kRed}, {72, 50, kRed}}},
        {"without a hole winding both circles fill",
         [](NVGcontext* v) {
             // With no winding call both sub-paths count as solid, so the inner circle adds to the
             // fill instead of cutting it.
             nvgBeginPath(v);
             nvgCircle(v, 50, 50, 30);
             nvgCircle(v, 50, 50, 12);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{50, 50, kRed}}},
        {"stroke width and butt caps",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             nvgMoveTo(v, 20, 50);
             nvgLineTo(v, 80, 50);
             // Half the width falls on each side of the line, giving y 45 to 55. Butt caps add
             // nothing at the ends, so 18 and 82 stay empty.
             nvgStrokeWidth(v, 10);
             nvgStrokeColor(v, nvgRGB(0, 0, 255));
             nvgStroke(v);
         },
         {{50, 46, kBlue}, {50, 54, kBlue}, {50, 57, kClear}, {18, 50, kClear}, {82, 50, kClear}}},
        {"round caps reach past the ends",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             nvgMoveTo(v, 20, 50);
             nvgLineTo(v, 80, 50);
             nvgStrokeWidth(v, 10);
             // The caps are half discs of radius 5, which carry the line to x 15 and 85. The
             // nearest corner of pixel 16, 45 is 17, 46, which is 3 and 4 away from the line's end
             // and so exactly 5 off: the disc only touches it.
             nvgLineCap(v, NVG_ROUND);
             nvgStrokeColor(v, nvgRGB(0, 0, 255));
             nvgStroke(v);
         },
         {{17, 50, kBlue}, {83, 50, kBlue}, {16, 45, kClear}}},
        {"clockwise arc runs through the bottom on screen",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             // Because y grows downwards, angles growing from 0 to pi pass pi/2 at the point 50,
             // 80, which is the bottom on screen.
             nvgArc(v, 50, 50, 30, 0, 3.14159265f, NVG_CW);
             nvgStrokeWidth(v, 4);
             nvgStrokeColor(v, nvgRGB(255, 0, 0));
             nvgStroke(v);
         },
         {{50, 80, kRed}, {50, 20, kClear}}},
        {"counter-clockwise arc runs through the top",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             // The same end points swept the other way pass 50, 20 instead.
             nvgArc(v, 50, 50, 30, 0, 3.14159265f, NVG_CCW);
             nvgStrokeWidth(v, 4);
             nvgStrokeColor(v, nvgRGB(255, 0, 0));
             nvgStroke(v);
         },
         {{50, 20, kRed}, {50, 80, kClear}}},
        {"quad and bezier curves close a shape",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             nvgMoveTo(v, 10, 80);
             // Halfway along, the curve is at y = 80/4 + 0/2 + 80/4 = 40, so the control point at
             // y 0 is not reached and pixel 50, 35 lies above the shape.
             nvgQuadTo(v, 50, 0, 90, 80);
             // Runs back to the start with its lowest point at y = (80 + 3*90 + 3*90 + 80) / 8 =
             // 87.5, which puts 84 inside and 95 outside.
             nvgBezierTo(v, 60, 90, 40, 90, 10, 80);
             nvgClosePath(v);
             nvgFillColor(v, nvgRGB(0, 255, 0));
             nvgFill(v);
         },
         {{50, 60, kGreen}, {50, 35, kClear}, {50, 84, kGreen}, {50, 95, kClear}}},
        {"linear gradient runs from start to end colour",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             nvgRect(v, 0, 0, 100, 10);
             // The rectangle reaches past both ends of the gradient, where the end colours carry
             // on: x 2 is plain red and x 97 plain blue. At x 50 the position is (50 - 10) / 80 =
             // 0.5, an even mix.
             nvgFillPaint(v, nvgLinearGradient(v, 10, 0, 90, 0, nvgRGB(255, 0, 0), nvgRGB(0, 0, 255)));
             nvgFill(v);
         },
         {{2, 5, kRed}, {97, 5, kBlue}, {50, 5, Rgba{128, 0, 127, 255}}}},
        {"radial gradient",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             nvgRect(v, 0, 0, 100, 100);
             // Red holds up to radius 10 and blue starts at radius 30, so the probes stay off the
             // ramp between them.
             nvgFillPaint(v, nvgRadialGradient(v, 50, 50, 10, 30, nvgRGB(255, 0, 0), nvgRGB(0, 0, 255)));
             nvgFill(v);
         },
         {{50, 50, kRed}, {55, 50, kRed}, {95, 50, kBlue}, {5, 5, kBlue}}},
        {"box gradient: inner colour inside, outer beyond the feather",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             nvgRect(v, 0, 0, 100, 100);
             // The feather of 10 is centred on the box edge, 5 to each side. Pixel 20, 50 has its
             // centre 0.5 inside the edge, so the mix is (5 - 0.5) / 10 = 0.45: red 255 * 0.55 =
             // 140 and blue 255 * 0.45 = 115.
             nvgFillPaint(v, nvgBoxGradient(v, 20, 20, 60, 60, 5, 10, nvgRGB(255, 0, 0), nvgRGB(0, 0, 255)));
             nvgFill(v);
         },
         {{50, 50, kRed}, {2, 50, kBlue}, {50, 97, kBlue}, {20, 50, Rgba{140, 0, 115, 255}}}},
        {"scissor clips, intersect narrows",
         [](NVGcontext* v) {
             nvgScissor(v, 10, 10, 50, 50);
             // The first scissor spans 10 to 60 both ways. Cutting it with x 30 to 130 and y 0 to
             // 100 leaves x 30 to 60 and y 10 to 60, and each empty probe misses one of those
             // sides.
             nvgIntersectScissor(v, 30, 0, 100, 100);
             nvgBeginPath(v);
             nvgRect(v, 0, 0, 100, 100);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{40, 40, kRed}, {20, 40, kClear}, {70, 40, kClear}, {40, 5, kClear}}},
        {"transforms move and scale the path",
         [](NVGcontext* v) {
             nvgTranslate(v, 50, 50);
             // The later call acts on the points first: 10 becomes 20 and is then moved to 70. In
             // the other order the offset would be doubled to 100 and the square would leave the
             // frame.
             nvgScale(v, 2, 2);
             nvgBeginPath(v);
             nvgRect(v, 0, 0, 10, 10);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{52, 52, kRed}, {69, 69, kRed}, {71, 71, kClear}, {48, 55, kClear}}},
        {"rotation",
         [](NVGcontext* v) {
             nvgTranslate(v, 50, 50);
             // A positive quarter turn takes the x axis to the downward y axis, so the bar lies at
             // x 48 to 52, y 50 to 80.
             nvgRotate(v, 3.14159265f / 2);
             nvgBeginPath(v);
             nvgRect(v, 0, -2, 30, 4);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{50, 70, kRed}, {70, 50, kClear}}},
        {"save and restore bring back colour and transform",
         [](NVGcontext* v) {
             nvgFillColor(v, nvgRGB(0, 0, 255));
             nvgSave(v);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgTranslate(v, 100, 0);
             // Without the restore the square would be red and start at x 100, just outside the
             // frame.
             nvgRestore(v);
             nvgBeginPath(v);
             nvgRect(v, 0, 0, 10, 10);
             nvgFill(v);
         },
         {{5, 5, kBlue}}},
        {"global alpha halves coverage",
         [](NVGcontext* v) {
             // Only alpha is halved, 255 * 0.5 giving 128; the probe's straight colour keeps red
             // at 255.
             nvgGlobalAlpha(v, 0.5f);
             nvgBeginPath(v);
             nvgRect(v, 0, 0, 10, 10);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{5, 5, Rgba{255, 0, 0, 128}}}},
        {"anti-aliasing off leaves hard edges",
         [](NVGcontext* v) {
             nvgShapeAntiAlias(v, 0);
             nvgBeginPath(v);
             // With hard edges a pixel is filled when its centre is inside 10.6 to 20.6. Pixel 10,
             // centred on 10.5, is left out, while pixel 20, centred on 20.5, is filled.
             nvgRect(v, 10.6f, 10, 10, 10);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{10, 15, kClear}, {11, 15, kRed}, {20, 15, kRed}, {21, 15, kClear}}},
        {"anti-aliasing on blends the edge pixel",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             // Pixel 10 is covered from 10.5 to 11, half its width, so it gets half the alpha.
             nvgRect(v, 10.5f, 10, 10, 10);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{10, 15, Rgba{255, 0, 0, 128}}}},
        {"arcTo rounds a corner",
         [](NVGcontext* v) {
             nvgBeginPath(v);
             nvgMoveTo(v, 10, 10);
             // The line runs straight to 60, 10, then the arc around 60, 40 ends at 90, 40. Pixel
             // 60, 12 is therefore still filled, while 88, 12 is nearly 40 from the arc's centre
             // and cut away.
             nvgArcTo(v, 90, 10, 90, 90, 30);
             nvgLineTo(v, 90, 90);
             nvgLineTo(v, 10, 90);
             nvgClosePath(v);
             nvgFillColor(v, nvgRGB(255, 0, 0));
             nvgFill(v);
         },
         {{88, 12, kClear}, {50, 50, kRed}, {60, 12, kRed}}},
    };
    for (const auto& c : cases) {
        frame(100, 100, 1, c.draw);
        for (const auto& p : c.probes) {
            Rgba got = kv::canvas::pixel(vg, p.x, p.y);
            // A failed probe doesn't stop the loop, so one run reports each miss with its case and
            // position.
            EXPECT_TRUE(probe::near(got, p.want)) << c.name << " at " << p.x << "," << p.y << ": got "
                                                   << probe::str(got) << " want " << probe::str(p.want);
        }
    }
}

TEST_F(Canvas, DevicePixelRatioScalesTheFrame) {
    frame(50, 40, 2, [](NVGcontext* v) {
        nvgBeginPath(v);
        // In device pixels this is x 20 to 40 and y 20 to 30. The box found below holds the first
        // and last inked pixels, hence 39 and 29 rather than 40 and 30.
        nvgRect(v, 10, 10, 10, 5);
        nvgFillColor(v, nvgRGB(255, 0, 0));
        nvgFill(v);
    });
    EXPECT_EQ(kv::canvas::pixelWidth(vg), 100);
    EXPECT_EQ(kv::canvas::pixelHeight(vg), 80);
    probe::Box b = probe::ink(vg);
    EXPECT_EQ(b.x0, 20);
    EXPECT_EQ(b.y0, 20);
    EXPECT_EQ(b.x1, 39);
    EXPECT_EQ(b.y1, 29);
}

TEST_F(Canvas, ImagesPaintRepeatUpdateAndBelongToTheirContext) {
    // A 2x2 checker: red, blue / blue, red.
    const unsigned char px[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
    // Nearest filtering keeps the checker's cells flat, so a probe in the middle of a cell sees
    // one pure colour.
    int img = nvgCreateImageRGBA(vg, 2, 2, NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY | NVG_IMAGE_NEAREST, px);
    ASSERT_GT(img, 0);
    int w = 0, h = 0;
    nvgImageSize(vg, img, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // Reads the handle at each call, so the same drawing serves before the update, after it and
    // after the deletion.
    auto draw = [&](NVGcontext* v) {
        nvgBeginPath(v);
        nvgRect(v, 0, 0, 80, 80);
        nvgFillPaint(v, nvgImagePattern(v, 0, 0, 20, 20, 0, img, 1));  // one cell = 10 x 10
        nvgFill(v);
    };
    frame(80, 80, 1, draw);
    EXPECT_TRUE(probe::near(kv::canvas::pixel(vg, 5, 5), kRed));
    EXPECT_TRUE(probe::near(kv::canvas::pixel(vg, 15, 5), kBlue));
    // The tile is 20 wide: 45 falls at 5 within it and 55 at 15, the same cells as the first two
    // probes.
    EXPECT_TRUE(probe::near(kv::canvas::pixel(vg, 45, 45), kRed));   // repeated
    EXPECT_TRUE(probe::near(kv::canvas::pixel(vg, 55, 45), kBlue));

    const unsigned char green[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    // The new pixels go in under the same handle and show once a frame is drawn again.
    nvgUpdateImage(vg, img, green);
    frame(80, 80, 1, draw);
    EXPECT_TRUE(probe::near(kv::canvas::pixel(vg, 15, 5), kGreen));

    NVGcontext* other = nvgCreateCanvas(0);
    // Both sizes still hold 2 from the earlier call, so reading 0 shows that the lookup in the
    // other context overwrote them.
    nvgImageSize(other, img, &w, &h);  // handles are per context
    EXPECT_EQ(w, 0);
    nvgDeleteCanvas(other);

    nvgDeleteImage(vg, img);
    // The handle number is unchanged but no longer names an image, so the fill leaves the frame
    // empty.
    frame(80, 80, 1, draw);
    EXPECT_EQ(kv::canvas::pixel(vg, 5, 5), kClear);
}

TEST_F(Canvas, ImagePatternAlphaAndPlainImageStopsAtEdge) {
    // A single pixel gives the same colour wherever the stretched picture is sampled, which leaves
    // the pattern's alpha of 0.5 as the only thing that changes it.
    const unsigned char px[4] = {255, 0, 0, 255};
    int img = nvgCreateImageRGBA(vg, 1, 1, 0, px);
    frame(40, 40, 1, [&](NVGcontext* v) {
        nvgBeginPath(v);
        nvgRect(v, 0, 0, 20, 20);
        nvgFillPaint(v, nvgImagePattern(v, 0, 0, 20, 20, 0, img, 0.5f));
        nvgFill(v);
    });
    EXPECT_TRUE(probe::near(kv::canvas::pixel(vg, 10, 10), Rgba{255, 0, 0, 128}));
    EXPECT_EQ(kv::canvas::pixel(vg, 30, 30), kClear);
}

// Declared further down.
std::vector<uint32_t> framePixels(NVGcontext* vg);

// Paints the picture one to one onto an empty frame and demands the exact stored words, so a
// rounding slip of one level fails.
TEST_F(Canvas, APictureIsStoredPremultipliedAsItsFlagsSay) {
    // Rows of 255 pixels (an odd row end): every alpha against small colours, every colour
    // against half alpha, and every alpha once more against others.
    const int w = 255, h = 3;
    std::vector<unsigned char> px(size_t(w * h * 4));
    for (int x = 0; x < w; ++x) {
        const unsigned char rows[3][4] = {{1, uint8_t(x), uint8_t(255 - x), uint8_t(x + 1)},
                                          {uint8_t(x), uint8_t(255 - x), uint8_t(x * 7 % 256), 128},
                                          {2, uint8_t(x / 2), 200, uint8_t(x)}};
        for (int y = 0; y < h; ++y) std::memcpy(&px[size_t(4 * (y * w + x))], rows[y], 4);
    }
    struct Flags {
        const char* name;
        int flags;
    };
    const Flags cases[] = {{"straight alpha", 0},
                           {"premultiplied already", NVG_IMAGE_PREMULTIPLIED},
                           {"rows upside down", NVG_IMAGE_FLIPY}};
    for (const Flags& c : cases) {
        SCOPED_TRACE(c.name);
        const int img = nvgCreateImageRGBA(vg, w, h, c.flags | NVG_IMAGE_NEAREST, px.data());
        frame(float(w), float(h), 1, [&](NVGcontext* v) {
            nvgBeginPath(v);
            nvgRect(v, 0, 0, float(w), float(h));
            nvgFillPaint(v, nvgImagePattern(v, 0, 0, float(w), float(h), 0, img, 1));
            nvgFill(v);
        });
        const std::vector<uint32_t> got = framePixels(vg);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // With the rows flipped, frame row 0 must come from input row 2, so the expected
                // pixel is looked up from the far end.
                const unsigned char* p = &px[size_t(4 * ((c.flags & NVG_IMAGE_FLIPY ? h - 1 - y : y) * w + x))];
                const uint32_t a = p[3];
                // Adding 127 before dividing rounds to the nearest level: 3 at alpha 128 gives
                // (384 + 127) / 255 = 2, where plain division would give 1. Input marked as
                // premultiplied has to pass unchanged, even where a colour exceeds its alpha.
                auto times = [&](uint32_t v) { return c.flags & NVG_IMAGE_PREMULTIPLIED ? v : (v * a + 127) / 255; };
                // The input bytes run red, green, blue, alpha, while the stored word has alpha on
                // top, then red, green and blue.
                const uint32_t want = a << 24 | times(p[0]) << 16 | times(p[1]) << 8 | times(p[2]);
                EXPECT_EQ(got[size_t(y * w + x)], want) << x << "," << y;
            }
        nvgDeleteImage(vg, img);
    }
}

TEST_F(Canvas, BadImageInputIsRefused) {
    // Handle 0 stands for failure, which is why the other tests ask for a handle above 0.
    EXPECT_EQ(nvgCreateImageRGBA(vg, 0, 10, 0, nullptr), 0);
    const unsigned char junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(nvgCreateImageMem(vg, 0, junk, 8), 0);
    EXPECT_EQ(nvgCreateImage(vg, "/nonexistent/image.png", 0), 0);
}

TEST_F(Canvas, WritesTheFrameAsPng) {
    frame(30, 20, 1, [](NVGcontext* v) {
        nvgBeginPath(v);
        nvgRect(v, 0, 0, 30, 20);
        // The colour is opaque, so premultiplying leaves it alone and the word read back is FF,
        // 0A, C8, 1E.
        nvgFillColor(v, nvgRGB(10, 200, 30));
        nvgFill(v);
    });
    std::string path = ::testing::TempDir() + "/canvas-frame.png";
    std::string error;
    ASSERT_TRUE(kv::canvas::writePng(vg, path, error)) << error;
    cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
    // Cairo reports a failed load through the status of a surface object rather than a null
    // pointer, so this comes before its size and data are used.
    ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(back), 30);
    EXPECT_EQ(cairo_image_surface_get_height(back), 20);
    uint32_t v = *reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(back));
    EXPECT_EQ(v, 0xFF0AC81Eu);
    cairo_surface_destroy(back);
    // The failure has to be reported twice over: by the result and by a message in the string.
    EXPECT_FALSE(kv::canvas::writePng(vg, "/nonexistent-dir/x.png", error));
    EXPECT_FALSE(error.empty());
}

// Every pixel of the frame, premultiplied as stored.
std::vector<uint32_t> framePixels(NVGcontext* vg) {
    // The surface is borrowed from the canvas and must not be destroyed here.
    auto* surface = static_cast<cairo_surface_t*>(kv::canvas::cairoSurface(vg));
    // Cairo requires a flush before its pixels are read directly, or pending drawing could be
    // missed.
    cairo_surface_flush(surface);
    const int w = kv::canvas::pixelWidth(vg), h = kv::canvas::pixelHeight(vg);
    // The stride is in bytes and may exceed four times the width, so rows are found through it and
    // any padding stays out of the result.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x]);
    return out;
}

// Largest difference of any channel of any pixel.
int largestDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // Channels differ by 255 at most, so 256 marks frames of different size and exceeds every
    // tolerance used here.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
    return worst;
}

// The tolerance counts levels of a single channel, and 0 demands identical frames. The picture
// handle is passed to every case, though some ignore it.
struct KeptPaintCase {
    const char* name;
    float ratio;
    // A kept box gradient is the same computation. A kept stretch is resampled at a shifted
    // origin; kept coverage is composited as a mask rather than as spans: a level or two.
    int tolerance;
    std::function<void(NVGcontext*, int image)> draw;
};

// A path made current again draws what the calls that built it draw, in the transform they were
// made in, whatever was built since; it is the current path until the next one begins.
TEST_F(Canvas, AKeptPathDrawsAsTheCallsThatBuiltIt) {
    // Expects the caller to have begun a path. Points take the transform in force when they are
    // added, so the reset at the end leaves them in place while the stroke width that follows is
    // not scaled.
    auto build = [](NVGcontext* v) {
        nvgTranslate(v, 12, 8);
        nvgScale(v, 1.5f, 1.2f);
        nvgMoveTo(v, 5, 60);
        nvgBezierTo(v, 30, 5, 60, 95, 90, 20);
        nvgLineTo(v, 110, 70);
        nvgMoveTo(v, 20, 80);
        nvgLineTo(v, 70, 85);
        nvgResetTransform(v);
    };
    // Paints whatever path is current without beginning one. The colours are translucent, so
    // painting a path twice would show.
    auto paint = [](NVGcontext* v) {
        nvgStrokeColor(v, nvgRGBA(250, 200, 60, 220));
        nvgStrokeWidth(v, 5);
        nvgStroke(v);
        nvgFillColor(v, nvgRGBA(40, 120, 240, 120));
        nvgFill(v);
    };
    // The reference canvas builds the path and paints it directly, never keeping it.
    NVGcontext* other = nvgCreateCanvas(NVG_ANTIALIAS);
    for (const bool retained : {false, true}) {
        SCOPED_TRACE(retained ? "retained" : "not retained");
        kv::canvas::setRetainedFrames(vg, retained);
        nvgBeginFrame(other, 200, 140, 1);
        nvgBeginPath(other);
        build(other);
        paint(other);
        nvgEndFrame(other);
        for (int frame = 0; frame < 2; ++frame) {  // numbers start again with each frame
            nvgBeginFrame(vg, 200, 140, 1);
            nvgBeginPath(vg);
            build(vg);
            const int kept = kv::canvas::keepPath(vg);
            nvgBeginPath(vg);
            // A decoy that is never meant to be painted: if it stayed current, a square at 150,
            // 100 would appear. The rotation after it likewise must not turn the kept path's
            // points.
            nvgRect(vg, 150, 100, 30, 30);
            nvgRotate(vg, 0.4f);
            kv::canvas::usePath(vg, kept);
            // Clears the rotation so that both canvases paint under the same transform.
            nvgResetTransform(vg);
            paint(vg);
            // Only one path is kept in the frame, so the next number names none. If the earlier
            // path stayed current here, the second paint would deepen its translucent colours and
            // the frames would differ.
            kv::canvas::usePath(vg, kept + 1);  // no such path: nothing to draw
            paint(vg);
            nvgEndFrame(vg);
            EXPECT_EQ(probe::pixels(vg), probe::pixels(other)) << "frame " << frame;
        }
    }
    nvgDeleteCanvas(other);
}

TEST_F(Canvas, KeptPaintsDrawTheSamePixelsAsFreshOnes) {
    // A 6x4 picture with every pixel different, stretched and squeezed below.
    std::vector<unsigned char> px;
    for (int i = 0; i < 24; ++i) {
        // Over 24 pixels the red climbs to 230 and the green falls to 33, so neither leaves the
        // range of a byte; only the blue needs to be wrapped.
        const unsigned char rgba[4] = {(unsigned char)(i * 10), (unsigned char)(240 - i * 9), (unsigned char)(i * 37 % 256), 255};
        px.insert(px.end(), rgba, rgba + 4);
    }
    // Paints a shadow inside a rounded box: clear in the middle, darker towards the edges, and
    // pushed down by 3 so that the top edge gets more of it.
    auto inset = [](NVGcontext* v, float x, float y, float w, float h) {
        nvgBeginPath(v);
        nvgRoundedRect(v, x, y, w, h, 10);
        nvgFillPaint(v, nvgBoxGradient(v, x, y + 3, w, h, 10, 10, nvgRGBA(0, 0, 0, 0), nvgRGBA(0, 0, 0, 90)));
        nvgFill(v);
    };
    const std::vector<KeptPaintCase> cases = {
        {"inset shadow", 1, 0, [&](NVGcontext* v, int) { inset(v, 10.5f, 12.25f, 140, 90); }},
        {"inset shadow at an odd scale", 1.142f, 0, [&](NVGcontext* v, int) { inset(v, 10, 12, 140, 90); }},
        {"drop shadow with alpha, scaled and rotated", 2, 0,
         [](NVGcontext* v, int) {
             nvgTranslate(v, 90, 60);
             nvgRotate(v, 0.3f);
             nvgGlobalAlpha(v, 0.6f);
             nvgBeginPath(v);
             nvgRect(v, -60, -40, 120, 80);
             // The feather of 14 reaches 7 past the box, and the rectangle extends 10 past it, so
             // the shadow has faded out before the fill ends.
             nvgFillPaint(v, nvgBoxGradient(v, -50, -30, 100, 60, 6, 14, nvgRGBA(20, 40, 200, 200), nvgRGBA(0, 0, 0, 0)));
             nvgFill(v);
         }},
        {"stretched picture", 1, 2,
         [](NVGcontext* v, int image) {
             nvgBeginPath(v);
             nvgRect(v, 7.3f, 5.6f, 151.2f, 97.1f);
             nvgFillPaint(v, nvgImagePattern(v, 7.3f, 5.6f, 151.2f, 97.1f, 0, image, 1));
             nvgFill(v);
         }},
        {"stretched picture under a scissor, half opaque", 1.142f, 2,
         [](NVGcontext* v, int image) {
             nvgScissor(v, 20.5f, 10.5f, 90, 60);
             nvgBeginPath(v);
             nvgRect(v, 0, 0, 160, 110);
             nvgFillPaint(v, nvgImagePattern(v, 0, 0, 160, 110, 0, image, 0.5f));
             nvgFill(v);
         }},
        {"small circles filled and ringed at fractional places", 1, 2,
         [](NVGcontext* v, int) {
             for (int i = 0; i < 30; ++i) {
                 nvgBeginPath(v);
                 // Row, radius and stroke width repeat every 7, 4 and 3 circles, a combination
                 // that recurs only after 84, so the 30 circles all differ.
                 nvgCircle(v, 8 + i * 5.13f, 20 + (i % 7) * 11.3f, 2 + (i % 4) * 1.7f);
                 nvgFillColor(v, nvgRGBA(200, 100, 50, 200));
                 nvgFill(v);
                 nvgStrokeColor(v, nvgRGBA(255, 255, 255, 180));
                 nvgStrokeWidth(v, 1.2f + (i % 3) * 0.4f);
                 nvgStroke(v);
             }
         }},
        {"a polyline with miter, round and bevel joins", 1.142f, 2,
         [](NVGcontext* v, int) {
             const int joins[3] = {NVG_MITER, NVG_ROUND, NVG_BEVEL};
             for (int j = 0; j < 3; ++j) {
                 nvgBeginPath(v);
                 nvgMoveTo(v, 5, 20 + j * 30.5f);
                 // The heights jump about, with factors 7, 3, 10, 6 for the first points, so the
                 // line turns sharply and the joins show.
                 for (int i = 1; i < 40; ++i) nvgLineTo(v, 5 + i * 3.9f, 20 + j * 30.5f + ((i * 7) % 11) * 1.9f);
                 nvgLineJoin(v, joins[j]);
                 nvgLineCap(v, j == 1 ? NVG_ROUND : NVG_SQUARE);
                 nvgStrokeColor(v, nvgRGBA(30, 220, 240, 220));
                 nvgStrokeWidth(v, 2.5f);
                 nvgStroke(v);
             }
         }},
        {"dashes as sub-paths and a closed wave with a gradient, under a whole-pixel scissor", 1, 2,
         [](NVGcontext* v, int) {
             nvgScissor(v, 10, 10, 140, 90);
             nvgBeginPath(v);
             for (float x = 0; x < 170; x += 6) {
                 // Each dash is its own sub-path, 3 long with a gap of 3, and a single stroke call
                 // draws them all. At y 33.5 a width of 1 fills exactly one row of pixels.
                 nvgMoveTo(v, x, 33.5f);
                 nvgLineTo(v, x + 3, 33.5f);
             }
             nvgStrokeColor(v, nvgRGBA(255, 183, 74, 200));
             nvgStrokeWidth(v, 1);
             nvgStroke(v);
             nvgBeginPath(v);
             nvgMoveTo(v, 0, 60);
             // The upper edge runs to the right between y 60 and 35, then the lower edge returns
             // between 60 and 80, making one closed outline that the gradient from 35 to 80 spans.
             for (int i = 0; i <= 170; ++i) nvgLineTo(v, float(i), 60 - 25 * std::fabs(std::sin(i * 0.21f)));
             for (int i = 170; i >= 0; --i) nvgLineTo(v, float(i), 60 + 20 * std::fabs(std::sin(i * 0.17f)));
             nvgClosePath(v);
             nvgFillPaint(v, nvgLinearGradient(v, 0, 35, 0, 80, nvgRGBA(62, 232, 242, 150), nvgRGBA(62, 232, 242, 70)));
             nvgFill(v);
         }},
        {"shapes inside and across a fractional scissor", 1, 2,
         [](NVGcontext* v, int) {
             nvgScissor(v, 20.5f, 15.25f, 100.5f, 70.75f);
             // The scissor ends at x 121: the first shape, up to 70.3, lies inside it, and the
             // second, from 115.7 to 145.7, is cut.
             for (float x : {40.3f, 115.7f}) {
                 nvgBeginPath(v);
                 nvgRoundedRect(v, x, 30.6f, 30, 20, 6);
                 nvgFillColor(v, nvgRGBA(90, 200, 90, 230));
                 nvgFill(v);
                 nvgStrokeColor(v, nvgRGBA(10, 10, 10, 255));
                 nvgStrokeWidth(v, 1.5f);
                 nvgStroke(v);
             }
         }},
        {"shapes cut by a fractional and by a turned scissor", 1.142f, 2,
         [](NVGcontext* v, int) {
             nvgScissor(v, 20.5f, 15.25f, 100.5f, 70.75f);
             nvgBeginPath(v);
             nvgRoundedRect(v, 10.3f, 5.6f, 60, 40, 6);
             nvgFillColor(v, nvgRGBA(90, 200, 90, 230));
             nvgFill(v);
             nvgTranslate(v, 110, 60);
             nvgRotate(v, 0.4f);
             // Replaces the earlier scissor and turns with the current transform. Its half sizes
             // of 25 and 20 are below the circle's radius of 30, so all four sides cut.
             nvgScissor(v, -25, -20, 50, 40);
             nvgBeginPath(v);
             nvgCircle(v, 0, 0, 30);
             nvgFillColor(v, nvgRGBA(30, 60, 220, 255));
             nvgFill(v);
         }},
        {"shapes without anti-aliasing", 1, 0,
         [](NVGcontext* v, int) {
             nvgShapeAntiAlias(v, 0);
             nvgBeginPath(v);
             nvgCircle(v, 60.4f, 50.2f, 21.3f);
             nvgFillColor(v, nvgRGBA(200, 30, 90, 255));
             nvgFill(v);
             nvgStrokeWidth(v, 2);
             nvgStroke(v);
         }},
        {"squeezed picture", 1, 2,
         [](NVGcontext* v, int image) {
             nvgBeginPath(v);
             nvgRect(v, 30, 30, 4.5f, 2.5f);
             nvgFillPaint(v, nvgImagePattern(v, 30, 30, 4.5f, 2.5f, 0, image, 1));
             nvgFill(v);
         }},
    };
    for (const KeptPaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int image = nvgCreateImageRGBA(vg, 6, 4, 0, px.data());
        ASSERT_GT(image, 0);
        auto draw = [&](NVGcontext* v) {
            // An opaque backdrop makes errors in blending visible as colour, not just as alpha.
            nvgBeginPath(v);
            nvgRect(v, 0, 0, 170, 120);
            nvgFillColor(v, nvgRGB(200, 190, 180));
            nvgFill(v);
            c.draw(v, image);
        };
        // The reference frame is drawn with the cache off, and its pixels are copied before later
        // frames replace them.
        kv::canvas::setPaintCache(vg, false);
        frame(170, 120, c.ratio, draw);
        const std::vector<uint32_t> fresh = framePixels(vg);
        kv::canvas::setPaintCache(vg, true);
        for (int n = 0; n < 3; ++n) {  // made, kept, reused
            frame(170, 120, c.ratio, draw);
            EXPECT_LE(largestDifference(framePixels(vg), fresh), c.tolerance) << "frame " << n;
        }
        nvgDeleteImage(vg, image);
    }
}

TEST_F(Canvas, AKeptStretchFollowsItsPicturesUpdates) {
    const unsigned char red[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    const unsigned char blue[16] = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    const int image = nvgCreateImageRGBA(vg, 2, 2, 0, red);
    auto draw = [&](NVGcontext* v) {
        nvgBeginPath(v);
        nvgRect(v, 0, 0, 61, 43);
        nvgFillPaint(v, nvgImagePattern(v, 0, 0, 61, 43, 0, image, 1));
        nvgFill(v);
    };
    // Several frames are drawn first so that the update meets a stretch already in use, not one
    // about to be made.
    for (int n = 0; n < 3; ++n) frame(80, 80, 1, draw);
    EXPECT_TRUE(probe::near(kv::canvas::pixel(vg, 30, 20), kRed));
    nvgUpdateImage(vg, image, blue);
    // Each frame after the update is checked, since old red could come back on a later reuse as
    // well as on the first.
    for (int n = 0; n < 3; ++n) {
        frame(80, 80, 1, draw);
        EXPECT_TRUE(probe::near(kv::canvas::pixel(vg, 30, 20), kBlue)) << "frame " << n;
    }
}

TEST(CanvasMath, TransformsComposeAndInvert) {
    float t[6], s[6], inv[6];
    nvgTransformTranslate(t, 10, 20);
    nvgTransformScale(s, 2, 3);
    // The product is left in t, which takes 1, 1 to (1 + 10) * 2 = 22 and (1 + 20) * 3 = 63;
    // scaling first would give 12 and 23.
    nvgTransformMultiply(t, s);  // translate, then scale
    float x, y;
    nvgTransformPoint(&x, &y, t, 1, 1);
    EXPECT_FLOAT_EQ(x, 22);
    EXPECT_FLOAT_EQ(y, 63);
    // A failure stops the test here, since the inverse is used straight afterwards.
    ASSERT_TRUE(nvgTransformInverse(inv, t));
    nvgTransformPoint(&x, &y, inv, 22, 63);
    EXPECT_NEAR(x, 1, 1e-5);
    EXPECT_NEAR(y, 1, 1e-5);
    // The four scale and skew terms are zero, so the determinant is 0 and no inverse exists,
    // whatever the translation.
    float singular[6] = {0, 0, 0, 0, 1, 1};
    EXPECT_FALSE(nvgTransformInverse(inv, singular));
    NVGcolor mid = nvgLerpRGBA(nvgRGB(0, 0, 0), nvgRGB(255, 255, 255), 0.5f);
    EXPECT_NEAR(mid.r, 0.5f, 1e-6);
    // Hue 0 at full saturation and half lightness is pure red.
    NVGcolor red = nvgHSL(0, 1, 0.5f);
    EXPECT_NEAR(red.r, 1, 1e-6);
    EXPECT_NEAR(red.g, 0, 1e-6);
}

}  // namespace
