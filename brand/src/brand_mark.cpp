// The brand glyph.
#include "brand/brand_mark.h"

namespace cohera::ui {

// Heights are for a 64-unit mark, scaled by size / 64 and centred on y. The seven bars span 79
// units there, so size 24 makes the mark 29.625 wide.
void DrawBrandMark(NVGcontext* vg, float x, float y, float size, NVGcolor base, NVGcolor accent) {
    static constexpr float kHeights[7] = {22.4f, 38.4f, 57.6f, 35.2f, 64.0f, 44.8f, 25.6f};
    const float s = size / 64.0f;
    for (int k = 0; k < 7; ++k) {
        const float h = kHeights[k] * s;
        nvgBeginPath(vg);
        nvgRoundedRect(vg, x + 12.0f * float(k) * s, y - h / 2, 7.0f * s, h, 3.5f * s);
        nvgFillColor(vg, (k == 2 || k == 4) ? accent : base);
        nvgFill(vg);
    }
}

}  // namespace cohera::ui
