/*
 * Maps mouse positions to what lies under them and computes the rectangles and handle shapes those
 * tests rely on. Levels become heights mirrored around the wave's centre line, hits become
 * handles, and TooltipAt asks the smaller tests in turn until one matches. Panel geometry is
 * derived from a toolbar button or the window size, and the panel hit tests use the same numbers.
 * The functions read the shared globals but do not change them.
 */
#include "skarn/ui/hittest.h"

#include <algorithm>
#include <cmath>

#include "skarn/ui/format.h"

namespace skarn::ui {

namespace L = layout;

std::vector<Rect> gTrackChipRects;
std::vector<ChipLink> gTrackLinkRects;
Rect gPlayheadGrab[2];
bool gTooltipsOn = true;
int gChipLinkHover = -1, gChipDragFrom = -1, gChipDropOn = -1, gRangeHot = 0;
bool gRangeAmountHot = false;
const char* const kMakerUrl = "https://kelvane.audio";
const char* const kManualUrl = "https://kelvane.audio/skarn/manual";

namespace {
// Maps a level to 0..1 of half the wave height: 0 dB gives 1, floorDb and below give 0. With a
// floor of -60, -15 dB gives 45 / 60 = 0.75. floorDb must be negative, as it is the divisor.
float unitOf(const ViewData& d, float v) {
    const float a = std::pow(10.0f, v / 20.0f);
    const float level = a > 1e-6f ? 20.0f * std::log10(a) : -120.0f;
    const float f = d.floorDb;
    return std::clamp((level - f) / (-f), 0.0f, 1.0f);
}
float centreY() { return L::kWave.y + L::kWave.h / 2; }
float halfH() { return L::kWave.h / 2 - 4; }
}  // namespace

float LevelY(const ViewData& d, float db) { return centreY() - unitOf(d, db) * halfH(); }
float LowerLevelY(const ViewData& d, float db) { return centreY() + unitOf(d, db) * halfH(); }

HitHandle HitHandleOf(const ViewData& d, unsigned i, bool emphasised) {
    return HitHandleOf(d, i, emphasised, LevelY(d, d.hits[i].levelDb), LevelY(d, d.hits[i].outDb));
}

// i must be a valid index and the hits sorted by x, since the spacing comes from the neighbours.
// With p at 30 px and both neighbours 40 px away, the width is 30, the radius is capped at 7.5 and
// a plain handle sits 8.5 px right of the hit.
HitHandle HitHandleOf(const ViewData& d, unsigned i, bool emphasised, float yIn, float yOut) {
    HitHandle h;
    const auto& hits = d.hits;
    const float e = hits[i].x;
    const float next = i + 1 < hits.size() ? hits[i + 1].x : L::kWave.x + L::kWave.w;
    // The first hit has no left neighbour; a point 1000 px outside the wave keeps that side from
    // shrinking its radius.
    const float prev = i > 0 ? hits[i - 1].x : L::kWave.x - 1000;
    const float p = float(0.015 / std::max(d.secondsPerPixel, 1e-6));
    // Leaves 2 px before the next hit but does not go under 8 px, so close or coinciding hits
    // still get a usable width.
    const float g = std::max(next - e - 2, 8.0f);
    h.width = p < 8 ? 8.0f : std::min(p, g);
    h.radius = std::clamp(0.2f * std::min(next - e, e - prev), 3.0f, 7.5f);
    if (emphasised) h.radius *= 1.15f;
    h.innerRadius = 0.72f * h.radius;
    h.x = e + std::min(0.3f * h.width + 0.5f * h.radius, 1 + h.radius);
    h.yIn = yIn;
    h.yOut = yOut;
    // Bleed and bypassed hits get a fixed small radius, with the output at the input height. Bleed
    // is tested first, so it decides x when both flags are set.
    if (hits[i].bleed) {
        h.x = e + 4;
        h.yOut = h.yIn;
        h.radius = 4;
    } else if (hits[i].bypassed) {
        h.x = e;
        h.yOut = h.yIn;
        h.radius = 4;
    }
    return h;
}

// Among the handles within reach the lowest score wins, and the earlier hit on a tie; -1 means
// none. Sideways distance counts four times as much as height: 2 px aside and 8 px off in height
// scores 4 and beats 5 px aside at the exact output height.
int HitHandleAt(const ViewData& d, float px, float py) {
    float best = 1e9f;
    int result = -1;
    for (unsigned i = 0; i < d.hits.size(); ++i) {
        const HitHandle H = HitHandleOf(d, i, int(i) == d.selectedIndex);
        const float r = H.radius;
        const float dx = std::fabs(px - H.x);
        if (dx > std::max(6.0f, r + 3)) continue;
        if (py < std::min(H.yIn, H.yOut) - (r + 5) || py > std::max(H.yIn, H.yOut) + r + 5) continue;
        const float score = dx + 0.25f * std::fabs(py - H.yOut);
        if (score < best) {
            best = score;
            result = int(i);
        }
    }
    return result;
}

// Returns 1 for target, 2 for threshold, 3 for ceiling and 0 for none. A line counts when it is
// less than 5 px away in either half, and on equal distance the earlier one wins.
int LineAt(const ViewData& d, float px, float py) {
    if (!(px >= L::kWave.x && px < L::kWave.r())) return 0;
    const float levels[3] = {d.targetDb, d.thresholdDb, d.ceilingDb};
    int result = 0;
    float best = 5;
    for (int line = 0; line < 3; ++line) {
        for (float y : {LevelY(d, levels[line]), LowerLevelY(d, levels[line])}) {
            const float dist = std::fabs(py - y);
            if (dist < best) {
                best = dist;
                result = line + 1;
            }
        }
    }
    return result;
}

bool PlayheadGrabAt(float x, float y) { return gPlayheadGrab[0].contains(x, y) || gPlayheadGrab[1].contains(x, y); }

bool InRuler(float x, float y) {
    return x >= L::kMain.x && x <= L::kMain.r() && y >= L::kWave.b() + 2 && y <= L::kMain.b();
}

// Centres the 456 px box on the selected hit, or on the middle of selX0 and selX1 for two or more.
// The left limit is applied last, so it wins if kMain is too narrow for both margins.
Rect InspectorRect(const ViewData& d) {
    if (d.selectedIndex < 0 || size_t(d.selectedIndex) >= d.hits.size()) return {};
    const float a = d.selectedCount < 2 ? d.hits[size_t(d.selectedIndex)].x : (d.selX0 + d.selX1) / 2;
    float left = std::min(a - 228, L::kMain.r() - 8 - 456);
    left = std::max(left, L::kMain.x + 8);
    return {left, L::kWave.b() - 84 - 8, 456, 84};
}

// The first match wins, so the order of the tests decides where areas overlap; an empty string
// means no tooltip.
std::string TooltipAt(const ViewData& d, float x, float y) {
    if (L::kSettings.contains(x, y))
        return "Settings: tooltips on / off  \xC2\xB7  manual  \xC2\xB7  about KV Skarn";
    if (L::kFocus.contains(x, y)) return "Focus: which drum the hit detection listens for (frequency band)";
    if (!d.insertMode) {
        if (L::kGroup.contains(x, y))
            return "Group: mics of one drum share one hit list and one gain curve (phase stays intact)";
        if (L::kAnalyse.contains(x, y)) return "Analyse: detect the hits of this group again";
        if (L::kPhase.contains(x, y))
            return x >= L::kPhase.r() - 26 ? "Phase window: shift, polarity and spectral correction per track"
                                           : "Phase: line up all drum tracks in time and polarity (click = on / off)";
        if (L::kSolo.contains(x, y))
            return x >= L::kSolo.r() - 24 ? "Solo scope: choose Track or Group"
                                          : "Solo the chosen scope: only this track, or its whole group";
    }
    if (L::kBypass.contains(x, y)) {
        if (d.insertMode) return "Bypass: no levelling";
        return x >= L::kBypass.r() - 24 ? "Bypass scope: choose Track, Group or All"
                                        : "Bypass the chosen scope (Track / Group / All), unlevelled";
    }
    for (const ChipLink& l : gTrackLinkRects)
        if (l.rect.contains(x, y)) return "Linked: edited together. Click to unlink";
    for (const Rect& r : gTrackChipRects)
        if (r.contains(x, y))
            return "Click: show this track  \xC2\xB7  Drag onto another track: group them  \xC2\xB7  "
                   "Ctrl-click: group with the shown track";
    if (InRuler(x, y)) return "Time ruler: click = DAW cursor, drag = select hits";
    if (L::kWave.contains(x, y) && HitHandleAt(d, x, y) >= 0)
        return "Hit: drag up / down to change its level  \xC2\xB7  double-click = back to auto";
    // Tried after the hit handles and before the general wave text, which would otherwise hide the
    // line texts.
    switch (LineAt(d, x, y)) {
    case 1: return "Target: the level every hit is moved towards (drag)";
    case 2: return "Threshold: hits below are not levelled (drag)";
    case 3: return "Ceiling: no hit comes out louder (drag)";
    default: break;
    }
    if (L::kWave.contains(x, y))
        return "Drag: select hits  \xC2\xB7  above the ceiling click = DAW cursor  \xC2\xB7  wheel = zoom, "
               "Shift-wheel = scroll";
    if (L::kShowOverview && L::kOverview.contains(x, y)) return "Overview: click or drag to move the view";
    if (L::gAmountScope.contains(x, y))
        return !d.knobs[3].sub.empty() ? "Levelling works on the selected hits only. Click: whole track again"
                                       : "Levelling works on the whole track";
    {
        const float bx = L::kAmountTrack.r() + 30;
        if (x >= bx && x < bx + 104 && y >= L::kAmount.y + 5 && y < L::kAmount.b() - 5)
            return "Drag, turn the wheel or double-click to type a value";
    }
    const Rect R = InspectorRect(d);
    if (R.w > 0 && d.selectedCount <= 1 && x >= R.x + 45 && x < R.x + 159 && y >= R.b() - 38 && y < R.b() - 8)
        return "Manual level of this hit: drag, turn the wheel or double-click to type (dB)";
    if (R.w > 0 && d.selectedCount >= 2) {
        if (x >= R.r() - 122 && x < R.r() - 12 && y >= R.y + 7 && y < R.y + 41)
            return "Levelling of the selected hits: drag, turn the wheel or double-click to type";
        if (y >= R.b() - 38 && y < R.b() - 8) {
            if (x >= R.x + 15 && x < R.x + 126)
                return "Mark all selected hits as bleed (they keep their level) / as hits again";
            if (x >= R.x + 136 && x < R.x + 236)
                return "Reset the selected hits: level, bleed, bypass and own levelling back to automatic";
        }
    }
    if (L::kAmount.contains(x, y))
        return "Levelling: how far hits move to the target. Below 0 = expansion  \xC2\xB7  double-click = default";
    if (L::kMeasure.contains(x, y)) return "Measure hits by their peak or by RMS";
    if (L::kMeters.contains(x, y)) return "Input / output meters. Click resets the clip lights";
    switch (L::LimitAt(x, y)) {
    case 0: return "Sensitivity: how quiet a hit may be and still be found";
    case 1: return "Bleed detection: how strictly hits of other drums are recognised and left alone";
    case 4: return "Max boost: the most a hit is raised";
    case 5: return "Max cut: the most a hit is lowered";
    case 7: return "Fade: how fast the gain moves into a hit";
    case 8: return "Output: level after KV Skarn";
    case 9: return "Hold: how long the gain stays after a hit (top = until the next hit)";
    case 10: return "Recovery: how fast the gain returns after the hold";
    case 11: return "Retrigger: shortest time between two hits";
    default: return {};
    }
}

namespace {
// Rows are 30 px tall at a 34 px pitch, so the 4 px gaps return -1. With the button's bottom at
// 40, row 1 spans y 88 to 118.
int panelRow(const Rect& button, float height, int rows, float x, float y) {
    const float left = button.r() - 300, top = button.b() + 6;
    (void)height;
    for (int r = 0; r < rows; ++r) {
        const Rect row{left + 8, top + 8 + 34.0f * r, 284, 30};
        if (row.contains(x, y)) return r;
    }
    return -1;
}
}  // namespace

int SoloPanelRowAt(float x, float y) { return panelRow(L::kSolo, 84, 2, x, y); }
int BypassPanelRowAt(float x, float y) { return panelRow(L::kBypass, 136, 3, x, y); }

// Row height shrinks from 26 to 17 px as tracks are added; beyond that the rows no longer all fit.
// With 400 px available, 5 tracks get 26 px rows in a 236 px panel, while 20 tracks get 17 px rows
// and the full 400 px.
PhasePanelGeometry PhasePanelLayout(const ViewData& d) {
    PhasePanelGeometry g;
    // Counting at least one row avoids a division by zero when there are no tracks.
    const int n = std::max<int>(1, int(d.tracks.size()));
    float x = L::kPhase.r() - 720;
    if (x < L::kMain.x + 8) x = L::kMain.x + 8;
    else x = std::min(L::kMain.r() - 728, L::kPhase.r() - 720);
    const float available = L::kMain.b() - 82;
    const float r = std::clamp((available - 106) / float(n), 17.0f, 26.0f);
    const float h = std::min(available, r * float(n) + 106);
    g.panel = {x, 74, 720, h};
    g.closeBox = {x + 686, 82, 26, 26};
    g.onOffButton = {x + 16, 74 + h - 42, 130, 30};
    g.measureButton = {x + 156, 74 + h - 42, 150, 30};
    g.rowTop = 126;
    g.rowHeight = r;
    g.onSwitchX = x + 598;
    g.spectralSwitchX = x + 666;
    return g;
}

int PhasePanelRowAt(const ViewData& d, float x, float y) {
    const PhasePanelGeometry g = PhasePanelLayout(d);
    // Points above the first row must be rejected before the cast below, which rounds towards zero
    // and would turn y 120 into row 0.
    if (y < 126 || x < g.panel.x || x >= g.panel.x + 720 || y >= 74 + g.panel.h) return -1;
    const int row = int((y - 126) / g.rowHeight);
    if (row >= int(d.tracks.size())) return -1;
    // Keeps the lowest 48 px free for the buttons: of 20 rows in a 400 px panel, just rows 0 to 16
    // can be hit.
    if (126 + (row + 1) * g.rowHeight > 74 + g.panel.h - 48) return -1;
    return row;
}

// Returns 0 for the column at onSwitchX and 1 for the one at spectralSwitchX. The row is not
// tested, so PhasePanelRowAt has to supply it. The offsets must match PhasePanelLayout; with
// centres 68 px apart, reaches of 24 and 30 cannot overlap.
int PhasePanelSwitchAt(const ViewData& d, float x, float y) {
    const PhasePanelGeometry g = PhasePanelLayout(d);
    if (y < 126 || x < g.panel.x || x >= g.panel.x + 720 || y >= 74 + g.panel.h) return -1;
    if (std::fabs(x - (g.panel.x + 598)) < 24) return 0;
    if (std::fabs(x - (g.panel.x + 666)) < 30) return 1;
    return -1;
}

// Hangs 6 px below the settings button with right edges aligned. The two lower buttons and their 8
// px gap fill the same 284 px as the tooltips row.
SettingsPanelRects SettingsPanelLayout() {
    SettingsPanelRects s;
    const float R = L::kSettings.r(), B = L::kSettings.b();
    s.panel = {R - 300, B + 6, 300, 176};
    s.tooltips = {s.panel.x + 8, s.panel.y + 8, 284, 36};
    s.manual = {s.panel.x + 8, s.panel.y + 104, 138, 30};
    s.about = {s.panel.x + 154, s.panel.y + 104, 138, 30};
    return s;
}

int SettingsPanelHot(float x, float y) {
    const SettingsPanelRects s = SettingsPanelLayout();
    if (s.tooltips.contains(x, y)) return 1;
    if (s.manual.contains(x, y)) return 2;
    if (s.about.contains(x, y)) return 3;
    return 0;
}

Rect AboutCardRect() {
    return {float(RoundHalfAway((kWidth - 560) / 2)), float(RoundHalfAway((kHeight - 368) / 2)), 560, 368};
}

// Offset from the card's corner, so the link follows when the card moves.
Rect AboutLinkRect() {
    const Rect c = AboutCardRect();
    return {c.x + 36, c.y + 122, 230, 24};
}

}  // namespace skarn::ui
