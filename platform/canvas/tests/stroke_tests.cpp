// Strokes drawn from their pieces' coverage, held against Cairo's own stroker drawing the same
// path with the same pen, and against themselves kept from frame to frame.
#include "probe.h"
#include "../src/internal.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kW = 200, kH = 150;

struct Pen {
    float width = 1;
    int join = NVG_MITER;
    int cap = NVG_BUTT;
    float miterLimit = 10;
};

// A path told once, for the canvas and for Cairo alike (in canvas units; Cairo gets the ratio
// as its own scale).
struct Shape {
    std::string name;
    std::vector<std::vector<float>> subs;  // x, y pairs; a sub-path that starts with NAN is closed
    bool curve = false;                    // each sub-path's points as cubic Bézier control points
};

std::vector<float> zigzag(float x0, float y0, int n, float step, float amp, unsigned seed) {
    std::vector<float> xy;
    for (int i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        xy.push_back(x0 + step * float(i));
        xy.push_back(y0 + amp * std::sin(float(i) * 0.07f) + float(int(seed >> 16) % 21 - 10) * amp * 0.04f);
    }
    return xy;
}

void tell(NVGcontext* vg, const Shape& s) {
    nvgBeginPath(vg);
    for (const auto& sub : s.subs) {
        const bool closed = std::isnan(sub[0]);
        const size_t first = closed ? 1 : 0;
        nvgMoveTo(vg, sub[first], sub[first + 1]);
        if (s.curve)
            for (size_t i = first + 2; i + 5 < sub.size() + 1; i += 6)
                nvgBezierTo(vg, sub[i], sub[i + 1], sub[i + 2], sub[i + 3], sub[i + 4], sub[i + 5]);
        else
            for (size_t i = first + 2; i + 1 < sub.size(); i += 2) nvgLineTo(vg, sub[i], sub[i + 1]);
        if (closed) nvgClosePath(vg);
    }
}

void tell(cairo_t* cr, const Shape& s) {
    cairo_new_path(cr);
    for (const auto& sub : s.subs) {
        const bool closed = std::isnan(sub[0]);
        const size_t first = closed ? 1 : 0;
        cairo_move_to(cr, sub[first], sub[first + 1]);
        if (s.curve)
            for (size_t i = first + 2; i + 5 < sub.size() + 1; i += 6)
                cairo_curve_to(cr, sub[i], sub[i + 1], sub[i + 2], sub[i + 3], sub[i + 4], sub[i + 5]);
        else
            for (size_t i = first + 2; i + 1 < sub.size(); i += 2) cairo_line_to(cr, sub[i], sub[i + 1]);
        if (closed) cairo_close_path(cr);
    }
}

std::vector<int> alphaOf(cairo_surface_t* s) {
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::vector<int> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t p;
            std::memcpy(&p, cairo_image_surface_get_data(s) + y * stride + x * 4, 4);
            out[size_t(y) * size_t(w) + size_t(x)] = int(p >> 24);
        }
    return out;
}

// Cairo's stroke of the shape, in white, as alpha per device pixel.
std::vector<int> cairoStroke(const Shape& s, const Pen& pen, float ratio, const float* scissor) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::lround(kW * ratio)), int(std::lround(kH * ratio)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, ratio, ratio);
    if (scissor) {
        cairo_rectangle(cr, scissor[0], scissor[1], scissor[2], scissor[3]);
        cairo_clip(cr);
    }
    tell(cr, s);
    cairo_set_line_width(cr, pen.width);
    cairo_set_line_join(cr, pen.join == NVG_ROUND   ? CAIRO_LINE_JOIN_ROUND
                            : pen.join == NVG_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                    : CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, pen.cap == NVG_ROUND    ? CAIRO_LINE_CAP_ROUND
                           : pen.cap == NVG_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
    cairo_set_miter_limit(cr, pen.miterLimit);
    // The canvas draws a line thinner than a device pixel a pixel wide, fainter.
    const float device = pen.width * ratio;
    cairo_set_line_width(cr, device < 1 ? 1 / ratio : pen.width);
    cairo_set_source_rgba(cr, 1, 1, 1, device < 1 ? device * device : 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    std::vector<int> a = alphaOf(surface);
    cairo_surface_destroy(surface);
    return a;
}

class Strokes : public ::testing::Test {
protected:
    void SetUp() override { vg = nvgCreateCanvas(NVG_ANTIALIAS); }
    void TearDown() override { nvgDeleteCanvas(vg); }

    std::vector<int> canvasStroke(const Shape& s, const Pen& pen, float ratio, const float* scissor, bool cache = false) {
        kv::canvas::setPaintCache(vg, cache);
        nvgBeginFrame(vg, kW, kH, ratio);
        if (scissor) nvgScissor(vg, scissor[0], scissor[1], scissor[2], scissor[3]);
        tell(vg, s);
        nvgStrokeWidth(vg, pen.width);
        nvgLineJoin(vg, pen.join);
        nvgLineCap(vg, pen.cap);
        nvgMiterLimit(vg, pen.miterLimit);
        nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 255));
        nvgStroke(vg);
        nvgEndFrame(vg);
        return alphaOf(static_cast<cairo_surface_t*>(kv::canvas::cairoSurface(vg)));
    }

    NVGcontext* vg = nullptr;
};

struct Difference {
    double ink = 0, other = 0;  // summed alpha of each
    int worst = 0;              // largest difference at one pixel
    int far = 0;                // pixels that differ by more than a quarter
};

Difference compareAlpha(const std::vector<int>& a, const std::vector<int>& b) {
    Difference d;
    for (size_t i = 0; i < a.size(); ++i) {
        d.ink += a[i];
        d.other += b[i];
        const int e = std::abs(a[i] - b[i]);
        d.worst = std::max(d.worst, e);
        if (e > 64) ++d.far;
    }
    return d;
}

const Shape& shapeNamed(const std::vector<Shape>& shapes, const std::string& name) {
    for (const Shape& s : shapes)
        if (s.name == name) return s;
    throw std::runtime_error(name);
}

std::vector<Shape> shapes() {
    const float nan = std::nanf("");
    return {
        {"zigzag trace", {zigzag(10, 75, 180, 1.0f, 40, 7)}},
        {"sparse zigzag", {zigzag(10, 75, 19, 10.0f, 45, 3)}},
        {"right angles", {{30, 30, 170, 30, 170, 120, 60, 120}}},
        {"closed triangle", {{nan, 40, 120, 100, 25, 160, 125}}},
        {"hairpin", {{20, 60, 180, 70, 20, 80}}},
        {"curve", {{20, 120, 60, 10, 140, 10, 180, 120, 185, 130, 150, 140, 120, 100}}, true},
        {"two pieces", {{20, 20, 90, 50}, {110, 130, 180, 60, 120, 40}}},
        {"short steps", {{50, 50, 50.3f, 50.2f, 50.6f, 50.1f, 90, 90, 90.001f, 90.001f, 130, 60}}},
    };
}

struct Case {
    const char* shape;
    Pen pen;
    float ratio;
    bool scissored;
};

// The pieces' coverage against Cairo's polygon: the same ink within 2 %, no pixel off by more
// than about half, and few pixels off by more than a quarter. Those are where a corner's
// coverage is told from a distance rather than an area, and where two thin lines share a pixel
// without touching (the nearer one alone counts): in a dense 1-pixel trace, up to 5 %.
TEST_F(Strokes, DrawTheSameInkAsCairosStrokerForEveryPenAndShape) {
    const std::vector<Shape> all = shapes();
    const Case cases[] = {
        {"zigzag trace", {1, NVG_MITER, NVG_BUTT}, 1, false},
        {"zigzag trace", {10, NVG_ROUND, NVG_ROUND}, 1, false},
        {"zigzag trace", {3, NVG_MITER, NVG_BUTT}, 2, false},
        {"zigzag trace", {6, NVG_ROUND, NVG_ROUND}, 1.37f, true},
        {"sparse zigzag", {4, NVG_MITER, NVG_BUTT}, 1, false},
        {"sparse zigzag", {4, NVG_MITER, NVG_BUTT, 2}, 1, false},
        {"sparse zigzag", {5, NVG_BEVEL, NVG_SQUARE}, 1, false},
        {"sparse zigzag", {7, NVG_ROUND, NVG_ROUND}, 1, false},
        {"right angles", {12, NVG_MITER, NVG_BUTT}, 1, false},
        {"right angles", {12, NVG_BEVEL, NVG_SQUARE}, 1, false},
        {"right angles", {12, NVG_ROUND, NVG_ROUND}, 2, false},
        {"closed triangle", {9, NVG_MITER, NVG_BUTT}, 1, false},
        {"closed triangle", {9, NVG_BEVEL, NVG_BUTT}, 1.5f, false},
        {"closed triangle", {2, NVG_ROUND, NVG_BUTT}, 1, true},
        {"hairpin", {8, NVG_MITER, NVG_BUTT}, 1, false},
        {"hairpin", {8, NVG_ROUND, NVG_SQUARE}, 1, false},
        {"curve", {1.5f, NVG_MITER, NVG_BUTT}, 1, false},
        {"curve", {10, NVG_ROUND, NVG_ROUND}, 2, true},
        {"two pieces", {5, NVG_MITER, NVG_SQUARE}, 1, false},
        {"short steps", {6, NVG_MITER, NVG_BUTT}, 1, false},
        {"short steps", {6, NVG_ROUND, NVG_ROUND}, 1, false},
    };
    const float scissor[4] = {35.5f, 22.25f, 120.75f, 95.5f};
    for (const Case& c : cases) {
        const Shape& s = shapeNamed(all, c.shape);
        const std::vector<int> ours = canvasStroke(s, c.pen, c.ratio, c.scissored ? scissor : nullptr);
        const std::vector<int> cairo = cairoStroke(s, c.pen, c.ratio, c.scissored ? scissor : nullptr);
        const Difference d = compareAlpha(ours, cairo);
        const std::string what = std::string(c.shape) + ", width " + std::to_string(c.pen.width) + ", join " +
                                 std::to_string(c.pen.join) + ", cap " + std::to_string(c.pen.cap) + ", ratio " +
                                 std::to_string(c.ratio) + (c.scissored ? ", scissored" : "");
        ASSERT_GT(d.other, 0) << what;
        EXPECT_NEAR(d.ink / d.other, 1.0, 0.02) << what;
        EXPECT_LE(d.worst, 140) << what;
        EXPECT_LE(d.far, int(d.other / 255 * 0.05) + 2) << what;
    }
}

// Random paths and pens, the same ones on every run: lines and curves, open and closed, points
// that repeat or nearly do, corners of any angle, reaching off the frame; pens of every join,
// cap and width from a hairline to 14.
struct RandomStrokes {
    unsigned seed = 777;
    float next(float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    }
    void make(int round, Shape& s, Pen& pen) {
        const int joins[3] = {NVG_MITER, NVG_ROUND, NVG_BEVEL}, caps[3] = {NVG_BUTT, NVG_ROUND, NVG_SQUARE};
        s = Shape{"random", {}, round % 3 == 0};
        const int subs = 1 + int(next(0, 2.99f));
        for (int k = 0; k < subs; ++k) {
            std::vector<float> sub;
            if (!s.curve && next(0, 1) < 0.3f) sub.push_back(std::nanf(""));
            const int points = s.curve ? 1 + 3 * int(next(1, 4.99f)) : int(next(2, 40));
            float x = next(-20, kW + 20), y = next(-20, kH + 20);
            for (int i = 0; i < points; ++i) {
                // A point on top of the last, or nearly (lines only: Cairo's own stroke of a curve
                // whose handles sit on its end is thinner than its pen).
                if (!s.curve && next(0, 1) < 0.15f) {
                    x += next(-0.01f, 0.01f);
                } else if (!s.curve) {
                    x = std::clamp(x + next(-60, 60), -30.0f, kW + 30.0f);
                    y = std::clamp(y + next(-60, 60), -30.0f, kH + 30.0f);
                } else {
                    // Handles spread freely: pinned to a border they would line up into cusps,
                    // where Cairo's own stroke is no reference.
                    x += next(-40, 40);
                    y += next(-40, 40);
                }
                sub.push_back(x);
                sub.push_back(y);
            }
            s.subs.push_back(sub);
        }
        pen = Pen{next(0, 1) < 0.2f ? next(0.3f, 1) : next(1, 14), joins[round % 3], caps[(round / 3) % 3],
                  next(1, 12)};
    }
    // check(round, shape, pen) for each of `rounds` rounds.
    template <class Check>
    void each(int rounds, Check check) {
        for (int round = 0; round < rounds; ++round) {
            Shape s;
            Pen pen;
            make(round, s, pen);
            check(round, s, pen);
        }
    }
};

// Paths of every kind at once: the ink stays Cairo's within a few percent.
TEST_F(Strokes, RandomPathsAndPensKeepCairosInk) {
    RandomStrokes().each(100, [this](int round, const Shape& s, const Pen& pen) {
        const float ratio = round % 4 == 0 ? 2.0f : 1.0f;
        const Difference d = compareAlpha(canvasStroke(s, pen, ratio, nullptr), cairoStroke(s, pen, ratio, nullptr));
        if (d.other < 255 * 20) return;  // too little on the frame to weigh
        EXPECT_NEAR(d.ink / d.other, 1.0, 0.04) << "round " << round << ", width " << pen.width;
    });
}

// The AVX2 build of the coverage loop gives the baseline build's bytes, stroke for stroke.
TEST_F(Strokes, TheWideBuildGivesTheBaselineBuildsCoverage) {
    if (!kv::canvas::detail::wideResample) GTEST_SKIP() << "this processor has no AVX2: only the baseline build runs";
    RandomStrokes().each(100, [this](int round, const Shape& s, const Pen& pen) {
        const float ratio = round % 4 == 0 ? 1.37f : 1.0f;
        std::vector<int> got[2];
        for (int wide = 0; wide < 2; ++wide) {
            kv::canvas::detail::wideStroke = wide != 0;
            got[wide] = canvasStroke(s, pen, ratio, nullptr);
        }
        kv::canvas::detail::wideStroke = true;
        EXPECT_EQ(compareAlpha(got[0], got[1]).worst, 0) << "round " << round << ", width " << pen.width;
    });
}

// The faults the comparison above exists for, each shown by how much ink it would leave out
// or add: a butt cap drawn round, a bevel drawn as a miter, a scissor not applied.
TEST_F(Strokes, CapsJoinsAndScissorsEachChangeTheInkAsCairosDo) {
    const std::vector<Shape> all = shapes();
    const Shape& corners = shapeNamed(all, "right angles");
    auto ink = [](const std::vector<int>& a) {
        double sum = 0;
        for (int v : a) sum += v;
        return sum / 255;
    };
    const float scissor[4] = {35.5f, 22.25f, 120.75f, 95.5f};
    struct Pair {
        Pen a, b;
        const float* scissorB;
    };
    const Pair pairs[] = {
        {{12, NVG_MITER, NVG_BUTT}, {12, NVG_MITER, NVG_ROUND}, nullptr},
        {{12, NVG_MITER, NVG_BUTT}, {12, NVG_MITER, NVG_SQUARE}, nullptr},
        {{12, NVG_MITER, NVG_BUTT}, {12, NVG_BEVEL, NVG_BUTT}, nullptr},
        {{12, NVG_BEVEL, NVG_BUTT}, {12, NVG_ROUND, NVG_BUTT}, nullptr},
        {{12, NVG_MITER, NVG_BUTT}, {12, NVG_MITER, NVG_BUTT, 1.2f}, nullptr},
        {{12, NVG_MITER, NVG_BUTT}, {12, NVG_MITER, NVG_BUTT}, scissor},
    };
    for (const Pair& p : pairs) {
        const double oursA = ink(canvasStroke(corners, p.a, 1, nullptr));
        const double oursB = ink(canvasStroke(corners, p.b, 1, p.scissorB));
        const double cairoA = ink(cairoStroke(corners, p.a, 1, nullptr));
        const double cairoB = ink(cairoStroke(corners, p.b, 1, p.scissorB));
        ASSERT_GT(std::fabs(cairoB - cairoA), 20);
        EXPECT_NEAR((oursB - oursA) / (cairoB - cairoA), 1.0, 0.05)
            << "join " << p.a.join << "/" << p.b.join << " cap " << p.a.cap << "/" << p.b.cap;
    }
}

// A stroke seen again is composited from kept coverage; it must be the same pixels as the
// stroke drawn fresh, at any ratio and under a scissor.
TEST_F(Strokes, KeptStrokesAreTheFreshOnesPixelForPixel) {
    const std::vector<Shape> all = shapes();
    const float scissor[4] = {35.5f, 22.25f, 120.75f, 95.5f};
    for (const Shape& s : all)
        for (float ratio : {1.0f, 1.37f})
            for (const float* cut : {static_cast<const float*>(nullptr), static_cast<const float*>(scissor)}) {
                const Pen pen{5, NVG_MITER, NVG_BUTT};
                const std::vector<int> fresh = canvasStroke(s, pen, ratio, cut, false);
                std::vector<int> kept;
                for (int i = 0; i < 3; ++i) kept = canvasStroke(s, pen, ratio, cut, true);
                EXPECT_EQ(compareAlpha(fresh, kept).worst, 0) << s.name << " at " << ratio << (cut ? ", scissored" : "");
            }
}

// A line along an axis has coverage a distance tells exactly: the pixel where it starts or
// ends part-way holds that part, at either end, whichever way it runs, with butt and square caps.
TEST_F(Strokes, LinesAlongTheAxesCoverTheirEndPixelsByTheShareTheyHold) {
    struct Line {
        float x0, y0, x1, y1;
    };
    const Line lines[] = {
        {20.55f, 50, 60.8f, 50},   // rightwards, starting near a pixel's centre
        {150.45f, 80, 90.3f, 80},  // leftwards
        {100, 20.6f, 100, 70.55f},  // downwards
        {140, 120.45f, 140, 90.7f},  // upwards
    };
    for (const Line& l : lines)
        for (int cap : {NVG_BUTT, NVG_SQUARE}) {
            const Shape s{"line", {{l.x0, l.y0, l.x1, l.y1}}};
            const Pen pen{4, NVG_MITER, cap};
            const Difference d = compareAlpha(canvasStroke(s, pen, 1, nullptr), cairoStroke(s, pen, 1, nullptr));
            EXPECT_LE(d.worst, 4) << "from " << l.x0 << "," << l.y0 << " to " << l.x1 << "," << l.y1 << ", cap " << cap;
        }
}

// A step shorter than the pen's half width, straight on or round a corner, ends the stroke
// where it ends: the corner before it adds no more than its join. Straight on, every pixel is
// Cairo's; round a corner, a sliver inside the turn past the step's end may still differ.
TEST_F(Strokes, AStepShorterThanThePenEndsWhereItEnds) {
    struct Case {
        const char* name;
        std::vector<float> xy;
        int farPixels;  // pixels allowed to differ by more than a quarter
    };
    const Case cases[] = {
        {"straight on", {40, 60.5f, 100, 60.5f, 100.3f, 60.5f}, 0},
        {"straight on twice", {40, 60.5f, 100, 60.5f, 100.2f, 60.5f, 100.4f, 60.5f}, 0},
        {"a gentle bend", {40, 60, 100, 70, 100.5f, 70.2f}, 12},
        {"a right angle", {40, 60, 100, 60, 100, 61}, 12},
        {"a sharp turn", {40, 60, 100, 90, 99, 89}, 12},
    };
    const int joins[3] = {NVG_MITER, NVG_ROUND, NVG_BEVEL};
    for (const Case& c : cases)
        for (int join : joins) {
            const Shape s{c.name, {c.xy}};
            const Pen pen{8, join, NVG_BUTT};
            const Difference d = compareAlpha(canvasStroke(s, pen, 1, nullptr), cairoStroke(s, pen, 1, nullptr));
            EXPECT_NEAR(d.ink / d.other, 1.0, 0.02) << c.name << ", join " << join;
            EXPECT_LE(d.far, c.farPixels) << c.name << ", join " << join;
        }
}

// Scissors laid one inside another cut a stroke as their overlap alone would, even where their
// edges share a pixel: the pixel keeps the share of it the overlap leaves, not a product of shares.
TEST_F(Strokes, NestedScissorsCutAsTheirOverlapDoes) {
    struct Nest {
        float outer[4], inner[4], overlap[4];  // x, y, w, h
    };
    const Nest nests[] = {
        {{35.5f, 22.5f, 120, 95}, {35.5f, 22.5f, 120, 95}, {35.5f, 22.5f, 120, 95}},
        {{35.25f, 22.25f, 120, 95}, {35.75f, 22.75f, 100, 80}, {35.75f, 22.75f, 100, 80}},
        {{20, 30.5f, 100.5f, 60}, {60.5f, 10, 100, 80.75f}, {60.5f, 30.5f, 60, 60}},
    };
    const std::vector<Shape> all = shapes();
    const Shape& trace = shapeNamed(all, "zigzag trace");
    for (const Nest& n : nests)
        for (bool cache : {false, true}) {
            auto draw = [&](bool nested) {
                kv::canvas::setPaintCache(vg, cache);
                std::vector<int> a;
                for (int i = 0; i < (cache ? 3 : 1); ++i) {
                    nvgBeginFrame(vg, kW, kH, 1);
                    if (nested) {
                        nvgScissor(vg, n.outer[0], n.outer[1], n.outer[2], n.outer[3]);
                        nvgIntersectScissor(vg, n.inner[0], n.inner[1], n.inner[2], n.inner[3]);
                    } else {
                        nvgScissor(vg, n.overlap[0], n.overlap[1], n.overlap[2], n.overlap[3]);
                    }
                    tell(vg, trace);
                    nvgStrokeWidth(vg, 6);
                    nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 255));
                    nvgStroke(vg);
                    nvgEndFrame(vg);
                    a = alphaOf(static_cast<cairo_surface_t*>(kv::canvas::cairoSurface(vg)));
                }
                return a;
            };
            const std::vector<int> nested = draw(true), alone = draw(false);
            const Difference d = compareAlpha(nested, alone);
            ASSERT_GT(d.other, 255 * 50);
            EXPECT_LE(d.worst, 1) << "inner at " << n.inner[0] << "," << n.inner[1] << (cache ? ", kept" : "");
        }
}

// The rasteriser's own rounding of coordinates to whole pixels: as the library's, on either
// side of zero, on whole and half values and a step of the float away from them.
TEST(StrokeRounding, CeilAndFloorOfACoordinateAreTheLibrarys) {
    std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1e-30f, -1e-30f, 2.5f, -2.5f, 1199.5f,
                                 -4.25f, 8388607.5f, -8388607.5f, 16777216.0f, 2.0e9f, -2.0e9f};
    for (const float v : std::vector<float>(values)) {
        values.push_back(std::nextafter(v, 1e30f));
        values.push_back(std::nextafter(v, -1e30f));
    }
    for (const float v : values) {
        EXPECT_EQ(kv::canvas::detail::ceilInt(v), int(std::ceil(v))) << v;
        EXPECT_EQ(kv::canvas::detail::floorInt(v), int(std::floor(v))) << v;
    }
}

// What the pieces leave to Cairo still draws: a dot (a segment of no length) with round caps,
// and a stroke under a turned scissor.
TEST_F(Strokes, DotsAndTurnedScissorsStillDraw) {
    const Shape dot{"dot", {{100, 75, 100, 75}}};
    const Pen pen{10, NVG_MITER, NVG_ROUND};
    const Difference d = compareAlpha(canvasStroke(dot, pen, 1, nullptr), cairoStroke(dot, pen, 1, nullptr));
    EXPECT_GT(d.ink, 255 * 50);
    EXPECT_EQ(d.worst, 0);
    kv::canvas::setPaintCache(vg, false);
    nvgBeginFrame(vg, kW, kH, 1);
    nvgTranslate(vg, 100, 75);
    nvgRotate(vg, 0.5f);
    nvgScissor(vg, -40, -20, 80, 40);
    nvgResetTransform(vg);
    tell(vg, shapeNamed(shapes(), "zigzag trace"));
    nvgStrokeWidth(vg, 4);
    nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 255));
    nvgStroke(vg);
    nvgEndFrame(vg);
    const probe::Box b = probe::ink(vg);
    ASSERT_FALSE(b.empty());
    EXPECT_GE(b.x0, 100 - 45);
    EXPECT_LE(b.x1, 100 + 45);
}

}  // namespace
