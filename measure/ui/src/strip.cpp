// The notes and zoom strip under the plot area, and the level and tone sliders.
#include <algorithm>
#include <cmath>

#include "kelvane/translate.h"
#include "sk_ui/strakel_ui.h"

namespace sk_ui {

// The zoom limits are fractions of the full range, so 0.25 to 0.75 gives 2, shown with one
// decimal. From 10 upwards the decimals are dropped: 0.4 to 0.45 gives 20. The lower bound on the
// span avoids a division by zero and caps the factor at a million.
std::string ZoomFactorText(double zoomLo, double zoomHi, kelvane::Lang lang) {
    const double z = 1.0 / std::max(zoomHi - zoomLo, 1e-6);
    return kelvane::detail::localNumber(kelvane::detail::fmt(z, z >= 10 ? 0 : 1), lang) + "\xc3\x97";
}

std::string LevelText(double levelDb, kelvane::Lang lang) {
    return kelvane::detail::localNumber(kelvane::detail::fmt(levelDb, 1), lang) + " dBFS";
}

// Switches unit at exactly 1000: 1500 is shown as 1.5 kHz with two decimals, 440 as whole hertz.
std::string ToneText(double toneHz, kelvane::Lang lang) {
    if (toneHz >= 1000) return kelvane::detail::localNumber(kelvane::detail::fmt(toneHz / 1000, 2), lang) + " kHz";
    return kelvane::detail::localNumber(kelvane::detail::fmt(toneHz, 0), lang) + " Hz";
}

// Besides drawing, this sets notesRect and notesMaxScroll. The scroll limit is cleared first, so
// without a report the early return leaves nothing to scroll.
void StrakelUI::NotesStrip(const Rect& r) {
    const UiState& s = *state;
    notesRect = r;
    notesMaxScroll = 0;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 4);
    nvgFillColor(vg, col::Themed(col::kLegendBox));
    nvgFill(vg);
    nvgStrokeColor(vg, col::Themed(col::kGridLine));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    const float sx = r.x + r.w - 170;
    nvgBeginPath(vg);
    nvgRect(vg, sx, r.y + 8, 1, r.h - 16);
    nvgFillColor(vg, col::Themed(col::kGridLine));
    nvgFill(vg);

    SetFont(vg, "Michroma", 11);
    nvgFillColor(vg, col::Pal(col::kDim));
    DrawTracked(vg, sx + 16, r.y + 22, "ZOOM", 1.4f * 1.422f, 0);

    // The tolerance keeps rounding residue in the limits from counting as zoomed, which would
    // light up the factor and enable the reset button.
    const bool zoomed = std::fabs(s.zoomLo) > 1e-6 || std::fabs(s.zoomHi - 1) > 1e-6;
    const std::string factor = ZoomFactorText(s.zoomLo, s.zoomHi, s.lang);
    SetFont(vg, "Rajdhani", 22);
    nvgFillColor(vg, zoomed ? col::Pal(col::kOrange) : col::Themed(col::kMutedText));
    DrawTracked(vg, sx + 16, r.y + 52, factor.c_str(), 0.2f * 1.276f, 0);

    FitLabel(vg, sx + 16, r.y + r.h - 18, T("Mouse wheel"), 10, 146, col::Themed(col::kMutedText), 0.2f, 0, "Saira");

    // The round reset button; never hovered while nothing is zoomed.
    const Rect b{r.x + r.w - 56, r.y + 30, 40, 40};
    const float cx = b.x + 20, cy = b.y + 20;
    const bool hover = zoomed && PointerIn(b);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, b.x, b.y, 40, 40, 20);
    nvgFillColor(vg, hover ? col::Themed(col::kButtonHover) : col::Themed(col::kButtonFace));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, b.x + 0.5f, b.y + 0.5f, 39, 39, 20);
    nvgStrokeColor(vg, zoomed ? col::Pal(col::kCyan, hover ? 255 : 160) : col::Themed(col::kButtonEdge));
    nvgStrokeWidth(vg, 1.2f);
    nvgStroke(vg);
    const NVGcolor icon = zoomed ? (hover ? col::Pal(col::kBright) : col::Pal(col::kCyan)) : col::Themed(col::kMutedText);
    nvgBeginPath(vg);
    // The arc covers 5.5 of about 6.28 radians and leaves a gap at the top right for the
    // arrowhead.
    nvgArc(vg, cx, cy, 10, -1.2f, 4.3f, NVG_CW);
    nvgStrokeColor(vg, icon);
    nvgStrokeWidth(vg, 2);
    nvgStroke(vg);
    // The point where the arc starts, at the same angle of -1.2; change both together or the
    // arrowhead comes loose.
    const float px = cx + 10 * std::cos(-1.2f), py = cy + 10 * std::sin(-1.2f);
    nvgBeginPath(vg);
    nvgMoveTo(vg, px + 5, py - 1);
    nvgLineTo(vg, px - 1, py - 6);
    nvgLineTo(vg, px - 2, py + 3);
    nvgClosePath(vg);
    nvgFillColor(vg, icon);
    nvgFill(vg);
    Record(b, Act::ZoomReset, 0, zoomed);

    if (!s.report) return;
    const std::string text = kelvane::notesText(*s.report, s.lang);
    // The text begins 10 inside the strip and stops 10 before the scroll bar, which stands at sx -
    // 8. A strip 1152 wide leaves 954 for the text.
    const float bw = (sx - 8) - (r.x + 10) - 10;
    // Measuring and drawing must share these settings. With another font or line height the rows
    // would break elsewhere and the scroll limit would be wrong.
    auto setText = [&] {
        SetFont(vg, "Saira", 15);
        nvgTextLineHeight(vg, 1.25f);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    };
    setText();
    float bounds[4] = {0, 0, 0, 0};
    nvgTextBoxBounds(vg, 0, 0, bw, text.c_str(), nullptr, bounds);
    const float th = bounds[3] - bounds[1];
    const float vh = r.h - 14;
    notesMaxScroll = std::max(0.0f, th - vh);
    // The stored scroll position may lie beyond the end after the text or the window has changed,
    // so it is limited here for drawing only; the state itself is left alone.
    const float o = std::clamp(s.notesScroll, 0.0f, notesMaxScroll);

    // The wrapped text box at (x + 10, y + 7 - o), drawn row by row and only where the clip shows it.
    nvgSave(vg);
    // The clip is kept inside the border. It lasts until nvgRestore, so the scroll bar below is
    // drawn without it.
    const float clipTop = r.y + 3, clipBottom = r.y + r.h - 3;
    nvgScissor(vg, r.x + 1, clipTop, sx - r.x - 2, r.h - 6);
    setText();
    nvgFillColor(vg, col::Label());
    float lineh = 0;
    nvgTextMetrics(vg, nullptr, nullptr, &lineh);
    // nvgTextMetrics does not include the factor set by nvgTextLineHeight, while the measured
    // height does, so it is applied by hand.
    lineh *= 1.25f;
    NVGtextRow rows[16];
    const char* p = text.c_str();
    const char* end = p + text.size();
    float ty = r.y + 7 - o;
    int n = 0;
    // Breaks the text in batches of up to 16 rows and stops once the next row would start below
    // the clip, so a long tail costs nothing. Rows above the clip are not drawn but still move ty
    // on.
    while (ty < clipBottom && (n = nvgTextBreakLines(vg, p, end, bw, rows, 16)) > 0) {
        for (int i = 0; i < n; ++i, ty += lineh)
            if (ty + lineh > clipTop && ty < clipBottom) nvgText(vg, r.x + 10, ty, rows[i].start, rows[i].end);
        p = rows[n - 1].next;
        if (p >= end) break;
    }
    nvgRestore(vg);

    if (notesMaxScroll > 0) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, sx - 8, r.y + 4, 3, r.h - 8, 1.5f);
        nvgFillColor(vg, col::Themed(col::kGridLine));
        nvgFill(vg);
        // The bar's length shows the visible share of the text, but never less than 14. In a strip
        // 112 high, 196 of text gives vh = 98 and a bar of 98 * 104 / 196 = 52. Scrolled halfway,
        // o = 49 of 98 puts it 26 below the top of its track.
        const float tb = std::max(14.0f, vh * (r.h - 8) / th);
        const float top = r.y + 4 + o * ((r.h - 8) - tb) / notesMaxScroll;
        nvgBeginPath(vg);
        nvgRoundedRect(vg, sx - 8, top, 3, tb, 1.5f);
        nvgFillColor(vg, col::Pal(col::kDim));
        nvgFill(vg);
    }
}

namespace {

struct SliderTrack {
    float tx, tw;
};

// Caption at the left, track after it, room for the value text at the right.
SliderTrack SliderCaption(NVGcontext* vg, const Rect& r, const std::string& caption, NVGcolor colour, float valueRoom) {
    const float yc = r.y + r.h / 2;
    SetFont(vg, "Michroma", 17);
    const float wc = TrackedWidth(vg, caption.c_str(), 1.4f * 1.422f);
    nvgFillColor(vg, colour);
    DrawTracked(vg, r.x, yc + 0.5f, caption.c_str(), 1.4f * 1.422f, 0);
    const float tx = r.x + wc + 14;
    return {tx, std::max(r.w - wc - 14 - valueRoom - 6, 40.0f)};
}

void Track(NVGcontext* vg, float tx, float tw, float yc, NVGcolor fill, NVGcolor edge) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, tx, yc - 3, tw, 6, 3);
    nvgFillColor(vg, fill);
    nvgFill(vg);
    nvgStrokeColor(vg, edge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
}

void Tick(NVGcontext* vg, float x, float yc, NVGcolor colour) {
    nvgBeginPath(vg);
    nvgRect(vg, x - 0.5f, yc - 6, 1, 12);
    nvgFillColor(vg, colour);
    nvgFill(vg);
}

// f must already be within 0 to 1, as both callers ensure; otherwise the knob would leave the
// track.
void FillAndKnob(NVGcontext* vg, float tx, float tw, float yc, float f, NVGcolor fill, NVGcolor knob) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, tx, yc - 3, tw * f, 6, 3);
    nvgFillColor(vg, fill);
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, tx + tw * f, yc, 6);
    nvgFillColor(vg, knob);
    nvgFill(vg);
}

void ValueText(NVGcontext* vg, float x, float yc, const std::string& text, NVGcolor colour) {
    SetFont(vg, "Rajdhani", 19);
    nvgFillColor(vg, colour);
    DrawTracked(vg, x, yc + 0.5f, text.c_str(), 0.2f * 1.276f, 0);
}

}  // namespace

void StrakelUI::LevelSlider(const Rect& r) {
    const UiState& s = *state;
    const float yc = r.y + r.h / 2;
    const SliderTrack t = SliderCaption(vg, r, Upper(T("Input Level")), col::Pal(col::kOrange), 124);
    Track(vg, t.tx, t.tw, yc, col::Themed(col::kTrackFill), col::Themed(col::kTrackEdge));
    // Marks every 12 dB between the ends: -48, -36, -24 and -12.
    for (int k = 1; k <= 4; ++k) Tick(vg, t.tx + t.tw * float(12 * k) / 60, yc, col::Themed(col::kTrackEdge));
    // The track is linear from -60 to 0 dBFS, so -18 gives 42 / 60 = 0.7. Levels outside the range
    // rest at the ends.
    const float f = std::clamp(float((s.levelDb + 60) / 60), 0.0f, 1.0f);
    FillAndKnob(vg, t.tx, t.tw, yc, f, col::Pal(col::kCyan, 200),
                s.busy ? col::Themed(col::kMutedText) : col::Pal(col::kCyan));
    ValueText(vg, t.tx + t.tw + 10, yc, LevelText(s.levelDb, s.lang), col::Pal(col::kOrange));
    // The area reaches 8 past both ends of the track, so the knob with its radius of 6 can still
    // be grabbed there.
    Record({t.tx - 8, r.y, t.tw + 16, r.h}, Act::LevelSlider, 0, !s.busy);
}

// The active flag only changes how the slider looks. Whether it can be dragged depends on busy
// alone, as the hit at the end shows.
void StrakelUI::ToneSlider(const Rect& r, bool active) {
    const UiState& s = *state;
    const float yc = r.y + r.h / 2;
    NVGcolor orange = col::Pal(col::kOrange);
    // Scales the alpha of the local copy, so caption and value fade together.
    if (!active) orange.a *= 0.45f;
    const SliderTrack t = SliderCaption(vg, r, Upper(T("Test Frequency")), orange, 128);
    Track(vg, t.tx, t.tw, yc, col::Themed(active ? col::kTrackFill : col::kTrackFillIdle),
          col::Themed(active ? col::kTrackEdge : col::kTrackEdgeIdle));
    // The track is logarithmic over three decades, from 20 Hz to 20 kHz, hence the division by 3.
    for (double hz : {100.0, 1000.0, 10000.0})
        Tick(vg, t.tx + t.tw * float(std::log10(hz / 20) / 3), yc, col::Themed(col::kTrackEdge, active ? 255 : 110));
    // The same scale as the ticks in another base: 1000 Hz gives ln 50 / ln 1000, about 0.566,
    // which is also where its tick stands. Change the range in both places.
    const float f = std::clamp(float(std::log(s.toneHz / 20) / std::log(1000.0)), 0.0f, 1.0f);
    const NVGcolor fill = active ? col::Pal(col::kCyan, 200)
                                 : nvgLerpRGBA(col::Themed(col::kPlotBackground), col::Pal(col::kCyan), 0.4f);
    FillAndKnob(vg, t.tx, t.tw, yc, f, fill,
                active && !s.busy ? col::Pal(col::kCyan) : col::Themed(col::kMutedText));
    ValueText(vg, t.tx + t.tw + 10, yc, ToneText(s.toneHz, s.lang), orange);
    Record({t.tx - 8, r.y, t.tw + 16, r.h}, Act::ToneSlider, 0, !s.busy);
}

}  // namespace sk_ui
