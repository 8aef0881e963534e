// UNMASK: the menu of the shown track's overlap partners on the EQ page, and the band a tick
// puts into a partner's EQ, keyed to the shown track.
#pragma once

#include <functional>
#include <string>

#include "controls.h"
#include "view.h"

namespace levrin {

namespace ui {
// "800 - 3.2 kHz": bounds from 1000 Hz up in kHz with one decimal, below in whole Hz.
std::string FormatRange(float lowHz, float highHz);
void DrawUnmaskMenu(NVGcontext* vg, const Rect& box, const EqViewData& eq, int hovered);
inline constexpr float kUnmaskX = 636, kUnmaskY = 54, kUnmaskW = 340, kUnmaskRow = 30;
}  // namespace ui

// The band a tick on a partner sets (or an untick removes); the setter hands a slot its state.
void ToggleUnmask(SessionRegistry& registry, int shownSlot, const ui::EqViewData& eq, const ui::UnmaskItem& item,
                  const std::function<void(int, const eq::State&)>& setter);

class UnmaskMenuControl : public GsControl {
public:
    UnmaskMenuControl(const View& view, std::function<void()> onClose, std::function<void(const ui::UnmaskItem&)> onPick);
    void OnMouseDown(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const iplug::igraphics::IMouseMod& mod) override;
    void Draw(iplug::igraphics::IGraphics& g) override;
    ui::Rect Box() const;
    int RowAt(float x, float y) const;

    const View& view;
    std::function<void()> onClose;
    std::function<void(const ui::UnmaskItem&)> onPick;
    int hovered = -1;
};

}  // namespace levrin
