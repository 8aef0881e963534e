// The canvas's own fill coverage: any part of a shape rasterised alone gives the pixels of the
// whole, and the whole is Cairo's coverage of the same polygon within a few levels.
#include "probe.h"
#include "../src/internal.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace own_fill {
namespace {

using kv::canvas::detail::FillEdge;

constexpr int kW = 240, kH = 160;

struct FillCanvas {
    NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
    FillCanvas() { nvgBeginFrame(vg, kW, kH, 1); }
    ~FillCanvas() {
        nvgEndFrame(vg);
        nvgDeleteCanvas(vg);
    }
};

// A shape built on the canvas's path, and the same polygon for Cairo where it has no curves.
struct Shape {
    std::string name;
    std::function<void(NVGcontext*)> build;
    std::vector<std::vector<float>> polygon;  // x, y pairs of each sub-path, as Cairo gets them
};

std::vector<float> spectrumLike(unsigned seed) {
    std::vector<float> xy{8, 150};
    for (int i = 0; i <= 110; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float x = 8 + 2.07f * float(i);
        const float peak = 110 * std::exp(-std::pow((float(i) - 40) / 3.3f, 2.0f)) +
                           90 * std::exp(-std::pow((float(i) - 75) / 2.1f, 2.0f));
        xy.push_back(x);
        xy.push_back(140 - peak - float(seed >> 16 & 255) / 64.0f);
    }
    xy.push_back(8 + 2.07f * 110);
    xy.push_back(150);
    return xy;
}

void polygonPath(NVGcontext* vg, const std::vector<std::vector<float>>& subs, const std::vector<int>& windings) {
    nvgBeginPath(vg);
    for (size_t k = 0; k < subs.size(); ++k) {
        const std::vector<float>& p = subs[k];
        nvgMoveTo(vg, p[0], p[1]);
        for (size_t i = 2; i < p.size(); i += 2) nvgLineTo(vg, p[i], p[i + 1]);
        nvgClosePath(vg);
        if (k < windings.size()) nvgPathWinding(vg, windings[k]);
    }
}

std::vector<Shape> shapes() {
    std::vector<Shape> out;
    auto polygon = [&](std::string name, std::vector<std::vector<float>> subs, std::vector<int> windings = {}) {
        out.push_back({name, [subs, windings](NVGcontext* vg) { polygonPath(vg, subs, windings); }, subs});
    };
    polygon("a curve's fill", {spectrumLike(7)});
    polygon("a rectangle at fractions of a pixel", {{10.3f, 20.6f, 10.3f, 90.2f, 150.7f, 90.2f, 150.7f, 20.6f}});
    polygon("a thin sliver", {{5, 80.1f, 230, 80.4f, 230, 80.9f, 5, 80.2f}});
    polygon("a star crossing itself", {{120, 10, 150, 140, 40, 55, 200, 55, 90, 140}});
    // A square with a square hole drawn the same way round: it is cut only as it is told a hole.
    polygon("a square with a hole", {{20, 20, 20, 140, 140, 140, 140, 20}, {50, 50, 50, 110, 110, 110, 110, 50}},
            {NVG_SOLID, NVG_HOLE});
    polygon("two squares over each other", {{20, 20, 20, 120, 120, 120, 120, 20}, {60, 60, 60, 150, 200, 150, 200, 60}});
    polygon("a shape reaching past every side", {{-40.5f, 30, 120, -25.25f, 300, 80, 130, 210.75f}});
    out.push_back({"curves", [](NVGcontext* vg) {
                       nvgBeginPath(vg);
                       nvgCircle(vg, 70.4f, 80.3f, 55.2f);
                       nvgEllipse(vg, 170, 60, 40, 22.5f);
                       nvgPathWinding(vg, NVG_HOLE);
                       nvgRoundedRect(vg, 140.5f, 100.25f, 80, 45, 12);
                   },
                   {}});
    return out;
}

std::vector<uint8_t> coverage(NVGcontext* vg, const std::vector<FillEdge>& edges, int x0, int y0, int w, int h) {
    std::vector<uint8_t> out(size_t(w + 3) * size_t(h), 0xAB);  // a stride past the width
    kv::canvas::detail::rasterFill(vg, edges, out.data(), w + 3, x0, y0, w, h);
    return out;
}

TEST(OwnFill, AnyPartOfAShapeGivesTheWholesPixels) {
    for (const Shape& s : shapes()) {
        FillCanvas c;
        s.build(c.vg);
        kv::canvas::detail::Scratch<FillEdge> edges;
        ASSERT_TRUE(kv::canvas::detail::fillEdges(c.vg, edges)) << s.name;
        const std::vector<uint8_t> whole = coverage(c.vg, edges, 0, 0, kW, kH);
        int covered = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) covered += whole[size_t(y) * (kW + 3) + size_t(x)] != 0;
        EXPECT_GT(covered, 50) << s.name << ": nothing drawn";
        unsigned seed = 99;
        auto next = [&](int n) {
            seed = seed * 1103515245u + 12345u;
            return int(seed >> 16) % n;
        };
        for (int t = 0; t < 80; ++t) {
            // Narrow columns and single rows too, as changed rectangles come.
            const int x0 = next(kW), y0 = next(kH);
            const int w = 1 + next(t % 3 == 0 ? 4 : kW - x0), h = 1 + next(t % 4 == 0 ? 2 : kH - y0);
            const int cw = std::min(w, kW - x0), ch = std::min(h, kH - y0);
            const std::vector<uint8_t> part = coverage(c.vg, edges, x0, y0, cw, ch);
            int wrong = 0;
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x)
                    wrong += part[size_t(y) * size_t(cw + 3) + size_t(x)] !=
                             whole[size_t(y0 + y) * (kW + 3) + size_t(x0 + x)];
            EXPECT_EQ(wrong, 0) << s.name << ", part at " << x0 << "," << y0 << " size " << cw << "x" << ch;
        }
    }
}

TEST(OwnFill, AWholeShapeIsCairosCoverageWithinAFewLevels) {
    for (const Shape& s : shapes()) {
        if (s.polygon.empty()) continue;
        FillCanvas c;
        s.build(c.vg);
        kv::canvas::detail::Scratch<FillEdge> edges;
        ASSERT_TRUE(kv::canvas::detail::fillEdges(c.vg, edges)) << s.name;
        const std::vector<uint8_t> own = coverage(c.vg, edges, 0, 0, kW, kH);
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, kW, kH);
        cairo_t* cr = cairo_create(mask);
        for (size_t k = 0; k < s.polygon.size(); ++k) {
            const std::vector<float>& p = s.polygon[k];
            const size_t n = p.size() / 2;
            // Cairo takes the winding as drawn: it gets the hole the other way round.
            const bool hole = s.name == "a square with a hole" && k == 1;
            for (size_t i = 0; i < n; ++i) {
                const size_t j = hole ? n - 1 - i : i;
                (i == 0 ? cairo_move_to : cairo_line_to)(cr, p[2 * j], p[2 * j + 1]);
            }
            cairo_close_path(cr);
        }
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(mask);
        const uint8_t* theirs = cairo_image_surface_get_data(mask);
        const int stride = cairo_image_surface_get_stride(mask);
        int worst = 0, inked = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int a = own[size_t(y) * (kW + 3) + size_t(x)], b = theirs[y * stride + x];
                worst = std::max(worst, std::abs(a - b));
                inked += b != 0;
            }
        cairo_surface_destroy(mask);
        // Where edges end or cross in a pixel row Cairo samples 15 lines of it, so its coverage
        // may be a fifteenth of a pixel from the exact area.
        EXPECT_LE(worst, 17) << s.name;
        EXPECT_GT(inked, 50) << s.name;
    }
}

TEST(OwnFill, APointTooFarOutIsRefused) {
    FillCanvas c;
    nvgBeginPath(c.vg);
    nvgMoveTo(c.vg, 10, 10);
    nvgLineTo(c.vg, 5e6f, 20);
    nvgLineTo(c.vg, 10, 100);
    kv::canvas::detail::Scratch<FillEdge> edges;
    EXPECT_FALSE(kv::canvas::detail::fillEdges(c.vg, edges));
}

}  // namespace
}  // namespace own_fill
