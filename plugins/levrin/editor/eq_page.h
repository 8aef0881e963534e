// The small controls of the EQ page's head and footer, shared with the track page where it has
// them too: UNMASK, the shrink button, UNDO and REDO, the AMOUNT slider and the phase-mode field.
#pragma once

#include <functional>

#include "controls.h"
#include "view.h"

namespace levrin {

namespace eq {
// "Zero Latency", "Minimum Phase" or "Linear Phase"; other values are clamped.
const char* ModeName(int mode);
}  // namespace eq

namespace ui {
void DrawUnmaskButton(NVGcontext* vg, const Rect& r, int count, bool lit, bool hover);
void DrawShrinkButton(NVGcontext* vg, const Rect& r, bool hover);
void DrawUndoButton(NVGcontext* vg, const Rect& r, bool redo, bool enabled, bool hover);
void DrawPhaseFooter(NVGcontext* vg, const Rect& r, int mode, int latency, bool hover);
}  // namespace ui

// The View is held by reference and not copied, so it must outlive the control. The lit state is
// asked for through isLit, which leaves the decision with the page that builds the button.
class UnmaskButtonControl : public GsControl {
public:
    UnmaskButtonControl(const ui::Rect& r, const View& view, std::function<bool()> isLit, std::function<void()> onClick);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    const View& view;
    std::function<bool()> isLit;
    std::function<void()> onClick;
};

class ShrinkControl : public GsControl {
public:
    ShrinkControl(const ui::Rect& r, std::function<void()> onClick);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    std::function<void()> onClick;
};

// One class serves both directions: redo is handed over as a plain value, canStep as a callback,
// since whether a step exists can change while the control lives.
class UndoControl : public GsControl {
public:
    UndoControl(const ui::Rect& r, bool redo, std::function<bool()> canStep, std::function<void()> onClick);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    bool redo;
    std::function<bool()> canStep;
    std::function<void()> onClick;
};

// Knows no parameter index: the value is read through getValue and written through setValue, so it
// can live anywhere. Whatever the two callbacks capture must last as long as the control, and the
// default is passed in because there is no parameter to ask for it.
class FuncLineSliderControl : public GsControl {
public:
    FuncLineSliderControl(const ui::Rect& r, std::function<float()> getValue, std::function<void(float)> setValue,
                          float defaultValue);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    std::function<float()> getValue;
    std::function<void(float)> setValue;
    float defaultValue;
};

class PhaseControl : public GsControl {
public:
    PhaseControl(const ui::Rect& r, const View* view, std::function<void(int)> onChoose);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    // iPlug2 passes a null menu when the popup closes without a choice, so the pointer has to be
    // tested before use.
    void OnPopupMenuSelection(iplug::igraphics::IPopupMenu* menu, int valIdx) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    const View* view;
    std::function<void(int)> onChoose;
    // A member rather than a local of the mouse handler, because the choice can come back later
    // through OnPopupMenuSelection and the menu must still exist then.
    iplug::igraphics::IPopupMenu menu{""};
};

}  // namespace levrin
