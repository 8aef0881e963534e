/*
 * Draws and handles the small controls around an EQ: the unmask button, shrink button, undo and
 * redo arrows, a percent slider and the phase mode footer. The free functions in ui only paint
 * what they are passed. The control classes fetch the current value from the view or a callback at
 * each draw, and report input through callbacks. The Editor methods at the end pick the session
 * slot that undo acts on and apply edits by copying the viewed EQ state, changing one field and
 * passing the copy to EqSet.
 */
#include "eq_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "levrin_editor.h"
#include "palette.h"
#include "track_controls.h"

namespace levrin {

using namespace iplug::igraphics;

namespace {
}  // namespace

// Clamping keeps the table lookup in bounds, so a mode of 7 reads as "Linear Phase" and -1 as
// "Zero Latency".
const char* eq::ModeName(int mode) {
    static const char* names[3] = {"Zero Latency", "Minimum Phase", "Linear Phase"};
    return names[std::clamp(mode, 0, 2)];
}

namespace ui {

void DrawUnmaskButton(NVGcontext* vg, const Rect& r, int count, bool lit, bool hover) {
    const bool hot = lit || hover;
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 4);
    nvgFillColor(vg, hot ? nvgRGBA(18, 52, 57, 255) : nvgRGBA(16, 44, 48, 255));
    nvgFill(vg);
    nvgBeginPath(vg);
    // The half-pixel inset centres the 1-pixel stroke on a pixel row, so the border stays sharp
    // and inside the button.
    nvgRoundedRect(vg, r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1, 4);
    nvgStrokeColor(vg, nvgRGBA(62, 232, 242, hot ? 220 : 150));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);
    Text(vg, r.x + 14, r.y + r.h / 2 + 0.5f, "UNMASK", "Saira", 12.5f, 2.0f, kCyan, 0);
    Text(vg, r.x + r.w - 30, r.y + r.h / 2 + 0.5f, std::to_string(count), "Rajdhani", 14, 0,
         count != 0 ? nvgRGBA(214, 216, 220, 255) : nvgRGBA(140, 143, 149, 255), 2);
    // s flips the chevron vertically: at 1 its tip lies 2.5 below the centre and points down, at
    // -1 it lies 2.5 above and points up while lit.
    const float cx = r.x + r.w - 15, cy = r.y + r.h / 2, s = lit ? -1.0f : 1.0f;
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 4.5f, cy - 2 * s);
    nvgLineTo(vg, cx, cy + 2.5f * s);
    nvgLineTo(vg, cx + 4.5f, cy - 2 * s);
    nvgStrokeColor(vg, kCyan);
    nvgStrokeWidth(vg, 1.6f);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
}

void DrawShrinkButton(NVGcontext* vg, const Rect& r, bool hover) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 3);
    nvgFillColor(vg, hover ? nvgRGBA(46, 48, 53, 255) : nvgRGBA(37, 39, 43, 255));
    nvgFill(vg);
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    // Each row is one corner mark as three x, y points relative to the centre: arm end, corner,
    // arm end. The corners sit 1.5 from the centre and the arms run out to 4.5, so the marks point
    // inward.
    static const float marks[4][6] = {{-4.5f, -1.5f, -1.5f, -1.5f, -1.5f, -4.5f},
                                      {1.5f, -4.5f, 1.5f, -1.5f, 4.5f, -1.5f},
                                      {4.5f, 1.5f, 1.5f, 1.5f, 1.5f, 4.5f},
                                      {-1.5f, 4.5f, -1.5f, 1.5f, -4.5f, 1.5f}};
    nvgBeginPath(vg);
    for (const auto& m : marks) {
        nvgMoveTo(vg, cx + m[0], cy + m[1]);
        nvgLineTo(vg, cx + m[2], cy + m[3]);
        nvgLineTo(vg, cx + m[4], cy + m[5]);
    }
    nvgStrokeColor(vg, hover ? kCyan : nvgRGBA(176, 179, 185, 255));
    nvgStrokeWidth(vg, 1.4f);
    nvgStroke(vg);
}

void DrawUndoButton(NVGcontext* vg, const Rect& r, bool redo, bool enabled, bool hover) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 3);
    nvgFillColor(vg, enabled && hover ? nvgRGBA(46, 48, 53, 255) : nvgRGBA(37, 39, 43, 255));
    nvgFill(vg);
    const NVGcolor c = !enabled ? nvgRGBA(88, 91, 97, 255) : hover ? kCyan : nvgRGBA(176, 179, 185, 255);
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2 + 1.5f;
    nvgSave(vg);
    if (redo) {
        // Translating by 2 * cx and then scaling x by -1 maps x to 2 * cx - x, which mirrors the
        // arrow about its own centre. The save and restore pair keeps the flip from reaching later
        // drawing.
        nvgTranslate(vg, 2 * cx, 0);
        nvgScale(vg, -1, 1);
    }
    nvgBeginPath(vg);
    nvgArc(vg, cx, cy, 5.5f, 3.4557521f, 6.7544246f, NVG_CW);
    nvgStrokeColor(vg, c);
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
    // This is the start of the arc: radius 5.5 at 3.4557521 rad (198 degrees) gives 5.5 * cos =
    // -5.23 and 5.5 * sin = -1.70. A change of radius or start angle needs new offsets here, or
    // the arrowhead comes off the arc.
    const float ex = cx - 5.2308102f, ey = cy - 1.6995946f;
    nvgBeginPath(vg);
    nvgMoveTo(vg, ex - 3.5f, ey - 2.5f);
    nvgLineTo(vg, ex, ey + 1.5f);
    nvgLineTo(vg, ex + 3.8f, ey - 1.8f);
    nvgStroke(vg);
    nvgRestore(vg);
}

void DrawPhaseFooter(NVGcontext* vg, const Rect& r, int mode, int latency, bool hover) {
    nvgBeginPath(vg);
    nvgRect(vg, r.x - 2, r.y, r.w + 4, r.h);
    // The gradient runs between fixed y positions 8 and 752, not over r, so the footer's shade
    // depends on where it sits vertically.
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 8, 0, 752, nvgRGBA(45, 47, 51, 255), nvgRGBA(35, 37, 40, 255)));
    nvgFill(vg);
    const float my = r.y + r.h / 2;
    // Text returns the drawn width, which places the next item. With p = 40 and m = 70 the chevron
    // centre lands at r.x + 138.
    const float p = Text(vg, r.x + 8, my, "PHASE", "Saira", 11.5f, 2.2f, nvgRGBA(140, 143, 149, 255), 0);
    const float m = Text(vg, r.x + 8 + p + 10, my + 0.5f, eq::ModeName(mode), "Saira", 12, 0.3f,
                         hover ? nvgRGBA(214, 216, 220, 255) : nvgRGBA(176, 179, 185, 255), 0);
    const float cx = r.x + 8 + p + 10 + m + 10, cy = my;
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 4.5f, cy - 2);
    nvgLineTo(vg, cx, cy + 2.5f);
    nvgLineTo(vg, cx + 4.5f, cy - 2);
    nvgStrokeColor(vg, hover ? kCyan : nvgRGBA(140, 143, 149, 255));
    nvgStrokeWidth(vg, 1.6f);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStroke(vg);
    if (latency > 0) {
        char t[24];
        std::snprintf(t, sizeof t, "%d smp", latency);
        Text(vg, cx + 12, my + 0.5f, t, "Rajdhani", 11, 0.3f, nvgRGBA(88, 91, 97, 255), 0);
    }
}

}  // namespace ui

UnmaskButtonControl::UnmaskButtonControl(const ui::Rect& r, const View& v, std::function<bool()> lit,
                                         std::function<void()> click)
    : GsControl(r), view(v), isLit(std::move(lit)), onClick(std::move(click)) {}

void UnmaskButtonControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (mod.R) return;
    if (onClick) onClick();
}

void UnmaskButtonControl::Draw(IGraphics& g) {
    Paint(g, [&](NVGcontext* vg) {
        ui::DrawUnmaskButton(vg, rect, view.eq.unmaskActiveCount, isLit && isLit(), GetMouseIsOver());
    });
}

ShrinkControl::ShrinkControl(const ui::Rect& r, std::function<void()> click) : GsControl(r), onClick(std::move(click)) {}

void ShrinkControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (mod.R) return;
    if (onClick) onClick();
}

void ShrinkControl::Draw(IGraphics& g) {
    Paint(g, [&](NVGcontext* vg) { ui::DrawShrinkButton(vg, rect, GetMouseIsOver()); });
}

UndoControl::UndoControl(const ui::Rect& r, bool isRedo, std::function<bool()> can, std::function<void()> click)
    : GsControl(r), redo(isRedo), canStep(std::move(can)), onClick(std::move(click)) {}

void UndoControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (mod.R) return;
    // Availability is asked again at the click, since it may have changed after the last draw.
    if (canStep && canStep() && onClick) onClick();
}

void UndoControl::Draw(IGraphics& g) {
    const bool enabled = canStep && canStep();
    Paint(g, [&](NVGcontext* vg) { ui::DrawUndoButton(vg, rect, redo, enabled, GetMouseIsOver()); });
}

FuncLineSliderControl::FuncLineSliderControl(const ui::Rect& r, std::function<float()> get, std::function<void(float)> set,
                                             float def)
    : GsControl(r), getValue(std::move(get)), setValue(std::move(set)), defaultValue(def) {}

// Both callbacks must be set, as the slider calls them unchecked.
void FuncLineSliderControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (mod.A || IsCommandClick(mod)) setValue(defaultValue);
}

void FuncLineSliderControl::OnMouseDrag(float, float, float dX, float, const IMouseMod& mod) {
    const float f = mod.S ? 0.12f : 1.0f;
    // Movement is relative to the current value: on a 200-pixel slider, 10 pixels add 0.05, or
    // 0.006 with Shift. The lower bound of 1 on the width avoids a division by zero.
    setValue(std::clamp(getValue() + dX / std::max(rect.w, 1.0f) * f, 0.0f, 1.0f));
}

void FuncLineSliderControl::OnMouseDblClick(float, float, const IMouseMod&) { setValue(defaultValue); }

void FuncLineSliderControl::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
    const float step = mod.S ? 0.01f : 0.05f;
    // Only the sign of d counts, not its size. Rounding puts the result on whole percents, so
    // 0.333 stepped up by 0.05 becomes 0.38.
    const float v = std::round((getValue() + (d > 0 ? step : -step)) * 100) / 100;
    setValue(std::clamp(v, 0.0f, 1.0f));
}

void FuncLineSliderControl::Draw(IGraphics& g) {
    const float v = getValue();
    char t[16];
    std::snprintf(t, sizeof t, "%.0f %%", double(100 * v));
    Paint(g, [&](NVGcontext* vg) { ui::DrawLineSlider(vg, rect, v, t, GetMouseIsOver(), true, false); });
}

PhaseControl::PhaseControl(const ui::Rect& r, const View* v, std::function<void(int)> choose)
    : GsControl(r), view(v), onChoose(std::move(choose)) {}

void PhaseControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (mod.R) return;
    // The menu is rebuilt at each click so the tick follows the current mode. Entry order must
    // match the mode numbers, because the chosen index is passed on as the mode. The sample counts
    // are plain text, separate from eq::kLatency used in Draw.
    menu.Clear();
    static const char* entries[3] = {"Zero Latency", "Minimum Phase  (31 Samples)", "Linear Phase  (3072 Samples)"};
    const int mode = view->eq.state.mode;
    for (int i = 0; i < 3; ++i) menu.AddItem(entries[i])->SetChecked(i == mode);
    if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, menu, mRECT);
}

void PhaseControl::OnPopupMenuSelection(IPopupMenu* chosen, int) {
    // A menu dismissed without a choice arrives as null. SetDirty(false) then asks for a redraw
    // without triggering the control's action.
    if (chosen) {
        const int i = chosen->GetChosenItemIdx();
        if (i >= 0 && i <= 2 && onChoose) onChoose(i);
    }
    SetDirty(false);
}

void PhaseControl::Draw(IGraphics& g) {
    const int mode = view->eq.state.mode;
    // The view carries no latency of its own: the mode's fixed one is what the host is told.
    const int latency = eq::kLatency[std::clamp(mode, 0, 2)];
    Paint(g, [&](NVGcontext* vg) { ui::DrawPhaseFooter(vg, rect, mode, latency, GetMouseIsOver()); });
}

// ---- the editor's side

int Editor::UndoTarget() const {
    // The first match wins: the slot open in the EQ view, then another instance's master if it is
    // open, then a requested track that is in use and is neither this instance nor the master.
    // Otherwise it is the own slot. ValidSlot is tested before slots is indexed.
    SessionRegistry& r = engine.Registry();
    const int own = OwnSlot();
    if (eqView && ValidInUse(eqSlot)) return eqSlot;
    const int m = r.masterIndex.load();
    if (remoteMasterOpen && ValidSlot(m) && m != own) return m;
    const int t = RequestedTrackSlot();
    if (ValidSlot(t) && t != own && ValidInUse(t) && !r.slots[size_t(t)].isMaster.load()) return t;
    return own;
}

bool Editor::CanStep(bool redo) const {
    const int t = UndoTarget();
    if (!ValidSlot(t)) return false;
    const SessionRegistry::Slot& s = engine.Registry().slots[size_t(t)];
    return (redo ? s.redoAvailable.load() : s.undoAvailable.load()) > 0;
}

void Editor::UndoStep(bool redo) {
    const int t = UndoTarget();
    if (t == OwnSlot()) {
        // The own slot is stepped directly through the engine. Another slot only gets a request
        // added to its atomic counter, +1 for undo and -1 for redo, so a pending undo and redo
        // cancel out and concurrent requests are not lost.
        engine.StepUndo(redo);
        heldUntil = 0;
    } else if (ValidSlot(t)) {
        engine.Registry().slots[size_t(t)].undoRequest.fetch_add(redo ? -1 : 1);
    }
    Refresh();
    if (graphics) graphics->SetAllControlsDirty();
}

void Editor::FreezeClick() {
    // FreezeEq acts on this editor's own engine, so the click does nothing while undo targets
    // another slot.
    if (UndoTarget() != OwnSlot()) return;
    engine.FreezeEq();
    heldUntil = 0;
    Refresh();
    if (graphics) graphics->SetAllControlsDirty();
}

void Editor::ToggleUnmaskMenu() {
    unmaskMenuOpen = !unmaskMenuOpen;
    UpdateGroups();
}

void Editor::SetEqAmount(float amount) {
    // Starting from a full copy keeps the other fields as they are, and the view itself is changed
    // only through EqSet.
    eq::State s = view.eq.state;
    s.amount = amount;
    EqSet(s);
}

void Editor::SetEqMode(int mode) {
    eq::State s = view.eq.state;
    s.mode = mode;
    EqSet(s);
}

}  // namespace levrin
