// The SESSION tab's list of every instance and the two arrows beside the track name: the ways a
// window reaches another instance's track page.
#pragma once

#include <functional>
#include <vector>

#include "controls.h"
#include "view.h"

namespace levrin {

namespace ui {
void DrawSessionList(NVGcontext* vg, const Rect& r, const std::vector<SessionRow>& rows, int first);
void DrawScrollbarV(NVGcontext* vg, const Rect& r, int first, int visible, int total);
void DrawArrowButton(NVGcontext* vg, const Rect& r, int direction, bool hovered, bool enabled);
}  // namespace ui

class SessionListControl : public GsControl {
public:
    SessionListControl(const ui::Rect& r, const View& view, std::function<void(int, const ui::Rect&)> onHover,
                       std::function<void(int)> onClick);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const iplug::igraphics::IMouseMod& mod, float d) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOut() override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    int Visible() const;
    // The row under a point and its line on screen; -1 off the rows.
    int RowAt(float x, float y, int* line) const;

    const View& view;
    std::function<void(int, const ui::Rect&)> onHover;
    std::function<void(int)> onClick;
    int first = 0;
};

class ArrowControl : public GsControl {
public:
    ArrowControl(const ui::Rect& r, int direction, std::function<void()> onClick, std::function<bool()> isEnabled);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;

    int direction;
    std::function<void()> onClick;
    std::function<bool()> isEnabled;
};

}  // namespace levrin
