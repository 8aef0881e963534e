#pragma once
// Shared inside the canvas library only.
#include "kv/canvas.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kv::canvas::detail {

// A buffer kept from call to call and frame to frame, so that drawing allocates nothing once it
// has grown. The most it held in a frame is noted (as it is cleared or sized, and at the frame's
// end), and one that grew for a busy frame is let go once frames have needed less than a quarter
// of it for kScratchIdle seconds (age). Small ones are kept whatever they held.
constexpr double kScratchIdle = 10;
constexpr size_t kScratchKept = size_t(64) << 10;
template <class T>
struct Scratch : std::vector<T> {
    size_t peak = 0;       // the most elements it held this frame
    double lowSince = -1;  // when frames began to need less than a quarter of it; -1 while they need more

    void note() { peak = std::max(peak, this->size()); }
    void clear() noexcept {
        note();
        std::vector<T>::clear();
    }
    void resize(size_t n) {
        note();
        std::vector<T>::resize(n);
        note();
    }
    void resize(size_t n, const T& v) {
        note();
        std::vector<T>::resize(n, v);
        note();
    }
    void assign(size_t n, const T& v) {
        note();
        std::vector<T>::assign(n, v);
        note();
    }
    // At a frame's end, with the time in seconds: lets the storage go (keeping what it holds)
    // when the frames since lowSince all needed less than a quarter of it; true when it did.
    bool age(double now) {
        note();
        const size_t held = this->capacity() * sizeof(T), need = peak * sizeof(T);
        peak = 0;
        if (held < kScratchKept || need * 4 >= held) {
            lowSince = -1;
            return false;
        }
        if (lowSince < 0 || now < lowSince) {
            lowSince = now;
            return false;
        }
        if (now - lowSince < kScratchIdle) return false;
        std::vector<T>(this->begin(), this->end()).swap(*this);
        lowSince = -1;
        return true;
    }
    size_t heldBytes() const { return this->capacity() * sizeof(T); }
};

enum PaintKind { kSolid = 0, kLinear = 1, kRadial = 2, kBox = 3, kImage = 4 };

struct State {
    int compositeOp = NVG_SOURCE_OVER;
    bool shapeAntiAlias = true;
    NVGpaint fill;
    NVGpaint stroke;
    float strokeWidth = 1.0f;
    float miterLimit = 10.0f;
    int lineJoin = NVG_MITER;
    int lineCap = NVG_BUTT;
    float alpha = 1.0f;
    float xform[6] = {1, 0, 0, 1, 0, 0};
    // Clip areas in device pixels, each a quadrilateral; all of them apply.
    std::vector<std::array<float, 8>> scissors;
    float fontSize = 16.0f;
    float letterSpacing = 0.0f;
    float lineHeight = 1.0f;
    float fontBlur = 0.0f;
    int textAlign = NVG_ALIGN_LEFT | NVG_ALIGN_BASELINE;
    int fontId = -1;
};

// One segment of a sub-path, in device pixels. Lines keep only the end point.
struct Segment {
    bool curve = false;
    float c1x = 0, c1y = 0, c2x = 0, c2y = 0, x = 0, y = 0;
};

struct SubPath {
    float x0 = 0, y0 = 0;
    std::vector<Segment> segs;
    bool closed = false;
    int winding = NVG_CCW;
};

// Calls `f(x, y)` for the start of the sub-path and every point of its segments, control points
// before their curve's end.
template <class F>
void forEachPoint(const SubPath& sp, F&& f) {
    f(sp.x0, sp.y0);
    for (const Segment& g : sp.segs) {
        if (g.curve) {
            f(g.c1x, g.c1y);
            f(g.c2x, g.c2y);
        }
        f(g.x, g.y);
    }
}

// Signed area of a sub-path's control polygon; negative for the "solid" direction
// (down the left side first, as rectangles are built).
inline float polygonArea(const SubPath& sp) {
    float area = 0, px = sp.x0, py = sp.y0;
    auto edge = [&](float x, float y) {
        area += px * y - x * py;
        px = x;
        py = y;
    };
    for (const Segment& g : sp.segs) {
        if (g.curve) {
            edge(g.c1x, g.c1y);
            edge(g.c2x, g.c2y);
        }
        edge(g.x, g.y);
    }
    edge(sp.x0, sp.y0);
    return area * 0.5f;
}

// The box of every point of a path, curves' control points included; empty (x1 > x2) for none.
inline void controlBounds(const std::vector<SubPath>& path, float& x1, float& y1, float& x2, float& y2) {
    x1 = y1 = 1e30f;
    x2 = y2 = -1e30f;
    for (const SubPath& sp : path)
        forEachPoint(sp, [&](float x, float y) {
            x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
        });
}

struct Image {
    cairo_surface_t* surface = nullptr;  // ARGB32, premultiplied
    int w = 0, h = 0;
    int flags = 0;
    uint64_t version = 0;       // raised by every update that changed a pixel
    uint64_t pendingFrame = 0;  // the retained frame whose unpainted calls use it
    // The pixels changed since the picture stood at version `changedSince` (x0, y0, x1, y1 of
    // its surface's rows; empty when x1 <= x0): a frame's end starts them again.
    uint64_t changedSince = 0;
    int changed[4] = {};
};

// Device pixels to the pixels of an image painted with `paint`; false for a paint that lays it
// nowhere (no extent, a transform with no inverse).
bool pictureMatrix(const NVGpaint& paint, const Image& img, cairo_matrix_t& toPicture);

// The scratch of a canvas's stretches (resample.cpp), kept between frames, as a picture that
// changes every frame is resampled every frame, and let go as the canvas's other scratch is.
struct StretchScratch {
    typedef int32_t Lanes __attribute__((vector_size(16)));  // a pixel's four channels
    struct Taps {
        Scratch<int32_t> first;   // per device pixel: its first picture pixel
        Scratch<int32_t> count;   // and how many it reads
        Scratch<int32_t> weight;  // `width` weights per device pixel
        int width = 0;
        int bits = 0;  // the weights sum to 1 << bits
        bool bilinear = false;
    };
    Taps across, down;
    Scratch<uint32_t> swapped;    // a turned picture turned back
    Scratch<Lanes> lines;         // picture rows filtered across
    Scratch<int32_t> lineOf;      // the picture row each of them holds
    Scratch<int32_t> cols, rows;  // a copy's picture columns and rows
    Scratch<int32_t> taps;        // the picture pixel of each tap across, edges resolved

    template <class F>
    void forEach(F&& f) {
        for (Taps* t : {&across, &down}) f(t->first), f(t->count), f(t->weight);
        f(swapped), f(lines), f(lineOf), f(cols), f(rows), f(taps);
    }
};

// A filtered stretch of an ARGB32 picture into an ARGB32 area whose top left is the device pixel
// (ix0, iy0), `toPicture` taking device to picture coordinates, edges padded or the picture
// repeated, in the caller's scratch (resample.cpp). False, with the area untouched, for a
// transform that is neither along the axes nor turned by a quarter.
// With `rows` (picture rows r0, r1), only the device rows that read a picture row in r0 .. r1 - 1
// are done again, the others kept: a picture that changed in a few rows. False also for a
// turned transform then.
bool resampleInto(StretchScratch& scratch, cairo_surface_t* picture, const cairo_matrix_t& toPicture, int ix0, int iy0,
                  bool repeat, cairo_surface_t* area, const int* rows = nullptr);
// Whether resampleInto can stretch by `toPicture` (along the axes or turned by a quarter, shrunk
// no more than Cairo boxes), with the transform tidied (m) and whether it is turned.
bool separableStretch(const cairo_matrix_t& toPicture, cairo_matrix_t& m, bool& turned);
// Whether a retained frame's pixels of picture paint `paint` depend on the area it is stretched
// over, which follows the shape's path (Cairo's filter, where the canvas's own cannot serve):
// a call whose path changed then changes all over its box (canvas.cpp).
bool stretchFollowsArea(NVGcontext* ctx, const NVGpaint& paint);
// Whether resampleInto takes its AVX2 build (on where the processor has it; tests turn it off to
// compare the two). GCC builds it; Clang (the fuzz builds) refuses the wide lanes passed between
// the AVX2 helpers and the generic loops they are inlined into, and takes the baseline alone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KV_WIDE_RESAMPLE 1
inline bool wideResample = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
inline bool wideResample = false;
#endif
// The same for stroke coverage (stroke.cpp).
inline bool wideStroke = wideResample;
// The same for the composites' pixel loops (composite.cpp).
inline bool wideComposite = wideResample;

// A per-pixel paint already rendered for one area of the device: box gradients and
// filtered image stretches cost a pass over every pixel, and frames repeat them unchanged.
// The key holds everything the pixels depend on, compared exactly.
struct PaintKey {
    int kind = 0;
    int image = 0;
    int ix0 = 0, iy0 = 0, w = 0, h = 0;
    double numbers[18] = {};
    bool operator==(const PaintKey&) const = default;
};
// The coverage of a filled or stroked path, kept for the frames that draw it again.
struct ShapeMask {
    std::vector<float> key;           // the path and how it is drawn
    uint64_t pathKey = 0;             // with a key that leaves the path out: the path's digest
    cairo_surface_t* mask = nullptr;  // A8; null while the shape has been seen only once
    int x = 0, y = 0, w = 0, h = 0;   // device pixels the mask covers
    size_t bytes = 0;
    uint64_t lastFrame = 0;
    // Holds `surface` as the coverage of the device pixels x0, y0 .. x0 + w0, y0 + h0.
    void hold(cairo_surface_t* surface, int x0, int y0, int w0, int h0) {
        mask = surface;
        x = x0, y = y0, w = w0, h = h0;
    }
};

// Lays pattern p on through the kept coverage m, within cr's clip, as cairo_mask_surface would
// with the "over" operator, where p is a column or row of colours padded across (a retained
// frame's gradient along an axis): the same pixels, without pixman's slow fetch of such a
// source (composite.cpp). False, with nothing drawn, for anything else.
bool compositeAlongAxis(cairo_t* cr, cairo_pattern_t* p, const ShapeMask& m);
// The same for a plain colour: pixman has a fast path for it, yet a call through Cairo costs
// tens of microseconds on a large kept coverage however little of it lies inside the clip.
bool compositeSolid(cairo_t* cr, cairo_pattern_t* p, const ShapeMask& m);

struct CachedPaint {
    PaintKey key;
    cairo_pattern_t* pattern = nullptr;  // null while the paint has been seen only once
    size_t bytes = 0;
    uint64_t lastUse = 0;
    uint64_t version = 0;    // an image's: the version of the picture it was resampled from
    bool resampled = false;  // an image's: by resampleInto, so rows of it can be done again
};

// A stroke's sub-paths as device points, curves flattened (stroke.cpp).
struct FlatPath {
    Scratch<float> xy;
    Scratch<float> tan;  // per point: direction arriving, leaving (NaN where the chords tell)
    Scratch<uint32_t> starts;  // first point of each sub-path, then the end
    Scratch<uint8_t> closed;
    Scratch<float> scratch, scratchTan;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // bounds of the points
};
// A filled path's edge in 1/256 pixels, top to bottom; sign +1 or -1 by the way it ran.
struct FillEdge {
    int64_t xa = 0, ya = 0, xb = 0, yb = 0;
    int sign = 1;
};
struct StrokeCut {
    float nx = 0, ny = 0, c = 0;  // signed distance past the cut: nx * x + ny * y - c
};
struct StrokePiece {
    float ax = 0, ay = 0, bx = 0, by = 0;
    StrokeCut cuts[3];  // a square start, a bevel and where what follows ends
    int nCuts = 0;
};

// A still part of a frame, kept at device resolution (layers.cpp).
struct Layer {
    uint64_t key = 0;
    std::vector<float> place;  // device transform, area, scissors and ratio it was drawn for
    cairo_surface_t* surface = nullptr;
    int x = 0, y = 0, w = 0, h = 0;  // device pixels
    size_t bytes = 0;
    uint64_t lastFrame = 0;
    bool usesImages = false;  // drawn with a picture, so an image update redraws it
    uint64_t imageEpoch = 0;
    uint64_t generation = 0;    // the canvas's count of layer drawings when it was drawn afresh
    uint64_t pendingFrame = 0;  // the retained frame whose unpainted calls lay it on
    bool retained = false;      // drawn in a retained frame: the other mode's pixels are not this one's
};
struct OpenLayer {
    uint64_t id = 0;
    enum Mode { kDirect, kHidden, kKept, kDrawing } mode = kDirect;
    cairo_t* outer = nullptr;  // the target to go back to, while drawing
};

struct Font;  // text.cpp
struct FontDeleter {
    void operator()(Font* f) const;
};

struct GlyphKey {
    int font, glyph, size10, blur10, shift;
    bool operator<(const GlyphKey& o) const {
        return std::tie(font, glyph, size10, blur10, shift) < std::tie(o.font, o.glyph, o.size10, o.blur10, o.shift);
    }
};
struct GlyphBitmap {
    cairo_surface_t* mask = nullptr;  // A8, or null for an empty glyph
    int x0 = 0, y0 = 0;               // offset of the bitmap from the pen, device pixels
};

// A sub-path's start or one of its segments with the point it starts from (retain.cpp).
struct PathItem {
    const SubPath* sp = nullptr;
    int sub = 0;
    const Segment* g = nullptr;  // null for a sub-path's start
    float sx = 0, sy = 0;
};

// A comparison of two paths (retain.cpp), by their digests.
struct DamageMemo {
    bool stroke = false;
    uint64_t from = 0, to = 0;
    std::vector<float> boxes;  // x1, y1, x2, y2 each, before a pen's reach
    float moved = 0;           // how far changed points moved at most, in device pixels
};

// A call of this frame whose path alone differs from that of its match in the last frame
// (retain.cpp): indices into lastOps and ops.
struct ChangedPath {
    uint32_t before = 0, now = 0;
};

// A changed call's coverage over its part of one damage rectangle (retain.cpp), made to tell
// where it differs from the last frame's: the call is painted through it, and the next frame's
// diff takes it as the last frame's coverage there. Rows of `stride` bytes.
struct KeptCoverage {
    uint32_t op = 0;  // the call's index among its frame's ops
    kv::canvas::DamageRect r{};
    int stride = 0;
    Scratch<uint8_t> bytes;
};

// A path kept for the rest of the frame (kv::canvas::keepPath), with its digest and box once a
// retained call has recorded it, and that call.
struct KeptPath {
    std::vector<SubPath> path;
    bool recorded = false;
    uint64_t key = 0;
    float bounds[4] = {};
    uint32_t owner = 0;
    float lastUserX = 0, lastUserY = 0;  // the current point before the transform
};

// A stroke's points near one part of a retained frame, flattened for a call (retain.cpp): the
// calls of one path in that part (a curve's passes) take them again.
struct NearFlat {
    uint64_t pathKey = 0;
    uint32_t owner = 0;
    float box[4] = {};  // the part within the scissors, before the pen's reach
    float reach = 0;
    bool ok = false;
    FlatPath flat;
};

// One glyph of a laid-out run, as drawing needs it.
struct PlacedGlyph {
    int font = 0, index = 0;
    uint32_t cp = 0;
    float x = 0;  // pen position from the run's start, text units
};

// A drawing call of a retained frame (retain.cpp): kept until the frame ends and compared
// with the last frame's calls; the frame is painted again only where they differ.
struct Op {
    enum Kind : uint8_t { kFill, kStroke, kText, kLayer, kClear };
    Kind kind = kFill;
    State state;                      // at the call
    std::vector<SubPath> path;        // fill, stroke: device pixels, unless another call's is shared
    uint32_t pathOwner = 0;           // the call of the frame whose path this one draws
    std::vector<PlacedGlyph> glyphs;  // text
    float tx = 0, ty = 0;             // text: the run's pen start and baseline, user units
    cairo_surface_t* layer = nullptr; // layer: its surface (a reference held), at lbox
    int lbox[4] = {};
    NVGcolor colour;                  // clear
    uint64_t key = 0;                 // everything the pixels depend on but the path
    uint64_t baseKey = 0;             // the key but for the version of an image painted
    int image = 0;                    // fill, stroke: the image painted, its version then
    uint64_t imageVersion = 0;
    uint64_t pathKey = 0;
    float box[4] = {};                // device pixels the call can touch: x1, y1, x2, y2
    float bounds[4] = {};             // fill, stroke: the box of the path's points, handles too
    int8_t method = -1;               // stroke: 1 drawn from pieces, 0 by Cairo, -1 not known
    bool flatReady = false;           // flat holds the stroke's points (method 1, this frame)
    uint8_t steady = 0;               // frames in a row this call was drawn unchanged, up to 255
    FlatPath flat;
};

}  // namespace kv::canvas::detail

struct NVGcontext {
    int flags = 0;
    std::vector<void (*)(NVGcontext*)> atDelete;
    float ratio = 1.0f;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int pw = 0, ph = 0;
    std::vector<kv::canvas::detail::State> states;
    std::vector<kv::canvas::detail::SubPath> path;
    // Segment storage of cleared paths, handed to new sub-paths: a long curve built every frame
    // grows its vector once, not once a frame.
    std::vector<std::vector<kv::canvas::detail::Segment>> spareSegs;
    // Counts changes to the path: a call on an unchanged path (a curve stroked in several passes,
    // a shape filled band by band) takes the digest and box of the last recorded call's path.
    uint64_t pathEdits = 0, recordedEdits = ~uint64_t{0};
    uint64_t recordedPathKey = 0;
    float recordedBounds[4] = {};
    // Paths kept for the frame, and the one made current again (while pathEdits is keptEdits).
    std::vector<kv::canvas::detail::KeptPath> keptPaths;
    size_t keptCount = 0;
    int currentKept = -1;
    uint64_t keptEdits = 0;
    const kv::canvas::detail::Op* paintingOp = nullptr;  // the retained call being painted, if one
    float lastUserX = 0, lastUserY = 0;  // current point before transform, for nvgArcTo
    std::map<int, kv::canvas::detail::Image> images;
    int nextImage = 1;
    std::vector<std::unique_ptr<kv::canvas::detail::Font, kv::canvas::detail::FontDeleter>> fonts;
    std::map<kv::canvas::detail::GlyphKey, kv::canvas::detail::GlyphBitmap> glyphs;
    bool recordingTexts = false;
    std::vector<kv::canvas::DrawnText> texts;
    bool paintCacheOn = true;
    std::vector<kv::canvas::detail::CachedPaint> paintCache;
    uint64_t paintClock = 0;
    std::unordered_map<uint64_t, kv::canvas::detail::ShapeMask> masks;
    size_t maskBytes = 0;
    uint64_t frameNumber = 0;
    kv::canvas::detail::Scratch<float> maskKey;  // reused from shape to shape
    std::unordered_map<uint64_t, kv::canvas::detail::Layer> layers;
    std::vector<kv::canvas::detail::OpenLayer> openLayers;
    size_t layerBytes = 0;
    uint64_t imageEpoch = 0;  // counts image updates and deletions
    kv::canvas::detail::Scratch<float> layerPlace;
    // Stroke scratch (stroke.cpp), reused from stroke to stroke.
    kv::canvas::detail::FlatPath strokeFlat;
    kv::canvas::detail::Scratch<kv::canvas::detail::StrokePiece> strokePieces;
    kv::canvas::detail::Scratch<float> strokeRows, strokeCols;
    kv::canvas::detail::Scratch<int> strokeEdgeCols;
    kv::canvas::detail::Scratch<uint8_t> strokeMask;
    kv::canvas::detail::Scratch<uint8_t> cutMask;  // a retained fill's coverage cut to its scissors, for one call
    // Fill scratch (fill.cpp): the edges of the last path filled, by its digest, and cells.
    kv::canvas::detail::Scratch<kv::canvas::detail::FillEdge> fillEdges;
    uint64_t fillEdgesKey = 0;
    bool fillEdgesKnown = false;
    kv::canvas::detail::Scratch<float> fillPoints;
    kv::canvas::detail::Scratch<int64_t> fillSums;
    kv::canvas::detail::Scratch<int> fillRowsFrom, fillRowsTo;
    // Retained frames (retain.cpp).
    bool retained = false;
    bool recording = false;       // calls to the frame are kept as ops and painted at its end
    std::vector<kv::canvas::detail::Op> ops, lastOps;
    size_t opCount = 0, lastOpCount = 0;
    size_t paintedOps = 0;        // ops painted early (a call needed the frame at once)
    bool wholeFrame = true;       // this frame repaints everything
    bool frameCleared = false;    // this frame's pixels were cleared (painted whole)
    bool lastComplete = false;    // lastOps hold every call of the frame on show
    bool surfaceFresh = false;    // this frame's surface is new: no frame of it is on show
    // The frame on show as it stood before a call needed this one midway, while shownKept: a
    // cancelled frame puts it back.
    kv::canvas::detail::Scratch<uint32_t> shownFrame;
    bool shownKept = false;
    float lastRatio = 0;
    std::vector<kv::canvas::DamageRect> damage;
    std::vector<kv::canvas::DamageRect> painted;  // the rectangles painted, before they are narrowed
    kv::canvas::detail::Scratch<uint32_t> beforePaint;  // their pixels as they stood
    kv::canvas::detail::Scratch<float> damageBoxes;     // x1, y1, x2, y2 per box
    // Per box: the entry of changedPaths it comes from, or -1 (calls added, removed or
    // otherwise changed).
    kv::canvas::detail::Scratch<int> damageOwners;
    kv::canvas::detail::Scratch<kv::canvas::detail::ChangedPath> changedPaths;
    kv::canvas::detail::Scratch<int> tightCalls;    // the changed paths reaching one rectangle
    kv::canvas::detail::Scratch<int> tightTiles;    // the box of their differences in each tile of it
    kv::canvas::detail::Scratch<float> tightBoxes;  // what of each rectangle is painted
    kv::canvas::detail::Scratch<kv::canvas::DamageRect> tightParts;  // each call's part of a rectangle
    kv::canvas::detail::Scratch<size_t> tightAt;                     // where its last coverage is made
    kv::canvas::detail::Scratch<const uint8_t*> tightWas;            // where its last coverage lies
    kv::canvas::detail::Scratch<int> tightWasStride;
    kv::canvas::detail::Scratch<float> tightReach;  // per changed path, the box of its damage there
    kv::canvas::detail::Scratch<uint8_t> tightHad;  // whether its last coverage could be had
    kv::canvas::detail::Scratch<uint8_t> coverageBefore, coveragePart;  // the last frame's coverages there
    // This frame's coverages of changed calls, and the last frame's (of lastOps).
    std::vector<kv::canvas::detail::KeptCoverage> coverages, lastCoverages;
    size_t coverageCount = 0, lastCoverageCount = 0;
    // While set, painting a fill or stroke only copies here its coverage within the part being
    // painted (replayClip: rows of coverageStride bytes), and tells in coverageGot whether it
    // had one.
    uint8_t* coverageOut = nullptr;
    int coverageStride = 0;
    bool coverageGot = false, coverageWritten = false;
    kv::canvas::detail::Scratch<uint8_t> madePart;  // the part of a made coverage being painted
    int replayClip[4] = {0, 0, 0, 0};  // bounds of the repainted area while painting, w 0 = none
    kv::canvas::detail::Scratch<int> diffTrace, matchA, matchB;  // the path comparison's
    kv::canvas::detail::Scratch<kv::canvas::detail::PathItem> itemsA, itemsB;
    // The comparisons of this frame's diff (the passes of one curve, the bands of one shape and
    // the pens of one band change alike), and the points flattened for the part being painted.
    std::vector<kv::canvas::detail::DamageMemo> damageMemos;
    size_t damageMemoCount = 0, damageMemoNext = 0;
    std::vector<kv::canvas::detail::NearFlat> nearFlats;
    size_t nearFlatCount = 0, nearFlatNext = 0;
    kv::canvas::detail::Scratch<kv::canvas::detail::PlacedGlyph> glyphScratch;
    kv::canvas::detail::Scratch<kv::canvas::detail::SubPath> nearRuns;  // stroke.cpp's
    kv::canvas::detail::Scratch<char> nearMeet;
    kv::canvas::detail::StretchScratch stretch;  // resample.cpp's
    uint64_t layerClock = 0;
    std::function<double()> clock;  // seconds; a steady clock's when not set
};

namespace kv::canvas::detail {

// Inline: every point of every path asks.
inline State& state(NVGcontext* ctx) {
    if (ctx->states.empty()) ctx->states.emplace_back();
    return ctx->states.back();
}
// The current transform including the device pixel ratio.
inline void deviceXform(NVGcontext* ctx, float* out) {
    const State& s = state(ctx);
    for (int i = 0; i < 6; ++i) out[i] = s.xform[i] * ctx->ratio;
}
float averageScale(const float* t);
// Applies the scissors of the current state to ctx->cr (inside a cairo_save).
void applyScissor(NVGcontext* ctx);
// Sets ctx->cr's source from a paint; returns the alpha still to apply with paint_with_alpha
// (1 when the alpha is baked into the pattern).
void releaseFonts(NVGcontext* ctx);
// Layers: closes any left open and forgets unused ones at a new frame; frees all.
void ageLayers(NVGcontext* ctx);
void freeLayers(NVGcontext* ctx);
// A picture paint is being drawn: the layers being drawn now depend on images.
void noteImageUse(NVGcontext* ctx);
bool setSourceForText(NVGcontext* ctx, const NVGpaint& paint, float alpha);
// Fills or strokes the current path with the current state, at once (canvas.cpp). A stroke
// whose drawing was already worked out passes method (1 from pieces, 0 by Cairo) and, for 1,
// its flattened points.
void paintPath(NVGcontext* ctx, bool stroke, const FlatPath* flat = nullptr, int method = -1);
// The coverage the retained frame's diff made of the call being painted, within the part being
// painted, in `into` (its surface for the caller to destroy); null when it made none there.
const ShapeMask* madeCoverage(NVGcontext* ctx, ShapeMask& into);
// A stroke's width in device pixels with
// the alpha a hairline keeps (canvas.cpp).
float deviceStrokeWidth(NVGcontext* ctx, const State& s, float& alpha);
// How far a stroke's pixels reach past its points (canvas.cpp).
float strokePad(const State& s, float width);
// Whether paintPath strokes the current path from its pieces rather than with Cairo.
bool strokesFromPieces(NVGcontext* ctx, const State& s, float width, FlatPath& f);
// The same from the control points alone where they settle it: 1 pieces, 0 Cairo, -1 unknown.
int quickStrokeMethod(NVGcontext* ctx, const State& s, float width);
// Draws a laid-out run with its pen at x on baseline y, user units (text.cpp).
void drawGlyphRun(NVGcontext* ctx, const PlacedGlyph* glyphs, size_t n, float x, float y);
// The chords of a cubic segment from (x0, y0), as strokes flatten it: its points after the first.
void curvePoints(std::vector<float>& xy, float x0, float y0, const Segment& g);
// The current path's edges for rasterFill (every sub-path closed, each turned as its winding
// asks), by their tops; false when a point lies too far out to be measured exactly.
bool fillEdges(NVGcontext* ctx, Scratch<FillEdge>& edges);
// The non-zero coverage of `edges` over the w x h pixels from (x0, y0), into data (A8, stride):
// each pixel's exact share under the path, whatever part is asked for.
void rasterFill(NVGcontext* ctx, const std::vector<FillEdge>& edges, uint8_t* data, int stride, int x0, int y0, int w,
                int h);
// Lays a layer's picture onto the target (layers.cpp).
void compositeSurface(cairo_t* cr, cairo_surface_t* surface, const int* box);
// Notes, with a layer's freshly drawn picture, each row's longest run of opaque pixels.
void noteOpaqueRuns(cairo_surface_t* surface);
// Whether the layer's picture, laid on at box, is opaque over all of the rectangle x, y, w, h
// (false when its runs were never noted).
bool opaqueOver(cairo_surface_t* surface, const int* box, int x, int y, int w, int h);
// Lays an ARGB32 picture on "over" with its top left at (box[0], box[1]), within the box and cr's
// clip, with pixman's own arithmetic (the pixels Cairo gives), where cr draws into an image in
// whole pixels; false, with nothing drawn, elsewhere (composite.cpp).
bool compositePicture(cairo_t* cr, cairo_surface_t* picture, const int* box);
// Drops the kept paints and shape coverages (canvas.cpp).
void forgetKeptPaints(NVGcontext* ctx);
// At a frame's end: lets go of the scratch buffers that frames have needed less than a quarter
// of for kScratchIdle seconds on the canvas's clock (canvas.cpp).
void ageScratch(NVGcontext* ctx);
// What the canvas's scratch buffers hold, in bytes (for tests).
size_t scratchBytes(NVGcontext* ctx);

// Retained frames (retain.cpp). Each record* keeps the call as an op while a retained frame
// is recorded and says so; false: draw it at once.
bool recordPath(NVGcontext* ctx, bool stroke);
bool recordText(NVGcontext* ctx, const PlacedGlyph* glyphs, size_t n, float x, float y, const float* userBox);
bool recordLayer(NVGcontext* ctx, Layer& layer);
bool recordClear(NVGcontext* ctx, NVGcolor colour);
// Paints the ops kept so far over the whole frame: something needs the frame as it stands.
void paintKeptOps(NVGcontext* ctx);
// A retained frame is cancelled: the frame on show before it stays on show.
void cancelRetainedFrame(NVGcontext* ctx);
// Frame start and end of a retained frame; frees what the ops hold.
void beginRetainedFrame(NVGcontext* ctx, bool surfaceNew);
void endRetainedFrame(NVGcontext* ctx);
void releaseOps(NVGcontext* ctx);
// The whole frame as the damage of a frame that is not retained.
void wholeFrameDamage(NVGcontext* ctx);

// Strokes drawn from their pieces' coverage (stroke.cpp). flattenStroke fills f from the
// current path and is false when it holds what only Cairo's stroker draws (dots, far points).
// With `near` (x1, y1, x2, y2, device pixels) only the open sub-paths' segments whose box meets
// it are kept, each with its neighbours, as sub-paths of their own: their pieces cover the box
// exactly as the whole path's do (near must be grown by what a pen, miter or cap reaches).
bool flattenStroke(NVGcontext* ctx, FlatPath& f, const float* near = nullptr);
// ceil and floor of a coordinate as an int, without the library's rounding sequence (the
// baseline instruction set has no rounding instruction): the same values for any float in
// int's range.
inline int ceilInt(float v) {
    const int t = int(v);
    return t + (float(t) < v ? 1 : 0);
}
inline int floorInt(float v) {
    const int t = int(v);
    return t - (float(t) > v ? 1 : 0);
}
// True when every scissor is a rectangle along the device axes.
bool rectScissors(const State& s);
// Narrows the box x1, y1 .. x2, y2 to the scissors' bounding boxes.
void clipToScissors(const State& s, float& x1, float& y1, float& x2, float& y2);
// Scales an A8 area at (x0, y0) by how much of each pixel the scissors (rectangles along the
// axes) leave, as Cairo's clip would.
void cutToScissors(NVGcontext* ctx, const State& s, uint8_t* data, int stride, int x0, int y0, int w, int h);
// Adds the stroke's coverage, cut by the scissors, to a zeroed A8 area at (x0, y0).
void rasterStroke(NVGcontext* ctx, const State& s, const FlatPath& f, float width, uint8_t* data, int stride, int x0,
                  int y0, int w, int h);

}  // namespace kv::canvas::detail
