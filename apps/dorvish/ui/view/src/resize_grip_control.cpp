/*
 * Answers a double click on the grip by restoring the default window size.
 */
#include "dorvish/resize_grip_control.h"

#include "igraphics/IGraphics.h"

namespace spectrum_ui {

void ResizeGripControl::OnMouseDblClick(float, float, const iplug::igraphics::IMouseMod&) {
  if (auto* g = GetUI()) g->Resize(kDefaultWidth, kDefaultHeight, g->GetDrawScale(), true);
}

}  // namespace spectrum_ui
