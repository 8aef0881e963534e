// Kept layers: a still part of a frame drawn once into its own surface and composited from
// then on. The drawing context's target is swapped, so every path, paint and glyph call
// works unchanged inside a layer.
#include "internal.h"

#include <algorithm>
#include <cmath>

using namespace kv::canvas::detail;

namespace {

// Keeps pictures between frames so that unchanged content is composited instead of drawn again.
// beginLayer works out the device box, compares the stored key and placement, and returns true
// when the caller has to draw, or false when a kept picture serves or nothing would show. It
// pushes an entry in either case, so endLayer must follow both results; that call puts the
// previous target back and composites the picture. noteImageUse marks layers while they are being
// drawn, and ageLayers closes whatever is still open and drops layers that have gone unused. The
// open stack, the layer map and the byte total in the context are shared by them all.
constexpr size_t kLayerBytes = size_t(64) << 20;
// A layer last used in frame 100 survives through frame 108 and goes when ageLayers runs in frame
// 109.
constexpr uint64_t kLayerFrames = 8;

// Leaves the map entry for the caller to erase or refill. Zeroing bytes keeps the running total
// right if the same entry is dropped twice.
void dropLayer(NVGcontext* ctx, Layer& l) {
    if (l.surface) cairo_surface_destroy(l.surface);
    l.surface = nullptr;
    ctx->layerBytes -= l.bytes;
    l.bytes = 0;
}

// A direct entry does not count, because it holds no claim on the kept surface. Kept and hidden
// ones do.
bool isOpen(NVGcontext* ctx, uint64_t id) {
    for (const OpenLayer& o : ctx->openLayers)
        if (o.id == id && o.mode != OpenLayer::kDirect) return true;
    return false;
}

// Makes room for bytes more, dropping the layers used longest ago (never an open one).
bool makeRoom(NVGcontext* ctx, size_t bytes) {
    if (bytes > kLayerBytes) return false;
    while (ctx->layerBytes + bytes > kLayerBytes) {
        auto oldest = ctx->layers.end();
        for (auto it = ctx->layers.begin(); it != ctx->layers.end(); ++it)
            if (it->second.surface && !isOpen(ctx, it->first) &&
                (oldest == ctx->layers.end() || it->second.lastFrame < oldest->second.lastFrame))
                oldest = it;
        if (oldest == ctx->layers.end()) return false;
        dropLayer(ctx, oldest->second);
        ctx->layers.erase(oldest);
    }
    return true;
}

// The device box of the area, cut to the frame and the scissors' boxes; false when empty.
bool deviceBox(NVGcontext* ctx, const State& s, float x, float y, float w, float h, int box[4]) {
    // All four corners are transformed, since under rotation or skew any of them can be the
    // extreme one.
    float d[6];
    deviceXform(ctx, d);
    const float xs[4] = {x, x + w, x + w, x};
    const float ys[4] = {y, y, y + h, y + h};
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    for (int i = 0; i < 4; ++i) {
        double px = double(d[0]) * xs[i] + double(d[2]) * ys[i] + d[4];
        double py = double(d[1]) * xs[i] + double(d[3]) * ys[i] + d[5];
        x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
    // A scissor is four corner points. Its bounding box may be larger than the scissor itself, so
    // the result can be too large but does not cut off visible pixels.
    for (const auto& q : s.scissors) {
        double qx0 = std::min({q[0], q[2], q[4], q[6]}), qx1 = std::max({q[0], q[2], q[4], q[6]});
        double qy0 = std::min({q[1], q[3], q[5], q[7]}), qy1 = std::max({q[1], q[3], q[5], q[7]});
        x0 = std::max(x0, qx0), x1 = std::min(x1, qx1), y0 = std::max(y0, qy0), y1 = std::min(y1, qy1);
    }
    if (!(x0 < x1 && y0 < y1)) return false;  // also false for NaN
    // Rounds outwards so partly covered edge pixels are kept: 10.4 to 20.2 becomes 10 to 21, a
    // width of 11.
    double ix0 = std::max(0.0, std::floor(x0)), iy0 = std::max(0.0, std::floor(y0));
    double ix1 = std::min(double(ctx->pw), std::ceil(x1)), iy1 = std::min(double(ctx->ph), std::ceil(y1));
    if (ix1 <= ix0 || iy1 <= iy0) return false;
    box[0] = int(ix0);
    box[1] = int(iy0);
    box[2] = int(ix1 - ix0);
    box[3] = int(iy1 - iy0);
    return true;
}

}  // namespace

namespace kv::canvas::detail {

void compositeSurface(cairo_t* cr, cairo_surface_t* surface, const int* box) {
    // Kept layers are laid on where every frame changes: without Cairo's set-up per call.
    if (compositePicture(cr, surface, box)) return;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Pixel (0, 0) of the surface lands on the box's corner, which relies on its device offset
    // being back at zero.
    cairo_set_source_surface(cr, surface, box[0], box[1]);
    cairo_rectangle(cr, box[0], box[1], box[2], box[3]);
    cairo_fill(cr);
    cairo_restore(cr);
}

namespace {

// Each row's longest run of opaque pixels, [lo, hi), kept with the picture.
struct OpaqueRuns {
    std::vector<int> lo, hi;
};
cairo_user_data_key_t opaqueRunsKey;

}  // namespace

// The surface must be an ARGB32 image with its drawing finished, as the runs are not updated by
// later drawing. Other formats get no runs, and opaqueOver then answers false.
void noteOpaqueRuns(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    if (!data || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return;
    const size_t stride = size_t(cairo_image_surface_get_stride(surface));
    auto* runs = new OpaqueRuns;
    runs->lo.assign(size_t(h), 0);
    runs->hi.assign(size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        int best = 0;
        for (int x = 0; x < w;) {
            // ARGB32 pixels are native 32-bit words with alpha in the top byte, so the shift works
            // on either byte order.
            if (row[x] >> 24 != 255) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < w && row[x] >> 24 == 255) ++x;
            // Strictly longer, so the first of two equal runs wins. A row without opaque pixels
            // keeps the empty run [0, 0).
            if (x - from > best) {
                best = x - from;
                runs->lo[size_t(y)] = from;
                runs->hi[size_t(y)] = x;
            }
        }
    }
    // On success the surface owns the runs and frees them, also when a redrawn layer attaches new
    // ones under the same key. On failure they are still ours to delete.
    if (cairo_surface_set_user_data(surface, &opaqueRunsKey, runs, [](void* p) { delete static_cast<OpaqueRuns*>(p); }) !=
        CAIRO_STATUS_SUCCESS)
        delete runs;
}

// True means the rectangle is known to be covered by opaque pixels; false may just mean unknown.
// With box[0] at 10, x 15 and w 20 ask for columns 5 to 25, so each row's run needs lo at most 5
// and hi at least 25. Opaque pixels split over two runs do not count.
bool opaqueOver(cairo_surface_t* surface, const int* box, int x, int y, int w, int h) {
    const auto* runs = static_cast<const OpaqueRuns*>(cairo_surface_get_user_data(surface, &opaqueRunsKey));
    if (!runs || x < box[0] || y < box[1] || x + w > box[0] + box[2] || y + h > box[1] + box[3]) return false;
    const int from = x - box[0], to = x + w - box[0];
    for (int row = y - box[1]; row < y + h - box[1]; ++row) {
        if (size_t(row) >= runs->lo.size()) return false;
        if (runs->lo[size_t(row)] > from || runs->hi[size_t(row)] < to) return false;
    }
    return true;
}

void ageLayers(NVGcontext* ctx) {
    // A frame left with layers open: go back to the frame's own target.
    while (!ctx->openLayers.empty()) {
        OpenLayer o = ctx->openLayers.back();
        ctx->openLayers.pop_back();
        // Popping from the innermost outwards hands back the targets in the reverse order of their
        // swapping. The half-drawn layer is dropped because its key is already stored and would
        // otherwise match next time.
        if (o.mode == OpenLayer::kDrawing) {
            cairo_destroy(ctx->cr);
            ctx->cr = o.outer;
            auto it = ctx->layers.find(o.id);
            if (it != ctx->layers.end()) {
                dropLayer(ctx, it->second);
                ctx->layers.erase(it);
            }
        }
    }
    for (auto it = ctx->layers.begin(); it != ctx->layers.end();)
        if (it->second.lastFrame + kLayerFrames < ctx->frameNumber) {
            dropLayer(ctx, it->second);
            it = ctx->layers.erase(it);
        } else {
            ++it;
        }
}

void freeLayers(NVGcontext* ctx) {
    // Run first so that no open layer still has its surface as the current target when the
    // surfaces go.
    ageLayers(ctx);
    for (auto& [id, l] : ctx->layers) dropLayer(ctx, l);
    ctx->layers.clear();
}

// Marks all layers being drawn, not just the innermost, since an outer picture also contains what
// is drawn inside it.
void noteImageUse(NVGcontext* ctx) {
    for (const OpenLayer& o : ctx->openLayers)
        if (o.mode == OpenLayer::kDrawing) ctx->layers[o.id].usesImages = true;
}

}  // namespace kv::canvas::detail

namespace kv::canvas {

bool beginLayer(NVGcontext* ctx, uint64_t id, uint64_t key, float x, float y, float w, float h) {
    OpenLayer open;
    open.id = id;
    // An id that is already open is drawn directly, because its surface is in use further down the
    // stack.
    if (!ctx->cr || !ctx->paintCacheOn || ctx->recordingTexts || isOpen(ctx, id)) {
        ctx->openLayers.push_back(open);
        return true;
    }
    const State& s = state(ctx);
    int box[4];
    if (!deviceBox(ctx, s, x, y, w, h, box)) {
        open.mode = OpenLayer::kHidden;
        ctx->openLayers.push_back(open);
        return false;
    }
    // Everything besides the key that the picture depends on; a difference in any value forces a
    // redraw. The vector lives in the context, so its storage is reused between calls.
    auto& place = ctx->layerPlace;
    place.clear();
    float d[6];
    deviceXform(ctx, d);
    place.insert(place.end(), d, d + 6);
    place.insert(place.end(), {x, y, w, h, ctx->ratio, float(box[0]), float(box[1]), float(box[2]), float(box[3]),
                              float(ctx->fonts.size()),  // a face added later may draw its texts
                              s.alpha, float(s.compositeOp)});
    for (const auto& q : s.scissors) place.insert(place.end(), q.begin(), q.end());

    auto it = ctx->layers.find(id);
    // The image epoch matters just for layers that drew images, so image changes leave the others
    // kept.
    if (it != ctx->layers.end() && it->second.surface && it->second.key == key && it->second.place == place &&
        it->second.retained == ctx->retained && (!it->second.usesImages || it->second.imageEpoch == ctx->imageEpoch)) {
        it->second.lastFrame = ctx->frameNumber;
        open.mode = OpenLayer::kKept;
        ctx->openLayers.push_back(open);
        return false;
    }

    // Draw it afresh, into the kept surface when it has the right size. Calls of a retained frame
    // kept before lay the picture as it is now.
    if (it != ctx->layers.end() && it->second.surface && ctx->recording && it->second.pendingFrame == ctx->frameNumber)
        paintKeptOps(ctx);
    if (it != ctx->layers.end() && it->second.surface && (it->second.w != box[2] || it->second.h != box[3])) {
        dropLayer(ctx, it->second);
    }
    const size_t bytes = size_t(box[2]) * size_t(box[3]) * 4;
    // A surface that is being reused is already in the byte total, so room is asked for only when
    // a new one is needed.
    if ((it == ctx->layers.end() || !it->second.surface) && !makeRoom(ctx, bytes)) {
        // Too large to keep: draw straight to the frame.
        ctx->openLayers.push_back(open);
        return true;
    }
    Layer& l = ctx->layers[id];
    if (!l.surface) {
        l.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box[2], box[3]);
        if (cairo_surface_status(l.surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(l.surface);
            l.surface = nullptr;
            ctx->layers.erase(id);
            ctx->openLayers.push_back(open);
            return true;
        }
        l.bytes = size_t(cairo_image_surface_get_stride(l.surface)) * size_t(box[3]);
        ctx->layerBytes += l.bytes;
    }
    l.key = key;
    l.place = place;
    l.x = box[0];
    l.y = box[1];
    l.w = box[2];
    l.h = box[3];
    l.lastFrame = ctx->frameNumber;
    l.usesImages = false;
    // Taken before drawing, so an image change while the layer is being drawn makes the next
    // comparison fail.
    l.imageEpoch = ctx->imageEpoch;
    l.retained = ctx->retained;
    l.generation = ++ctx->layerClock;  // unique, so a layer made again never passes for an old picture

    // Frame coordinates stay as they are: the surface's origin sits at the box's corner.
    cairo_surface_set_device_offset(l.surface, -box[0], -box[1]);
    cairo_t* cr = cairo_create(l.surface);
    // A reused surface still holds the old picture. The save and restore keep the clear operator
    // from reaching the layer's own drawing.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_rectangle(cr, box[0], box[1], box[2], box[3]);
    cairo_clip(cr);
    open.mode = OpenLayer::kDrawing;
    // The outer context may itself belong to an enclosing layer; endLayer or ageLayers puts it
    // back.
    open.outer = ctx->cr;
    ctx->cr = cr;
    ctx->openLayers.push_back(open);
    return true;
}

void endLayer(NVGcontext* ctx) {
    if (ctx->openLayers.empty()) return;
    OpenLayer o = ctx->openLayers.back();
    ctx->openLayers.pop_back();
    // Neither mode swapped the target or has a picture to lay down.
    if (o.mode == OpenLayer::kDirect || o.mode == OpenLayer::kHidden) return;
    if (o.mode == OpenLayer::kDrawing) {
        cairo_destroy(ctx->cr);
        ctx->cr = o.outer;
    }
    auto it = ctx->layers.find(o.id);
    if (it == ctx->layers.end() || !it->second.surface) return;
    Layer& l = it->second;
    if (o.mode == OpenLayer::kDrawing) {
        cairo_surface_flush(l.surface);
        // Compositing and the opaque runs count from the surface's own corner, so the drawing
        // offset has to go first.
        cairo_surface_set_device_offset(l.surface, 0, 0);
        noteOpaqueRuns(l.surface);
    }
    // When recordLayer takes the layer, it is not composited here as well.
    if (recordLayer(ctx, l)) return;
    const int lbox[4] = {l.x, l.y, l.w, l.h};
    compositeSurface(ctx->cr, l.surface, lbox);
}

}  // namespace kv::canvas
