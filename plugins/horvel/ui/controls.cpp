// Input handling of the editor's controls.
#include "controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "horvel/parse.h"
#include "igraphics/IGraphics.h"

namespace horvel {

using namespace iplug::igraphics;

namespace {
// GetDrawContext returns an untyped pointer, so this cast holds only while the graphics backend is
// NanoVG.
NVGcontext* vgOf(IGraphics& g) { return static_cast<NVGcontext*>(g.GetDrawContext()); }
IRECT grown(const ui::Rect& r, float by) { return ToIRECT(r).GetPadded(by); }
// The right and bottom edges are outside, so a point on the border between two adjoining rects
// belongs to just one of them.
bool inside(const ui::Rect& r, float x, float y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }
IText entryStyle(EAlign align) {
    return IText(18, COLOR_WHITE, "Saira", align, EVAlign::Middle, 0, IColor(255, 30, 32, 36), COLOR_WHITE);
}
}  // namespace

// Callers may pass a plain value beyond the parameter's range, as a nudge past either end does:
// Constrain brings it back before it is normalized. Without a parameter nothing is sent.
void ParamBinding::Send(IControl& c, double plain) const {
    if (!param) return;
    const double n = std::clamp(param->ToNormalized(param->Constrain(plain)), 0.0, 1.0);
    c.SetValue(n);
    // True makes iPlug2 pass the value on to the parameter as well as redraw, so SetValue has to
    // come first. The SetDirty(false) calls in the handlers only ask for a redraw.
    c.SetDirty(true);
}

// ---- display

DisplayControl::DisplayControl(const IRECT& bounds) : IControl(bounds) { SetIgnoreMouse(true); }

void DisplayControl::Draw(IGraphics& g) {
    NVGcontext* vg = vgOf(g);
    // Saving and restoring keeps state changed by the ui drawing calls from leaking into controls
    // drawn later.
    nvgSave(vg);
    if (data.mini) {
        ui::DrawMiniView(vg, data);
    } else {
        ui::DrawBackground(vg, data);
        if (!data.overlayOpen) ui::DrawTimeAndEarnings(vg, data);
    }
    nvgRestore(vg);
}

// ---- main view buttons

MainButtonControl::MainButtonControl(const ui::Rect& r, int paramIdx) : IControl(grown(r, 32), paramIdx), rect(r) {
    // The bounds reach 32 beyond the button to leave room for drawing around it; the target rect
    // keeps the mouse area to the button itself.
    SetTargetRECT(ToIRECT(r));
}

void MainButtonControl::OnMouseDown(float, float, const IMouseMod&) {
    pressed = true;
    SetDirty(false);
}

// The switch happens on release, and only inside the button, so dragging off before letting go
// cancels it and just redraws the button unpressed.
void MainButtonControl::OnMouseUp(float x, float y, const IMouseMod&) {
    pressed = false;
    if (inside(rect, x, y)) Send(*this, Plain() > 0.5 ? 0.0 : 1.0);
    else SetDirty(false);
}

void MainButtonControl::Draw(IGraphics& g) {
    ui::DrawMainButton(vgOf(g), rect, Plain() > 0.5, GetMouseIsOver(), pressed);
}

SettingsButtonControl::SettingsButtonControl(const ui::Rect& r, std::function<void()> f)
    : IControl(grown(r, 14)), rect(r), fn(std::move(f)) {
    SetTargetRECT(ToIRECT(r));
}

void SettingsButtonControl::OnMouseDown(float, float, const IMouseMod&) {
    pressed = true;
    SetDirty(false);
}

void SettingsButtonControl::OnMouseUp(float x, float y, const IMouseMod&) {
    pressed = false;
    // The control is still used after fn returns, so the callback must not delete it.
    if (inside(rect, x, y) && fn) fn();
    SetDirty(false);
}

void SettingsButtonControl::Draw(IGraphics& g) { ui::DrawSettingsButton(vgOf(g), rect, GetMouseIsOver(), pressed); }

ClickAreaControl::ClickAreaControl(const ui::Rect& r, std::function<void()> f) : IControl(ToIRECT(r)), fn(std::move(f)) {}

void ClickAreaControl::OnMouseDown(float, float, const IMouseMod&) {
    if (fn) fn();
}

void ClickAreaControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    if (GetUI()) GetUI()->SetMouseCursor(ECursor::HAND);
}

void ClickAreaControl::OnMouseOut() {
    if (GetUI()) GetUI()->SetMouseCursor(ECursor::ARROW);
    IControl::OnMouseOut();
}

ProjectNameControl::ProjectNameControl(const ui::Rect& r, std::function<std::string()> g,
                                       std::function<void(const std::string&)> s, std::function<bool()> e)
    : IControl(ToIRECT(r)), get(std::move(g)), set(std::move(s)), enabled(std::move(e)), style(entryStyle(EAlign::Near)) {}

// With no enabled callback the name counts as editable. The text typed here comes back through
// OnTextEntryCompletion.
void ProjectNameControl::OnMouseDown(float, float, const IMouseMod&) {
    if (enabled && !enabled()) return;
    if (!GetUI()) return;
    const std::string text = get ? get() : std::string();
    GetUI()->CreateTextEntry(*this, style, IRECT(mRECT.L, mRECT.T, mRECT.R, mRECT.T + 32), text.c_str());
}

void ProjectNameControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    if (enabled && !enabled()) return;
    if (GetUI()) GetUI()->SetMouseCursor(ECursor::IBEAM);
}

void ProjectNameControl::OnMouseOut() {
    if (GetUI()) GetUI()->SetMouseCursor(ECursor::ARROW);
    IControl::OnMouseOut();
}

void ProjectNameControl::OnTextEntryCompletion(const char* str, int) {
    // An empty string is passed on too; only a null one is dropped.
    if (str && set) set(str);
}

// ---- small parameter controls

ToggleControl::ToggleControl(const ui::Rect& r, int paramIdx) : IControl(grown(r, 8), paramIdx), rect(r) {
    SetTargetRECT(grown(r, 4));
}

void ToggleControl::OnMouseDown(float, float, const IMouseMod&) { Send(*this, Plain() > 0.5 ? 0.0 : 1.0); }

void ToggleControl::Draw(IGraphics& g) { ui::DrawToggle(vgOf(g), rect, Plain() > 0.5, GetMouseIsOver()); }

StepperControl::StepperControl(const ui::Rect& r, int paramIdx, double s, double ss, Format d, Parse p, Format e,
                               double round)
    : IControl(ToIRECT(r), paramIdx),
      rect(r),
      step(s),
      shiftStep(ss),
      display(std::move(d)),
      entry(std::move(e)),
      parser(std::move(p)),
      rounding(round),
      style(entryStyle(EAlign::Center)) {}

// The buttons are squares as wide as the rect is high. With x 10, w 100 and h 20, 10 up to just
// below 30 gives -1, above 90 gives 1, and 30 to 90 gives 0, the value field. OnMouseDown uses the
// result as the sign of the step.
int StepperControl::Zone(float x) const {
    if (x >= rect.x && x < rect.x + rect.h) return -1;
    if (x > rect.x + rect.w - rect.h) return 1;
    return 0;
}

// Rounds to the nearest multiple: 1.3 with a rounding of 0.25 is 5.2 steps, so 5, giving 1.25.
// Zero or less turns rounding off.
double StepperControl::Round(double v) const { return rounding > 0 ? std::round(v / rounding) * rounding : v; }

// The sum is rounded, not the change: 7 plus 5 with a rounding of 5 gives 10. A change below half
// the rounding falls back to the multiple it started from.
void StepperControl::Nudge(double change) { Send(*this, Round(Plain() + change)); }

void StepperControl::OpenEntry() {
    if (!param || !GetUI()) return;
    const double v = Plain();
    std::string text;
    if (entry) {
        text = entry(v);
    } else {
        char buf[64];
        // Whole values lose their decimals: 12 shows as 12, 12.5 as 12.50.
        std::snprintf(buf, sizeof buf, v == std::trunc(v) ? "%.0f" : "%.2f", v);
        text = buf;
        // snprintf follows the C locale the host has set, which may write a decimal comma.
        std::replace(text.begin(), text.end(), ',', '.');
    }
    GetUI()->CreateTextEntry(*this, style, IRECT(rect.x + rect.h, rect.y + 1, rect.x + rect.w - rect.h, rect.y + rect.h - 1),
                             text.c_str());
}

void StepperControl::OnMouseDown(float x, float, const IMouseMod& mod) {
    const double s = mod.S ? shiftStep : step;
    const int z = Zone(x);
    if (z == 0) OpenEntry();
    else Nudge(z * s);
}

// The second of two quick presses arrives here instead of in OnMouseDown, so it is forwarded to
// make fast clicking count each time. In the middle the first press has already opened the entry.
void StepperControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    if (Zone(x) != 0) OnMouseDown(x, y, mod);
}

// Only the sign of d matters, so one wheel event moves one step however large it is.
void StepperControl::OnMouseWheel(float, float, const IMouseMod& mod, float d) {
    const double s = mod.S ? shiftStep : step;
    Nudge(d > 0 ? s : -s);
}

void StepperControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    hoverZone = Zone(x);
    IControl::OnMouseOver(x, y, mod);
    // Moving between zones inside the control changes the highlight, so each move asks for a
    // redraw.
    SetDirty(false);
}

void StepperControl::OnTextEntryCompletion(const char* str, int) {
    if (!str || !param) return;
    double v = parser ? parser(str) : ui::ParseNumber(str);
    // Written as a negated comparison so that NaN fails as well. A parser can therefore refuse
    // text by returning NaN or a negative number, and the parameter stays as it was.
    if (!(v >= 0) || !std::isfinite(v)) return;
    Send(*this, Round(v));
}

void StepperControl::Draw(IGraphics& g) {
    NVGcontext* vg = vgOf(g);
    nvgSave(vg);
    if (IsDisabled()) nvgGlobalAlpha(vg, 0.3f);
    const bool over = GetMouseIsOver();
    // hoverZone keeps its last value after the pointer leaves, hence the check of over.
    ui::DrawStepper(vg, rect, display ? display(Plain()) : std::string(), over && hoverZone == -1, over && hoverZone == 1);
    nvgRestore(vg);
}

SegmentedControl::SegmentedControl(const ui::Rect& r, int paramIdx, std::vector<const char*> i)
    : IControl(ToIRECT(r), paramIdx), rect(r), items(std::move(i)) {}

int SegmentedControl::Index(float x) const {
    const int n = int(items.size());
    // Avoids dividing by zero items and a clamp whose upper limit would be -1.
    if (n <= 0) return 0;
    // With three items over a width of 90, an offset of 65 gives 2, and 90 would give 3 but is
    // clamped to 2.
    return std::clamp(int((x - rect.x) / (rect.w / float(n))), 0, n - 1);
}

// The index itself is sent as the plain value, so the items must stand in the order of the
// parameter's values, starting at 0.
void SegmentedControl::OnMouseDown(float x, float, const IMouseMod&) { Send(*this, Index(x)); }

void SegmentedControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    hovered = Index(x);
    IControl::OnMouseOver(x, y, mod);
    SetDirty(false);
}

void SegmentedControl::Draw(IGraphics& g) {
    NVGcontext* vg = vgOf(g);
    nvgSave(vg);
    if (IsDisabled()) nvgGlobalAlpha(vg, 0.3f);
    ui::DrawSegmented(vg, rect, items.data(), int(items.size()), int(Plain()), GetMouseIsOver() ? hovered : -1);
    nvgRestore(vg);
}

ResetControl::ResetControl(const ui::Rect& r, std::function<void()> a) : IControl(ToIRECT(r)), rect(r), action(std::move(a)) {}

// Takes two presses: the first only arms the button and restarts counter, the second runs the
// action. armed is cleared before the action, so the next press has to arm it again.
void ResetControl::OnMouseDown(float, float, const IMouseMod&) {
    if (armed) {
        armed = false;
        if (action) action();
    } else {
        armed = true;
        counter = 0;
    }
    SetDirty(false);
}

void ResetControl::Draw(IGraphics& g) { ui::DrawResetButton(vgOf(g), rect, armed, GetMouseIsOver()); }

}  // namespace horvel
