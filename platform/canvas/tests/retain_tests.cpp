// Retained frames: a frame painted only where it differs from the last one holds exactly the
// pixels a new canvas draws for it, and says which pixels it changed.
#include "probe.h"

#include <cairo.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace retained {

// What a frame shows; each case changes it step by step.
struct Scene {
    int w = 240, h = 160;
    float ratio = 1;
    float circleX = 60, circleY = 40;
    NVGcolor circle = nvgRGBA(240, 120, 40, 200);
    std::vector<float> curve;  // y of a long curve across the frame, one point per 2 px
    float curveWidth = 6;
    bool curveBands = false;   // the curve in three scissor bands with gradients, as a level meter
    bool curveFill = true;     // a translucent fill under the curve
    bool broken = false;       // the curve drawn as pieces where it rises above y = 70
    std::string text = "-12.5 dB";
    NVGcolor textColour = nvgRGBA(255, 240, 200, 230);
    uint64_t layerKey = 1;
    uint8_t shade = 90;        // the picture's pixels
    float pictureX = 150;
    bool swapped = false;      // the two overlapping squares in the other order
    bool extra = false;        // a shape between the others
    float cut = 200;           // width of the scissor over the squares
    bool clearFirst = false;
    bool erase = false;        // a destination-out shape
    float rotation = 0;        // turns the squares (scissors then are not rectangles)
    int lines = 3;             // hairlines drawn
    bool passes = false;       // the curve's path stroked thin, then wide, then twice with a tail
    float tailY = 150;         // where the tail ends
    bool tailClosed = false;   // the tail's path closed before its second stroke
    int cover = 0;             // 1: an opaque kept panel over the circle, 2: the same with a hole there
    bool keptBands = false;    // the curve in three bands with three pens, each pen in every band
                               // before the next, on paths kept once a band (narrowest pen first)
};

// Begins a w x h frame filled with one colour.
void beginOn(NVGcontext* vg, float w, float h, NVGcolor background) {
    nvgBeginFrame(vg, w, h, 1);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, w, h);
    nvgFillColor(vg, background);
    nvgFill(vg);
}

std::vector<float> wave(float phase, float height = 20) {
    std::vector<float> y(120);
    for (size_t i = 0; i < y.size(); ++i) y[i] = 100 + height * std::sin(float(i) * 0.13f + phase);
    return y;
}

// One canvas and the picture it owns.
struct SceneCanvas {
    NVGcontext* vg = nullptr;
    int image = 0;
    int font = -1;
    explicit SceneCanvas(bool retained) {
        vg = nvgCreateCanvas(NVG_ANTIALIAS);
        font = nvgCreateFont(vg, "sans", probe::testFont());
        kv::canvas::setRetainedFrames(vg, retained);
    }
    ~SceneCanvas() { nvgDeleteCanvas(vg); }

    // The curve, or only its points from lo to hi in y (each run of them a sub-path).
    void curvePath(const Scene& s, float lo = -1e30f, float hi = 1e30f) {
        bool open = false;
        for (size_t i = 0; i < s.curve.size(); ++i) {
            const float x = 2.0f * float(i), y = s.curve[i];
            if ((s.broken && y < 70) || y < lo || y > hi) {
                open = false;
                continue;
            }
            if (!open)
                nvgMoveTo(vg, x, y);
            else if (i % 3 == 0)
                nvgBezierTo(vg, x - 1.5f, s.curve[i - 1], x - 0.5f, y, x, y);
            else
                nvgLineTo(vg, x, y);
            open = true;
        }
    }

    void draw(const Scene& s) {
        nvgBeginFrame(vg, float(s.w), float(s.h), s.ratio);
        if (s.clearFirst) kv::canvas::clear(vg, nvgRGBA(20, 30, 40, 255));
        // Background gradient and a kept layer with a panel and a label.
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, float(s.w), float(s.h));
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, float(s.h), nvgRGBA(15, 16, 19, 255), nvgRGBA(40, 42, 48, 255)));
        nvgFill(vg);
        if (kv::canvas::beginLayer(vg, 7, s.layerKey, 4, 4, 120, 50)) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 6.5f, 6.5f, 110, 44, 6);
            nvgFillPaint(vg, nvgBoxGradient(vg, 6, 8, 110, 44, 6, 8, nvgRGBA(60, 60, 70, 255), nvgRGBA(0, 0, 0, 0)));
            nvgFill(vg);
            // A key of a keyboard strip: a gradient on a rounded shape under a scissor.
            nvgSave(vg);
            nvgIntersectScissor(vg, 10, 10, 60.5f, 30.25f);
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 8.3f, 9.1f, 70, 33, 5);
            nvgFillPaint(vg, nvgLinearGradient(vg, 0, 9, 0, 42, nvgRGBA(120, 124, 130, 40), nvgRGBA(96, 99, 105, 200)));
            nvgFill(vg);
            nvgRestore(vg);
            nvgFontFace(vg, "sans");
            nvgFontSize(vg, 12);
            nvgFillColor(vg, nvgRGBA(200, 200, 210, 255));
            nvgText(vg, 12, 30, s.layerKey == 1 ? "LAYER A" : "LAYER B", nullptr);
        }
        kv::canvas::endLayer(vg);
        // Two overlapping translucent squares under a scissor, optionally turned.
        nvgSave(vg);
        nvgTranslate(vg, 160, 40);
        nvgRotate(vg, s.rotation);
        nvgScissor(vg, -40, -30, s.cut, 80);
        const NVGcolor a = nvgRGBA(40, 200, 120, 160), b = nvgRGBA(200, 60, 200, 160);
        for (int k = 0; k < 2; ++k) {
            nvgBeginPath(vg);
            nvgRect(vg, k == 0 ? -30.0f : -10.0f, k == 0 ? -20.0f : -5.0f, 40, 40);
            nvgFillColor(vg, (k == 0) != s.swapped ? a : b);
            nvgFill(vg);
            if (k == 0 && s.extra) {
                nvgBeginPath(vg);
                nvgCircle(vg, 0, 0, 12);
                nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 200));
                nvgStrokeWidth(vg, 3);
                nvgStroke(vg);
            }
        }
        nvgRestore(vg);
        // Slanted bands, nearly level, that the moving circle's damage cuts: Cairo samples a cut
        // shape's rows another way.
        for (int k = 0; k < 6; ++k) {
            nvgBeginPath(vg);
            const float y = 18.3f + 9.7f * float(k);
            nvgMoveTo(vg, 2.2f, y);
            nvgLineTo(vg, 237.6f, y + 3.9f);
            nvgLineTo(vg, 237.6f, y + 7.35f);
            nvgLineTo(vg, 2.2f, y + 2.85f);
            nvgClosePath(vg);
            nvgFillColor(vg, nvgRGBA(120, 130, 150, 90));
            nvgFill(vg);
        }
        // A shadowed panel, a glow and a turned label behind the moving circle, which cuts them
        // into parts as it moves.
        nvgBeginPath(vg);
        nvgRect(vg, 20, 15, 100, 60);
        nvgFillPaint(vg, nvgBoxGradient(vg, 30, 25, 80, 40, 6, 12, nvgRGBA(0, 0, 0, 140), nvgRGBA(0, 0, 0, 0)));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgCircle(vg, 70, 45, 30);
        nvgFillPaint(vg, nvgRadialGradient(vg, 70, 45, 4, 30, nvgRGBA(255, 183, 74, 160), nvgRGBA(255, 183, 74, 0)));
        nvgFill(vg);
        nvgSave(vg);
        nvgTranslate(vg, 40, 60);
        nvgRotate(vg, -0.15f);
        nvgFontFace(vg, "sans");
        nvgFontSize(vg, 13);
        nvgFillColor(vg, nvgRGBA(230, 220, 180, 255));
        nvgText(vg, 0, 0, "TAPE 42", nullptr);
        nvgRestore(vg);
        // A moving circle.
        nvgBeginPath(vg);
        nvgCircle(vg, s.circleX, s.circleY, 14);
        nvgFillColor(vg, s.circle);
        nvgFill(vg);
        if (s.cover && kv::canvas::beginLayer(vg, 9, uint64_t(s.cover), 20, 10, 100, 70)) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 20, 10, 100, 70, 6);
            if (s.cover == 2) {
                nvgCircle(vg, 62, 40, 9);
                nvgPathWinding(vg, NVG_HOLE);
            }
            nvgFillColor(vg, nvgRGBA(30, 60, 90, 255));
            nvgFill(vg);
        }
        if (s.cover) kv::canvas::endLayer(vg);
        // A long curve with a fill under it.
        if (!s.curve.empty()) {
            if (s.curveFill) {
                // Banded as the curve, each band's gradient under its own scissor, cutting rows
                // in parts.
                const int bands = s.curveBands ? 3 : 1;
                for (int k = 0; k < bands; ++k) {
                    nvgSave(vg);
                    const float top = 60.25f + 30.5f * float(k), bottom = k == bands - 1 ? float(s.h) : top + 30.5f;
                    if (s.curveBands) nvgIntersectScissor(vg, 0, k == 0 ? 0 : top, float(s.w), bottom - (k == 0 ? 0 : top));
                    nvgBeginPath(vg);
                    curvePath(s);
                    nvgLineTo(vg, 2.0f * float(s.curve.size() - 1), float(s.h));
                    nvgLineTo(vg, 0, float(s.h));
                    nvgClosePath(vg);
                    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 60, 0, float(s.h), nvgRGBA(62, 232, 242, uint8_t(120 - 30 * k)),
                                                       nvgRGBA(62, 232, 242, 10)));
                    nvgFill(vg);
                    nvgRestore(vg);
                }
            }
            nvgLineJoin(vg, NVG_ROUND);
            nvgLineCap(vg, NVG_ROUND);
            const int bands = s.curveBands ? 3 : 1;
            for (int k = 0; k < bands; ++k) {
                nvgSave(vg);
                const float top = 60.0f + 30.0f * float(k), bottom = k == bands - 1 ? float(s.h) : top + 30;
                if (s.curveBands) nvgIntersectScissor(vg, 0, top, float(s.w), bottom - top);
                nvgBeginPath(vg);
                curvePath(s);
                nvgStrokePaint(vg, nvgLinearGradient(vg, 0, top, 0, bottom, nvgRGBA(255, 136, 44, 200),
                                                     nvgRGBA(62, 232, 242, 255)));
                nvgStrokeWidth(vg, s.curveWidth);
                nvgStroke(vg);
                nvgRestore(vg);
            }
        }
        if (s.keptBands && !s.curve.empty()) {
            nvgLineJoin(vg, NVG_ROUND);
            nvgLineCap(vg, NVG_ROUND);
            int paths[3];
            for (int k = 0; k < 3; ++k) {
                nvgBeginPath(vg);
                curvePath(s, 48.0f + 30.0f * float(k), k == 2 ? 1e30f : 102.0f + 30.0f * float(k));
                paths[k] = kv::canvas::keepPath(vg);
            }
            nvgBeginPath(vg);  // what usePath replaces
            nvgCircle(vg, 30, 30, 20);
            const float pens[3] = {1.5f, 14, 4};
            for (int pen = 0; pen < 3; ++pen)
                for (int k = 0; k < 3; ++k) {
                    nvgSave(vg);
                    const float top = 60.0f + 30.0f * float(k);
                    nvgIntersectScissor(vg, 0, top, float(s.w), k == 2 ? float(s.h) - top : 30);
                    kv::canvas::usePath(vg, paths[k]);
                    nvgStrokePaint(vg, nvgLinearGradient(vg, 0, top, 0, top + 30, nvgRGBA(255, 136, 44, uint8_t(60 + 60 * pen)),
                                                         nvgRGBA(62, 232, 242, uint8_t(250 - 70 * pen))));
                    nvgStrokeWidth(vg, pens[pen]);
                    nvgStroke(vg);
                    nvgRestore(vg);
                }
        }
        // One path stroked in passes, as a glowing trace, then lengthened and stroked again.
        if (s.passes && !s.curve.empty()) {
            nvgBeginPath(vg);
            curvePath(s);
            nvgStrokeColor(vg, nvgRGBA(250, 250, 255, 230));
            nvgStrokeWidth(vg, 1.5f);
            nvgStroke(vg);
            nvgStrokeColor(vg, nvgRGBA(120, 200, 255, 50));
            nvgStrokeWidth(vg, 14);
            nvgStroke(vg);
            nvgLineTo(vg, 236, s.tailY);
            nvgStrokeColor(vg, nvgRGBA(255, 90, 90, 200));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
            if (s.tailClosed) nvgClosePath(vg);
            nvgStrokeColor(vg, nvgRGBA(90, 255, 90, 120));
            nvgStroke(vg);
        }
        // Hairlines.
        for (int k = 0; k < s.lines; ++k) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, 10, 140 + 4.0f * float(k));
            nvgLineTo(vg, 230, 136 + 4.0f * float(k));
            nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 255));
            nvgStrokeWidth(vg, 0.6f);
            nvgStroke(vg);
        }
        // A picture, stretched and filtered.
        std::vector<unsigned char> px(16 * 8 * 4);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i] = s.shade;
            px[i + 1] = uint8_t(i / 4 * 3);
            px[i + 2] = 200;
            px[i + 3] = 255;
        }
        if (!image)
            image = nvgCreateImageRGBA(vg, 16, 8, 0, px.data());
        else
            nvgUpdateImage(vg, image, px.data());
        nvgBeginPath(vg);
        nvgRect(vg, s.pictureX, 100, 50, 25);
        nvgFillPaint(vg, nvgImagePattern(vg, s.pictureX, 100, 50, 25, 0, image, 1));
        nvgFill(vg);
        // A label.
        nvgFontFace(vg, "sans");
        nvgFontSize(vg, 16);
        nvgFillColor(vg, s.textColour);
        nvgText(vg, 140, 150, s.text.c_str(), nullptr);
        if (s.erase) {
            nvgBeginPath(vg);
            nvgRect(vg, 100, 60, 20, 20);
            nvgGlobalCompositeOperation(vg, NVG_DESTINATION_OUT);
            nvgFillColor(vg, nvgRGBA(0, 0, 0, 255));
            nvgFill(vg);
            nvgGlobalCompositeOperation(vg, NVG_SOURCE_OVER);
        }
        nvgEndFrame(vg);
    }
};

using probe::pixels;

// Pixels of a that differ from b, and their bounds.
struct Difference {
    int count = 0;
    probe::Box box;
};
Difference compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w) {
    Difference d;
    if (a.size() != b.size()) {
        d.count = -1;
        return d;
    }
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            ++d.count;
            const int x = int(i % size_t(w)), y = int(i / size_t(w));
            d.box.x0 = std::min(d.box.x0, x), d.box.y0 = std::min(d.box.y0, y);
            d.box.x1 = std::max(d.box.x1, x), d.box.y1 = std::max(d.box.y1, y);
        }
    return d;
}

// The pixels the last frame painted again.
int64_t damagedPixels(NVGcontext* vg) {
    int64_t n = 0;
    for (const auto& r : kv::canvas::framePainted(vg)) n += int64_t(r.w) * r.h;
    return n;
}

// Whether every pixel that differs between two frames of w columns lies in the last one's damage.
bool damageCovers(NVGcontext* vg, const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, int w) {
    for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
        if (before[i] == after[i]) continue;
        const int x = int(i % size_t(w)), y = int(i / size_t(w));
        bool in = false;
        for (const auto& r : kv::canvas::frameDamage(vg)) in = in || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
        if (!in) return false;
    }
    return true;
}

using Change = std::function<void(Scene&)>;

struct Case {
    const char* name;
    std::vector<Change> steps;  // applied one after another; each gives a frame
    int64_t mostDamage;         // pixels the last step may damage at most (-1: any)
};

TEST(RetainedFrames, EveryFrameEqualsAFreshDrawingAndOnlyItsChangesArePainted) {
    const Scene start = [] {
        Scene s;
        s.curve = wave(0);
        return s;
    }();
    auto bump = [](size_t at, float dy) {
        return [at, dy](Scene& s) { s.curve[at] += dy; };
    };
    auto nudge = [](float dy) {
        return [dy](Scene& s) {
            for (float& y : s.curve) y += dy;
        };
    };
    const Case cases[] = {
        {"nothing changes", {[](Scene&) {}}, 0},
        // Most coverage bytes stay: the few that change lie far apart, and only they are
        // painted (the curve's box holds some 21 000 pixels).
        {"a curve in bands with pens, over its fill, moves by a float's last bit",
         {[](Scene& s) { s.keptBands = true; }, nudge(8e-6f)},
         200},
        // The second compares with the coverage the first made.
        {"a curve in bands with pens, over its fill, moves by a float's last bit twice",
         {[](Scene& s) { s.keptBands = true; }, nudge(8e-6f), nudge(8e-6f)},
         200},
        // Each frame compares with the coverage the frame before made, over parts that move.
        {"a curve in bands with pens creeps by a float's last bit as points of it move in turn",
         {[](Scene& s) { s.keptBands = true; }, nudge(8e-6f), bump(50, 0.4f), nudge(8e-6f), bump(80, 0.3f),
          nudge(-8e-6f), bump(50, -0.4f), bump(20, 6), nudge(8e-6f), bump(21, -0.2f)},
         -1},
        {"the curve in bands moves by a hundredth of a pixel, twice",
         {[](Scene& s) { s.curveBands = true; }, nudge(0.01f), nudge(0.01f)},
         -1},
        {"a curve stroked in passes moves by a thousandth of a pixel as the text changes",
         {[](Scene& s) { s.passes = true; },
          [](Scene& s) {
              for (float& y : s.curve) y += 1e-3f;
              s.text = "-12.6 dB";
          }},
         -1},
        {"the circle moves", {[](Scene& s) { s.circleX += 0.3f; }}, 40 * 40},
        {"the circle moves on", {[](Scene& s) { s.circleX += 5; }, [](Scene& s) { s.circleX += 7.5f; }}, 60 * 40},
        {"the circle changes colour", {[](Scene& s) { s.circle = nvgRGBA(40, 120, 240, 255); }}, 40 * 40},
        {"one point of the curve moves", {bump(50, 3.5f)}, 60 * 160},
        {"two far points of the curve move", {bump(10, -2), bump(100, 5)}, 2 * 60 * 160},
        {"the curve in bands moves at one point",
         {[](Scene& s) { s.curveBands = true; }, bump(60, -25)},
         60 * 160},
        {"the curve in pieces loses one",
         {[](Scene& s) { s.broken = true, s.curveFill = false; }, bump(40, -30)},
         60 * 160},
        {"a fill under the curve in pieces moves where it closes", {[](Scene& s) { s.broken = true; }, bump(40, -30)}, -1},
        {"the whole curve moves", {[](Scene& s) { s.curve = wave(0.7f); }}, -1},
        {"the curve gets wider", {[](Scene& s) { s.curveWidth = 9; }}, -1},
        {"the curve gets a point more", {[](Scene& s) { s.curve.push_back(s.curve.back() + 1); }}, -1},
        {"the circle crosses a still curve and still hairlines; the curve moves at one point and stays",
         [&] {
             std::vector<Change> steps{[](Scene& s) { s.circleY = 128, s.passes = true; }};
             auto move = [](Scene& s) { s.circleX += 9; };
             steps.insert(steps.end(), 6, move);
             steps.push_back(bump(40, 7));
             steps.insert(steps.end(), 6, move);
             return steps;
         }(),
         -1},
        {"a curve stroked in passes moves at one point", {[](Scene& s) { s.passes = true; }, bump(50, 6)}, 60 * 160},
        {"a curve on kept paths, in bands and with pens, moves at one point and then at another",
         {[](Scene& s) { s.keptBands = true; }, bump(50, 6), bump(80, -9)},
         60 * 160},
        {"a curve stroked in passes gets a longer tail",
         {[](Scene& s) { s.passes = true; }, [](Scene& s) { s.tailY = 110; }},
         -1},
        {"a curve stroked in passes closes its tail",
         {[](Scene& s) { s.passes = true; }, [](Scene& s) { s.tailClosed = true; }},
         -1},
        {"the circle moves under an opaque panel", {[](Scene& s) { s.cover = 1; }, [](Scene& s) { s.circleX += 0.3f; }}, 40 * 40},
        {"the circle moves under a panel with a hole",
         {[](Scene& s) { s.cover = 2; }, [](Scene& s) { s.circleX += 0.3f; }}, 40 * 40},
        {"the text changes", {[](Scene& s) { s.text = "-12.6 dB"; }}, 100 * 40},
        {"the text changes colour", {[](Scene& s) { s.textColour = nvgRGBA(255, 0, 0, 255); }}, 100 * 40},
        {"the layer's key changes", {[](Scene& s) { s.layerKey = 2; }}, 130 * 60},
        {"the picture changes", {[](Scene& s) { s.shade = 200; }}, 60 * 35},
        {"the picture is written again unchanged", {[](Scene& s) { s.shade = 90; }}, 0},
        {"the picture moves", {[](Scene& s) { s.pictureX = 160.5f; }}, -1},
        {"the squares swap", {[](Scene& s) { s.swapped = true; }}, 100 * 100},
        {"a shape comes in between", {[](Scene& s) { s.extra = true; }, [](Scene& s) { s.extra = false; }}, 100 * 100},
        {"the scissor narrows", {[](Scene& s) { s.cut = 35; }}, -1},
        {"the squares turn", {[](Scene& s) { s.rotation = 0.3f; }, [](Scene& s) { s.rotation = 0.31f; }}, -1},
        {"a clear comes first", {[](Scene& s) { s.clearFirst = true; }}, -1},
        {"an erasing shape comes and goes", {[](Scene& s) { s.erase = true; }, [](Scene& s) { s.erase = false; }}, -1},
        {"a hairline goes", {[](Scene& s) { s.lines = 2; }}, 240 * 20},
        {"the frame grows", {[](Scene& s) { s.w = 260; }}, -1},
        {"the pixel ratio changes", {[](Scene& s) { s.ratio = 2; }, [](Scene& s) { s.circleX = 70; }}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneCanvas kept(true);
        Scene scene = start;
        kept.draw(scene);
        EXPECT_EQ(kv::canvas::frameDamage(kept.vg).size(), 1u) << "a first frame is painted whole";
        for (size_t k = 0; k < c.steps.size(); ++k) {
            c.steps[k](scene);
            const std::vector<uint32_t> before = pixels(kept.vg);
            kept.draw(scene);
            SceneCanvas fresh(true);  // a first frame is painted whole
            fresh.draw(scene);
            const std::vector<uint32_t> after = pixels(kept.vg);
            const Difference wrong = compare(after, pixels(fresh.vg), kv::canvas::pixelWidth(kept.vg));
            EXPECT_EQ(wrong.count, 0) << "step " << k << ": pixels differ from a fresh drawing within (" << wrong.box.x0
                                      << "," << wrong.box.y0 << ")-(" << wrong.box.x1 << "," << wrong.box.y1 << ")";
            if (before.size() == after.size()) {
                EXPECT_TRUE(damageCovers(kept.vg, before, after, kv::canvas::pixelWidth(kept.vg)))
                    << "step " << k << ": a changed pixel lies outside the damage";
            }
        }
        if (c.mostDamage >= 0) {
            EXPECT_LE(damagedPixels(kept.vg), c.mostDamage);
        }
    }
}

// An RGBA picture with detail in every pixel, and translucent columns.
std::vector<unsigned char> testPicture(int pw, int ph) {
    std::vector<unsigned char> px(size_t(pw) * size_t(ph) * 4);
    for (int i = 0; i < pw * ph; ++i) {
        const int x = i % pw, y = i / pw;
        px[size_t(4 * i)] = uint8_t(x * 255 / pw);
        px[size_t(4 * i + 1)] = uint8_t((x * 7 + y * 13) % 256);
        px[size_t(4 * i + 2)] = uint8_t(y * 255 / ph);
        px[size_t(4 * i + 3)] = uint8_t(x % 5 == 0 ? 255 : 60 + (y * 31) % 190);
    }
    return px;
}

TEST(RetainedFrames, APictureThatChangesInAFewRowsIsPaintedAgainOnlyWhereItShowsThem) {
    // A glowing picture (a stereo cloud, a goniometer) changes in a band of rows from frame to
    // frame. The retained frame paints again only where the band shows, its kept stretch of the
    // picture done again in those rows alone, and each frame equals a fresh canvas's.
    struct Case {
        const char* name;
        int pw, ph;          // the picture
        float x, y, w, h;    // where it is laid
        float angle;         // turned about its centre
        int flags;
        std::vector<int> band;  // per frame: the first row changed (twice: two updates), -1 none
        int bandRows;
        bool partial;           // the damage stays within the band's reach
    };
    const Case cases[] = {
        {"shrunk by a third, rows in the middle", 300, 240, 10.3f, 6.6f, 200.2f, 160.1f, 0, 0, {100, 104, 110}, 9, true},
        {"enlarged, the top and the bottom rows", 32, 32, 40.5f, 30.25f, 40, 40, 0, 0, {0, 28, 0}, 4, true},
        {"enlarged four times", 40, 30, 20.3f, 10.6f, 160.4f, 120.2f, 0, 0, {10, 20}, 3, true},
        {"shrunk two and a half times", 250, 200, 20, 20, 100, 80, 0, 0, {60, 120}, 12, true},
        {"twice between two frames", 300, 240, 10.3f, 6.6f, 200.2f, 160.1f, 0, 0, {50, 50, 180, 180}, 6, true},
        {"unchanged, then changed", 300, 240, 10.3f, 6.6f, 200.2f, 160.1f, 0, 0, {-1, 90, -1, 91}, 6, true},
        {"rows stored bottom up", 120, 100, 30.7f, 20.2f, 150.5f, 120.1f, 0, NVG_IMAGE_FLIPY, {10, 70}, 5, true},
        {"turned a quarter and shrunk", 200, 150, 40.2f, 20.1f, 150.3f, 110.6f, 1.5707964f, 0, {40, 90}, 8, true},
        // Stretched by Cairo, whose filter reaches farther.
        {"turned a little and shrunk", 200, 150, 40.2f, 20.1f, 130.3f, 90.6f, 0.5f, 0, {40, 90}, 8, false},
        {"repeated", 60, 40, 20.5f, 10.5f, 150.2f, 100.1f, 0, NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY, {10, 20}, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> px = testPicture(c.pw, c.ph);
        auto draw = [&](NVGcontext* vg, int image) {
            beginOn(vg, 240, 180, nvgRGBA(20, 22, 26, 255));
            nvgSave(vg);
            nvgTranslate(vg, c.x + c.w / 2, c.y + c.h / 2);
            nvgRotate(vg, c.angle);
            nvgTranslate(vg, -c.w / 2, -c.h / 2);
            nvgBeginPath(vg);
            nvgRect(vg, 0, 0, c.w, c.h);
            nvgFillPaint(vg, nvgImagePattern(vg, 0, 0, c.w, c.h, 0, image, 1));
            nvgFill(vg);
            nvgRestore(vg);
            // Something over it, as a module's scale lies over its picture.
            nvgBeginPath(vg);
            nvgMoveTo(vg, 5, 90.5f);
            nvgLineTo(vg, 235, 90.5f);
            nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 90));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
            nvgEndFrame(vg);
        };
        NVGcontext* kept = nvgCreateCanvas(NVG_ANTIALIAS);
        kv::canvas::setRetainedFrames(kept, true);
        const int image = nvgCreateImageRGBA(kept, c.pw, c.ph, c.flags, px.data());
        draw(kept, image);
        draw(kept, image);  // the stretch is kept from the second frame on
        int64_t band = 0;
        for (size_t f = 0; f < c.band.size(); ++f) {
            const bool twice = f + 1 < c.band.size() && c.band[f + 1] == c.band[f] && c.band[f] >= 0;
            for (int k = 0; k < (twice ? 2 : 1); ++k) {
                if (c.band[f] < 0) break;
                for (int y = c.band[f] + k; y < std::min(c.ph, c.band[f] + k + c.bandRows); ++y)
                    for (int x = 0; x < c.pw; ++x) px[size_t(4 * (y * c.pw + x) + 1)] += uint8_t(37 + 11 * k);
                nvgUpdateImage(kept, image, px.data());
            }
            if (twice) ++f;
            const std::vector<uint32_t> before = pixels(kept);
            draw(kept, image);
            NVGcontext* fresh = nvgCreateCanvas(NVG_ANTIALIAS);
            kv::canvas::setRetainedFrames(fresh, true);
            draw(fresh, nvgCreateImageRGBA(fresh, c.pw, c.ph, c.flags, px.data()));
            const std::vector<uint32_t> after = pixels(kept);
            const Difference wrong = compare(after, pixels(fresh), 240);
            EXPECT_EQ(wrong.count, 0) << "frame " << f << ": pixels differ from a fresh drawing within (" << wrong.box.x0
                                      << "," << wrong.box.y0 << ")-(" << wrong.box.x1 << "," << wrong.box.y1 << ")";
            EXPECT_TRUE(damageCovers(kept, before, after, 240)) << "frame " << f;
            nvgDeleteCanvas(fresh);
            band = std::max(band, damagedPixels(kept));
        }
        // The band's rows (a row more for two updates) and the filter's reach, across the
        // picture. A repeated picture's band shows all over it: painted whole.
        const double step = std::max(double(c.pw) / c.w, double(c.ph) / c.h);
        const double rows = c.bandRows + 1 + 2 * (std::ceil(step) + 2);
        if (c.partial)
            EXPECT_LE(band, int64_t((c.w + 4) * (rows * c.h / c.ph + 4))) << "of " << int64_t(c.w * c.h);
        else
            EXPECT_GE(band, int64_t(c.w * c.h));
        nvgDeleteCanvas(kept);
    }
}

// A frame tells the window only the pixels that came out changed: none where a shape moved too
// little to change its coverage (nothing is painted then), and the box of those that did where
// it moved more, though the frame painted more (part of the shape lies under an opaque panel).
TEST(RetainedFrames, OnlyThePixelsThatCameOutChangedAreDamage) {
    NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
    kv::canvas::setRetainedFrames(vg, true);
    auto draw = [&](float cx, float lean) {
        beginOn(vg, 200, 120, nvgRGBA(20, 24, 30, 255));
        nvgBeginPath(vg);
        nvgCircle(vg, cx, 60, 30);
        nvgFillColor(vg, nvgRGBA(200, 120, 40, 255));
        nvgFill(vg);
        // Over the circle's left side.
        nvgBeginPath(vg);
        nvgRect(vg, 20, 20, 40, 80);
        nvgFillColor(vg, nvgRGBA(60, 60, 70, 255));
        nvgFill(vg);
        // A bar whose top right corner leans: moved a little, it changes a few pixels near it.
        nvgBeginPath(vg);
        nvgMoveTo(vg, 140, 20);
        nvgLineTo(vg, 180 + lean, 20);
        nvgLineTo(vg, 180, 100);
        nvgLineTo(vg, 140, 100);
        nvgClosePath(vg);
        nvgFillColor(vg, nvgRGBA(90, 160, 220, 255));
        nvgFill(vg);
        nvgEndFrame(vg);
    };
    draw(60, 0);
    draw(60, 0);
    struct Step {
        const char* what;
        float cx, lean;
        bool changes;
    };
    const Step steps[] = {{"a circle moved by a ten-thousandth of a pixel", 60.0001f, 0, false},
                          {"a corner moved by a third of a pixel", 60.0001f, 0.35f, true},
                          {"the circle moved by two pixels", 62.0001f, 0.35f, true}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        const std::vector<uint32_t> before = pixels(vg);
        draw(st.cx, st.lean);
        const Difference changed = compare(before, pixels(vg), 200);
        const auto& damage = kv::canvas::frameDamage(vg);
        if (!st.changes) {
            EXPECT_EQ(changed.count, 0);
            EXPECT_EQ(damagedPixels(vg), 0) << "a shape whose coverage came out the same was painted again";
            EXPECT_TRUE(damage.empty()) << "unchanged pixels were damage";
            continue;
        }
        ASSERT_GT(changed.count, 0);
        ASSERT_EQ(damage.size(), 1u);
        // The damage is the box of the changed pixels, no more.
        EXPECT_EQ(damage[0], (kv::canvas::DamageRect{changed.box.x0, changed.box.y0, changed.box.x1 - changed.box.x0 + 1,
                                                     changed.box.y1 - changed.box.y0 + 1}));
        if (st.cx > 61) {
            int64_t area = 0;
            for (const auto& r : damage) area += int64_t(r.w) * r.h;
            EXPECT_LT(area, damagedPixels(vg)) << "the damage was all of what was painted";
        }
    }
    nvgDeleteCanvas(vg);
}

TEST(RetainedFrames, AWholeFrameLooksAsAFrameThatIsNotRetained) {
    // Gradients and stretched pictures are computed so that any part of them gives the whole
    // one's pixels; that may round a level away from Cairo's own, never more. The calls that
    // share a path's copy (passes of one path, pens on kept paths) are drawn from their own path.
    struct Case {
        const char* name;
        std::function<void(Scene&)> set;
    };
    const Case cases[] = {
        {"a curve in bands and turned squares", [](Scene& s) { s.curveBands = true, s.rotation = 0.4f; }},
        {"a curve stroked in passes, then with a tail", [](Scene& s) { s.passes = true; }},
        {"a curve on kept paths, each pen in every band before the next", [](Scene& s) { s.keptBands = true; }},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.curve = wave(0.3f);
        c.set(scene);
        SceneCanvas kept(true), plain(false);
        kept.draw(scene);
        plain.draw(scene);
        const std::vector<uint32_t> a = pixels(kept.vg), b = pixels(plain.vg);
        ASSERT_EQ(a.size(), b.size()) << c.name;
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
        EXPECT_LE(worst, 2) << c.name;
    }
}

TEST(RetainedFrames, ACanvasThatDrewFramesNotRetainedDrawsRetainedOnesAsAFreshCanvasDoes) {
    // Frames drawn before retained frames are turned on leave kept paints, coverages and layers
    // behind; the retained frames after must not take them.
    Scene scene;
    scene.curve = wave(0.3f);
    scene.curveBands = true;
    SceneCanvas switched(false), fresh(true);
    for (int i = 0; i < 3; ++i) switched.draw(scene);  // seen more than once: kept
    kv::canvas::setRetainedFrames(switched.vg, true);
    for (int f = 0; f < 3; ++f) {
        switched.draw(scene);
        fresh.draw(scene);
        EXPECT_EQ(compare(pixels(switched.vg), pixels(fresh.vg), scene.w).count, 0) << "frame " << f;
        scene.curve[40] += 3;
        scene.shade = uint8_t(scene.shade + 20);
    }
}

TEST(RetainedFrames, ALayerKeptBeforeASwitchMadeWhileItIsOpenIsDrawnAgainInTheNewMode) {
    Scene scene;
    SceneCanvas switched(false), fresh(true);
    for (int i = 0; i < 3; ++i) switched.draw(scene);
    // A frame whose kept layer is open when retained frames are turned on.
    nvgBeginFrame(switched.vg, float(scene.w), float(scene.h), scene.ratio);
    EXPECT_FALSE(kv::canvas::beginLayer(switched.vg, 7, scene.layerKey, 4, 4, 120, 50)) << "the layer was kept";
    kv::canvas::setRetainedFrames(switched.vg, true);
    kv::canvas::endLayer(switched.vg);
    nvgEndFrame(switched.vg);
    for (int f = 0; f < 2; ++f) {
        switched.draw(scene);
        fresh.draw(scene);
        EXPECT_EQ(compare(pixels(switched.vg), pixels(fresh.vg), scene.w).count, 0) << "frame " << f;
    }
}

TEST(RetainedFrames, ACallThatNeedsTheFrameMidwayPaintsWhatWasKept) {
    struct Step {
        const char* name;
        std::function<void(NVGcontext*, int image)> midway;
    };
    const Step steps[] = {
        {"a pixel is read", [](NVGcontext* vg, int) { (void)kv::canvas::pixel(vg, 10, 10); }},
        {"the picture drawn before is updated",
         [](NVGcontext* vg, int image) {
             std::vector<unsigned char> red(8 * 8 * 4, 255);
             for (size_t i = 1; i < red.size(); i += 4) red[i] = red[i + 1] = 0;
             nvgUpdateImage(vg, image, red.data());
         }},
        {"the layer drawn before is drawn again",
         [](NVGcontext* vg, int) {
             if (kv::canvas::beginLayer(vg, 3, 99, 0, 0, 40, 40)) {
                 nvgBeginPath(vg);
                 nvgRect(vg, 0, 0, 40, 40);
                 nvgFillColor(vg, nvgRGBA(0, 0, 255, 255));
                 nvgFill(vg);
             }
             kv::canvas::endLayer(vg);
         }},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        // Frames painted where they changed, and the same frames painted whole every time.
        std::vector<std::vector<uint32_t>> frames[2];
        for (int whole = 0; whole < 2; ++whole) {
            NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
            kv::canvas::setRetainedFrames(vg, true);
            std::vector<unsigned char> grey(8 * 8 * 4, 128);
            const int image = nvgCreateImageRGBA(vg, 8, 8, 0, grey.data());
            for (int f = 0; f < 3; ++f) {
                if (whole) kv::canvas::invalidateFrame(vg);
                nvgBeginFrame(vg, 80, 60, 1);
                nvgBeginPath(vg);
                nvgRect(vg, 0, 0, 40, 40);
                nvgFillPaint(vg, nvgImagePattern(vg, 0, 0, 40, 40, 0, image, 1));
                nvgFill(vg);
                if (kv::canvas::beginLayer(vg, 3, 1, 0, 0, 40, 40)) {
                    nvgBeginPath(vg);
                    nvgCircle(vg, 20, 20, 10 + float(f));
                    nvgFillColor(vg, nvgRGBA(0, 255, 0, 160));
                    nvgFill(vg);
                }
                kv::canvas::endLayer(vg);
                if (f == 1) st.midway(vg, image);
                nvgBeginPath(vg);
                nvgCircle(vg, 50, 30, 8);
                nvgFillColor(vg, nvgRGBA(255, 255, 255, 255));
                nvgFill(vg);
                nvgEndFrame(vg);
                frames[whole].push_back(pixels(vg));
            }
            nvgDeleteCanvas(vg);
        }
        for (size_t f = 0; f < frames[0].size(); ++f)
            EXPECT_EQ(compare(frames[1][f], frames[0][f], 80).count, 0) << "frame " << f;
    }
}

TEST(RetainedFrames, AStretchedPictureIsFilteredAsCairoFiltersIt) {
    // A retained frame filters stretches along the axes and quarter turns itself; each comes
    // within a level or two of Cairo's own filter, enlarged, shrunk by less and by more than a
    // third (the glowing pictures of an analyzer are both at once), and turned.
    struct Case {
        const char* name;
        int pw, ph;                 // the picture
        float x, y, w, h;           // where it is laid
        float angle;                // turned about its centre
        float alpha;
        int flags = 0;              // NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY: the picture repeats
        float shift = 0;            // the picture's origin moved along it, wrapping round
        int tolerance = 2;          // levels from Cairo's own
    };
    const Case cases[] = {
        {"enlarged three times", 16, 8, 7.3f, 5.6f, 50.2f, 25.1f, 0, 1},
        {"shrunk by more than a third across, enlarged down", 140, 30, 4.2f, 3.5f, 101.4f, 33.3f, 0, 1},
        {"shrunk two and a half times", 200, 120, 2.6f, 4.1f, 80.3f, 48.2f, 0, 1},
        {"turned a quarter, a pixel to a pixel", 60, 30, 20.5f, 10.25f, 60, 30, 1.5707964f, 1},
        {"turned a quarter and shrunk, half opaque", 150, 40, 10.1f, 20.7f, 90.6f, 30.2f, -1.5707964f, 0.5f},
        // A scrolling picture (a spectrogram's rows in a ring) lands on pixel centres: copied.
        {"repeated, turned a quarter and scrolled, pixel for pixel", 30, 60, 30, 15, 30, 60, -1.5707964f, 1,
         NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY, 17, 0},
        {"repeated, enlarged and scrolled", 20, 10, 3.3f, 7.1f, 70.4f, 35.2f, 0, 1, NVG_IMAGE_REPEATX | NVG_IMAGE_REPEATY,
         23.6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> px = testPicture(c.pw, c.ph);
        std::vector<uint32_t> frame[2];
        for (int retained = 0; retained < 2; ++retained) {
            NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
            kv::canvas::setRetainedFrames(vg, retained != 0);
            const int image = nvgCreateImageRGBA(vg, c.pw, c.ph, c.flags, px.data());
            nvgBeginFrame(vg, 120, 90, 1);
            nvgTranslate(vg, c.x + c.w / 2, c.y + c.h / 2);
            nvgRotate(vg, c.angle);
            nvgTranslate(vg, -c.w / 2, -c.h / 2);
            nvgBeginPath(vg);
            nvgRect(vg, 0, 0, c.w, c.h);
            nvgFillPaint(vg, nvgImagePattern(vg, c.shift, 0, c.w, c.h, 0, image, c.alpha));
            nvgFill(vg);
            nvgEndFrame(vg);
            frame[retained] = pixels(vg);
            nvgDeleteCanvas(vg);
        }
        int worst = 0;
        for (size_t i = 0; i < frame[0].size(); ++i) {
            const uint32_t p = frame[1][i];
            for (int shift = 0; shift < 24; shift += 8)
                ASSERT_LE((p >> shift) & 255, p >> 24) << "a colour passes its alpha at " << i;
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((p >> shift) & 255) - int((frame[0][i] >> shift) & 255)));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

}  // namespace retained

namespace retained {

TEST(RetainedFrames, ATurnedPictureWhosePathChangesIsPaintedAgainOverItsWholeBox) {
    // Cairo filters a picture turned by other than a quarter from where the area it is
    // stretched over starts; a shape's area moves with its path, so a changed path changes
    // such a picture's pixels all over the shape, not only near the changed points.
    struct Case {
        const char* name;
        float angle;
        float dx, dy;  // how far one corner of the shape moves
    };
    const Case cases[] = {
        {"a corner moves out", 0.5f, -3.3f, -2.1f},
        {"a corner moves in", -0.35f, 2.6f, 1.7f},
    };
    std::vector<unsigned char> px = testPicture(60, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](NVGcontext* vg, int image, float dx, float dy) {
            beginOn(vg, 200, 150, nvgRGBA(20, 22, 26, 255));
            nvgSave(vg);
            nvgTranslate(vg, 100, 75);
            nvgRotate(vg, c.angle);
            nvgBeginPath(vg);
            nvgMoveTo(vg, -50 + dx, -30 + dy);
            nvgLineTo(vg, 50, -30);
            nvgLineTo(vg, 50, 30);
            nvgLineTo(vg, -50, 30);
            nvgClosePath(vg);
            nvgFillPaint(vg, nvgImagePattern(vg, -50, -30, 100, 60, 0, image, 1));
            nvgFill(vg);
            nvgRestore(vg);
            nvgEndFrame(vg);
        };
        NVGcontext* kept = nvgCreateCanvas(NVG_ANTIALIAS);
        kv::canvas::setRetainedFrames(kept, true);
        const int image = nvgCreateImageRGBA(kept, 60, 40, 0, px.data());
        draw(kept, image, 0, 0);
        draw(kept, image, 0, 0);
        draw(kept, image, c.dx, c.dy);
        NVGcontext* fresh = nvgCreateCanvas(NVG_ANTIALIAS);
        kv::canvas::setRetainedFrames(fresh, true);
        draw(fresh, nvgCreateImageRGBA(fresh, 60, 40, 0, px.data()), c.dx, c.dy);
        const Difference wrong = compare(pixels(kept), pixels(fresh), 200);
        EXPECT_EQ(wrong.count, 0) << "pixels differ from a fresh drawing within (" << wrong.box.x0 << "," << wrong.box.y0
                                  << ")-(" << wrong.box.x1 << "," << wrong.box.y1 << ")";
        nvgDeleteCanvas(fresh);
        nvgDeleteCanvas(kept);
    }
}

}  // namespace retained

namespace retained {

TEST(RetainedFrames, AFrameCancelledAfterItWasPaintedMidwayLeavesTheLastCompleteFrameOnShow) {
    // A call that needs the frame midway paints what was kept of it into the picture on show;
    // a frame cancelled after that must not leave its half on show, and the frames after it are
    // painted as a fresh canvas paints them.
    struct Case {
        const char* name;
        std::function<void(NVGcontext*, int image)> midway;
        bool updatesPicture;
    };
    const Case cases[] = {
        {"a pixel is read", [](NVGcontext* vg, int) { (void)kv::canvas::pixel(vg, 10, 10); }, false},
        {"the picture drawn before is updated",
         [](NVGcontext* vg, int image) {
             std::vector<unsigned char> red(8 * 8 * 4, 255);
             for (size_t i = 1; i < red.size(); i += 4) red[i] = red[i + 1] = 0;
             nvgUpdateImage(vg, image, red.data());
         },
         true},
        {"nothing (no paint midway)", [](NVGcontext*, int) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> grey(8 * 8 * 4, 128);
        auto draw = [&](NVGcontext* vg, int image, float x, bool cancel, const Case* midway) {
            beginOn(vg, 80, 60, nvgRGBA(20, 22, 26, 255));
            nvgBeginPath(vg);
            nvgRect(vg, 0, 0, 40, 40);
            nvgFillPaint(vg, nvgImagePattern(vg, 0, 0, 40, 40, 0, image, 1));
            nvgFill(vg);
            if (midway) midway->midway(vg, image);
            nvgBeginPath(vg);
            nvgCircle(vg, x, 30, 8);
            nvgFillColor(vg, nvgRGBA(255, 255, 255, 255));
            nvgFill(vg);
            cancel ? nvgCancelFrame(vg) : nvgEndFrame(vg);
        };
        NVGcontext* vg = nvgCreateCanvas(NVG_ANTIALIAS);
        kv::canvas::setRetainedFrames(vg, true);
        const int image = nvgCreateImageRGBA(vg, 8, 8, 0, grey.data());
        draw(vg, image, 50, false, nullptr);
        const std::vector<uint32_t> shown = pixels(vg);
        draw(vg, image, 60, true, &c);
        EXPECT_EQ(compare(pixels(vg), shown, 80).count, 0) << "the cancelled frame shows";
        // The next frame, with the picture as it now stands.
        draw(vg, image, 65, false, nullptr);
        NVGcontext* fresh = nvgCreateCanvas(NVG_ANTIALIAS);
        kv::canvas::setRetainedFrames(fresh, true);
        const int freshImage = nvgCreateImageRGBA(fresh, 8, 8, 0, grey.data());
        if (c.updatesPicture) c.midway(fresh, freshImage);
        draw(fresh, freshImage, 65, false, nullptr);
        EXPECT_EQ(compare(pixels(vg), pixels(fresh), 80).count, 0) << "the frame after differs from a fresh drawing";
        nvgDeleteCanvas(fresh);
        nvgDeleteCanvas(vg);
    }
}

}  // namespace retained
