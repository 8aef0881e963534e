// The window's corner grip: the brand grip's placement and drawing, plus a double click that
// brings the window back to its default 1100 x 640 at the current draw scale.
#pragma once

#include "brand/resize_grip_control.h"

namespace spectrum_ui {

class ResizeGripControl : public horvel::ResizeGripControl {
 public:
  static constexpr int kDefaultWidth = 1100, kDefaultHeight = 640;
  using horvel::ResizeGripControl::ResizeGripControl;
  void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
};

}  // namespace spectrum_ui
