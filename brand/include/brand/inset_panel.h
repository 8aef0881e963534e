#pragma once
// The sunken panel (rim, gradient body, edge, inner shadow) of the plug-in interfaces.
#include "kv/canvas.h"

namespace horvel::ui {

void InsetPanel(NVGcontext* vg, float x, float y, float w, float h);

}  // namespace horvel::ui
