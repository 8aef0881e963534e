/*
 * Connects pointer and text input to the controller for an editor that is a single control. Mouse
 * handlers record hover, press and drag in fields and ask for a redraw; Draw then fetches a fresh
 * model and paints it with them. Hit tests use that stored model, so a click is judged by the
 * frame last drawn. Buttons and switches act on release, the minutes on release of a drag, on the
 * wheel or on text entry.
 */
#include "link_view.h"

#include "igraphics/IGraphicsEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace pausanne_link {

using namespace iplug::igraphics;
using ui::Hit;

LinkView::LinkView(const IRECT& bounds, LinkController* c) : IControl(bounds), controller(c) {}

void LinkView::OnMouseOver(float x, float y, const IMouseMod& mod) {
    IControl::OnMouseOver(x, y, mod);
    const Hit area = hitAt(x, y);
    // Redraws only when the area changes, not on each pointer move.
    if (area != hover) {
        hover = area;
        SetDirty(false);
    }
}

void LinkView::OnMouseOut() {
    IControl::OnMouseOut();
    hover = Hit::None;
    SetDirty(false);
}

void LinkView::OnMouseDown(float x, float y, const IMouseMod& mod) {
    if (!mod.L) return;
    const Hit area = hitAt(x, y);
    // Only remembers the area; OnMouseUp acts if the release lands on the same one.
    pressed = area;
    if (area == Hit::Minutes) {
        dragging = true;
        dragMoved = false;
        dragStartY = y;
        dragStartMinutes = dragMinutes = controller->ShownBypassMinutes();
    }
    SetDirty(false);
}

void LinkView::OnMouseDrag(float, float y, float, float, const IMouseMod& mod) {
    if (!dragging) return;
    const float distance = dragStartY - y;
    // Limited before the conversion so that no pointer position overflows it.
    const int32_t steps = int32_t(std::trunc(std::clamp(distance / (mod.S ? 12.0f : 4.0f), -1e6f, 1e6f)));
    if (steps != 0) dragMoved = true;
    dragMinutes = int32_t(std::clamp<int64_t>(int64_t(dragStartMinutes) + steps, 1, 480));
    SetDirty(false);
}

void LinkView::OnMouseUp(float x, float y, const IMouseMod&) {
    if (dragging) {
        dragging = false;
        // The controller hears of a drag once, on release, and not at all if it ended on its
        // starting value.
        if (dragMoved && dragMinutes != dragStartMinutes) controller->SetBypassMinutes(dragMinutes);
    } else if (hitAt(x, y) == pressed) {
        switch (pressed) {
            case Hit::AutoStart: controller->autoStart.exchange(!controller->autoStart.load()); break;
            case Hit::RestartOnPlay: controller->restartOnPlay.exchange(!controller->restartOnPlay.load()); break;
            case Hit::BreakNow:
                if (!ui::InBreak(model)) controller->BreakNow();
                break;
            case Hit::OpenApp: controller->ShowApp(); break;
            case Hit::StartBypass: controller->StartBypass(); break;
            case Hit::EndBypass: controller->BypassEnd(); break;
            case Hit::Minutes:
            case Hit::None: break;
        }
    }
    pressed = Hit::None;
    SetDirty(false);
}

void LinkView::OnMouseDblClick(float x, float y, const IMouseMod&) {
    if (hitAt(x, y) != Hit::Minutes) return;
    // Drops a drag begun by the press, so the coming release sends no dragged value over the typed
    // one.
    dragging = false;
    if (!GetUI()) return;
    const IText style(17, IColor(255, 232, 233, 235), "Rajdhani", EAlign::Center, EVAlign::Middle, 0,
                      IColor(255, 16, 18, 21), IColor(255, 232, 233, 235));
    // The minutes field inset by 3 points on each side, moved to the control's position.
    const IRECT field(mRECT.L + 565, mRECT.T + 204, mRECT.L + 617, mRECT.T + 226);
    GetUI()->CreateTextEntry(*this, style, field, std::to_string(controller->ShownBypassMinutes()).c_str(), 0);
}

void LinkView::OnTextEntryCompletion(const char* str, int) {
    if (str && *str) {
        // atoi gives 0 for text without a leading number, which is then ignored; "45 min" gives
        // 45.
        const int n = std::atoi(str);
        if (n > 0) controller->SetBypassMinutes(n);
    }
    SetDirty(false);
}

void LinkView::OnMouseWheel(float x, float y, const IMouseMod& mod, float d) {
    if (hitAt(x, y) != Hit::Minutes || d == 0) return;
    const int32_t current = controller->ShownBypassMinutes();
    // Only the sign of d counts: a notch up from 60 gives 65, or 61 with Shift.
    const int32_t step = mod.S ? 1 : 5;
    controller->SetBypassMinutes(d > 0 ? current + step : current - step);
    SetDirty(false);
}

void LinkView::Draw(IGraphics& g) {
    model = controller->GetModel();
    // Shows the dragged value before the controller has it.
    if (dragging && dragMoved) model.bypassMinutes = dragMinutes;
    auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
    nvgSave(vg);
    // Lets ui::Draw paint from (0, 0); hitAt subtracts the same offset.
    nvgTranslate(vg, mRECT.L, mRECT.T);
    ui::Draw(vg, model, hover, pressed, kFooterPrefix);
    nvgRestore(vg);
}

namespace ui {

void LayoutEditor(IGraphics* g, LinkController* controller) {
    if (!g || g->NControls() > 0) return;
    // These names must match the faces the drawing code asks for.
    g->LoadFont("Michroma", "Michroma-Regular.ttf");
    g->LoadFont("Saira", "Saira-Medium.ttf");
    g->LoadFont("Rajdhani", "Rajdhani-SemiBold.ttf");
    g->EnableMouseOver(true);
    g->AttachControl(new LinkView(IRECT(0, 0, float(g->Width()), float(g->Height())), controller));
}

void InstallEditor(iplug::IPlugAPIBase& plug, LinkController* controller) {
    GraphicsEditorConfig config;
    config.width = kEditorWidth;
    config.height = kEditorHeight;
    config.fps = 30;
    config.scale = 1.0f;
    // Captures the bare pointer, so the controller must still exist whenever the editor is opened.
    config.layout = [controller](IGraphics* g) { LayoutEditor(g, controller); };
    InstallGraphicsEditor(plug, std::move(config));
}

}  // namespace ui
}  // namespace pausanne_link
