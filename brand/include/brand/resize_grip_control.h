#pragma once
// The editor's corner grip: the framework's corner resizer drawn as the brand grip.
#include "igraphics/IControl.h"

namespace horvel {

class ResizeGripControl : public iplug::igraphics::ICornerResizerControl {
public:
    // editorBounds: the editor's design bounds; size: the grip in window pixels.
    ResizeGripControl(const iplug::igraphics::IRECT& editorBounds, float size);
    void Draw(iplug::igraphics::IGraphics& g) override;
    void OnRescale() override;
    void OnResize() override;

private:
    void PlaceInset();
};

}  // namespace horvel
