// The brand corner grip on top of the framework's corner resizer.
#include "brand/resize_grip_control.h"

#include "brand/resize_grip.h"
#include "igraphics/IGraphics.h"

#include <algorithm>

namespace horvel {

using namespace iplug::igraphics;

// The first placement uses the design bounds at scale 1; PlaceInset redoes it when the editor is
// resized or rescaled.
ResizeGripControl::ResizeGripControl(const IRECT& editorBounds, float size) : ICornerResizerControl(editorBounds, size) {
    SetTargetAndDrawRECTs(editorBounds.GetFromRight(size).GetFromBottom(size).GetPadded(-1));
}

void ResizeGripControl::PlaceInset() {
    if (!mGraphics) return;
    // Dividing by the draw scale keeps the grip constant in window pixels: 22 at scale 1.5 is
    // about 14.67 units. The 0.1 floor prevents division by zero.
    float s = mSize / std::max(mGraphics->GetDrawScale(), 0.1f);
    SetTargetAndDrawRECTs(mGraphics->GetBounds().GetFromRight(s).GetFromBottom(s).GetPadded(-1));
}

void ResizeGripControl::OnRescale() { PlaceInset(); }
void ResizeGripControl::OnResize() { PlaceInset(); }

void ResizeGripControl::Draw(IGraphics& g) {
    auto* vg = static_cast<NVGcontext*>(g.GetDrawContext());
    float size = mSize / std::max(g.GetDrawScale(), 0.1f);
    // mRECT is already inset by one unit, so the strokes start from that inner corner.
    spectrum_ui::DrawResizeGrip(vg, mRECT.R, mRECT.B, size, GetMouseIsOver(), g.GetResizingInProgress());
}

}  // namespace horvel
