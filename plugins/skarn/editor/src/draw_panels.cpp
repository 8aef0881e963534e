// Header buttons with their drop-down panels (solo, bypass, phase, settings), the tooltip and
// the About card.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "draw_helpers.h"
#include "kv/apphost/build_date.h"
#include "skarn/ui/draw.h"
#include "skarn/ui/format.h"
#include "skarn/ui/hittest.h"

namespace skarn::ui {

namespace L = layout;

namespace {
// Declared ahead because DrawPhasePanel calls it, while the body stands further down in a later
// block of the same unnamed namespace.
void phasePanelContent(NVGcontext* vg, const ViewData& d, const PhasePanelGeometry& g, int hotRow);
// The corner radius is half the height, so both ends come out as half circles. NanoVG keeps the
// current path after a fill, which lets the stroke trace the same outline without building it
// again.
void pill(NVGcontext* vg, const Rect& r, NVGcolor fill, NVGcolor edge) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, r.h / 2);
    nvgFillColor(vg, fill);
    nvgFill(vg);
    nvgStrokeColor(vg, edge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
}
// Draws the right-hand part of a split button: scope name, divider and chevron. Everything is
// measured back from the right edge, whose last 24 units belong to the chevron. With a right edge
// of 200 the divider stands at 176, the text ends at 170 and the chevron runs from 184 to 192. lit
// changes the chevron alone; the text colour is the caller's choice.
void scopePart(NVGcontext* vg, const Rect& r, const char* text, NVGcolor textColour, bool lit) {
    const float c = r.y + r.h / 2, D = r.r() - 24;
    Font(vg, "Saira", 12.8f);
    nvgFillColor(vg, textColour);
    DrawTracked(vg, D - 6, c + 0.5f, text, 1.56f, 2);
    line(vg, D, r.y + 7, D, r.b() - 7, 1, col::controlEdge);
    nvgBeginPath(vg);
    nvgMoveTo(vg, D + 8, c - 2);
    nvgLineTo(vg, D + 12, c + 2);
    nvgLineTo(vg, D + 16, c - 2);
    nvgStrokeColor(vg, lit ? col::ink : col::label);
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
}

// One row of a scope panel; returns false for a disabled row.
struct ScopeRow {
    // Borrowed pointer; both panels pass string literals, which outlive the row.
    const char* label;
    // Owned copy, so a row can be filled from a local character buffer.
    std::string detail;
    // on and current are independent: a scope can be switched on while the button acts on another
    // one. disabled takes precedence over on for the text colours and the switch's edge.
    bool on, disabled, current;
};
// Both scope panels are drawn here. The panel is 300 wide, ends flush with the button's right edge
// and starts 6 below it. Rows have a pitch of 34 and a margin of 8 at top and bottom, so two rows
// need 8 + 2 x 34 + 8 = 84, the height the solo panel passes. A larger height leaves free space
// under the rows, which the caller may fill.
void scopePanel(NVGcontext* vg, const Rect& button, float height, const ScopeRow* rows, int n, int hoverRow,
                NVGcolor hue, bool skipDisabled) {
    const float left = button.r() - 300, top = button.b() + 6;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, left, top, 300, height, 8);
    nvgFillColor(vg, col::rgba(16, 18, 21, 248));
    nvgFill(vg);
    nvgStrokeColor(vg, col::rgba(80, 84, 90));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    for (int r = 0; r < n; ++r) {
        const ScopeRow& row = rows[r];
        const Rect R{left + 8, top + 8 + 34.0f * r, 284, 30};
        const float m = R.y + 15;
        // Rows count from 0, so a negative hoverRow highlights nothing. A disabled row does not
        // react to the pointer either.
        if (r == hoverRow && !row.disabled) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, R.x, R.y, R.w, R.h, 5);
            nvgFillColor(vg, col::rgba(255, 255, 255, 12));
            nvgFill(vg);
        }
        // The bar at the left edge marks the button's present scope, whether or not that scope is
        // switched on.
        if (row.current) {
            nvgBeginPath(vg);
            nvgRect(vg, R.x, R.y + 6, 2, R.h - 12);
            nvgFillColor(vg, col::ink);
            nvgFill(vg);
        }
        Font(vg, "Saira", 16);
        nvgFillColor(vg, row.disabled ? col::dim : row.on ? hue : col::ink);
        DrawTracked(vg, R.x + 12, m + 0.5f, row.label, 2.08f, 0);
        Font(vg, "Saira", 14.4f);
        nvgFillColor(vg, row.disabled ? col::dim : col::label);
        // The detail starts at a fixed column instead of after the label, so the details of all
        // rows line up.
        DrawTracked(vg, R.x + 74, m + 0.5f, row.detail.c_str(), 0.78f, 0);
        const Rect sw{R.r() - 44, m - 8, 36, 16};
        nvgBeginPath(vg);
        nvgRoundedRect(vg, sw.x, sw.y, sw.w, sw.h, 8);
        nvgFillColor(vg, row.on ? WithAlpha(hue, 150 / 255.0f) : col::rgba(34, 36, 40));
        nvgFill(vg);
        nvgStrokeColor(vg, row.disabled ? col::rgba(48, 50, 54) : row.on ? hue : col::rgba(80, 84, 90));
        nvgStrokeWidth(vg, 1);
        nvgStroke(vg);
        // A disabled row ends here, with a switch track but no knob. With skipDisabled the loop
        // goes on to the next row; without it the panel ends. The bypass panel needs the first
        // form, because ALL follows GROUP and must still appear when the track has no group. In
        // the solo panel GROUP is the last row, so nothing is lost by stopping.
        if (row.disabled) {
            if (skipDisabled) continue;
            break;
        }
        nvgBeginPath(vg);
        // The knob's centre sits 8 in from either end of the 36-wide track: at 8 for off and at 28
        // for on.
        nvgCircle(vg, row.on ? sw.x + 28 : sw.x + 8, m, 5.5f);
        nvgFillColor(vg, row.on ? col::ink : col::rgba(150, 154, 160));
        nvgFill(vg);
    }
}
}  // namespace

// The lit look follows soloHere alone; soloScope only picks the word in the scope part, where any
// value but 0 reads GROUP. For each colour the lit state wins over hover, and hover over idle.
void DrawSoloButton(NVGcontext* vg, const Rect& r, const ViewData& d, bool hover, bool scopeHover) {
    const float c = r.y + r.h / 2;
    const bool on = d.soloHere;
    pill(vg, r, on ? col::rgba(246, 214, 72, 46) : hover ? col::controlHot : col::control,
         on ? col::rgba(246, 214, 72, 230) : hover ? col::rgba(120, 123, 129) : col::controlEdge);
    const NVGcolor I = on ? col::solo : hover ? col::softLabel : col::label;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x + 9, c - 8, 16, 16, 3);
    // Only the lit box is filled. Its letter then turns dark to stay readable on the solo colour,
    // while otherwise it shares the colour of the outline.
    if (on) {
        nvgFillColor(vg, col::solo);
        nvgFill(vg);
    }
    nvgStrokeColor(vg, I);
    nvgStrokeWidth(vg, 1.2f);
    nvgStroke(vg);
    Font(vg, "Saira", 16);
    nvgFillColor(vg, on ? col::rgba(20, 22, 25) : I);
    DrawTracked(vg, r.x + 17, c + 0.5f, "S", 0, 1);
    if (!L::kCompactTools) {
        Font(vg, "Saira", 16.8f);
        nvgFillColor(vg, on ? col::solo : hover ? col::softLabel : col::text);
        DrawTracked(vg, r.x + 33, c + 0.5f, "SOLO", 2.34f, 0);
    }
    scopePart(vg, L::kSolo, d.soloScope != 0 ? "GROUP" : "TRACK",
              on ? col::rgba(246, 214, 72, 230) : col::label, scopeHover || d.soloPanelOpen);
}

// In insert mode there is no choice of scope: groupBypass alone decides, the full word is shown
// and the scope part is left out. Otherwise bypassScope picks the flag to show: 0 takes the
// track's, 2 the one for all, and anything else the group's.
void DrawBypassButton(NVGcontext* vg, const Rect& r, const ViewData& d, bool hover, bool scopeHover) {
    const float c = r.y + r.h / 2;
    bool active;
    if (d.insertMode) active = d.groupBypass;
    else active = d.bypassScope == 0 ? d.trackBypass : d.bypassScope == 2 ? d.allBypass : d.groupBypass;
    // The pill is lit only for the flag chosen above, but the icon turns coral for any bypass.
    // With scope TRACK, trackBypass off and allBypass on, the pill stays plain while the icon
    // still shows that a bypass is in force.
    const bool any = active || d.groupBypass || d.trackBypass || d.allBypass;
    pill(vg, r, active ? col::rgba(255, 110, 90, 46) : hover ? col::controlHot : col::control,
         active ? col::rgba(255, 110, 90, 230) : hover ? col::rgba(120, 123, 129) : col::controlEdge);
    const NVGcolor I = any ? col::coral : hover ? col::softLabel : col::label;
    // The line cap is context state, so it is set back to butt after the icon. Otherwise the round
    // ends would carry over to the strokes drawn next, such as the divider of the scope part.
    nvgLineCap(vg, NVG_ROUND);
    nvgBeginPath(vg);
    // The arc sweeps 5.44 radians, about 312 degrees, and leaves a gap of some 48 degrees centred
    // at the top, since y grows downwards. The short vertical line below passes through that gap
    // to complete the power symbol.
    nvgArc(vg, r.x + 15, c + 0.5f, 5, -1.15f, 4.29f, NVG_CW);
    nvgStrokeColor(vg, I);
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    line(vg, r.x + 15, c - 6, r.x + 15, c - 0.5f, 1.5f, I);
    nvgLineCap(vg, NVG_BUTT);
    if (d.insertMode || !L::kCompactTools) {
        Font(vg, "Saira", 16.8f);
        nvgFillColor(vg, active ? col::coral : hover ? col::softLabel : col::text);
        DrawTracked(vg, r.x + 28, c + 0.5f, "BYPASS", 2.34f, 0);
    }
    // No scope part here, in keeping with DrawBypassPanel, which does not open in insert mode
    // either.
    if (d.insertMode) return;
    const char* label = d.bypassScope == 0 ? "TRACK" : d.bypassScope == 2 ? "ALL" : "GROUP";
    scopePart(vg, L::kBypass, label, active ? col::rgba(255, 110, 90, 230) : col::label, scopeHover || d.bypassPanelOpen);
}

void DrawSoloPanel(NVGcontext* vg, const ViewData& d, int hoverRow) {
    if (!d.soloPanelOpen || d.insertMode) return;
    char detail[64];
    // Group ids start at 1, and anything lower means no group. Id 3 gives 'A' + 3 - 1 = 'C'. The
    // two escaped bytes are a middle dot in UTF-8; the space after them matters, because a hex
    // escape would swallow a hex digit that followed directly.
    if (d.groupId < 1) std::snprintf(detail, sizeof detail, "NO GROUP");
    else std::snprintf(detail, sizeof detail, "GROUP %c  \xC2\xB7  %d TRACKS", char('A' + d.groupId - 1), d.groupSize);
    // A track without a group shows its solo through soloHere as well as soloTrack, since the
    // group row is disabled in that case and can't show it.
    const ScopeRow rows[2] = {
        {"TRACK", d.trackName, d.soloTrack || (d.groupId <= 0 && d.soloHere), false, d.soloScope == 0},
        {"GROUP", detail, d.soloGroup, d.groupId <= 0, d.soloScope == 1},
    };
    scopePanel(vg, L::kSolo, 84, rows, 2, hoverRow, col::solo, false);
}

void DrawBypassPanel(NVGcontext* vg, const ViewData& d, int hoverRow) {
    if (!d.bypassPanelOpen || d.insertMode) return;
    char detail[64], all[64];
    if (d.groupId < 1) std::snprintf(detail, sizeof detail, "NO GROUP");
    else std::snprintf(detail, sizeof detail, "GROUP %c  \xC2\xB7  %d TRACKS", char('A' + d.groupId - 1), d.groupSize);
    std::snprintf(all, sizeof all, "%d SKARN TRACKS", d.trackCount);
    const ScopeRow rows[3] = {
        {"TRACK", d.trackName, d.trackBypass, false, d.bypassScope == 0},
        {"GROUP", detail, d.groupBypass, d.groupId <= 0, d.bypassScope == 1},
        {"ALL", all, d.allBypass, false, d.bypassScope == 2},
    };
    // Three rows take 8 + 3 x 34 + 8 = 118, and the remaining 18 hold the hint line drawn below.
    scopePanel(vg, L::kBypass, 136, rows, 3, hoverRow, col::coral, true);
    // These repeat the panel origin worked out in scopePanel, so a change of width or offset there
    // has to be made here too.
    const float left = L::kBypass.r() - 300, top = L::kBypass.b() + 6;
    Font(vg, "Saira", 12);
    nvgFillColor(vg, col::dim);
    DrawTracked(vg, left + 16, top + 136 - 13, "A ROW SWITCHES IT AND BECOMES THE BUTTON'S SCOPE", 1.3f, 0);
}

// state uses the same codes as the panel's status text: 0 is not measured, 1 is measuring, 2 is
// measured. The cyan look needs both state 2 and on, so a correction switched on before a
// measurement doesn't light the button. The order is body, progress, edge, so the progress fill
// can't cover the border.
void DrawPhaseButton(NVGcontext* vg, const Rect& r, int state, float progress, bool on, bool hot, bool arrowHot,
                     bool panelOpen) {
    const bool lit = state == 2 && on, running = state == 1;
    const float cy = r.y + r.h / 2;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, lit ? col::rgba(62, 232, 242, 40) : hot ? col::controlHot : col::control);
    nvgFill(vg);
    // Progress is the full rounded shape seen through a narrower scissor, which keeps the left
    // corners round and cuts the right side straight. At progress 0.25 a button 120 wide shows the
    // first 30. The save and restore pair confines the scissor to this fill; without it the rest
    // of the button would be clipped.
    if (running) {
        nvgSave(vg);
        nvgScissor(vg, r.x, r.y, std::clamp(progress, 0.0f, 1.0f) * r.w, r.h);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
        nvgFillColor(vg, col::rgba(255, 183, 74, 60));
        nvgFill(vg);
        nvgRestore(vg);
    }
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgStrokeColor(vg, lit ? col::rgba(62, 232, 242, 220) : running ? col::rgba(255, 183, 74, 200)
                       : hot ? col::rgba(120, 123, 129) : col::controlEdge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const NVGcolor ic = running ? col::accent : lit ? col::cyan : col::label;
    for (int wave = 0; wave < 2; ++wave) {
        // Each wave is one full period over 18 units. Until a measurement exists the second wave
        // lags by 3 of them, which is 60 degrees; in state 2 the lag is zero and both waves fall
        // on one line, a picture of tracks brought into phase.
        const float o = wave == 0 ? 0.0f : (state != 2 ? -3.0f : 0.0f);
        nvgBeginPath(vg);
        for (int k = 0; k <= 18; ++k) {
            const float x = r.x + 10 + float(k), y = cy + 5 * std::sin(2 * 3.14159265f * (float(k) + o) / 18);
            if (k == 0) nvgMoveTo(vg, x, y);
            else nvgLineTo(vg, x, y);
        }
        nvgStrokeColor(vg, WithAlpha(ic, wave == 0 ? 1.0f : 0.55f));
        nvgStrokeWidth(vg, 1.4f);
        nvgStroke(vg);
    }
    Font(vg, "Saira", 17.6f);
    if (running) {
        char buf[16];
        // Rounded to the nearest whole percent, so 0.426 reads 43%. The doubled percent sign is
        // printf's way of writing a single one.
        std::snprintf(buf, sizeof buf, "%d%%", int(RoundHalfAway(double(progress) * 100)));
        nvgFillColor(vg, col::accent);
        DrawTracked(vg, r.x + 36, cy + 0.5f, buf, 2.08f, 0);
    } else {
        nvgFillColor(vg, lit ? col::cyan : (arrowHot || !hot) ? col::text : col::softLabel);
        DrawTracked(vg, r.x + 36, cy + 0.5f, "PHASE", 2.08f, 0);
    }
    const float sx = L::kPhase.r() - 26;
    line(vg, sx, r.y + 7, sx, r.b() - 7, 1, lit ? col::rgba(62, 232, 242, 90) : col::controlEdge);
    // dd mirrors the chevron about the centre line. Closed, its tip lies 2.5 below the centre and
    // points down; open, it lies 2.5 above and points up.
    const float ax = sx + 13, dd = panelOpen ? -1.0f : 1.0f;
    nvgBeginPath(vg);
    nvgMoveTo(vg, ax - 4.5f, cy - 2 * dd);
    nvgLineTo(vg, ax, cy + 2.5f * dd);
    nvgLineTo(vg, ax + 4.5f, cy - 2 * dd);
    nvgStrokeColor(vg, panelOpen ? col::cyan : arrowHot ? col::ink : col::label);
    nvgStrokeWidth(vg, 1.6f);
    nvgStroke(vg);
}

namespace {
// Centred on cx, cy, unlike the other helpers, which take a rect. A switch that isn't enabled
// still shows its setting through the knob's position; only the colours go dim, so the user can
// see what will apply once it is enabled again.
void panelSwitch(NVGcontext* vg, float cx, float cy, bool on, bool enabled) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, cx - 14, cy - 7, 28, 14, 7);
    nvgFillColor(vg, on && enabled ? col::rgba(62, 232, 242, 150) : col::rgba(44, 47, 52));
    nvgFill(vg);
    nvgStrokeColor(vg, !enabled ? col::rgba(56, 59, 64) : on ? col::rgba(62, 232, 242, 230) : col::rgba(90, 93, 99));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, on ? cx + 7 : cx - 7, cy, 4.5f);
    nvgFillColor(vg, enabled ? col::ink : col::dim);
    nvgFill(vg);
}
// lit sets fill and edge, while enabled matters only for the text, where it takes precedence over
// lit. Nothing here blocks a click; that has to be decided where input is handled.
void panelButton(NVGcontext* vg, const Rect& r, const char* text, bool lit, bool enabled) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 6);
    nvgFillColor(vg, lit ? col::rgba(62, 232, 242, 40) : col::card);
    nvgFill(vg);
    nvgStrokeColor(vg, lit ? col::rgba(62, 232, 242, 220) : col::chipEdge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Font(vg, "Saira", 16);
    nvgFillColor(vg, !enabled ? col::dim : lit ? col::cyan : col::softLabel);
    DrawTracked(vg, r.x + r.w / 2, r.y + r.h / 2 + 0.5f, text, 2.08f, 1);
}
}  // namespace

// Works out the geometry, folds everything the picture depends on into a key, and draws the
// content only when beginLayer asks for it. Any new value that phasePanelContent reads must be
// added to the key, or the kept picture will go on showing the old one.
void DrawPhasePanel(NVGcontext* vg, const ViewData& d, int hotRow) {
    if (!d.phasePanelOpen || d.insertMode) return;
    const PhasePanelGeometry g = PhasePanelLayout(d);
    kv::canvas::LayerKey key;
    key.add(g.panel).add(g.rowHeight).add(g.onOffButton).add(g.measureButton).add(g.closeBox).add(hotRow);
    key.add(d.phaseState).add(d.phaseOn).add(d.phaseProgress).add(d.tracks.size());
    // The track count went in above, and here follows each field that a row of the panel reads,
    // down to the individual switches.
    for (const ViewData::TrackChip& c : d.tracks) {
        key.add(c.name).add(c.groupId).add(c.shown).add(c.phaseStatus).add(c.invert);
        key.add(c.advance).add(c.advanceMs).add(c.phaseLight).add(c.phaseOn).add(c.allPassOn).add(c.hasAllPass);
    }
    // The content runs only on some frames, so the fonts and colours it sets must not leak into
    // later drawing; the restore sees to that.
    nvgSave(vg);
    // The region is larger than the 720-wide panel by 10 at each side, to leave room for the
    // shadow. It is the same rect that the BoxShadow call in the content covers, and the two have
    // to stay equal.
    if (kv::canvas::beginLayer(vg, kept::kPhasePanel, key.value(), g.panel.x - 10, 68, 740, g.panel.h + 22))
        phasePanelContent(vg, d, g, hotRow);
    kv::canvas::endLayer(vg);
    nvgRestore(vg);
}

namespace {
// Horizontal places count from the panel's left edge, but vertical ones are fixed window positions
// based on a panel top of 74. Moving the panel down would therefore mean changing the title,
// header and row numbers together.
void phasePanelContent(NVGcontext* vg, const ViewData& d, const PhasePanelGeometry& g, int hotRow) {
    const float x = g.panel.x, h = g.panel.h, r = g.rowHeight;
    BoxShadow(vg, {x - 10, 68, 740, h + 22}, {x, 78, 720, h}, 10, 18, col::rgba(0, 0, 0, 150), col::rgba(0, 0, 0, 0));
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, 74, 720, h, 10);
    nvgFillColor(vg, col::rgba(22, 24, 28, 248));
    nvgFill(vg);
    nvgStrokeColor(vg, col::rgba(62, 232, 242, 150));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Font(vg, "Saira", 19.2f);
    nvgFillColor(vg, col::cyan);
    DrawTracked(vg, x + 16, 95, "PHASE", 2.6f, 0);
    Font(vg, "Saira", 15.2f);
    const char* state = d.phaseState == 0 ? "NOT MEASURED YET"
                        : d.phaseState == 1 ? "MEASURING ..."
                        : d.phaseOn ? "CORRECTION ON" : "CORRECTION OFF";
    nvgFillColor(vg, d.phaseState == 1 ? col::accent : col::label);
    DrawTracked(vg, x + 100, 95, state, 2.08f, 0);
    const float ccx = g.closeBox.x + 13, ccy = g.closeBox.y + 13;
    line(vg, ccx - 5, ccy - 5, ccx + 5, ccy + 5, 1.5f, col::text);
    line(vg, ccx - 5, ccy + 5, ccx + 5, ccy - 5, 1.5f, col::text);
    nvgFillColor(vg, col::dim);
    Font(vg, "Saira", 13.6f);
    // The header's x offsets (210, 312, 470, 534, 598, 666) are used again for the cells of each
    // row, so a column must be moved in both places.
    DrawTracked(vg, x + 16, 116, "TRACK", 2.08f, 0);
    DrawTracked(vg, x + 210, 116, "ROLE", 2.08f, 0);
    DrawTracked(vg, x + 312, 116, "SHIFT  SAMPLES  (MS)", 2.08f, 0);
    Font(vg, "Saira", 14.4f);
    DrawTracked(vg, x + 470, 116, "\xC3\x98", 0, 1);
    Font(vg, "Saira", 12.8f);
    DrawTracked(vg, x + 534, 116, "MEASUREMENT", 1.04f, 1);
    Font(vg, "Saira", 13.6f);
    DrawTracked(vg, x + 598, 116, "ON", 2.08f, 1);
    DrawTracked(vg, x + 666, 116, "SPECTRAL", 1.56f, 1);

    char buf[64];
    for (size_t i = 0; i < d.tracks.size(); ++i) {
        const float t = 126 + float(i) * r;
        // The last 48 units are reserved for the buttons, and rows that would reach into them are
        // not drawn. With h = 300 and a row height of 28, rows may fill 126 to 326, which holds
        // seven; an eighth would end at 350.
        if (t + r > 74 + h - 48) break;
        const auto& c = d.tracks[i];
        const float m = t + r / 2, ty = m + 0.5f;
        if (int(i) == hotRow || c.shown) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, x + 8, t + 2, 704, r - 4, 5);
            nvgFillColor(vg, c.shown ? col::rgba(62, 232, 242, 22) : col::controlHot);
            nvgFill(vg);
        }
        // Ungrouped tracks get no badge. Ids above 8 share the last colour and letter, so 10 shows
        // as H.
        if (c.groupId >= 1) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, x + 16, m - 7, 14, 14, 3);
            nvgFillColor(vg, WithAlpha(GroupColor(std::min(c.groupId, 8)), 150 / 255.0f));
            nvgFill(vg);
            const char letter[2] = {char('A' + std::min(c.groupId, 8) - 1), 0};
            Font(vg, "Saira", 13.6f);
            nvgFillColor(vg, col::ink);
            DrawTracked(vg, x + 23, ty, letter, 0, 1);
        }
        Font(vg, "Saira", 16.8f);
        nvgFillColor(vg, c.shown ? col::ink : col::softLabel);
        DrawTracked(vg, x + 38, ty, c.name.c_str(), 0.78f, 0);
        Font(vg, "Saira", 15.2f);
        // Both the whole measurement and this track's own status must be there. While a new
        // measurement runs, phaseState is 1 and all rows fall back to the dash, even if a status
        // from before is still set.
        const bool measured = d.phaseState == 2 && c.phaseStatus >= 1;
        if (!measured) {
            nvgFillColor(vg, col::label);
            DrawTracked(vg, x + 210, ty, "\xE2\x80\x94", 1.82f, 0);
            continue;
        }
        const char* role = c.phaseStatus == 1 ? "NOT IN KIT" : c.phaseStatus == 2 ? "KEY" : "ALIGNED";
        nvgFillColor(vg, c.phaseStatus == 1 ? col::label : col::cyan);
        DrawTracked(vg, x + 210, ty, role, 1.82f, 0);
        // A track outside the kit has no shift, light or switches to show, so the row ends with a
        // note in their place.
        if (c.phaseStatus == 1) {
            Font(vg, "Saira", 13.6f);
            nvgFillColor(vg, col::dim);
            DrawTracked(vg, x + 312, ty, "NO BLEED WITH THE KIT  \xC2\xB7  LEFT AS IT IS", 1.56f, 0);
            continue;
        }
        // The key track is the reference and reads 0. Shifts under 0.05 do so too, since one
        // decimal would print some of them as a minus sign before 0.0. The advance is held as a
        // positive number and the minus is part of the format: 12.5 samples and 0.26 ms read as
        // -12.5 (-0.26 MS).
        if (c.phaseStatus == 2 || c.advance < 0.05f) {
            std::snprintf(buf, sizeof buf, "0");
        } else {
            std::snprintf(buf, sizeof buf, "\xE2\x88\x92%.1f  (\xE2\x88\x92%.2f MS)", double(c.advance), double(c.advanceMs));
        }
        Font(vg, "Rajdhani", 17.6f);
        // The figure is bright only when it takes effect, which needs the overall correction and
        // the track's own switch.
        nvgFillColor(vg, d.phaseOn && c.phaseOn ? col::ink : col::dim);
        DrawTracked(vg, x + 312, ty, buf, 0.39f, 0);
        if (c.invert) {
            Font(vg, "Saira", 19.2f);
            nvgFillColor(vg, col::accent);
            DrawTracked(vg, x + 470, ty, "\xC3\x98", 0, 1);
        }
        nvgBeginPath(vg);
        nvgCircle(vg, x + 534, m, 4);
        nvgFillColor(vg, c.phaseLight >= 2 ? col::rgba(80, 220, 120) : c.phaseLight == 1 ? col::rgba(236, 196, 64)
                                                                                         : col::coral);
        nvgFill(vg);
        // The track's switch stays usable while the overall correction is off. The spectral switch
        // beside it depends on this one: it goes dim when the track's correction is off, and a
        // dash replaces it if the track has no all-pass.
        panelSwitch(vg, x + 598, m, c.phaseOn, true);
        if (c.hasAllPass) {
            panelSwitch(vg, x + 666, m, c.allPassOn, c.phaseOn);
        } else {
            Font(vg, "Saira", 14.4f);
            nvgFillColor(vg, col::dim);
            DrawTracked(vg, x + 666, ty, "\xE2\x80\x94", 0, 1);
        }
    }
    // The caption follows phaseOn even before a measurement, but the button is lit or enabled only
    // in state 2, when there is something to apply.
    panelButton(vg, g.onOffButton, d.phaseOn ? "CORRECTION ON" : "CORRECTION OFF", d.phaseOn && d.phaseState == 2,
                d.phaseState == 2);
    // buf is used again here, which is fine because each row has already drawn its text from it.
    // The button is dimmed while a measurement runs and shows the progress instead.
    if (d.phaseState == 1)
        std::snprintf(buf, sizeof buf, "MEASURING %d%%", int(RoundHalfAway(double(d.phaseProgress) * 100)));
    else std::snprintf(buf, sizeof buf, "%s", d.phaseState == 2 ? "MEASURE AGAIN" : "MEASURE");
    panelButton(vg, g.measureButton, buf, false, d.phaseState != 1);
    Font(vg, "Saira", 12.8f);
    nvgFillColor(vg, col::dim);
    DrawTracked(vg, x + 704, g.onOffButton.y + 15.5f, "LATER TRACKS ARE READ EARLIER  \xC2\xB7  NO LATENCY", 1.56f, 2);
}

}  // namespace

void DrawSettingsButton(NVGcontext* vg, bool open, bool hot) {
    const Rect& r = L::kSettings;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, r.h / 2);
    nvgFillColor(vg, open || hot ? col::controlHot : col::control);
    nvgFill(vg);
    nvgStrokeColor(vg, open ? col::ink : hot ? col::rgba(120, 123, 129) : col::controlEdge);
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    const NVGcolor c = open || hot ? col::ink : col::label;
    nvgBeginPath(vg);
    // Eight teeth, 45 degrees apart, run from radius 5 to 8. Each nvgMoveTo starts a new subpath,
    // so a single stroke call draws them all.
    for (int i = 0; i < 8; ++i) {
        const float a = float(i) * 3.14159265f / 4;
        nvgMoveTo(vg, cx + 5 * std::cos(a), cy + 5 * std::sin(a));
        nvgLineTo(vg, cx + 8 * std::cos(a), cy + 8 * std::sin(a));
    }
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, 2.2f);
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, 5.5f);
    // The stroke colour set for the teeth still holds; only the width changes for the ring, whose
    // radius of 5.5 overlaps the inner ends of the teeth.
    nvgStrokeWidth(vg, 1.6f);
    nvgStroke(vg);
}

// The rects come from SettingsPanelLayout, while the switch and texts use offsets from the panel's
// corner. The switch shows gTooltipsOn, the same flag DrawTooltip checks before it draws. An empty
// status is replaced by a dash.
void DrawSettingsPanel(NVGcontext* vg, bool open, int hotRow, const std::string& status) {
    if (!open) return;
    const SettingsPanelRects s = SettingsPanelLayout();
    const Rect& P = s.panel;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, P.x, P.y, P.w, P.h, 8);
    nvgFillColor(vg, col::rgba(16, 18, 21, 248));
    nvgFill(vg);
    nvgStrokeColor(vg, col::rgba(80, 84, 90));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Font(vg, "Saira", 16);
    nvgFillColor(vg, col::ink);
    DrawTracked(vg, P.x + 18, P.y + 21, "TOOLTIPS", 2.08f, 0);
    Font(vg, "Saira", 12);
    nvgFillColor(vg, col::label);
    DrawTracked(vg, P.x + 18, P.y + 34, "SHOW WHAT A CONTROL DOES", 1.3f, 0);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, P.x + 248, P.y + 18, 36, 16, 8);
    nvgFillColor(vg, gTooltipsOn ? col::rgba(62, 232, 242, 120) : col::rgba(34, 36, 40));
    nvgFill(vg);
    nvgStrokeColor(vg, gTooltipsOn ? col::cyan : col::rgba(80, 84, 90));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, gTooltipsOn ? P.x + 276 : P.x + 256, P.y + 26, 5.5f);
    nvgFillColor(vg, gTooltipsOn ? col::ink : col::rgba(150, 154, 160));
    nvgFill(vg);
    line(vg, P.x + 14, P.y + 47, P.x + 286, P.y + 47, 1, col::rgba(46, 49, 54));
    line(vg, P.x + 14, P.y + 99, P.x + 286, P.y + 99, 1, col::rgba(46, 49, 54));
    // In hotRow, 2 stands for the manual button and 3 for the about button.
    DrawSmallButton(vg, s.manual, "MANUAL", hotRow == 2, col::cyan, false);
    DrawSmallButton(vg, s.about, "ABOUT", hotRow == 3, col::cyan, false);
    Font(vg, "Saira", 10.4f);
    nvgFillColor(vg, col::dim);
    DrawTracked(vg, P.x + 18, P.y + 150, "AUDIO", 1.82f, 0);
    Font(vg, "Saira", 8.8f);
    nvgFillColor(vg, col::label);
    DrawTracked(vg, P.x + 52, P.y + 150, status.empty() ? "\xE2\x80\x94" : status.c_str(), 0.52f, 0);
}

// Places the tip below and to the right of the pointer and flips either axis on its own when the
// box would come within 10 of the window's edge.
void DrawTooltip(NVGcontext* vg, const std::string& text, float x, float y) {
    if (!gTooltipsOn || text.empty()) return;
    // The font must be set before measuring, because the width depends on it. The extra 20 is the
    // padding of 10 on both sides.
    Font(vg, "Saira", 16.8f);
    const float W = TrackedWidth(vg, text.c_str(), 0.39f) + 20;
    // In a window 1000 wide, a pointer at 900 with W = 200 would end at 1114, so the box moves to
    // 900 - 200 - 8 = 692. The lower limit of 10 keeps the start of a long text visible.
    float bx = x + 14;
    if (x + 14 + W > kWidth - 10) bx = std::max(x - W - 8, 10.0f);
    float by = y + 20;
    // y + 44 is the lower edge of the 24-high box at its normal place. Flipped, the box ends 10
    // above the pointer.
    if (y + 44 > kHeight - 10) by = y - 34;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, bx, by, W, 24, 5);
    nvgFillColor(vg, col::rgba(240, 242, 245, 245));
    nvgFill(vg);
    nvgFillColor(vg, col::rgba(18, 20, 24));
    DrawTracked(vg, bx + 10, by + 12.5f, text.c_str(), 0.39f, 0);
}

void DrawCard(NVGcontext* vg, const Rect& r) {
    BoxShadow(vg, {r.x - 30, r.y - 30, r.w + 60, r.h + 60}, {r.x, r.y + 6, r.w, r.h}, 10, 26, col::rgba(0, 0, 0, 170),
              col::rgba(0, 0, 0, 0));
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, r.y, 0, r.b(), col::rgba(34, 36, 40), col::rgba(22, 23, 26)));
    nvgFill(vg);
    nvgStrokeColor(vg, col::rgba(66, 69, 74));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    // The accent line along the top fades in from left to right. Its inset of 24 keeps it clear of
    // the rounded corners.
    nvgBeginPath(vg);
    nvgRect(vg, r.x + 24, r.y, r.w - 48, 2);
    nvgFillPaint(vg, nvgLinearGradient(vg, r.x + 24, 0, r.r() - 24, 0, col::rgba(255, 183, 74, 0),
                                       col::rgba(255, 183, 74, 230)));
    nvgFill(vg);
}

void DrawCardHead(NVGcontext* vg, const Rect& r, float yOffset) {
    const float y = r.y + yOffset;
    DrawBrandMark(vg, r.x + 36, y, 30, col::ink, col::accent);
    const float x1 = r.x + 36 + 37.03125f + 16;
    Font(vg, "Michroma", 24);
    nvgFillColor(vg, col::ink);
    // The returned width places the second half of the name, so the two colours stay 12 apart
    // whatever the font measures.
    const float w = DrawTracked(vg, x1, y, "SK", 3.38f, 0);
    nvgFillColor(vg, col::accent);
    DrawTracked(vg, x1 + w + 12, y, "ARN", 3.38f, 0);
    Font(vg, "Saira", 11.2f);
    nvgFillColor(vg, col::label);
    DrawTracked(vg, x1, y + 28, "ARA DRUM LEVELLER", 3.38f, 0);
}

// The veil covers the whole window, so this has to be drawn after everything that should lie under
// it. All positions are offsets from the card's corner.
void DrawAbout(NVGcontext* vg, int hot) {
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, kWidth, kHeight);
    nvgFillColor(vg, col::rgba(6, 7, 9, 200));
    nvgFill(vg);
    const Rect C = AboutCardRect();
    DrawCard(vg, C);
    DrawCardHead(vg, C, 46);
    Font(vg, "Saira", 15.2f);
    nvgFillColor(vg, col::softLabel);
    DrawTracked(vg, C.x + 36, C.y + 104, "KV Skarn  \xC2\xB7  Version 1.0.2", 0.65f, 0);
    // The date this editor was compiled (GCC takes SOURCE_DATE_EPOCH for reproducible builds).
    const std::string built = kv::apphost::BuildDate(__DATE__);
    if (!built.empty()) {
        Font(vg, "Saira", 12);
        nvgFillColor(vg, col::label);
        DrawTracked(vg, C.x + 524, C.y + 104, ("Build " + built).c_str(), 0.52f, 2);
    }
    Font(vg, "Saira", 14.4f);
    nvgFillColor(vg, col::rgba(62, 232, 242, hot ? 255 : 205));
    const char* site = "kelvane.audio";
    // The measured width is kept for the underline, which appears only under the pointer.
    const float sw = DrawTracked(vg, C.x + 36, C.y + 134, site, 0.52f, 0);
    if (hot) line(vg, C.x + 36, C.y + 144, C.x + 36 + sw, C.y + 144, 1, col::rgba(62, 232, 242, 160));
    line(vg, C.x + 36, C.y + 160.5f, C.x + 524, C.y + 160.5f, 1, col::rgba(58, 61, 66));
    line(vg, C.x + 36, C.y + 226.5f, C.x + 524, C.y + 226.5f, 1, col::rgba(58, 61, 66));
    Font(vg, "Saira", 13.6f);
    nvgFillColor(vg, col::softLabel);
    DrawTracked(vg, C.x + 36, C.y + 250, "Made by Kelvane Audio for drummers and the people who mix them.", 0.39f, 0);
    const struct {
        const char* text;
        // Picks the larger size and the brighter colour in the loop below.
        bool strong;
    } notices[4] = {{"VST3 Plug-in with ARA 2 for Linux", true},
                    {"VST PlugIn Technology by Steinberg Media Technologies GmbH", true},
                    {"VST is a registered trademark of Steinberg Media Technologies GmbH.", false},
                    {"ARA Audio Random Access is a trademark of Celemony Software GmbH.", false}};
    for (int i = 0; i < 4; ++i) {
        Font(vg, "Saira", notices[i].strong ? 12.8f : 12);
        nvgFillColor(vg, notices[i].strong ? col::text : col::label);
        DrawTracked(vg, C.x + 36, C.y + 276 + 19.0f * i, notices[i].text, 0.26f, 0);
    }
    Font(vg, "Saira", 11.2f);
    nvgFillColor(vg, col::label);
    DrawTracked(vg, C.x + 546, C.y + 384, "CLICK ANYWHERE TO CLOSE", 2.6f, 2);
}

}  // namespace skarn::ui
