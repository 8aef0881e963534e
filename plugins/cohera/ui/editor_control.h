#pragma once
// The one full-window control of the KV Cohera editor: draws the whole panel every time it
// is dirty and turns mouse events into actions on the instance, the four parameters or the
// shared bus. UI (main) thread only.
#include "Cohera.h"
#include "igraphics/IGraphics.h"
#include "view.h"

namespace cohera::ui {

class EditorControl : public iplug::igraphics::IControl {
public:
    EditorControl(const iplug::igraphics::IRECT& bounds, Cohera& plug);

    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    // Begin, send the normalised value, end; then redraw.
    void Set(int index, double value);

    // The panel as the last frame drew it, for tests.
    const Hits& LastHits() const { return hits_; }
    const Hover& CurrentHover() const { return hover_; }
    bool AboutOpen() const { return aboutOpen_; }
    float Scroll() const { return scroll_; }
    // A frame drawn into the given context at panel units.
    void DrawInto(NVGcontext* vg);

private:
    float Px(float x) const { return (x - mRECT.L) / Scale(); }
    float Py(float y) const { return (y - mRECT.T) / Scale(); }
    float Scale() const { return mRECT.W() / 720.0f; }
    double TrimNormalized() const;
    void ClampScroll();

    Cohera& plug_;
    Hits hits_;
    int pressed_ = 0;
    int footerHot_ = 0;
    Hover hover_;
    float scroll_ = 0;
    bool aboutOpen_ = false;
    int aboutHover_ = 0;
};

// Editor of 720 x 580 points at 30 frames a second, drawn at the plug-in's scale.
void InstallEditor(Cohera& plug);

}  // namespace cohera::ui
