// The sunken panel.
#include "brand/inset_panel.h"

namespace horvel::ui {

void InsetPanel(NVGcontext* vg, float x, float y, float w, float h) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x - 1, y - 1, w + 2, h + 2, 11);
    nvgFillColor(vg, nvgRGBA(60, 63, 68, 120));
    nvgFill(vg);

    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, 10);
    nvgFillPaint(vg, nvgLinearGradient(vg, x, y, x, y + h, nvgRGBA(14, 16, 19, 255), nvgRGBA(19, 21, 24, 255)));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(6, 7, 9, 255));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);

    nvgBeginPath(vg);
    nvgRoundedRect(vg, x, y, w, h, 10);
    nvgFillPaint(vg, nvgBoxGradient(vg, x, y + 3, w, h, 10, 10, nvgRGBA(0, 0, 0, 0), nvgRGBA(0, 0, 0, 90)));
    nvgFill(vg);
}

}  // namespace horvel::ui
