/*
 * Turns pointer, wheel and key events into view-model operations, draws the frame and attaches the
 * control to a graphics context. OnMouseDown matches a press against the areas and, where a
 * gesture begins, records its kind in drag; OnMouseDrag acts on that value, and OnMouseUp settles
 * clicks and chip drops and clears it. Draw rebuilds the snapshot when the model reports it out of
 * date, while handlers that need the new values at once call refresh themselves. The chip, link
 * and playhead rectangles come from the last frame, so a press is tested against what was on
 * screen.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "igraphics/IGraphics.h"
#include "igraphics/IGraphicsEditor.h"
#include "skarn/document.h"
#include "skarn/editor.h"
#include "skarn/leveller.h"
#include "skarn/ui/draw.h"
#include "skarn/ui/format.h"
#include "skarn/ui/hittest.h"
#include "skarn/viewmodel.h"

namespace skarn {

using namespace iplug::igraphics;
namespace L = ui::layout;
using ui::Rect;

namespace {
// Values of drag, the gesture in progress. This kNone is 0 and differs from ViewModel::kNone, the
// smallest int64_t, which marks that no hit is inspected; that one has to be written with its
// class name here.
constexpr int kNone = 0, kHitGain = 2, kNudge = 3, kPan = 4, kOverviewDrag = 5, kLine = 6, kAmountSlider = 7,
              kAmountField = 8, kCell = 9, kSelect = 10, kPlayhead = 11, kChip = 12;

// Rounds to one decimal with halves away from zero: 0.25 becomes 0.3 and -0.25 becomes -0.3.
float roundTenth(float v) { return float(ui::RoundHalfAway(double(v) * 10) / 10); }
// One definition for hover, press, double-click and the typed entry, so that they agree on where
// the field is.
Rect amountField() { return {L::kAmountTrack.r() + 30, L::kAmount.y + 5, 104, L::kAmount.h - 10}; }
// The amount field inside the inspector when several hits are selected; r is the inspector's
// rectangle, and the field is placed from its right edge.
Rect rangeAmountField(const Rect& r) { return {r.r() - 122, r.y + 7, 110, 34}; }
// Includes the right edge, which Rect::contains leaves out, so a drag past the wave can still
// reach the end of the visible range.
float clampX(float x) { return std::clamp(x, L::kWave.x, L::kWave.r()); }
float clampY(float y) { return std::clamp(y, L::kWave.y, L::kWave.b()); }
// Distance from the wave's centre line as 0 to 1, the same above and below it, reaching 1 at 4 px
// inside the edge. With a wave 208 px high, 75 px from the centre gives 75 / 100 = 0.75. Callers
// turn it into dB as floorDb * (1 - t), so a floor of -48 gives -12 dB there.
float levelT(float y) {
    return std::clamp(std::fabs(y - (L::kWave.y + L::kWave.h / 2)) / (L::kWave.h / 2 - 4), 0.0f, 1.0f);
}
}  // namespace

EditorControl::EditorControl(const IRECT& bounds, EditorCallbacks callbacks) : IControl(bounds), cb(std::move(callbacks)) {}

EditorControl::~EditorControl() = default;

// Const for the control, yet it rewrites the process-wide rectangles. A handler has to call it
// before it uses any L:: rectangle or hit test, or it may work with the size of another instance's
// window.
void EditorControl::layout() const { L::SetSize(mRECT.W(), mRECT.H()); }

// Moving the host's playhead needs the ARA controller, a shown source and the host's playback
// controller, an interface that ARA hosts may leave out. As an insert there is no controller, so
// the answer is false.
bool EditorControl::hostCanLocate(const ViewModel& m) const {
    return m.controller && m.source && m.controller->getHostInstance().playbackController;
}

// Length of the shown source in seconds. The fallback of 1 second avoids a division by a zero
// sample rate and keeps the upper bound of the callers' clamps above 0.
double EditorControl::sourceSeconds(const ViewModel& m) const {
    if (!m.source || m.source->getSampleRate() <= 0) return 1.0;
    return double(m.source->getSampleCount()) / m.source->getSampleRate();
}

// The gain edit of the inspected hit. A hit without an entry in the group's edits has no gain
// change, so that reads as 0.
float EditorControl::currentGain(ViewModel& m) const {
    Group* g = m.shownGroup();
    if (!g || m.inspected == ViewModel::kNone) return 0;
    auto it = g->edits.find(m.inspected);
    return it != g->edits.end() ? it->second.gainDb : 0.0f;
}

// Writes the gain of the inspected hit through the controller; without a group, an inspected hit
// or a controller it does nothing. It does not limit the gain: the callers clamp it to -24 to 24
// dB first.
void EditorControl::setGain(ViewModel& m, float gain) {
    Group* g = m.shownGroup();
    if (!g || m.inspected == ViewModel::kNone || !m.controller) return;
    auto it = g->edits.find(m.inspected);
    // Starts from the stored edit so that the hit's other settings survive when the whole edit is
    // written back.
    HitEdit e = it != g->edits.end() ? it->second : HitEdit{};
    e.gainDb = gain;
    m.controller->setHitEdit(g, m.inspected, e);
}

// Converts a pixel to a time in the source, then to song time, and asks the host to go there. With
// a wave starting at x 100 and 1000 px wide, showing 4 s from 2 s, x 350 gives 0.25 * 4 + 2 = 3 s;
// a song offset of 10 s makes it 13 s.
void EditorControl::playheadTo(ViewModel& m, float x) {
    if (!hostCanLocate(m) || m.viewLength <= 0) return;
    double t = (clampX(x) - L::kWave.x) / std::max(L::kWave.w, 1.0f) * m.viewLength + m.viewStartSource;
    // The clamp to the source's length has to come before the offset, since it is in source time.
    // The next line then keeps the song time from going below 0 when the offset is negative.
    t = std::clamp(t, 0.0, sourceSeconds(m)) + m.songOffset;
    t = std::max(t, 0.0);
    // A drag that stays on the same time sends no second request. Starting and ending a playhead
    // drag set lastLocatorRequest to -1, which no time from 0 upwards can match, so the first
    // request goes out.
    if (std::fabs(t - m.lastLocatorRequest) < 1e-6) return;
    m.lastLocatorRequest = t;
    m.controller->getHostInstance().playbackController->requestSetPlaybackPosition(t);
    // Moves the drawn playhead at once instead of waiting for the host to report the new position.
    m.data.playhead = t;
}

// Opens a text field over r. The kind is kept until OnTextEntryCompletion, which reads 1 as the
// gain of the inspected hit and other values as the amount in percent.
void EditorControl::openEntry(const IRECT& r, float size, const char* text, unsigned char kind) {
    if (!GetUI()) return;
    const IColor amber(255, 255, 183, 74);
    const IText style(size, amber, "Rajdhani", EAlign::Center, EVAlign::Middle, 0, IColor(255, 18, 20, 24), amber);
    entryKind = kind;
    // Ends any gesture, so that pointer movement while the field is open does not change the value
    // being typed.
    drag = kNone;
    GetUI()->CreateTextEntry(*this, style, r, text, 0);
}

// ---- hover

void EditorControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    // Works out what is under the pointer, compares it with what was stored and asks for a redraw
    // when something differs, so movement within one area costs no frame.
    layout();
    ViewModel* m = cb.getModel ? cb.getModel() : nullptr;
    const ui::ViewData* d = m ? &m->data : nullptr;
    bool redraw = false;

    // The amount slider counts as knob 3, although it lies outside the cells; Draw tests hotCell
    // for 3 to highlight it.
    int cell = L::kAmount.contains(x, y) ? 3 : L::LimitAt(x, y);
    if (cell < 0) cell = -1;
    // Index of the segment under the pointer, or -1 outside. With a width of 250 each of the five
    // segments takes 50 px, so 120 px from the left is segment 2. The clamp catches rounding at
    // the right edge.
    const int focus = L::kFocus.contains(x, y) ? std::clamp(int((x - L::kFocus.x) / (L::kFocus.w / 5)), 0, 4) : -1;
    const int group = L::kGroup.contains(x, y) ? std::clamp(int((x - L::kGroup.x) / (L::kGroup.w / 9)), 0, 8) : -1;
    const bool aHot = L::kAnalyse.contains(x, y), bHot = L::kBypass.contains(x, y), sHot = L::kSolo.contains(x, y),
               pHot = L::kPhase.contains(x, y);

    const int pr = d && d->phasePanelOpen ? ui::PhasePanelRowAt(*d, x, y) : -1;
    if (pr != phaseRowHot) {
        phaseRowHot = pr;
        redraw = true;
    }
    // These buttons have an arrow part on the right, and passing from one part to the other leaves
    // the button's hover flag unchanged. With the edge at 476, a move from 470 to 480 therefore
    // asks for a redraw here. It has to run before lastHoverX takes the new x.
    auto crosses = [&](const Rect& r, float edge) { return r.contains(x, y) && ((lastHoverX < edge) != (x < edge)); };
    if (crosses(L::kBypass, L::kBypass.r() - 24) || crosses(L::kSolo, L::kSolo.r() - 24)) redraw = true;
    const bool phaseCross = crosses(L::kPhase, L::kPhase.r() - 26);
    lastHoverX = x;

    const bool ruler = ui::InRuler(x, y);
    int handle = -1;
    // The ruler wins over the hit handles, and a handle wins over the level lines below.
    // OnMouseDown ranks handles and lines the same way, so the highlighted item is the one a press
    // takes.
    if (d && !ruler && L::kWave.contains(x, y)) handle = ui::HitHandleAt(*d, x, y);
    const int lineHot = d && handle < 0 ? ui::LineAt(*d, x, y) : 0;
    const bool boxHot = amountField().contains(x, y);
    const bool setHot = L::kSettings.contains(x, y);
    if (setHot != settingsHot) {
        settingsHot = setHot;
        redraw = true;
    }
    const int row = settingsOpen ? ui::SettingsPanelHot(x, y) : 0;
    const int about = aboutOpen && ui::AboutLinkRect().contains(x, y) ? 1 : 0;
    if (row != settingsHotRow || about != aboutHot) {
        settingsHotRow = row;
        aboutHot = about;
        redraw = true;
    }
    // The About card covers the editor, so the tooltip goes and the hover states in the other
    // branch are left as they were.
    if (aboutOpen) {
        tooltip.clear();
    } else {
        if (d && ui::gTooltipsOn) {
            std::string t = ui::TooltipAt(*d, x, y);
            // The position is stored together with a new text, so the tooltip stays in place while
            // the pointer moves over the same item.
            if (t != tooltip) {
                tooltip = std::move(t);
                tooltipX = x;
                tooltipY = y;
                redraw = true;
            }
        }
        int link = -1;
        for (const auto& l : ui::gTrackLinkRects)
            if (l.rect.contains(x, y)) link = l.index;
        if (link != ui::gChipLinkHover) {
            ui::gChipLinkHover = link;
            redraw = true;
        }
        // Row of a scope panel under the pointer, or -1. Rows are 30 px high at a pitch of 34,
        // starting 14 px below the button: with the button's bottom at 40, row 1 covers y from 88
        // up to 118. The 4 px gaps between rows belong to none.
        auto rows = [&](const Rect& b, int n) {
            if (x < b.r() - 292 || x >= b.r() - 8) return -1;
            for (int r = 0; r < n; ++r)
                if (y >= b.b() + 14 + 34 * r && y < b.b() + 44 + 34 * r) return r;
            return -1;
        };
        const int sr = m && m->soloPanelOpen ? rows(L::kSolo, 2) : -1;
        const int br = m && m->bypassPanelOpen ? rows(L::kBypass, 3) : -1;
        if (sr != soloRowHot || br != bypassRowHot) {
            soloRowHot = sr;
            bypassRowHot = br;
            redraw = true;
        }
        bool rangeAmount = false;
        int range = 0;
        if (d && d->selectedCount >= 2) {
            const Rect r = ui::InspectorRect(*d);
            if (r.w > 0) {
                rangeAmount = rangeAmountField(r).contains(x, y);
                // 1 is the bleed button and 2 the reset button of the inspector for several hits;
                // the rectangles have to match the x ranges tested in OnMouseDown.
                if (Rect{r.x + 15, r.b() - 38, 111, 30}.contains(x, y)) range = 1;
                else if (Rect{r.x + 136, r.b() - 38, 100, 30}.contains(x, y)) range = 2;
            }
        }
        if (rangeAmount != ui::gRangeAmountHot || range != ui::gRangeHot) {
            ui::gRangeAmountHot = rangeAmount;
            ui::gRangeHot = range;
            redraw = true;
        }
        const int h = d && lineHot == 0 && !ruler && L::kWave.contains(x, y) && !d->hits.empty() ? handle : -1;
        if (ruler != rulerHot || h != hotHandle) {
            rulerHot = ruler;
            hotHandle = h;
            redraw = true;
        }
        if (boxHot != amountBoxHot) {
            amountBoxHot = boxHot;
            redraw = true;
        }
        if (cell != hotCell || focus != hotFocus || group != hotGroup || aHot != analyseHot || bHot != bypassHot ||
            sHot != soloHot || pHot != phaseHot || lineHot != hotLine || phaseCross) {
            hotCell = cell;
            hotFocus = focus;
            hotGroup = group;
            analyseHot = aHot;
            bypassHot = bHot;
            soloHot = sHot;
            phaseHot = pHot;
            hotLine = lineHot;
            redraw = true;
        }
    }
    // Passing false asks for a redraw without triggering the control's action, since changes reach
    // the model directly and not through the control's value.
    if (redraw) SetDirty(false);
    IControl::OnMouseOver(x, y, mod);
}

void EditorControl::OnMouseOut() {
    // LayoutEditor also runs this after a resize, because what lay under the pointer may have
    // moved.
    hotCell = hotFocus = hotGroup = -1;
    hotLine = 0;
    rulerHot = false;
    hotHandle = -1;
    amountBoxHot = settingsHot = false;
    ui::gRangeAmountHot = false;
    tooltip.clear();
    analyseHot = bypassHot = soloHot = phaseHot = false;
    SetDirty(false);
    IControl::OnMouseOut();
}

// ---- press

void EditorControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
    // Tests the areas from the topmost down: About card, open panels, tools, chips, inspector,
    // sliders, overview and last the main display. The first match takes the press and returns, so
    // moving a block changes which of two overlapping areas wins.
    layout();
    drag = kNone;
    // Any press closes the About card, and one on its link also opens the page. This comes before
    // the model is fetched, so the card can be closed without a model.
    if (aboutOpen) {
        aboutOpen = false;
        if (ui::AboutLinkRect().contains(x, y) && GetUI()) GetUI()->OpenURL(ui::kMakerUrl);
        SetDirty(false);
        return;
    }
    ViewModel* mp = cb.getModel ? cb.getModel() : nullptr;
    if (!mp) return;
    ViewModel& m = *mp;
    ui::ViewData& d = m.data;
    const float s = mod.S ? 0.1f : 1.0f;
    (void)s;
    auto done = [&] { SetDirty(false); };

    // While the phase panel is open it takes every press except those on the phase button, whose
    // own branch further down can then still switch the correction or close the panel.
    if (d.phasePanelOpen && !L::kPhase.contains(x, y)) {
        const ui::PhasePanelGeometry g = ui::PhasePanelLayout(d);
        if (!g.panel.contains(x, y) || g.closeBox.contains(x, y)) {
            // Both flags are set: the model's lasts beyond the next refresh, and the snapshot's
            // makes hit tests and drawing see the change before it.
            m.phasePanelOpen = d.phasePanelOpen = false;
            m.dirty = true;
        } else if (g.onOffButton.contains(x, y)) {
            if (d.phaseState == 2 && m.controller) {
                m.controller->setPhaseOn(!m.controller->phaseOn);
                m.dirty = true;
            }
        } else if (g.measureButton.contains(x, y)) {
            if (d.phaseState != 1 && m.controller) {
                m.controller->startKitPhase();
                m.dirty = true;
            }
        } else if (const int r = ui::PhasePanelRowAt(d, x, y); r >= 0) {
            // A switch works once the kit is measured and the track has a status of at least 2;
            // otherwise a press on it picks the track, like the rest of the row. Indexing d.tracks
            // relies on PhasePanelRowAt returning rows that exist.
            const int sw = ui::PhasePanelSwitchAt(d, x, y);
            if (sw >= 0 && d.phaseState == 2 && d.tracks[size_t(r)].phaseStatus >= 2) m.toggleTrackPhase(r, sw == 1);
            else m.pickTrack(r);
        }
        return done();
    }
    tooltip.clear();
    if (L::kSettings.contains(x, y)) {
        settingsOpen = !settingsOpen;
        return done();
    }
    // The open settings panel takes the press wherever it lands. Outside the panel the press
    // closes it and goes no further, so it cannot also change a control underneath.
    if (settingsOpen) {
        switch (ui::SettingsPanelHot(x, y)) {
        case 1: ui::gTooltipsOn = !ui::gTooltipsOn; break;
        case 2:
            if (GetUI()) GetUI()->OpenURL(ui::kManualUrl);
            break;
        case 3:
            settingsOpen = false;
            aboutOpen = true;
            break;
        default:
            if (!ui::SettingsPanelLayout().panel.contains(x, y)) settingsOpen = false;
        }
        return done();
    }
    // A press inside the panel but between its rows keeps the panel open; one outside closes it
    // and does nothing else. The solo button is left to its own branch below, where its arrow
    // closes the panel again.
    if (m.soloPanelOpen && !L::kSolo.contains(x, y)) {
        const Rect area{L::kSolo.r() - 300, L::kSolo.b() + 6, 300, 84};
        if (area.contains(x, y)) {
            if (const int r = ui::SoloPanelRowAt(x, y); r >= 0) m.toggleSoloScope(r);
        } else {
            m.soloPanelOpen = d.soloPanelOpen = false;
            m.dirty = true;
        }
        return done();
    }
    if (m.bypassPanelOpen && !L::kBypass.contains(x, y)) {
        const Rect area{L::kBypass.r() - 300, L::kBypass.b() + 6, 300, 136};
        if (area.contains(x, y)) {
            if (const int r = ui::BypassPanelRowAt(x, y); r >= 0) m.toggleBypassScope(r);
        } else {
            m.bypassPanelOpen = d.bypassPanelOpen = false;
            m.dirty = true;
        }
        return done();
    }
    if (L::kFocus.contains(x, y)) {
        m.setFocus(std::clamp(int((x - L::kFocus.x) / (L::kFocus.w / 5)), 0, 4));
        return done();
    }
    // Draw leaves these tools out in insert mode, so their areas must not react either.
    if (!d.insertMode) {
        if (L::kGroup.contains(x, y)) {
            m.setGroup(std::clamp(int((x - L::kGroup.x) / (L::kGroup.w / 9)), 0, 8));
            return done();
        }
        if (L::kAnalyse.contains(x, y)) {
            if (Group* g = m.shownGroup(); g && m.controller) m.controller->reanalyse(g);
            return done();
        }
    }
    if (L::kBypass.contains(x, y)) {
        // As an insert there is no choice of scope, so the arrow part of the button switches
        // bypass like the rest of it.
        if (!d.insertMode && x >= L::kBypass.r() - 24) {
            m.bypassPanelOpen = d.bypassPanelOpen = !m.bypassPanelOpen;
            m.dirty = true;
        } else {
            m.toggleBypass();
        }
        return done();
    }
    if (!d.insertMode) {
        if (L::kSolo.contains(x, y)) {
            if (x >= L::kSolo.r() - 24) {
                m.soloPanelOpen = d.soloPanelOpen = !m.soloPanelOpen;
                m.dirty = true;
            } else {
                m.toggleSolo();
            }
            return done();
        }
        if (L::kPhase.contains(x, y)) {
            if (x >= L::kPhase.r() - 26) {
                m.phasePanelOpen = d.phasePanelOpen = !m.phasePanelOpen;
                m.dirty = true;
            } else if (d.phaseState == 2 && m.controller) {
                m.controller->setPhaseOn(!m.controller->phaseOn);
                m.dirty = true;
            } else if (d.phaseState == 0) {
                // The first press starts the measurement and opens the panel. In state 1 a press
                // on the main part of the button changes nothing.
                if (m.controller) m.controller->startKitPhase();
                m.phasePanelOpen = d.phasePanelOpen = true;
                m.dirty = true;
            }
            return done();
        }
    }
    // The link marks are tested before the chips, so a mark lying on a chip gets the press. The
    // hover index is cleared because the link it named has been taken apart.
    for (const auto& l : ui::gTrackLinkRects)
        if (l.rect.contains(x, y)) {
            m.unlinkTracks(l.index);
            ui::gChipLinkHover = -1;
            return done();
        }
    for (size_t i = 0; i < ui::gTrackChipRects.size(); ++i) {
        if (!ui::gTrackChipRects[i].contains(x, y)) continue;
        // With Ctrl held, the pressed chip is linked to the shown track at once. Without it the
        // release decides: OnMouseUp links when the chip is dropped on another one and otherwise
        // shows the track.
        if (mod.C) {
            int shown = -1;
            for (size_t t = 0; t < d.tracks.size(); ++t)
                if (d.tracks[t].shown) shown = int(t);
            if (shown >= 0 && shown != int(i)) m.linkTracks(int(i), shown);
        } else {
            drag = kChip;
            ui::gChipDragFrom = int(i);
            ui::gChipDropOn = -1;
        }
        return done();
    }
    if (L::kMeters.contains(x, y)) {
        if (cb.resetClips) cb.resetClips();
        return done();
    }
    if (L::kMeasure.contains(x, y)) {
        // The left half gives 0 and the right half 1: with a width of 80, x offsets from 40
        // upwards choose 1.
        m.setMeasure(int((x - L::kMeasure.x) / (L::kMeasure.w / 2)) > 0 ? 1 : 0);
        return done();
    }
    const Rect r = ui::InspectorRect(d);
    if (r.w > 0 && r.contains(x, y)) {
        // The strip of buttons along the inspector's bottom, 30 px high and 8 px above the edge.
        const bool band = y >= r.b() - 38 && y < r.b() - 8;
        if (d.selectedCount < 2) {
            const float step = mod.S ? 0.1f : 0.5f;
            if (band) {
                if (x >= r.x + 15 && x < r.x + 45) m.nudgeSelected(-step);
                else if (x >= r.x + 45 && x < r.x + 159) {
                    // The value between the two step buttons is dragged from its present gain. A
                    // double-click on the same rectangle opens the typed entry instead.
                    drag = kHitGain;
                    pressY = y;
                    pressValue = d.selectedIndex >= 0 ? d.selectedEditDb : 0;
                } else if (x >= r.x + 159 && x < r.x + 189) m.nudgeSelected(step);
                else if (x >= r.x + 201 && x < r.x + 312) m.toggleSelectedBleed();
                else if (x >= r.x + 321 && x < r.x + 441) m.toggleSelectedBypass();
            }
            return done();
        }
        if (rangeAmountField(r).contains(x, y)) {
            drag = kAmountField;
            amountPressX = x;
            pressY = y;
            // Knob 3 runs from -1 to 1, while the drag works on a position from 0 to 1: a value of
            // 0.2 gives 0.6.
            pressValue = (m.getKnob(3) + 1) / 2;
            return done();
        }
        if (band && x >= r.x + 15 && x < r.x + 126) {
            // Makes the selection uniform: bleed is removed if all selected hits have it, and
            // otherwise set on all of them.
            m.setSelectionBleed(!d.allSelectedBleed);
            return done();
        }
        if (band && x >= r.x + 136 && x < r.x + 236) {
            m.resetSelection();
            return done();
        }
        return;
    }
    if (const int n = L::LimitAt(x, y); n >= 0) {
        drag = kCell;
        dragKnob = n;
        // The knob jumps to the pointer on the press, and OnMouseDrag goes on from there with
        // dragKnob.
        m.setKnobNorm(n, L::LimitFrac(n, x));
        return done();
    }
    if (L::gAmountScope.contains(x, y)) {
        if (m.inspected != ViewModel::kNone) {
            m.inspected = ViewModel::kNone;
            m.selection.clear();
            m.dirty = true;
            m.refresh();
        }
        return done();
    }
    if (amountField().contains(x, y)) {
        // The field is dragged relative to the press and does not jump, unlike the slider below,
        // which goes to the pointer.
        drag = kAmountField;
        amountPressX = x;
        pressY = y;
        pressValue = (m.getKnob(3) + 1) / 2;
        return done();
    }
    if (L::kAmount.contains(x, y)) {
        drag = kAmountSlider;
        m.setKnobNorm(3, std::clamp((x - L::kAmountTrack.x) / L::kAmountTrack.w, 0.0f, 1.0f));
        return done();
    }
    if (L::kOverview.contains(x, y)) {
        // The mode has to be set before the call, because OnMouseDrag acts on it; the call makes
        // the view jump to the pressed place without waiting for a movement.
        drag = kOverviewDrag;
        OnMouseDrag(x, y, 0, 0, mod);
        return;
    }
    // A handle lying on a level line keeps the press, since otherwise the hit under the line could
    // not be dragged.
    const bool onHandle = L::kWave.contains(x, y) && !ui::InRuler(x, y) && ui::HitHandleAt(d, x, y) >= 0;
    if (!onHandle) {
        if (const int line = ui::LineAt(d, x, y); line != 0) {
            drag = kLine;
            dragLine = line;
            return done();
        }
    }
    // If the host cannot move its playhead, the press falls through to the ruler or the display
    // below. The model's scrubbing flag stays set until the button is released.
    if (ui::PlayheadGrabAt(x, y) && hostCanLocate(m)) {
        drag = kPlayhead;
        m.scrubbing = true;
        m.lastLocatorRequest = -1;
        return done();
    }
    // A drag from the ruler selects a span of time whatever its height, and a plain click moves
    // the playhead. With Alt or Ctrl held the press goes on to the panning branch instead.
    if (ui::InRuler(x, y) && !mod.A && !mod.C) {
        drag = kSelect;
        rulerDrag = true;
        boxInWave = false;
        pressSetsLocator = hostCanLocate(m);
        pressHit = -1;
        pressX = x;
        boxX0 = boxX1 = clampX(x);
        boxY0 = boxY1 = clampY(y);
        return done();
    }
    if (!L::kMain.contains(x, y)) return;
    if (mod.A || mod.C) {
        drag = kPan;
        panX = x;
        return done();
    }
    if (const int h = ui::HitHandleAt(d, x, y); h >= 0 && L::kWave.contains(x, y)) {
        // Shift extends the selection from the inspected hit to this one. Without Shift, a hit
        // that is part of a multiple selection moves the whole selection, and any other hit is
        // inspected alone and its gain dragged.
        if (mod.S && m.inspected != ViewModel::kNone) {
            m.selectRangeTo(h);
        } else if (d.selectedCount >= 2 && d.hits[size_t(h)].selected) {
            drag = kNudge;
            pressY = y;
            // Called once per drag, because each later setSelectionNudge passes the whole offset
            // since the press and not a step.
            m.beginSelectionNudge();
        } else {
            // The hit is remembered by its position and not by its index, which may name another
            // hit after the snapshot is rebuilt.
            m.inspected = size_t(h) < m.hitPositions.size() ? m.hitPositions[size_t(h)] : ViewModel::kNone;
            m.selection.clear();
            m.dirty = true;
            drag = kHitGain;
            pressY = y;
            // The refresh has to come before the next line: until then selectedEditDb still
            // belongs to the hit inspected before, and the drag would start from that hit's gain.
            m.refresh();
            pressValue = m.data.selectedIndex >= 0 ? m.data.selectedEditDb : 0;
        }
        return done();
    }
    const bool inWave = L::kWave.contains(x, y);
    const int t = inWave ? m.hitAt(x) : -1;
    if (inWave && mod.S && t >= 0 && m.inspected != ViewModel::kNone) {
        m.selectRangeTo(t);
        return done();
    }
    drag = kSelect;
    rulerDrag = false;
    pressX = x;
    // The hit under x is kept for the release, which inspects it if the press turns out to be a
    // click.
    pressHit = t;
    boxInWave = inWave;
    boxX0 = boxX1 = clampX(x);
    boxY0 = boxY1 = clampY(y);
    // Level at the pointer: with a floor of -48, a point at 0.95 of the way out gives -48 * 0.05 =
    // -2.4 dB. With the ceiling at -6 that lies above it, where a click moves the playhead instead
    // of inspecting a hit.
    const float level = d.floorDb * (1 - levelT(y));
    pressSetsLocator = inWave && !mod.S && level > d.ceilingDb && hostCanLocate(m);
    if (pressSetsLocator) pressHit = -1;
    done();
}

// Most gestures are worked out from the values stored at the press, not from the movement since
// the last event, so rounding does not add up. Shift makes gain and amount field drags ten times
// finer.
void EditorControl::OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) {
    layout();
    ViewModel* mp = cb.getModel ? cb.getModel() : nullptr;
    if (!mp) return;
    ViewModel& m = *mp;
    const float k = mod.S ? 0.1f : 1.0f;
    switch (drag) {
    // 0.1 dB per pixel, upwards louder: from 1.5 dB, 20 px up gives 3.5 dB, or 1.7 dB with Shift.
    case kHitGain: setGain(m, std::clamp(roundTenth((pressY - y) * 0.1f * k + pressValue), -24.0f, 24.0f)); break;
    case kNudge: m.setSelectionNudge((pressY - y) * 0.1f * k); break;
    case kPan:
        // The view moves against the pointer, so the wave follows it: 100 px to the right on a
        // 1000 px wave showing 4 s starts the view 0.4 s earlier. This gesture works in steps, so
        // panX has to follow x.
        m.viewStartSource -= (x - panX) / L::kWave.w * m.viewLength;
        m.dirty = true;
        panX = x;
        break;
    case kOverviewDrag: {
        const float frac = std::clamp((x - L::kOverview.x - 4) / (L::kOverview.w - 8), 0.0f, 1.0f);
        // Centres the view on the pointer: halfway along the overview of a 60 s source, a 4 s view
        // starts at 28 s.
        m.viewStartSource = frac * sourceSeconds(m) - m.viewLength / 2;
        m.dirty = true;
        break;
    }
    case kLine: m.setLineDb(dragLine, m.data.floorDb - levelT(y) * m.data.floorDb); break;
    case kAmountSlider: m.setKnob(3, std::clamp((x - L::kAmountTrack.x) / L::kAmountTrack.w, 0.0f, 1.0f) * 2 - 1); break;
    case kAmountField:
        // 300 px cover the whole range, and moving up or right both raise the value. From position
        // 0.5, 30 px up and 30 px right give 0.5 + 60 / 300 = 0.7, which is 0.4 on the knob's
        // scale of -1 to 1.
        m.setKnob(3, std::clamp(((pressY - y) + (x - amountPressX)) / 300 * k + pressValue, 0.0f, 1.0f) * 2 - 1);
        break;
    case kCell: {
        // kCellOfKnob holds -1 for a knob without a cell, and that must not be used to index
        // gCells.
        const int cell = dragKnob >= 0 && dragKnob < 12 ? L::kCellOfKnob[dragKnob] : -1;
        if (cell >= 0) {
            const Rect& c = L::gCells[cell];
            const float frac = std::clamp((x - (c.x + 12)) / (c.w - 24), 0.0f, 1.0f);
            const KnobSpec& ks = knobSpec(dragKnob);
            // Interpolates from the start value a to the end value b, which also works for a knob
            // whose values fall from left to right.
            m.setKnob(dragKnob, ks.a + (ks.b - ks.a) * frac);
        }
        break;
    }
    case kSelect: {
        const float x1 = clampX(x), y1 = clampY(y);
        if (boxInWave) {
            // Movement of up to 3 px does not select, so a slightly unsteady click remains a
            // click. Beyond that the hits are selected anew from the whole box on each movement.
            if (std::fabs(x1 - boxX0) > 3 || std::fabs(y1 - boxY0) > 3) m.selectBox(boxX0, x1, boxY0, y1);
        } else if (std::fabs(x1 - boxX0) > 3) {
            m.selectSpan(boxX0, x1);
        }
        boxX1 = x1;
        boxY1 = y1;
        break;
    }
    case kPlayhead: playheadTo(m, x); break;
    case kChip: {
        int on = -1;
        for (size_t i = 0; i < ui::gTrackChipRects.size(); ++i)
            if (ui::gTrackChipRects[i].contains(x, y)) on = int(i);
        // The chip under the pointer, or -1 between chips; the release reads it to choose between
        // linking and showing a track.
        ui::gChipDropOn = on;
        break;
    }
    default: break;
    }
    SetDirty(false);
}

// Settles what depends on where the press ended: a click or a box, and a chip dropped or picked.
// Gains, knobs, lines and the view have already been changed during the drag.
void EditorControl::OnMouseUp(float x, float y, const IMouseMod&) {
    layout();
    ViewModel* m = cb.getModel ? cb.getModel() : nullptr;
    if (m) {
        if (drag == kSelect) {
            // The height matters for a box in the wave but not for a span, where a release at
            // another y still counts as a click.
            const bool click = std::fabs(x - pressX) < 3 && (!boxInWave || std::fabs(clampY(y) - boxY0) < 3);
            if (click) {
                if (pressSetsLocator) {
                    m->setLocatorAt(clampX(pressX));
                } else if (!rulerDrag) {
                    // A click on empty wave has pressHit -1, which clears the inspected hit and
                    // the selection. A ruler click without a host that can locate leaves them as
                    // they are.
                    m->inspected = pressHit >= 0 && size_t(pressHit) < m->hitPositions.size()
                                       ? m->hitPositions[size_t(pressHit)]
                                       : ViewModel::kNone;
                    m->selection.clear();
                    m->dirty = true;
                    m->refresh();
                }
            }
        } else if (drag == kChip) {
            // gChipDropOn is set by movement alone, so a press and release without any leaves it
            // at -1 and picks the chip. A drop outside the chips, or back on the same one, picks
            // it too.
            if (ui::gChipDropOn >= 0 && ui::gChipDropOn != ui::gChipDragFrom) {
                m->linkTracks(ui::gChipDragFrom, ui::gChipDropOn);
            } else if (ui::gChipDragFrom >= 0 && size_t(ui::gChipDragFrom) < m->trackSources.size()) {
                SkarnAudioSource* s = m->trackSources[size_t(ui::gChipDragFrom)];
                // trackSources holds bare pointers, so the controller is asked whether the source
                // is still valid before it is shown.
                if (m->controller && m->controller->isValidAudioSource(s)) {
                    m->pickedSource = s;
                    if (s != m->source) {
                        m->source = s;
                        m->inspected = ViewModel::kNone;
                        m->selection.clear();
                        // The old range, like the inspected position, belongs to the previous
                        // source. While viewLength is 0, playheadTo and the wheel zoom do nothing.
                        m->viewStartSource = m->viewLength = 0;
                        m->dirty = true;
                    }
                }
            }
        } else if (drag == kPlayhead) {
            m->scrubbing = false;
            m->lastLocatorRequest = -1;
        }
    }
    // Done without a model too, so that no gesture stays active after the button is released.
    rulerDrag = pressSetsLocator = false;
    pressHit = -1;
    ui::gChipDropOn = ui::gChipDragFrom = -1;
    drag = kNone;
    SetDirty(false);
}

void EditorControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    layout();
    // The second press of a double-click arrives here and not in OnMouseDown, so areas without a
    // double-click action pass it on; quick repeated presses on a button then count singly.
    if (aboutOpen) return OnMouseDown(x, y, mod);
    ViewModel* mp = cb.getModel ? cb.getModel() : nullptr;
    if (!mp) return;
    ViewModel& m = *mp;
    const ui::ViewData& d = m.data;
    const Rect r = ui::InspectorRect(d);
    char buf[32];
    if (d.selectedCount >= 2 && r.w > 0 && rangeAmountField(r).contains(x, y)) {
        const Rect f = rangeAmountField(r);
        // The amount is typed in percent: 0.4 opens the field with "40", and OnTextEntryCompletion
        // divides by 100 again.
        std::snprintf(buf, sizeof buf, "%.0f", double(m.getKnob(3)) * 100);
        return openEntry(IRECT::MakeXYWH(f.x, f.y, f.w, f.h), 18, buf, 0);
    }
    if (amountField().contains(x, y)) {
        const Rect f = amountField();
        std::snprintf(buf, sizeof buf, "%.0f", double(m.getKnob(3)) * 100);
        return openEntry(IRECT::MakeXYWH(f.x, f.y, f.w, f.h), 18, buf, 0);
    }
    if (r.w > 0 && r.contains(x, y)) {
        // A second quick press in the inspector for several hits is dropped, so that a
        // double-click on the bleed button does not switch it there and back.
        if (d.selectedCount >= 2) return;
        const Rect f{r.x + 45, r.b() - 38, 114, 30};
        if (f.contains(x, y)) {
            std::snprintf(buf, sizeof buf, "%.1f", double(d.selectedIndex >= 0 ? d.selectedEditDb : 0.0f));
            return openEntry(IRECT::MakeXYWH(f.x, f.y, f.w, f.h), 16, buf, 1);
        }
        return OnMouseDown(x, y, mod);
    }
    // Has to come before the amount area, so that a double-click on the scope label does not reset
    // the amount.
    if (L::gAmountScope.contains(x, y)) return;
    if (L::kAmount.contains(x, y)) {
        m.resetKnob(3);
        return SetDirty(false);
    }
    if (const int n = L::LimitAt(x, y); n >= 0) {
        m.resetKnob(n);
        return SetDirty(false);
    }
    if (L::kWave.contains(x, y)) {
        if (const int h = ui::HitHandleAt(d, x, y); h >= 0) {
            // Inspects the hit and refreshes before resetSelected, so that the reset falls on the
            // hit under the pointer and not on an earlier selection.
            m.inspected = size_t(h) < m.hitPositions.size() ? m.hitPositions[size_t(h)] : ViewModel::kNone;
            m.selection.clear();
            m.dirty = true;
            m.refresh();
            m.resetSelected();
            return SetDirty(false);
        }
    }
    if (L::kMain.contains(x, y)) {
        drag = kNone;
        rulerDrag = pressSetsLocator = false;
        pressHit = -1;
        // If the playhead cannot be set, the double-click goes on as an ordinary press.
        if (m.setLocatorAt(x)) return SetDirty(false);
    }
    OnMouseDown(x, y, mod);
}

void EditorControl::OnTextEntryCompletion(const char* str, int) {
    ViewModel* m = cb.getModel ? cb.getModel() : nullptr;
    if (!m || !str) return;
    double v = 0;
    // "nan" and other words are no number: they would pass the clamps as NaN gains.
    if (!ui::ParseTypedNumber(str, v)) return;
    // Kind 1 is a gain in dB, limited before it is rounded to tenths; otherwise the number is a
    // percentage, so "40" sets the amount to 0.4 and "250" is held at 100.
    if (entryKind == 1) {
        entryKind = 0;
        setGain(*m, roundTenth(std::clamp(float(v), -24.0f, 24.0f)));
    } else {
        m->setKnob(3, std::clamp(float(v), -100.0f, 100.0f) / 100.0f);
    }
    SetDirty(false);
}

void EditorControl::OnMouseWheel(float x, float y, const IMouseMod& mod, float delta) {
    layout();
    if (aboutOpen) return;
    ViewModel* mp = cb.getModel ? cb.getModel() : nullptr;
    if (!mp) return;
    ViewModel& m = *mp;
    const ui::ViewData& d = m.data;
    const Rect r = ui::InspectorRect(d);
    // Share of a knob's range per unit of wheel movement: 2 percent, or 0.2 percent with Shift.
    const float q = mod.S ? 0.002f : 0.02f;
    const bool oneHit = d.selectedIndex >= 0 && size_t(d.selectedIndex) < d.hits.size() && d.selectedCount < 2;
    if (oneHit && r.w > 0 && r.contains(x, y)) {
        // Takes the direction of the wheel and not its size: one event changes the gain by 0.5 dB,
        // or by 0.1 dB with Shift.
        const float step = (delta > 0 ? 1.0f : -1.0f) * (mod.S ? 0.1f : 0.5f);
        setGain(m, std::clamp(roundTenth(currentGain(m) + step), -24.0f, 24.0f));
    } else if (d.selectedCount >= 2 && r.w > 0 && r.contains(x, y)) {
        m.setKnob(3, std::clamp((m.getKnob(3) + 1) / 2 + delta * q, 0.0f, 1.0f) * 2 - 1);
    } else if (L::kMain.contains(x, y) || L::kOverview.contains(x, y)) {
        if (mod.S) {
            // Scrolls by 40 px of the wave per wheel unit: at 1000 px for 4 s that is 0.16 s,
            // towards the start when the wheel turns up.
            m.viewStartSource += delta * -40.0 / L::kWave.w * m.viewLength;
            m.dirty = true;
        } else if (m.source && m.viewLength > 0) {
            // The source time under the pointer, which the zoom keeps in place.
            const double o = (x - L::kWave.x) / L::kWave.w * m.viewLength + m.viewStartSource;
            double len = m.viewLength * (delta > 0 ? 0.8 : 1.25);
            // Keeps the view between 50 ms and the length of the source. For a source shorter than
            // 50 ms the lower limit wins; std::clamp would be undefined there, with its bounds the
            // wrong way round.
            len = len < 0.05 ? 0.05 : std::min(len, sourceSeconds(m));
            // Scales the distance from the start to the pointer with the length: a view from 2 s
            // of 4 s with the pointer at 3 s becomes 3.2 s long and starts at 3 - 1 * 3.2 / 4 =
            // 2.2 s. It needs the old viewLength, so the new one is stored afterwards.
            m.viewStartSource = o - (o - m.viewStartSource) * len / m.viewLength;
            m.viewLength = len;
            m.dirty = true;
        }
    } else if (const int n = L::LimitAt(x, y); n >= 0) {
        const KnobSpec& ks = knobSpec(n);
        const float v = m.getKnob(n);
        // Moves the value as a share of its range, so one wheel unit covers the same distance on
        // knobs with different units.
        m.setKnob(n, ks.a + (ks.b - ks.a) * std::clamp((v - ks.a) / (ks.b - ks.a) + delta * q, 0.0f, 1.0f));
    } else if (L::kAmount.contains(x, y)) {
        m.setKnobNorm(3, (m.getKnob(3) + 1) / 2 + delta * q);
    } else {
        return;
    }
    SetDirty(false);
}

bool EditorControl::OnKeyDown(float, float, const iplug::IKeyPress& key) {
    layout();
    // False hands the key back, so the arrows are not consumed while the About card is open or the
    // model is absent.
    if (aboutOpen) return false;
    ViewModel* mp = cb.getModel ? cb.getModel() : nullptr;
    if (!mp) return false;
    ViewModel& m = *mp;
    const float step = key.S ? 0.1f : 0.5f;
    // Codes 37 to 40 are the arrow keys: left and right step through the hits, up and down change
    // the gain. Up and down count as handled even when no hit is inspected and setGain changes
    // nothing.
    switch (key.VK) {
    case 37: m.selectNeighbour(-1); break;
    case 39: m.selectNeighbour(+1); break;
    case 38: setGain(m, std::clamp(roundTenth(currentGain(m) + step), -24.0f, 24.0f)); break;
    case 40: setGain(m, std::clamp(roundTenth(currentGain(m) - step), -24.0f, 24.0f)); break;
    default: return false;
    }
    SetDirty(false);
    return true;
}

// ---- drawing

bool EditorControl::IsDirty() {
    // While the host plays, each query asks for a new frame, because the playhead is advanced by
    // tickPlayhead inside Draw. Otherwise a redraw waits for SetDirty.
    if (cb.getModel)
        if (ViewModel* m = cb.getModel(); m && m->data.playing && m->data.playhead >= 0) return true;
    return IControl::IsDirty();
}

void EditorControl::Draw(IGraphics& g) {
    // Paints from back to front: the open panels come after the controls they may cover, then the
    // tooltip and last the About card.
    layout();
    NVGcontext* vg = static_cast<NVGcontext*>(g.GetDrawContext());
    ViewModel* m = cb.getModel ? cb.getModel() : nullptr;
    nvgSave(vg);
    if (m) {
        // The snapshot has to be rebuilt before anything is drawn from it, and the playhead is
        // advanced on the fresh values.
        if (m->outOfDate()) m->refresh();
        m->tickPlayhead();
        const ui::ViewData& d = m->data;
        ui::DrawBackground(vg, d);
        ui::DrawSegmented(vg, L::kFocus, ui::FocusItems, 5, d.focus, hotFocus, 8.5f, ui::col::cyan);
        if (!d.insertMode) {
            ui::DrawGroupSelector(vg, L::kGroup, d.groupId, hotGroup, 8.5f);
            ui::DrawButton(vg, L::kAnalyse, L::kCompactTools ? "" : "ANALYSE", analyseHot, ui::col::cyan);
            ui::DrawPhaseButton(vg, L::kPhase, d.phaseState, d.phaseProgress, d.phaseOn, phaseHot,
                                phaseHot && lastHoverX >= L::kPhase.r() - 26, d.phasePanelOpen);
            ui::DrawSoloButton(vg, L::kSolo, d, soloHot, soloHot && lastHoverX >= L::kSolo.r() - 24);
        }
        ui::DrawBypassButton(vg, L::kBypass, d, bypassHot, bypassHot && lastHoverX >= L::kBypass.r() - 24);
        // A dragged line stays highlighted when the pointer leaves it.
        const int activeLine = drag == kLine ? dragLine : hotLine;
        // Hover counts while no button is held. During a gain drag the inspected hit stays
        // highlighted, and in other gestures none is.
        const int activeHit = drag == kNone ? hotHandle : drag == kHitGain ? d.selectedIndex : -1;
        ui::DrawMainDisplay(vg, d, activeLine, activeHit, rulerHot || (drag == kSelect && rulerDrag), &pictures);
        if (drag == kSelect) {
            if (boxInWave) {
                // The same 3 px limit as in OnMouseDrag, so the box is drawn when it also selects.
                if (std::fabs(boxX1 - boxX0) > 3 || std::fabs(boxY1 - boxY0) > 3) {
                    nvgBeginPath(vg);
                    nvgRect(vg, std::min(boxX0, boxX1), std::min(boxY0, boxY1), std::fabs(boxX1 - boxX0),
                            std::fabs(boxY1 - boxY0));
                    nvgFillColor(vg, ui::col::rgba(92, 222, 120, 22));
                    nvgFill(vg);
                    nvgStrokeColor(vg, ui::col::rgba(92, 222, 120, 220));
                    nvgStrokeWidth(vg, 1);
                    nvgStroke(vg);
                }
            } else if (std::fabs(boxX1 - boxX0) > 3) {
                nvgBeginPath(vg);
                // A span ignores the pointer's height, so its box covers the wave and reaches down
                // to 1 px above the bottom of the main area.
                nvgRect(vg, std::min(boxX0, boxX1), L::kWave.y, std::fabs(boxX1 - boxX0), L::kMain.b() - 1 - L::kWave.y);
                nvgFillColor(vg, ui::col::rgba(255, 255, 255, 14));
                nvgFill(vg);
                nvgStrokeColor(vg, ui::col::rgba(255, 255, 255, 90));
                nvgStrokeWidth(vg, 1);
                nvgStroke(vg);
            }
        }
        ui::DrawInspector(vg, d);
        ui::DrawOverview(vg, d);
        ui::DrawAmountSlider(vg, d, drag == kAmountSlider || drag == kAmountField || hotCell == 3,
                             drag == kAmountField || amountBoxHot);
        ui::DrawKnobs(vg, d, hotCell);
        ui::DrawMeters(vg, cb.getMeters ? cb.getMeters() : ui::MeterView{});
        ui::DrawPhasePanel(vg, d, phaseRowHot);
        ui::DrawBypassPanel(vg, d, bypassRowHot);
        ui::DrawSoloPanel(vg, d, soloRowHot);
        ui::DrawSettingsButton(vg, settingsOpen, settingsHot);
        ui::DrawSettingsPanel(vg, settingsOpen, settingsHotRow, d.status);
        if (drag == kNone && !settingsOpen && !aboutOpen) ui::DrawTooltip(vg, tooltip, tooltipX, tooltipY);
    }
    // Drawn outside the model's block, because the card opens and closes without one.
    if (aboutOpen) ui::DrawAbout(vg, aboutHot);
    nvgRestore(vg);
}

// ---- installation

void LayoutEditor(IGraphics* g, const EditorCallbacks& callbacks) {
    if (!g) return;
    // The first layout of a graphics context loads the faces and attaches the control; later ones
    // find controls present and fit the existing one to the new size, which keeps its state.
    if (g->NControls() == 0) {
        g->LoadFont("Michroma", "Michroma-Regular.ttf");
        g->LoadFont("Saira", "Saira-Medium.ttf");
        g->LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
        g->EnableMouseOver(true);
        // The graphics context takes ownership of the control. Tag 0 is how later layouts find it
        // again.
        g->AttachControl(new EditorControl(IRECT(0, 0, float(g->Width()), float(g->Height())), callbacks), 0);
        g->SetSizeConstraints(1100, 4096, 440, 2400);
        // Size mode changes the window's dimensions and not the drawing scale, so the regions are
        // laid out anew for the larger area.
        g->AttachCornerResizer(EUIResizerMode::Size, true, COLOR_TRANSLUCENT, COLOR_BLACK, COLOR_BLACK, 20);
        return;
    }
    if (IControl* c = g->GetControlWithTag(0)) {
        // Updates mRECT, from which layout() takes the size for the regions.
        c->SetTargetAndDrawRECTs(IRECT(0, 0, float(g->Width()), float(g->Height())));
        c->OnMouseOut();
    }
}

void InstallEditor(iplug::IPlugAPIBase& plug, EditorCallbacks callbacks) {
    GraphicsEditorConfig config;
    config.width = kEditorWidth;
    config.height = kEditorHeight;
    config.fps = kEditorFps;
    config.scale = 1.0f;
    // The lambda keeps its own copy of the callbacks, since layouts run after this function has
    // returned.
    config.layout = [callbacks](IGraphics* g) { LayoutEditor(g, callbacks); };
    InstallGraphicsEditor(plug, std::move(config));
}

}  // namespace skarn
