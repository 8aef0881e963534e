// The EQ graph of KV Levrin's editor: the mapping between frequency, dB and pixels, the span
// the graph shows, its drawing in two sizes, the large editing control of the EQ page and the
// small picture on the track page's EQ tab.
#pragma once

#include <functional>
#include <vector>

#include "controls.h"
#include "view.h"

namespace levrin {

struct EqEdit;

namespace ui {

struct EqGraph {
    Rect rect{};
    float span = 15;

    float XOf(float hz) const;
    float HzOf(float px) const;
    // Pixels per dB.
    float K() const;
    float YOf(float db) const;
    float SpectrumY(float level) const;
};

// Bell, Low Shelf and High Shelf carry a gain, a range and a dynamic node.
bool GainType(int type);
// 30 when a band of the view (own or foreign, range included) reaches above 14 dB, else 15.
float EqSpan(const EqViewData& eq);
// A 28-band spectrum read between its third-octave bands.
float SpectrumAt(const float* bands, float hz);
void StrokeDashedLine(NVGcontext* vg, const std::vector<float>& points, NVGcolor colour, float width, float dash, float gap);
void DrawExpandIcon(NVGcontext* vg, float cx, float cy, NVGcolor colour);
void DrawEqGraph(NVGcontext* vg, const EqGraph& graph, const EqViewData& eq, bool large, int selected, int shown);
void DrawNodeReadout(NVGcontext* vg, const EqGraph& graph, const eq::Band& band, bool range);
void DrawEqMini(NVGcontext* vg, const Rect& r, const EqViewData& eq, bool hovered);

}  // namespace ui

// A new band's defaults, and what a removed band becomes.
eq::Band DefaultBand();
// Rounds to 1/perUnit with halves away from zero.
float RoundTo(float v, int perUnit);
// Switches a gain band dynamic with its default range, or back (keeping the range).
void MakeDynamic(eq::Band& band, const ui::EqViewData& eq, bool on);

class EqGraphControl : public GsControl {
public:
    EqGraphControl(const ui::Rect& r, const View& view, EqEdit& edit);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    // The band code under a point, -1 none; a ring beats any node or diamond.
    int NodeAt(float x, float y, bool* onHandle, bool* onRing) const;
    ui::EqGraph Graph() const { return {rect, ui::EqSpan(view.eq)}; }

    const View& view;
    EqEdit& edit;
    int hovered = -1, dragged = -1;
    bool hoveredOnHandle = false, draggedOnHandle = false, draggedOnRing = false;
    float dragStartX = 0, dragStartDb = 0, dragOffsetX = 0, dragOffsetY = 0, dragStartRange = 0;

private:
    // The copy of the owning state and the band of a valid code; false when the code is gone.
    bool Owning(int code, eq::State& state, eq::Band*& band) const;
    void Select(int code);
};

class EqMiniControl : public GsControl {
public:
    EqMiniControl(const ui::Rect& r, const View& view, std::function<void()> onClick);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    const View& view;
    std::function<void()> onClick;
};

}  // namespace levrin
