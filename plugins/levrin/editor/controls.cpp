/*
 * Turns mouse input into parameter changes or callbacks and draws each control from state read at
 * paint time. A press on a value control flows through Commit, which either writes the host
 * parameter or sends a plain value to the remote instance; Norm and Plain read back from the same
 * side, so display and edit agree. Combos take a second step, as the choice arrives later in the
 * popup callback. Backgrounds and overlays read shared view data and place themselves against the
 * current window size.
 */
#include "controls.h"

#include <algorithm>
#include <cmath>

#include "engine.h"
#include "ui/layout.h"
#include "view.h"

namespace levrin {

using namespace iplug::igraphics;

// With both buttons down IsRightClick is false, so such a press still gets past the right-click
// guards of pills and buttons.
bool IsCommandClick(const IMouseMod& mod) { return (mod.L && mod.R) || (mod.L && mod.C); }
bool IsRightClick(const IMouseMod& mod) { return mod.R && !mod.L; }

namespace {
bool ValidParam(int index) { return index >= 0 && index < kNumParams; }
IRECT ToIRect(const ui::Rect& r) { return IRECT(r.x, r.y, r.x + r.w, r.y + r.h); }
}  // namespace

// Linear position within the row's range: with a minimum of -12 and a maximum of 12, plain 6 gives
// 18 / 24 = 0.75. An unknown index or an empty range gives 0, which also avoids a division by
// zero.
double ParamToNorm(int index, double plain) {
    if (!ValidParam(index)) return 0;
    const ParamRow& row = Info[size_t(index)];
    const double span = double(row.maximum) - double(row.minimum);
    return span > 0 ? std::clamp((plain - row.minimum) / span, 0.0, 1.0) : 0.0;
}

double NormToParam(int index, double norm) {
    if (!ValidParam(index)) return 0;
    const ParamRow& row = Info[size_t(index)];
    return row.minimum + std::clamp(norm, 0.0, 1.0) * (double(row.maximum) - double(row.minimum));
}

// Steps are counted from zero, not from the minimum: with step 0.5, 1.3 becomes round(2.6) * 0.5 =
// 1.5. Clamping comes last so that rounding can't carry the value past a bound. Unlike the two
// converters, an unknown index hands the value back unchanged.
double ConstrainParam(int index, double plain) {
    if (!ValidParam(index)) return plain;
    const ParamRow& row = Info[size_t(index)];
    if (row.step > 0) plain = std::round(plain / double(row.step)) * double(row.step);
    return std::clamp(plain, double(row.minimum), double(row.maximum));
}

// ---- GsControl

GsControl::GsControl(const ui::Rect& r, int paramIdx) : IControl(ToIRect(r), paramIdx), rect(r) {}

// Only the control's outer area grows by the pad; rect keeps the bare size because drawing works
// from it. The hover flag is dropped since it belonged to the old position.
void GsControl::PlaceAt(const ui::Rect& r) {
    rect = r;
    SetTargetAndDrawRECTs(IRECT(r.x - pad, r.y - pad, r.x + r.w + pad, r.y + r.h + pad));
    mMouseIsOver = false;
    OnResize();
}

bool GsControl::HasParam() const { return GetParamIdx() >= 0; }

bool GsControl::RemoteApplies() const {
    return remoteParams && HasParam() && remoteParams->active && remoteParams->active();
}

void GsControl::Commit(double v) {
    if (v < 0) v = 0;
    v = std::min(1.0, v);
    // The remote path leaves the control's own value and the host parameter alone. It sends a
    // stepped, clamped plain value and only asks for a repaint; SetDirty(true) below is what
    // passes a local edit on to the host.
    if (RemoteApplies()) {
        const int p = GetParamIdx();
        if (ValidParam(p) && remoteParams->request) remoteParams->request(p, ConstrainParam(p, NormToParam(p, v)));
        SetDirty(false);
        return;
    }
    SetValue(v);
    SetDirty(true);
}

// A remote value is rounded to its step before it is normalised, so the control shows a position
// that the parameter can really take.
double GsControl::Norm() const {
    if (RemoteApplies()) {
        const int p = GetParamIdx();
        if (!ValidParam(p)) return 0;
        return std::clamp(ParamToNorm(p, ConstrainParam(p, Plain())), 0.0, 1.0);
    }
    return GetValue(0);
}

// The delegate's value wins over the one stored in the control, which serves only when there is no
// delegate.
double GsControl::Plain() const {
    const int p = GetParamIdx();
    if (RemoteApplies()) return remoteParams->value ? remoteParams->value(p) : 0.0;
    if (!ValidParam(p)) return 0;
    const iplug::IEditorDelegate* d = GetDelegate();
    return d ? NormToParam(p, d->GetParamNormalized(p)) : NormToParam(p, GetValue(0));
}

// ---- PillControl

PillControl::PillControl(const ui::Rect& r, std::string l, int paramIdx, std::function<bool()> lit,
                         std::function<void()> click, std::function<bool()> enabled)
    : GsControl(r, paramIdx), label(std::move(l)), isLit(std::move(lit)), onClick(std::move(click)),
      isEnabled(std::move(enabled)) {}

void PillControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (IsRightClick(mod)) return;
    // A click callback replaces the parameter toggle entirely; without one, exactly 0.5 counts as
    // off and switches to 1.
    if (onClick) {
        onClick();
        SetDirty(false);
        return;
    }
    Commit(Norm() > 0.5 ? 0.0 : 1.0);
}

// The second press of a fast pair arrives as a double click, so it is forwarded to make both
// presses count.
void PillControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }

void PillControl::Draw(IGraphics& g) {
    const bool lit = isLit ? isLit() : Norm() > 0.5;
    const bool enabled = isEnabled ? isEnabled() : true;
    const bool hover = GetMouseIsOver();
    Paint(g, [&](NVGcontext* vg) {
        if (!enabled && openWhenDisabled && hover) {
            ui::DrawPillOpen(vg, rect, label);
            return;
        }
        if (!enabled) nvgGlobalAlpha(vg, 0.45f);
        ui::DrawPillToggle(vg, rect, label, lit, hover, true);
    });
}

// ---- ButtonControl

ButtonControl::ButtonControl(const ui::Rect& r, std::function<Look()> l, std::function<void()> click, int paramIdx)
    : GsControl(r, paramIdx), look(std::move(l)), onClick(std::move(click)) {}

void ButtonControl::OnMouseDown(float, float, const IMouseMod& mod) {
    if (IsRightClick(mod)) return;
    if (!look().enabled) return;
    pressed = true;
    // The parameter changes before the callback runs, so the callback already sees the new value.
    // Commit marks the control dirty itself, hence the separate repaint for buttons without a
    // parameter.
    if (HasParam()) Commit(Norm() > 0.5 ? 0.0 : 1.0);
    if (onClick) onClick();
    if (!HasParam()) SetDirty(false);
}

void ButtonControl::OnMouseUp(float, float, const IMouseMod&) {
    pressed = false;
    SetDirty(false);
}

void ButtonControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) { OnMouseDown(x, y, mod); }

void ButtonControl::Draw(IGraphics& g) {
    const Look l = look();
    const bool hover = GetMouseIsOver();
    Paint(g, [&](NVGcontext* vg) {
        if (l.chip)
            ui::DrawChip(vg, rect, l.label, hover, pressed, l.accent, l.on, l.enabled, l.detail);
        else
            ui::DrawButton(vg, rect, l.label, l.on, hover && l.enabled, pressed, l.accent, l.enabled, l.dot);
    });
}

// ---- ComboControl

ComboControl::ComboControl(const ui::Rect& r, std::vector<std::string> i, std::function<int()> c,
                           std::function<void(int)> choose, std::vector<int> o)
    : GsControl(r), items(std::move(i)), current(std::move(c)), onChoose(std::move(choose)), order(std::move(o)) {
    // Entries of order are item indices, and a negative one stands for a separator. Without an
    // order the items appear as given.
    if (order.empty())
        for (int k = 0; k < int(items.size()); ++k) order.push_back(k);
}

void ComboControl::OnMouseDown(float, float, const IMouseMod&) {
    menu.Clear();
    const int now = current();
    for (int entry : order) {
        if (entry < 0) {
            menu.AddSeparator();
            continue;
        }
        // An index past the items still adds a blank entry: menu positions must match positions in
        // order, or the selection would map to the wrong item.
        auto* item = menu.AddItem(entry < int(items.size()) ? items[size_t(entry)].c_str() : "");
        item->SetChecked(entry == now);
    }
    if (IGraphics* g = GetUI()) g->CreatePopupMenu(*this, menu, mRECT);
}

// Maps the menu position back through order: with {2, -1, 0}, the third entry has position 2 and
// chooses item 0. A null menu, or a position on a separator, chooses nothing.
void ComboControl::OnPopupMenuSelection(IPopupMenu* chosen, int) {
    if (chosen) {
        const int i = chosen->GetChosenItemIdx();
        if (i >= 0 && i < int(order.size()) && order[size_t(i)] >= 0) onChoose(order[size_t(i)]);
    }
    SetDirty(false);
}

void ComboControl::Draw(IGraphics& g) {
    const int i = current();
    const std::string text = i >= 0 && i < int(items.size()) ? items[size_t(i)] : std::string();
    const bool hover = GetMouseIsOver();
    Paint(g, [&](NVGcontext* vg) { ui::DrawCombo(vg, rect, text, hover, true); });
}

// ---- BackgroundControl

BackgroundControl::BackgroundControl(const View& v, std::function<int()> selector, const std::string& ver)
    : GsControl({0, 0, 380, 724}), view(v), frameSelector(std::move(selector)), version(ver) {
    SetIgnoreMouse(true);
}

// The view and the version string are held by reference, so both must outlive this control. The
// frame kind is asked for on each draw, which lets a page switch take effect with a plain repaint.
void BackgroundControl::Draw(IGraphics& g) {
    const int kind = frameSelector();
    Paint(g, [&](NVGcontext* vg) {
        if (kind == 2)
            ui::DrawEqView(vg, view.eq, version);
        else if (kind == 1)
            ui::DrawMasterView(vg, ui::MasterLayout(float(g.Width()), float(g.Height())), view.master, version);
        else
            ui::DrawTrackView(vg, view.track, version);
    });
}

// ---- TitleControl

TitleControl::TitleControl(const ui::Rect& r, std::function<void()> cb) : GsControl(r), callback(std::move(cb)) {}

void TitleControl::OnMouseDown(float, float, const IMouseMod&) {
    if (callback) callback();
}

// ---- AboutControl

AboutControl::AboutControl(const ui::AboutInfo& i, std::function<void()> close)
    : GsControl({0, 0, 1, 1}), info(i), onClose(std::move(close)) {}

void AboutControl::OnMouseDown(float x, float y, const IMouseMod&) {
    const IGraphics* g = GetUI();
    const ui::Rect link = ui::AboutLinkArea(g ? float(g->Width()) : rect.w, g ? float(g->Height()) : rect.h);
    // Set before onClose runs, so the callback can tell a click on the link from one elsewhere.
    linkClicked = x >= link.x && x < link.x + link.w && y >= link.y && y < link.y + link.h;
    if (linkClicked && g) const_cast<IGraphics*>(g)->OpenURL((std::string("https://") + ui::kMakerUrl).c_str());
    if (onClose) onClose();
}

void AboutControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    const IGraphics* g = GetUI();
    const ui::Rect link = ui::AboutLinkArea(g ? float(g->Width()) : rect.w, g ? float(g->Height()) : rect.h);
    const int h = x >= link.x && x < link.x + link.w && y >= link.y && y < link.y + link.h ? 1 : 0;
    // Repaints only when the pointer enters or leaves the link, not on every move.
    if (h != hover) {
        hover = h;
        SetDirty(false);
    }
}

void AboutControl::OnMouseOut() {
    IControl::OnMouseOut();
    hover = 0;
}

void AboutControl::Draw(IGraphics& g) {
    Paint(g, [&](NVGcontext* vg) { ui::DrawAbout(vg, float(g.Width()), float(g.Height()), info, hover); });
}

// ---- HintControl

HintControl::HintControl() : GsControl({0, 0, 1, 1}) { SetIgnoreMouse(true); }

// Font, line height and alignment must be set before measuring, as the wrapped height depends on
// them. Text wraps at 230 inside a 250 wide box whose right edge lines up with the anchor's, then
// shifts to keep 8 from the window edges: an anchor at x 100, 60 wide, gives -90 and so 8.
ui::Rect HintControl::Placement(NVGcontext* vg, float W, float H) const {
    ui::SetText(vg, "Saira", 12.5f, nvgRGBA(214, 216, 220, 255));
    nvgTextLineHeight(vg, 1.2f);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    float b[4] = {};
    nvgTextBoxBounds(vg, 0, 0, 230, text.c_str(), nullptr, b);
    const float h = std::ceil(b[3] - b[1]) + 14;
    float x = anchor.x + anchor.w - 250, y = anchor.y + anchor.h + 6;
    x = x < 8 ? 8 : std::min(x, W - 8 - 250);
    y = y < 8 ? 8 : std::min(y, H - 8 - h);
    return {x, y, 250, h};
}

void HintControl::Draw(IGraphics& g) {
    // Measured inside Paint because it needs the drawing context, and the text settings it leaves
    // behind are undone by the restore.
    Paint(g, [&](NVGcontext* vg) { ui::DrawHint(vg, Placement(vg, float(g.Width()), float(g.Height())), text); });
}

// ---- OverlapPopupControl

OverlapPopupControl::OverlapPopupControl(const View& v) : GsControl({0, 0, 1, 1}), view(v) { SetIgnoreMouse(true); }

// Height is 19 per line plus 46, with an empty list counted as one line. The box sits below the
// anchor unless it would pass the bottom margin: three lines need 103, so in a window 724 high an
// anchor at y 600, 20 high, gives 626 + 103 > 716 and the box moves up to 491.
ui::Rect OverlapPopupControl::Placement(float W, float H) const {
    const auto it = view.overlapPopups.find(shownSlot);
    if (it == view.overlapPopups.end()) return {0, 0, 0, 0};
    const float h = float(std::max<size_t>(it->second.lines.size(), 1)) * 19 + 46;
    float x = anchor.x + anchor.w / 2 - 150;
    float y = anchor.y + anchor.h + 6;
    if (y + h > H - 8) y = anchor.y - 6 - h;
    x = x < 8 ? 8 : std::min(x, W - 8 - 300);
    y = y < 8 ? 8 : std::min(y, H - 8 - h);
    return {x, y, 300, h};
}

void OverlapPopupControl::Draw(IGraphics& g) {
    const auto it = view.overlapPopups.find(shownSlot);
    // The entry can vanish from the view while the popup is still shown; nothing is drawn then.
    if (it == view.overlapPopups.end()) return;
    const ui::Rect r = Placement(float(g.Width()), float(g.Height()));
    Paint(g, [&](NVGcontext* vg) { ui::DrawOverlapPopup(vg, r, it->second); });
}

void OverlapPopupControl::ShowFor(int slot, const ui::Rect& a) {
    IGraphics* g = GetUI();
    if (slot >= 0 && view.overlapPopups.count(slot)) {
        // Repeated calls for the row already shown do nothing, so the box keeps its first anchor.
        if (slot == shownSlot && !IsHidden()) return;
        shownSlot = slot;
        anchor = a;
        const float W = g ? float(g->Width()) : 0, H = g ? float(g->Height()) : 0;
        // The control spans the whole window because Placement works in window coordinates and may
        // put the box anywhere in it.
        SetTargetAndDrawRECTs(IRECT(0, 0, W, H));
        mMouseIsOver = false;
        OnResize();
        Hide(false);
        SetDirty(false);
        return;
    }
    // Reached for a negative slot or one without an entry. Every control is repainted once on
    // hiding, so that what lay under the box is drawn again.
    if (!IsHidden()) {
        Hide(true);
        if (g) g->SetAllControlsDirty();
    }
    shownSlot = -1;
}

}  // namespace levrin
