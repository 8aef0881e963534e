// Retained frames: a frame's calls are kept as ops until it ends, compared with the last
// frame's, and painted only where the two differ.
//
// Why the rest of the picture may stay: every op's effect on a pixel depends only on the op and
// on what lies beneath. Ops are paired in order between the two frames; a pixel outside the box
// of every op that has no partner, and outside the changed part of every pair whose paths
// differ, sees the same ops in the same order, over the same clear start, in both frames.
// A changed part of a path is found item by item: a fill's coverage outside the changed edges'
// box is the same (the old and new edges close into loops of no winding out there), and a
// stroke is the union of its segments' pens, so only the changed segments, their neighbours
// (the joins) and the pen's reach around them can differ.
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace kv::canvas::detail;

namespace {

using kv::canvas::DamageRect;
using kv::canvas::LayerKey;

// Calls this many apart in the two frames are still found to be the same after an insertion.
constexpr size_t kWindow = 48;
// Path items compared one by one; with more edits the changed middle of a path counts whole.
constexpr int kMaxEdits = 96;
// The damage is kept in at most this many rectangles.
constexpr size_t kMaxRects = 24;
// Rectangles this close are merged.
constexpr int kMergeGap = 4;
// A path whose points moved no farther changes a coverage byte at few of the pixels it reaches
// (a byte is 1/255 of a pixel's coverage): worth comparing its coverage with the last frame's.
// One that moved farther changes most, and is painted where it changed without.
constexpr float kTinyMove = 1.0f / 4096;

bool drawingLayer(NVGcontext* ctx) {
    for (const OpenLayer& o : ctx->openLayers)
        if (o.mode == OpenLayer::kDrawing) return true;
    return false;
}

// The frame's own target, also while a layer is being drawn.
cairo_t* frameTarget(NVGcontext* ctx) {
    for (const OpenLayer& o : ctx->openLayers)
        if (o.mode == OpenLayer::kDrawing) return o.outer;
    return ctx->cr;
}

void swapPath(NVGcontext* ctx, std::vector<SubPath>& other) {
    ctx->path.swap(other);
    ++ctx->pathEdits;
}

bool recordingFrame(NVGcontext* ctx) { return ctx->recording && ctx->cr && !drawingLayer(ctx); }

void grow(float* b, float x, float y) {
    b[0] = std::min(b[0], x);
    b[1] = std::min(b[1], y);
    b[2] = std::max(b[2], x);
    b[3] = std::max(b[3], y);
}

bool empty(const float* b) { return !(b[0] < b[2] && b[1] < b[3]); }  // also for NaN
// A box that holds a point at least (a line's box has no width).
bool holdsPoint(const float* b) { return b[0] <= b[2] && b[1] <= b[3]; }

void cutToFrame(NVGcontext* ctx, const State& s, float* b) {
    clipToScissors(s, b[0], b[1], b[2], b[3]);
    b[0] = std::max(b[0], 0.0f);
    b[1] = std::max(b[1], 0.0f);
    b[2] = std::min(b[2], float(ctx->pw));
    b[3] = std::min(b[3], float(ctx->ph));
}

Op& nextOp(NVGcontext* ctx, Op::Kind kind) {
    if (ctx->opCount == ctx->ops.size()) ctx->ops.emplace_back();
    Op& op = ctx->ops[ctx->opCount++];
    if (op.layer) cairo_surface_destroy(op.layer);
    op.layer = nullptr;
    op.kind = kind;
    op.method = -1;
    op.flatReady = false;
    op.steady = 0;
    op.key = op.baseKey = op.pathKey = 0;
    op.image = 0;
    op.imageVersion = 0;
    op.pathOwner = uint32_t(ctx->opCount - 1);
    return op;
}

// The path a fill or stroke of `list` draws: its own or the one it shares.
std::vector<SubPath>& pathOf(Op* list, Op& op) { return list[op.pathOwner].path; }

void addScissors(LayerKey& k, const State& s) {
    k.add(s.scissors.size());
    for (const auto& q : s.scissors) k.add(q);
}

// The paint goes into the key; an image's version is noted in the call, for setKeys.
void addPaint(NVGcontext* ctx, LayerKey& k, const NVGpaint& p, Op& op) {
    k.add(p);
    if (p.kind != kImage) return;
    auto it = ctx->images.find(p.image);
    if (it == ctx->images.end()) {
        k.add(~uint64_t{0});
        return;
    }
    op.image = p.image;
    op.imageVersion = it->second.version;
    it->second.pendingFrame = ctx->frameNumber;
}

// A call's keys: the key holds the version of the image it paints, the base key all else.
void setKeys(Op& op, LayerKey& k) {
    op.baseKey = k.value();
    if (op.image) k.add(op.imageVersion);
    op.key = k.value();
}

// A path's digest, worked out on every call of every frame: each segment's three point pairs go
// to three lanes of their own, which the processor folds side by side.
uint64_t pathDigest(const std::vector<SubPath>& path) {
    auto fold = [](uint64_t& h, uint64_t word) {
        h = (h ^ word) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    };
    auto pair = [](const float& a) {  // a and the float after it
        uint64_t w;
        std::memcpy(&w, &a, 8);
        return w;
    };
    constexpr uint64_t kCurve = 0x9e3779b97f4a7c15ull;  // marks a curve's end point
    uint64_t lane[3] = {14695981039346656037ull, 0x2545f4914f6cdd1dull, 0x6a09e667f3bcc909ull};
    fold(lane[0], path.size());
    for (const SubPath& sp : path) {
        uint32_t x, y;
        std::memcpy(&x, &sp.x0, 4);
        std::memcpy(&y, &sp.y0, 4);
        fold(lane[0], uint64_t(x) | uint64_t(y) << 32);
        fold(lane[1], uint64_t(sp.closed) | uint64_t(uint32_t(sp.winding)) << 8 | uint64_t(sp.segs.size()) << 32);
        for (const Segment& g : sp.segs) {
            fold(lane[0], pair(g.c1x));
            fold(lane[1], pair(g.c2x));
            fold(lane[2], pair(g.x) ^ (g.curve ? kCurve : 0));
        }
    }
    uint64_t h = lane[0];
    fold(h, lane[1]);
    fold(h, lane[2]);
    return h;
}

struct Boxes {
    std::vector<float>& v;
    const float* bound;  // every box is cut to it
    std::vector<int>* owners = nullptr;  // if given, `owner` is added for every box
    int owner = -1;
    void add(float x1, float y1, float x2, float y2) {
        x1 = std::max(x1, bound[0]);
        y1 = std::max(y1, bound[1]);
        x2 = std::min(x2, bound[2]);
        y2 = std::min(y2, bound[3]);
        if (x1 < x2 && y1 < y2) {
            v.insert(v.end(), {x1, y1, x2, y2});
            if (owners) owners->push_back(owner);
        }
    }
    void add(const float* b) { add(b[0], b[1], b[2], b[3]); }
};

// ---- one path against another

// A path as a run of items: each sub-path's start, then its segments with the points they
// start from. Two items are the same when they draw the same edge from the same point.
using Item = PathItem;

bool same(const Segment& a, const Segment& b) {
    return a.curve == b.curve && std::memcmp(&a.c1x, &b.c1x, 6 * sizeof(float)) == 0;
}

bool same(const Item& a, const Item& b) {
    if (std::memcmp(&a.sx, &b.sx, sizeof(float)) != 0 || std::memcmp(&a.sy, &b.sy, sizeof(float)) != 0) return false;
    if (!a.g || !b.g) return !a.g && !b.g && a.sp->closed == b.sp->closed && a.sp->winding == b.sp->winding;
    return same(*a.g, *b.g);
}

void itemsOf(const std::vector<SubPath>& path, Scratch<Item>& out) {
    out.clear();
    for (size_t k = 0; k < path.size(); ++k) {
        const SubPath& sp = path[k];
        out.push_back(Item{&sp, int(k), nullptr, sp.x0, sp.y0});
        float x = sp.x0, y = sp.y0;
        for (const Segment& g : sp.segs) {
            out.push_back(Item{&sp, int(k), &g, x, y});
            x = g.x;
            y = g.y;
        }
    }
}

// A segment's own points: a curve's handles, then its end.
void growSegment(float* b, const Segment& g) {
    if (g.curve) {
        grow(b, g.c1x, g.c1y);
        grow(b, g.c2x, g.c2y);
    }
    grow(b, g.x, g.y);
}

void growItem(float* b, const Item& it) {
    grow(b, it.sx, it.sy);
    if (it.g) growSegment(b, *it.g);
}

// The box of the sub-path's points (each segment starts where the last ended).
void growSub(float* b, const SubPath& sp) {
    grow(b, sp.x0, sp.y0);
    for (const Segment& g : sp.segs) growSegment(b, g);
}

// Whether a fill turns the sub-path round (canvas.cpp's winding rule): the area's sign against
// the winding asked for.
bool turned(const SubPath& sp) {
    if (sp.segs.size() < 2) return false;
    const float area = polygonArea(sp);
    return (sp.winding == NVG_CCW && area > 0) || (sp.winding == NVG_CW && area < 0);
}

// Myers' comparison of two item runs: match[i] is the item of b that item i of a stays as, or
// -1. False when they need more than kMaxEdits insertions and deletions.
template <class Eq>
bool compare(int n, int m, Eq eq, Scratch<int>& trace, Scratch<int>& matchA, Scratch<int>& matchB) {
    const int width = 2 * kMaxEdits + 3, off = kMaxEdits + 1;
    trace.assign(size_t(width), 0);
    std::vector<int> v(size_t(width), 0);
    int found = -1;
    for (int d = 0; d <= kMaxEdits && found < 0; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v[size_t(off + k - 1)] < v[size_t(off + k + 1)])) ? v[size_t(off + k + 1)]
                                                                                           : v[size_t(off + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && eq(x, y)) ++x, ++y;
            v[size_t(off + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        trace.insert(trace.end(), v.begin(), v.end());  // row d + 1 holds v after d
    }
    if (found < 0) return false;
    matchA.assign(size_t(n), -1);
    matchB.assign(size_t(m), -1);
    int x = n, y = m;
    for (int d = found; d > 0; --d) {
        const int* prev = trace.data() + size_t(d) * size_t(width);  // v after d - 1
        const int k = x - y;
        const int pk = (k == -d || (k != d && prev[off + k - 1] < prev[off + k + 1])) ? k + 1 : k - 1;
        const int px = prev[off + pk], py = px - pk;
        while (x > px && y > py) {
            --x, --y;
            matchA[size_t(x)] = y;
            matchB[size_t(y)] = x;
        }
        x = px;
        y = py;
    }
    while (x > 0 && y > 0) {
        --x, --y;
        matchA[size_t(x)] = y;
        matchB[size_t(y)] = x;
    }
    return true;
}

// The boxes of what differs between two paths drawn with the same state, before the pen's
// reach is added: x1, y1, x2, y2 each.
// How far apart two items' points lie (the larger of the distances along either axis), infinite
// when they are not alike in kind.
float apart(const Item& a, const Item& b) {
    if (!a.g || !b.g || a.g->curve != b.g->curve)
        return !a.g && !b.g ? std::max(std::fabs(a.sx - b.sx), std::fabs(a.sy - b.sy)) : INFINITY;
    float d = std::max(std::fabs(a.sx - b.sx), std::fabs(a.sy - b.sy));
    d = std::max({d, std::fabs(a.g->x - b.g->x), std::fabs(a.g->y - b.g->y)});
    if (a.g->curve)
        d = std::max({d, std::fabs(a.g->c1x - b.g->c1x), std::fabs(a.g->c1y - b.g->c1y), std::fabs(a.g->c2x - b.g->c2x),
                      std::fabs(a.g->c2y - b.g->c2y)});
    return d;
}

// The boxes where path P became Q into out, and in `moved` how far the points of changed items
// moved at most (infinite where items came or went).
void itemDamage(NVGcontext* ctx, const std::vector<SubPath>& P, const std::vector<SubPath>& Q, bool stroke,
                std::vector<float>& out, float& moved) {
    out.clear();
    moved = 0;
    auto& A = ctx->itemsA;
    auto& B = ctx->itemsB;
    itemsOf(P, A);
    itemsOf(Q, B);
    const int na = int(A.size()), nb = int(B.size());
    int p = 0;
    while (p < na && p < nb && same(A[size_t(p)], B[size_t(p)])) ++p;
    int s = 0;
    while (s < na - p && s < nb - p && same(A[size_t(na - 1 - s)], B[size_t(nb - 1 - s)])) ++s;
    // Runs of items that changed: [a0, a1) of a became [b0, b1) of b.
    struct Run {
        int a0, a1, b0, b1;
    };
    std::vector<Run> runs;
    const int ma = na - s - p, mb = nb - s - p;
    auto& matchA = ctx->matchA;
    auto& matchB = ctx->matchB;
    auto eq = [&](int i, int j) { return same(A[size_t(p + i)], B[size_t(p + j)]); };
    if (ma == 0 && mb == 0) {
        return;  // the same items: the same path
    } else if (ma == mb) {
        // As many items as before, the usual case of a curve that moved: place by place.
        for (int k = 0; k < ma;) {
            if (eq(k, k)) {
                ++k;
                continue;
            }
            int e = k + 1;
            while (e < ma && !eq(e, e)) ++e;
            for (int i = k; i < e; ++i) moved = std::max(moved, apart(A[size_t(p + i)], B[size_t(p + i)]));
            runs.push_back(Run{p + k, p + e, p + k, p + e});
            k = e;
        }
    } else if (ma > 0 && mb > 0 && compare(ma, mb, eq, ctx->diffTrace, matchA, matchB)) {
        moved = INFINITY;
        int x = 0, y = 0;
        while (x < ma || y < mb) {
            if (x < ma && y < mb && matchA[size_t(x)] == y) {
                ++x, ++y;
                continue;
            }
            Run r{p + x, 0, p + y, 0};
            while (x < ma && matchA[size_t(x)] < 0) ++x;
            while (y < mb && matchB[size_t(y)] < 0) ++y;
            if (p + x == r.a0 && p + y == r.b0) x = ma, y = mb;  // matches out of order: the rest
            r.a1 = p + x;
            r.b1 = p + y;
            runs.push_back(r);
        }
    } else {
        moved = INFINITY;
        runs.push_back(Run{p, na - s, p, nb - s});
    }
    for (Run r : runs) {
        float box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
        // The joins on either side belong to a stroke's change; an insertion or a removal
        // changes at least the point it sits at.
        const int a0 = std::max(0, r.a0 - 1), a1 = std::min(na, r.a1 + 1);
        const int b0 = std::max(0, r.b0 - 1), b1 = std::min(nb, r.b1 + 1);
        for (int k = stroke ? a0 : r.a0; k < (stroke ? a1 : r.a1); ++k) growItem(box, A[size_t(k)]);
        for (int k = stroke ? b0 : r.b0; k < (stroke ? b1 : r.b1); ++k) growItem(box, B[size_t(k)]);
        if (r.a0 < na) grow(box, A[size_t(r.a0)].sx, A[size_t(r.a0)].sy);
        if (r.b0 < nb) grow(box, B[size_t(r.b0)].sx, B[size_t(r.b0)].sy);
        // Every sub-path the run reaches: a fill closes it from its last point to its first, a
        // closed stroke joins there, and a fill turned round counts the other way throughout.
        bool turnedSome = false, plainSome = false;
        auto reach = [&](const std::vector<Item>& items, int from, int to) {
            for (int k = std::max(0, from); k < std::min(int(items.size()), to); ++k) {
                const Item& it = items[size_t(k)];
                const SubPath& sp = *it.sp;
                if (!stroke && (k == from || items[size_t(k - 1)].sp != &sp)) (turned(sp) ? turnedSome : plainSome) = true;
                // A change at either end of a sub-path moves the edge that closes it.
                const bool end = !it.g || it.g == &sp.segs.back();
                if (!end || (stroke && !sp.closed)) continue;
                grow(box, sp.x0, sp.y0);
                if (!sp.segs.empty()) grow(box, sp.segs.back().x, sp.segs.back().y);
                if (stroke && !sp.segs.empty()) {
                    growItem(box, Item{&sp, 0, &sp.segs.front(), sp.x0, sp.y0});
                    const size_t last = sp.segs.size() - 1;
                    growItem(box, Item{&sp, 0, &sp.segs[last], last ? sp.segs[last - 1].x : sp.x0,
                                       last ? sp.segs[last - 1].y : sp.y0});
                }
            }
        };
        reach(A, a0, a1);
        reach(B, b0, b1);
        if (!stroke && turnedSome && plainSome) {
            auto whole = [&](const std::vector<Item>& items, int from, int to) {
                for (int k = std::max(0, from); k < std::min(int(items.size()), to); ++k) growSub(box, *items[size_t(k)].sp);
            };
            whole(A, a0, a1);
            whole(B, b0, b1);
        }
        if (holdsPoint(box)) out.insert(out.end(), box, box + 4);
    }
}

// 1 when the stroke is drawn from its pieces, 0 when Cairo strokes it.
// The points it kept are painted from if the stroke is painted this frame.
int8_t methodOf(NVGcontext* ctx, Op* list, Op& op) {
    if (op.method >= 0) return op.method;
    swapPath(ctx, pathOf(list, op));
    float alpha = op.state.alpha;
    const float width = deviceStrokeWidth(ctx, op.state, alpha);
    const int quick = quickStrokeMethod(ctx, op.state, width);
    if (quick >= 0) {
        op.method = int8_t(quick);
    } else {
        op.method = strokesFromPieces(ctx, op.state, width, op.flat) ? 1 : 0;
        op.flatReady = op.method == 1;
    }
    swapPath(ctx, pathOf(list, op));
    return op.method;
}

// Two calls with the same state whose paths differ.
void pathDamage(NVGcontext* ctx, Op* A, Op& a, Op* B, Op& b, std::vector<float>& boxes) {
    const bool stroke = a.kind == Op::kStroke;
    float bound[4] = {std::min(a.box[0], b.box[0]), std::min(a.box[1], b.box[1]), std::max(a.box[2], b.box[2]),
                      std::max(a.box[3], b.box[3])};
    Boxes out{boxes, bound, &ctx->damageOwners};
    // A picture stretched over the shape's area changes with the path all over it.
    if ((stroke && methodOf(ctx, A, a) != methodOf(ctx, B, b)) || a.state.compositeOp != NVG_SOURCE_OVER ||
        stretchFollowsArea(ctx, stroke ? a.state.stroke : a.state.fill)) {
        out.add(a.box);
        out.add(b.box);
        return;
    }
    float pad = 1;
    if (stroke) {
        float alpha = a.state.alpha;
        pad = strokePad(a.state, deviceStrokeWidth(ctx, a.state, alpha));
    }
    // The passes of one curve, the bands of one shape and the pens of one band change alike:
    // compared once. A frame has a few such paths, so a look through them is quick.
    DamageMemo* memo = nullptr;
    for (size_t k = 0; k < ctx->damageMemoCount && !memo; ++k) {
        DamageMemo& m = ctx->damageMemos[k];
        if (m.from == a.pathKey && m.to == b.pathKey && m.stroke == stroke) memo = &m;
    }
    if (!memo) {
        constexpr size_t kMemos = 32;  // beyond these, the oldest gives way
        if (ctx->damageMemos.size() < kMemos) ctx->damageMemos.resize(kMemos);
        memo = &ctx->damageMemos[ctx->damageMemoNext++ % kMemos];
        ctx->damageMemoCount = std::min(kMemos, ctx->damageMemoCount + 1);
        itemDamage(ctx, pathOf(A, a), pathOf(B, b), stroke, memo->boxes, memo->moved);
        memo->from = a.pathKey;
        memo->to = b.pathKey;
        memo->stroke = stroke;
    }
    if (memo->moved <= kTinyMove) {
        // Within the boxes, the two calls' coverages may yet be alike (tightenDamage).
        out.owner = int(ctx->changedPaths.size());
        ctx->changedPaths.push_back(ChangedPath{uint32_t(&a - A), uint32_t(&b - B)});
    }
    const std::vector<float>& raw = memo->boxes;
    for (size_t k = 0; k + 3 < raw.size(); k += 4)
        out.add(raw[k] - pad, raw[k + 1] - pad, raw[k + 2] + pad, raw[k + 3] + pad);
}

// Two calls alike but for the version of the image they paint, which changed in part since the
// last frame: the device pixels that changed part of it can reach, within the call's box.
// False when that is not known: the picture repeats, or it changed again after the last
// frame's call or this one was recorded.
bool imageDamage(NVGcontext* ctx, const Op& a, const Op& b, std::vector<float>& boxes) {
    if (a.baseKey != b.baseKey || a.pathKey != b.pathKey || a.kind != b.kind || !b.image || a.image != b.image ||
        (b.kind != Op::kFill && b.kind != Op::kStroke) || b.state.compositeOp != NVG_SOURCE_OVER)
        return false;
    auto it = ctx->images.find(b.image);
    if (it == ctx->images.end()) return false;
    const Image& img = it->second;
    const int* c = img.changed;
    if (b.imageVersion != img.version || a.imageVersion != img.changedSince || c[2] <= c[0] || c[3] <= c[1] ||
        (img.flags & (NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY)))
        return false;
    cairo_matrix_t toPicture;
    if (!pictureMatrix(b.kind == Op::kStroke ? b.state.stroke : b.state.fill, img, toPicture)) return false;
    cairo_matrix_t toDevice = toPicture;
    if (cairo_matrix_invert(&toDevice) != CAIRO_STATUS_SUCCESS) return false;
    // A device pixel reads the picture over a box a step between device pixels wide, and its
    // neighbours on either side; a picture past its edges repeats the edge pixels.
    const double step = std::max(std::fabs(toPicture.xx) + std::fabs(toPicture.xy),
                                 std::fabs(toPicture.yx) + std::fabs(toPicture.yy));
    const double margin = std::ceil(step) + 2, far = 1e7;
    const double x0 = c[0] == 0 ? -far : c[0] - margin, x1 = c[2] >= img.w ? far : c[2] + margin;
    const double y0 = c[1] == 0 ? -far : c[1] - margin, y1 = c[3] >= img.h ? far : c[3] + margin;
    double box[4] = {1e30, 1e30, -1e30, -1e30};
    for (const double px : {x0, x1})
        for (const double py : {y0, y1}) {
            double dx = px, dy = py;
            cairo_matrix_transform_point(&toDevice, &dx, &dy);
            box[0] = std::min(box[0], dx), box[1] = std::min(box[1], dy);
            box[2] = std::max(box[2], dx), box[3] = std::max(box[3], dy);
        }
    Boxes out{boxes, b.box, &ctx->damageOwners};  // cuts the far sides to the call's box
    out.add(float(box[0] - 1), float(box[1] - 1), float(box[2] + 1), float(box[3] + 1));
    return true;
}

void diffOps(NVGcontext* ctx, std::vector<float>& boxes) {
    ctx->damageMemoCount = ctx->damageMemoNext = 0;
    ctx->damageOwners.clear();
    ctx->changedPaths.clear();
    Op* A = ctx->lastOps.data();
    Op* B = ctx->ops.data();
    const size_t n = ctx->lastOpCount, m = ctx->opCount;
    const float frame[4] = {0, 0, float(ctx->pw), float(ctx->ph)};
    Boxes out{boxes, frame, &ctx->damageOwners};
    auto all = [&](Op* ops, size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) out.add(ops[k].box);
    };
    size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (A[i].key == B[j].key) {
            if (A[i].pathKey != B[j].pathKey) {
                pathDamage(ctx, A, A[i], B, B[j], boxes);
            } else {
                if (B[j].method < 0) B[j].method = A[i].method;  // the same stroke is drawn the same way
                B[j].steady = uint8_t(std::min(255, A[i].steady + 1));
            }
            ++i, ++j;
            continue;
        }
        if (imageDamage(ctx, A[i], B[j], boxes)) {
            ++i, ++j;
            continue;
        }
        size_t da = SIZE_MAX, db = 0;
        for (size_t d = 1; d <= 2 * kWindow && da == SIZE_MAX; ++d)
            for (size_t a = d > kWindow ? d - kWindow : 0; a <= std::min(d, kWindow); ++a) {
                const size_t b = d - a;
                if (i + a < n && j + b < m && A[i + a].key == B[j + b].key) {
                    da = a;
                    db = b;
                    break;
                }
            }
        if (da == SIZE_MAX) break;
        all(A, i, i + da);
        all(B, j, j + db);
        i += da;
        j += db;
    }
    all(A, i, n);
    all(B, j, m);
}

// Whole pixels of the boxes, merged into at most kMaxRects rectangles.
void mergeDamage(NVGcontext* ctx, const std::vector<float>& boxes) {
    auto& rects = ctx->damage;
    rects.clear();
    auto area = [](const DamageRect& r) { return int64_t(r.w) * r.h; };
    auto join = [](const DamageRect& a, const DamageRect& b) {
        const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
        const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
        return DamageRect{x0, y0, x1 - x0, y1 - y0};
    };
    auto near = [](const DamageRect& a, const DamageRect& b) {
        return a.x <= b.x + b.w + kMergeGap && b.x <= a.x + a.w + kMergeGap && a.y <= b.y + b.h + kMergeGap &&
               b.y <= a.y + a.h + kMergeGap;
    };
    for (size_t k = 0; k + 3 < boxes.size(); k += 4) {
        const int x0 = std::max(0, int(std::floor(boxes[k]))), y0 = std::max(0, int(std::floor(boxes[k + 1])));
        const int x1 = std::min(ctx->pw, int(std::ceil(boxes[k + 2]))), y1 = std::min(ctx->ph, int(std::ceil(boxes[k + 3])));
        if (x1 <= x0 || y1 <= y0) continue;
        DamageRect r{x0, y0, x1 - x0, y1 - y0};
        for (bool merged = true; merged;) {
            merged = false;
            for (size_t e = 0; e < rects.size(); ++e)
                if (near(rects[e], r)) {
                    r = join(rects[e], r);
                    rects[e] = rects.back();
                    rects.pop_back();
                    merged = true;
                    break;
                }
        }
        rects.push_back(r);
        while (rects.size() > kMaxRects) {
            size_t best0 = 0, best1 = 1;
            int64_t bestWaste = INT64_MAX;
            for (size_t a = 0; a < rects.size(); ++a)
                for (size_t b = a + 1; b < rects.size(); ++b) {
                    const int64_t waste = area(join(rects[a], rects[b])) - area(rects[a]) - area(rects[b]);
                    if (waste < bestWaste) bestWaste = waste, best0 = a, best1 = b;
                }
            rects[best0] = join(rects[best0], rects[best1]);
            rects[best1] = rects.back();
            rects.pop_back();
        }
    }
    // A merge can make a rectangle reach another one.
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t a = 0; a < rects.size() && !merged; ++a)
            for (size_t b = a + 1; b < rects.size(); ++b)
                if (near(rects[a], rects[b])) {
                    rects[a] = join(rects[a], rects[b]);
                    rects[b] = rects.back();
                    rects.pop_back();
                    merged = true;
                    break;
                }
    }
}

bool touches(const float* box, const std::vector<DamageRect>& rects) {
    for (const DamageRect& r : rects)
        if (box[0] < float(r.x + r.w) && box[2] > float(r.x) && box[1] < float(r.y + r.h) && box[3] > float(r.y))
            return true;
    return false;
}

void paintOpDirect(NVGcontext* ctx, Op& op);

// Copies the damage rectangles' pixels of the frame's image, row after row, rectangle after
// rectangle.
void keepPixels(NVGcontext* ctx, cairo_surface_t* image) {
    size_t total = 0;
    for (const DamageRect& r : ctx->damage) total += size_t(r.w) * size_t(r.h);
    ctx->beforePaint.resize(total);
    cairo_surface_flush(image);
    const auto* data = cairo_image_surface_get_data(image);
    const size_t stride = size_t(cairo_image_surface_get_stride(image));
    uint32_t* to = ctx->beforePaint.data();
    for (const DamageRect& r : ctx->damage)
        for (int y = r.y; y < r.y + r.h; ++y, to += r.w)
            std::memcpy(to, data + size_t(y) * stride + size_t(r.x) * 4, size_t(r.w) * 4);
}

// Narrows each damage rectangle to the box of its pixels that differ from those keepPixels
// kept, and drops those where none does.
void narrowToChanges(NVGcontext* ctx, cairo_surface_t* image) {
    cairo_surface_flush(image);
    const auto* data = cairo_image_surface_get_data(image);
    const size_t stride = size_t(cairo_image_surface_get_stride(image));
    const uint32_t* was = ctx->beforePaint.data();
    auto& rects = ctx->damage;
    size_t kept = 0;
    for (const DamageRect& r : ctx->painted) {
        int x0 = r.x + r.w, x1 = r.x, y0 = r.y + r.h, y1 = r.y;
        for (int y = r.y; y < r.y + r.h; ++y, was += r.w) {
            const auto* now = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride) + r.x;
            if (std::memcmp(now, was, size_t(r.w) * 4) == 0) continue;
            int a = 0, b = r.w - 1;
            while (now[a] == was[a]) ++a;
            while (now[b] == was[b]) --b;
            x0 = std::min(x0, r.x + a);
            x1 = std::max(x1, r.x + b + 1);
            y0 = std::min(y0, y);
            y1 = y + 1;
        }
        if (x1 > x0 && y1 > y0) rects[kept++] = DamageRect{x0, y0, x1 - x0, y1 - y0};
    }
    rects.resize(kept);
}

// A shape cut by scissors that are not rectangles along the axes: Cairo intersects it with the
// scissors' outline, and where the painted part's own edges meet that outline the coverage comes
// out a level apart. Such a call is drawn over its whole box into a picture of its own, the same
// for any part of it painted, and that picture is laid on.
void paintOp(NVGcontext* ctx, Op& op) {
    const bool alone = (op.kind == Op::kFill || op.kind == Op::kStroke || op.kind == Op::kText) &&
                       op.state.compositeOp == NVG_SOURCE_OVER && !rectScissors(op.state);
    if (!alone) {
        paintOpDirect(ctx, op);
        return;
    }
    const int x0 = std::max(0, int(std::floor(op.box[0]))), y0 = std::max(0, int(std::floor(op.box[1])));
    const int x1 = std::min(ctx->pw, int(std::ceil(op.box[2]))), y1 = std::min(ctx->ph, int(std::ceil(op.box[3])));
    if (x1 <= x0 || y1 <= y0) return;
    cairo_surface_t* own = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
    if (cairo_surface_status(own) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(own);
        paintOpDirect(ctx, op);
        return;
    }
    cairo_surface_set_device_offset(own, -x0, -y0);
    cairo_t* frame = ctx->cr;
    ctx->cr = cairo_create(own);
    int clip[4];
    std::copy(ctx->replayClip, ctx->replayClip + 4, clip);
    ctx->replayClip[2] = 0;
    paintOpDirect(ctx, op);
    std::copy(clip, clip + 4, ctx->replayClip);
    cairo_destroy(ctx->cr);
    ctx->cr = frame;
    cairo_surface_flush(own);
    cairo_surface_set_device_offset(own, 0, 0);
    const int box[4] = {x0, y0, x1 - x0, y1 - y0};
    compositeSurface(frame, own, box);
    cairo_surface_destroy(own);
}

void paintOpDirect(NVGcontext* ctx, Op& op) {
    switch (op.kind) {
        case Op::kFill:
        case Op::kStroke:
            if (op.kind == Op::kStroke) methodOf(ctx, ctx->ops.data(), op);  // kept with the op for the next frames
            ctx->states.push_back(op.state);
            swapPath(ctx, pathOf(ctx->ops.data(), op));
            // Painting part of the frame, the stroke's pieces near that part are flattened anew.
            ctx->paintingOp = &op;
            paintPath(ctx, op.kind == Op::kStroke, op.flatReady && ctx->replayClip[2] == 0 ? &op.flat : nullptr,
                      op.method);
            ctx->paintingOp = nullptr;
            swapPath(ctx, pathOf(ctx->ops.data(), op));
            ctx->states.pop_back();
            break;
        case Op::kText:
            ctx->states.push_back(op.state);
            drawGlyphRun(ctx, op.glyphs.data(), op.glyphs.size(), op.tx, op.ty);
            ctx->states.pop_back();
            break;
        case Op::kLayer:
            if (op.layer) compositeSurface(ctx->cr, op.layer, op.lbox);
            break;
        case Op::kClear:
            cairo_save(ctx->cr);
            cairo_set_operator(ctx->cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(ctx->cr, op.colour.r, op.colour.g, op.colour.b, op.colour.a);
            cairo_paint(ctx->cr);
            cairo_restore(ctx->cr);
            break;
    }
}

// The coverage a fill or stroke of `list` is painted through within r, into out (rows of
// `stride` bytes); false when it is not painted through one (Cairo draws it directly, or into a
// picture of its own).
bool coverageIn(NVGcontext* ctx, Op* list, Op& op, const DamageRect& r, uint8_t* out, int stride) {
    if ((op.kind != Op::kFill && op.kind != Op::kStroke) || op.state.compositeOp != NVG_SOURCE_OVER ||
        !rectScissors(op.state))
        return false;
    if (op.kind == Op::kStroke) methodOf(ctx, list, op);
    ctx->replayClip[0] = r.x, ctx->replayClip[1] = r.y, ctx->replayClip[2] = r.w, ctx->replayClip[3] = r.h;
    ctx->states.push_back(op.state);
    swapPath(ctx, pathOf(list, op));
    ctx->paintingOp = &op;
    ctx->coverageOut = out;
    ctx->coverageStride = stride;
    ctx->coverageGot = ctx->coverageWritten = false;
    paintPath(ctx, op.kind == Op::kStroke, nullptr, op.method);
    ctx->coverageOut = nullptr;
    ctx->paintingOp = nullptr;
    swapPath(ctx, pathOf(list, op));
    ctx->states.pop_back();
    ctx->replayClip[2] = 0;
    if (ctx->coverageGot && !ctx->coverageWritten)  // none of it shows
        for (int y = 0; y < r.h; ++y) std::memset(out + size_t(y) * size_t(stride), 0, size_t(r.w));
    return ctx->coverageGot;
}

DamageRect intersect(const DamageRect& a, const DamageRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return x1 > x0 && y1 > y0 ? DamageRect{x0, y0, x1 - x0, y1 - y0} : DamageRect{0, 0, 0, 0};
}

// The last frame's coverage of its call `before` within r: where the last frame made all of it
// there, that (in `from`, rows of `fromStride` bytes); else made in out (rows of `stride`
// bytes), from what the last frame made of it there and the rest made again. False when the
// call is not painted through a coverage.
bool lastCoverage(NVGcontext* ctx, uint32_t before, const DamageRect& r, uint8_t* out, int stride, const uint8_t*& from,
                  int& fromStride) {
    const KeptCoverage* best = nullptr;
    int64_t most = 0;
    for (size_t k = 0; k < ctx->lastCoverageCount; ++k) {
        const KeptCoverage& e = ctx->lastCoverages[k];
        const DamageRect i = e.op == before ? intersect(e.r, r) : DamageRect{0, 0, 0, 0};
        if (int64_t(i.w) * i.h > most) best = &e, most = int64_t(i.w) * i.h;
    }
    from = out;
    fromStride = stride;
    Op& op = ctx->lastOps[before];
    if (!best) return coverageIn(ctx, ctx->lastOps.data(), op, r, out, stride);
    const DamageRect i = intersect(best->r, r);
    if (i.w == r.w && i.h == r.h) {
        from = best->bytes.data() + size_t(r.y - best->r.y) * size_t(best->stride) + size_t(r.x - best->r.x);
        fromStride = best->stride;
        return true;
    }
    for (int y = i.y; y < i.y + i.h; ++y)
        std::memcpy(out + size_t(y - r.y) * size_t(stride) + size_t(i.x - r.x),
                    best->bytes.data() + size_t(y - best->r.y) * size_t(best->stride) + size_t(i.x - best->r.x),
                    size_t(i.w));
    // The rows above and below what was copied, and the columns either side of it.
    const DamageRect rest[4] = {{r.x, r.y, r.w, i.y - r.y},
                                {r.x, i.y + i.h, r.w, r.y + r.h - (i.y + i.h)},
                                {r.x, i.y, i.x - r.x, i.h},
                                {i.x + i.w, i.y, r.x + r.w - (i.x + i.w), i.h}};
    for (const DamageRect& q : rest) {
        if (q.w <= 0 || q.h <= 0) continue;
        const int partStride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, q.w);
        ctx->coveragePart.resize(size_t(partStride) * size_t(q.h));
        if (!coverageIn(ctx, ctx->lastOps.data(), op, q, ctx->coveragePart.data(), partStride)) return false;
        for (int y = 0; y < q.h; ++y)
            std::memcpy(out + size_t(q.y - r.y + y) * size_t(stride) + size_t(q.x - r.x),
                        ctx->coveragePart.data() + size_t(y) * size_t(partStride), size_t(q.w));
    }
    return true;
}

// Narrows the damage to the part whose pixels can come out changed: the boxes of calls added,
// removed or changed in more than their path, and, of a call whose path alone changed, where
// its coverage differs from that of its match in the last frame. A curve that moved by a tiny
// fraction of a pixel (one easing towards a level it has nearly reached) keeps most coverage
// bytes, so most pixels there come out as they stand; the calls over the rest, changed or not,
// are painted there as before, the changed ones through the coverage made here. The
// differences are boxed tile by tile, so that a few scattered along a long curve make a few
// small rectangles.
void tightenDamage(NVGcontext* ctx) {
    const auto& boxes = ctx->damageBoxes;
    const auto& owners = ctx->damageOwners;
    if (owners.size() * 4 != boxes.size() || ctx->changedPaths.empty()) return;
    constexpr int kTile = 16;
    auto& calls = ctx->tightCalls;
    auto& tight = ctx->tightBoxes;
    tight.clear();
    for (const DamageRect r : ctx->damage) {
        auto meets = [&](const float* b) {
            return b[0] < float(r.x + r.w) && b[2] > float(r.x) && b[1] < float(r.y + r.h) && b[3] > float(r.y);
        };
        auto keep = [&](const float* b) {
            tight.insert(tight.end(), {std::max(b[0], float(r.x)), std::max(b[1], float(r.y)),
                                       std::min(b[2], float(r.x + r.w)), std::min(b[3], float(r.y + r.h))});
        };
        // Each changed call reaching the rectangle, with the box of its damage there: its own
        // part of the rectangle, within what either of its two calls can touch (a band's pen
        // reaches only the band's rows). Elsewhere the two coverages are alike.
        auto& reach = ctx->tightReach;
        reach.assign(ctx->changedPaths.size() * 4, 0);
        for (size_t k = 0; k < reach.size(); k += 4) reach[k] = reach[k + 1] = 1e30f, reach[k + 2] = reach[k + 3] = -1e30f;
        calls.clear();
        for (size_t k = 0; k < owners.size(); ++k) {
            const float* b = &boxes[4 * k];
            if (!meets(b)) continue;
            if (owners[k] < 0) {
                keep(b);
                continue;
            }
            float* u = &reach[4 * size_t(owners[k])];
            if (u[2] < u[0]) calls.push_back(owners[k]);
            u[0] = std::min(u[0], b[0]), u[1] = std::min(u[1], b[1]);
            u[2] = std::max(u[2], b[2]), u[3] = std::max(u[3], b[3]);
        }
        std::sort(calls.begin(), calls.end());  // in the frame's order: a shape's bands together
        auto& parts = ctx->tightParts;
        auto& at = ctx->tightAt;
        parts.resize(calls.size());
        at.resize(calls.size() + 1);
        at[0] = 0;
        for (size_t c = 0; c < calls.size(); ++c) {
            const float* u = &reach[4 * size_t(calls[c])];
            const int x0 = int(std::floor(u[0])), y0 = int(std::floor(u[1]));
            parts[c] = intersect(r, DamageRect{x0, y0, int(std::ceil(u[2])) - x0, int(std::ceil(u[3])) - y0});
            const int stride = parts[c].w > 0 ? cairo_format_stride_for_width(CAIRO_FORMAT_A8, parts[c].w) : 0;
            at[c + 1] = at[c] + size_t(stride) * size_t(parts[c].h);
        }
        // All the last frame's coverages first, then this one's: the bands of a shape share
        // their path's edges, and the passes of a curve its points, made once for each path.
        ctx->coverageBefore.resize(at.back());
        auto& had = ctx->tightHad;
        had.assign(calls.size(), 0);
        auto& was = ctx->tightWas;
        auto& wasStride = ctx->tightWasStride;
        was.assign(calls.size(), nullptr);
        wasStride.assign(calls.size(), 0);
        for (size_t c = 0; c < calls.size(); ++c) {
            if (parts[c].w <= 0) continue;
            ctx->nearFlatCount = ctx->nearFlatNext = 0;
            const ChangedPath& p = ctx->changedPaths[size_t(calls[c])];
            had[c] = lastCoverage(ctx, p.before, parts[c], &ctx->coverageBefore[at[c]],
                                  cairo_format_stride_for_width(CAIRO_FORMAT_A8, parts[c].w), was[c], wasStride[c]);
        }
        ctx->nearFlatCount = ctx->nearFlatNext = 0;
        // Per tile, the box of the differences found in it: x0, y0, x1, y1 (x1 <= x0 while none).
        const int tilesX = (r.w + kTile - 1) / kTile, tilesY = (r.h + kTile - 1) / kTile;
        auto& tiles = ctx->tightTiles;
        tiles.assign(size_t(tilesX) * size_t(tilesY) * 4, 0);
        for (size_t t = 0; t < tiles.size(); t += 4)
            tiles[t] = tiles[t + 1] = INT32_MAX, tiles[t + 2] = tiles[t + 3] = INT32_MIN;
        for (size_t c = 0; c < calls.size(); ++c) {
            const DamageRect q = parts[c];
            if (q.w <= 0) continue;  // neither call reaches the rectangle
            const ChangedPath& p = ctx->changedPaths[size_t(calls[c])];
            const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, q.w);
            if (ctx->coverages.size() <= ctx->coverageCount) ctx->coverages.resize(ctx->coverageCount + 1);
            KeptCoverage& now = ctx->coverages[ctx->coverageCount];
            now.bytes.resize(size_t(stride) * size_t(q.h));
            if (!had[c] || !coverageIn(ctx, ctx->ops.data(), ctx->ops[p.now], q, now.bytes.data(), stride)) {
                for (size_t k = 0; k < owners.size(); ++k)
                    if (owners[k] == calls[c] && meets(&boxes[4 * k])) keep(&boxes[4 * k]);
                continue;
            }
            now.op = p.now;
            now.r = q;
            now.stride = stride;
            ++ctx->coverageCount;
            for (int y = 0; y < q.h; ++y) {
                const uint8_t* a = was[c] + size_t(y) * size_t(wasStride[c]);
                const uint8_t* b = now.bytes.data() + size_t(y) * size_t(stride);
                if (std::memcmp(a, b, size_t(q.w)) == 0) continue;
                // Tiles of the rectangle, not of the part: the calls' differences in one
                // tile make one box.
                const int row = q.y - r.y + y;
                for (int x = 0; x < q.w;) {
                    const int inR = q.x - r.x + x, tx = inR / kTile;
                    const int end = std::min(q.w, x + (kTile - inR % kTile));
                    if (std::memcmp(a + x, b + x, size_t(end - x)) != 0) {
                        int x0 = x, x1 = end - 1;
                        while (a[x0] == b[x0]) ++x0;
                        while (a[x1] == b[x1]) --x1;
                        int* t = &tiles[(size_t(row / kTile) * size_t(tilesX) + size_t(tx)) * 4];
                        t[0] = std::min(t[0], q.x - r.x + x0), t[1] = std::min(t[1], row);
                        t[2] = std::max(t[2], q.x - r.x + x1 + 1), t[3] = std::max(t[3], row + 1);
                    }
                    x = end;
                }
            }
        }
        for (size_t t = 0; t < tiles.size(); t += 4)
            if (tiles[t + 2] > tiles[t])
                tight.insert(tight.end(), {float(r.x + tiles[t]), float(r.y + tiles[t + 1]), float(r.x + tiles[t + 2]),
                                           float(r.y + tiles[t + 3])});
    }
    // Merged as any damage is: a rectangle that joins boxes may reach past them, and pixels
    // painted again that did not change come out as they stand.
    mergeDamage(ctx, tight);
}

void clearAll(cairo_t* cr) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
}

}  // namespace

namespace kv::canvas::detail {

bool recordPath(NVGcontext* ctx, bool stroke) {
    if (!recordingFrame(ctx)) return false;
    const State& s = state(ctx);
    float alpha = s.alpha;
    const float pad = stroke ? strokePad(s, deviceStrokeWidth(ctx, s, alpha)) : 1.0f;
    // A kept path made current again and recorded earlier in the frame: its digest and box hold.
    KeptPath* kept = ctx->currentKept >= 0 && ctx->keptEdits == ctx->pathEdits ? &ctx->keptPaths[size_t(ctx->currentKept)]
                                                                               : nullptr;
    if (kept && kept->recorded && ctx->recordedEdits != ctx->pathEdits) {
        ctx->recordedPathKey = kept->key;
        std::copy(kept->bounds, kept->bounds + 4, ctx->recordedBounds);
        ctx->recordedEdits = ctx->pathEdits;
    }
    const bool known = ctx->recordedEdits == ctx->pathEdits;
    if (!known) {
        float b[4] = {1e30f, 1e30f, -1e30f, -1e30f};
        for (const SubPath& sp : ctx->path) growSub(b, sp);
        std::copy(b, b + 4, ctx->recordedBounds);
    }
    const float* bounds = ctx->recordedBounds;
    float box[4];
    std::copy(bounds, bounds + 4, box);
    if (s.compositeOp != NVG_SOURCE_OVER) {
        // Some operators reach every pixel the scissors leave.
        box[0] = box[1] = -1e30f;
        box[2] = box[3] = 1e30f;
    } else {
        box[0] -= pad, box[1] -= pad, box[2] += pad, box[3] += pad;
    }
    cutToFrame(ctx, s, box);
    if (empty(box)) return true;  // it draws nothing
    Op& op = nextOp(ctx, stroke ? Op::kStroke : Op::kFill);
    op.state = s;
    // A call on the path of the call before (a curve's passes and bands) shares that one's copy.
    Op* before = ctx->opCount >= 2 ? &ctx->ops[ctx->opCount - 2] : nullptr;
    if (known && before && (before->kind == Op::kFill || before->kind == Op::kStroke) &&
        before->pathKey == ctx->recordedPathKey)
        op.pathOwner = before->pathOwner;
    else if (known && kept && kept->recorded)
        op.pathOwner = kept->owner;  // as may a call on a kept path, on the first call's copy
    else
        op.path = ctx->path;
    LayerKey k;
    k.add(int(op.kind)).add(s.compositeOp).add(s.shapeAntiAlias).add(s.alpha).add(ctx->ratio);
    addPaint(ctx, k, stroke ? s.stroke : s.fill, op);
    if (stroke) k.add(s.strokeWidth).add(s.miterLimit).add(s.lineJoin).add(s.lineCap).add(s.xform);
    addScissors(k, s);
    setKeys(op, k);
    if (!known) {
        ctx->recordedPathKey = pathDigest(ctx->path);
        ctx->recordedEdits = ctx->pathEdits;
    }
    op.pathKey = ctx->recordedPathKey;
    std::copy(box, box + 4, op.box);
    std::copy(bounds, bounds + 4, op.bounds);
    if (kept && !kept->recorded) {
        kept->recorded = true;
        kept->key = op.pathKey;
        std::copy(bounds, bounds + 4, kept->bounds);
        kept->owner = op.pathOwner;
    }
    return true;
}

bool recordText(NVGcontext* ctx, const PlacedGlyph* glyphs, size_t n, float x, float y, const float* userBox) {
    if (!recordingFrame(ctx)) return false;
    if (empty(userBox)) return true;  // no glyph has a shape
    const State& s = state(ctx);
    float d[6];
    deviceXform(ctx, d);
    float box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    const float xs[2] = {userBox[0], userBox[2]}, ys[2] = {userBox[1], userBox[3]};
    for (float ux : xs)
        for (float uy : ys) grow(box, ux * d[0] + uy * d[2] + d[4], ux * d[1] + uy * d[3] + d[5]);
    // Glyph bitmaps round to whole pixels, sit on quarter-pixel steps and grow by their blur.
    const float pad = 3 + 2 * std::ceil(s.fontBlur * averageScale(d)) + 1;
    box[0] -= pad, box[1] -= pad, box[2] += pad, box[3] += pad;
    cutToFrame(ctx, s, box);
    if (empty(box)) return true;
    Op& op = nextOp(ctx, Op::kText);
    op.state = s;
    op.glyphs.assign(glyphs, glyphs + n);
    op.tx = x;
    op.ty = y;
    LayerKey k;
    k.add(int(op.kind)).add(s.alpha).add(ctx->ratio).add(s.fontSize).add(s.fontBlur).add(s.xform).add(x).add(y);
    addPaint(ctx, k, s.fill, op);
    addScissors(k, s);
    k.add(glyphs, n * sizeof(PlacedGlyph));
    setKeys(op, k);
    std::copy(box, box + 4, op.box);
    return true;
}

bool recordLayer(NVGcontext* ctx, Layer& l) {
    if (!recordingFrame(ctx)) return false;
    Op& op = nextOp(ctx, Op::kLayer);
    op.layer = cairo_surface_reference(l.surface);
    op.lbox[0] = l.x, op.lbox[1] = l.y, op.lbox[2] = l.w, op.lbox[3] = l.h;
    op.box[0] = float(l.x), op.box[1] = float(l.y), op.box[2] = float(l.x + l.w), op.box[3] = float(l.y + l.h);
    LayerKey k;
    k.add(int(op.kind)).add(l.generation).add(op.lbox);
    op.key = k.value();
    l.pendingFrame = ctx->frameNumber;
    return true;
}

bool recordClear(NVGcontext* ctx, NVGcolor colour) {
    if (!recordingFrame(ctx)) return false;
    Op& op = nextOp(ctx, Op::kClear);
    op.colour = colour;
    op.box[0] = op.box[1] = 0;
    op.box[2] = float(ctx->pw);
    op.box[3] = float(ctx->ph);
    LayerKey k;
    k.add(int(op.kind)).add(colour);
    op.key = k.value();
    return true;
}

void paintKeptOps(NVGcontext* ctx) {
    if (!ctx->recording || !ctx->cr) return;
    cairo_t* layerTarget = ctx->cr;
    ctx->cr = frameTarget(ctx);
    if (!ctx->frameCleared && !ctx->surfaceFresh && ctx->surface) {
        // The frame on show, for a cancel to put back: this frame's half must not stay on show.
        cairo_surface_flush(ctx->surface);
        const size_t stride = size_t(cairo_image_surface_get_stride(ctx->surface));
        ctx->shownFrame.resize(stride / 4 * size_t(ctx->ph));
        std::memcpy(ctx->shownFrame.data(), cairo_image_surface_get_data(ctx->surface), stride * size_t(ctx->ph));
        ctx->shownKept = true;
    }
    // From here on the frame is painted whole, and in order.
    if (!ctx->frameCleared) clearAll(ctx->cr);
    ctx->frameCleared = true;
    ctx->wholeFrame = true;
    for (; ctx->paintedOps < ctx->opCount; ++ctx->paintedOps) paintOp(ctx, ctx->ops[ctx->paintedOps]);
    ctx->cr = layerTarget;
}

void cancelRetainedFrame(NVGcontext* ctx) {
    if (ctx->shownKept && ctx->surface) {
        // Back as it was: the last frame's calls still tell what is on show.
        const size_t stride = size_t(cairo_image_surface_get_stride(ctx->surface));
        std::memcpy(cairo_image_surface_get_data(ctx->surface), ctx->shownFrame.data(), stride * size_t(ctx->ph));
        cairo_surface_mark_dirty(ctx->surface);
    } else if (ctx->paintedOps > 0) {
        ctx->lastComplete = false;  // a new surface showed no frame: the next one is painted whole
    }
    ctx->shownKept = false;
    ctx->recording = false;
    ctx->opCount = 0;
    ctx->paintedOps = 0;
    ctx->damage.clear();
    ctx->painted.clear();
}

void beginRetainedFrame(NVGcontext* ctx, bool surfaceNew) {
    ctx->recording = true;
    ctx->surfaceFresh = surfaceNew;
    ctx->shownKept = false;
    ctx->opCount = 0;
    ctx->paintedOps = 0;
    ctx->frameCleared = false;
    ctx->wholeFrame = surfaceNew || !ctx->lastComplete;
}

void endRetainedFrame(NVGcontext* ctx) {
    cairo_t* cr = frameTarget(ctx);
    cairo_t* layerTarget = ctx->cr;
    ctx->cr = cr;
    if (ctx->wholeFrame) {
        if (!ctx->frameCleared) clearAll(cr);
        for (; ctx->paintedOps < ctx->opCount; ++ctx->paintedOps) paintOp(ctx, ctx->ops[ctx->paintedOps]);
        wholeFrameDamage(ctx);
    } else {
        ctx->damageBoxes.clear();
        diffOps(ctx, ctx->damageBoxes);
        mergeDamage(ctx, ctx->damageBoxes);
        tightenDamage(ctx);
        // The rectangles' pixels as they stood, to tell afterwards which came out changed: a
        // curve that moved by a fraction of a pixel often changes none, and what the window shows
        // already need not be sent to it again.
        cairo_surface_t* target = cairo_get_target(cr);
        double ox = 1, oy = 1;
        cairo_surface_get_device_offset(target, &ox, &oy);
        const bool readable = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
                              (cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32 ||
                               cairo_image_surface_get_format(target) == CAIRO_FORMAT_RGB24) &&
                              ox == 0 && oy == 0 && cairo_image_surface_get_width(target) >= ctx->pw &&
                              cairo_image_surface_get_height(target) >= ctx->ph;
        if (readable) keepPixels(ctx, target);
        // Rectangle by rectangle (they neither overlap nor touch): the calls crossing one are
        // painted within it alone, so a long stroke is rasterised only where it is needed.
        for (const DamageRect& r : ctx->damage) {
            cairo_save(cr);
            cairo_new_path(cr);
            cairo_rectangle(cr, r.x, r.y, r.w, r.h);
            cairo_clip(cr);
            // A layer opaque over the whole rectangle (a panel's background) leaves nothing there
            // of the calls before it: its pixels replace what lies beneath.
            size_t first = 0;
            bool covered = false;
            for (size_t k = ctx->opCount; k-- > 0 && !covered;) {
                const Op& op = ctx->ops[k];
                covered = op.kind == Op::kLayer && op.layer && opaqueOver(op.layer, op.lbox, r.x, r.y, r.w, r.h);
                if (covered) first = k;
            }
            if (!covered) clearAll(cr);
            ctx->replayClip[0] = r.x, ctx->replayClip[1] = r.y, ctx->replayClip[2] = r.w, ctx->replayClip[3] = r.h;
            ctx->nearFlatCount = ctx->nearFlatNext = 0;
            const std::vector<DamageRect> one{r};
            for (size_t k = first; k < ctx->opCount; ++k)
                if (touches(ctx->ops[k].box, one)) paintOp(ctx, ctx->ops[k]);
            ctx->replayClip[2] = 0;
            cairo_restore(cr);
        }
        ctx->painted = ctx->damage;
        if (readable) narrowToChanges(ctx, target);
    }
    ctx->cr = layerTarget;
    ctx->ops.swap(ctx->lastOps);
    ctx->coverages.swap(ctx->lastCoverages);
    ctx->lastCoverageCount = ctx->coverageCount;
    ctx->coverageCount = 0;
    // Coverages no frame reads again hold nothing: what they grew to ages as scratch does.
    for (KeptCoverage& c : ctx->coverages) c.bytes.clear();
    for (size_t k = ctx->lastCoverageCount; k < ctx->lastCoverages.size(); ++k) ctx->lastCoverages[k].bytes.clear();
    ctx->lastOpCount = ctx->opCount;
    ctx->opCount = 0;
    ctx->paintedOps = 0;
    ctx->recording = false;
    ctx->lastComplete = true;
}

const ShapeMask* madeCoverage(NVGcontext* ctx, ShapeMask& into) {
    const Op* op = ctx->paintingOp;
    const std::less<const Op*> before;
    if (!op || ctx->coverageCount == 0 || before(op, ctx->ops.data()) || !before(op, ctx->ops.data() + ctx->opCount))
        return nullptr;
    const auto index = uint32_t(op - ctx->ops.data());
    const int* c = ctx->replayClip;
    for (size_t k = 0; k < ctx->coverageCount; ++k) {
        const KeptCoverage& e = ctx->coverages[k];
        if (e.op != index) continue;
        // The call touches nothing of the part outside its own part of the rectangle, which
        // holds the part's share of the call's box.
        const int bx0 = int(std::floor(op->box[0])), by0 = int(std::floor(op->box[1]));
        const DamageRect reach = intersect(DamageRect{c[0], c[1], c[2], c[3]},
                                           DamageRect{bx0, by0, int(std::ceil(op->box[2])) - bx0, int(std::ceil(op->box[3])) - by0});
        const DamageRect q = intersect(reach, e.r);
        if (q.w != reach.w || q.h != reach.h) continue;
        if (q.w <= 0) return nullptr;
        // The part painted alone, so that laying colours on sets up no more than it.
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, q.w);
        ctx->madePart.resize(size_t(stride) * size_t(q.h));
        for (int y = 0; y < q.h; ++y)
            std::memcpy(ctx->madePart.data() + size_t(y) * size_t(stride),
                        e.bytes.data() + size_t(q.y - e.r.y + y) * size_t(e.stride) + size_t(q.x - e.r.x), size_t(q.w));
        cairo_surface_t* m = cairo_image_surface_create_for_data(ctx->madePart.data(), CAIRO_FORMAT_A8, q.w, q.h, stride);
        if (cairo_surface_status(m) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(m);
            return nullptr;
        }
        into.hold(m, q.x, q.y, q.w, q.h);
        return &into;
    }
    return nullptr;
}

void releaseOps(NVGcontext* ctx) {
    for (auto* list : {&ctx->ops, &ctx->lastOps})
        for (Op& op : *list) {
            if (op.layer) cairo_surface_destroy(op.layer);
            op.layer = nullptr;
        }
    ctx->opCount = ctx->lastOpCount = 0;
    ctx->coverageCount = ctx->lastCoverageCount = 0;
    ctx->lastComplete = false;
}

void wholeFrameDamage(NVGcontext* ctx) {
    ctx->damage.assign(1, DamageRect{0, 0, ctx->pw, ctx->ph});
    ctx->painted = ctx->damage;
}

}  // namespace kv::canvas::detail

namespace kv::canvas {

void setRetainedFrames(NVGcontext* ctx, bool on) {
    if (ctx->retained == on) return;
    if (ctx->recording) {
        // Mid-frame: what was kept shows now, the rest of the frame is drawn as it comes.
        paintKeptOps(ctx);
        ctx->recording = false;
    }
    ctx->retained = on;
    releaseOps(ctx);
    // Kept paints, coverages and layers are worked out apart in each mode (a retained frame's
    // give the same pixels for any part of them): what the other mode kept is not this one's.
    // Layers say which mode drew them; those not open now are let go of at once.
    forgetKeptPaints(ctx);
    if (ctx->openLayers.empty()) freeLayers(ctx);
}

bool retainedFrames(NVGcontext* ctx) { return ctx->retained; }

const std::vector<DamageRect>& frameDamage(NVGcontext* ctx) { return ctx->damage; }

const std::vector<DamageRect>& framePainted(NVGcontext* ctx) { return ctx->painted; }

void invalidateFrame(NVGcontext* ctx) { ctx->lastComplete = false; }

}  // namespace kv::canvas
