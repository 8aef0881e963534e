#pragma once
// The editor of KV Orvane: one full-window control that hands its events and paints to
// the panel model, and the layout that builds it.
#include "Orvane.h"
#include "igraphics/IGraphics.h"
#include "panel.h"

#include <cstdint>
#include <functional>

namespace brann {

class PanelControl : public iplug::igraphics::IControl, public ui::PanelHost {
public:
    PanelControl(const iplug::igraphics::IRECT& bounds, iplug::IPlugAPIBase& plug, std::function<Meter()> meterFn,
                 ScopeBuffer& scope);

    // PanelHost
    double value(int param) override;
    void beginEdit(int param) override;
    void setValue(int param, double plain) override;
    void endEdit(int param) override;
    void textEntry(int param, const ui::Rect& rect, const std::string& text) override;
    Meter meter() override { return meterFn ? meterFn() : Meter{}; }
    unsigned scope(float* dest, unsigned maxPairs) override;

    // IControl
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnTextEntryCompletion(const char* str, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    bool IsDirty() override;

    ui::Panel panel;
    int textEntryParam = -1;
    uint32_t lastScopeCount = 0;
    iplug::igraphics::IText textStyle;

private:
    float scale() const { return mRECT.W() / 600.0f; }
    float px(float x) const { return (x - mRECT.L) / scale(); }
    float py(float y) const { return (y - mRECT.T) / scale(); }

    iplug::IPlugAPIBase& plug;
    std::function<Meter()> meterFn;
    ScopeBuffer& scopeBuffer;
};

namespace ui {

inline constexpr int kEditorWidth = 900, kEditorHeight = 522, kEditorFps = 30;

// Builds the editor in a graphics context (does nothing when it already holds controls).
void LayoutEditor(iplug::igraphics::IGraphics* g, iplug::IPlugAPIBase& plug, std::function<Meter()> meterFn,
                  ScopeBuffer& scope);

// Installs the editor on the plug-in: a 900 x 522 graphics context at 30 frames a second.
void InstallEditor(iplug::IPlugAPIBase& plug, std::function<Meter()> meterFn, ScopeBuffer& scope);

}  // namespace ui
}  // namespace brann
