/*
 * Draws the panel of the selected EQ band and turns clicks, drags, wheel moves, menus and typed
 * numbers on it into band edits. One layout, BandPanelLayout, serves drawing and hit testing, so
 * both agree on where a field lies. A change to the band's settings copies the state out of the
 * view with Selected, alters the copy and hands it to Commit. Menus and text entries finish in a
 * later callback, which learns from menuKind, ownerIds, keyIds and entryField what was asked. Draw
 * moves the panel to suit the band's node before painting.
 */
#include "band_panel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "eq_graph.h"
#include "levrin_editor.h"
#include "palette.h"
#include "track_controls.h"

namespace levrin {

using namespace iplug::igraphics;
using ui::BandField;

namespace {
// The left and top edges belong to the rectangle, the right and bottom ones do not, so two fields
// that touch never both claim a point.
bool In(const ui::Rect& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

void Chevron(NVGcontext* vg, float cx, float cy, NVGcolor c) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 4.5f, cy - 2);
    nvgLineTo(vg, cx, cy + 2.5f);
    nvgLineTo(vg, cx + 4.5f, cy - 2);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, 1.6f);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
}

void RoundFill(NVGcontext* vg, float x, float y, float w, float h, float r, NVGcolor c) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, r);
    nvgFillColor(vg, c);
    nvgFill(vg);
}

// The format must take exactly one double, and text beyond 47 characters is cut off.
std::string Printf(const char* f, double v) {
    char t[48];
    std::snprintf(t, sizeof t, f, v);
    return t;
}

// 950 gives "950 Hz", 1250 gives "1.25 kHz" and 12500 gives "12.5 kHz". The unit is chosen before
// rounding, so 999.6 still reads "1000 Hz".
std::string FreqText(float f) {
    return f >= 10000 ? Printf("%.1f kHz", double(f) / 1000) : f >= 1000 ? Printf("%.2f kHz", double(f) / 1000) : Printf("%.0f Hz", double(f));
}

bool Dyn(const eq::Band& b) { return b.dynamic; }
}  // namespace

// The order of the names is the numbering of Band::type, and the type menu stores its row number
// as the type, so the names cannot be reordered alone. A number outside 0 to 4 gets the nearest
// end's name.
const char* eq::TypeName(int type) {
    static const char* n[5] = {"Bell", "Low Cut", "High Cut", "Low Shelf", "High Shelf"};
    return n[std::clamp(type, 0, 4)];
}

namespace ui {

// D is the column step: a quarter of the width left after 14 units of margin on either side. At
// the 352 units that Place uses, D is 81, so the columns start at x + 14, 95, 176 and 257 and a
// cell is 75 wide.
BandPanelLayout::BandPanelLayout(const Rect& r) {
    const float x = r.x, y = r.y, w = r.w, h = r.h, D = (w - 28) * 0.25f;
    panel = {x, y, w, h};
    head = {x, y, w, 30};
    onLamp = {x + 6, y + 5, 20, 20};
    owner = {x + 54, y + 4, w - 118, 22};
    listen = {x + w - 58, y + 4, 26, 22};
    remove = {x + w - 28, y + 4, 22, 22};
    type = {x + 14, y + 36, D - 6, 42};
    freq = {x + 14 + D, y + 36, D - 6, 42};
    gain = {x + 14 + 2 * D, y + 36, D - 6, 42};
    q = {x + 14 + 3 * D, y + 36, D - 6, 42};
    dynamic = {x + 14, y + 84, 110, 24};
    key = {x + 14 + 2 * D, y + 82, 2 * D - 6, 28};
    range = {x + 14, y + 114, D - 6, 42};
    threshold = {x + 14 + D, y + 114, D - 6, 42};
    attack = {x + 14 + 2 * D, y + 114, D - 6, 42};
    release = {x + 14 + 3 * D, y + 114, D - 6, 42};
    // The three AUTO areas lie inside the right part of their value cells. At width 352 this one
    // spans x + 135 to x + 170, where the threshold cell also ends.
    thresholdAuto = {x + 54 + D, y + 133, D - 46, 18};
    attackAuto = {x + 54 + 2 * D, y + 133, D - 46, 18};
    releaseAuto = {x + 54 + 3 * D, y + 133, D - 46, 18};
}

// Returns the first field in the list that holds the point. The matching rectangle is copied to
// hit if that is given; on a miss hit stays as it was.
BandField BandFieldAt(const Rect& panel, float x, float y, Rect* hit) {
    const BandPanelLayout L(panel);
    // The AUTO areas must stand before Threshold, Attack and Release, because those cells enclose
    // them and would otherwise take their clicks.
    const std::pair<const Rect*, BandField> order[] = {
        {&L.owner, BandField::Owner},         {&L.onLamp, BandField::On},           {&L.remove, BandField::Remove},
        {&L.listen, BandField::Listen},       {&L.thresholdAuto, BandField::ThresholdAuto},
        {&L.attackAuto, BandField::AttackAuto}, {&L.releaseAuto, BandField::ReleaseAuto}, {&L.type, BandField::Type},
        {&L.freq, BandField::Freq},           {&L.gain, BandField::Gain},           {&L.q, BandField::Q},
        {&L.dynamic, BandField::Dynamic},     {&L.key, BandField::Key},             {&L.range, BandField::Range},
        {&L.threshold, BandField::Threshold}, {&L.attack, BandField::Attack},       {&L.release, BandField::Release},
    };
    for (const auto& [r, f] : order)
        if (In(*r, x, y)) {
            if (hit) *hit = *r;
            return f;
        }
    return BandField::None;
}

// A trailing k multiplies by 1000 whatever the field, so "2.5k" gives 2500. No range is applied
// here; the caller limits the value. On failure out is left untouched.
bool ParseBandValue(const char* text, double& out) {
    double v = 0;
    char suffix = 0;
    if (!text || !ParseNumber(text, v, &suffix)) return false;
    if (suffix == 'k' || suffix == 'K') v *= 1000;
    out = v;
    return true;
}

namespace {

// A disabled cell is drawn dim, ignores hovering and shows no AUTO chip.
void Cell(NVGcontext* vg, const Rect& r, const char* label, const std::string& value, bool enabled, bool autoOn, bool hasAuto,
          bool hovered, bool autoHovered) {
    if (enabled && hovered) RoundFill(vg, r.x - 3, r.y, r.w + 6, r.h, 4, nvgRGBA(255, 255, 255, 8));
    Text(vg, r.x, r.y + 7, label, "Saira", 9.5f, 1.4f, enabled ? kCaption : kDim, 0);
    FitLabel(vg, r.x, r.y + 28, value, 15, r.w, !enabled ? kDim : autoOn ? nvgRGBA(62, 232, 242, 220) : kPrimary, 0.2f, 0,
             "Rajdhani");
    if (enabled && hasAuto) {
        const float vw = TextWidth(vg, value, "Rajdhani", 15, 0.2f);
        // The 30 unit wide chip follows the value text but stays inside the cell. In a 75 unit
        // cell a 20 unit value puts it at r.x + 25, a 60 unit value at r.x + 45.
        const float cx = std::min(r.x + vw + 5, r.x + r.w - 30);
        RoundFill(vg, cx, r.y + 21, 30, 14, 3,
                  autoOn ? nvgRGBA(14, 60, 66, 255) : autoHovered ? nvgRGBA(46, 48, 53, 255) : nvgRGBA(37, 39, 43, 255));
        Text(vg, cx + 15, r.y + 28.5f, "AUTO", "Saira", 8, 0.6f, autoOn ? kCyan : autoHovered ? kPrimary : kCaption, 1);
    }
}

}  // namespace

// Paints back to front: shadow, pointer, body, then the fields, with hv naming the one to
// highlight. nodeX and nodeY are the band's node in the same coordinates as r; a negative nodeX
// leaves the pointer out.
void DrawBandPanel(NVGcontext* vg, const Rect& r, const BandInfo& info, BandField hv, float nodeX, float nodeY) {
    const BandPanelLayout L(r);
    const eq::Band& b = info.band;
    const NVGcolor C = info.colour;
    const float x = r.x, y = r.y, w = r.w, h = r.h;
    const bool gain = GainType(b.type);
    RoundFill(vg, x, y + 3, w, h, 8, nvgRGBA(0, 0, 0, 110));
    if (nodeX >= 0) {
        // Keeps the pointer's 16 unit base clear of the rounded corners when the node lies beside
        // the panel.
        const float tipX = std::clamp(nodeX, x + 16, x + w - 16);
        // A panel lower than the node points up from its top edge, otherwise it points down from
        // its bottom edge.
        const bool below = y > nodeY;
        const float edgeY = below ? y : y + h, d = below ? -8.0f : 8.0f;
        nvgBeginPath(vg);
        nvgMoveTo(vg, tipX - 8, edgeY);
        nvgLineTo(vg, tipX, edgeY + d);
        nvgLineTo(vg, tipX + 8, edgeY);
        nvgClosePath(vg);
        nvgFillColor(vg, C);
        nvgFill(vg);
        const float tip = edgeY + d;
        // The thin line bridges what is left between the tip and a point 10 units from the node's
        // centre. With the panel at 540 and the node at 396 it runs from 532 to 406; if the tip is
        // already closer, no line is drawn.
        if (below ? tip > nodeY + 10 : tip < nodeY - 10) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, tipX, tip);
            nvgLineTo(vg, nodeX, below ? nodeY + 10 : nodeY - 10);
            nvgStrokeColor(vg, WithAlpha(C, 0.6f));
            nvgStrokeWidth(vg, 1);
            nvgStroke(vg);
        }
    }
    RoundFill(vg, x, y, w, h, 7, nvgRGBA(30, 32, 36, 250));
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x + 0.5f, y + 0.5f, w - 1, h - 1, 7);
    nvgStrokeColor(vg, WithAlpha(C, 0.9f));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    RoundFill(vg, x + 1, y + 1, w - 2, 29, 6, WithAlpha(C, 0.14f));
    // On lamp and number.
    const NVGcolor lamp = b.on ? C : nvgRGBA(80, 83, 88, 255);
    if (b.on) {
        nvgBeginPath(vg);
        nvgCircle(vg, x + 16, y + 15, 12);
        nvgFillPaint(vg, nvgRadialGradient(vg, x + 16, y + 15, 2, 12, WithAlpha(lamp, 0.45f), WithAlpha(lamp, 0)));
        nvgFill(vg);
    }
    nvgBeginPath(vg);
    nvgCircle(vg, x + 16, y + 15, 4);
    nvgFillColor(vg, lamp);
    nvgFill(vg);
    if (hv == BandField::On) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x + 8, y + 7, 16, 16, 8);
        nvgStrokeColor(vg, WithAlpha(C, 0.6f));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
    }
    Text(vg, x + 32, y + 15.5f, std::to_string(info.index + 1), "Rajdhani", 16, 0, C, 0);
    // Owner.
    const float my = y + 15;
    if (hv == BandField::Owner) RoundFill(vg, L.owner.x, L.owner.y, L.owner.w, L.owner.h, 4, nvgRGBA(255, 255, 255, 12));
    const float tw = Text(vg, L.owner.x + 6, my, "AUF", "Saira", 9.5f, 1.6f, kCaption, 0);
    const float chipX = L.owner.x + 6 + tw + 8;
    RoundFill(vg, chipX, my - 4, 8, 8, 2, info.ownerColour);
    // The 20 units held back leave room for the chevron that follows the name.
    const float maxW = L.owner.x + L.owner.w - (chipX + 14) - 20;
    FitLabel(vg, chipX + 14, my + 0.5f, info.ownerName, 14, maxW, kPrimary, 0.3f, 0, "Saira");
    const float cx = chipX + 14 + std::min(TextWidth(vg, info.ownerName, "Saira", 14, 0.3f), maxW) + 9;
    Chevron(vg, cx, my, hv == BandField::Owner ? kCyan : kCaption);
    // The remark is dropped when a long owner name leaves less than about 110 units for it.
    if (info.foreign && L.owner.x + L.owner.w > cx + 110)
        Text(vg, L.owner.x + L.owner.w - 4, my, "ANDERE SPUR", "Saira", 9.5f, 1.4f, WithAlpha(C, 0.9f), 2);
    // Listen and remove.
    {
        const float lx = L.listen.x + 13, ly = L.listen.y + 11;
        NVGcolor icon = kCaption;
        // The lit state wins over hovering, so the icon does not change colour under the mouse
        // while it is on.
        if (info.selected) {
            RoundFill(vg, L.listen.x, L.listen.y, L.listen.w, L.listen.h, 5, nvgRGBA(14, 60, 66, 255));
            icon = kCyan;
        } else if (hv == BandField::Listen) {
            RoundFill(vg, L.listen.x, L.listen.y, L.listen.w, L.listen.h, 5, nvgRGBA(255, 255, 255, 14));
            icon = kPrimary;
        }
        nvgBeginPath(vg);
        // With y growing downwards, clockwise from pi to 0 runs over the top, which makes the
        // headband; the two small boxes below are the ear pieces.
        nvgArc(vg, lx, ly + 1, 6.5f, float(M_PI), 0, NVG_CW);
        nvgStrokeColor(vg, icon);
        nvgStrokeWidth(vg, 1.6f);
        nvgStroke(vg);
        RoundFill(vg, lx - 8, ly, 4, 7, 1.5f, icon);
        RoundFill(vg, lx + 4, ly, 4, 7, 1.5f, icon);
        const float rx = L.remove.x + 11, ry = L.remove.y + 11;
        nvgBeginPath(vg);
        nvgMoveTo(vg, rx - 4, ry - 4);
        nvgLineTo(vg, rx + 4, ry + 4);
        nvgMoveTo(vg, rx + 4, ry - 4);
        nvgLineTo(vg, rx - 4, ry + 4);
        nvgStrokeColor(vg, hv == BandField::Remove ? nvgRGBA(255, 110, 90, 255) : kCaption);
        nvgStrokeWidth(vg, 1.5f);
        nvgStroke(vg);
    }
    // Type.
    if (hv == BandField::Type) RoundFill(vg, L.type.x - 3, L.type.y, L.type.w + 6, L.type.h, 4, nvgRGBA(255, 255, 255, 8));
    Text(vg, L.type.x, L.type.y + 7, "TYPE", "Saira", 9.5f, 1.4f, kCaption, 0);
    std::string typeName = eq::TypeName(b.type);
    // toupper is undefined for negative values, which a plain char may hold, hence the cast.
    for (char& c : typeName) c = char(std::toupper(static_cast<unsigned char>(c)));
    FitLabel(vg, L.type.x, L.type.y + 28, typeName, 11.5f, L.type.w - 12, kPrimary, 0.6f, 0, "Saira");
    Chevron(vg, L.type.x + std::min(TextWidth(vg, typeName, "Saira", 11.5f, 0.6f), L.type.w - 12) + 7, L.type.y + 28,
            hv == BandField::Type ? kCyan : kDim);
    // Values.
    const bool dyn = Dyn(b);
    const float attack = eq::AutoAttackMs(b.freqHz);
    // A release supplied with the band info takes precedence, and the value derived from the
    // frequency stands in when it is not positive. Release() follows the same rule, so taking over
    // the automatic value by click stores what is shown here, rounded.
    const float release = info.autoReleaseMs > 0 ? info.autoReleaseMs : eq::AutoReleaseMs(b.freqHz);
    Cell(vg, L.freq, "FREQ", FreqText(b.freqHz), true, false, false, hv == BandField::Freq, false);
    Cell(vg, L.gain, "GAIN", gain ? Printf("%+.1f dB", double(b.gainDb)) : "--", gain, false, false, hv == BandField::Gain, false);
    Cell(vg, L.q, "Q", Printf("%.2f", double(b.q)), true, false, false, hv == BandField::Q, false);
    FillRect(vg, x + 12, y + 78, w - 24, 1, nvgRGBA(255, 255, 255, 14));
    Cell(vg, L.range, "RANGE", gain ? Printf("%.1f dB", double(b.rangeDb)) : "--", dyn, false, false, hv == BandField::Range, false);
    // While AUTO is on the cell shows the automatic threshold, and the stored thresholdDb stays
    // hidden. Attack and release below do the same.
    Cell(vg, L.threshold, "THRESH", Printf("%.0f dB", double(b.autoThreshold ? info.autoThresholdDb : b.thresholdDb)), dyn,
         b.autoThreshold, true, hv == BandField::Threshold, hv == BandField::ThresholdAuto);
    Cell(vg, L.attack, "ATTACK", Printf("%.0f ms", double(b.autoAttack ? attack : b.attackMs)), dyn, b.autoAttack, true,
         hv == BandField::Attack, hv == BandField::AttackAuto);
    Cell(vg, L.release, "RELEASE", Printf("%.0f ms", double(b.autoRelease ? release : b.releaseMs)), dyn, b.autoRelease, true,
         hv == BandField::Release, hv == BandField::ReleaseAuto);
    // DYNAMIC switch.
    const float dy = L.dynamic.y + 12;
    // The switch reacts to the mouse only for types that have a gain.
    const bool dynHover = hv == BandField::Dynamic && gain;
    RoundFill(vg, L.dynamic.x, dy - 7, 26, 14, 7, dyn ? nvgRGBA(14, 60, 66, 255) : nvgRGBA(36, 38, 42, 255));
    nvgBeginPath(vg);
    nvgRoundedRect(vg, L.dynamic.x, dy - 7, 26, 14, 7);
    nvgStrokeWidth(vg, 1.3f);
    nvgStrokeColor(vg, dyn ? (dynHover ? kCyan : nvgRGBA(62, 232, 242, 209))
                           : (dynHover ? nvgRGBA(110, 113, 118, 255) : nvgRGBA(70, 73, 78, 255)));
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, L.dynamic.x + (dyn ? 19.0f : 7.0f), dy, 3.5f);
    nvgFillColor(vg, dyn ? kCyan : nvgRGBA(120, 123, 128, 255));
    nvgFill(vg);
    Text(vg, L.dynamic.x + 34, dy + 0.5f, "DYNAMIC", "Saira", 11, 1.4f,
         !gain ? kDim : dyn ? kCyan : hv == BandField::Dynamic ? kPrimary : nvgRGBA(176, 179, 185, 255), 0);
    // Key.
    const float ky = L.key.y + 14;
    if (hv == BandField::Key && dyn) RoundFill(vg, L.key.x - 3, L.key.y, L.key.w + 6, L.key.h, 4, nvgRGBA(255, 255, 255, 8));
    const float tx = L.key.x + Text(vg, L.key.x, ky + 0.5f, "SC", "Saira", 9.5f, 1.6f, dyn ? kCaption : kDim, 0) + 8;
    if (!dyn) {
        Text(vg, tx, ky + 0.5f, "--", "Saira", 13, 0.3f, kDim, 0);
    } else {
        // A negative keySlot means the band is keyed by its own track's signal.
        if (b.keySlot >= 0) {
            RoundFill(vg, tx, ky + 0.5f - 3.5f, 7, 7, 1.5f, info.keyColour);
            FitLabel(vg, tx + 12, ky + 0.5f, info.keyName, 13, L.key.x + L.key.w - tx - 30, kPrimary, 0.3f, 0, "Saira");
        } else {
            Text(vg, tx, ky + 0.5f, "SELBST", "Saira", 13, 0.3f, kPrimary, 0);
        }
        Chevron(vg, L.key.x + L.key.w - 6, ky + 0.5f, hv == BandField::Key ? kCyan : kCaption);
    }
    // Reduction meter.
    if (dyn && gain) {
        RoundFill(vg, L.range.x, L.range.y + L.range.h + 1, L.range.w - 4, 4, 2, nvgRGBA(40, 42, 47, 255));
        // Reduction and range are both negative decibels, so -3 of -6 fills half the bar. Limiting
        // the divisor to at most -0.1 avoids dividing by zero when the range is 0, and a reduction
        // with the other sign clamps to an empty bar.
        const float f = std::clamp(info.reductionDb / std::min(b.rangeDb, -0.1f), 0.0f, 1.0f);
        if (f > 0.005f) RoundFill(vg, L.range.x, L.range.y + L.range.h + 1, (L.range.w - 4) * f, 4, 2, C);
    }
}

}  // namespace ui

// target may be empty; the owner menu then uses -1 for this track.
EqBandPanelControl::EqBandPanelControl(const ui::Rect& r, const View& v, EqEdit& e, SessionRegistry& reg,
                                       std::function<int()> target)
    : GsControl(r), view(v), edit(e), registry(reg), targetSlot(std::move(target)) {}

// Codes 0 to 7 are this track's own bands and must be in use; from 8 on the code counts through
// foreignBands, so 10 means entry 2, which names the band within its own state. On success band
// points into the caller's copy, so state must outlive it and changes reach nobody until Commit.
// On false the outputs are untouched.
bool EqBandPanelControl::Selected(eq::State& state, eq::Band*& band, int& index) const {
    const int code = edit.selected;
    if (code >= 0 && code < 8) {
        if (!view.eq.state.bands[size_t(code)].used) return false;
        state = view.eq.state;
        index = code;
    } else if (code >= 8 && size_t(code - 8) < view.eq.foreignBands.size()) {
        const ui::ForeignBand& f = view.eq.foreignBands[size_t(code - 8)];
        if (f.band < 0 || f.band > 7) return false;
        state = f.state;
        index = f.band;
    } else {
        return false;
    }
    band = &state.bands[size_t(index)];
    return true;
}

// The state is filed under the current selection, so the selection must not change between
// Selected and this call. Remove, which clears it, calls edit.Commit with the saved code instead.
void EqBandPanelControl::Commit(const eq::State& state) { edit.Commit(view.eq, edit.selected, state); }

float EqBandPanelControl::Release(int code) const {
    const ui::BandInfo info = ui::BandInfoOf(view.eq, code);
    return info.autoReleaseMs > 0 ? info.autoReleaseMs : eq::AutoReleaseMs(info.band.freqHz);
}

void EqBandPanelControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
    eq::State st;
    eq::Band* b = nullptr;
    int index = -1;
    // A right click alone does nothing; with the left button held as well it goes through.
    if (mod.R && !mod.L) return;
    if (!Selected(st, b, index)) return;
    const BandField f = ui::BandFieldAt(rect, x, y, nullptr);
    const bool gain = ui::GainType(b->type);
    // A command click puts the field back to its default: gain 0, Q 0.71, range -3, and threshold,
    // attack or release to automatic. In the comma expressions the assignment runs only if the
    // conditions before it hold, and set then tells whether there is anything to commit.
    if (IsCommandClick(mod)) {
        bool set = true;
        switch (f) {
            case BandField::Gain: set = gain && ((b->gainDb = 0), true); break;
            case BandField::Q: b->q = 0.71f; break;
            case BandField::Range: set = gain && b->dynamic && ((b->rangeDb = -3), true); break;
            case BandField::Threshold: set = b->dynamic && ((b->autoThreshold = true), true); break;
            case BandField::Attack: set = b->dynamic && ((b->autoAttack = true), true); break;
            case BandField::Release: set = b->dynamic && ((b->autoRelease = true), true); break;
            default: set = false;
        }
        if (set) Commit(st);
        return;
    }
    // Fields that cannot be dragged never call startDrag, so an earlier drag has to be cleared
    // first.
    dragged = BandField::None;
    const ui::BandPanelLayout L(rect);
    const ui::BandInfo info = ui::BandInfoOf(view.eq, edit.selected);
    // Leaving automatic mode keeps the value the user was seeing, rounded to a whole number: an
    // automatic threshold of -23.6 becomes a manual -24. Without this the field would jump to
    // whatever number was stored before.
    auto manualFromAuto = [&](BandField which) {
        if (which == BandField::Threshold) {
            b->autoThreshold = false;
            b->thresholdDb = std::round(info.autoThresholdDb);
        } else if (which == BandField::Attack) {
            b->autoAttack = false;
            b->attackMs = std::round(eq::AutoAttackMs(b->freqHz));
        } else {
            b->autoRelease = false;
            b->releaseMs = std::round(Release(edit.selected));
        }
    };
    auto startDrag = [&](BandField which) {
        dragged = which;
        accumulator = 0;
    };
    switch (f) {
        case BandField::Owner: {
            ownerIds.clear();
            menu.Clear();
            // ownerIds runs parallel to the menu rows, as the callback gets just a row number. A
            // slot already listed is skipped, so the first text given for it stays, and this track
            // and the unmask entries go in before the plain names.
            auto add = [&](int slot, const std::string& text) {
                if (std::find(ownerIds.begin(), ownerIds.end(), slot) != ownerIds.end()) return;
                ownerIds.push_back(slot);
                menu.AddItem(text.c_str())->SetChecked(slot == info.ownerSlot);
            };
            const int target = targetSlot ? targetSlot() : -1;
            add(target, view.eq.name + "  (diese Spur)");
            for (const ui::UnmaskItem& it : view.eq.unmaskItems)
                if (!it.isSelf) add(it.slot, it.name + "  (wird abgesenkt, solange " + view.eq.name + " spielt)");
            // The current owner is added even if it is not among the active slots, so that the
            // check mark has a row to stand on.
            if (info.ownerSlot >= 0 && info.ownerSlot < SessionRegistry::kSlots) add(info.ownerSlot, registry.getName(info.ownerSlot));
            const int m = registry.masterIndex.load();
            for (int s : registry.activeSlots())
                if (s != m) add(s, registry.getName(s));
            // The kind is set before the menu opens, because OnPopupMenuSelection uses it to tell
            // the three menus apart.
            menuKind = 3;
            if (IGraphics* g = GetUI())
                g->CreatePopupMenu(*this, menu, IRECT(L.owner.x, L.owner.y, L.owner.x + L.owner.w, L.owner.y + L.owner.h));
            break;
        }
        case BandField::On:
            b->on = !b->on;
            Commit(st);
            break;
        case BandField::Type: {
            menu.Clear();
            for (int t = 0; t < 5; ++t) menu.AddItem(eq::TypeName(t))->SetChecked(t == b->type);
            menuKind = 1;
            if (IGraphics* g = GetUI())
                g->CreatePopupMenu(*this, menu, IRECT(L.type.x, L.type.y, L.type.x + L.type.w, L.type.y + L.type.h));
            break;
        }
        case BandField::Freq:
        case BandField::Q: startDrag(f); break;
        case BandField::Gain:
            if (gain) startDrag(f);
            break;
        case BandField::Range:
            if (gain && b->dynamic) startDrag(f);
            break;
        case BandField::Threshold:
        case BandField::Attack:
        case BandField::Release:
            if (!b->dynamic) break;
            startDrag(f);
            // An automatic value turns manual on the press itself, before any movement, so the
            // drag then starts from the number that was shown.
            if ((f == BandField::Threshold && b->autoThreshold) || (f == BandField::Attack && b->autoAttack) ||
                (f == BandField::Release && b->autoRelease)) {
                manualFromAuto(f);
                Commit(st);
            }
            break;
        case BandField::ThresholdAuto:
        case BandField::AttackAuto:
        case BandField::ReleaseAuto: {
            const BandField value = f == BandField::ThresholdAuto ? BandField::Threshold
                                    : f == BandField::AttackAuto  ? BandField::Attack
                                                                  : BandField::Release;
            // Switching AUTO off goes through manualFromAuto to keep the shown number; switching
            // it on only sets the flag, and the stored number remains underneath.
            bool& flag = value == BandField::Threshold ? b->autoThreshold : value == BandField::Attack ? b->autoAttack : b->autoRelease;
            if (flag)
                manualFromAuto(value);
            else
                flag = true;
            Commit(st);
            break;
        }
        case BandField::Dynamic:
            MakeDynamic(*b, view.eq, !b->dynamic);
            Commit(st);
            break;
        case BandField::Key: {
            if (!b->dynamic) break;
            menu.Clear();
            keyIds.clear();
            // Row 0 stands for the band's own track, stored as -1. That is why the owner is
            // skipped in the loop below, along with the master.
            keyIds.push_back(-1);
            menu.AddItem("Selbst (eigenes Signal dieser Spur)")->SetChecked(b->keySlot == -1);
            const int m = registry.masterIndex.load();
            for (int s : registry.activeSlots()) {
                if (s == info.ownerSlot || s == m) continue;
                keyIds.push_back(s);
                menu.AddItem(registry.getName(s).c_str())->SetChecked(s == b->keySlot);
            }
            menuKind = 2;
            if (IGraphics* g = GetUI())
                g->CreatePopupMenu(*this, menu, IRECT(L.key.x, L.key.y, L.key.x + L.key.w, L.key.y + L.key.h));
            break;
        }
        case BandField::Remove: {
            // Otherwise the state would go on listening to a band that has been reset.
            if (st.listenBand == index) st.listenBand = -1;
            *b = DefaultBand();
            const eq::State copy = st;
            // The selection is cleared before the commit, so the code has to be saved to tell edit
            // which band the state belongs to.
            const int code = edit.selected;
            if (edit.selected != -1) {
                edit.selected = -1;
                if (edit.changed) edit.changed();
            }
            edit.Commit(view.eq, code, copy);
            break;
        }
        case BandField::Listen:
            // The state holds a single listenBand, so listening to this band ends listening to
            // another one in the same state.
            st.listenBand = st.listenBand == index ? -1 : index;
            Commit(st);
            break;
        case BandField::None: break;
    }
    SetDirty(false);
}

void EqBandPanelControl::OnMouseUp(float, float, const IMouseMod&) { dragged = BandField::None; }

// Screen y grows downwards, so the sign is turned to make an upward drag raise the value. Ten
// units up give a step of 10, or 1.5 with Shift.
void EqBandPanelControl::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod) {
    if (dragged == BandField::None) return;
    Nudge(dragged, -dY * (mod.S ? 0.15f : 1.0f));
}

// Works on the field under the mouse without a click. Only the direction of the wheel counts, not
// its speed: a step is 6 units, or 1.2 with Shift.
void EqBandPanelControl::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    const float s = mod.S ? 0.2f : 1.0f;
    Nudge(ui::BandFieldAt(rect, x, y, nullptr), d > 0 ? s * 6 : s * -6);
}

// Frequency, Q and the two times change by a factor, so a step feels alike across the range. Gain,
// range and threshold move on a fixed grid, and accumulator gathers steps too small for it until
// one is due. Fields that do not apply to the band return without a commit.
void EqBandPanelControl::Nudge(BandField field, float u) {
    eq::State st;
    eq::Band* b = nullptr;
    int index = -1;
    if (u == 0 || !Selected(st, b, index)) return;
    const bool gain = ui::GainType(b->type);
    auto limit = [](float v, float lo, float hi) { return v < lo ? lo : std::min(v, hi); };
    switch (field) {
        // 120 units make an octave, so one wheel step of 6 takes 1000 Hz to about 1035 Hz.
        case BandField::Freq: b->freqHz = limit(b->freqHz * std::pow(2.0f, u / 120), 20, 20000); break;
        case BandField::Gain:
            if (!gain) return;
            // One unit is 0.1 dB. A Shift drag of one unit adds just 0.015, so the seventh step
            // reaches 0.105 and moves a gain of 2.0 to 2.1. Rounding each small step by itself
            // would never get off 2.0.
            accumulator += 0.1f * u;
            if (std::fabs(accumulator) < 0.1f) return;
            b->gainDb = limit(std::round((b->gainDb + accumulator) * 10) / 10, -15, 15);
            accumulator = 0;
            break;
        case BandField::Q: b->q = limit(b->q * std::pow(2.0f, u / 150), 0.1f, 18); break;
        case BandField::Range:
            if (!gain || !b->dynamic) return;
            accumulator += 0.1f * u;
            if (std::fabs(accumulator) < 0.1f) return;
            b->rangeDb = limit(std::round((b->rangeDb + accumulator) * 10) / 10, -30, 0);
            accumulator = 0;
            break;
        case BandField::Threshold:
            if (!b->dynamic) return;
            // Four units make 1 dB, and nothing is written before a whole decibel has gathered.
            accumulator += 0.25f * u;
            if (std::fabs(accumulator) < 1) return;
            b->autoThreshold = false;
            b->thresholdDb = limit(std::round(b->thresholdDb + accumulator), -70, 0);
            accumulator = 0;
            break;
        case BandField::Attack:
            if (!b->dynamic) return;
            b->autoAttack = false;
            b->attackMs = limit(b->attackMs * std::pow(2.0f, u / 120), 0.5f, 200);
            break;
        case BandField::Release:
            if (!b->dynamic) return;
            b->autoRelease = false;
            b->releaseMs = limit(b->releaseMs * std::pow(2.0f, u / 120), 5, 2000);
            break;
        default: return;
    }
    Commit(st);
}

void EqBandPanelControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    eq::State st;
    eq::Band* b = nullptr;
    int index = -1;
    ui::Rect cell{};
    const BandField f = ui::BandFieldAt(rect, x, y, &cell);
    // This relies on the enum listing the typed fields without a gap from Freq to Release. A
    // double click elsewhere counts as a normal press, so quick clicks on a switch are not lost.
    if (!Selected(st, b, index) || int(f) < int(BandField::Freq) || int(f) > int(BandField::Release)) {
        OnMouseDown(x, y, mod);
        return;
    }
    const bool gain = ui::GainType(b->type);
    std::string text;
    switch (f) {
        case BandField::Freq: text = Printf("%g", double(std::round(b->freqHz))); break;
        case BandField::Gain:
            if (!gain) return;
            text = Printf("%.1f", double(b->gainDb));
            break;
        case BandField::Q: text = Printf("%.2f", double(b->q)); break;
        case BandField::Range:
            if (!gain || !b->dynamic) return;
            text = Printf("%.1f", double(b->rangeDb));
            break;
        case BandField::Threshold:
        case BandField::Attack:
        case BandField::Release:
            if (!b->dynamic) return;
            // The stored numbers suffice here: the first click of the pair has already gone
            // through OnMouseDown, which turns an automatic value into a stored one.
            text = Printf("%.0f", double(f == BandField::Threshold ? b->thresholdDb : f == BandField::Attack ? b->attackMs : b->releaseMs));
            break;
        default: return;
    }
    // The completion callback receives only the text, so the field is kept here for it.
    entryField = f;
    const float D = (rect.w - 28) * 0.25f;
    const IText style(15, IColor(255, 255, 255, 255), "Rajdhani", EAlign::Center, EVAlign::Middle, 0, IColor(255, 26, 28, 31),
                      IColor(255, 255, 183, 74));
    if (IGraphics* g = GetUI())
        g->CreateTextEntry(*this, style, IRECT(cell.x - 2, cell.y + 15, cell.x - 2 + D - 6, cell.y + 15 + 24), text.c_str());
}

// The band is looked up again, so the number goes to the band selected when the entry ends. Text
// that is no number changes nothing, and a value out of range is limited: "30k" as frequency gives
// 20000. Typing a threshold, attack or release also ends its automatic mode. Unlike a drag, typing
// does not round.
void EqBandPanelControl::OnTextEntryCompletion(const char* str, int) {
    eq::State st;
    eq::Band* b = nullptr;
    int index = -1;
    double v = 0;
    if (!str || !Selected(st, b, index) || !ui::ParseBandValue(str, v)) return;
    auto limit = [](double x, double lo, double hi) { return float(x < lo ? lo : std::min(x, hi)); };
    switch (entryField) {
        case BandField::Freq: b->freqHz = limit(v, 20, 20000); break;
        case BandField::Gain: b->gainDb = limit(v, -15, 15); break;
        case BandField::Q: b->q = limit(v, 0.1, 18); break;
        case BandField::Range: b->rangeDb = limit(v, -30, 0); break;
        case BandField::Threshold:
            b->thresholdDb = limit(v, -70, 0);
            b->autoThreshold = false;
            break;
        case BandField::Attack:
            b->attackMs = limit(v, 0.5, 200);
            b->autoAttack = false;
            break;
        case BandField::Release:
            b->releaseMs = limit(v, 5, 2000);
            b->autoRelease = false;
            break;
        default: return;
    }
    Commit(st);
}

void EqBandPanelControl::OnPopupMenuSelection(IPopupMenu* chosen, int) {
    eq::State st;
    eq::Band* b = nullptr;
    int index = -1;
    // A menu closed without a choice arrives as null.
    if (!chosen || !Selected(st, b, index)) return;
    const int i = chosen->GetChosenItemIdx();
    if (i < 0) return;
    if (menuKind == 3) {
        // Changing the owner moves the band to another track's state, so it goes through moveBand
        // and not through Commit.
        if (i < int(ownerIds.size()) && edit.moveBand) edit.moveBand(edit.selected, ownerIds[size_t(i)]);
    } else if (menuKind == 1) {
        if (i > 4) return;
        b->type = i;
        // Types without a gain have nothing to reduce dynamically, so both flags are cleared with
        // the change.
        if (!ui::GainType(i)) {
            b->dynamic = false;
            b->unmask = false;
        }
        Commit(st);
    } else if (menuKind == 2) {
        if (i >= int(keyIds.size())) return;
        b->keySlot = keyIds[size_t(i)];
        // Picking a key by hand, even the band's own signal, takes the band out of unmask.
        b->unmask = false;
        Commit(st);
    }
}

void EqBandPanelControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    GsControl::OnMouseOver(x, y, mod);
    const BandField f = ui::BandFieldAt(rect, x, y, nullptr);
    // Redraws only when the mouse enters another field, not on each movement.
    if (f != hovered) {
        hovered = f;
        SetDirty(false);
    }
}

// Puts the panel near the node without covering it. 6.9077554 is ln(1000), the span from 20 Hz to
// 20 kHz, so 20 Hz lies at x 20, 200 Hz at about 353 and 20 kHz at 1020. 0 dB lies at y 396, and k
// is the number of units per decibel.
void EqBandPanelControl::Place() {
    const ui::BandInfo info = ui::BandInfoOf(view.eq, edit.selected);
    const float S = ui::EqSpan(view.eq), k = 306 / S;
    const eq::Band& b = info.band;
    const float nodeX = 20 + 1000 * std::log(b.freqHz / 20) / 6.9077554f;
    const bool gain = ui::GainType(b.type);
    const float g = gain ? b.gainDb : 0;
    const float yGain = 396 - g * k;
    // A dynamic band reaches from its gain to gain plus range, so both ends are tested against the
    // panel.
    const float yDyn = gain ? 396 - (g + (b.dynamic ? b.rangeDb : 0)) * k : 396;
    float px = nodeX - 176, py = 540;
    // The panel stands at 540 to 704 unless the node or its range end, with 14 units around it,
    // would reach into that strip; then it goes to 88. With a span of 15 dB, a gain of -8 lies at
    // about 559, so the panel moves up.
    if (std::max(yGain, yDyn) + 14 > 540 && std::min(yGain, yDyn) - 14 < 704) py = 88;
    // Half of the 352 unit width centres the panel on the node, and these limits keep it between
    // 28 and 1012.
    if (px > 660) px = 660;
    if (px < 28) px = 28;
    if (px != rect.x || py != rect.y) PlaceAt({px, py, 352, 164});
}

void EqBandPanelControl::Draw(IGraphics& g) {
    eq::State st;
    eq::Band* b = nullptr;
    int index = -1;
    if (!Selected(st, b, index)) return;
    // Must come before painting, since it may change rect, which the drawing uses.
    Place();
    const ui::BandInfo info = ui::BandInfoOf(view.eq, edit.selected);
    const float k = 306 / ui::EqSpan(view.eq);
    // The same formulas as in Place; they have to change together, or the pointer would miss the
    // node.
    const float nodeX = 20 + 1000 * std::log(info.band.freqHz / 20) / 6.9077554f;
    const float yGain = 396 - (ui::GainType(info.band.type) ? info.band.gainDb : 0) * k;
    // hovered keeps its last value after the mouse has left, so it counts only while the mouse is
    // over the panel.
    const BandField hv = GetMouseIsOver() ? hovered : BandField::None;
    Paint(g, [&](NVGcontext* vg) {
        // The window clipped to where the panel stood before this draw moved it; its pointer
        // reaches 8 units past the top or bottom edge.
        nvgScissor(vg, rect.x, rect.y - 10, rect.w, rect.h + 20);
        ui::DrawBandPanel(vg, rect, info, hv, nodeX, yGain);
    });
}

}  // namespace levrin
