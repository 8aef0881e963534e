// The seam between KV Levrin's plug-in shell and its editor: the editor object the shell
// constructs, lays out and ticks (editor/), and the corner grip that zooms the track view or
// resizes the MASTER view.
#pragma once

#include <functional>

#include "igraphics/IControl.h"
#include "igraphics/IGraphics.h"
#include "levrin_editor.h"

namespace levrin {

// The bottom-right grip: zooms the track view in 0.05 steps between 1 and 2, resizes the
// MASTER view freely, and leaves a fixed page alone.
class CornerResizer : public iplug::igraphics::ICornerResizerControl {
public:
    CornerResizer(const iplug::igraphics::IRECT& bounds, std::function<int()> viewKind,
                  std::function<void(float)> setUiScale);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;

private:
    void ResetScale();
    std::function<int()> viewKind_;
    std::function<void(float)> setUiScale_;
    bool zooming_ = false;
    bool resizing_ = false;
    float startScale_ = 1;
    float dragX_ = 0, dragY_ = 0;
};

}  // namespace levrin
