// The editor control and layout of KV Orvane.
#include "panel_control.h"

#include "igraphics/IGraphicsEditor.h"

#include <algorithm>
#include <cmath>

namespace brann {

using namespace iplug::igraphics;

// panel is declared before plug, meterFn and scopeBuffer, so it is constructed while those are
// still unset; its constructor must not call back into the host it receives. The clock reads 0
// while no graphics context is attached.
PanelControl::PanelControl(const IRECT& bounds, iplug::IPlugAPIBase& p, std::function<Meter()> fn, ScopeBuffer& scope)
    : IControl(bounds),
      panel(*this, [this] { return GetUI() ? GetUI()->Now() : 0.0; }),
      textStyle(20, COLOR_WHITE, "Rajdhani", EAlign::Center, EVAlign::Middle, 0, IColor(255, 10, 11, 13), COLOR_WHITE),
      plug(p), meterFn(std::move(fn)), scopeBuffer(scope) {}

double PanelControl::value(int param) {
    const iplug::IParam* p = plug.GetParam(param);
    return p ? p->Value() : 0.0;
}

void PanelControl::beginEdit(int param) { plug.BeginInformHostOfParamChangeFromUI(param); }
void PanelControl::endEdit(int param) { plug.EndInformHostOfParamChangeFromUI(param); }

// Stepped types snap to a multiple of the step counted from zero, before the clamp, so rounding
// cannot leave the range: with step 1 and maximum 3, 3.6 becomes 4 and then 3. Nothing is sent for
// an unknown parameter. The call belongs between beginEdit and endEdit.
void PanelControl::setValue(int param, double plain) {
    const iplug::IParam* p = plug.GetParam(param);
    if (!p) return;
    auto type = p->Type();
    if ((type == iplug::IParam::kTypeBool || type == iplug::IParam::kTypeEnum || type == iplug::IParam::kTypeInt) &&
        p->GetStep() > 0)
        plain = std::round(plain / p->GetStep()) * p->GetStep();
    plain = std::clamp(plain, p->GetMin(), p->GetMax());
    double normalized = std::clamp(p->ToNormalized(plain), 0.0, 1.0);
    plug.SendParameterValueFromUI(param, normalized);
}

void PanelControl::textEntry(int param, const ui::Rect& r, const std::string& text) {
    // The completion handler takes the parameter from here.
    textEntryParam = param;
    if (!GetUI()) return;
    float s = scale();
    IRECT bounds(mRECT.L + r.x * s, mRECT.T + r.y * s, mRECT.L + (r.x + r.w) * s, mRECT.T + (r.y + r.h) * s);
    GetUI()->CreateTextEntry(*this, textStyle, bounds, text.c_str());
}

unsigned PanelControl::scope(float* dest, unsigned maxPairs) {
    const uint32_t count = scopeBuffer.writeCount.load(std::memory_order_acquire);
    const uint32_t n = std::min({maxPairs, count, ScopeBuffer::kSize});
    for (uint32_t k = 0; k < n; ++k) {
        // n never exceeds count or the ring size, so slots not yet written are skipped and the
        // subtraction cannot wrap. With count 5000 and n 512 the reads run from 4488 to 4999, each
        // wrapped into the ring, oldest first.
        const auto& pair = scopeBuffer.pairs[(count - n + k) % ScopeBuffer::kSize];
        dest[2 * k] = pair.left.load(std::memory_order_relaxed);
        dest[2 * k + 1] = pair.right.load(std::memory_order_relaxed);
    }
    return n;
}

void PanelControl::OnMouseDown(float x, float y, const IMouseMod& mod) {
    if (mod.L) panel.mouseDown(px(x), py(y), ui::Mods{mod.S, mod.A});
    SetDirty(false);
}

void PanelControl::OnMouseUp(float x, float y, const IMouseMod&) {
    panel.mouseUp(px(x), py(y));
    SetDirty(false);
}

void PanelControl::OnMouseDrag(float x, float y, float, float, const IMouseMod& mod) {
    panel.mouseDrag(px(x), py(y), ui::Mods{mod.S, mod.A});
    SetDirty(false);
}

void PanelControl::OnMouseDblClick(float x, float y, const IMouseMod&) {
    panel.doubleClick(px(x), py(y));
    SetDirty(false);
}

void PanelControl::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    panel.wheel(px(x), py(y), d, ui::Mods{mod.S, mod.A});
    SetDirty(false);
}

void PanelControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    // No repaint is requested here: IsDirty does so once the tooltip's due state differs from what
    // is drawn.
    panel.mouseMove(px(x), py(y));
}

void PanelControl::OnMouseOut() {
    IControl::OnMouseOut();
    panel.mouseOut();
    SetDirty(false);
}

// Text that does not parse leaves the parameter alone. The index is cleared either way, so a
// completion that no textEntry call preceded is ignored.
void PanelControl::OnTextEntryCompletion(const char* str, int) {
    double v = 0;
    if (str && textEntryParam >= 0 && ui::Panel::parse(textEntryParam, str, v)) {
        const ParamRow& r = paramInfo(textEntryParam);
        beginEdit(textEntryParam);
        setValue(textEntryParam, std::clamp(v, r.min, r.max));
        endEdit(textEntryParam);
    }
    textEntryParam = -1;
}

void PanelControl::Draw(IGraphics& g) {
    auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
    nvgSave(vg);
    nvgTranslate(vg, mRECT.L, mRECT.T);
    nvgScale(vg, scale(), scale());
    panel.draw(vg);
    nvgRestore(vg);
}

bool PanelControl::IsDirty() {
    // A tooltip falls due by time alone, with no event to mark the control dirty; drawTooltip
    // updates tipShown when it paints. Returning early leaves lastScopeCount as it was, so new
    // scope data is still noticed at a later poll.
    if (panel.tooltipDue() != panel.tipShown) return true;
    uint32_t count = scopeBuffer.writeCount.load(std::memory_order_acquire);
    if (count != lastScopeCount) {
        lastScopeCount = count;
        return true;
    }
    return IControl::IsDirty();
}

namespace ui {

void LayoutEditor(IGraphics* g, iplug::IPlugAPIBase& plug, std::function<Meter()> meterFn, ScopeBuffer& scope) {
    // A repeated pass leaves a built editor as it is instead of stacking a second panel.
    if (!g || g->NControls() > 0) return;
    g->LoadFont("Michroma", "Michroma-Regular.ttf");
    g->LoadFont("Saira", "Saira-Medium.ttf");
    g->LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
    g->EnableMouseOver(true);
    // Attached first, so it is control 0, where the test fixture looks it up.
    g->AttachControl(new PanelControl(IRECT(0, 0, float(g->Width()), float(g->Height())), plug, std::move(meterFn),
                                      scope));
    g->SetScaleConstraints(0.6666667f, 2.0f);
    g->AttachCornerResizer(EUIResizerMode::Scale, false, COLOR_TRANSLUCENT, IColor(50, 62, 232, 242),
                           IColor(90, 62, 232, 242), 30);
}

void InstallEditor(iplug::IPlugAPIBase& plug, std::function<Meter()> meterFn, ScopeBuffer& scope) {
    GraphicsEditorConfig config;
    config.width = kEditorWidth;
    config.height = kEditorHeight;
    config.fps = kEditorFps;
    config.scale = 1.0f;
    iplug::IPlugAPIBase* p = &plug;
    ScopeBuffer* s = &scope;
    // The plug-in and scope are captured as pointers and must outlive the installed layout;
    // meterFn is captured by copy and copied again for each pass.
    config.layout = [p, s, meterFn](IGraphics* g) { LayoutEditor(g, *p, meterFn, *s); };
    InstallGraphicsEditor(plug, std::move(config));
}

}  // namespace ui
}  // namespace brann
