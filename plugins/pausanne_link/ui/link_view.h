#pragma once
// The only control of the KV Pausanne Link editor: draws the whole editor from the
// controller's model and turns pointer input into the controller's commands. Main thread.
#include "controller.h"
#include "igraphics/IGraphics.h"
#include "iplug/IPlugAPIBase.h"
#include "link_draw.h"

namespace pausanne_link {

class LinkView : public iplug::igraphics::IControl {
public:
    // The controller is not owned and must outlive the view.
    LinkView(const iplug::igraphics::IRECT& bounds, LinkController* controller);

    void Draw(iplug::igraphics::IGraphics& g) override;
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;

    LinkController* controller;
    Model model;  // of the last drawn frame; hit tests read its state and phase
    ui::Hit hover = ui::Hit::None;
    ui::Hit pressed = ui::Hit::None;
    bool dragging = false;
    bool dragMoved = false;
    float dragStartY = 0;
    int32_t dragStartMinutes = 0;
    int32_t dragMinutes = 0;

private:
    ui::Hit hitAt(float x, float y) const { return ui::HitAt(model, x - mRECT.L, y - mRECT.T); }
};

// The footer's lead-in before "AUDIO UNCHANGED".
inline constexpr const char* kFooterPrefix = "VST3 \xC2\xB7 AU \xC2\xB7 CLAP \xC2\xB7 ";

namespace ui {
// Builds the editor in a graphics context: the three faces and one full-size LinkView.
// Does nothing when the context already holds controls.
void LayoutEditor(iplug::igraphics::IGraphics* g, LinkController* controller);
// Installs the 720 x 372 editor (30 frames a second, scale 1, no resizing) on the plug-in.
void InstallEditor(iplug::IPlugAPIBase& plug, LinkController* controller);
}  // namespace ui

}  // namespace pausanne_link
