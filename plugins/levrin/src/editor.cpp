#include "editor.h"

#include <algorithm>
#include <cmath>

namespace levrin {

using namespace iplug::igraphics;

namespace ui {
std::atomic<float> TrackZoomPreview{0};
}

namespace {
constexpr unsigned char kPalette[6][3] = {{70, 160, 230}, {230, 160, 40}, {90, 190, 90},
                                          {150, 100, 210}, {214, 96, 80}, {64, 200, 180}};
bool ValidSlot(int s) { return s >= 0 && s < SessionRegistry::kSlots; }
}  // namespace

NVGcolor KeyColour(int slot) {
    const auto& p = kPalette[std::max(slot, 0) % 6];
    return nvgRGBA(p[0], p[1], p[2], 255);
}

void FillEqKeys(View& view, SessionRegistry& registry) {
    for (size_t i = 0; i < 8; ++i) {
        const eq::Band& b = view.eq.bands[i];
        const int k = b.keySlot;
        if (b.used && ValidSlot(k) && registry.slots[size_t(k)].inUse.load()) {
            view.keyNames[i] = registry.getName(k);
            const uint32_t c = registry.slots[size_t(k)].trackColour.load();
            view.keyColours[i] = c != 0 ? nvgRGBA((c >> 16) & 255, (c >> 8) & 255, c & 255, 255) : KeyColour(k);
        } else {
            view.keyNames[i].clear();
            view.keyColours[i] = KeyColour(k);
        }
    }
}

Editor::Editor(Engine& engine, View& view, Host& host, std::string version)
    : engine_(engine), view_(view), host_(host), version_(std::move(version)) {
    onEqEdit = [this](const eq::State& s) { EqSet(s); };
}

void Editor::Layout(IGraphics* g) {
    graphics_ = g;
    // The editor's controls come with the editor's own layer; an empty window keeps only the grip.
}

int Editor::ViewKind() const {
    if (fixedPage) return 2;
    if (masterView || masterLarge) return masterTrack ? 0 : 1;
    return 0;
}

void Editor::ResetInteraction() { interaction = Interaction{}; }

int Editor::ShownSlot() const { return engine_.Slot(); }

void Editor::EqSet(const eq::State& state) {
    const int slot = ShownSlot();
    EqSetSlot(slot, state);
}

void Editor::EqSetSlot(int slot, const eq::State& state) {
    SessionRegistry& r = engine_.Registry();
    if (slot == engine_.Slot()) {
        engine_.SetEq(state);
        eqCopy_ = engine_.EqState();
    } else if (ValidSlot(slot)) {
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            r.eqPending[size_t(slot)] = state;
            r.eqPendingFlag[size_t(slot)] = true;
        }
        eqCopy_ = state;
    } else {
        return;
    }
    eqHoldUntil_ = clock() + 0.6;
    view_.eq = eqCopy_;
    FillEqKeys(view_, r);
    if (graphics_) graphics_->SetAllControlsDirty();
}

void Editor::Idle(bool full) {
    (void)full;
    SessionRegistry& r = engine_.Registry();
    const bool isMaster = engine_.Slot() >= 0 && r.masterIndex.load() == engine_.Slot() &&
                          engine_.Param(kMasterMode) > 0.5f;
    view_.isMaster = isMaster;
    if (clock() >= eqHoldUntil_) {
        view_.eq = engine_.EqState();
        FillEqKeys(view_, r);
    }
    if (isMaster != wasMaster_) {
        wasMaster_ = isMaster;
        masterView = masterLarge = masterTrack = fixedPage = false;
        if (isMaster) {
            masterView = true;
            host_.ResizeView(std::max(760, engine_.masterW), std::max(740, engine_.masterH), 1);
        } else {
            host_.ResizeView(380, 724, 0);
        }
        if (graphics_) Layout(graphics_);
    }
}

CornerResizer::CornerResizer(const IRECT& bounds, std::function<int()> viewKind, std::function<void(float)> setUiScale)
    : ICornerResizerControl(bounds, 20, IColor(0, 0, 0, 0), IColor(0, 0, 0, 0), IColor(0, 0, 0, 0)),
      viewKind_(std::move(viewKind)),
      setUiScale_(std::move(setUiScale)) {}

void CornerResizer::ResetScale() {
    setUiScale_(1);
    if (IGraphics* g = GetUI()) g->Resize(g->Width(), g->Height(), 1);
}

void CornerResizer::OnMouseDown(float x, float y, const IMouseMod& mod) {
    const int kind = viewKind_();
    if (kind == 2) return;
    if (kind == 1) {
        resizing_ = true;
        ICornerResizerControl::OnMouseDown(x, y, mod);
        return;
    }
    if (mod.L && mod.R) {
        ResetScale();
        return;
    }
    IGraphics* g = GetUI();
    zooming_ = true;
    startScale_ = g ? g->GetDrawScale() : 1;
    dragX_ = dragY_ = 0;
    ui::TrackZoomPreview = startScale_;
}

void CornerResizer::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
    if (resizing_) {
        ICornerResizerControl::OnMouseDrag(x, y, dX, dY, mod);
        return;
    }
    IGraphics* g = GetUI();
    if (!zooming_ || !g) return;
    const float scale = g->GetDrawScale();
    dragX_ += dX * scale;
    dragY_ += dY * scale;
    const float w = float(g->Width()), h = float(g->Height());
    float s = std::min((startScale_ * w + dragX_) / w, (startScale_ * h + dragY_) / h);
    s = std::clamp(s, 1.0f, 2.0f);
    s = std::round(s / 0.05f) * 0.05f;
    ui::TrackZoomPreview = s;
    g->SetAllControlsDirty();
}

void CornerResizer::OnMouseUp(float x, float y, const IMouseMod& mod) {
    if (resizing_) {
        resizing_ = false;
        ICornerResizerControl::OnMouseUp(x, y, mod);
        return;
    }
    if (!zooming_) return;
    zooming_ = false;
    IGraphics* g = GetUI();
    const float preview = ui::TrackZoomPreview;
    if (g && preview >= 1 && std::fabs(preview - g->GetDrawScale()) >= 0.005f) {
        setUiScale_(preview);
        g->Resize(g->Width(), g->Height(), preview);
    }
    ui::TrackZoomPreview = 0;
    if (g) g->SetAllControlsDirty();
}

void CornerResizer::OnMouseDblClick(float, float, const IMouseMod&) {
    if (viewKind_() == 0) ResetScale();
}

void CornerResizer::OnMouseOver(float x, float y, const IMouseMod& mod) {
    if (viewKind_() == 2) {
        OnMouseOut();
        return;
    }
    ICornerResizerControl::OnMouseOver(x, y, mod);
}

void CornerResizer::OnMouseOut() { ICornerResizerControl::OnMouseOut(); }

}  // namespace levrin
