// Gradients along an axis and plain colours laid on through a kept coverage by the canvas's own
// loop give, pixel for pixel, what Cairo's mask compositing gives.
#include "../src/internal.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace composite {

using kv::canvas::detail::ShapeMask;

struct Case {
    const char* name;
    bool alongY;
    int offsetX, offsetY;           // the target's device offset (a picture drawn apart)
    std::vector<int> clip;          // x, y, w, h rectangles, whole pixels
};

// Every byte of an ARGB32 or A8 surface from a seed: translucent, opaque and empty pixels.
void scribble(cairo_surface_t* s, uint32_t seed) {
    cairo_surface_flush(s);
    uint8_t* d = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s), h = cairo_image_surface_get_height(s);
    const bool rgba = cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < stride / (rgba ? 4 : 1); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t a = uint8_t((seed >> 24) % 5 == 0 ? 0 : (seed >> 24) % 5 == 1 ? 255 : seed >> 24);
            if (!rgba) {
                d[y * stride + x] = a;
                continue;
            }
            uint8_t* p = d + y * stride + 4 * x;
            p[3] = a;
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(a ? ((seed >> (8 * c)) & 255) % (a + 1) : 0);  // premultiplied
        }
    cairo_surface_mark_dirty(s);
}

// How many pixels differ between Cairo's drawing and the canvas's own into a scribbled 90 x 70
// picture with the device offset and clip rectangles given; draw(cr, own) draws either.
int differingPixels(int offsetX, int offsetY, const std::vector<int>& clip, uint32_t seed,
                    const std::function<void(cairo_t*, bool own)>& draw) {
    const int W = 90, H = 70;
    std::vector<uint32_t> got[2];
    for (int own = 0; own < 2; ++own) {
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
        scribble(target, seed);
        cairo_surface_set_device_offset(target, offsetX, offsetY);
        cairo_t* cr = cairo_create(target);
        for (size_t i = 0; i + 3 < clip.size(); i += 4) cairo_rectangle(cr, clip[i], clip[i + 1], clip[i + 2], clip[i + 3]);
        cairo_clip(cr);
        draw(cr, own != 0);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        const uint8_t* d = cairo_image_surface_get_data(target);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                uint32_t v;
                std::memcpy(&v, d + y * cairo_image_surface_get_stride(target) + 4 * x, 4);
                got[own].push_back(v);
            }
        cairo_surface_destroy(target);
    }
    int differing = 0;
    for (size_t i = 0; i < got[0].size(); ++i) differing += got[0][i] != got[1][i];
    return differing;
}

// The same for a paint laid on through the coverage m: by Cairo's cairo_mask_surface and by
// the canvas's `ours`, which must take it.
int differingThroughMask(int offsetX, int offsetY, const std::vector<int>& clip, uint32_t seed, const ShapeMask& m,
                         const std::function<cairo_pattern_t*()>& paint,
                         bool (*ours)(cairo_t*, cairo_pattern_t*, const ShapeMask&)) {
    return differingPixels(offsetX, offsetY, clip, seed, [&](cairo_t* cr, bool own) {
        cairo_pattern_t* p = paint();
        cairo_set_source(cr, p);
        if (own)
            EXPECT_TRUE(ours(cr, p, m));
        else
            cairo_mask_surface(cr, m.mask, m.x, m.y);
        cairo_pattern_destroy(p);
    });
}

// The builds of the composites' pixel loops this processor runs: the baseline one, and the AVX2
// one where it has AVX2. Each must give Cairo's pixels.
std::vector<bool> Builds() {
    if (kv::canvas::detail::wideResample) return {false, true};
    return {false};
}

// Runs body once with each build, the build's name in the trace; leaves the wide one on where it
// runs.
void EachBuild(const std::function<void()>& body) {
    for (bool wide : Builds()) {
        SCOPED_TRACE(wide ? "AVX2 build" : "baseline build");
        kv::canvas::detail::wideComposite = wide;
        body();
    }
    kv::canvas::detail::wideComposite = kv::canvas::detail::wideResample;
}

TEST(CompositeAlongAxis, GivesCairosPixelsThroughAMaskInsideTheClip) {
    const Case cases[] = {
        {"a column of colours, one clip rectangle", true, 0, 0, {10, 6, 50, 30}},
        {"a row of colours, two clip rectangles", false, 0, 0, {0, 0, 20, 70, 40, 10, 30, 20}},
        {"a column of colours into a picture drawn apart", true, -7, -3, {12, 8, 40, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cairo_surface_t* colours = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c.alongY ? 1 : 90, c.alongY ? 70 : 1);
        scribble(colours, 7);
        ShapeMask m;
        m.x = 5, m.y = 4, m.w = 70, m.h = 55;
        m.mask = cairo_image_surface_create(CAIRO_FORMAT_A8, m.w, m.h);
        scribble(m.mask, 11);
        auto column = [&] {
            cairo_pattern_t* p = cairo_pattern_create_for_surface(colours);
            cairo_matrix_t shift;
            cairo_matrix_init_translate(&shift, c.alongY ? 0 : 2, c.alongY ? 3 : 0);
            cairo_pattern_set_matrix(p, &shift);
            cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
            cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
            return p;
        };
        EachBuild([&] {
            EXPECT_EQ(
                differingThroughMask(c.offsetX, c.offsetY, c.clip, 3, m, column, kv::canvas::detail::compositeAlongAxis),
                0);
        });
        cairo_surface_destroy(m.mask);
        cairo_surface_destroy(colours);
    }
}

TEST(CompositeSolid, GivesCairosPixelsThroughAMaskInsideTheClip) {
    // Colours whose premultiplied channels round either way, an opaque one, and the colour
    // changing between calls (the canvas remembers the last one's pixel).
    struct Colour {
        const char* name;
        double r, g, b, a;
    };
    const Colour colours[] = {{"translucent", 0.862, 0.878, 0.91, 0.0294},
                              {"opaque", 0.2, 0.6, 0.95, 1},
                              {"half", 1, 0.5, 0.25, 0.5},
                              {"translucent again", 0.862, 0.878, 0.91, 0.0294}};
    const std::vector<int> clips[] = {{10, 6, 50, 30}, {0, 0, 20, 70, 40, 10, 30, 20}};
    ShapeMask m;
    m.x = 5, m.y = 4, m.w = 70, m.h = 55;
    m.mask = cairo_image_surface_create(CAIRO_FORMAT_A8, m.w, m.h);
    scribble(m.mask, 29);
    // A block covered whole, as inside a panel, from an odd column on.
    cairo_surface_flush(m.mask);
    for (int y = 10; y < 30; ++y)
        std::memset(cairo_image_surface_get_data(m.mask) + y * cairo_image_surface_get_stride(m.mask) + 7, 255, 50);
    cairo_surface_mark_dirty(m.mask);
    for (const Colour& c : colours)
        for (const auto& clip : clips) {
            SCOPED_TRACE(c.name);
            const int offset = clip.size() > 4 ? -6 : 0;  // the two-rectangle clip into a picture drawn apart
            auto plain = [&] { return cairo_pattern_create_rgba(c.r, c.g, c.b, c.a); };
            EachBuild([&] {
                EXPECT_EQ(differingThroughMask(offset, offset / 3, clip, 31, m, plain, kv::canvas::detail::compositeSolid),
                          0);
            });
        }
    cairo_surface_destroy(m.mask);
}

TEST(Resample, TheWideBuildGivesTheBaselineBuildsPixels) {
    if (!kv::canvas::detail::wideResample) GTEST_SKIP() << "this processor has no AVX2: only the baseline build runs";
    struct Stretch {
        const char* name;
        int pw, ph, w, h;
        cairo_matrix_t toPicture;  // xx, yx, xy, yy, x0, y0
        bool repeat;
    };
    const Stretch stretches[] = {
        {"shrunk over a box", 321, 272, 217, 245, {321.0 / 217, 0, 0, 272.0 / 245, 0.3, 0.1}, false},
        {"enlarged", 144, 122, 217, 245, {144.0 / 217, 0, 0, 122.0 / 245, -0.2, 0}, false},
        {"turned onto pixel centres", 63, 140, 140, 63, {0, -1, 1, 0, 0, 140}, false},
        {"turned between pixels", 63, 140, 140, 63, {0, -1, 1, 0, 0, 139.75}, false},
        {"repeated", 37, 29, 150, 90, {0.9, 0, 0, 0.8, -12.4, 7.7}, true},
    };
    for (const Stretch& t : stretches) {
        SCOPED_TRACE(t.name);
        cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, t.pw, t.ph);
        scribble(picture, 41);
        std::vector<uint32_t> got[2];
        for (int wide = 0; wide < 2; ++wide) {
            kv::canvas::detail::wideResample = wide != 0;
            kv::canvas::detail::StretchScratch scratch;
            cairo_surface_t* area = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, t.w, t.h);
            EXPECT_TRUE(kv::canvas::detail::resampleInto(scratch, picture, t.toPicture, 3, 5, t.repeat, area));
            cairo_surface_flush(area);
            const auto* d = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(area));
            got[wide].assign(d, d + size_t(cairo_image_surface_get_stride(area) / 4) * size_t(t.h));
            cairo_surface_destroy(area);
        }
        kv::canvas::detail::wideResample = true;
        EXPECT_EQ(got[0], got[1]);
        cairo_surface_destroy(picture);
    }
}

TEST(CompositePicture, GivesCairosPixelsOfAPictureLaidOverInsideTheClip) {
    // A kept layer of opaque, translucent and empty pixels, as the canvas lays its layers on.
    struct Case {
        const char* name;
        int offsetX, offsetY;
        std::vector<int> clip;
    };
    const Case cases[] = {
        {"one clip rectangle", 0, 0, {10, 6, 50, 30}},
        {"two clip rectangles, into a picture drawn apart", -5, -9, {0, 0, 21, 70, 40, 11, 31, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int box[4] = {7, 3, 61, 47};
        cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box[2], box[3]);
        scribble(layer, 19);
        // An opaque block, as a panel's background, from an odd column on.
        cairo_surface_flush(layer);
        for (int y = 5; y < 30; ++y)
            for (int x = 3; x < 50; ++x)
                cairo_image_surface_get_data(layer)[y * cairo_image_surface_get_stride(layer) + 4 * x + 3] = 255;
        cairo_surface_mark_dirty(layer);
        EachBuild([&] {
            EXPECT_EQ(differingPixels(c.offsetX, c.offsetY, c.clip, 23, [&](cairo_t* cr, bool own) {
                          if (own) {
                              EXPECT_TRUE(kv::canvas::detail::compositePicture(cr, layer, box));
                          } else {
                              cairo_set_source_surface(cr, layer, box[0], box[1]);
                              cairo_rectangle(cr, box[0], box[1], box[2], box[3]);
                              cairo_fill(cr);
                          }
                      }),
                      0);
        });
        cairo_surface_destroy(layer);
    }
}

TEST(CompositeAlongAxis, LeavesEverythingElseToCairo) {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
    cairo_t* cr = cairo_create(target);
    cairo_rectangle(cr, 0, 0, 10, 10);
    cairo_clip(cr);
    ShapeMask m;
    m.w = m.h = 10;
    m.mask = cairo_image_surface_create(CAIRO_FORMAT_A8, 10, 10);
    cairo_surface_t* square = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_pattern_t* solid = cairo_pattern_create_rgba(1, 0, 0, 1);
    cairo_pattern_t* picture = cairo_pattern_create_for_surface(square);
    cairo_pattern_set_extend(picture, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(picture, CAIRO_FILTER_NEAREST);
    EXPECT_FALSE(kv::canvas::detail::compositeAlongAxis(cr, solid, m)) << "a plain colour";
    EXPECT_FALSE(kv::canvas::detail::compositeSolid(cr, picture, m)) << "a picture";
    EXPECT_FALSE(kv::canvas::detail::compositeAlongAxis(cr, picture, m)) << "a picture of more than one row and column";
    cairo_surface_t* column = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 4);
    cairo_pattern_t* stretched = cairo_pattern_create_for_surface(column);
    cairo_pattern_set_extend(stretched, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(stretched, CAIRO_FILTER_NEAREST);
    cairo_matrix_t half;
    cairo_matrix_init_translate(&half, 0, 0.5);
    cairo_pattern_set_matrix(stretched, &half);
    EXPECT_FALSE(kv::canvas::detail::compositeAlongAxis(cr, stretched, m)) << "a column placed between pixels";
    cairo_reset_clip(cr);
    cairo_rectangle(cr, 0.5, 0, 10, 10);
    cairo_clip(cr);
    cairo_matrix_init_identity(&half);
    cairo_pattern_set_matrix(stretched, &half);
    EXPECT_FALSE(kv::canvas::detail::compositeAlongAxis(cr, stretched, m)) << "a clip between pixels";
    for (cairo_pattern_t* p : {solid, picture, stretched}) cairo_pattern_destroy(p);
    for (cairo_surface_t* s : {square, column, m.mask}) cairo_surface_destroy(s);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
}

}  // namespace composite
