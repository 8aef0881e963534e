// Palette, group colours and the small controls several areas draw.
#include <algorithm>
#include <cmath>

#include "brand/cohera_ui.h"
#include "skarn/ui/draw.h"

namespace skarn::ui {

void InsetPanel(NVGcontext* vg, const Rect& r, float radius) {
    cohera::ui::InsetPanel(vg, {r.x, r.y, r.w, r.h}, radius);
}

// The count goes in ahead of the data so that neighbouring lists stay distinct: {1, 2} followed by
// {3} holds the same floats as {1} followed by {2, 3}, and only the counts tell them apart. An
// empty list still adds its zero count.
void kept::AddValues(kv::canvas::LayerKey& key, const std::vector<float>& values) {
    key.add(values.size()).add(values.data(), values.size() * sizeof(float));
}

namespace col {
// Only alpha is clamped. The casts keep the low eight bits of r, g and b, so 256 would turn into
// 0; callers must keep these within 0 to 255.
NVGcolor rgba(int r, int g, int b, int a) {
    return nvgRGBA(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(std::clamp(a, 0, 255)));
}
// These are set by function calls rather than constant expressions, so static initialisers in
// other source files must not count on them being ready. labelBox and selection pass their own
// alpha of 230, about 0.9, and so let a little of what lies beneath show through.
const NVGcolor background = rgba(17, 19, 23), panelTop = rgba(45, 47, 51), panelBottom = rgba(35, 37, 40),
               panelEdge = rgba(62, 65, 70), control = rgba(26, 28, 31), controlEdge = rgba(64, 67, 72),
               controlHot = rgba(40, 42, 46), card = rgba(30, 32, 36), chipEdge = rgba(70, 73, 78),
               labelBox = rgba(12, 14, 17, 230), track = rgba(10, 11, 13), trackEdge = rgba(6, 7, 9),
               ink = rgba(240, 241, 243), text = rgba(176, 179, 185), softLabel = rgba(214, 216, 220),
               label = rgba(140, 143, 149), dim = rgba(88, 91, 97), thumb = rgba(232, 234, 237),
               accent = rgba(255, 183, 74), cyan = rgba(62, 232, 242), coral = rgba(255, 110, 90),
               bleedGrey = rgba(150, 153, 160), selection = rgba(92, 222, 120, 230), solo = rgba(246, 214, 72);
}  // namespace col

// Rows follow the order of GroupItems: row 0 is the grey of NONE, rows 1 to 8 belong to A to H.
// Out-of-range groups take the nearest end, so -1 gives the grey and 12 gives the colour of H.
NVGcolor GroupColor(int group) {
    static const int rgb[9][3] = {{120, 124, 132}, {74, 128, 255},  {176, 104, 255}, {64, 196, 120}, {236, 196, 64},
                                  {255, 104, 168}, {150, 210, 70},  {214, 140, 82},  {124, 156, 214}};
    const int i = std::clamp(group, 0, 8);
    return col::rgba(rgb[i][0], rgb[i][1], rgb[i][2]);
}

// Replaces the alpha instead of scaling it, so any transparency already in the colour is lost. The
// colour arrives by value and the caller's copy stays as it was.
NVGcolor WithAlpha(NVGcolor c, float a) {
    c.a = std::clamp(a, 0.0f, 1.0f);
    return c;
}

void Font(NVGcontext* vg, const char* face, float px) {
    nvgFontFace(vg, face);
    nvgFontSize(vg, px);
    // NanoVG keeps the blur as part of its state, so a blur set by earlier drawing would otherwise
    // carry over into this text.
    nvgFontBlur(vg, 0);
}

// The fade reaches zero alpha exactly at the circle's radius, so the circle shows no edge. Both
// ends share one hue and only the opacity changes; the alpha of the colour passed in is ignored.
void Glow(NVGcontext* vg, float x, float y, NVGcolor c, float inner, float outer) {
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, outer);
    nvgFillPaint(vg, nvgRadialGradient(vg, x, y, inner, outer, WithAlpha(c, 0.45f), WithAlpha(c, 0)));
    nvgFill(vg);
}

// Paints the gradient only in the ring where it changes and fills the middle with the plain inner
// colour. Everything is cut to the area.
void BoxShadow(NVGcontext* vg, const Rect& area, const Rect& box, float radius, float feather, NVGcolor inner,
               NVGcolor outer) {
    const NVGpaint paint = nvgBoxGradient(vg, box.x, box.y, box.w, box.h, radius, feather, inner, outer);
    // Intersects with the area. A rectangle that lies wholly outside gets zero width or height,
    // which fill then skips.
    auto clip = [&](Rect r) {
        const float x0 = std::max(r.x, area.x), y0 = std::max(r.y, area.y);
        const float x1 = std::min(r.r(), area.r()), y1 = std::min(r.b(), area.b());
        return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    };
    auto fill = [&](const Rect& r, bool gradient) {
        if (r.w <= 0 || r.h <= 0) return;
        nvgBeginPath(vg);
        nvgRect(vg, r.x, r.y, r.w, r.h);
        if (gradient) nvgFillPaint(vg, paint);
        else nvgFillColor(vg, inner);
        nvgFill(vg);
    };
    const float h = feather / 2;
    // The split needs a transparent outer colour, since nothing is painted outside the ring, and a
    // box larger than the feather on both axes. With a feather of 20, a box 16 wide has no flat
    // middle: it would start 10 in from the left and end 6 in.
    if (outer.a > 0 || box.w <= feather || box.h <= feather) return fill(area, true);
    // Beyond half the feather outside the box the gradient is its (transparent) outer colour,
    // within half the feather inside it its inner colour.
    // Split on whole pixels so that the pieces meet without anti-aliased seams.
    const float ox = std::floor(box.x - h), oy = std::floor(box.y - h);
    const Rect out = clip({ox, oy, std::ceil(box.r() + h) - ox, std::ceil(box.b() + h) - oy});
    // The outer rectangle rounds outwards and this one inwards, so fractional edges fall in the
    // gradient ring. With a half feather of 4 and a box from 10.5 to 50.5, the outer runs from 6
    // to 55 and the inner from 15 to 46.
    const float ix = std::ceil(box.x + h), iy = std::ceil(box.y + h);
    const Rect in = clip({ix, iy, std::floor(box.r() - h) - ix, std::floor(box.b() - h) - iy});
    if (out.w <= 0 || out.h <= 0) return;
    // Clipping can leave no middle, for instance when the area covers just one side of the shadow.
    // The strips below take their sizes from the middle, so the whole outer piece is drawn at once
    // instead.
    if (in.w <= 0 || in.h <= 0) return fill(out, true);
    // Top and bottom strips span the full width and the side strips only the height of the middle.
    // No part is covered twice, which would show as darker patches with a translucent colour.
    fill({out.x, out.y, out.w, in.y - out.y}, true);
    fill({out.x, in.b(), out.w, out.b() - in.b()}, true);
    fill({out.x, in.y, in.x - out.x, in.h}, true);
    fill({in.r(), in.y, out.r() - in.r(), in.h}, true);
    fill(in, false);
}

const char* const FocusItems[5] = {"FULL", "KICK", "SNARE", "TOM", "HAT"};
// The position is the group number, shared with the colour table in GroupColor and the nine cells
// of DrawGroupSelector; all three must change together.
const char* const GroupItems[9] = {"NONE", "A", "B", "C", "D", "E", "F", "G", "H"};

namespace {
void frame(NVGcontext* vg, const Rect& r) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, col::control);
    nvgFill(vg);
    // NanoVG keeps the path until the next nvgBeginPath, so the outline reuses the one just
    // filled.
    nvgStrokeColor(vg, col::controlEdge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
}
}  // namespace

// Splits the width into n equal cells. An index outside 0 to n-1, such as -1, marks no cell, and
// the selected look wins when a cell is also hot.
void DrawSegmented(NVGcontext* vg, const Rect& r, const char* const* items, int n, int selected, int hot, float size,
                   NVGcolor c) {
    frame(vg, r);
    const float w = r.w / float(n);
    for (int i = 0; i < n; ++i) {
        // Insetting by 2.5 on each side leaves 5 between neighbours: a width of 200 with 4 items
        // gives steps of 50 and cells 45 wide.
        const Rect cell{r.x + i * w + 2.5f, r.y + 2.5f, w - 5, r.h - 5};
        NVGcolor textColour = col::text;
        if (i == selected) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, cell.x, cell.y, cell.w, cell.h, 4);
            // A darkened, fully opaque tint of c, so the control's background doesn't show through
            // whatever alpha c has.
            nvgFillColor(vg, nvgRGBAf(c.r * 0.22f, c.g * 0.26f, c.b * 0.27f, 1));
            nvgFill(vg);
            nvgStrokeColor(vg, WithAlpha(c, 0.8f));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
            textColour = c;
        } else if (i == hot) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, cell.x, cell.y, cell.w, cell.h, 4);
            nvgFillColor(vg, col::controlHot);
            nvgFill(vg);
        }
        Font(vg, "Saira", 1.6f * size);
        nvgFillColor(vg, textColour);
        // In this file the last argument is 1 where x is the middle of the space and 0 where x is
        // the left edge of the text. Font and fill colour must be set beforehand.
        DrawTracked(vg, cell.x + cell.w / 2, cell.y + cell.h / 2 + 0.5f, items[i], 2.08f, 1);
    }
}

void DrawGroupSelector(NVGcontext* vg, const Rect& r, int group, int hot, float size) {
    frame(vg, r);
    const float w = r.w / 9;
    for (int i = 0; i < 9; ++i) {
        const Rect cell{r.x + i * w + 2.5f, r.y + 2.5f, w - 5, r.h - 5};
        const NVGcolor gc = GroupColor(i);
        if (i == group) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, cell.x, cell.y, cell.w, cell.h, 4);
            // The grey of NONE gets half the strength of a real group's fill, 60 against 120 out
            // of 255.
            nvgFillColor(vg, WithAlpha(gc, (group == 0 ? 60 : 120) / 255.0f));
            nvgFill(vg);
            nvgStrokeColor(vg, WithAlpha(gc, 230 / 255.0f));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
        } else {
            if (i == hot) {
                nvgBeginPath(vg);
                nvgRoundedRect(vg, cell.x, cell.y, cell.w, cell.h, 4);
                nvgFillColor(vg, col::controlHot);
                nvgFill(vg);
            }
            // Unselected groups carry a short bar in their colour near the cell's bottom; NONE has
            // no colour to show and gets none.
            if (i > 0) {
                nvgBeginPath(vg);
                nvgRect(vg, cell.x + cell.w / 2 - 6, cell.b() - 4 - 1, 12, 2);
                nvgFillColor(vg, WithAlpha(gc, 170 / 255.0f));
                nvgFill(vg);
            }
        }
        const NVGcolor tc = i == group ? col::ink : (i == 0 ? col::text : gc);
        // The four letters of NONE share a cell width with single letters, so they are set smaller
        // and tighter: at size 10 that is 13.6 against 16.
        Font(vg, "Saira", i == 0 ? 1.6f * 0.85f * size : 1.6f * size);
        nvgFillColor(vg, tc);
        DrawTracked(vg, cell.x + cell.w / 2, cell.y + cell.h / 2 + 0.5f, GroupItems[i], i == 0 ? 0.78f : 2.08f, 1);
    }
}

void DrawButton(NVGcontext* vg, const Rect& r, const char* text, bool hot, NVGcolor c) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, hot ? col::controlHot : col::control);
    nvgFill(vg);
    nvgStrokeColor(vg, hot ? WithAlpha(c, 0.85f) : col::controlEdge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const bool hasText = text && *text;
    // Null or empty text leaves only the icon, centred; otherwise it sits at the left with the
    // text starting 32 in.
    const float cx = r.x + (hasText ? 18 : r.w / 2), cy = r.y + r.h / 2;
    nvgBeginPath(vg);
    // Angles are in radians and y grows downwards, so the arc runs clockwise on screen and leaves
    // a gap at the right. The triangle below sits at its end, near cx + 4.65, cy - 3.79.
    nvgArc(vg, cx, cy, 6, 0.6f, 5.6f, NVG_CW);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, 1.6f);
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx + 8.15f, cy - 4.79f);
    nvgLineTo(vg, cx + 4.15f, cy - 7.29f);
    nvgLineTo(vg, cx + 4.15f, cy - 2.29f);
    nvgClosePath(vg);
    nvgFillColor(vg, c);
    nvgFill(vg);
    if (hasText) {
        Font(vg, "Saira", 19.2f);
        nvgFillColor(vg, col::text);
        DrawTracked(vg, r.x + 32, cy + 0.5f, text, 2.34f, 0);
    }
}

void DrawChip(NVGcontext* vg, const Rect& r, const char* text, bool on, NVGcolor c) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, r.h / 2);
    nvgFillColor(vg, on ? WithAlpha(c, 0.18f) : col::card);
    nvgFill(vg);
    nvgStrokeColor(vg, on ? WithAlpha(c, 0.9f) : col::chipEdge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const float cy = r.y + r.h / 2;
    // Drawn before the dot so that the dot stays crisp on top of its halo.
    if (on) Glow(vg, r.x + 10, cy, c, 1.3f, 7.8f);
    nvgBeginPath(vg);
    nvgCircle(vg, r.x + 10, cy, 2.6f);
    nvgFillColor(vg, on ? c : col::dim);
    nvgFill(vg);
    Font(vg, "Saira", 13.6f);
    nvgFillColor(vg, on ? c : col::label);
    DrawTracked(vg, r.x + 22, cy + 0.5f, text, 1.56f, 0);
}

void DrawSmallButton(NVGcontext* vg, const Rect& r, const char* text, bool hot, NVGcolor c, bool on) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    // Hot takes precedence over on, here and for the border; the text uses c for either.
    nvgFillColor(vg, hot ? col::controlHot : on ? WithAlpha(c, 0.12f) : col::control);
    nvgFill(vg);
    nvgStrokeColor(vg, hot ? WithAlpha(c, 0.95f) : on ? WithAlpha(c, 0.6f) : col::controlEdge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Font(vg, "Saira", 12.8f);
    nvgFillColor(vg, hot || on ? c : col::text);
    DrawTracked(vg, r.x + r.w / 2, r.y + r.h / 2 + 0.5f, text, 2.08f, 1);
}

void DrawMiniStepper(NVGcontext* vg, const Rect& r, const char* text, NVGcolor c) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 5);
    nvgFillColor(vg, col::control);
    nvgFill(vg);
    nvgStrokeColor(vg, col::controlEdge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // The height also sets the width of the square ends holding the minus and plus. At a height of
    // 24 the minus runs from 8 to 16 from the left, and the divider stands at 24.
    const float h = r.h, cy = r.y + h / 2;
    nvgFillColor(vg, col::text);
    // One path holds the minus and both bars of the plus, so a single fill draws them all.
    nvgBeginPath(vg);
    nvgRect(vg, r.x + h / 2 - 4, cy - 0.6f, 8, 1.2f);
    nvgRect(vg, r.r() - h / 2 - 4, cy - 0.6f, 8, 1.2f);
    nvgRect(vg, r.r() - h / 2 - 0.6f, cy - 4, 1.2f, 8);
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, r.x + h, r.y + 4, 1, h - 8);
    nvgRect(vg, r.r() - h, r.y + 4, 1, h - 8);
    nvgFillColor(vg, col::rgba(52, 54, 59));
    nvgFill(vg);
    Font(vg, "Rajdhani", 19.2f);
    nvgFillColor(vg, c);
    DrawTracked(vg, r.x + r.w / 2, cy + 1, text, 0.65f, 1);
}

}  // namespace skarn::ui
