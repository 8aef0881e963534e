// The MASTER page's pink map: where the measured tracks stand out of the pink-noise reference
// band by band, and where two of them mask each other.
#pragma once

#include <functional>
#include <vector>

#include "controls.h"
#include "view.h"

namespace levrin {

namespace ui {
void DrawPinkMap(NVGcontext* vg, const Rect& r, const std::vector<PinkRow>& rows, int first, int columns);

// Rows, columns and scroll bar of a map of n rows in r.
struct PinkMapGeometry {
    PinkMapGeometry(const Rect& r, int rows);
    float rowH, colW, sb;
    int visible;
};
}  // namespace ui

// Whether a framed cell's track has a partner of another source within 6 dB in that band.
bool MapPair(const View& view, int row, int band);

class PinkMapControl : public GsControl {
public:
    PinkMapControl(const ui::Rect& r, const View& view, std::function<void(int, int, const ui::Rect&)> onCell);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    const View& view;
    std::function<void(int, int, const ui::Rect&)> onCell;
    int firstRow = 0;
};

}  // namespace levrin
