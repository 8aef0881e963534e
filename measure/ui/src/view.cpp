// Pointer input of the full-window view.
#include "sk_ui/strakel_view.h"

#include <algorithm>
#include <cmath>

#include "igraphics/IGraphics.h"

namespace sk_ui {

using iplug::igraphics::IColor;
using iplug::igraphics::IMouseMod;
using iplug::igraphics::IRECT;
using iplug::igraphics::IText;

namespace {

// Command-click (left and right together) or Ctrl-click.
bool IsResetClick(const IMouseMod& mod) { return (mod.L && mod.R) || mod.C; }

// The track begins 8 inside the hit area at either end. For an area at x = 100 with width 216, a
// pointer at 208 gives 100 / 200 = 0.5; positions beyond the ends give 0 or 1.
double SliderShare(const Rect& hit, float pointerX) {
    return std::clamp(double(pointerX - (hit.x + 8)) / double(hit.w - 16), 0.0, 1.0);
}

}  // namespace

// Maps the track to -60 to 0 dB in steps of 0.5: a share of 0.704 gives -17.76, which rounds to
// -18.
double LevelAt(const Rect& hit, float pointerX) {
    const double v = -60 + 60 * SliderShare(hit, pointerX);
    return std::round(2 * v) / 2;
}

double ToneAt(const Rect& hit, float pointerX) {
    // The share runs over three decades on a log scale, so the middle of the track is about 632
    // Hz.
    double f = 20 * std::pow(1000.0, SliderShare(hit, pointerX));
    // Snaps to 24 steps per octave counted from 1 kHz, which makes 1000 itself a step. The 632 Hz
    // above move to 629.96.
    f = 1000 * std::pow(2.0, std::round(24 * std::log2(f / 1000)) / 24);
    // The snapping can step past the range: the right end of the track gives about 20159, which is
    // cut to 20000.
    f = std::clamp(f, 20.0, 20000.0);
    // q is the unit of the third significant digit: 1 for 629.96, which gives 630, and 100 for
    // 12345, which gives 12300.
    const double q = std::pow(10.0, std::floor(std::log10(f)) - 2);
    return q * std::round(f / q);
}

StrakelView::StrakelView(const IRECT& bounds, ViewHost& host) : IControl(bounds), app(host) {}

// The host must already be held by ownedHost when app is set up from it. Members are initialised
// in the order of their declaration, so ownedHost has to stay declared before app in the class.
StrakelView::StrakelView(const IRECT& bounds, std::unique_ptr<ViewHost> host)
    : IControl(bounds), ownedHost(std::move(host)), app(*ownedHost) {}

// Keeps the pointer relative to the view's corner, the coordinates in which DrawInto lets the hit
// areas be recorded. Level(), Tone() and the drags read these fields, so it must run before them.
void StrakelView::StorePointer(float x, float y) {
    pointerX = x - mRECT.L;
    pointerY = y - mRECT.T;
}

// The inverse of StorePointer's shift. It also goes from a corner with a size to the four edges
// that IRECT holds.
IRECT StrakelView::ToWindow(const Rect& r) const {
    return IRECT(r.x + mRECT.L, r.y + mRECT.T, r.x + r.w + mRECT.L, r.y + r.h + mRECT.T);
}

// Searches the areas in ui.hits from the last one, the topmost, backwards. The out parameter is
// written only when the result is true.
bool StrakelView::HitAt(float x, float y, Hit& out) const {
    const float px = x - mRECT.L, py = y - mRECT.T;
    for (auto it = ui.hits.rbegin(); it != ui.hits.rend(); ++it) {
        if (!it->rect.Contains(px, py)) continue;
        if (!it->enabled) return false;  // a disabled area swallows the click
        out = *it;
        return true;
    }
    return false;
}

void StrakelView::Draw(iplug::igraphics::IGraphics& g) { DrawInto(g.GetNVGContext()); }

void StrakelView::DrawInto(NVGcontext* vg) {
    // Starts from an empty state, lets the host fill it and then sets the view's own fields. These
    // come last so that the host cannot overwrite the pointer, drag or scroll values.
    state = UiState{};
    app.FillState(state);
    state.pointerX = pointerX;
    state.pointerY = pointerY;
    state.dragSlot = dragSlot;
    state.dragY = dragY;
    state.notesScroll = notesScroll;
    nvgSave(vg);
    // Moves the origin to the view's corner, so ui draws from 0, 0; the save and restore keep this
    // shift from the caller.
    nvgTranslate(vg, mRECT.L, mRECT.T);
    ui.Draw(vg, mRECT.W(), mRECT.H(), state);
    nvgRestore(vg);
}

void StrakelView::Fire(const Hit& hit, bool doubleClick) {
    app.OnAction(hit.act, hit.index, *this, ToWindow(hit.rect), doubleClick);
    Redraw();
}

// Takes the position from the stored pointerX, not from an argument, so the mouse handler must
// have called StorePointer for this event.
void StrakelView::Level(const Hit& hit) {
    app.SetLevel(LevelAt(hit.rect, pointerX));
    Redraw();
}

void StrakelView::Tone(const Hit& hit) {
    app.SetTone(ToneAt(hit.rect, pointerX));
    Redraw();
}

// Mode and index are remembered because OnTextEntryCompletion gets just the string; they tell the
// host what the text was for.
void StrakelView::EditText(int mode, int index, const Rect& r, const std::string& initial) {
    editMode = mode;
    editIndex = index;
    // The text takes 36 % of the field's height but at least 14: a field 50 high gets 18.
    const IText style(std::max(0.36f * r.h, 14.0f), IColor(255, 255, 255, 255), "Saira",
                      iplug::igraphics::EAlign::Near, iplug::igraphics::EVAlign::Middle, 0, IColor(255, 26, 28, 31),
                      IColor(255, 240, 241, 243));
    IRECT box = ToWindow(r);
    box = IRECT(box.L + 2, box.T + 2, box.R - 2, box.B - 2);
    if (GetUI()) GetUI()->CreateTextEntry(*this, style, box, initial.c_str(), 0);
}

void StrakelView::OnTextEntryCompletion(const char* str, int) {
    // A null string passes nothing to the host. The mode then goes back to -1, so a further
    // completion without a new EditText is ignored.
    if (str && editMode >= 0) app.OnTextEntered(editMode, editIndex, str);
    editMode = -1;
    Redraw();
}

// Works in three stages: reset clicks on the plot and the toggles, then controls that start a drag
// or set a value at once, then the plain action through Fire(). Sliders handle their reset in the
// second stage.
void StrakelView::OnMouseDown(float x, float y, const IMouseMod& mod) {
    StorePointer(x, y);
    Hit hit;
    if (!HitAt(x, y, hit)) return;
    const bool reset = IsResetClick(mod);
    if (reset) {
        switch (hit.act) {
            case Act::PlotArea:
                app.SetZoom(0, 1);
                Redraw();
                return;
            case Act::Difference:
            case Act::MatchLevel:
            case Act::Phase:
            case Act::DecayView:
            case Act::ZoomReset:
            case Act::StaticCurve:
                app.ResetToDefault(hit.act);
                Redraw();
                return;
            default: break;
        }
    }
    switch (hit.act) {
        case Act::PlotArea: {
            double lo = 0, hi = 1;
            app.GetZoom(lo, hi);
            // A zoomed plot is grabbed for panning, so its press is not passed on as an action.
            // The test is for exactly 0 and 1, which the wheel handler takes care to restore.
            if (lo != 0 || hi != 1) {
                panning = true;
                panX = pointerX;
                return;
            }
            break;  // not zoomed: an ordinary click
        }
        case Act::SlotHandle:
            dragSlot = hit.index;
            // dragY follows the pointer for drawing, while dragStartY stays put to measure whether
            // the handle has really been moved.
            dragY = dragStartY = pointerY;
            // The chain is noted at the press, so the move on release goes to the chain the drag
            // began in.
            dragChainB = app.OpenPanel() == 2;
            dragMoved = false;
            Redraw();
            return;
        case Act::CurveLegend:
            if (hit.index >= 0 && size_t(hit.index) < ui.legendHits.size())
                app.ToggleCurve(ui.legendHits[size_t(hit.index)].second);
            Redraw();
            return;
        case Act::ToneSlider:
            if (reset)
                app.SetTone(1000);
            else
                Tone(hit);
            Redraw();
            return;
        case Act::LevelSlider:
            if (reset)
                app.SetLevel(-18);
            else
                Level(hit);
            Redraw();
            return;
        default: break;
    }
    // A right click (or Command-click) on an ordinary control does nothing.
    if (mod.R) return;
    // A Ctrl-click without the right button also gets here when no reset applies, and acts as an
    // ordinary click.
    Fire(hit, false);
}

void StrakelView::OnMouseUp(float x, float y, const IMouseMod&) {
    panning = false;
    if (dragSlot < 0) return;
    const int d = dragSlot;
    // Cleared before the host is called, so a redraw from there on no longer shows a drag. The
    // slot number lives on in d.
    dragSlot = -1;
    const float py = y - mRECT.T;
    if (dragMoved) {
        int nearest = -1;
        float best = 1e9f;
        for (const Hit& h : ui.hits) {
            if (h.act != Act::SlotHandle) continue;
            // The target is the slot handle whose centre is nearest in height, however far away
            // the pointer is; on a tie the earlier one in ui.hits wins. Landing on the slot's own
            // place moves nothing.
            const float dist = std::fabs(py - (h.rect.y + h.rect.h * 0.5f));
            if (dist < best) {
                best = dist;
                nearest = h.index;
            }
        }
        if (nearest >= 0 && nearest != d) app.MoveSlot(dragChainB ? 1 : 0, d, nearest);
        Redraw();
        return;
    }
    // Released without moving: a click on the handle replaces the slot.
    Hit hit;
    // The release must still be over the handle that was pressed; sliding off sideways cancels the
    // click.
    if (HitAt(x, y, hit) && hit.act == Act::SlotHandle && hit.index == d)
        app.OnAction(Act::ReplaceSlot, d, *this, ToWindow(hit.rect), false);
    Redraw();
}

void StrakelView::OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) {
    StorePointer(x, y);
    if (panning) {
        const float width = std::max(ui.plotRect.w - 92, 40.0f);
        double lo = 0, hi = 1;
        app.GetZoom(lo, hi);
        // The shift is the pointer's share of the plot width times the visible span, negated so
        // that the picture follows the hand. With width 400 and a span of 0.5, 40 to the right
        // shifts both ends by -0.05.
        const double shift = -double(pointerX - panX) / width * (hi - lo);
        app.SetZoom(lo + shift, hi + shift);
        // Each event then adds just its own distance; without this the earlier travel would be
        // counted again.
        panX = pointerX;
        Redraw();
        return;
    }
    // Otherwise the smallest movement during a reset click would replace the slider's default by
    // the value under the pointer.
    if (IsResetClick(mod)) return;
    if (dragSlot >= 0) {
        dragY = pointerY;
        // Stays set once 4 units have been passed, so going back to the start still counts as a
        // move and not as a click.
        if (std::fabs(pointerY - dragStartY) > 4) dragMoved = true;
        Redraw();
        return;
    }
    Hit hit;
    // The area is looked up anew for each event: a slider follows while the pointer is over it and
    // stops when the pointer leaves.
    if (!HitAt(x, y, hit)) return;
    if (hit.act == Act::ToneSlider)
        Tone(hit);
    else if (hit.act == Act::LevelSlider)
        Level(hit);
}

void StrakelView::OnMouseDblClick(float x, float y, const IMouseMod&) {
    Hit hit;
    if (!HitAt(x, y, hit)) return;
    switch (hit.act) {
        case Act::LevelSlider: app.SetLevel(-18); break;
        case Act::ToneSlider: app.SetTone(1000); break;
        case Act::SelectReference:
        case Act::BrowserRow: Fire(hit, true); break;
        case Act::PlotArea: app.SetZoom(0, 1); break;
        default: return;
    }
    Redraw();
}

void StrakelView::OnMouseWheel(float x, float y, const IMouseMod&, float d) {
    Hit hit;
    const bool found = HitAt(x, y, hit);
    BrowserView* browser = app.Browser();
    // An open browser takes every wheel event, even away from its lists, so the plot behind it
    // does not zoom.
    if (browser && browser->open) {
        const int step = d > 0 ? -3 : 3;
        if (found && (hit.act == Act::BrowserGroup || hit.act == Act::BrowserGroupScroll)) {
            // The last useful position: 20 groups with 8 visible give 12, and a list that fits
            // gives 0.
            const int top = std::max(0, int(browser->groups.size()) - ui.visibleGroups);
            browser->groupScroll = std::clamp(browser->groupScroll + step, 0, top);
        } else if (found && (hit.act == Act::BrowserRow || hit.act == Act::BrowserRowScroll)) {
            const int top = std::max(0, int(browser->rows.size()) - ui.visibleRows);
            browser->rowScroll = std::clamp(browser->rowScroll + step, 0, top);
        }
        Redraw();
        return;
    }
    if (found && hit.act == Act::PlotArea) {
        const float px = x - mRECT.L;
        const double left = ui.plotRect.x + 62, width = std::max(ui.plotRect.w - 86, 40.0f);
        const double f = std::clamp((px - left) / width, 0.0, 1.0);
        double lo = 0, hi = 1;
        app.GetZoom(lo, hi);
        const double s = hi - lo;
        const double a = lo + s * f;
        // The factors 0.8 and 1.25 are inverse, so one notch in and one out cancel unless the
        // limits of 1/64 and 16 step in.
        const double n = std::clamp(d > 0 ? s * 0.8 : s * 1.25, 1.0 / 64, 16.0);
        // Keeps the value a under the pointer in place. From 0 to 1 with f = 0.25 and zooming in,
        // n is 0.8 and lo becomes 0.05, hi 0.85; a is again a quarter of the way along.
        lo = a - (a - lo) * n / s;
        hi = lo + n;
        // Rounding can leave the range a hair off 0 to 1, and OnMouseDown would then take the plot
        // for zoomed and pan instead of clicking.
        if (std::fabs(lo) < 1e-9 && std::fabs(hi - 1) < 1e-9) {
            lo = 0;
            hi = 1;
        }
        app.SetZoom(lo, hi);
        Redraw();
        return;
    }
    if (ui.notesRect.Contains(x - mRECT.L, y - mRECT.T)) {
        notesScroll = notesScroll - 14 * d;
        // Limited to what ui reports as the end of the notes, so turning on past the end builds up
        // no hidden distance.
        notesScroll = notesScroll < 0 ? 0 : std::min(notesScroll, ui.notesMaxScroll);
        Redraw();
    }
}

void StrakelView::OnMouseOver(float x, float y, const IMouseMod&) {
    StorePointer(x, y);
    Redraw();
}

void StrakelView::OnMouseOut() {
    // A point outside the view, left of and above its origin, so that no control within it counts
    // as being under the pointer.
    pointerX = pointerY = -1;
    Redraw();
}

}  // namespace sk_ui
