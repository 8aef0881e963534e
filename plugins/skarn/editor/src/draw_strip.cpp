// Header panel, inspector card, amount slider, overview, knob cells and meters.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "draw_helpers.h"
#include "skarn/ui/draw.h"
#include "skarn/ui/format.h"
#include "skarn/ui/hittest.h"

namespace skarn::ui {

namespace L = layout;

namespace {
// Draws the text twice, blurred at half strength and then sharp on top. The font has to be set by
// the caller. Blur is context state, so it goes back to 0 before the second pass; left on, it
// would also soften all later text.
void glowText(NVGcontext* vg, float x, float y, const char* text, float tracking, int align, NVGcolor c) {
    nvgFontBlur(vg, 6);
    nvgFillColor(vg, WithAlpha(c, 0.5f));
    DrawTracked(vg, x, y, text, tracking, align);
    nvgFontBlur(vg, 0);
    nvgFillColor(vg, c);
    DrawTracked(vg, x, y, text, tracking, align);
}
// Height of a level on the upper half of the waveform: floorDb lies on the centre line and 0 dB 4
// below the top. With floorDb = -60 and a wave height of 208, -15 dB gives 45 / 60 = 0.75 of 100,
// so 75 above the centre. The trip through linear gain turns anything at or below -120 dB, minus
// infinity included, into -120. floorDb must be negative, as it is the divisor.
float upperY(const ViewData& d, float db) {
    const float a = std::pow(10.0f, db / 20);
    const float lv = a > 1e-6f ? 20 * std::log10(a) : -120.0f;
    return L::kWave.y + L::kWave.h / 2 - std::clamp((lv - d.floorDb) / (-d.floorDb), 0.0f, 1.0f) * (L::kWave.h / 2 - 4);
}
// Declared ahead for DrawOverview; the body follows in a later block.
void overviewContent(NVGcontext* vg, const ViewData& d);
void percentText(char* buf, size_t n, float v) {
    const int p = int(RoundHalfAway(double(v) * 100));
    if (p < 0) std::snprintf(buf, n, "\xE2\x88\x92%d %%", -p);
    else std::snprintf(buf, n, "%d %%", p);
}

// The window's panel with the brand, under everything.
void drawPanel(NVGcontext* vg) {
    // The opaque fill comes first, since the shadow and the rounded corners of the panel let it
    // show through.
    fillRect(vg, 0, 0, kWidth, kHeight, col::background);
    const Rect& P = L::kPanel;
    BoxShadow(vg, {0, 0, kWidth, kHeight}, {P.x, P.y + 6, P.w, P.h}, 10, 22, col::rgba(0, 0, 0, 150),
              col::rgba(0, 0, 0, 0));
    nvgBeginPath(vg);
    nvgRoundedRect(vg, P.x, P.y, P.w, P.h, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, P.y, 0, P.b(), col::panelTop, col::panelBottom));
    nvgFill(vg);
    nvgStrokeColor(vg, col::panelEdge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    DrawBrandMark(vg, 26, 38, 26, col::ink, col::accent);
    if (L::kShowBrandText) {
        Font(vg, "Michroma", 20.8f);
        nvgFillColor(vg, col::ink);
        const float w = DrawTracked(vg, 72.09375f, 38.5f, "SK", 2.86f, 0);
        nvgFillColor(vg, col::accent);
        DrawTracked(vg, 72.09375f + w + 10, 38.5f, "ARN", 2.86f, 0);
    } else {
        Font(vg, "Michroma", 13.6f);
        const float target = TrackedWidth(vg, "ARN", 2.6f);
        // Finds by bisection the letter spacing that makes SK as wide as ARN, so the two stacked
        // lines end together. Width grows with spacing, so a guess that is too narrow raises lo
        // and any other lowers hi. Eighteen halvings of 30 leave an error of about 0.0001. If SK
        // were already too wide without spacing, lo would stay 0.
        float lo = 0, hi = 30;
        for (int i = 0; i < 18; ++i) {
            const float t = (lo + hi) / 2;
            if (target > TrackedWidth(vg, "SK", 1.3f * t)) lo = t;
            else hi = t;
        }
        nvgFillColor(vg, col::accent);
        DrawTracked(vg, 72.09375f, 46, "ARN", 2.6f, 0);
        nvgFillColor(vg, col::ink);
        DrawTracked(vg, 72.09375f, 31, "SK", 1.3f * lo, 0);
    }
    // A dark line directly above a lighter one reads as a groove between header and body.
    fillRect(vg, P.x + 1, 68, P.w - 2, 1, col::rgba(22, 23, 26));
    fillRect(vg, P.x + 1, 69, P.w - 2, 1, col::rgba(52, 54, 58));
}
}  // namespace

// The static ground of the window, kept as a layer. Insert mode reaches the picture only through
// the overview inset, so the key holds the combined flag and not the mode itself.
void DrawBackground(NVGcontext* vg, const ViewData& d) {
    const bool overview = L::kShowOverview && !d.insertMode;
    kv::canvas::LayerKey key;
    key.add(kWidth).add(kHeight).add(overview).add(L::kShowBrandText);
    nvgSave(vg);
    if (kv::canvas::beginLayer(vg, kept::kBackground, key.value(), 0, 0, kWidth, kHeight)) {
        drawPanel(vg);
        InsetPanel(vg, L::kMain, 10);
        if (overview) InsetPanel(vg, L::kOverview, 6);
        InsetPanel(vg, L::kAmount, 8);
        for (const Rect& c : L::gCells) InsetPanel(vg, c, 6);
        InsetPanel(vg, L::kMeters, 6);
    }
    kv::canvas::endLayer(vg);
    nvgRestore(vg);
}

// Draws one of two cards of the same 456 x 84 size. A single hit gets a pointer, its levels and
// its own edit controls; several hits get a bracket over their range and the amount they share. An
// index that is negative or past the end draws nothing, and the sign is tested before the cast,
// which would turn a negative index into a huge one.
void DrawInspector(NVGcontext* vg, const ViewData& d) {
    if (d.selectedIndex < 0 || size_t(d.selectedIndex) >= d.hits.size()) return;
    const Rect R = InspectorRect(d);
    const float cx0 = R.x, cy0 = R.y, bottom = cy0 + 84;
    const HitView& h = d.hits[size_t(d.selectedIndex)];
    // px is the middle of the pointer's base, while its tip stays at h.x. When the hit lies near
    // or beyond the card's end the two differ and the pointer leans. Without a pointer px is not
    // used.
    auto shadowAndBody = [&](bool pointer, float px, NVGcolor edge) {
        BoxShadow(vg, {cx0 - 16, cy0 - 10, 456 + 32, 84 + 32}, {cx0, cy0 + 4, 456, 84}, 8, 14, col::rgba(0, 0, 0, 160),
                  col::rgba(0, 0, 0, 0));
        nvgBeginPath(vg);
        nvgRoundedRect(vg, cx0, cy0, 456, 84, 7);
        nvgFillColor(vg, col::rgba(30, 32, 36, 250));
        nvgFill(vg);
        nvgStrokeColor(vg, edge);
        nvgStrokeWidth(vg, 1.2f);
        nvgStroke(vg);
        if (pointer) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, px - 7, cy0);
            nvgLineTo(vg, h.x, cy0 - 7);
            nvgLineTo(vg, px + 7, cy0);
            nvgClosePath(vg);
            nvgFillColor(vg, col::rgba(30, 32, 36, 250));
            nvgFill(vg);
            // Wipes out the piece of the card's border under the pointer so that both look like
            // one shape. The path stroked next is left open for the same reason: closing it would
            // draw the base line again.
            fillRect(vg, px - 6, cy0 - 1, 12, 2, col::rgba(30, 32, 36));
            nvgBeginPath(vg);
            nvgMoveTo(vg, px - 7, cy0);
            nvgLineTo(vg, h.x, cy0 - 7);
            nvgLineTo(vg, px + 7, cy0);
            nvgStrokeColor(vg, edge);
            nvgStrokeWidth(vg, 1.2f);
            nvgStroke(vg);
        }
    };
    char buf[64];
    if (d.selectedCount < 2) {
        const NVGcolor C = h.bleed ? col::bleedGrey : col::accent;
        const float yIn = upperY(d, h.levelDb), yOut = upperY(d, h.outDb);
        // y grows downwards, so the larger value is the lower of the two points. The connector
        // starts 8 below it.
        const float yLow = std::max(yIn, yOut) + 8;
        // The connector runs from the pointer's tip, 7 above the card, up to yLow, and is left out
        // when there is no room. With the card at 300, a yLow of 280 gives a line from 293 to 280,
        // while 295 gives none.
        if (yLow < cy0 - 8) {
            line(vg, h.x, cy0 - 7, h.x, yLow, 1.2f, WithAlpha(C, 0.8f));
            Glow(vg, h.x, yLow, C, 1.1f, 6.6f);
            nvgBeginPath(vg);
            nvgCircle(vg, h.x, yLow, 2.2f);
            nvgFillColor(vg, C);
            nvgFill(vg);
        }
        // The margin of 14 is the corner radius of 7 plus half the pointer's base, so the base
        // can't run onto a rounded corner.
        const float px = std::clamp(h.x, cx0 + 14, cx0 + 456 - 14);
        shadowAndBody(true, px, WithAlpha(C, 0.8f));
        std::snprintf(buf, sizeof buf, "HIT %d", d.selectedNumber);
        Font(vg, "Saira", 16.8f);
        nvgFillColor(vg, col::text);
        DrawTracked(vg, cx0 + 18, cy0 + 24, buf, 2.34f, 0);
        Font(vg, "Saira", 13.6f);
        nvgFillColor(vg, col::label);
        DrawTracked(vg, cx0 + 100, cy0 + 24, "IN", 1.56f, 0);
        Font(vg, "Rajdhani", 27.2f);
        nvgFillColor(vg, col::cyan);
        // The width of the IN figure sets where the arrow, the OUT label and the OUT figure go, so
        // longer numbers push the rest along.
        const float w1 = DrawTracked(vg, cx0 + 124, cy0 + 25, FormatDb(h.levelDb, false, 1).c_str(), 0.39f, 0);
        const float a = cx0 + 124 + w1 + 9, m = cy0 + 24.5f;
        line(vg, a, m, a + 10, m, 1.1f, col::label);
        line(vg, a + 6.5f, cy0 + 21, a + 10, m, 1.1f, col::label);
        line(vg, a + 6.5f, cy0 + 28, a + 10, m, 1.1f, col::label);
        Font(vg, "Saira", 13.6f);
        nvgFillColor(vg, col::label);
        DrawTracked(vg, a + 20, cy0 + 24, "OUT", 1.56f, 0);
        Font(vg, "Rajdhani", 27.2f);
        nvgFillColor(vg, h.bleed ? col::bleedGrey : col::accent);
        DrawTracked(vg, a + 60, cy0 + 25, FormatDb(h.outDb, false, 1).c_str(), 0.39f, 0);
        // A bleed hit shows HELD where others show their gain. It is drawn in the font that is
        // still set from the OUT figure.
        if (h.bleed) {
            nvgFillColor(vg, col::bleedGrey);
            DrawTracked(vg, cx0 + 456 - 18, cy0 + 25, "HELD", 0.39f, 2);
        } else {
            Font(vg, "Rajdhani", 30.4f);
            const std::string g = FormatDb(d.selectedGainDb, true, 1) + " dB";
            glowText(vg, cx0 + 456 - 18, cy0 + 25, g.c_str(), 0.39f, 2, col::accent);
        }
        // The edit is coloured only when it differs from zero, so a changed hit stands out.
        const std::string e = FormatDb(d.selectedEditDb, true, 1) + " dB";
        DrawMiniStepper(vg, {cx0 + 15, bottom - 38, 174, 30}, e.c_str(), d.selectedEditDb != 0 ? col::accent : col::text);
        DrawChip(vg, {cx0 + 201, bottom - 38, 111, 30}, "BLEED", h.bleed, col::bleedGrey);
        DrawChip(vg, {cx0 + 321, bottom - 38, 120, 30}, "BYPASS", h.bypassed, col::coral);
        return;
    }
    // Rings each selected hit. The radius comes from the hit's own handle plus 3.5, so the ring
    // stays clear of a handle of any size.
    for (unsigned i = 0; i < d.hits.size(); ++i) {
        if (!d.hits[i].selected) continue;
        const HitHandle H = HitHandleOf(d, i, false);
        nvgBeginPath(vg);
        nvgCircle(vg, H.x, H.yOut, H.radius + 3.5f);
        nvgStrokeColor(vg, col::selection);
        nvgStrokeWidth(vg, 1.6f);
        nvgStroke(vg);
    }
    // The selection may reach past the visible stretch, so the bracket is cut to the waveform's
    // edges.
    const float x0 = std::max(L::kWave.x, d.selX0), x1 = std::min(L::kWave.r(), d.selX1), yb = cy0 - 10;
    nvgBeginPath(vg);
    nvgMoveTo(vg, x0, yb - 6);
    nvgLineTo(vg, x0, yb);
    nvgLineTo(vg, x1, yb);
    nvgLineTo(vg, x1, yb - 6);
    // The stem joins the bracket to the card's middle, 228 being half of 456.
    nvgMoveTo(vg, cx0 + 228, cy0);
    nvgLineTo(vg, cx0 + 228, yb);
    nvgStrokeColor(vg, col::rgba(255, 183, 74, 200));
    nvgStrokeWidth(vg, 1.2f);
    nvgStroke(vg);
    shadowAndBody(false, 0, col::rgba(255, 183, 74, 200));
    std::snprintf(buf, sizeof buf, "%d HITS", d.selectedCount);
    Font(vg, "Saira", 16.8f);
    nvgFillColor(vg, col::text);
    DrawTracked(vg, cx0 + 18, cy0 + 24, buf, 2.34f, 0);
    Font(vg, "Saira", 13.6f);
    nvgFillColor(vg, col::label);
    DrawTracked(vg, cx0 + 130, cy0 + 24, d.amount < 0 ? "EXPANSION" : "LEVELLING", 1.56f, 0);
    percentText(buf, sizeof buf, d.amount);
    // A negative amount expands and is coral; zero and above levels and takes the accent colour,
    // as the word beside it says.
    const NVGcolor A = d.amount < 0 ? col::coral : col::accent;
    const Rect box{cx0 + 456 - 122, cy0 + 7, 110, 34};
    nvgBeginPath(vg);
    nvgRoundedRect(vg, box.x, box.y, box.w, box.h, 5);
    nvgFillColor(vg, col::rgba(255, 255, 255, gRangeAmountHot ? 14 : 6));
    nvgFill(vg);
    nvgStrokeColor(vg, gRangeAmountHot ? WithAlpha(A, 0.6f) : col::rgba(255, 255, 255, 22));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Font(vg, "Rajdhani", 30.4f);
    // An amount taken over from the group is drawn plain. It glows only while the pointer is on
    // it, or when the amount doesn't come from the group.
    if (!d.amountFromGroup || gRangeAmountHot) {
        glowText(vg, box.x + 100, cy0 + 25, buf, 0.39f, 2, A);
    } else {
        nvgFillColor(vg, col::text);
        DrawTracked(vg, box.x + 100, cy0 + 25, buf, 0.39f, 2);
    }
    DrawChip(vg, {cx0 + 15, bottom - 38, 111, 30}, "BLEED", d.allSelectedBleed, col::bleedGrey);
    DrawSmallButton(vg, {cx0 + 136, bottom - 38, 100, 30}, "RESET", gRangeHot == 2, col::accent, false);
    Font(vg, "Saira", 12);
    nvgFillColor(vg, col::dim);
    DrawTracked(vg, cx0 + 456 - 18, bottom - 22.5f, "CLICK ELSEWHERE = WHOLE TRACK", 1.3f, 2);
}

// Sets the font as well as measuring, and stores the result in L::gAmountScope, so other code can
// use the rect that was last drawn. The right edge is fixed and the chip grows to the left. Of the
// 36 added, 26 are the lead before the text and 10 the margin after it. A text 150 wide still gets
// the minimum of 230, and one of 220 gets 256.
Rect AmountScopeRect(NVGcontext* vg, const char* text) {
    Font(vg, "Saira", 12.8f);
    const float w = std::max(TrackedWidth(vg, text, 1.56f) + 36, 230.0f);
    L::gAmountScope = {L::kAmount.r() - 10 - w, L::kAmount.y + L::kAmount.h / 2 - 13, w, 26};
    return L::gAmountScope;
}

// Shows knob 3 as a slider with its neutral point in the middle: a norm below 0.5 is coral, the
// rest accent. A non-empty sub text means the amount applies to a narrower scope, which outlines
// the whole field and lights the chip.
void DrawAmountSlider(NVGcontext* vg, const ViewData& d, bool sliderActive, bool valueActive) {
    const KnobView& k = d.knobs[3];
    const NVGcolor A = k.norm < 0.5f ? col::coral : col::accent;
    const bool scope = !k.sub.empty();
    const Rect& R = L::kAmount;
    const Rect& T = L::kAmountTrack;
    const float cy = R.y + R.h / 2;
    if (scope) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, R.x, R.y, R.w, R.h, 8);
        nvgStrokeColor(vg, col::rgba(255, 183, 74, 120));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    }
    Glow(vg, R.x + 16, cy, A, 1.5f, 9);
    nvgBeginPath(vg);
    nvgCircle(vg, R.x + 16, cy, 3);
    nvgFillColor(vg, A);
    nvgFill(vg);
    Font(vg, "Saira", 15.2f);
    nvgFillColor(vg, sliderActive ? col::ink : col::text);
    DrawTracked(vg, R.x + 28, cy + 0.5f, k.label, 2.6f, 0);

    nvgBeginPath(vg);
    nvgRoundedRect(vg, T.x, T.y, T.w, T.h, T.h / 2);
    nvgFillColor(vg, col::track);
    nvgFill(vg);
    nvgStrokeColor(vg, col::trackEdge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const float p = std::clamp(k.norm, 0.0f, 1.0f);
    const float kx = T.x + p * T.w, mx = T.x + 0.5f * T.w, tcy = T.y + T.h / 2;
    // Within half a unit of the middle there is no bar at all, only the thumb.
    if (std::fabs(kx - mx) > 0.5f) {
        float a = std::min(kx, mx), b = std::max(kx, mx);
        // A bar shorter than it is high could not hold its round ends, so it is widened away from
        // the middle. With T.h = 8 and the thumb 3 to the left, the bar runs from mx - 8 to mx.
        if (b - a < T.h) {
            if (kx < mx) a = b - T.h;
            else b = a + T.h;
        }
        // The gradient runs to the end of the track and not to the thumb, so a given spot keeps
        // its colour while the bar grows past it.
        const float end = k.norm < 0.5f ? T.x : T.r();
        nvgBeginPath(vg);
        nvgRoundedRect(vg, a, T.y, b - a, T.h, T.h / 2);
        nvgFillPaint(vg, nvgLinearGradient(vg, mx, 0, end, 0, WithAlpha(A, 90 / 255.0f), A));
        nvgFill(vg);
    }
    // Drawn after the bar so that the neutral mark stays visible, and before the thumb, which may
    // cover it.
    fillRect(vg, mx - 0.5f, T.y - 4, 1, T.h + 8, col::rgba(120, 123, 129));
    nvgBeginPath(vg);
    nvgCircle(vg, kx, tcy, 12);
    nvgFillColor(vg, WithAlpha(A, 0.18f));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, kx, tcy, 9.5f);
    nvgFillColor(vg, sliderActive ? col::ink : col::thumb);
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, kx, tcy, 3.5f);
    nvgFillColor(vg, A);
    nvgFill(vg);

    const float vx = T.r() + 30;
    if (valueActive) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, vx, R.y + 5, 104, R.h - 10, 5);
        nvgFillColor(vg, col::rgba(255, 255, 255, 10));
        nvgFill(vg);
        nvgStrokeColor(vg, WithAlpha(A, 0.55f));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    }
    Font(vg, "Rajdhani", 25.6f);
    glowText(vg, vx + 90, cy + 1, k.text.c_str(), 0.39f, 2, A);

    const char* chipText = scope ? k.sub.c_str() : "WHOLE TRACK";
    // The chip is measured in Saira 12.8 with a tracking of 1.56. The text below has to be drawn
    // with the same values, or it would no longer fit the chip.
    const Rect c = AmountScopeRect(vg, chipText);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, c.x, c.y, c.w, c.h, 10);
    nvgFillColor(vg, scope ? WithAlpha(A, 0.16f) : col::rgba(30, 32, 36));
    nvgFill(vg);
    nvgStrokeColor(vg, scope ? WithAlpha(A, 0.9f) : col::rgba(60, 63, 68));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const float ccy = c.y + c.h / 2;
    if (scope) Glow(vg, c.x + 14, ccy, A, 1.5f, 9);
    nvgBeginPath(vg);
    nvgCircle(vg, c.x + 14, ccy, 3);
    nvgFillColor(vg, scope ? A : col::dim);
    nvgFill(vg);
    Font(vg, "Saira", 12.8f);
    nvgFillColor(vg, scope ? A : col::label);
    DrawTracked(vg, c.x + 26, ccy + 0.5f, chipText, 1.56f, 0);
}

void DrawOverview(NVGcontext* vg, const ViewData& d) {
    if (!L::kShowOverview || d.insertMode) return;
    const Rect& O = L::kOverview;
    // The track and its hit marks are kept apart from the view box, which every zoom and
    // scroll moves: a whole song's marks are thousands of shapes.
    kv::canvas::LayerKey key;
    key.add(O);
    kept::AddValues(key, d.overview);
    kept::AddValues(key, d.overviewHits);
    kept::AddValues(key, d.overviewBleed);
    nvgSave(vg);
    if (kv::canvas::beginLayer(vg, kept::kOverview, key.value(), O.x, O.y, O.w, O.h)) overviewContent(vg, d);
    kv::canvas::endLayer(vg);
    nvgRestore(vg);
    // The same inset and width as in overviewContent; they must agree for the view box to sit over
    // the right part of the track.
    const float W = O.w - 8, x0 = O.x + 4;
    nvgBeginPath(vg);
    // viewFrom and viewTo are fractions of the whole length. With W = 800, a view from 0.25 to 0.5
    // covers 200 to 400. Deep zoom would make the box vanish, so it is at least 4 wide.
    nvgRoundedRect(vg, x0 + d.viewFrom * W, O.y + 2, std::max((d.viewTo - d.viewFrom) * W, 4.0f), O.h - 4, 3);
    nvgFillColor(vg, col::rgba(255, 255, 255, 18));
    nvgFill(vg);
    nvgStrokeColor(vg, col::rgba(220, 222, 226, 160));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
}

namespace {
// Draws the level curve mirrored about the centre line, then the marks along the lower edge. Each
// value takes one unit of width: values beyond the field's width are dropped, and a shorter list
// fills only the left part.
void overviewContent(NVGcontext* vg, const ViewData& d) {
    const Rect& O = L::kOverview;
    const float W = O.w - 8, x0 = O.x + 4, cy = O.y + O.h / 2, hh = O.h / 2 - 4;
    const size_t n = std::min(d.overview.size(), size_t(std::max(0, int(W))));
    if (n > 1) {
        nvgBeginPath(vg);
        for (size_t i = 0; i < n; ++i) {
            // The square root lifts quiet passages: a value of 0.25 reaches half the height.
            // Anything above 1 is held at the edge.
            const float y = cy - std::min(std::sqrt(d.overview[i]), 1.0f) * hh;
            if (i == 0) nvgMoveTo(vg, x0, y);
            else nvgLineTo(vg, x0 + float(i), y);
        }
        // Walks back along the lower edge to close the outline. The index is unsigned, so it is
        // tested before it is decremented, and the loop ends after index 0.
        for (size_t i = n; i-- > 0;) nvgLineTo(vg, x0 + float(i), cy + std::min(std::sqrt(d.overview[i]), 1.0f) * hh);
        nvgClosePath(vg);
        nvgFillColor(vg, col::rgba(62, 232, 242, 90));
        nvgFill(vg);
    }
    // Bleed marks go first, so that a hit at the same place is drawn over them. Both kinds end on
    // the same line, but hits are one unit taller.
    for (float f : d.overviewBleed) fillRect(vg, x0 + f * W, O.b() - 6, 1, 3, col::rgba(150, 153, 160, 120));
    for (float f : d.overviewHits) fillRect(vg, x0 + f * W, O.b() - 7, 1, 4, col::rgba(255, 183, 74, 200));
}

}  // namespace

// Both rows share one scale of 48 dB ending at 0. Of the width, 44 on the left go to the label and
// 24 on the right to the clip lamp.
void DrawMeters(NVGcontext* vg, const MeterView& m) {
    const Rect& M = L::kMeters;
    const float bx = M.x + 44, a = M.w - 68;
    struct Row {
        const char* label;
        float frac, db;
        bool clip;
        NVGcolor colour;
    } rows[2] = {{"IN", 0.32f, m.inDb, m.inClip, col::cyan}, {"OUT", 0.68f, m.outDb, m.outClip, col::accent}};
    for (const Row& r : rows) {
        const float y = M.y + M.h * r.frac;
        Font(vg, "Saira", 11.2f);
        nvgFillColor(vg, col::label);
        DrawTracked(vg, M.x + 10, y + 0.5f, r.label, 1.3f, 0);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, bx, y - 4.5f, a, 9, 2);
        nvgFillColor(vg, col::track);
        nvgFill(vg);
        // -48 dB and below is empty and 0 dB full; -12 dB gives 36 / 48 = 0.75.
        const float f = std::clamp((r.db + 48) / 48, 0.0f, 1.0f);
        if (f > 0) {
            nvgBeginPath(vg);
            nvgRect(vg, bx + 1, y - 3.5f, f * (a - 2), 7);
            // The gradient spans the whole bar, so its end colour shows fully only at high levels.
            // Above -3 dB that end turns coral.
            nvgFillPaint(vg, nvgLinearGradient(vg, bx, 0, bx + a, 0, WithAlpha(r.colour, 150 / 255.0f),
                                              r.db > -3 ? col::coral : r.colour));
            nvgFill(vg);
        }
        nvgBeginPath(vg);
        // The marks count up from the bottom of the scale, so they stand at -12, -24 and -36 dB.
        for (float mark : {36.0f, 24.0f, 12.0f}) nvgRect(vg, bx + a * mark / 48, y - 5.5f, 1, 11);
        nvgFillColor(vg, col::rgba(70, 73, 78, 160));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, M.r() - 17, y - 4, 8, 8, 1.5f);
        nvgFillColor(vg, r.clip ? col::coral : col::controlHot);
        nvgFill(vg);
        if (r.clip) {
            Glow(vg, M.r() - 13, y, col::coral, 1, 6);
            nvgBeginPath(vg);
            nvgCircle(vg, M.r() - 13, y, 2);
            nvgFillColor(vg, col::coral);
            nvgFill(vg);
        }
    }
}

// i is the place in the strip and k the knob shown there, looked up in kCells. The highlight
// compares activeKnob with k, so callers must pass a knob index and not a place.
void DrawCells(NVGcontext* vg, const ViewData& d, int activeKnob) {
    for (int i = 0; i < 9; ++i) {
        const int k = L::kCells[i];
        const Rect& c = L::gCells[i];
        const KnobView& kv = d.knobs[k];
        // The eighth cell goes dim while knob 9 is at its top end. The limit of 0.999 allows for
        // float values that stop just short of 1.
        const bool dimmed = i == 7 && d.knobs[9].norm >= 0.999f;
        const bool active = k == activeKnob;
        const NVGcolor cc = dimmed ? col::dim : i <= 2 ? col::cyan : col::accent;
        if (active) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, c.x, c.y, c.w, c.h, 6);
            nvgStrokeColor(vg, WithAlpha(cc, 0.5f));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
        }
        Font(vg, "Rajdhani", 20);
        nvgFillColor(vg, active ? col::ink : cc);
        // The value is drawn first because its width decides how much room is left for the label.
        const float vw = DrawTracked(vg, c.r() - 12, c.y + 16.5f, kv.text.c_str(), 0.39f, 2);
        Font(vg, "Saira", 12.8f);
        const float lw = TrackedWidth(vg, kv.label, 1.56f);
        const float room = c.w - 24 - vw - 8;
        float nominal = 8;
        // A label that is too wide is scaled down to fit, but not below 5.5. With 38 of room and a
        // width of 50, 38 x 8 / 50 = 6.08, which makes a font size of about 9.7. The normal 8
        // gives 12.8, the size used for measuring.
        if (lw > room) nominal = std::max(room * 8 / lw, 5.5f);
        Font(vg, "Saira", 1.6f * nominal);
        nvgFillColor(vg, active ? col::softLabel : dimmed ? col::dim : col::label);
        DrawTracked(vg, c.x + 12, c.y + 16.5f, kv.label, 1.56f, 0);
        const Rect t{c.x + 12, c.b() - 14, c.w - 24, 5};
        nvgBeginPath(vg);
        nvgRoundedRect(vg, t.x, t.y, t.w, t.h, 2.5f);
        nvgFillColor(vg, col::track);
        nvgFill(vg);
        const float p = std::clamp(kv.norm, 0.0f, 1.0f);
        const float px = t.x + p * t.w, mid = t.x + t.w / 2;
        if (!dimmed && p > 0) {
            // A bipolar knob fills from the middle to the thumb, the others from the left end.
            float a = kv.bipolar ? std::min(mid, px) : t.x;
            float w = kv.bipolar ? std::fabs(px - mid) : p * t.w;
            // The least width equals the bar's height, which keeps its ends round. Left of the
            // middle the start has to move as well, so that the bar grows outwards: with the
            // middle at 50 and the thumb at 48, the width goes from 2 to 5 and the start from 48
            // to 45.
            w = std::max(w, 5.0f);
            if (kv.bipolar && px < mid) a = std::min(a, mid - w);
            nvgBeginPath(vg);
            nvgRoundedRect(vg, a, t.y, w, t.h, 2.5f);
            nvgFillColor(vg, WithAlpha(cc, 0.75f));
            nvgFill(vg);
        }
        nvgBeginPath(vg);
        nvgCircle(vg, px, t.y + 2.5f, 5.5f);
        nvgFillColor(vg, active ? col::ink : dimmed ? col::dim : col::thumb);
        nvgFill(vg);
    }
}

// Keeps the knob strip as one layer and redraws it when something in the key changes. hotCell goes
// to DrawCells, where it is compared with knob indices. The field sub is not in the key because
// the cells don't draw it.
void DrawKnobs(NVGcontext* vg, const ViewData& d, int hotCell) {
    static const char* const kMeasureItems[2] = {"PEAK", "RMS"};
    kv::canvas::LayerKey key;
    key.add(L::gCells).add(L::kMeasure).add(hotCell).add(d.measureRms);
    // All knobs go in, not just those with a cell, since knob 9 also decides whether another cell
    // is dim.
    for (const KnobView& k : d.knobs)
        key.add(k.label).add(k.text).add(k.norm).add(k.bipolar);
    nvgSave(vg);
    if (kv::canvas::beginLayer(vg, kept::kCells, key.value(), 0, L::kStrip.y - 4, kWidth, L::kStrip.h + 8)) {
        DrawCells(vg, d, hotCell);
        // measureRms serves as the index of the chosen item, so 0 selects PEAK and 1 selects RMS.
        DrawSegmented(vg, L::kMeasure, kMeasureItems, 2, d.measureRms, -1, 8, col::accent);
    }
    kv::canvas::endLayer(vg);
    nvgRestore(vg);
}

}  // namespace skarn::ui
