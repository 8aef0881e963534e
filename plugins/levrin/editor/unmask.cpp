/*
 * Shows which tracks overlap the shown one and lets a click make such a partner give way to it.
 * The control turns a mouse position into a row and hands that row's item to its callback; the
 * drawing uses the same row grid, so both must change together. ToggleUnmask then adds or removes
 * a keyed dynamic band on copies of the EQ states and passes them out through a setter.
 * Editor::EqUnmask supplies that setter and brings the view up to date afterwards.
 */
#include "unmask.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "eq_graph.h"
#include "levrin_editor.h"
#include "palette.h"

namespace levrin {

using namespace iplug::igraphics;

namespace {
// The unmask flag keeps a dynamic band the user keyed to the same slot by hand from being taken
// for a tick and removed.
bool KeyedTo(const eq::Band& b, int slot) { return b.used && b.unmask && b.keySlot == slot; }
}  // namespace

namespace ui {

// The upper bound alone picks the unit, while each bound picks its own format: 800 and 3200 give
// "800 - 3.2 kHz", 1000 and 2000 give "1.0 - 2.0 kHz", 315 and 630 give "315 - 630 Hz".
std::string FormatRange(float lo, float hi) {
    auto bound = [](float v) {
        char t[24];
        if (v >= 1000)
            std::snprintf(t, sizeof t, "%.1f", double(v) / 1000);
        else
            std::snprintf(t, sizeof t, "%.0f", double(v));
        return std::string(t);
    };
    return bound(lo) + " - " + bound(hi) + (hi >= 1000 ? " kHz" : " Hz");
}

// Paints back to front: shadow, panel, outline, rows, then a footer hung from rowEnd, so the
// footer follows the list's length.
void DrawUnmaskMenu(NVGcontext* vg, const Rect& B, const EqViewData& eq, int hovered) {
    const float x = B.x, y = B.y, w = B.w, h = B.h;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y + 3, w, h, 7);
    nvgFillColor(vg, nvgRGBA(0, 0, 0, 100));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, 6);
    nvgFillColor(vg, nvgRGBA(34, 36, 40, 252));
    nvgFill(vg);
    nvgBeginPath(vg);
    // The half-pixel inset centres the 1 wide stroke on a pixel row, which keeps it sharp.
    nvgRoundedRect(vg, x + 0.5f, y + 0.5f, w - 1, h - 1, 6);
    nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 22));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Text(vg, x + 14, y + 18, "UNMASK", "Saira", 11.5f, 2.2f, kCaption, 0);
    const int n = int(eq.unmaskItems.size());
    float rowEnd = y + 34 + kUnmaskRow * float(n);
    // An empty list shows the message in the space of one row, matching the minimum of one row in
    // Box().
    if (n == 0) {
        Text(vg, x + 14, y + 49, eq.unmaskMessage, "Saira", 12, 0, kCaption, 0);
        rowEnd = y + 64;
    }
    auto chip = [vg](float cx, float cy, const UnmaskItem& it) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, cx, cy, 6, 6, 1.5f);
        // A slot of -1 is raised to 0 because KeyColour picks by slot when the track has no host
        // colour.
        nvgFillColor(vg, KeyColour(unsigned(it.trackColour), std::max(it.slot, 0)));
        nvgFill(vg);
    };
    for (int i = 0; i < n; ++i) {
        const UnmaskItem& it = eq.unmaskItems[size_t(i)];
        const float rowY = y + 34 + kUnmaskRow * float(i), rowX = x + 6, rw = w - 12, my = rowY + 15;
        // The shown track's own row gets no tick box, hover or range, as it can't be ticked.
        if (it.isSelf) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, rowX, rowY, rw, 30, 4);
            nvgFillColor(vg, nvgRGBA(18, 52, 57, 255));
            nvgFill(vg);
            nvgBeginPath(vg);
            nvgRoundedRect(vg, rowX + 0.5f, rowY + 0.5f, rw - 1, 29, 4);
            nvgStrokeColor(vg, nvgRGBA(62, 232, 242, 120));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
            chip(rowX + 12, my - 3, it);
            FitLabel(vg, rowX + 26, my + 0.5f, it.name, 13.5f, 170, kCyan, 0.3f, 0, "Saira");
            // Capped at the width FitLabel is given, so a long name pushes the note no further
            // than rowX + 204.
            const float nw = std::min(TextWidth(vg, it.name, "Saira", 13.5f, 0.3f), 170.0f);
            Text(vg, rowX + 26 + nw + 8, my + 0.5f, "wird hörbar", "Saira", 11.5f, 0.3f, nvgRGBA(62, 232, 242, 170), 0);
            continue;
        }
        if (i == hovered) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, rowX, rowY, rw, 30, 4);
            nvgFillColor(vg, nvgRGBA(255, 255, 255, 10));
            nvgFill(vg);
        }
        nvgBeginPath(vg);
        nvgRoundedRect(vg, rowX + 8, rowY + 7, 16, 16, 3);
        nvgFillColor(vg, it.active ? nvgRGBA(64, 44, 14, 255) : nvgRGBA(26, 28, 31, 255));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, rowX + 8.5f, rowY + 7.5f, 15, 15, 3);
        nvgStrokeColor(vg, it.active ? nvgRGBA(255, 183, 74, 220) : nvgRGBA(64, 67, 72, 255));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
        if (it.active) Text(vg, rowX + 16, my + 0.5f, std::to_string(it.number), "Rajdhani", 12, 0, kAmber, 1);
        chip(rowX + 32, my - 3, it);
        FitLabel(vg, rowX + 44, my + 0.5f, it.name, 13, 130, kPrimary, 0.3f, 0, "Saira");
        const float nw = std::min(TextWidth(vg, it.name, "Saira", 13, 0.3f), 130.0f);
        Text(vg, rowX + 44 + nw + 8, my + 0.5f, it.active ? "wird abgesenkt" : "im Weg", "Saira", 11.5f, 0.3f,
             it.active ? nvgRGBA(255, 183, 74, 200) : kCaption, 0);
        // Equal bounds, such as the default 0 and 0, mean there is no range to show.
        if (it.highHz > it.lowHz)
            Text(vg, rowX + rw - 8, my + 0.5f, FormatRange(it.lowHz, it.highHz), "Rajdhani", 12.5f, 0.3f, kAmber, 2);
    }
    FillRect(vg, x + 12, rowEnd + 4, w - 24, 1, nvgRGBA(255, 255, 255, 18));
    std::string l1, l2;
    // hovered dates from the last mouse move while the list may have been rebuilt since, so it is
    // checked against the current length.
    if (hovered >= 0 && hovered < n && !eq.unmaskItems[size_t(hovered)].isSelf) {
        const UnmaskItem& it = eq.unmaskItems[size_t(hovered)];
        l1 = it.name + " wird in " + FormatRange(it.lowHz, it.highHz) + " abgesenkt,";
        l2 = "solange " + eq.name + " spielt (dynamischer EQ).";
    } else {
        l1 = "Angehakte Spuren werden dort, wo sie " + eq.name;
        l2 = "verdecken, dynamisch abgesenkt, solange sie spielt.";
    }
    FitLabel(vg, x + 14, rowEnd + 20, l1, 11.5f, w - 28, kCaption, 0, 0, "Saira");
    FitLabel(vg, x + 14, rowEnd + 36, l2, 11.5f, w - 28, kCaption, 0, 0, "Saira");
}

}  // namespace ui

// A partner that already holds a band for s loses it and the call ends; otherwise its first unused
// band is filled. With no unused band left, nothing is set on either track.
void ToggleUnmask(SessionRegistry& r, int s, const ui::EqViewData& eqv, const ui::UnmaskItem& item,
                  const std::function<void(int, const eq::State&)>& setter) {
    // A slot outside the registry names no partner, negative ones included.
    if (item.isSelf || !ValidSlot(item.slot)) return;
    // This includes a requested state not yet taken over, so a quick second click finds the band
    // the first one placed.
    eq::State partner = CurrentEq(r, item.slot);
    for (eq::Band& b : partner.bands)
        if (KeyedTo(b, s)) {
            b = DefaultBand();
            setter(item.slot, partner);
            return;
        }
    eq::Band* free = nullptr;
    for (eq::Band& b : partner.bands)
        if (!b.used) {
            free = &b;
            break;
        }
    if (!free) return;
    const float lo = item.lowHz, hi = item.highHz;
    // The geometric mean is the middle on a logarithmic axis: 1000 to 2000 Hz gives about 1414 Hz.
    const float centre = std::clamp(std::sqrt(lo * hi), 20.0f, 20000.0f);
    // Widths under about a third of an octave count as that much.
    const float octaves = std::log2(std::max(1.26f * lo, hi) / lo);
    // Bandwidth in octaves to Q, where 0.3465736 is half of ln 2. One octave gives 1.41; two give
    // 0.67, raised to 0.7; a third gives about 4.3, cut to 4.
    const float q = std::clamp(1.0f / (2 * std::sinh(std::max(octaves, 0.05f) * 0.3465736f)), 0.7f, 4.0f);
    eq::Band b = DefaultBand();
    b.used = true;
    b.on = true;
    b.type = 0;
    b.freqHz = centre;
    // The static gain stays flat, so the band acts only through its dynamic range.
    b.gainDb = 0;
    b.q = q;
    b.dynamic = true;
    b.keySlot = s;
    // Rounded to half-dB steps: -5.3 becomes -5.5.
    b.rangeDb = std::round(2 * eq::DefaultRangeDb(centre)) / 2;
    b.unmask = true;
    *free = b;
    // If the shown track was itself giving way to this partner, that band goes, or the two would
    // duck each other.
    eq::State shown = eqv.state;
    for (eq::Band& o : shown.bands)
        if (KeyedTo(o, item.slot)) {
            o = DefaultBand();
            setter(s, shown);
            break;
        }
    setter(item.slot, partner);
}

// Covers the whole EQ page, not just the box, so that clicks beside the menu arrive here and can
// close it. The view is held by reference and must outlive the control.
UnmaskMenuControl::UnmaskMenuControl(const View& v, std::function<void()> close,
                                     std::function<void(const ui::UnmaskItem&)> pick)
    : GsControl({0, 0, 1040, 760}), view(v), onClose(std::move(close)), onPick(std::move(pick)) {}

// 84 is 34 above the rows plus 50 for the footer: three rows give 174.
ui::Rect UnmaskMenuControl::Box() const {
    const int n = int(view.eq.unmaskItems.size());
    return {ui::kUnmaskX, ui::kUnmaskY, ui::kUnmaskW, float(std::max(n, 1)) * ui::kUnmaskRow + 84};
}

int UnmaskMenuControl::RowAt(float x, float y) const {
    if (x < ui::kUnmaskX || x >= ui::kUnmaskX + ui::kUnmaskW) return -1;
    // floor keeps the header out: y = 80 gives -0.27 and so -1, where a plain cast would give row
    // 0. Row 0 starts at y = 88.
    const int row = int(std::floor((y - ui::kUnmaskY - 34) / ui::kUnmaskRow));
    return row >= 0 && row < int(view.eq.unmaskItems.size()) ? row : -1;
}

void UnmaskMenuControl::OnMouseDown(float x, float y, const IMouseMod&) {
    const int row = RowAt(x, y);
    const ui::Rect b = Box();
    if (row >= 0) {
        // Copied, since the callback may rebuild the list the item sits in. A pick leaves the menu
        // open for further ticks.
        const ui::UnmaskItem item = view.eq.unmaskItems[size_t(row)];
        if (onPick) onPick(item);
    } else if (!(x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h)) {
        if (onClose) onClose();
    }
    // Runs after the callbacks, so neither may destroy this control directly.
    SetDirty(false);
}

void UnmaskMenuControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    GsControl::OnMouseOver(x, y, mod);
    const int row = RowAt(x, y);
    if (row != hovered) {
        hovered = row;
        SetDirty(false);
    }
}

void UnmaskMenuControl::Draw(IGraphics& g) {
    // hovered keeps its last row when the mouse leaves, so it counts only while the mouse is over.
    Paint(g, [&](NVGcontext* vg) { ui::DrawUnmaskMenu(vg, Box(), view.eq, GetMouseIsOver() ? hovered : -1); });
}

void Editor::EqUnmask(const ui::UnmaskItem& item) {
    SessionRegistry& r = engine.Registry();
    const int s = EditedSlot();
    ToggleUnmask(r, s, view.eq, item, [this](int slot, const eq::State& st) { EqSetSlot(slot, st); });
    Refresh();
    // During the hold the view shows heldState, and the key names and colours must be refilled to
    // fit its bands.
    if (heldUntil > clock()) {
        view.eq.state = heldState;
        FillEqKeys(view, r);
    }
    // Comes last so that the ticks and numbers reflect the bands just set.
    NumberUnmaskItems(view, r, true);
    if (graphics) graphics->SetAllControlsDirty();
}

}  // namespace levrin
