#include "editor_control.h"

#include <algorithm>

#include "igraphics/IGraphicsEditor.h"

namespace cohera::ui {

using namespace iplug::igraphics;

EditorControl::EditorControl(const IRECT& bounds, Cohera& plug) : IControl(bounds), plug_(plug) {}

void EditorControl::Set(int index, double value) {
    plug_.BeginInformHostOfParamChangeFromUI(index);
    plug_.SendParameterValueFromUI(index, value);
    plug_.EndInformHostOfParamChangeFromUI(index);
    SetDirty(false);
}

double EditorControl::TrimNormalized() const {
    const iplug::IParam* p = plug_.GetParam(Cohera::kTrim);
    if (!p) return 0;
    double v = p->Value();
    if (p->GetStep() > 0) v = std::round(v / p->GetStep()) * p->GetStep();
    v = std::clamp(v, p->GetMin(), p->GetMax());
    return std::clamp(p->ToNormalized(v), 0.0, 1.0);
}

void EditorControl::ClampScroll() { scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, hits_.contentH - 404)); }

void EditorControl::OnMouseDown(float sx, float sy, const IMouseMod& mod) {
    const float x = Px(sx), y = Py(sy);
    pressed_ = 0;
    if (aboutOpen_) {
        // The press belongs to the About view: its link opens the maker's page; any press closes it.
        if (Inside(kAboutLink, x, y) && GetUI()) GetUI()->OpenURL((std::string("https://") + kMakerUrl).c_str());
        aboutOpen_ = false;
        aboutHover_ = 0;
        footerHot_ = 0;
        hover_ = Hover{};
        SetDirty(false);
        return;
    }
    if (x >= 18 && x < 182 && y >= 546 && y < 570) {
        aboutOpen_ = true;
        hover_ = Hover{};
        SetDirty(false);
        return;
    }
    const Hover item = ItemAt(x, y, hits_);
    pressed_ = item.kind;
    phase::Instance& in = plug_.Core();
    phase::Bus& bus = in.GetBus();
    switch (item.kind) {
        case kAlignButton:
            // A job runs only when its owner is a slot 0..63 in use.
            in.PressAlign();
            break;
        case kAlignSwitch:
        case kSpectralSwitch:
        case kFlip: {
            const int index = item.kind == kAlignSwitch ? Cohera::kAlign : item.kind == kSpectralSwitch ? Cohera::kSpectral
                                                                                                          : Cohera::kFlip;
            Set(index, plug_.GetParam(index)->Value() >= 0.5 ? 0.0 : 1.0);
            break;
        }
        case kKnob:
            if (mod.L && (mod.C || mod.R)) {
                Set(Cohera::kTrim, 0.0);
                pressed_ = 0;
            } else {
                plug_.BeginInformHostOfParamChangeFromUI(Cohera::kTrim);
            }
            break;
        case kGroupHeader:
            for (const GroupHit& g : hits_.groups)
                if (g.key == item.name && g.selectable) in.SelectGroup(g.key);
            break;
        case kRoleCell:
            in.RequestMaster(item.index);
            break;
        case kSpectralColumn:
        case kAlignColumn:
            for (const SwitchHit& s : hits_.switches) {
                if (!Inside(s.rect, x, y)) continue;
                for (int slot : s.slots) {
                    if (slot < 0 || slot >= phase::Bus::kSlots || !bus.slots[slot].inUse.load()) continue;
                    auto& target = item.kind == kSpectralColumn ? bus.slots[slot].spectralRequest : bus.slots[slot].alignRequest;
                    target.store(s.on ? 0 : 1);
                }
                break;
            }
            break;
        case kUnits:
            bus.showSamples.store(!bus.showSamples.load());
            break;
        default:
            break;
    }
    SetDirty(false);
}

void EditorControl::OnMouseUp(float, float, const IMouseMod&) {
    if (pressed_ == kKnob) plug_.EndInformHostOfParamChangeFromUI(Cohera::kTrim);
    pressed_ = 0;
}

void EditorControl::OnMouseDrag(float, float, float, float dy, const IMouseMod& mod) {
    if (pressed_ != kKnob) return;
    const double step = (dy / Scale()) / (mod.S ? 800.0 : 200.0);
    const double v = std::clamp(TrimNormalized() - step, 0.0, 1.0);
    plug_.SendParameterValueFromUI(Cohera::kTrim, v);
    SetDirty(false);
}

void EditorControl::OnMouseDblClick(float sx, float sy, const IMouseMod& mod) {
    if (aboutOpen_) return;
    const Hover item = ItemAt(Px(sx), Py(sy), hits_);
    if (item.kind == kKnob) {
        if (pressed_ == kKnob) plug_.EndInformHostOfParamChangeFromUI(Cohera::kTrim);
        pressed_ = 0;
        Set(Cohera::kTrim, 0.0);
        return;
    }
    OnMouseDown(sx, sy, mod);
}

void EditorControl::OnMouseWheel(float sx, float sy, const IMouseMod& mod, float d) {
    if (aboutOpen_) return;
    const Hover item = ItemAt(Px(sx), Py(sy), hits_);
    if (item.kind == kKnob) {
        const double v = TrimNormalized();
        plug_.BeginInformHostOfParamChangeFromUI(Cohera::kTrim);
        plug_.SendParameterValueFromUI(Cohera::kTrim, std::clamp(v + d * (mod.S ? 0.002 : 0.01), 0.0, 1.0));
        plug_.EndInformHostOfParamChangeFromUI(Cohera::kTrim);
        SetDirty(false);
    } else if (item.kind == kGroupHeader || item.kind == kList) {
        scroll_ -= 24 * d;
        ClampScroll();
        SetDirty(false);
    }
}

void EditorControl::OnMouseOver(float sx, float sy, const IMouseMod&) {
    const float x = Px(sx), y = Py(sy);
    if (aboutOpen_) {
        const int h = Inside(kAboutLink, x, y) ? 1 : 0;
        if (h != aboutHover_) {
            aboutHover_ = h;
            SetDirty(false);
        }
        if (hover_.kind != kNothing) {
            hover_ = Hover{};
            SetDirty(false);
        }
        return;
    }
    const int hot = x >= 18 && x < 182 && y >= 546 && y < 570 ? 1 : 0;
    if (hot != footerHot_) {
        footerHot_ = hot;
        SetDirty(false);
    }
    const Hover item = ItemAt(x, y, hits_);
    if (!(item == hover_)) {
        hover_ = item;
        SetDirty(false);
    }
}

void EditorControl::OnMouseOut() {
    footerHot_ = 0;
    if (hover_.kind != kNothing || hover_.index != -3 || !hover_.name.empty()) {
        hover_ = Hover{};
        SetDirty(false);
    }
}

void EditorControl::DrawInto(NVGcontext* vg) {
    ViewData v;
    FillFromCore(v, plug_.Core());
    v.alignOn = plug_.GetParam(Cohera::kAlign)->Value() >= 0.5;
    v.spectralOn = plug_.GetParam(Cohera::kSpectral)->Value() >= 0.5;
    v.flipOn = plug_.GetParam(Cohera::kFlip)->Value() >= 0.5;
    v.trim = float(plug_.GetParam(Cohera::kTrim)->Value());
    v.trimMax = float(plug_.GetParam(Cohera::kTrim)->GetMax());
    v.hostColour = plug_.TrackColour();
    ClampScroll();
    nvgSave(vg);
    DrawAll(vg, v, aboutOpen_ ? Hover{} : hover_, scroll_, hits_);
    if (aboutOpen_) DrawAbout(vg, {v.version, plug_.FormatName(), "Linux"}, aboutHover_);
    nvgRestore(vg);
}

void EditorControl::Draw(IGraphics& g) {
    auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
    nvgSave(vg);
    nvgTranslate(vg, mRECT.L, mRECT.T);
    nvgScale(vg, Scale(), Scale());
    DrawInto(vg);
    nvgRestore(vg);
}

void InstallEditor(Cohera& plug) {
    GraphicsEditorConfig config;
    config.width = 720;
    config.height = 580;
    config.fps = 30;
    config.scale = plug.UiScale();
    Cohera* p = &plug;
    config.layout = [p](IGraphics* g) {
        if (!g || g->NControls() > 0) return;
        g->LoadFont("Michroma", "Michroma-Regular.ttf");
        g->LoadFont("Saira", "Saira-Medium.ttf");
        g->LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
        g->EnableMouseOver(true);
        g->AttachControl(new EditorControl(IRECT(0, 0, float(g->Width()), float(g->Height())), *p));
        g->AttachCornerResizer(EUIResizerMode::Scale, false);
    };
    InstallGraphicsEditor(plug, std::move(config));
}

}  // namespace cohera::ui
