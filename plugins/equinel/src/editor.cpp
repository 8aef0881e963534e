/*
 * Draws the plug-in's editor and turns mouse and text input into parameter changes. A parameter
 * control works out a plain value and hands it to ParamBinding::Send, which normalises it, stores
 * it in the control and reports it to the host; the gear uses callbacks instead. InstallEditor
 * registers LayoutEditor, which creates the controls over the display, binds them to their
 * parameters and ends by having the plug-in show or hide the groups.
 */
#include "editor.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "KVEquinel.h"
#include "igraphics/IGraphics.h"
#include "igraphics/IGraphicsEditor.h"
#include "pc/ui/helpers.h"

namespace equinel {

using namespace iplug::igraphics;

namespace {
NVGcontext* vgOf(IGraphics& g) { return static_cast<NVGcontext*>(g.GetDrawContext()); }
IRECT ToIRECT(const ui::Rect& r) { return IRECT(r.x, r.y, r.x + r.w, r.y + r.h); }
IText EntryStyle() {
    return IText(18, COLOR_WHITE, "Saira", EAlign::Center, EVAlign::Middle, 0, IColor(255, 30, 32, 36), COLOR_WHITE);
}
}  // namespace

// The plain value is constrained before it is normalised. SetValue comes before SetDirty(true),
// which passes the control's current value on as a user edit. Without a parameter nothing happens.
void ParamBinding::Send(IControl& c, double plain) const {
    if (!param) return;
    const double n = std::clamp(param->ToNormalized(param->Constrain(plain)), 0.0, 1.0);
    c.SetValue(n);
    c.SetDirty(true);
}

DisplayControl::DisplayControl(const IRECT& bounds) : IControl(bounds) { SetIgnoreMouse(true); }

void DisplayControl::Draw(IGraphics& g) { ui::DrawDisplay(vgOf(g), data); }

// The labels are kept as bare pointers and must outlive the control; LayoutEditor passes string
// literals.
SegmentedControl::SegmentedControl(const ui::Rect& r, int paramIdx, std::vector<const char*> l, float size, bool a)
    : IControl(ToIRECT(r), paramIdx), labels(std::move(l)), textSize(size), accent(a), rect(r) {}

// Segments are equally wide: with three labels on a width of 300, an offset of 250 gives 2, and
// the right edge gives 3, clamped to 2. The early return avoids dividing by zero labels.
int SegmentedControl::Index(float x) const {
    const int n = int(labels.size());
    if (n <= 0) return 0;
    return std::clamp(int(std::floor((x - rect.x) / (rect.w / float(n)))), 0, n - 1);
}

// The index is sent as the plain value, so the label order must match the parameter's values from
// 0 up.
void SegmentedControl::OnMouseDown(float x, float, const IMouseMod&) { Send(*this, Index(x)); }

void SegmentedControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    hoverIndex = Index(x);
    IControl::OnMouseOver(x, y, mod);
    // False asks for a redraw only; true would report a parameter edit on every mouse move.
    SetDirty(false);
}

void SegmentedControl::Draw(IGraphics& g) {
    const int selected = param ? int(Plain()) : 0;
    const NVGcolor colour = accent && selected == 0 ? nvgRGBA(255, 183, 74, 255) : nvgRGBA(62, 232, 242, 255);
    ui::DrawSegmented(vgOf(g), rect, labels.data(), int(labels.size()), selected, GetMouseIsOver() ? hoverIndex : -1,
                      textSize, colour);
}

StepperControl::StepperControl(const ui::Rect& r, int paramIdx, StepFn s, FormatFn f)
    : IControl(ToIRECT(r), paramIdx), rect(r), stepFn(std::move(s)), formatFn(std::move(f)) {}

// Minus and plus are squares as wide as the control is high: a 200 by 40 control steps down left
// of 40 and up right of 160.
int StepperControl::Part(float x) const {
    if (x < rect.x + rect.h) return -1;
    if (x > rect.x + rect.w - rect.h) return 1;
    return 0;
}

// The step function may overshoot: channel 16 with a big step gives 20, which is limited to the
// maximum, then rounded to a whole number of steps counted from 0.
void StepperControl::Nudge(int direction, bool big) {
    if (!param) return;
    double v = stepFn ? stepFn(Plain(), direction, big) : Plain();
    v = std::clamp(v, param->GetMin(), param->GetMax());
    if (param->GetStepped() && param->GetStep() > 0) v = std::round(v / param->GetStep()) * param->GetStep();
    Send(*this, v);
}

void StepperControl::OnMouseDown(float x, float, const IMouseMod& mod) {
    const int part = Part(x);
    if (part != 0) {
        Nudge(part, mod.S);
    } else if (mod.A) {
        if (param) Send(*this, param->GetDefault());
    } else if (GetUI() && param) {
        char b[64];
        // %g follows the host's locale and may write 0,5; ParseTyped reads that form too.
        std::snprintf(b, sizeof b, "%g", Plain());
        GetUI()->CreateTextEntry(*this, EntryStyle(), IRECT(rect.x + rect.h, rect.y, rect.x + rect.w - rect.h, rect.y + rect.h), b);
    }
}

// A fast second press on minus or plus counts as one more step; on the value it is ignored, so it
// opens no second text entry.
void StepperControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    if (Part(x) != 0) OnMouseDown(x, y, mod);
}

void StepperControl::OnMouseWheel(float, float, const IMouseMod& mod, float d) { Nudge(d > 0 ? 1 : -1, mod.S); }

void StepperControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    hoverPart = Part(x);
    IControl::OnMouseOver(x, y, mod);
    SetDirty(false);
}

bool ParseTyped(const char* text, double& value) {
    if (!text) return false;
    std::string s(text);
    std::replace(s.begin(), s.end(), ',', '.');
    // The host's LC_NUMERIC must not turn "0.5" into 0.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    // uselocale changes the calling thread only, unlike setlocale, and the old locale is put back
    // before any return.
    const locale_t old = uselocale(c);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    uselocale(old);
    // Only the start of the text has to be a number: "3 s" gives 3, while "loud" and "inf" are
    // refused and leave value untouched.
    if (end == s.c_str() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

void StepperControl::OnTextEntryCompletion(const char* str, int) {
    double v = 0;
    if (!param || !ParseTyped(str, v)) return;
    // The sign is dropped, so typing -6 for the range gives 6.
    v = std::fabs(v);
    if (param->GetStepped() && param->GetStep() > 0) v = std::round(v / param->GetStep()) * param->GetStep();
    Send(*this, std::clamp(v, param->GetMin(), param->GetMax()));
}

void StepperControl::Draw(IGraphics& g) {
    const bool over = GetMouseIsOver();
    ui::DrawStepper(vgOf(g), rect, formatFn ? formatFn(Plain()) : std::string(), over && hoverPart == -1,
                    over && hoverPart == 1, 23);
}

ToggleControl::ToggleControl(const ui::Rect& r, int paramIdx) : IControl(ToIRECT(r).GetPadded(8), paramIdx), rect(r) {}

void ToggleControl::OnMouseDown(float, float, const IMouseMod&) { Send(*this, Plain() > 0.5 ? 0.0 : 1.0); }

void ToggleControl::Draw(IGraphics& g) {
    pc::ui::DrawToggle(vgOf(g), pc::ui::Rect{rect.x, rect.y, rect.w, rect.h}, Plain() > 0.5, GetMouseIsOver());
}

ChainButtonControl::ChainButtonControl(const ui::Rect& r, int paramIdx)
    : IControl(ToIRECT(r).GetPadded(18), paramIdx), rect(r) {}

void ChainButtonControl::OnMouseDown(float, float, const IMouseMod&) {
    pressed = true;
    Send(*this, Plain() > 0.5 ? 0.0 : 1.0);
}

void ChainButtonControl::OnMouseUp(float, float, const IMouseMod&) {
    pressed = false;
    SetDirty(false);
}

void ChainButtonControl::Draw(IGraphics& g) {
    ui::DrawChainButton(vgOf(g), rect, Plain() > 0.5, GetMouseIsOver(), pressed);
}

GearControl::GearControl(const ui::Rect& r, std::function<void()> click, std::function<bool()> open)
    : IControl(ToIRECT(r)), rect(r), onClick(std::move(click)), isOpen(std::move(open)) {}

void GearControl::OnMouseDown(float, float, const IMouseMod&) {
    if (onClick) onClick();
    SetDirty(false);
}

void GearControl::Draw(IGraphics& g) { ui::DrawGearButton(vgOf(g), rect, isOpen && isOpen(), GetMouseIsOver()); }

// c is the first entry not below value, at most 13; the 1e-9 lets a value with a rounding error
// match its entry. Between entries, up goes to c and down to c - 1: 0.4 has c = 5, giving 0.5 or
// 0.3. A big step moves two entries further, so 0.3 goes up to 1.0.
double StepResponse(double value, int direction, bool big) {
    static const double kSteps[14] = {0.02, 0.05, 0.1, 0.2, 0.3, 0.5, 0.75, 1.0, 1.5, 2, 3, 5, 7.5, 10};
    int c = 0;
    while (c < 13 && kSteps[c] < value - 1e-9) ++c;
    int e;
    if (direction < 1) e = direction != 0 ? c - 1 : c;
    else e = kSteps[c] <= value + 1e-9 ? c + 1 : c;
    if (big) e += 2 * direction;
    return kSteps[std::clamp(e, 0, 13)];
}

void LayoutEditor(IGraphics* g, KVEquinel& plug) {
    // A second call on a filled context would otherwise double the controls.
    if (!g || g->NControls() > 0) return;
    g->LoadFont("Michroma", "Michroma-Regular.ttf");
    g->LoadFont("Saira", "Saira-Medium.ttf");
    g->LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
    g->EnableMouseOver(true);
    // Attached first, so it lies beneath the controls that follow.
    g->AttachControl(new DisplayControl(IRECT(0, 0, 560, 560)), 0);
    auto bind = [&](auto* c, int param, const char* group = "") {
        c->param = plug.GetParam(param);
        g->AttachControl(c, iplug::kNoTag, group);
    };
    namespace L = ui::layout;
    bind(new SegmentedControl(L::kMode, kParamMode, {"SEND", "RECEIVE"}, 19, true), kParamMode);
    bind(new StepperControl(L::kChannel, kParamChannel,
                            [](double v, int dir, bool big) { return v + dir * (big ? 4 : 1); },
                            [](double v) { return std::lround(v) == 0 ? std::string("AUTO") : std::to_string(std::lround(v)); }),
         kParamChannel);
    bind(new ToggleControl(L::kMatch, kParamMatch), kParamMatch, "rxmain");
    g->AttachControl(new GearControl(L::kGear, [&plug] { plug.SetSettingsOpen(!plug.SettingsOpen()); },
                                     [&plug] { return plug.SettingsOpen(); }));
    bind(new ChainButtonControl(L::kChain, kParamChain), kParamChain, "rx");
    bind(new SegmentedControl(L::kWindow, kParamMeasure, {"MOMENTARY", "SHORT-TERM", "INTEGRATED"}, 14, false),
         kParamMeasure, "settings");
    bind(new StepperControl(L::kResponse, kParamResponse, StepResponse, ui::FormatSeconds), kParamResponse, "settings");
    bind(new StepperControl(L::kRange, kParamRange,
                            [](double v, int dir, bool big) { return std::round(v) + dir * (big ? 6 : 1); },
                            [](double v) {
                                char b[32];
                                std::snprintf(b, sizeof b, "\xC2\xB1%.0f dB", v);
                                return std::string(b);
                            }),
         kParamRange, "settings");
    // Needs the groups filled, so it comes after the last bind.
    plug.UpdateGroups();
}

void InstallEditor(KVEquinel& plug) {
    GraphicsEditorConfig config;
    config.width = ui::kEditorSize;
    config.height = ui::kEditorSize;
    config.fps = 30;
    config.scale = 1.0f;
    config.layout = [&plug](IGraphics* g) { LayoutEditor(g, plug); };
    InstallGraphicsEditor(plug, std::move(config));
}

}  // namespace equinel
