// Paths, paints, state and frames of the canvas, rasterised with Cairo.
#include "internal.h"

#include "kv/sys.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <tuple>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

using namespace kv::canvas::detail;

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kKappa = 0.5522847493f;  // bezier handle length of a quarter circle

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

NVGpaint solidPaint(NVGcolor c) {
    NVGpaint p;
    p.kind = kSolid;
    p.innerColor = c;
    p.outerColor = c;
    return p;
}

void transformPoint(const float* t, float x, float y, float& ox, float& oy) {
    ox = x * t[0] + y * t[2] + t[4];
    oy = x * t[1] + y * t[3] + t[5];
}

cairo_matrix_t toCairo(const float* t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t[0], t[1], t[2], t[3], t[4], t[5]);
    return m;
}

cairo_operator_t cairoOperator(int op) {
    switch (op) {
        case NVG_SOURCE_IN: return CAIRO_OPERATOR_IN;
        case NVG_SOURCE_OUT: return CAIRO_OPERATOR_OUT;
        case NVG_ATOP: return CAIRO_OPERATOR_ATOP;
        case NVG_DESTINATION_OVER: return CAIRO_OPERATOR_DEST_OVER;
        case NVG_DESTINATION_IN: return CAIRO_OPERATOR_DEST_IN;
        case NVG_DESTINATION_OUT: return CAIRO_OPERATOR_DEST_OUT;
        case NVG_DESTINATION_ATOP: return CAIRO_OPERATOR_DEST_ATOP;
        case NVG_LIGHTER: return CAIRO_OPERATOR_ADD;
        case NVG_COPY: return CAIRO_OPERATOR_SOURCE;
        case NVG_XOR: return CAIRO_OPERATOR_XOR;
        default: return CAIRO_OPERATOR_OVER;
    }
}

void reverse(SubPath& sp) {
    if (sp.segs.empty()) return;
    std::vector<Segment> out;
    out.reserve(sp.segs.size());
    float nx0 = sp.segs.back().x, ny0 = sp.segs.back().y;
    for (int i = int(sp.segs.size()) - 1; i >= 0; --i) {
        const Segment& s = sp.segs[size_t(i)];
        Segment r;
        r.curve = s.curve;
        r.c1x = s.c2x;
        r.c1y = s.c2y;
        r.c2x = s.c1x;
        r.c2y = s.c1y;
        if (i > 0) {
            r.x = sp.segs[size_t(i - 1)].x;
            r.y = sp.segs[size_t(i - 1)].y;
        } else {
            r.x = sp.x0;
            r.y = sp.y0;
        }
        out.push_back(r);
    }
    sp.x0 = nx0;
    sp.y0 = ny0;
    sp.segs = std::move(out);
}

void addSubPath(cairo_t* cr, const SubPath& sp) {
    cairo_move_to(cr, sp.x0, sp.y0);
    for (const auto& s : sp.segs) {
        if (s.curve)
            cairo_curve_to(cr, s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y);
        else
            cairo_line_to(cr, s.x, s.y);
    }
    if (sp.closed) cairo_close_path(cr);
}

void buildCairoPath(NVGcontext* ctx, cairo_t* cr, bool enforceWinding) {
    cairo_new_path(cr);
    for (const auto& sp : ctx->path) {
        if (enforceWinding && sp.segs.size() >= 2) {
            float a = polygonArea(sp);
            if ((sp.winding == NVG_CCW && a > 0) || (sp.winding == NVG_CW && a < 0)) {
                SubPath turned = sp;
                reverse(turned);
                addSubPath(cr, turned);
                continue;
            }
        }
        addSubPath(cr, sp);
    }
}

void addStops(cairo_pattern_t* p, const NVGpaint& paint, float alpha) {
    const NVGcolor& a = paint.innerColor;
    const NVGcolor& b = paint.outerColor;
    cairo_pattern_add_color_stop_rgba(p, 0, a.r, a.g, a.b, a.a * alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, b.r, b.g, b.b, b.a * alpha);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
}

// Device pixels -> paint space of a paint whose xform is already in device pixels.
bool inversePaint(const NVGpaint& paint, cairo_matrix_t& m) {
    float inv[6];
    if (!nvgTransformInverse(inv, paint.xform)) return false;
    m = toCairo(inv);
    return true;
}

// ---- cache of per-pixel paints ----

constexpr size_t kPaintCacheBytes = size_t(48) << 20;
constexpr size_t kPaintCacheEntries = 48;

void destroyPaint(CachedPaint& e) {
    if (e.pattern) cairo_pattern_destroy(e.pattern);
    e.pattern = nullptr;
}

// Drops the least recently used paints until the cache is within its limits.
void trimPaints(NVGcontext* ctx) {
    auto& cache = ctx->paintCache;
    for (;;) {
        size_t bytes = 0;
        for (const auto& e : cache) bytes += e.bytes;
        if (bytes <= kPaintCacheBytes && cache.size() <= kPaintCacheEntries) return;
        auto oldest = std::min_element(cache.begin(), cache.end(),
                                       [](const CachedPaint& a, const CachedPaint& b) { return a.lastUse < b.lastUse; });
        destroyPaint(*oldest);
        cache.erase(oldest);
    }
}

// The entry for a key, made (without a pattern) when it is new; null when caching is off.
CachedPaint* findPaint(NVGcontext* ctx, const PaintKey& key, bool& isNew) {
    isNew = false;
    if (!ctx->paintCacheOn) return nullptr;
    ++ctx->paintClock;
    for (auto& e : ctx->paintCache)
        if (e.key == key) {
            e.lastUse = ctx->paintClock;
            return &e;
        }
    isNew = true;
    CachedPaint e;
    e.key = key;
    e.lastUse = ctx->paintClock;
    ctx->paintCache.push_back(e);
    trimPaints(ctx);  // after the push, so the limit holds; the new entry is the newest and stays
    return &ctx->paintCache.back();
}

// Keeps a pattern in its entry (the cache holds its own reference) and trims the cache.
void storePaint(NVGcontext* ctx, CachedPaint* e, cairo_pattern_t* p, size_t bytes) {
    destroyPaint(*e);
    e->pattern = cairo_pattern_reference(p);
    e->bytes = bytes;
    trimPaints(ctx);
}

// An image's kept stretches; with `refreshable`, only those that cannot be brought up to date
// in the rows that changed (see stretchedImage).
void dropImagePaints(NVGcontext* ctx, int image, const kv::canvas::detail::Image* refreshable = nullptr) {
    auto& cache = ctx->paintCache;
    for (auto it = cache.begin(); it != cache.end();)
        if (it->key.kind == kImage && it->key.image == image &&
            !(refreshable && it->resampled && it->version == refreshable->changedSince)) {
            destroyPaint(*it);
            it = cache.erase(it);
        } else {
            ++it;
        }
}

void clearPaints(NVGcontext* ctx) {
    for (auto& e : ctx->paintCache) destroyPaint(e);
    ctx->paintCache.clear();
}

// Whole device pixels of an area, clamped to the frame; false when empty.
bool deviceArea(NVGcontext* ctx, double x1, double y1, double x2, double y2, int& ix0, int& iy0, int& w, int& h) {
    ix0 = std::max(0, int(std::floor(x1)));
    iy0 = std::max(0, int(std::floor(y1)));
    int ix1 = std::min(ctx->pw, int(std::ceil(x2))), iy1 = std::min(ctx->ph, int(std::ceil(y2)));
    w = ix1 - ix0;
    h = iy1 - iy0;
    return w > 0 && h > 0;
}

// The area a fill or stroke of the current Cairo path can touch, inside the clip.
bool paintedArea(NVGcontext* ctx, bool stroke, int& ix0, int& iy0, int& w, int& h) {
    double x1, y1, x2, y2;
    if (stroke)
        cairo_stroke_extents(ctx->cr, &x1, &y1, &x2, &y2);
    else
        cairo_fill_extents(ctx->cr, &x1, &y1, &x2, &y2);
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(ctx->cr, &cx1, &cy1, &cx2, &cy2);
    return deviceArea(ctx, std::max(x1, cx1), std::max(y1, cy1), std::min(x2, cx2), std::min(y2, cy2), ix0, iy0, w, h);
}

// The device box a paint is drawn in: area (x, y, w, h) when given, else the path's.
bool shapeArea(NVGcontext* ctx, bool stroke, int& ix0, int& iy0, int& w, int& h);

bool paintBox(NVGcontext* ctx, const int* area, bool stroke, int& ix0, int& iy0, int& w, int& h) {
    if (!area && ctx->retained) {
        // The control points bound the shape as well, without Cairo working out its outline.
        if (!shapeArea(ctx, stroke, ix0, iy0, w, h)) return false;
        double cx1, cy1, cx2, cy2;
        cairo_clip_extents(ctx->cr, &cx1, &cy1, &cx2, &cy2);
        return deviceArea(ctx, std::max(double(ix0), cx1), std::max(double(iy0), cy1), std::min(double(ix0 + w), cx2),
                          std::min(double(iy0 + h), cy2), ix0, iy0, w, h);
    }
    if (!area) return paintedArea(ctx, stroke, ix0, iy0, w, h);
    ix0 = area[0];
    iy0 = area[1];
    w = area[2];
    h = area[3];
    return true;
}

// The device pixels the current path can touch, from its control points, the pen, the scissors
// and the frame: unlike the Cairo clip, the same whatever part of the frame is painted.
bool shapeArea(NVGcontext* ctx, bool stroke, int& ix0, int& iy0, int& w, int& h) {
    const State& s = state(ctx);
    float b[4];
    controlBounds(ctx->path, b[0], b[1], b[2], b[3]);
    float alpha = s.alpha;
    const float pad = stroke ? strokePad(s, deviceStrokeWidth(ctx, s, alpha)) : 1.0f;
    b[0] -= pad, b[1] -= pad, b[2] += pad, b[3] += pad;
    clipToScissors(s, b[0], b[1], b[2], b[3]);
    if (!(b[0] < b[2] && b[1] < b[3])) return false;
    return deviceArea(ctx, b[0], b[1], b[2], b[3], ix0, iy0, w, h);
}

// A pattern of the freshly written image `img` (taken over), placed with its top left at the
// device pixel (ix0, iy0).
cairo_pattern_t* devicePattern(cairo_surface_t* img, int ix0, int iy0) {
    cairo_surface_mark_dirty(img);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(img);
    cairo_surface_destroy(img);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -ix0, -iy0);
    cairo_pattern_set_matrix(p, &m);
    return p;
}

// Box gradient: a rounded-rectangle distance field computed per pixel over the area to be
// painted. Returns an owned pattern placed in device space, or null when nothing shows.
cairo_pattern_t* boxPattern(NVGcontext* ctx, const NVGpaint& paint, float alpha, int ix0, int iy0, int w, int h) {
    float inv[6];
    if (!nvgTransformInverse(inv, paint.xform)) return nullptr;
    const NVGcolor& a = paint.innerColor;
    const NVGcolor& b = paint.outerColor;
    float pa[4] = {a.r * a.a * alpha, a.g * a.a * alpha, a.b * a.a * alpha, a.a * alpha};
    float pb[4] = {b.r * b.a * alpha, b.g * b.a * alpha, b.b * b.a * alpha, b.a * alpha};
    float ex = paint.extent[0] - paint.radius, ey = paint.extent[1] - paint.radius;
    float feather = std::max(paint.feather, 1e-4f);

    PaintKey key;
    key.kind = kBox;
    key.ix0 = ix0;
    key.iy0 = iy0;
    key.w = w;
    key.h = h;
    const float numbers[18] = {paint.xform[0], paint.xform[1], paint.xform[2], paint.xform[3], paint.xform[4],
                               paint.xform[5], ex, ey, paint.radius, feather, pa[0], pa[1], pa[2], pa[3], pb[0],
                               pb[1], pb[2], pb[3]};
    std::copy(std::begin(numbers), std::end(numbers), key.numbers);
    bool isNew = false;
    CachedPaint* cached = findPaint(ctx, key, isNew);
    if (cached && cached->pattern) return cairo_pattern_reference(cached->pattern);

    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(img);
    unsigned char* data = cairo_image_surface_get_data(img);
    int stride = cairo_image_surface_get_stride(img);
    auto pack = [&](float t) {
        auto ch = [&](int k) { return uint32_t(clampf(pa[k] + (pb[k] - pa[k]) * t, 0, 1) * 255.0f + 0.5f); };
        return (ch(3) << 24) | (ch(0) << 16) | (ch(1) << 8) | ch(2);
    };
    const uint32_t inner = pack(0), outer = pack(1);
    // Distances at or below -feather/2 give the inner colour, at or above +feather/2 the outer.
    const float lo = -feather * 0.5f, hi = feather * 0.5f, invFeather = 1.0f / feather;
    // A retained frame paints parts of an area: each pixel from its own place, never summed
    // along the row from where the part starts.
    const bool exact = ctx->retained;
    for (int j = 0; j < h; ++j) {
        auto* row = reinterpret_cast<uint32_t*>(data + j * stride);
        float dy = float(iy0 + j) + 0.5f;
        float px = (float(ix0) + 0.5f) * inv[0] + dy * inv[2] + inv[4];
        float py = (float(ix0) + 0.5f) * inv[1] + dy * inv[3] + inv[5];
        for (int i = 0; i < w; ++i, px += inv[0], py += inv[1]) {
            if (exact) {
                const float dx = float(ix0 + i) + 0.5f;
                px = dx * inv[0] + dy * inv[2] + inv[4];
                py = dx * inv[1] + dy * inv[3] + inv[5];
            }
            float qx = std::fabs(px) - ex, qy = std::fabs(py) - ey;
            float dist;
            if (qx <= 0 && qy <= 0) {
                dist = std::max(qx, qy) - paint.radius;
            } else {
                float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
                dist = std::sqrt(ox * ox + oy * oy) - paint.radius;
            }
            row[i] = dist <= lo ? inner : dist >= hi ? outer : pack((dist - lo) * invFeather);
        }
    }
    cairo_pattern_t* p = devicePattern(img, ix0, iy0);
    if (cached) storePaint(ctx, cached, p, size_t(stride) * size_t(h));
    return p;
}

// Linear and radial gradients of a retained frame, computed per pixel over the area painted.
// Cairo's gradients shift by a level here and there with where the painted area starts; a frame
// painted in parts must give the pixels a whole one does. Colours blend as Cairo's do (alpha
// and the plain colour apart, then premultiplied).
cairo_pattern_t* exactGradient(NVGcontext* ctx, const NVGpaint& paint, float alpha, int ix0, int iy0, int w, int h) {
    float inv[6];
    if (!nvgTransformInverse(inv, paint.xform) || w <= 0 || h <= 0) return nullptr;
    const NVGcolor& a = paint.innerColor;
    const NVGcolor& b = paint.outerColor;
    const float a0 = clampf(a.a * alpha, 0, 1), a1 = clampf(b.a * alpha, 0, 1);
    auto pack = [&](float t) {
        const float al = a0 + (a1 - a0) * t;
        auto ch = [&](float c0, float c1) { return uint32_t(clampf((c0 + (c1 - c0) * t) * al, 0, 1) * 255.0f + 0.5f); };
        return (uint32_t(al * 255.0f + 0.5f) << 24) | (ch(a.r, b.r) << 16) | (ch(a.g, b.g) << 8) | ch(a.b, b.b);
    };
    const bool radial = paint.kind == kRadial;
    // A linear gradient along one axis is the same along the other: one column (or row) of it
    // stretched by Cairo's edge padding, sampled at whole pixels, gives every pixel its value.
    const bool alongY = !radial && inv[1] == 0, alongX = !radial && !alongY && inv[3] == 0;
    // Those span the frame, so the same gradient is kept for the next frames whatever part of
    // it they paint.
    if (alongY) ix0 = 0, iy0 = 0, h = ctx->ph;
    if (alongX) ix0 = 0, iy0 = 0, w = ctx->pw;
    const int pw = alongY ? 1 : w, ph = alongX ? 1 : h;
    CachedPaint* cached = nullptr;
    if (alongY || alongX) {
        PaintKey key;
        key.kind = 16 + paint.kind;
        key.w = pw;
        key.h = ph;
        const float numbers[18] = {paint.xform[0], paint.xform[1], paint.xform[2], paint.xform[3], paint.xform[4],
                                   paint.xform[5], a.r, a.g, a.b, a.a, b.r, b.g, b.b, b.a, alpha};
        std::copy(std::begin(numbers), std::end(numbers), key.numbers);
        bool isNew = false;
        cached = findPaint(ctx, key, isNew);
        if (cached && cached->pattern) return cairo_pattern_reference(cached->pattern);
    }
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return nullptr;
    }
    cairo_surface_flush(img);
    unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    const float inner = paint.radius, span = paint.feather - paint.radius;
    for (int j = 0; j < ph; ++j) {
        auto* row = reinterpret_cast<uint32_t*>(data + j * stride);
        const float dy = float(iy0 + j) + 0.5f;
        for (int i = 0; i < pw; ++i) {
            const float dx = float(ix0 + i) + 0.5f;
            const float px = dx * inv[0] + dy * inv[2] + inv[4];
            const float py = dx * inv[1] + dy * inv[3] + inv[5];
            float t;
            if (radial) {
                const float d = std::sqrt(px * px + py * py);
                t = span > 0 ? (d - inner) / span : (d < paint.feather ? 0.0f : 1.0f);
            } else {
                t = py;  // paint space runs from (0, 0) at the start to (0, 1) at the end
            }
            row[i] = pack(clampf(t, 0, 1));
        }
    }
    cairo_pattern_t* p = devicePattern(img, ix0, iy0);
    cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    if (cached) storePaint(ctx, cached, p, size_t(stride) * size_t(ph));
    return p;
}

// Whether a picture's transform lays it on pixel for pixel: no stretch, whole-pixel shifts.
bool copiesPixels(const cairo_matrix_t& m) {
    return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == std::floor(m.x0) && m.y0 == std::floor(m.y0);
}

// A filtered image stretch costs a resampling pass over every painted pixel. The second
// time the same stretch covers the same device area, it is resampled once into a surface of
// that area, which later frames copy pixel for pixel. Takes ownership of p.
cairo_pattern_t* stretchedImage(NVGcontext* ctx, cairo_pattern_t* p, int image, const kv::canvas::detail::Image& img,
                                bool stroke, const int* area) {
    cairo_matrix_t m;
    cairo_pattern_get_matrix(p, &m);
    const bool exact = copiesPixels(m);
    int ix0, iy0, w, h;
    if (ctx->retained && !exact) {
        // Cairo resamples by a level differently with where the painted part starts: a retained
        // frame resamples once over the whole area the shape may cover and copies from there.
        if (!shapeArea(ctx, stroke, ix0, iy0, w, h)) return p;
    } else {
        if (!ctx->paintCacheOn || exact || (img.flags & NVG_IMAGE_NEAREST)) return p;
        if (!paintBox(ctx, area, stroke, ix0, iy0, w, h)) return p;
    }
    PaintKey key;
    key.kind = kImage;
    key.image = image;
    key.ix0 = ix0;
    key.iy0 = iy0;
    key.w = w;
    key.h = h;
    const double numbers[8] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0, double(cairo_pattern_get_filter(p)),
                               double(cairo_pattern_get_extend(p))};
    std::copy(std::begin(numbers), std::end(numbers), key.numbers);
    bool isNew = false;
    CachedPaint* cached = findPaint(ctx, key, isNew);
    CachedPaint once;
    if (ctx->retained && !exact && !cached) cached = &once;  // resampled all the same, kept nowhere
    if (!cached || (isNew && !ctx->retained)) return p;
    if (cached->pattern && cached->version != img.version) {
        // Stretched from an older picture: the rows that read what changed since are done
        // again, when all of that is known; else the whole stretch.
        cairo_surface_t* area = nullptr;
        const int rows[2] = {img.changed[1], img.changed[3]};
        const bool partial = cached->resampled && cached->version == img.changedSince && img.changed[3] > img.changed[1] &&
                             cairo_pattern_get_surface(cached->pattern, &area) == CAIRO_STATUS_SUCCESS &&
                             resampleInto(ctx->stretch, img.surface, m, ix0, iy0,
                                          cairo_pattern_get_extend(p) == CAIRO_EXTEND_REPEAT, area, rows);
        if (partial)
            cached->version = img.version;
        else
            destroyPaint(*cached);
    }
    if (!cached->pattern) {
        cairo_surface_t* area = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(area) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(area);
            return p;
        }
        const cairo_extend_t extend = cairo_pattern_get_extend(p);
        const bool separable = ctx->retained && (extend == CAIRO_EXTEND_PAD || extend == CAIRO_EXTEND_REPEAT) &&
                               cairo_pattern_get_filter(p) != CAIRO_FILTER_NEAREST;
        cached->resampled =
            separable && resampleInto(ctx->stretch, img.surface, m, ix0, iy0, extend == CAIRO_EXTEND_REPEAT, area);
        cached->version = img.version;
        if (!cached->resampled) {
            cairo_matrix_t shift, toImage;
            cairo_matrix_init_translate(&shift, ix0, iy0);
            cairo_matrix_multiply(&toImage, &shift, &m);
            cairo_pattern_set_matrix(p, &toImage);
            cairo_t* cr = cairo_create(area);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source(cr, p);
            cairo_paint(cr);
            cairo_destroy(cr);
        }
        cairo_surface_flush(area);
        cairo_pattern_t* copy = cairo_pattern_create_for_surface(area);
        cairo_matrix_t back;
        cairo_matrix_init_translate(&back, -ix0, -iy0);
        cairo_pattern_set_matrix(copy, &back);
        cairo_pattern_set_filter(copy, CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(copy, CAIRO_EXTEND_PAD);
        if (cached != &once) storePaint(ctx, cached, copy, size_t(cairo_image_surface_get_stride(area)) * size_t(h));
        cairo_surface_destroy(area);
        cairo_pattern_destroy(p);
        return copy;
    }
    cairo_pattern_destroy(p);
    return cairo_pattern_reference(cached->pattern);
}

}  // namespace

bool kv::canvas::detail::stretchFollowsArea(NVGcontext* ctx, const NVGpaint& paint) {
    if (paint.kind != kImage) return false;
    auto it = ctx->images.find(paint.image);
    cairo_matrix_t m, tidy;
    if (it == ctx->images.end() || !pictureMatrix(paint, it->second, m)) return false;
    // As stretchedImage tells them: a copy pixel for pixel, or the canvas's own filter.
    bool turned = false;
    return !copiesPixels(m) && ((it->second.flags & NVG_IMAGE_NEAREST) || !separableStretch(m, tidy, turned));
}

namespace {

// Makes the pattern for a paint. For an image paint the alpha is returned through
// paintAlpha (Cairo has no per-pattern alpha); other kinds bake it in.
// area, when given, is the device box the paint is drawn in (x, y, w, h); else the current
// path's extents inside the clip.
cairo_pattern_t* makePattern(NVGcontext* ctx, const NVGpaint& paint, float alpha, float& paintAlpha,
                             bool stroke, const int* area = nullptr) {
    paintAlpha = 1.0f;
    cairo_matrix_t m;
    switch (paint.kind) {
        case kLinear:
        case kRadial: {
            if (ctx->retained) {
                int ix0, iy0, w, h;
                if (!paintBox(ctx, area, stroke, ix0, iy0, w, h)) return nullptr;
                return exactGradient(ctx, paint, alpha, ix0, iy0, w, h);
            }
            if (!inversePaint(paint, m)) return nullptr;
            cairo_pattern_t* p = paint.kind == kRadial
                                     ? cairo_pattern_create_radial(0, 0, paint.radius, 0, 0, paint.feather)
                                     : cairo_pattern_create_linear(0, 0, 0, 1);
            addStops(p, paint, alpha);
            cairo_pattern_set_matrix(p, &m);
            return p;
        }
        case kBox: {
            int ix0, iy0, w, h;
            if (!paintBox(ctx, area, stroke, ix0, iy0, w, h)) return nullptr;
            return boxPattern(ctx, paint, alpha, ix0, iy0, w, h);
        }
        case kImage: {
            auto it = ctx->images.find(paint.image);
            if (it == ctx->images.end() || !pictureMatrix(paint, it->second, m)) return nullptr;
            cairo_pattern_t* p = cairo_pattern_create_for_surface(it->second.surface);
            cairo_pattern_set_matrix(p, &m);
            int f = it->second.flags;
            // Cairo repeats both axes or none; one repeat flag repeats both.
            cairo_pattern_set_extend(p, (f & (NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY)) ? CAIRO_EXTEND_REPEAT
                                                                                     : CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(p, (f & NVG_IMAGE_NEAREST) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
            paintAlpha = paint.innerColor.a * alpha;
            noteImageUse(ctx);
            return stretchedImage(ctx, p, paint.image, it->second, stroke, area);
        }
        default: {
            const NVGcolor& c = paint.innerColor;
            return cairo_pattern_create_rgba(c.r, c.g, c.b, c.a * alpha);
        }
    }
}

// ---- kept shape coverage ----
// Cairo spends most of a small shape's time turning its path into coverage, the same every
// frame for a still picture. The coverage is kept as an A8 mask the second time a path is
// drawn and composited through with the paint from then on.

constexpr size_t kMaskBytes = size_t(32) << 20;
constexpr int kMaskPixels = 1 << 21;
constexpr size_t kSmallMask = 128 * 128;
constexpr size_t kPixelsPerVertex = 256;

// What Cairo's rasteriser sees of a path: a point a line, about eight a curve.
size_t pathVertices(const std::vector<SubPath>& path) {
    size_t vertices = 0;
    for (const SubPath& sp : path) {
        vertices += 1;
        for (const Segment& g : sp.segs) vertices += g.curve ? 8 : 1;
    }
    return vertices;
}

void dropMask(NVGcontext* ctx, ShapeMask& m) {
    if (m.mask) cairo_surface_destroy(m.mask);
    m.mask = nullptr;
    ctx->maskBytes -= m.bytes;
    m.bytes = 0;
}

void clearMasks(NVGcontext* ctx) {
    for (auto& [hash, m] : ctx->masks) dropMask(ctx, m);
    ctx->masks.clear();
}

// Forgets the shapes no frame has drawn lately.
void ageMasks(NVGcontext* ctx) {
    ++ctx->frameNumber;
    for (auto it = ctx->masks.begin(); it != ctx->masks.end();)
        if (it->second.lastFrame + 2 < ctx->frameNumber) {
            dropMask(ctx, it->second);
            it = ctx->masks.erase(it);
        } else {
            ++it;
        }
}

// The stroke settings, the scissors and (unless left to a digest) the path, as the mask's key.
void maskKey(NVGcontext* ctx, bool stroke, const State& s, float width, Scratch<float>& key, bool withPath = true) {
    key.clear();
    key.push_back(stroke ? 1.0f : 0.0f);
    key.push_back(s.shapeAntiAlias ? 1.0f : 0.0f);
    if (stroke) {
        key.push_back(width);
        key.push_back(float(s.lineCap));
        key.push_back(float(s.lineJoin));
        key.push_back(s.miterLimit);
    }
    for (const auto& q : s.scissors) key.insert(key.end(), q.begin(), q.end());
    key.push_back(float(s.scissors.size()));
    if (!withPath) return;
    for (const SubPath& sp : ctx->path) {
        key.push_back(float(sp.segs.size()));
        key.push_back(sp.x0);
        key.push_back(sp.y0);
        key.push_back(sp.closed ? 1.0f : 0.0f);
        key.push_back(float(sp.winding));
        for (const Segment& g : sp.segs) {
            if (g.curve) {
                key.push_back(1.0f);
                key.push_back(g.c1x);
                key.push_back(g.c1y);
                key.push_back(g.c2x);
                key.push_back(g.c2y);
            } else {
                key.push_back(0.0f);
            }
            key.push_back(g.x);
            key.push_back(g.y);
        }
    }
}

uint64_t hashFloats(const std::vector<float>& v) {
    uint64_t h = 1469598103934665603ull;
    for (float f : v) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        h = (h ^ bits) * 1099511628211ull;
        h ^= h >> 29;
    }
    return h;
}

void applyScissorTo(cairo_t* cr, const State& s) {
    for (const auto& q : s.scissors) {
        cairo_new_path(cr);
        cairo_move_to(cr, q[0], q[1]);
        for (int i = 2; i < 8; i += 2) cairo_line_to(cr, q[size_t(i)], q[size_t(i + 1)]);
        cairo_close_path(cr);
        cairo_clip(cr);
    }
}

void setStrokeStyle(cairo_t* cr, const State& s, float width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, s.lineCap == NVG_ROUND    ? CAIRO_LINE_CAP_ROUND
                           : s.lineCap == NVG_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.lineJoin == NVG_ROUND   ? CAIRO_LINE_JOIN_ROUND
                            : s.lineJoin == NVG_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, s.miterLimit);
}

// Whether a flattened stroke's points are many for the area its coverage would span.
bool worthPieces(const FlatPath& f, const State& s, float width) {
    float x1 = f.x1, y1 = f.y1, x2 = f.x2, y2 = f.y2;
    const float pad = strokePad(s, width);
    const double area = double(x2 - x1 + 2 * pad) * double(y2 - y1 + 2 * pad);
    // Cairo spends some microseconds a point; compositing the coverage, about a nanosecond a pixel.
    constexpr double kPixelsPerPoint = 2048;
    return area <= double(kSmallMask) || area <= kPixelsPerPoint * double(f.xy.size() / 2);
}

// The device pixels a shape whose points lie in x1..x2, y1..y2 can touch, grown by pad and cut
// to the scissors and the frame; false when none.
bool paddedArea(NVGcontext* ctx, const State& s, float x1, float y1, float x2, float y2, float pad, int& x0, int& y0,
                int& w, int& h) {
    x1 -= pad;
    y1 -= pad;
    x2 += pad;
    y2 += pad;
    clipToScissors(s, x1, y1, x2, y2);
    return deviceArea(ctx, x1, y1, x2, y2, x0, y0, w, h);
}

// The coverage of a stroke drawn this once, from its flattened points (stroke.cpp), into m:
// 1 when drawn, 0 when nothing of it shows, -1 when it is too large and Cairo should stroke it.
int strokeOnce(NVGcontext* ctx, const State& s, const FlatPath& f, float width, ShapeMask& m) {
    int x0, y0, w, h;
    if (!paddedArea(ctx, s, f.x1, f.y1, f.x2, f.y2, strokePad(s, width), x0, y0, w, h)) return 0;
    if (ctx->replayClip[2] > 0) {
        // Only the part being painted again: each pixel's coverage is its own, wherever the
        // area starts.
        const int* c = ctx->replayClip;
        const int x1 = std::min(x0 + w, c[0] + c[2]), y1 = std::min(y0 + h, c[1] + c[3]);
        x0 = std::max(x0, c[0]);
        y0 = std::max(y0, c[1]);
        w = x1 - x0;
        h = y1 - y0;
        if (w <= 0 || h <= 0) return 0;
    }
    if (size_t(w) * size_t(h) > size_t(kMaskPixels) * 4) return -1;
    // Room for eight columns past the last: the coverage is measured eight columns at a time.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w + 7);
    ctx->strokeMask.assign(size_t(stride) * size_t(h), 0);
    rasterStroke(ctx, s, f, width, ctx->strokeMask.data(), stride, x0, y0, w, h);
    m.mask = cairo_image_surface_create_for_data(ctx->strokeMask.data(), CAIRO_FORMAT_A8, w, h, stride);
    if (cairo_surface_status(m.mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(m.mask);
        m.mask = nullptr;
        return -1;
    }
    m.hold(m.mask, x0, y0, w, h);
    return 1;
}

// An empty A8 coverage of w x h pixels; null when it cannot be had.
cairo_surface_t* newCoverage(int w, int h) {
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) return mask;
    cairo_surface_destroy(mask);
    return nullptr;
}

// A stroke's coverage from its flattened points into the A8 `mask` whose top left is (x0, y0).
void strokeInto(NVGcontext* ctx, const State& s, const FlatPath& f, float width, cairo_surface_t* mask, int x0, int y0) {
    cairo_surface_flush(mask);
    rasterStroke(ctx, s, f, width, cairo_image_surface_get_data(mask), cairo_image_surface_get_stride(mask), x0, y0,
                 cairo_image_surface_get_width(mask), cairo_image_surface_get_height(mask));
    cairo_surface_mark_dirty(mask);
}

// Cairo's coverage of the current path, clipped by the scissors, into an A8 `mask` whose top left
// is (x0, y0) on the canvas.
void cairoMask(NVGcontext* ctx, cairo_surface_t* mask, bool stroke, const State& s, float width, int x0, int y0) {
    cairo_t* mc = cairo_create(mask);
    cairo_translate(mc, -x0, -y0);
    applyScissorTo(mc, s);
    cairo_set_antialias(mc, s.shapeAntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    buildCairoPath(ctx, mc, !stroke);
    cairo_set_source_rgba(mc, 0, 0, 0, 1);
    if (stroke) {
        setStrokeStyle(mc, s, width);
        cairo_stroke(mc);
    } else {
        cairo_set_fill_rule(mc, CAIRO_FILL_RULE_WINDING);
        cairo_fill(mc);
    }
    cairo_destroy(mc);
    cairo_surface_flush(mask);
}

// The kept coverage of the current path, clipped by the scissors, as it is about to be filled
// or stroked; null when it is drawn directly (first sight, too big for what it holds). A stroke
// with flattened points is rasterised from them, as it is when drawn directly.
const ShapeMask* shapeMask(NVGcontext* ctx, bool stroke, const State& s, float width, const FlatPath* flat) {
    if (!ctx->paintCacheOn || s.compositeOp != NVG_SOURCE_OVER) return nullptr;
    // Cairo's coverage through a kept mask differs from its direct drawing by a level here and
    // there, and a retained frame must match a first drawing pixel for pixel; it paints a shape
    // again only where it changed, so a mask of the whole shape would mostly go to waste.
    if (ctx->retained) return nullptr;
    // Bounds from the control points (Cairo's own extents cost nearly a fill), grown by
    // what a stroke's pen, miters and square caps can add, and a pixel for rounding.
    float x1, y1, x2, y2;
    controlBounds(ctx->path, x1, y1, x2, y2);
    const float pad = stroke ? strokePad(s, width) : 1;
    if (!(x1 - pad > -1e6f && y1 - pad > -1e6f && x2 + pad < 1e6f && y2 + pad < 1e6f)) return nullptr;
    int x0, y0, w, h;
    if (!paddedArea(ctx, s, x1, y1, x2, y2, pad, x0, y0, w, h)) return nullptr;
    // A mask is composited over its whole box, where Cairo touches only the shape's spans: a
    // large simple shape (a panel's outline) draws faster directly, a long curve faster kept.
    const size_t vertices = pathVertices(ctx->path);
    const size_t area = size_t(w) * size_t(h);
    if (area > size_t(kMaskPixels) || (area > kSmallMask && area > kPixelsPerVertex * vertices)) return nullptr;
    maskKey(ctx, stroke, s, width, ctx->maskKey);
    const uint64_t hash = hashFloats(ctx->maskKey);
    auto it = ctx->masks.find(hash);
    if (it == ctx->masks.end() || it->second.key != ctx->maskKey) {
        ShapeMask& m = ctx->masks[hash];
        dropMask(ctx, m);
        m.key = ctx->maskKey;
        m.lastFrame = ctx->frameNumber;
        return nullptr;
    }
    ShapeMask& m = it->second;
    m.lastFrame = ctx->frameNumber;
    if (m.mask) return m.x == x0 && m.y == y0 && m.w == w && m.h == h ? &m : nullptr;
    if (ctx->maskBytes + size_t(w) * size_t(h) > kMaskBytes) return nullptr;
    cairo_surface_t* mask = newCoverage(w, h);
    if (!mask) return nullptr;
    if (flat) {
        strokeInto(ctx, s, *flat, width, mask, x0, y0);
    } else {
        cairoMask(ctx, mask, stroke, s, width, x0, y0);
    }
    m.hold(mask, x0, y0, w, h);
    m.bytes = size_t(cairo_image_surface_get_stride(mask)) * size_t(h);
    ctx->maskBytes += m.bytes;
    return &m;
}

// A stroke drawn unchanged for this many frames in a row keeps its whole coverage: changes
// around it paint parts of it again and again, which then cost no rasterising.
constexpr int kSteadyFrames = 4;

// The kept coverage of the whole of a steady stroke (the retained call being painted), drawn
// from its pieces; null when it is not steady or would not fit.
const ShapeMask* steadyStrokeMask(NVGcontext* ctx, const State& s, float width) {
    const Op* op = ctx->paintingOp;
    if (!op || op->steady < kSteadyFrames || !ctx->paintCacheOn) return nullptr;
    // Apart from wholeMask's entries, which always have a key.
    const uint64_t hash = (op->key ^ 0x5bd1e9955bd1e995ull) * 0x9E3779B97F4A7C15ull ^ op->pathKey;
    auto it = ctx->masks.find(hash);
    if (it != ctx->masks.end() && it->second.mask && it->second.key.empty() && it->second.pathKey == op->pathKey) {
        it->second.lastFrame = ctx->frameNumber;
        return &it->second;
    }
    FlatPath& f = ctx->strokeFlat;
    if (!flattenStroke(ctx, f)) return nullptr;
    int x0, y0, w, h;
    if (!paddedArea(ctx, s, f.x1, f.y1, f.x2, f.y2, strokePad(s, width), x0, y0, w, h)) return nullptr;
    const size_t bytes = size_t(cairo_format_stride_for_width(CAIRO_FORMAT_A8, w)) * size_t(h);
    if (size_t(w) * size_t(h) > size_t(kMaskPixels) || ctx->maskBytes + bytes > kMaskBytes) return nullptr;
    cairo_surface_t* mask = newCoverage(w, h);
    if (!mask) return nullptr;
    strokeInto(ctx, s, f, width, mask, x0, y0);
    ShapeMask& m = ctx->masks[hash];
    dropMask(ctx, m);
    m.key.clear();
    m.pathKey = op->pathKey;
    m.hold(mask, x0, y0, w, h);
    m.bytes = bytes;
    m.lastFrame = ctx->frameNumber;
    ctx->maskBytes += bytes;
    return &m;
}

// Whether every edge of the path, its closing ones too, is level or upright.
bool rectilinear(const std::vector<SubPath>& path) {
    for (const SubPath& sp : path) {
        float px = sp.x0, py = sp.y0;
        for (const Segment& g : sp.segs) {
            if (g.curve || (g.x != px && g.y != py)) return false;
            px = g.x;
            py = g.y;
        }
        if (px != sp.x0 && py != sp.y0) return false;
    }
    return true;
}

// Cuts a box to the part of a retained frame being painted, while one is.
void clipToPart(NVGcontext* ctx, float& x1, float& y1, float& x2, float& y2) {
    if (ctx->replayClip[2] <= 0) return;
    const int* c = ctx->replayClip;
    x1 = std::max(x1, float(c[0])), y1 = std::max(y1, float(c[1]));
    x2 = std::min(x2, float(c[0] + c[2])), y2 = std::min(y2, float(c[1] + c[3]));
}

// The box of the current path's points: a recorded call being painted knows it already.
void pathBounds(NVGcontext* ctx, float& x1, float& y1, float& x2, float& y2) {
    if (const Op* op = ctx->paintingOp)
        x1 = op->bounds[0], y1 = op->bounds[1], x2 = op->bounds[2], y2 = op->bounds[3];
    else
        controlBounds(ctx->path, x1, y1, x2, y2);
}

// The coverage of the whole shape, as Cairo rasterises it with the scissors, for a retained
// frame: kept while the shape is drawn frame after frame, else made for this once (in `once`).
// Null when nothing of it shows.
const ShapeMask* wholeMask(NVGcontext* ctx, bool stroke, const State& s, float width, ShapeMask& once) {
    // A recorded call knows its path's box and digest (the digest by which the frame already
    // tells a changed path): its key leaves the path out.
    const Op* op = ctx->paintingOp;
    float x1, y1, x2, y2;
    pathBounds(ctx, x1, y1, x2, y2);
    int x0, y0, w, h;
    if (!paddedArea(ctx, s, x1, y1, x2, y2, stroke ? strokePad(s, width) : 1, x0, y0, w, h)) return nullptr;
    maskKey(ctx, stroke, s, width, ctx->maskKey, !op);
    const uint64_t pathKey = op ? op->pathKey : 0;
    const uint64_t hash = hashFloats(ctx->maskKey) ^ (pathKey * 0x9E3779B97F4A7C15ull);
    auto it = ctx->masks.find(hash);
    if (it != ctx->masks.end() && it->second.pathKey == pathKey && it->second.key == ctx->maskKey && it->second.mask &&
        it->second.x == x0 && it->second.y == y0 && it->second.w == w && it->second.h == h) {
        it->second.lastFrame = ctx->frameNumber;
        return &it->second;
    }
    cairo_surface_t* mask = newCoverage(w, h);
    if (!mask) return nullptr;
    cairoMask(ctx, mask, stroke, s, width, x0, y0);
    const size_t bytes = size_t(cairo_image_surface_get_stride(mask)) * size_t(h);
    ShapeMask* m = &once;
    if (ctx->paintCacheOn && size_t(w) * size_t(h) <= size_t(kMaskPixels) && ctx->maskBytes + bytes <= kMaskBytes) {
        m = &ctx->masks[hash];
        dropMask(ctx, *m);
        m->key = ctx->maskKey;
        m->pathKey = pathKey;
        ctx->maskBytes += bytes;
        m->bytes = bytes;
        m->lastFrame = ctx->frameNumber;
    }
    m->hold(mask, x0, y0, w, h);
    return m;
}

// Whether a fill under scissors takes its coverage uncut and the scissors' share of each pixel
// on top: the shape's bands, each under a scissor of its own (a level meter's colours under one
// curve), then share one coverage. Only for scissors that are rectangles along the axes, and
// only where the path is long for its area, as a coverage of the whole shape costs its area.
bool uncutFill(NVGcontext* ctx, bool stroke, const State& s) {
    if (stroke || s.scissors.empty() || !rectScissors(s)) return false;
    // The box of the end points alone: a curve's handles reach a little farther, which matters
    // not for this estimate.
    float x1 = 1e30f, y1 = 1e30f, x2 = -1e30f, y2 = -1e30f;
    for (const SubPath& sp : ctx->path) {
        x1 = std::min(x1, sp.x0), y1 = std::min(y1, sp.y0), x2 = std::max(x2, sp.x0), y2 = std::max(y2, sp.y0);
        for (const Segment& g : sp.segs)
            x1 = std::min(x1, g.x), y1 = std::min(y1, g.y), x2 = std::max(x2, g.x), y2 = std::max(y2, g.y);
    }
    const size_t vertices = pathVertices(ctx->path);
    const double area = x2 > x1 && y2 > y1 ? double(x2 - x1) * double(y2 - y1) : 0.0;
    return area <= double(kPixelsPerVertex) * double(vertices);
}

// A retained frame's long fill under scissors, from the canvas's own coverage (fill.cpp) of the
// edges made last: only the part being painted is rasterised, then cut by the scissors' share
// of each pixel. Null when nothing of it shows.
const ShapeMask* ownFillMask(NVGcontext* ctx, const State& s, ShapeMask& once) {
    float x1, y1, x2, y2;
    pathBounds(ctx, x1, y1, x2, y2);
    x1 -= 1, y1 -= 1, x2 += 1, y2 += 1;
    clipToScissors(s, x1, y1, x2, y2);
    clipToPart(ctx, x1, y1, x2, y2);
    int x0, y0, w, h;
    if (!deviceArea(ctx, x1, y1, x2, y2, x0, y0, w, h)) return nullptr;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w);
    if (stride <= 0) return nullptr;
    ctx->cutMask.resize(size_t(stride) * size_t(h));
    rasterFill(ctx, ctx->fillEdges, ctx->cutMask.data(), stride, x0, y0, w, h);
    cutToScissors(ctx, s, ctx->cutMask.data(), stride, x0, y0, w, h);
    cairo_surface_t* cut = cairo_image_surface_create_for_data(ctx->cutMask.data(), CAIRO_FORMAT_A8, w, h, stride);
    if (cairo_surface_status(cut) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(cut);
        return nullptr;
    }
    once.hold(cut, x0, y0, w, h);
    return &once;
}

// The coverage a retained frame paints a shape through: the whole shape's, cut by the scissors
// (see uncutFill), within the part of the frame being painted. Null when nothing of it shows;
// `once` holds what is made for this call alone.
const ShapeMask* retainedMask(NVGcontext* ctx, bool stroke, const State& s, float width, ShapeMask& once) {
    if (!uncutFill(ctx, stroke, s)) return wholeMask(ctx, stroke, s, width, once);
    if (s.shapeAntiAlias) {
        // The edges of a path painted in several parts (bands, changed rectangles) are made once.
        const Op* op = ctx->paintingOp;
        bool ready = op && ctx->fillEdgesKnown && ctx->fillEdgesKey == op->pathKey;
        if (!ready) {
            ready = fillEdges(ctx, ctx->fillEdges);
            ctx->fillEdgesKnown = ready && op;
            ctx->fillEdgesKey = op ? op->pathKey : 0;
        }
        if (ready) return ownFillMask(ctx, s, once);
    }
    State uncut = s;
    uncut.scissors.clear();
    ShapeMask whole;
    const ShapeMask* m = wholeMask(ctx, stroke, uncut, width, whole);
    if (!m) return nullptr;
    float x1 = float(m->x), y1 = float(m->y), x2 = float(m->x + m->w), y2 = float(m->y + m->h);
    clipToScissors(s, x1, y1, x2, y2);
    clipToPart(ctx, x1, y1, x2, y2);
    const int x0 = int(std::floor(x1)), y0 = int(std::floor(y1));
    const int w = int(std::ceil(x2)) - x0, h = int(std::ceil(y2)) - y0;
    // Every byte of it is copied from the whole coverage: kept storage, not a cleared image.
    const int stride = w > 0 && h > 0 ? cairo_format_stride_for_width(CAIRO_FORMAT_A8, w) : 0;
    if (stride > 0) ctx->cutMask.resize(size_t(stride) * size_t(h));
    cairo_surface_t* cut =
        stride > 0 ? cairo_image_surface_create_for_data(ctx->cutMask.data(), CAIRO_FORMAT_A8, w, h, stride) : nullptr;
    if (cut && cairo_surface_status(cut) == CAIRO_STATUS_SUCCESS) {
        const uint8_t* from = cairo_image_surface_get_data(m->mask);
        const int fromStride = cairo_image_surface_get_stride(m->mask);
        uint8_t* to = ctx->cutMask.data();
        for (int y = 0; y < h; ++y)
            std::memcpy(to + size_t(y) * size_t(stride),
                        from + size_t(y0 + y - m->y) * size_t(fromStride) + size_t(x0 - m->x), size_t(w));
        cutToScissors(ctx, s, to, stride, x0, y0, w, h);
        cairo_surface_mark_dirty(cut);
        once.hold(cut, x0, y0, w, h);
    } else if (cut) {
        cairo_surface_destroy(cut);
    }
    if (whole.mask) cairo_surface_destroy(whole.mask);
    return once.mask ? &once : nullptr;
}

void render(NVGcontext* ctx, bool stroke) {
    if (!ctx->cr || ctx->path.empty()) return;
    if (recordPath(ctx, stroke)) return;
    paintPath(ctx, stroke);
}

// A new sub-path at the end of the path, on kept segment storage where there is some.
SubPath& newSub(NVGcontext* ctx) {
    ++ctx->pathEdits;
    SubPath& sp = ctx->path.emplace_back();
    if (!ctx->spareSegs.empty()) {
        sp.segs.swap(ctx->spareSegs.back());
        ctx->spareSegs.pop_back();
    }
    return sp;
}

SubPath& currentSub(NVGcontext* ctx) {
    ++ctx->pathEdits;  // its callers change it
    if (ctx->path.empty()) newSub(ctx);
    return ctx->path.back();
}

void addMove(NVGcontext* ctx, float x, float y) {
    float d[6], dx, dy;
    deviceXform(ctx, d);
    transformPoint(d, x, y, dx, dy);
    SubPath& sp = newSub(ctx);
    sp.x0 = dx;
    sp.y0 = dy;
    ctx->lastUserX = x;
    ctx->lastUserY = y;
}

// Empties the path, keeping its sub-paths' segment storage for the next ones.
void clearPath(NVGcontext* ctx) {
    ++ctx->pathEdits;
    for (SubPath& sp : ctx->path) {
        sp.segs.clear();
        ctx->spareSegs.push_back(std::move(sp.segs));
    }
    ctx->path.clear();
}

void addLine(NVGcontext* ctx, float x, float y) {
    if (ctx->path.empty() || ctx->path.back().closed) {
        addMove(ctx, x, y);
        return;
    }
    float d[6];
    deviceXform(ctx, d);
    Segment s;
    transformPoint(d, x, y, s.x, s.y);
    currentSub(ctx).segs.push_back(s);
    ctx->lastUserX = x;
    ctx->lastUserY = y;
}

void addBezier(NVGcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (ctx->path.empty() || ctx->path.back().closed) addMove(ctx, ctx->lastUserX, ctx->lastUserY);
    float d[6];
    deviceXform(ctx, d);
    Segment s;
    s.curve = true;
    transformPoint(d, c1x, c1y, s.c1x, s.c1y);
    transformPoint(d, c2x, c2y, s.c2x, s.c2y);
    transformPoint(d, x, y, s.x, s.y);
    currentSub(ctx).segs.push_back(s);
    ctx->lastUserX = x;
    ctx->lastUserY = y;
}

}  // namespace

namespace kv::canvas::detail {

bool pictureMatrix(const NVGpaint& paint, const Image& img, cairo_matrix_t& toPicture) {
    if (paint.extent[0] == 0 || paint.extent[1] == 0 || !inversePaint(paint, toPicture)) return false;
    cairo_matrix_t toPixels;
    cairo_matrix_init_scale(&toPixels, img.w / paint.extent[0], img.h / paint.extent[1]);
    cairo_matrix_multiply(&toPicture, &toPicture, &toPixels);
    return true;
}

void forgetKeptPaints(NVGcontext* ctx) {
    clearPaints(ctx);
    clearMasks(ctx);
}

namespace {
// Every scratch buffer of the canvas, to f.
template <class F>
void forEachScratch(NVGcontext* ctx, F&& f) {
    auto flat = [&](FlatPath& p) { f(p.xy), f(p.tan), f(p.starts), f(p.closed), f(p.scratch), f(p.scratchTan); };
    flat(ctx->strokeFlat);
    for (NearFlat& e : ctx->nearFlats) flat(e.flat);
    for (auto* list : {&ctx->coverages, &ctx->lastCoverages})
        for (KeptCoverage& c : *list) f(c.bytes);
    f(ctx->maskKey), f(ctx->layerPlace), f(ctx->strokePieces), f(ctx->strokeRows), f(ctx->strokeCols);
    f(ctx->strokeEdgeCols), f(ctx->strokeMask), f(ctx->cutMask), f(ctx->fillEdges), f(ctx->fillPoints);
    f(ctx->fillSums), f(ctx->fillRowsFrom), f(ctx->fillRowsTo), f(ctx->shownFrame), f(ctx->beforePaint);
    f(ctx->damageBoxes), f(ctx->damageOwners), f(ctx->changedPaths), f(ctx->tightCalls), f(ctx->tightTiles);
    f(ctx->tightBoxes), f(ctx->tightParts), f(ctx->tightAt), f(ctx->tightWas), f(ctx->tightWasStride);
    f(ctx->tightReach), f(ctx->tightHad), f(ctx->coverageBefore), f(ctx->coveragePart), f(ctx->madePart);
    f(ctx->diffTrace), f(ctx->matchA), f(ctx->matchB), f(ctx->itemsA), f(ctx->itemsB), f(ctx->glyphScratch);
    f(ctx->nearRuns), f(ctx->nearMeet);
    ctx->stretch.forEach(f);
}
}  // namespace

void ageScratch(NVGcontext* ctx) {
    const double now = ctx->clock ? ctx->clock()
                                  : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    forEachScratch(ctx, [&](auto& b) { b.age(now); });
}

size_t scratchBytes(NVGcontext* ctx) {
    size_t n = 0;
    forEachScratch(ctx, [&](auto& b) { n += b.heldBytes(); });
    return n;
}

float averageScale(const float* t) {
    float sx = std::sqrt(t[0] * t[0] + t[2] * t[2]);
    float sy = std::sqrt(t[1] * t[1] + t[3] * t[3]);
    return (sx + sy) * 0.5f;
}

float deviceStrokeWidth(NVGcontext* ctx, const State& s, float& alpha) {
    float dx[6];
    for (int i = 0; i < 6; ++i) dx[i] = s.xform[i] * ctx->ratio;
    float width = clampf(s.strokeWidth * averageScale(dx), 0.0f, 200.0f);
    // Hairlines fade rather than vanish, as thin lines do on the GPU canvas.
    if (width < 1.0f) {
        float a = clampf(width, 0.0f, 1.0f);
        alpha *= a * a;
        width = 1.0f;
    }
    return width;
}

// How far a stroke's pixels can reach past its points: the pen, miters and square caps, and a
// pixel for rounding.
float strokePad(const State& s, float width) {
    float reach = width * 0.5f;
    if (s.lineJoin == NVG_MITER) reach *= std::max(1.0f, s.miterLimit);
    if (s.lineCap == NVG_SQUARE) reach = std::max(reach, width * 0.75f);
    return 1 + reach;
}

// Strokes are drawn from their pieces' coverage where they can be (anti-aliased, drawn over,
// cut by rectangles only) and where it pays: far faster than Cairo's stroker on long curves,
// slower on a few long lines round a large area (a panel's outline), whose coverage is
// composited over the whole area. A translucent picture is drawn through a group that the
// scissors cut once more, so those strokes are drawn by Cairo.
bool strokesFromPieces(NVGcontext* ctx, const State& s, float width, FlatPath& f) {
    float alpha = s.alpha;
    deviceStrokeWidth(ctx, s, alpha);
    const bool grouped = s.stroke.kind == kImage && s.stroke.innerColor.a * alpha < 1.0f;
    return !grouped && s.shapeAntiAlias && s.compositeOp == NVG_SOURCE_OVER && rectScissors(s) && flattenStroke(ctx, f) &&
           worthPieces(f, s, width);
}

int quickStrokeMethod(NVGcontext* ctx, const State& s, float width) {
    float alpha = s.alpha;
    deviceStrokeWidth(ctx, s, alpha);
    const bool grouped = s.stroke.kind == kImage && s.stroke.innerColor.a * alpha < 1.0f;
    if (grouped || !s.shapeAntiAlias || s.compositeOp != NVG_SOURCE_OVER || !rectScissors(s)) return 0;
    // Flattened points lie within their control points' box, and every segment that ends
    // farther than twice the merging distance from where it starts adds a point of its own.
    float x1 = 1e30f, y1 = 1e30f, x2 = -1e30f, y2 = -1e30f;
    size_t points = 0;
    auto fits = [&](float x, float y) {
        if (!(std::fabs(x) <= 1e6f && std::fabs(y) <= 1e6f)) return false;  // also NaN
        x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
        return true;
    };
    for (const SubPath& sp : ctx->path) {
        if (sp.segs.empty()) continue;
        if (sp.closed || !fits(sp.x0, sp.y0)) return -1;
        size_t apart = 0;
        float px = sp.x0, py = sp.y0;
        for (const Segment& g : sp.segs) {
            if (g.curve && (!fits(g.c1x, g.c1y) || !fits(g.c2x, g.c2y))) return -1;
            if (!fits(g.x, g.y)) return -1;
            const float dx = g.x - px, dy = g.y - py;
            if (dx * dx + dy * dy > 4e-6f) ++apart;  // points lie within 1e6: no overflow
            px = g.x;
            py = g.y;
        }
        if (apart == 0) return -1;  // it may be a dot, which only Cairo draws
        points += 1 + apart;
    }
    if (points == 0) return -1;
    const float pad = strokePad(s, width);
    const double area = double(x2 - x1 + 2 * pad) * double(y2 - y1 + 2 * pad);
    return area <= double(kSmallMask) || area <= 2048.0 * double(points) ? 1 : -1;
}

// The current path's points near box (grown by reach) for a stroke, or null when they cannot be
// had. The calls of one retained path over one part of the frame share them: points flattened
// for a wider reach serve a narrower one exactly, as the pieces they add lie beyond its reach
// and each piece within it keeps its neighbours, so its cuts and joins.
const FlatPath* nearPoints(NVGcontext* ctx, const float* box, float reach) {
    const Op* op = ctx->paintingOp;
    const float near[4] = {box[0] - reach, box[1] - reach, box[2] + reach, box[3] + reach};
    if (!op || ctx->replayClip[2] <= 0)
        return flattenStroke(ctx, ctx->strokeFlat, near) ? &ctx->strokeFlat : nullptr;
    for (size_t k = 0; k < ctx->nearFlatCount; ++k) {
        const NearFlat& e = ctx->nearFlats[k];
        if (e.pathKey == op->pathKey && e.owner == op->pathOwner && e.reach >= reach &&
            std::equal(box, box + 4, e.box))
            return e.ok ? &e.flat : nullptr;
    }
    constexpr size_t kKept = 16;  // beyond these, the oldest gives way
    if (ctx->nearFlats.size() < kKept) ctx->nearFlats.resize(kKept);
    NearFlat& e = ctx->nearFlats[ctx->nearFlatNext++ % kKept];
    ctx->nearFlatCount = std::min(kKept, ctx->nearFlatCount + 1);
    e.pathKey = op->pathKey;
    e.owner = op->pathOwner;
    std::copy(box, box + 4, e.box);
    e.reach = reach;
    e.ok = flattenStroke(ctx, e.flat, near);
    return e.ok ? &e.flat : nullptr;
}

// Writes the coverage m within the part of the frame being painted to ctx->coverageOut, every
// byte of it (none beyond m).
void takeCoverage(NVGcontext* ctx, const ShapeMask& m) {
    const int* c = ctx->replayClip;
    const int x0 = std::clamp(m.x, c[0], c[0] + c[2]), y0 = std::clamp(m.y, c[1], c[1] + c[3]);
    const int x1 = std::clamp(m.x + m.w, x0, c[0] + c[2]), y1 = std::clamp(m.y + m.h, y0, c[1] + c[3]);
    ctx->coverageGot = ctx->coverageWritten = true;
    cairo_surface_flush(m.mask);
    const uint8_t* from = cairo_image_surface_get_data(m.mask);
    const size_t stride = size_t(cairo_image_surface_get_stride(m.mask));
    for (int y = c[1]; y < c[1] + c[3]; ++y) {
        uint8_t* to = ctx->coverageOut + size_t(y - c[1]) * size_t(ctx->coverageStride);
        if (y < y0 || y >= y1 || x1 <= x0) {
            std::memset(to, 0, size_t(c[2]));
            continue;
        }
        std::memset(to, 0, size_t(x0 - c[0]));
        std::memcpy(to + (x0 - c[0]), from + size_t(y - m.y) * stride + size_t(x0 - m.x), size_t(x1 - x0));
        std::memset(to + (x1 - c[0]), 0, size_t(c[0] + c[2] - x1));
    }
}

void paintPath(NVGcontext* ctx, bool stroke, const FlatPath* known, int method) {
    if (!ctx->cr || ctx->path.empty()) return;
    State& s = state(ctx);
    cairo_t* cr = ctx->cr;
    float alpha = s.alpha;
    float width = 1.0f;
    if (stroke) width = deviceStrokeWidth(ctx, s, alpha);
    // A translucent picture is drawn through a group that the scissors cut once more; kept
    // coverage would cut it once, so those shapes are always drawn directly.
    const NVGpaint& paint = stroke ? s.stroke : s.fill;
    const bool grouped = paint.kind == kImage && paint.innerColor.a * alpha < 1.0f;
    const FlatPath* flat = nullptr;
    // A changed call's coverage where the frame's diff made it; part of a steady stroke painted
    // again comes from its whole kept coverage.
    ShapeMask made;
    const bool part = ctx->retained && ctx->replayClip[2] > 0;
    const ShapeMask* reused = part && !ctx->coverageOut ? madeCoverage(ctx, made) : nullptr;
    if (!reused && stroke && method == 1 && part) reused = steadyStrokeMask(ctx, s, width);
    if (stroke && method == 1 && !reused) {
        flat = known;
        if (!flat) {
            // The pieces near what is painted are enough: the part of a retained frame painted
            // again, within the scissors.
            const int* c = ctx->replayClip;
            float box[4] = {0, 0, float(ctx->pw), float(ctx->ph)};
            if (c[2] > 0) box[0] = float(c[0]), box[1] = float(c[1]), box[2] = float(c[0] + c[2]), box[3] = float(c[1] + c[3]);
            clipToScissors(s, box[0], box[1], box[2], box[3]);
            const float reach = strokePad(s, width) + 1;
            flat = nearPoints(ctx, box, reach);
        }
    } else if (stroke && method < 0 && strokesFromPieces(ctx, s, width, ctx->strokeFlat)) {
        flat = &ctx->strokeFlat;
    }
    ShapeMask once;
    const ShapeMask* kept = reused;
    if (!kept && ctx->retained && !flat) {
        // Cairo's coverage of a shape depends by a level on where a clip cuts it (a cut adds
        // corners, and rows with corners are sampled another way): a retained frame, painted in
        // parts, takes the coverage of the whole shape from a mask and lays the part on through it.
        // Shapes of level and upright lines only come out the same cut or not.
        if (!rectilinear(ctx->path)) {
            kept = retainedMask(ctx, stroke, s, width, once);
            if (!kept) {
                ctx->coverageGot = true;  // nothing of it shows
                return;
            }
        }
    } else if (!kept) {
        kept = grouped ? nullptr : shapeMask(ctx, stroke, s, width, flat);
    }
    if (!kept && flat) {
        const int drawn = strokeOnce(ctx, s, *flat, width, once);
        if (drawn == 0) {
            ctx->coverageGot = true;  // none: the coverage stays empty
            return;
        }
        if (drawn == 1) kept = &once;
    }
    if (ctx->coverageOut) {
        if (kept) takeCoverage(ctx, *kept);
        if (once.mask) cairo_surface_destroy(once.mask);
        return;
    }
    cairo_save(cr);
    int area[4];
    if (kept) {
        // The mask holds the scissors' cut; its box bounds the paint and any group.
        area[0] = kept->x;
        area[1] = kept->y;
        area[2] = kept->w;
        area[3] = kept->h;
        cairo_new_path(cr);
        cairo_rectangle(cr, area[0], area[1], area[2], area[3]);
        cairo_clip(cr);
    } else {
        applyScissor(ctx);
        buildCairoPath(ctx, cr, !stroke);
        if (stroke)
            setStrokeStyle(cr, s, width);
        else
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
    cairo_set_operator(cr, cairoOperator(s.compositeOp));
    cairo_set_antialias(cr, s.shapeAntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    float paintAlpha = 1.0f;
    cairo_pattern_t* p = makePattern(ctx, paint, alpha, paintAlpha, stroke, kept ? area : nullptr);
    if (p) {
        auto draw = [&] {
            if (kept) {
                if (paintAlpha < 1.0f || !(compositeAlongAxis(cr, p, *kept) || compositeSolid(cr, p, *kept)))
                    cairo_mask_surface(cr, kept->mask, kept->x, kept->y);
            } else {
                stroke ? cairo_stroke(cr) : cairo_fill(cr);
            }
        };
        if (paintAlpha >= 1.0f) {
            cairo_set_source(cr, p);
            draw();
        } else {
            cairo_push_group(cr);
            cairo_set_source(cr, p);
            draw();
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, paintAlpha);
        }
        cairo_pattern_destroy(p);
    }
    cairo_new_path(cr);
    cairo_restore(cr);
    if (once.mask) cairo_surface_destroy(once.mask);
    if (made.mask) cairo_surface_destroy(made.mask);
}

void applyScissor(NVGcontext* ctx) {
    for (const auto& q : state(ctx).scissors) {
        cairo_new_path(ctx->cr);
        cairo_move_to(ctx->cr, q[0], q[1]);
        for (int i = 2; i < 8; i += 2) cairo_line_to(ctx->cr, q[size_t(i)], q[size_t(i + 1)]);
        cairo_close_path(ctx->cr);
        cairo_clip(ctx->cr);
    }
}

bool setSourceForText(NVGcontext* ctx, const NVGpaint& paint, float alpha) {
    float paintAlpha = 1;
    NVGpaint p = paint;
    if (p.kind == kBox || p.kind == kImage) p = solidPaint(paint.innerColor);  // no per-pixel paints on glyphs
    int area[4];
    const int* where = nullptr;
    if (ctx->retained && p.kind != kSolid) {
        // Glyphs leave no path: a retained frame's gradient covers what the scissors leave.
        double x1, y1, x2, y2;
        cairo_clip_extents(ctx->cr, &x1, &y1, &x2, &y2);
        if (!deviceArea(ctx, x1, y1, x2, y2, area[0], area[1], area[2], area[3])) return false;
        where = area;
    }
    cairo_pattern_t* pat = makePattern(ctx, p, alpha, paintAlpha, false, where);
    if (!pat) return false;
    cairo_set_source(ctx->cr, pat);
    cairo_pattern_destroy(pat);
    return true;
}

}  // namespace kv::canvas::detail

// ---- context and frames ----------------------------------------------------------------

NVGcontext* nvgCreateCanvas(int flags) {
    auto* ctx = new NVGcontext;
    ctx->flags = flags;
    nvgReset(ctx);
    return ctx;
}

void nvgDeleteCanvas(NVGcontext* ctx) {
    if (!ctx) return;
    for (auto fn : ctx->atDelete) fn(ctx);
    releaseOps(ctx);
    freeLayers(ctx);
    clearPaints(ctx);
    clearMasks(ctx);
    for (auto& [id, img] : ctx->images) cairo_surface_destroy(img.surface);
    for (auto& [k, g] : ctx->glyphs)
        if (g.mask) cairo_surface_destroy(g.mask);
    releaseFonts(ctx);
    if (ctx->cr) cairo_destroy(ctx->cr);
    if (ctx->surface) cairo_surface_destroy(ctx->surface);
    delete ctx;
}

void nvgBeginFrame(NVGcontext* ctx, float windowWidth, float windowHeight, float devicePixelRatio) {
    ageLayers(ctx);
    if (devicePixelRatio <= 0) devicePixelRatio = 1;
    int pw = std::max(1, int(std::ceil(windowWidth * devicePixelRatio - 1e-3f)));
    int ph = std::max(1, int(std::ceil(windowHeight * devicePixelRatio - 1e-3f)));
    if (ctx->recording) {
        // A frame that never ended: its calls show, and the next frame is painted whole.
        paintKeptOps(ctx);
        ctx->recording = false;
        ctx->lastComplete = false;
    }
    bool surfaceNew = false;
    if (!ctx->surface || pw != ctx->pw || ph != ctx->ph) {
        if (ctx->cr) cairo_destroy(ctx->cr);
        if (ctx->surface) cairo_surface_destroy(ctx->surface);
        ctx->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        ctx->cr = cairo_create(ctx->surface);
        ctx->pw = pw;
        ctx->ph = ph;
        surfaceNew = true;
    }
    const bool newRatio = ctx->ratio != devicePixelRatio;
    ctx->ratio = devicePixelRatio;
    if (!ctx->retained) {
        cairo_save(ctx->cr);
        cairo_set_operator(ctx->cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(ctx->cr);
        cairo_restore(ctx->cr);
    }
    ctx->states.clear();
    ctx->keptCount = 0;
    ctx->currentKept = -1;
    nvgReset(ctx);
    clearPath(ctx);
    ageMasks(ctx);
    if (ctx->retained) beginRetainedFrame(ctx, surfaceNew || newRatio);
}

void nvgCancelFrame(NVGcontext* ctx) {
    clearPath(ctx);
    if (ctx->recording) cancelRetainedFrame(ctx);
}

void nvgEndFrame(NVGcontext* ctx) {
    clearPath(ctx);
    if (ctx->recording)
        endRetainedFrame(ctx);
    else
        wholeFrameDamage(ctx);
    // The next frame's changes of the pictures are told from here.
    for (auto& [id, img] : ctx->images) {
        img.changedSince = img.version;
        std::fill(std::begin(img.changed), std::end(img.changed), 0);
    }
    if (ctx->surface) cairo_surface_flush(ctx->surface);
    ageScratch(ctx);
}

// ---- colours ---------------------------------------------------------------------------

NVGcolor nvgRGB(unsigned char r, unsigned char g, unsigned char b) { return nvgRGBA(r, g, b, 255); }
NVGcolor nvgRGBf(float r, float g, float b) { return nvgRGBAf(r, g, b, 1.0f); }
NVGcolor nvgRGBA(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    return NVGcolor{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}
NVGcolor nvgRGBAf(float r, float g, float b, float a) { return NVGcolor{r, g, b, a}; }
NVGcolor nvgTransRGBA(NVGcolor c, unsigned char a) {
    c.a = a / 255.0f;
    return c;
}
NVGcolor nvgTransRGBAf(NVGcolor c, float a) {
    c.a = a;
    return c;
}
NVGcolor nvgLerpRGBA(NVGcolor c0, NVGcolor c1, float u) {
    u = clampf(u, 0, 1);
    float o = 1 - u;
    return NVGcolor{c0.r * o + c1.r * u, c0.g * o + c1.g * u, c0.b * o + c1.b * u, c0.a * o + c1.a * u};
}
NVGcolor nvgHSL(float h, float s, float l) { return nvgHSLA(h, s, l, 255); }
NVGcolor nvgHSLA(float h, float s, float l, unsigned char a) {
    h = std::fmod(h, 1.0f);
    if (h < 0) h += 1;
    s = clampf(s, 0, 1);
    l = clampf(l, 0, 1);
    float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
    float m1 = 2 * l - m2;
    auto hue = [&](float hh) {
        if (hh < 0) hh += 1;
        if (hh > 1) hh -= 1;
        if (hh < 1.0f / 6) return m1 + (m2 - m1) * hh * 6;
        if (hh < 0.5f) return m2;
        if (hh < 2.0f / 3) return m1 + (m2 - m1) * (2.0f / 3 - hh) * 6;
        return m1;
    };
    return NVGcolor{clampf(hue(h + 1.0f / 3), 0, 1), clampf(hue(h), 0, 1), clampf(hue(h - 1.0f / 3), 0, 1), a / 255.0f};
}

// ---- state -----------------------------------------------------------------------------

void nvgSave(NVGcontext* ctx) {
    if (ctx->states.size() >= 64) return;  // a runaway caller cannot grow the stack forever
    ctx->states.push_back(state(ctx));
}
void nvgRestore(NVGcontext* ctx) {
    if (ctx->states.size() > 1) ctx->states.pop_back();
}
void nvgReset(NVGcontext* ctx) {
    State fresh;
    fresh.fill = solidPaint(nvgRGBA(255, 255, 255, 255));
    fresh.stroke = solidPaint(nvgRGBA(0, 0, 0, 255));
    fresh.shapeAntiAlias = (ctx->flags & NVG_ANTIALIAS) != 0;
    state(ctx) = fresh;
}
void nvgShapeAntiAlias(NVGcontext* ctx, int enabled) { state(ctx).shapeAntiAlias = enabled != 0; }
void nvgStrokeColor(NVGcontext* ctx, NVGcolor color) { state(ctx).stroke = solidPaint(color); }
void nvgStrokePaint(NVGcontext* ctx, NVGpaint paint) {
    float d[6];
    deviceXform(ctx, d);
    nvgTransformMultiply(paint.xform, d);
    state(ctx).stroke = paint;
}
void nvgFillColor(NVGcontext* ctx, NVGcolor color) { state(ctx).fill = solidPaint(color); }
void nvgFillPaint(NVGcontext* ctx, NVGpaint paint) {
    float d[6];
    deviceXform(ctx, d);
    nvgTransformMultiply(paint.xform, d);
    state(ctx).fill = paint;
}
void nvgMiterLimit(NVGcontext* ctx, float limit) { state(ctx).miterLimit = limit; }
void nvgStrokeWidth(NVGcontext* ctx, float size) { state(ctx).strokeWidth = size; }
void nvgLineCap(NVGcontext* ctx, int cap) { state(ctx).lineCap = cap; }
void nvgLineJoin(NVGcontext* ctx, int join) { state(ctx).lineJoin = join; }
void nvgGlobalAlpha(NVGcontext* ctx, float alpha) { state(ctx).alpha = clampf(alpha, 0, 1); }
void nvgGlobalCompositeOperation(NVGcontext* ctx, int op) { state(ctx).compositeOp = op; }

// ---- transforms ------------------------------------------------------------------------

void nvgTransformIdentity(float* t) {
    t[0] = 1; t[1] = 0; t[2] = 0; t[3] = 1; t[4] = 0; t[5] = 0;
}
void nvgTransformTranslate(float* t, float tx, float ty) {
    nvgTransformIdentity(t);
    t[4] = tx;
    t[5] = ty;
}
void nvgTransformScale(float* t, float sx, float sy) {
    nvgTransformIdentity(t);
    t[0] = sx;
    t[3] = sy;
}
void nvgTransformRotate(float* t, float a) {
    float cs = std::cos(a), sn = std::sin(a);
    t[0] = cs; t[1] = sn; t[2] = -sn; t[3] = cs; t[4] = 0; t[5] = 0;
}
void nvgTransformSkewX(float* t, float a) {
    nvgTransformIdentity(t);
    t[2] = std::tan(a);
}
void nvgTransformSkewY(float* t, float a) {
    nvgTransformIdentity(t);
    t[1] = std::tan(a);
}
// t = t then s (s applied after t).
void nvgTransformMultiply(float* t, const float* s) {
    float t0 = t[0] * s[0] + t[1] * s[2];
    float t2 = t[2] * s[0] + t[3] * s[2];
    float t4 = t[4] * s[0] + t[5] * s[2] + s[4];
    t[1] = t[0] * s[1] + t[1] * s[3];
    t[3] = t[2] * s[1] + t[3] * s[3];
    t[5] = t[4] * s[1] + t[5] * s[3] + s[5];
    t[0] = t0;
    t[2] = t2;
    t[4] = t4;
}
void nvgTransformPremultiply(float* t, const float* s) {
    float s2[6];
    std::memcpy(s2, s, sizeof(float) * 6);
    nvgTransformMultiply(s2, t);
    std::memcpy(t, s2, sizeof(float) * 6);
}
int nvgTransformInverse(float* inv, const float* t) {
    double det = double(t[0]) * t[3] - double(t[2]) * t[1];
    if (det > -1e-12 && det < 1e-12) {
        nvgTransformIdentity(inv);
        return 0;
    }
    double id = 1.0 / det;
    inv[0] = float(t[3] * id);
    inv[2] = float(-t[2] * id);
    inv[4] = float((double(t[2]) * t[5] - double(t[3]) * t[4]) * id);
    inv[1] = float(-t[1] * id);
    inv[3] = float(t[0] * id);
    inv[5] = float((double(t[1]) * t[4] - double(t[0]) * t[5]) * id);
    return 1;
}
void nvgTransformPoint(float* dx, float* dy, const float* t, float sx, float sy) { transformPoint(t, sx, sy, *dx, *dy); }
float nvgDegToRad(float deg) { return deg / 180.0f * kPi; }
float nvgRadToDeg(float rad) { return rad / kPi * 180.0f; }

void nvgResetTransform(NVGcontext* ctx) { nvgTransformIdentity(state(ctx).xform); }
void nvgTransform(NVGcontext* ctx, float a, float b, float c, float d, float e, float f) {
    float t[6] = {a, b, c, d, e, f};
    nvgTransformPremultiply(state(ctx).xform, t);
}
void nvgTranslate(NVGcontext* ctx, float x, float y) {
    float t[6];
    nvgTransformTranslate(t, x, y);
    nvgTransformPremultiply(state(ctx).xform, t);
}
void nvgRotate(NVGcontext* ctx, float angle) {
    float t[6];
    nvgTransformRotate(t, angle);
    nvgTransformPremultiply(state(ctx).xform, t);
}
void nvgSkewX(NVGcontext* ctx, float angle) {
    float t[6];
    nvgTransformSkewX(t, angle);
    nvgTransformPremultiply(state(ctx).xform, t);
}
void nvgSkewY(NVGcontext* ctx, float angle) {
    float t[6];
    nvgTransformSkewY(t, angle);
    nvgTransformPremultiply(state(ctx).xform, t);
}
void nvgScale(NVGcontext* ctx, float x, float y) {
    float t[6];
    nvgTransformScale(t, x, y);
    nvgTransformPremultiply(state(ctx).xform, t);
}
void nvgCurrentTransform(NVGcontext* ctx, float* xform) { std::memcpy(xform, state(ctx).xform, sizeof(float) * 6); }

// ---- images ----------------------------------------------------------------------------

namespace {
// Converts the columns x0 .. x1 - 1 (all by default) to premultiplied pixels; true when any
// pixel changed, with the box of the changed ones in `box` (x0, y0, x1, y1 of the surface's
// rows) when given.
bool fillImage(kv::canvas::detail::Image& img, const unsigned char* rgba, int x0 = 0, int x1 = -1, int* box = nullptr) {
    if (x1 < 0) x1 = img.w;
    cairo_surface_flush(img.surface);
    uint32_t changed = 0;
    int lo = x1, hi = x0, top = img.h, bottom = 0;
    unsigned char* dst = cairo_image_surface_get_data(img.surface);
    int stride = cairo_image_surface_get_stride(img.surface);
    bool premul = (img.flags & NVG_IMAGE_PREMULTIPLIED) != 0;
    bool flip = (img.flags & NVG_IMAGE_FLIPY) != 0;
    // Pictures that change every frame (a spectrogram, a glow) come through here: one pass that
    // writes each pixel and notes whether any changed, two pixels at a time in 16-bit lanes. Each
    // colour times its alpha (alpha times 255, which leaves it), plus 127, over 255 as
    // (t + (t >> 8) + 1) >> 8, which equals t / 255 for every t up to 255 * 255 + 127; red and
    // blue then trade places for Cairo's order. An odd last pixel takes the same arithmetic alone.
    typedef uint16_t Lanes16 __attribute__((vector_size(16)));
    typedef uint8_t Bytes8 __attribute__((vector_size(8)));
    for (int y = 0; y < img.h; ++y) {
        const unsigned char* src = rgba + size_t(flip ? img.h - 1 - y : y) * size_t(img.w) * 4;
        auto* row = reinterpret_cast<uint32_t*>(dst + y * stride);
        int x = x0, first = x1, last = x0;
        for (; x + 2 <= x1; x += 2) {
            Bytes8 in;
            std::memcpy(&in, src + 4 * x, 8);
            Lanes16 v = __builtin_convertvector(in, Lanes16);
            if (!premul) {
                Lanes16 a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
                a[3] = a[7] = 255;
                const Lanes16 t = v * a + 127;
                v = (t + (t >> 8) + 1) >> 8;
            }
            v = __builtin_shufflevector(v, v, 2, 1, 0, 3, 6, 5, 4, 7);
            const Bytes8 out = __builtin_convertvector(v, Bytes8);
            uint32_t two[2];
            std::memcpy(two, &out, 8);
            const uint32_t d = (row[x] ^ two[0]) | (row[x + 1] ^ two[1]);
            first = d && x < first ? x : first;
            last = d ? x + 2 : last;
            row[x] = two[0];
            row[x + 1] = two[1];
        }
        for (; x < x1; ++x) {
            uint32_t r = src[4 * x], g = src[4 * x + 1], b = src[4 * x + 2], a = src[4 * x + 3];
            if (!premul && a != 255) {
                r = (r * a + 127) / 255;
                g = (g * a + 127) / 255;
                b = (b * a + 127) / 255;
            }
            const uint32_t v = (a << 24) | (r << 16) | (g << 8) | b;
            if (row[x] != v) first = std::min(first, x), last = x + 1;
            row[x] = v;
        }
        if (first < last) {
            changed = 1;
            lo = std::min(lo, first), hi = std::max(hi, last);
            top = std::min(top, y), bottom = y + 1;
        }
    }
    cairo_surface_mark_dirty(img.surface);
    if (box && changed) box[0] = lo, box[1] = top, box[2] = hi, box[3] = bottom;
    return changed != 0;
}
}  // namespace

int nvgCreateImageRGBA(NVGcontext* ctx, int w, int h, int imageFlags, const unsigned char* data) {
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return 0;
    kv::canvas::detail::Image img;
    img.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(img.surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img.surface);
        return 0;
    }
    img.w = w;
    img.h = h;
    img.flags = imageFlags;
    if (data) fillImage(img, data);
    int id = ctx->nextImage++;
    ctx->images[id] = img;
    return id;
}

int nvgCreateImageMem(NVGcontext* ctx, int imageFlags, const unsigned char* data, int ndata) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(data, ndata, &w, &h, &n, 4);
    if (!px) return 0;
    int id = nvgCreateImageRGBA(ctx, w, h, imageFlags, px);
    stbi_image_free(px);
    return id;
}

int nvgCreateImage(NVGcontext* ctx, const char* filename, int imageFlags) {
    std::string bytes, error;
    if (!filename || !kv::sys::readFile(filename, bytes, error)) return 0;
    return nvgCreateImageMem(ctx, imageFlags, reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
}

void nvgUpdateImage(NVGcontext* ctx, int image, const unsigned char* data) {
    kv::canvas::updateImageColumns(ctx, image, data, 0, 1 << 30);
}

void kv::canvas::updateImageColumns(NVGcontext* ctx, int image, const unsigned char* data, int x0, int x1) {
    auto it = ctx->images.find(image);
    if (it == ctx->images.end() || !data) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, it->second.w);
    if (x0 >= x1) return;
    // Calls of this frame kept before the update draw the picture as it was.
    if (ctx->recording && it->second.pendingFrame == ctx->frameNumber) paintKeptOps(ctx);
    Image& img = it->second;
    int box[4];
    if (!fillImage(img, data, x0, x1, box)) return;
    // A retained frame paints again only what the change reaches (its kept stretches of the
    // picture are done again there alone), as long as it knows all changes since the last frame.
    int* c = img.changed;
    if (img.version != img.changedSince) {
        c[0] = std::min(c[0], box[0]), c[1] = std::min(c[1], box[1]);
        c[2] = std::max(c[2], box[2]), c[3] = std::max(c[3], box[3]);
    } else {
        std::copy(box, box + 4, c);
    }
    ++img.version;
    dropImagePaints(ctx, image, &img);
    ++ctx->imageEpoch;
}

void nvgImageSize(NVGcontext* ctx, int image, int* w, int* h) {
    auto it = ctx->images.find(image);
    if (w) *w = it == ctx->images.end() ? 0 : it->second.w;
    if (h) *h = it == ctx->images.end() ? 0 : it->second.h;
}

void nvgDeleteImage(NVGcontext* ctx, int image) {
    auto it = ctx->images.find(image);
    if (it == ctx->images.end()) return;
    if (ctx->recording && it->second.pendingFrame == ctx->frameNumber) paintKeptOps(ctx);
    dropImagePaints(ctx, image);
    ++ctx->imageEpoch;
    cairo_surface_destroy(it->second.surface);
    ctx->images.erase(it);
}

// ---- paints ----------------------------------------------------------------------------

NVGpaint nvgLinearGradient(NVGcontext*, float sx, float sy, float ex, float ey, NVGcolor icol, NVGcolor ocol) {
    NVGpaint p;
    p.kind = kLinear;
    float dx = ex - sx, dy = ey - sy;
    if (std::fabs(dx) < 1e-6f && std::fabs(dy) < 1e-6f) dy = 1e-6f;
    // Paint space: (0,0) at the start, (0,1) at the end.
    p.xform[0] = dy;
    p.xform[1] = -dx;
    p.xform[2] = dx;
    p.xform[3] = dy;
    p.xform[4] = sx;
    p.xform[5] = sy;
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

NVGpaint nvgRadialGradient(NVGcontext*, float cx, float cy, float inr, float outr, NVGcolor icol, NVGcolor ocol) {
    NVGpaint p;
    p.kind = kRadial;
    nvgTransformTranslate(p.xform, cx, cy);
    p.radius = inr;
    p.feather = outr;
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

NVGpaint nvgBoxGradient(NVGcontext*, float x, float y, float w, float h, float r, float f, NVGcolor icol,
                        NVGcolor ocol) {
    NVGpaint p;
    p.kind = kBox;
    nvgTransformTranslate(p.xform, x + w * 0.5f, y + h * 0.5f);
    p.extent[0] = w * 0.5f;
    p.extent[1] = h * 0.5f;
    p.radius = std::min(r, std::min(std::fabs(w), std::fabs(h)) * 0.5f);
    p.feather = std::max(1.0f, f);
    p.innerColor = icol;
    p.outerColor = ocol;
    return p;
}

NVGpaint nvgImagePattern(NVGcontext*, float ox, float oy, float ex, float ey, float angle, int image, float alpha) {
    NVGpaint p;
    p.kind = kImage;
    nvgTransformRotate(p.xform, angle);
    p.xform[4] = ox;
    p.xform[5] = oy;
    p.extent[0] = ex;
    p.extent[1] = ey;
    p.image = image;
    p.innerColor = p.outerColor = nvgRGBAf(1, 1, 1, alpha);
    return p;
}

// ---- scissor ---------------------------------------------------------------------------

void nvgScissor(NVGcontext* ctx, float x, float y, float w, float h) {
    state(ctx).scissors.clear();
    nvgIntersectScissor(ctx, x, y, w, h);
}

void nvgIntersectScissor(NVGcontext* ctx, float x, float y, float w, float h) {
    w = std::max(0.0f, w);
    h = std::max(0.0f, h);
    float d[6];
    deviceXform(ctx, d);
    std::array<float, 8> q{};
    const float xs[4] = {x, x + w, x + w, x};
    const float ys[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; ++i) transformPoint(d, xs[i], ys[i], q[size_t(2 * i)], q[size_t(2 * i + 1)]);
    state(ctx).scissors.push_back(q);
}

void nvgResetScissor(NVGcontext* ctx) { state(ctx).scissors.clear(); }

// ---- paths -----------------------------------------------------------------------------

void nvgBeginPath(NVGcontext* ctx) { clearPath(ctx); }

int kv::canvas::keepPath(NVGcontext* ctx) {
    if (ctx->keptCount == ctx->keptPaths.size()) ctx->keptPaths.emplace_back();
    KeptPath& k = ctx->keptPaths[ctx->keptCount];
    k.path = ctx->path;
    k.recorded = false;
    k.lastUserX = ctx->lastUserX;
    k.lastUserY = ctx->lastUserY;
    return int(ctx->keptCount++);
}

void kv::canvas::usePath(NVGcontext* ctx, int path) {
    clearPath(ctx);
    ctx->currentKept = -1;
    if (path < 0 || size_t(path) >= ctx->keptCount) return;
    const KeptPath& k = ctx->keptPaths[size_t(path)];
    for (const SubPath& sp : k.path) {
        SubPath& to = newSub(ctx);
        to.x0 = sp.x0;
        to.y0 = sp.y0;
        to.closed = sp.closed;
        to.winding = sp.winding;
        to.segs.assign(sp.segs.begin(), sp.segs.end());
    }
    ctx->lastUserX = k.lastUserX;
    ctx->lastUserY = k.lastUserY;
    ctx->currentKept = path;
    ctx->keptEdits = ctx->pathEdits;
}

void nvgMoveTo(NVGcontext* ctx, float x, float y) { addMove(ctx, x, y); }
void nvgLineTo(NVGcontext* ctx, float x, float y) { addLine(ctx, x, y); }
void nvgBezierTo(NVGcontext* ctx, float c1x, float c1y, float c2x, float c2y, float x, float y) {
    addBezier(ctx, c1x, c1y, c2x, c2y, x, y);
}
void nvgQuadTo(NVGcontext* ctx, float cx, float cy, float x, float y) {
    float x0 = ctx->lastUserX, y0 = ctx->lastUserY;
    addBezier(ctx, x0 + 2.0f / 3 * (cx - x0), y0 + 2.0f / 3 * (cy - y0), x + 2.0f / 3 * (cx - x), y + 2.0f / 3 * (cy - y),
              x, y);
}

void nvgArcTo(NVGcontext* ctx, float x1, float y1, float x2, float y2, float radius) {
    if (ctx->path.empty()) return;
    float x0 = ctx->lastUserX, y0 = ctx->lastUserY;
    auto same = [](float ax, float ay, float bx, float by) { return std::fabs(ax - bx) < 1e-4f && std::fabs(ay - by) < 1e-4f; };
    if (same(x0, y0, x1, y1) || same(x1, y1, x2, y2) || radius < 1e-4f) {
        nvgLineTo(ctx, x1, y1);
        return;
    }
    float d0x = x0 - x1, d0y = y0 - y1, d1x = x2 - x1, d1y = y2 - y1;
    float l0 = std::hypot(d0x, d0y), l1 = std::hypot(d1x, d1y);
    d0x /= l0; d0y /= l0; d1x /= l1; d1y /= l1;
    float a = std::acos(clampf(d0x * d1x + d0y * d1y, -1, 1));
    float d = radius / std::tan(a / 2.0f);
    if (!(d < 10000.0f)) {
        nvgLineTo(ctx, x1, y1);
        return;
    }
    float cx, cy, a0, a1;
    int dir;
    if (d1x * d0y - d0x * d1y > 0) {
        cx = x1 + d0x * d + d0y * radius;
        cy = y1 + d0y * d - d0x * radius;
        a0 = std::atan2(d0x, -d0y);
        a1 = std::atan2(-d1x, d1y);
        dir = NVG_CW;
    } else {
        cx = x1 + d0x * d - d0y * radius;
        cy = y1 + d0y * d + d0x * radius;
        a0 = std::atan2(-d0x, d0y);
        a1 = std::atan2(d1x, -d1y);
        dir = NVG_CCW;
    }
    nvgArc(ctx, cx, cy, radius, a0, a1, dir);
}

void nvgClosePath(NVGcontext* ctx) {
    if (ctx->path.empty()) return;
    ++ctx->pathEdits;
    SubPath& sp = ctx->path.back();
    sp.closed = true;
    // The pen returns to the sub-path's start, in user space.
    float d[6], inv[6];
    deviceXform(ctx, d);
    if (nvgTransformInverse(inv, d)) transformPoint(inv, sp.x0, sp.y0, ctx->lastUserX, ctx->lastUserY);
}

void nvgPathWinding(NVGcontext* ctx, int dir) {
    if (ctx->path.empty()) return;
    ++ctx->pathEdits;
    ctx->path.back().winding = (dir == NVG_CW || dir == NVG_HOLE) ? NVG_CW : NVG_CCW;
}

void nvgArc(NVGcontext* ctx, float cx, float cy, float r, float a0, float a1, int dir) {
    float da = a1 - a0;
    if (dir == NVG_CW) {
        if (std::fabs(da) >= kPi * 2)
            da = kPi * 2;
        else
            while (da < 0) da += kPi * 2;
    } else {
        if (std::fabs(da) >= kPi * 2)
            da = -kPi * 2;
        else
            while (da > 0) da -= kPi * 2;
    }
    int ndivs = std::max(1, std::min(int(std::fabs(da) / (kPi * 0.5f) + 0.5f), 5));
    float hda = (da / float(ndivs)) / 2.0f;
    float kappa = std::fabs(4.0f / 3.0f * (1.0f - std::cos(hda)) / std::sin(hda));
    if (std::fabs(hda) < 1e-6f) kappa = 0;
    if (dir == NVG_CCW) kappa = -kappa;
    float px = 0, py = 0, ptx = 0, pty = 0;
    for (int i = 0; i <= ndivs; ++i) {
        float a = a0 + da * (float(i) / float(ndivs));
        float dx = std::cos(a), dy = std::sin(a);
        float x = cx + dx * r, y = cy + dy * r;
        float tx = -dy * r * kappa, ty = dx * r * kappa;
        if (i == 0) {
            if (ctx->path.empty() || ctx->path.back().closed)
                nvgMoveTo(ctx, x, y);
            else
                nvgLineTo(ctx, x, y);
        } else {
            nvgBezierTo(ctx, px + ptx, py + pty, x - tx, y - ty, x, y);
        }
        px = x;
        py = y;
        ptx = tx;
        pty = ty;
    }
}

void nvgRect(NVGcontext* ctx, float x, float y, float w, float h) {
    nvgMoveTo(ctx, x, y);
    nvgLineTo(ctx, x, y + h);
    nvgLineTo(ctx, x + w, y + h);
    nvgLineTo(ctx, x + w, y);
    nvgClosePath(ctx);
}

void nvgRoundedRect(NVGcontext* ctx, float x, float y, float w, float h, float r) {
    nvgRoundedRectVarying(ctx, x, y, w, h, r, r, r, r);
}

void nvgRoundedRectVarying(NVGcontext* ctx, float x, float y, float w, float h, float tl, float tr, float br, float bl) {
    if (tl < 0.1f && tr < 0.1f && br < 0.1f && bl < 0.1f) {
        nvgRect(ctx, x, y, w, h);
        return;
    }
    float hw = std::fabs(w) * 0.5f, hh = std::fabs(h) * 0.5f;
    float sw = w < 0 ? -1.0f : 1.0f, sh = h < 0 ? -1.0f : 1.0f;
    float rxBL = std::min(bl, hw) * sw, ryBL = std::min(bl, hh) * sh;
    float rxBR = std::min(br, hw) * sw, ryBR = std::min(br, hh) * sh;
    float rxTR = std::min(tr, hw) * sw, ryTR = std::min(tr, hh) * sh;
    float rxTL = std::min(tl, hw) * sw, ryTL = std::min(tl, hh) * sh;
    const float k = 1 - kKappa;
    nvgMoveTo(ctx, x, y + ryTL);
    nvgLineTo(ctx, x, y + h - ryBL);
    nvgBezierTo(ctx, x, y + h - ryBL * k, x + rxBL * k, y + h, x + rxBL, y + h);
    nvgLineTo(ctx, x + w - rxBR, y + h);
    nvgBezierTo(ctx, x + w - rxBR * k, y + h, x + w, y + h - ryBR * k, x + w, y + h - ryBR);
    nvgLineTo(ctx, x + w, y + ryTR);
    nvgBezierTo(ctx, x + w, y + ryTR * k, x + w - rxTR * k, y, x + w - rxTR, y);
    nvgLineTo(ctx, x + rxTL, y);
    nvgBezierTo(ctx, x + rxTL * k, y, x, y + ryTL * k, x, y + ryTL);
    nvgClosePath(ctx);
}

void nvgEllipse(NVGcontext* ctx, float cx, float cy, float rx, float ry) {
    nvgMoveTo(ctx, cx - rx, cy);
    nvgBezierTo(ctx, cx - rx, cy + ry * kKappa, cx - rx * kKappa, cy + ry, cx, cy + ry);
    nvgBezierTo(ctx, cx + rx * kKappa, cy + ry, cx + rx, cy + ry * kKappa, cx + rx, cy);
    nvgBezierTo(ctx, cx + rx, cy - ry * kKappa, cx + rx * kKappa, cy - ry, cx, cy - ry);
    nvgBezierTo(ctx, cx - rx * kKappa, cy - ry, cx - rx, cy - ry * kKappa, cx - rx, cy);
    nvgClosePath(ctx);
}

void nvgCircle(NVGcontext* ctx, float cx, float cy, float r) { nvgEllipse(ctx, cx, cy, r, r); }

void nvgFill(NVGcontext* ctx) { render(ctx, false); }
void nvgStroke(NVGcontext* ctx) { render(ctx, true); }

// ---- frame access ----------------------------------------------------------------------

namespace kv::canvas {

void atDelete(NVGcontext* ctx, void (*fn)(NVGcontext*)) {
    if (ctx && fn && std::find(ctx->atDelete.begin(), ctx->atDelete.end(), fn) == ctx->atDelete.end())
        ctx->atDelete.push_back(fn);
}

int pixelWidth(NVGcontext* ctx) { return ctx->pw; }
int pixelHeight(NVGcontext* ctx) { return ctx->ph; }

Rgba pixel(NVGcontext* ctx, int x, int y) {
    if (ctx->recording) paintKeptOps(ctx);
    if (!ctx->surface || x < 0 || y < 0 || x >= ctx->pw || y >= ctx->ph) return {};
    cairo_surface_flush(ctx->surface);
    const unsigned char* data = cairo_image_surface_get_data(ctx->surface);
    int stride = cairo_image_surface_get_stride(ctx->surface);
    uint32_t v = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
    uint32_t a = v >> 24, r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
    if (a == 0) return {};
    auto un = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    return Rgba{un(r), un(g), un(b), uint8_t(a)};
}

void* cairoSurface(NVGcontext* ctx) { return ctx->surface; }

void setClock(NVGcontext* ctx, std::function<double()> seconds) { ctx->clock = std::move(seconds); }

void setPaintCache(NVGcontext* ctx, bool on) {
    ctx->paintCacheOn = on;
    if (!on) detail::forgetKeptPaints(ctx);
}

bool writePng(NVGcontext* ctx, const std::string& path, std::string& error) {
    if (ctx->recording) paintKeptOps(ctx);
    if (!ctx->surface) {
        error = "no frame has been drawn";
        return false;
    }
    cairo_surface_flush(ctx->surface);
    std::string bytes;
    auto sink = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    if (cairo_surface_write_to_png_stream(ctx->surface, sink, &bytes) != CAIRO_STATUS_SUCCESS) {
        error = "could not encode the frame as PNG";
        return false;
    }
    return kv::sys::writeFileAtomically(path, bytes, error);
}

void clear(NVGcontext* ctx, NVGcolor c) {
    if (!ctx->cr) return;
    if (recordClear(ctx, c)) return;
    cairo_save(ctx->cr);
    cairo_set_operator(ctx->cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(ctx->cr, c.r, c.g, c.b, c.a);
    cairo_paint(ctx->cr);
    cairo_restore(ctx->cr);
}

}  // namespace kv::canvas
